/* The controls library QVLYLIB: the exports shared by the sequencer and the player.

   Programs used to import the library by ordinal; here they link by name. Each
   declaration below names its ordinal so that ordinal import tables can be matched:

     1 WEP                 10 QVPLIBGETINSTANCE     13 MULTDIV
     2 QVPLIBINIT          11 REGISTERCLASSES       14 DRAWBUTTON
     3 QVPLIBSHUTDOWN      12 STATUSGETHEIGHT       100-111 the 3-D look (qvlylib/ctl3d.h)

   The window classes QVSpinButton, QVMeter and QVStatusControl are Qt widgets
   (qvlylib/spin_button.h, meter.h, status_control.h); their style bits and message
   numbers are in qvlylib/control_codes.h, the library's resources in qvlylib/resources.h.

   The exports have C linkage, so their symbol names are the names above. All calls run
   in the GUI thread. This header includes no Qt header. */
#ifndef QVLYLIB_QVLYLIB_H
#define QVLYLIB_QVLYLIB_H

#include <stdint.h>

#include "qvlylib/export.h"

class QPainter;
class QRect;
class QWidget;

/* A module instance: the library's own (for its resources) or a program's. 0 is none. */
typedef uint32_t HINSTANCE;

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version that QVPLIBINIT accepts. */
enum { QVPLIB_VERSION = 256 };

/* Ordinal 1. Library exit procedure; does nothing and returns 1. */
QVLYLIB_API int WEP(int exitType);

/* Ordinal 2. Initialises the library for a program. Returns 0 (and does nothing) unless
   version is exactly 256; otherwise measures the average character width of an 8-point
   bold "Helv" font (height -(logical pixels per inch x 8 / 72), weight 700; the nearest
   sans-serif font stands in for Helv) on the screen and returns 1. Without a running
   QGuiApplication nothing can be measured and the width stays 0. */
QVLYLIB_API int QVPLIBINIT(unsigned version, unsigned long reserved);

/* Ordinal 3. Does nothing. */
QVLYLIB_API void QVPLIBSHUTDOWN(void);

/* Ordinal 10. The library's instance, for finding its resources (resources.h). */
QVLYLIB_API HINSTANCE QVPLIBGETINSTANCE(void);

/* Ordinal 11. Registers QVMeter, QVSpinButton and QVStatusControl, in this order, for the
   calling program (instance must not be 0), so that QVCreateControl and dialog templates
   can create them by class name. Returns 1, or 0 at the first failure. */
QVLYLIB_API int REGISTERCLASSES(HINSTANCE instance);

/* Ordinal 12. Height in pixels of a status field in the window's font (the application
   font when the window has none set): character height + external leading + 10. */
QVLYLIB_API int STATUSGETHEIGHT(const QWidget *window);

/* Ordinal 13. floor(a x b / c) with unsigned 32-bit operands and an exact 64-bit product;
   the quotient's low 32 bits are returned. c must not be 0.
   MULTDIV(60000000, 100, 500000) = 12000; MULTDIV(0xFFFFFFFF, 2, 2) = 0xFFFFFFFF. */
QVLYLIB_API uint32_t MULTDIV(uint32_t a, uint32_t b, uint32_t c);

/* Ordinal 14. Paints a button face over rect (inclusive of its right and bottom edges in
   the classic sense: the rectangle's last pixel column and row are rect.right() and
   rect.bottom()): face fill; when framed a black rounded outline (a second one inside
   when isDefault); a white top-left edge when raised, a button-shadow one when pressed;
   when raised a button-shadow bottom-right edge. thick doubles the edges. Returns 1. */
QVLYLIB_API int DRAWBUTTON(QPainter *painter, const QRect &rect, int raised, int framed, int isDefault,
                           int thick);

/* The average character width measured by QVPLIBINIT (0 before); the controls inset their
   text and bars by it. */
QVLYLIB_API int QVAverageCharWidth(void);

/* Creates a control of a class registered by REGISTERCLASSES ("QVSpinButton", "QVMeter",
   "QVStatusControl"; names compare without case) with the given style bits, geometry in
   the parent's coordinates, parent and control id, as a dialog template would. Returns
   null for an unregistered class. */
QVLYLIB_API QWidget *QVCreateControl(const char *className, uint32_t style, const QRect &geometry,
                                     QWidget *parent, int id);

#ifdef __cplusplus
}
#endif

#endif

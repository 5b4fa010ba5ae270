/* The 3-D dialog look: the calls of the classic CTL3D interface, exported by the controls
   library under their old names (ordinals 100-111).

   Here the look is a Qt style with a palette: grey faces (192,192,192), white and dark
   grey (128,128,128) chiselled edges, black outer shadows, white edit fields and lists.
   "Subclassing" a control gives it that style and palette; automatic subclassing makes
   them the application's style and palette, so every dialog created afterwards has the
   look. The look is available whenever a QApplication runs.

   Windows are QWidget pointers. GUI thread only. */
#ifndef QVLYLIB_CTL3D_H
#define QVLYLIB_CTL3D_H

#include <stdint.h>

#include "qvlylib/export.h"
#include "qvlylib/qvlylib.h"

class QBrush;
class QColor;
class QPalette;
class QStyle;
class QWidget;

/* Kinds of controls for CTL3DSUBCLASSDLG's mask. */
enum Ctl3dKind : unsigned {
    CTL3D_BUTTONS = 0x0001,      /* push buttons, check boxes, radio buttons */
    CTL3D_LISTBOXES = 0x0002,    /* lists and views */
    CTL3D_EDITS = 0x0004,        /* line edits, text edits, spin boxes */
    CTL3D_COMBOS = 0x0008,       /* combo boxes */
    CTL3D_STATICTEXTS = 0x0010,  /* labels */
    CTL3D_STATICFRAMES = 0x0020, /* frames and group boxes */
    CTL3D_ALL = 0xFFFF,
};

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 100. Gives the dialog's existing child controls of the kinds in mask the look.
   FALSE (0) when the look is not enabled. */
QVLYLIB_API int CTL3DSUBCLASSDLG(QWidget *dialog, unsigned kinds);
/* Ordinal 101. As 100, and the dialog itself (its background). */
QVLYLIB_API int CTL3DSUBCLASSDLGEX(QWidget *dialog, uint32_t kinds);
/* Ordinal 102. The interface version, 0x0204. */
QVLYLIB_API unsigned CTL3DGETVER(void);
/* Ordinal 103. Nonzero when the look is active: a client is registered and a
   QApplication runs. */
QVLYLIB_API int CTL3DENABLED(void);
/* Ordinal 104. The colours of the look for a control of WM_CTLCOLOR kind type whose
   parent has not been given the look: sets text, background and brush and returns
   nonzero; 0 (nothing set) when the look is not enabled. */
QVLYLIB_API int CTL3DCTLCOLOREX(int type, QColor *text, QColor *background, QBrush *brush);
/* Ordinal 105. Rebuilds the palette after a change of the desktop colours and gives it
   again to everything that has the look. Nonzero on success. */
QVLYLIB_API int CTL3DCOLORCHANGE(void);
/* Ordinal 106. Gives one control the look. */
QVLYLIB_API int CTL3DSUBCLASSCTL(QWidget *control);
/* Ordinal 107. Non-client painting of a dialog frame: Qt paints frames itself, so this
   does nothing and returns 0. */
QVLYLIB_API intptr_t CTL3DDLGFRAMEPAINT(QWidget *window, unsigned message, uintptr_t wParam, intptr_t lParam);
/* Ordinal 108. From now on every dialog of the program has the look (the look becomes the
   application's style and palette). Fails (0) when the look is not enabled, the instance
   is not registered, or 32 programs already asked for it. */
QVLYLIB_API int CTL3DAUTOSUBCLASS(HINSTANCE instance);
/* Ordinal 109. Registers a client; the first registration builds the look. Returns
   whether the look is enabled. */
QVLYLIB_API int CTL3DREGISTER(HINSTANCE instance);
/* Ordinal 110. Ends automatic subclassing for the instance (the application's earlier
   style and palette come back) and drops its registration. Nonzero when it was
   registered. */
QVLYLIB_API int CTL3DUNREGISTER(HINSTANCE instance);
/* Ordinal 111. Re-reads the desktop settings; the same as CTL3DCOLORCHANGE here. */
QVLYLIB_API int CTL3DWININICHANGE(void);

#ifdef __cplusplus
}
#endif

/* The look's palette (also usable without registering). */
QVLYLIB_API QPalette QV3dPalette(void);

#endif

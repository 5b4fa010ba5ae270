/* Handle types shared by every module and by the engine's C interface. A handle is a
   32-bit number that names an object in a table; 0 is never a valid handle. */
#ifndef QV_PLATFORM_HANDLES_H
#define QV_PLATFORM_HANDLES_H
#include <stdint.h>

typedef uint32_t HGLOBAL; /* movable global memory block */
typedef uint32_t HWND;    /* window that can receive messages */

#endif

/* The resources carried by the controls library, found by type and number or name as a
   program would find them in the library's instance:

     RCDATA 10100   1952 bytes   the "General MIDI" patch-name set: the set name, then per
                                 program its number, bank (0xFF = none) and name, each text
                                 zero-terminated, and one 0xFF byte at the end
     BITMAP QVLogo  31312 bytes  the logo of the logo and About windows, a device-independent
                                 bitmap (information header, 256-colour table, 152 x 199
                                 pixels, rows bottom-up), drawn by the library's own code

   The bytes stay valid and unchanged for the whole run. No Qt here; any thread. */
#ifndef QVLYLIB_RESOURCES_H
#define QVLYLIB_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

#include "qvlylib/export.h"
#include "qvlylib/qvlylib.h"

/* Resource types, numbered as the classic resource compiler numbers them. */
enum QvResourceType : unsigned {
    QV_RT_BITMAP = 2,
    QV_RT_RCDATA = 10,
};

/* Numbers and names of the library's resources. */
enum : unsigned {
    QV_PATCHSET_FIRST = 10100, /* patch-name sets are numbered from here up */
    QV_PATCHSET_MAX = 64,
};
#define QV_LOGO_NAME "QVLogo"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds resource (type, id) of the instance. Returns its bytes and sets *size, or returns
   null (and *size 0) when the instance has no such resource. size may be null. */
QVLYLIB_API const uint8_t *QVFindResource(HINSTANCE instance, unsigned type, unsigned id, size_t *size);

/* The same by name: a name ("QVLogo", compared without case) or "#" and a decimal number
   ("#10100"). */
QVLYLIB_API const uint8_t *QVFindResourceByName(HINSTANCE instance, unsigned type, const char *name,
                                                size_t *size);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Finds the library's built-in resources by number or by name, turning a name such as "#10100"
 * into a number for the numeric lookup, and answers a foreign instance or an unknown resource with
 * null and size 0.
 */
#include "qvlylib/resources.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "resources_internal.h"

namespace {

using qvlylib::ResourceBytes;

const uint8_t *found(ResourceBytes r, size_t *size)
{
    // The size pointer is optional for a caller that needs only the data.
    if (size)
        *size = r.size;
    return r.data;
}

const uint8_t *notFound(size_t *size)
{
    if (size)
        *size = 0;
    return nullptr;
}

} // namespace

QVLYLIB_API const uint8_t *QVFindResource(HINSTANCE instance, unsigned type, unsigned id, size_t *size)
{
    if (instance != qvlylib::kLibraryInstance)
        return notFound(size);
    if (type == QV_RT_RCDATA && id == QV_PATCHSET_FIRST)
        return found(qvlylib::generalMidiPatchSet(), size);
    return notFound(size);
}

QVLYLIB_API const uint8_t *QVFindResourceByName(HINSTANCE instance, unsigned type, const char *name, size_t *size)
{
    if (!name || instance != qvlylib::kLibraryInstance)
        return notFound(size);
    if (name[0] == '#') {
        char *end = nullptr;
        const unsigned long id = std::strtoul(name + 1, &end, 10);
        // Needs at least one digit and nothing after the number: "#" and "#12x" are not found.
        if (end == name + 1 || *end != '\0')
            return notFound(size);
        return QVFindResource(instance, type, static_cast<unsigned>(id), size);
    }
    if (type == QV_RT_BITMAP && strcasecmp(name, QV_LOGO_NAME) == 0)
        return found(qvlylib::logoBitmap(), size);
    return notFound(size);
}

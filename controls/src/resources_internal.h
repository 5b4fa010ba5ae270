// The library's built-in resources, for the resource lookup.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvlylib {

struct ResourceBytes {
    const uint8_t *data;
    size_t size;
};

// RCDATA 10100.
ResourceBytes generalMidiPatchSet();
// BITMAP QVLogo, drawn on first use (thread-safe).
ResourceBytes logoBitmap();

// The instance handle of the library itself.
constexpr uint32_t kLibraryInstance = 0x51560001; // "QV", 1

} // namespace qvlylib

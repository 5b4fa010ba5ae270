// Device-independent bitmaps (such as the QVLogo resource) as Qt images.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

#include "qvlylib/export.h"

// Converts a device-independent bitmap (information header, colour table, pixel rows) into
// an image. A null image when the bytes are not such a bitmap.
QVLYLIB_API QImage QVBitmapImage(const uint8_t *dib, size_t size);

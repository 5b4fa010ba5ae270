// Device-independent bitmaps (such as the QVLogo resource) as Qt images.
#pragma once

#include <QIcon>
#include <QImage>

#include <cstddef>
#include <cstdint>

#include "qvlylib/export.h"

// Converts a device-independent bitmap (information header, colour table, pixel rows) into
// an image. A null image when the bytes are not such a bitmap.
QVLYLIB_API QImage QVBitmapImage(const uint8_t *dib, size_t size);

// The suite's logo (the QVLogo resource) as a window icon: the picture centred on a square
// of its height, so that title bars and task lists show it unstretched.
QVLYLIB_API QIcon QVLogoIcon();

/*
 * Turns a packed device-independent bitmap in memory into a QImage, and makes the window icon from
 * the logo resource. The bitmap lacks the file header Qt expects, so one is built in front of a
 * copy of its bytes. A missing or unreadable bitmap travels on as a null image and ends as an
 * empty icon.
 */
#include "qvlylib/bitmap.h"

#include <QByteArray>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "qvlylib/resources.h"

namespace {

uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

QImage QVBitmapImage(const uint8_t *dib, size_t size)
{
    if (!dib || size < 40 || get32(dib) < 40 || get32(dib) > size)
        return {};
    // A bitmap file is the same bytes behind a 14-byte file header that says where the
    // pixels start; Qt reads that form.
    const uint32_t headerSize = get32(dib);
    const uint16_t bits = get16(dib + 14);
    uint32_t colours = get32(dib + 32);
    // Zero stands for a full table: 8 bits per pixel give 256 entries.
    if (colours == 0 && bits <= 8)
        colours = 1u << bits;
    // For the logo this is 14 + 40 + 4 * 256 = 1078.
    const uint32_t pixelOffset = 14 + headerSize + 4 * colours;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    const uint32_t fileSize = static_cast<uint32_t>(14 + size);
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<char>(fileSize >> (8 * i));
        file[10 + i] = static_cast<char>(pixelOffset >> (8 * i));
    }
    file.append(reinterpret_cast<const char *>(dib), static_cast<qsizetype>(size));
    return QImage::fromData(file, "BMP");
}

QIcon QVLogoIcon()
{
    size_t size = 0;
    const uint8_t *dib = QVFindResourceByName(QVPLIBGETINSTANCE(), QV_RT_BITMAP, QV_LOGO_NAME, &size);
    const QImage logo = QVBitmapImage(dib, size);
    if (logo.isNull())
        return {};
    // A 152 x 199 logo is centred on a white square of side 199, starting at x = 23, so the icon
    // keeps its proportions.
    const int side = std::max(logo.width(), logo.height());
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(Qt::white);
    QPainter p(&square);
    p.drawImage((side - logo.width()) / 2, (side - logo.height()) / 2, logo);
    p.end();
    QIcon icon;
    for (int px : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(square.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return icon;
}

// The logo bitmap (resource QVLogo): a navy "Q" whose ring holds a gold quaver, above a
// short piano keyboard, on white. It is drawn by this code into a 256-colour
// device-independent bitmap the first time it is asked for: 40-byte information header,
// 256 colour entries (blue, green, red, 0), 152 x 199 pixels of one byte each with rows
// stored bottom-up, 31,312 bytes in all. Edges are smoothed by 4 x 4 supersampling: each
// colour has a ramp of 32 shades from white in the colour table. Every program shows it
// at start (the window icon), so the shapes are measured only near where they lie.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resources_internal.h"

namespace qvlylib {

namespace {

constexpr int kWidth = 152;
constexpr int kHeight = 199;
constexpr int kRowBytes = (kWidth + 3) & ~3;
constexpr int kHeaderBytes = 40;
constexpr int kColourBytes = 256 * 4;
constexpr int kTotalBytes = kHeaderBytes + kColourBytes + kRowBytes * kHeight;
static_assert(kTotalBytes == 31312, "the logo bitmap is 31,312 bytes");

constexpr int kShades = 32;

// Inks, each owning a ramp of kShades colour entries starting at ink * kShades.
enum Ink { Paper = -1, Navy = 0, Gold = 1, Black = 2, InkCount = 3 };
struct Rgb {
    int r, g, b;
};
constexpr Rgb kInkColours[InkCount] = {{0x1C, 0x2A, 0x6E}, {0xE4, 0xA4, 0x1C}, {0x1A, 0x1A, 0x1A}};

double dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// Distance from p to the segment a-b, and where along it (0..1) the nearest point lies.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by, double *along)
{
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    if (along)
        *along = t;
    return dist(px, py, ax + t * dx, ay + t * dy);
}

// The ink at one sample point of the picture.
Ink inkAt(double x, double y)
{
    // Keyboard: nine white keys with black outlines, and the black keys between them.
    constexpr double kbLeft = 8.5, kbTop = 158, kbBottom = 192, keyW = 15;
    if (y >= kbTop && y < kbBottom && x >= kbLeft && x < kbLeft + 9 * keyW) {
        const double kx = x - kbLeft;
        const int key = static_cast<int>(kx / keyW);
        const double inKey = kx - key * keyW;
        // Black keys follow C, D, F, G, A (keys 0, 1, 3, 4, 5) and again C, D (7, 8 -> 7).
        static const bool blackAfter[9] = {true, true, false, true, true, true, false, true, false};
        if (y < kbTop + 21) {
            if (blackAfter[key] && inKey > keyW - 4.5)
                return Black;
            if (key > 0 && blackAfter[key - 1] && inKey < 4.5)
                return Black;
        }
        if (inKey < 1.2 || y < kbTop + 1.2 || y >= kbBottom - 1.2 || kx >= 9 * keyW - 1.2)
            return Black;
        return Paper;
    }

    // The quaver: a tilted oval head, a stem and a tapering flag.
    {
        const double hx = 63, hy = 101, a = -25 * M_PI / 180;
        const double u = (x - hx) * std::cos(a) + (y - hy) * std::sin(a);
        const double v = -(x - hx) * std::sin(a) + (y - hy) * std::cos(a);
        if ((u * u) / (14.5 * 14.5) + (v * v) / (9.5 * 9.5) <= 1)
            return Gold;
        if (x >= 73.5 && x <= 78 && y >= 40 && y <= 98)
            return Gold;
        // Flag: a quadratic curve from the stem top to the right and down. The curve lies
        // within the box of its control points (x 76-100, y 42-80) and the flag is at most
        // 5.5 wide around it, so a point well outside that box cannot be on it.
        const bool nearFlag = x > 76 - 7 && x < 100 + 7 && y > 42 - 7 && y < 80 + 7;
        for (int i = 0; nearFlag && i < 24; ++i) {
            const double t0 = i / 24.0, t1 = (i + 1) / 24.0;
            auto bez = [](double t, double p0, double p1, double p2) {
                return (1 - t) * (1 - t) * p0 + 2 * (1 - t) * t * p1 + t * t * p2;
            };
            const double ax = bez(t0, 76, 100, 95), ay = bez(t0, 42, 54, 80);
            const double bx = bez(t1, 76, 100, 95), by = bez(t1, 42, 54, 80);
            if (x < std::min(ax, bx) - 7 || x > std::max(ax, bx) + 7 || y < std::min(ay, by) - 7 ||
                y > std::max(ay, by) + 7)
                continue; // farther from this piece than the flag is wide
            double along = 0;
            const double d = segmentDistance(x, y, ax, ay, bx, by, &along);
            const double t = t0 + (t1 - t0) * along;
            if (d <= 4.5 * (1 - t) + 1.0)
                return Gold;
        }
    }

    // The Q: a ring and a slanted tail.
    // Distances from the ring's centre: the square settles every point but those within
    // a pixel of a radius compared with, which are measured.
    const double cx = x - 76, cy = y - 80, square = cx * cx + cy * cy;
    auto beyond = [&](double radius) { // distance >= radius
        if (square >= (radius + 1) * (radius + 1))
            return true;
        if (square <= (radius - 1) * (radius - 1))
            return false;
        return dist(x, y, 76, 80) >= radius;
    };
    const bool outsideHole = beyond(50);
    if (outsideHole && !(beyond(62) && dist(x, y, 76, 80) > 62))
        return Navy;
    // The tail lies within 6.5 of its segment, so only points near the segment's box are
    // measured.
    const bool nearTail = x > 103 - 8 && x < 134 + 8 && y > 121 - 8 && y < 150 + 8;
    if (nearTail && outsideHole && segmentDistance(x, y, 103, 121, 134, 150, nullptr) <= 6.5)
        return Navy;
    return Paper;
}

// Whether the pixel whose top left corner is (x, y) certainly meets no ink: it lies
// away from the keyboard, the quaver's boxes and the Q's ring and tail by more than the
// widest edge of each (a pixel that is not certain is sampled).
bool blankPixel(int x, int y)
{
    auto meetsBox = [&](double left, double top, double right, double bottom) {
        return x + 1 > left - 1 && x < right + 1 && y + 1 > top - 1 && y < bottom + 1;
    };
    if (meetsBox(8.5, 158, 8.5 + 9 * 15, 192))
        return false; // keyboard
    if (meetsBox(63 - 14.5, 101 - 14.5, 63 + 14.5, 101 + 14.5) || meetsBox(73.5, 40, 78, 98) ||
        meetsBox(76 - 7, 42 - 7, 100 + 7, 80 + 7))
        return false; // the quaver's head (within its larger radius), stem and flag
    if (meetsBox(103 - 8, 121 - 8, 134 + 8, 150 + 8))
        return false; // the Q's tail
    // The ring: the pixel's nearest and farthest points from the centre.
    const double nx = std::clamp(76.0, double(x), double(x + 1)) - 76, ny = std::clamp(80.0, double(y), double(y + 1)) - 80;
    const double fx = std::max(std::abs(x - 76.0), std::abs(x + 1 - 76.0));
    const double fy = std::max(std::abs(y - 80.0), std::abs(y + 1 - 80.0));
    const double nearest = std::sqrt(nx * nx + ny * ny), farthest = std::sqrt(fx * fx + fy * fy);
    return farthest < 50 - 1 || nearest > 62 + 1;
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> drawLogo()
{
    std::vector<uint8_t> dib(kTotalBytes, 0);
    uint8_t *h = dib.data();
    put32(h + 0, kHeaderBytes);
    put32(h + 4, kWidth);
    put32(h + 8, kHeight); // positive: rows bottom-up
    put16(h + 12, 1);      // planes
    put16(h + 14, 8);      // bits per pixel
    put32(h + 16, 0);      // no compression
    put32(h + 20, kRowBytes * kHeight);

    uint8_t *colours = h + kHeaderBytes;
    for (int ink = 0; ink < InkCount; ++ink)
        for (int s = 0; s < kShades; ++s) {
            const double t = static_cast<double>(s) / (kShades - 1);
            uint8_t *e = colours + 4 * (ink * kShades + s);
            e[0] = static_cast<uint8_t>(std::lround(255 + (kInkColours[ink].b - 255) * t));
            e[1] = static_cast<uint8_t>(std::lround(255 + (kInkColours[ink].g - 255) * t));
            e[2] = static_cast<uint8_t>(std::lround(255 + (kInkColours[ink].r - 255) * t));
        }

    uint8_t *bits = colours + kColourBytes;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t *row = bits + (kHeight - 1 - y) * kRowBytes;
        for (int x = 0; x < kWidth; ++x) {
            if (blankPixel(x, y)) {
                row[x] = 0; // white: shade 0
                continue;
            }
            int count[InkCount] = {};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const Ink ink = inkAt(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
                    if (ink != Paper)
                        ++count[ink];
                }
            int best = Navy;
            for (int ink = 1; ink < InkCount; ++ink)
                if (count[ink] > count[best])
                    best = ink;
            // White is shade 0 of every ramp.
            const int shade = (count[best] * (kShades - 1) + 8) / 16;
            row[x] = static_cast<uint8_t>(best * kShades + shade);
        }
    }
    return dib;
}

} // namespace

ResourceBytes logoBitmap()
{
    static const std::vector<uint8_t> dib = drawLogo();
    return {dib.data(), dib.size()};
}

} // namespace qvlylib

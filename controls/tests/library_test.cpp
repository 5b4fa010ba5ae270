// The library's plain exports and its resources.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvlylib/bitmap.h"
#include "qvlylib/meter.h"
#include "qvlylib/multdiv.h"
#include "qvlylib/resources.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "test_app.h"

using namespace testing_support;

namespace {

TEST(MultDiv, ExactProductTruncatedQuotient)
{
    // The products are worked in more than 32 bits: 60000000 * 100 is already 6000000000, above
    // the 32-bit limit of 4294967295. In the last row 0x80000000 * 4 is 2 to the power 33, whose
    // low 32 bits are all zero, hence 0.
    struct Row {
        uint32_t a, b, c, expected;
    } rows[] = {
        {60000000, 100, 500000, 12000},
        {0xFFFFFFFF, 2, 2, 0xFFFFFFFF}, // the product needs 33 bits
        {7, 1, 2, 3},                   // truncated
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {500000, 96, 120, 400000},
        {0x80000000, 4, 1, 0}, // only the low 32 bits of the quotient are returned
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " * " << r.b << " / " << r.c);
        EXPECT_EQ(MULTDIV(r.a, r.b, r.c), r.expected);
        // The exported call and the inline function run over the same table, so a change to one
        // that the other does not follow shows up here.
        EXPECT_EQ(QvMultDiv(r.a, r.b, r.c), r.expected);
    }
    // This also requires the function to stay usable in constant expressions; otherwise the test
    // does not build.
    static_assert(QvMultDiv(60000000, 100, 500000) == 12000);
}

TEST(Library, InitialisationNeedsVersion256)
{
    app();
    // The values on both sides of 256 are refused, so the version must match exactly and is not a
    // minimum.
    EXPECT_EQ(QVPLIBINIT(255, 0), 0);
    EXPECT_EQ(QVPLIBINIT(257, 0), 0);
    EXPECT_EQ(QVPLIBINIT(256, 0), 1);
    EXPECT_GT(QVAverageCharWidth(), 1);
    EXPECT_EQ(WEP(0), 1);
    QVPLIBSHUTDOWN();
    // The instance handle stays nonzero after shutdown; the resource tests pass it to their
    // lookups.
    EXPECT_NE(QVPLIBGETINSTANCE(), 0u);
}

TEST(Library, RegisteredClassesAreCreatedByName)
{
    app();
    EXPECT_EQ(REGISTERCLASSES(0), 0);
    EXPECT_EQ(REGISTERCLASSES(kTestInstance), 1);
    QWidget parent;
    QWidget *spin = QVCreateControl("QVSpinButton", 0x00B5, QRect(0, 0, 16, 20), &parent, 12);
    // Stops the test on a wrong or null result, which the static_cast below relies on.
    ASSERT_NE(qobject_cast<QVSpinButton *>(spin), nullptr);
    EXPECT_EQ(static_cast<QVSpinButton *>(spin)->controlId(), 12);
    // Asked for columns 0 to 15, the spin takes 1 to 15: the left edge moves in by one and the
    // right edge stays.
    EXPECT_EQ(spin->geometry(), QRect(1, 0, 15, 20)) << "created through the spin's own rules";
    EXPECT_NE(qobject_cast<QVMeter *>(QVCreateControl("qvmeter", MTS_SUNKEN, QRect(0, 0, 50, 20), &parent, 1)),
              nullptr);
    EXPECT_NE(qobject_cast<QVStatusControl *>(QVCreateControl("QVStatusControl", 0, QRect(), &parent, 1)), nullptr);
    // An unknown class name gives null, so callers have to check the result.
    EXPECT_EQ(QVCreateControl("QVNothing", 0, QRect(), &parent, 1), nullptr);
}

// DRAWBUTTON over a 20 x 12 rectangle at (2, 2) of a white image.
TEST(DrawButton, EdgesByRaisedFramedDefaultThick)
{
    app();
    // The rectangle spans columns 2 to 21 and rows 2 to 13. A second line therefore lies on row 3
    // at the top and row 12 at the bottom, and the face or edge within a double line starts at row
    // 4.
    struct Probe {
        int x, y;
        QColor colour;
        const char *what;
    };
    struct Row {
        const char *name;
        int raised, framed, isDefault, thick;
        std::vector<Probe> probes;
    } rows[] = {
        {"raised",
         1, 0, 0, 0,
         {{10, 2, kHighlight, "white top edge"},
          {2, 7, kHighlight, "white left edge"},
          {10, 13, kShadow, "shadow bottom edge"},
          {21, 7, kShadow, "shadow right edge"},
          {10, 3, kFace, "face inside"}}},
        {"pressed: shadow top-left only",
         0, 0, 0, 0,
         {{10, 2, kShadow, "shadow top edge"},
          {2, 7, kShadow, "shadow left edge"},
          {10, 13, kFace, "no bottom shadow"},
          {21, 7, kFace, "no right shadow"}}},
        {"thick",
         1, 0, 0, 1,
         {{10, 3, kHighlight, "second white line"}, {10, 12, kShadow, "second shadow line"}, {10, 4, kFace, "face"}}},
        {"framed",
         1, 1, 0, 0,
         {{10, 2, kBlack, "black outline"},
          {2, 2, kFace, "rounded corner"},
          {10, 3, kHighlight, "white edge inside the outline"},
          {10, 12, kShadow, "shadow inside the outline"}}},
        {"framed default",
         1, 1, 1, 0,
         {{10, 3, kBlack, "second outline"}, {3, 3, kBlack, "its corner is square"}, {10, 4, kHighlight, "white edge"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each case gets a fresh image, so no pixel of an earlier button can satisfy a probe.
        QImage img(30, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&img);
            EXPECT_NE(DRAWBUTTON(&p, QRect(2, 2, 20, 12), r.raised, r.framed, r.isDefault, r.thick), 0);
        }
        for (const Probe &pr : r.probes)
            EXPECT_EQ(QColor(img.pixel(pr.x, pr.y)), pr.colour) << pr.what << " at " << pr.x << "," << pr.y;
        // This point and the one below lie diagonally just outside the top-left and bottom-right
        // corners, where drawing one pixel too far would show against the white fill.
        EXPECT_EQ(QColor(img.pixel(1, 1)), kHighlight) << "nothing outside the rectangle";
        EXPECT_EQ(QColor(img.pixel(22, 14)), kHighlight);
    }
}

TEST(Resources, GeneralMidiPatchSetIsRcdata10100Of1952Bytes)
{
    size_t size = 0;
    const uint8_t *set = QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, 10100, &size);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(size, 1952u);
    // Set name, then entries of program, bank 0xFF and name.
    const std::string head(reinterpret_cast<const char *>(set), 13);
    // The explicit length of 13 keeps the terminating zero in the comparison: 12 characters of
    // name plus the zero.
    EXPECT_EQ(head, std::string("General MIDI\0", 13));
    const uint8_t first[] = {0x00, 0xFF, 'A', 'c', 'o', 'u', 's', 't', 'i', 'c', ' ', 'G'};
    EXPECT_EQ(std::memcmp(set + 13, first, sizeof first), 0);
    EXPECT_EQ(set[size - 1], 0xFF) << "the end byte";
    EXPECT_EQ(set[size - 2], 0x00) << "the last name's terminator";
    // Walk the entries: programs 0..127 in order, bank 0xFF, names as stored.
    size_t at = 13;
    std::vector<std::string> names;
    for (int program = 0; program < 128; ++program) {
        // Both leading bytes and the first byte of the name must lie inside the block before they
        // are read.
        ASSERT_LT(at + 2, size);
        EXPECT_EQ(set[at], program);
        EXPECT_EQ(set[at + 1], 0xFF);
        names.emplace_back(reinterpret_cast<const char *>(set + at + 2));
        // An entry takes two bytes, the name and its zero. The last one, "Gunshot", takes 2 + 7 +
        // 1 = 10 bytes, from offset 1941 up to the end byte at 1951.
        at += 2 + names.back().size() + 1;
    }
    EXPECT_EQ(at, size - 1);
    EXPECT_EQ(names[77], "Skakuhachi");
    EXPECT_EQ(names[3], "Honky-Tonk Piano");
    EXPECT_EQ(names[87], "Lead 8 (brass + lead)");
    EXPECT_EQ(names[127], "Gunshot");
}

TEST(Resources, LookupByNumberAndName)
{
    const HINSTANCE lib = QVPLIBGETINSTANCE();
    // A starting value other than 0 proves that a failed lookup writes the size itself.
    size_t size = 99;
    EXPECT_EQ(QVFindResource(lib, QV_RT_RCDATA, 10101, &size), nullptr) << "the sets end after the first";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(QVFindResource(kTestInstance, QV_RT_RCDATA, 10100, &size), nullptr) << "another module's resources";
    EXPECT_EQ(QVFindResource(lib, QV_RT_BITMAP, 10100, &size), nullptr) << "another type";
    // Equal pointers show that the "#" form reaches the same stored bytes as the number. The size
    // argument may be null.
    EXPECT_EQ(QVFindResourceByName(lib, QV_RT_RCDATA, "#10100", &size), QVFindResource(lib, QV_RT_RCDATA, 10100, nullptr));
    EXPECT_EQ(size, 1952u);
    // Trailing characters after the digits make the lookup fail instead of being ignored.
    EXPECT_EQ(QVFindResourceByName(lib, QV_RT_RCDATA, "#10100x", &size), nullptr);
    EXPECT_NE(QVFindResourceByName(lib, QV_RT_BITMAP, "qvlogo", &size), nullptr);
    EXPECT_EQ(size, 31312u);
    EXPECT_EQ(QVFindResourceByName(lib, QV_RT_RCDATA, "QVLogo", &size), nullptr);
}

TEST(Resources, LogoIsA256ColourBitmapOfOurOwn)
{
    app();
    size_t size = 0;
    const uint8_t *dib = QVFindResourceByName(QVPLIBGETINSTANCE(), QV_RT_BITMAP, QV_LOGO_NAME, &size);
    ASSERT_NE(dib, nullptr);
    // The size adds up as a 40-byte header, 256 palette entries of 4 bytes and 152 * 199 pixels of
    // one byte: 40 + 1024 + 30248 = 31312. A width of 152 is a multiple of 4, so the rows need no
    // padding.
    ASSERT_EQ(size, 31312u);
    // Both fields are little-endian and their values are below 256, so checking the low byte is
    // enough.
    EXPECT_EQ(dib[0], 40) << "information header";
    EXPECT_EQ(dib[14], 8) << "bits per pixel";
    const QImage img = QVBitmapImage(dib, size);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(152, 199));
    EXPECT_EQ(QColor(img.pixel(2, 2)), kHighlight) << "white ground";
    // Row 80 - 56 = 24 on column 76, half of the width of 152, meets the top of the ring.
    EXPECT_EQ(QColor(img.pixel(76, 80 - 56)), QColor(0x1C, 0x2A, 0x6E)) << "the Q's ring, navy";
    EXPECT_EQ(QColor(img.pixel(63, 101)), QColor(0xE4, 0xA4, 0x1C)) << "the quaver's head, gold";
    EXPECT_EQ(QVFindResourceByName(QVPLIBGETINSTANCE(), QV_RT_BITMAP, QV_LOGO_NAME, nullptr), dib)
        << "drawn once, the same bytes for the whole run";
}

} // namespace

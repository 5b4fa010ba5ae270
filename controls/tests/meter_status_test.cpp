// The meter and the status field, painted offscreen and checked pixel by pixel at places
// computed from their documented geometry.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "qvlylib/control_parent.h"
#include "qvlylib/meter.h"
#include "qvlylib/status_control.h"
#include "test_app.h"

using namespace testing_support;

namespace {

// A parent that records WM_COMMAND codes and may colour its controls.
class Parent : public QWidget, public QVControlParent {
public:
    std::vector<std::pair<int, int>> commands; // (id, code)
    bool colour = false;
    void controlMessage(QWidget *, unsigned message, quintptr wParam, qintptr lParam) override
    {
        if (message == QV_WM_COMMAND)
            commands.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam >> 16));
    }
    bool controlColour(QWidget *, int, QColor &text, QColor &background, QBrush &brush) override
    {
        if (!colour)
            return false;
        text = Qt::yellow;
        background = Qt::blue;
        brush = QBrush(Qt::red);
        return true;
    }
};

class Widgets : public WidgetTest {
protected:
    void SetUp() override
    {
        app();
        aw = QVAverageCharWidth();
        ASSERT_GT(aw, 1) << "QVPLIBINIT measured the bold font";
        parent.resize(300, 100);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    Parent parent;
    int aw = 0;
};

TEST(MeterMaths, PercentageAndFill)
{
    struct Row {
        quint16 range, position;
        int barWidth;
        int percent, filled;
    } rows[] = {
        {0, 0, 100, 0, 0},       // range 0 counts as 1 with position 0
        {0, 7, 100, 0, 0},       // whatever the position
        {4, 3, 100, 75, 75},     // three quarters
        {100, 50, 172, 50, 86},  // the creation values
        {3, 1, 100, 33, 33},     // 33.3 rounds down
        {3, 2, 100, 67, 66},     // 66.7 rounds up; the fill truncates
        {10, 20, 100, 100, 100}, // beyond the range: at most 100 %, the whole bar
        {1000, 100, 1000, 10, 100}, // 100000 does not fit in 16 bits; the fill is still right
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.position << "/" << r.range);
        EXPECT_EQ(QVMeter::percentage(r.range, r.position), r.percent);
        EXPECT_EQ(QVMeter::filledWidth(r.barWidth, r.range, r.position), r.filled);
    }
}

TEST_F(Widgets, MeterMessages)
{
    QVMeter meter(MTS_SUNKEN, QRect(0, 0, 200, 30), &parent);
    EXPECT_EQ(meter.sendMessage(MTM_GETRANGE), 100);
    EXPECT_EQ(meter.sendMessage(MTM_GETPOS), 50);
    meter.sendMessage(MTM_SETRANGE, 4);
    meter.sendMessage(MTM_SETPOS, 3);
    EXPECT_EQ(meter.sendMessage(MTM_GETRANGE), 4);
    EXPECT_EQ(meter.sendMessage(MTM_GETPOS), 3);
    EXPECT_EQ(meter.sendMessage(QV_WM_GETDLGCODE), 0x0100);
    EXPECT_EQ(meter.focusPolicy(), Qt::NoFocus);
}

// A sunken meter of 200 x 30: the bar is inset by 2 average character widths left and right
// and 5 pixels top and bottom; row 6 lies inside the bar and above the centred text.
TEST_F(Widgets, MeterFillsThreeQuartersAtSeventyFivePercent)
{
    QVMeter meter(MTS_SUNKEN, QRect(10, 10, 200, 30), &parent);
    meter.show();
    meter.setRange(4);
    meter.setPosition(3);
    const QImage img = grab(&meter);
    const int left = 2 * aw, width = 200 - 4 * aw, right = left + width - 1;
    const int fill = width * 3 / 4;
    const int y = 6;
    EXPECT_EQ(pixel(img, left, y), kBlack) << "filled part: text colour";
    EXPECT_EQ(pixel(img, left + fill - 1, y), kBlack) << "last filled column";
    EXPECT_EQ(pixel(img, left + fill, y), kHighlight) << "first unfilled column: window colour";
    EXPECT_EQ(pixel(img, right, y), kHighlight);
    EXPECT_EQ(pixel(img, left - 1, y), kFace) << "outside the bar: the erase brush";
    EXPECT_EQ(pixel(img, right + 1, y), kFace);
    EXPECT_EQ(pixel(img, left + 5, 4), kFace) << "above the bar";
    // The sunken frame: shadow on the left and top, highlight on the right and bottom.
    EXPECT_EQ(pixel(img, aw, 15), kShadow);
    EXPECT_EQ(pixel(img, 100, 2), kShadow);
    EXPECT_EQ(pixel(img, 199 - aw, 15), kHighlight);
    EXPECT_EQ(pixel(img, 100, 29 - 3), kHighlight);
    // The text "75%" sits in the filled part, drawn in the window colour.
    int lightInFill = 0;
    for (int x = left; x < left + fill; ++x)
        for (int yy = 8; yy < 24; ++yy)
            lightInFill += pixel(img, x, yy).lightness() > 160;
    EXPECT_GT(lightInFill, 10);
}

TEST_F(Widgets, MeterWithRangeZeroShowsZeroPercent)
{
    QVMeter meter(MTS_SUNKEN, QRect(10, 10, 200, 30), &parent);
    meter.show();
    meter.setRange(0);
    meter.setPosition(40);
    const QImage img = grab(&meter);
    const int left = 2 * aw, width = 200 - 4 * aw;
    for (int x = left; x < left + width; ++x)
        ASSERT_EQ(pixel(img, x, 6), kHighlight) << "nothing filled at x " << x;
    // "0%" in the text colour on the unfilled bar.
    int dark = 0;
    for (int x = left; x < left + width; ++x)
        for (int yy = 8; yy < 24; ++yy)
            dark += pixel(img, x, yy).lightness() < 100;
    EXPECT_GT(dark, 5);
}

TEST_F(Widgets, MeterTextChangesColourWhereTheFillEnds)
{
    QVMeter meter(0, QRect(10, 10, 200, 30), &parent); // not sunken: the bar is the client area
    meter.show();
    meter.setRange(2);
    meter.setPosition(1);
    const QImage img = grab(&meter);
    int whiteLeft = 0, blackRight = 0;
    for (int yy = 5; yy < 25; ++yy) {
        for (int x = 80; x < 100; ++x)
            whiteLeft += pixel(img, x, yy).lightness() > 160;
        for (int x = 100; x < 120; ++x)
            blackRight += pixel(img, x, yy).lightness() < 100;
    }
    EXPECT_GT(whiteLeft, 3) << "text in the window colour over the fill";
    EXPECT_GT(blackRight, 3) << "text in the text colour beyond it";
    EXPECT_EQ(pixel(img, 0, 0), kBlack);
    EXPECT_EQ(pixel(img, 199, 0), kHighlight);
}

TEST_F(Widgets, MeterAsksTheParentForColours)
{
    parent.colour = true;
    QVMeter meter(MTS_SUNKEN, QRect(10, 10, 200, 30), &parent);
    meter.show();
    meter.setRange(4);
    meter.setPosition(3);
    const QImage img = grab(&meter);
    EXPECT_EQ(pixel(img, 1, 1), QColor(Qt::red)) << "erased with the parent's brush";
    EXPECT_EQ(pixel(img, 2 * aw, 6), QColor(Qt::yellow)) << "filled part in the parent's text colour";
    EXPECT_EQ(pixel(img, 200 - 2 * aw - 1, 6), QColor(Qt::blue));
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A song that plays sets the meter and the status fields many times a second, mostly to
// what they show already: only a change of the picture is drawn.
TEST_F(Widgets, MeterAndStatusDrawOnlyWhatChanged)
{
    QVMeter meter(MTS_SUNKEN, QRect(10, 10, 200, 30), &parent);
    QVStatusControl status(0, QRect(10, 50, 200, 30), &parent);
    meter.show();
    status.show();
    meter.setRange(1000);
    meter.setPosition(0);
    status.setText("1/4");
    QApplication::processEvents();
    PaintCounter meterPaints, statusPaints;
    meter.installEventFilter(&meterPaints);
    status.installEventFilter(&statusPaints);

    // 1 of 1000 moves neither the percentage nor the fill of a bar this wide.
    meter.setPosition(1);
    status.setText("1/4");
    QApplication::processEvents();
    EXPECT_EQ(meterPaints.paints, 0);
    EXPECT_EQ(statusPaints.paints, 0);

    // A new percentage and a new text are drawn: the meter at once, or by the event loop
    // when it comes soon after its last paint; never twice for one change.
    meter.setPosition(500);
    meter.setPosition(750);
    status.setText("3/4");
    QApplication::processEvents();
    EXPECT_GE(meterPaints.paints, 1);
    EXPECT_LE(meterPaints.paints, 2);
    EXPECT_EQ(statusPaints.paints, 1);
    const QImage img = grab(&meter);
    const int left = 2 * aw, width = 200 - 4 * aw;
    EXPECT_EQ(pixel(img, left + width * 3 / 4 - 1, 6), kBlack) << "the last position is what shows";
    EXPECT_EQ(pixel(img, left + width * 3 / 4 + 1, 6), kHighlight);
}

TEST_F(Widgets, StatusClicksReportCodesOneAndTwo)
{
    QVStatusControl status(STS_LEFT, QRect(10, 10, 120, 24), &parent, 9001);
    status.show();
    std::vector<int> signalled;
    QObject::connect(&status, &QVStatusControl::commandNotify, [&](int code) { signalled.push_back(code); });
    QTest::mouseClick(&status, Qt::LeftButton, Qt::NoModifier, {20, 12});
    EXPECT_EQ(parent.commands, (std::vector<std::pair<int, int>>{{9001, STN_CLICKED}}));
    parent.commands.clear();
    QTest::mouseDClick(&status, Qt::LeftButton, Qt::NoModifier, {20, 12});
    ASSERT_FALSE(parent.commands.empty());
    EXPECT_EQ(parent.commands.back(), std::make_pair(9001, int(STN_DBLCLK)));
    EXPECT_EQ(signalled.back(), STN_DBLCLK);
    QTest::mouseClick(&status, Qt::RightButton, Qt::NoModifier, {20, 12});
    EXPECT_EQ(parent.commands.back(), std::make_pair(9001, int(STN_DBLCLK))) << "right clicks are not reported";
}

TEST_F(Widgets, StatusTextIsCutTo512Characters)
{
    QVStatusControl status(STS_LEFT, QRect(0, 0, 100, 20), &parent);
    status.setText(QString(600, 'x'));
    EXPECT_EQ(status.text().size(), 512);
}

// Where the text of a 200 x 24 field lands: dark pixels of "MMMM" inside the text
// rectangle, none outside it.
TEST_F(Widgets, StatusAlignsItsTextInTheInsetRectangle)
{
    struct Row {
        const char *name;
        quint32 style;
        bool inLeftQuarter, inRightQuarter;
    } rows[] = {
        {"left", STS_LEFT, true, false},
        {"right", STS_RIGHT, false, true},
        {"centred", STS_CENTER, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QVStatusControl status(r.style, QRect(10, 10, 200, 24), &parent);
        status.show();
        status.setText(QStringLiteral("MMMM"));
        const QImage img = grab(&status);
        const int left = 2 * aw, right = 200 - 2 * aw; // text rectangle [left, right)
        int inLeft = 0, inRight = 0, outside = 0;
        for (int y = 5; y < 19; ++y)
            for (int x = 0; x < 200; ++x) {
                if (pixel(img, x, y).lightness() >= 100)
                    continue;
                if (x < left || x >= right)
                    ++outside;
                else if (x < 50)
                    ++inLeft;
                else if (x >= 150)
                    ++inRight;
            }
        EXPECT_EQ(inLeft > 0, r.inLeftQuarter);
        EXPECT_EQ(inRight > 0, r.inRightQuarter);
        EXPECT_EQ(outside, 0) << "no text outside the rectangle (the frame lines are not dark)";
    }
}

TEST_F(Widgets, ClipTextDrawsAtTheTopOfTheTextRectangle)
{
    QVStatusControl status(STS_CLIPTEXT, QRect(10, 10, 200, 40), &parent);
    status.show();
    status.setText(QStringLiteral("MMMM"));
    const QImage img = grab(&status);
    const int top = 5, textBottom = top + QFontMetrics(status.font()).height();
    int above = 0, inLine = 0, below = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 2 * aw; x < 200 - 2 * aw; ++x) {
            if (pixel(img, x, y).lightness() >= 100)
                continue;
            (y < top ? above : y < textBottom ? inLine : below) += 1;
        }
    EXPECT_GT(inLine, 10);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(below, 0) << "the text sits on the rectangle's top, not in its middle";
}

TEST_F(Widgets, StatusFrameUnlessFlat)
{
    QVStatusControl sunken(STS_LEFT, QRect(10, 10, 120, 24), &parent);
    QVStatusControl flat(STS_FLAT, QRect(10, 40, 120, 24), &parent);
    sunken.show();
    flat.show();
    const QImage a = grab(&sunken), b = grab(&flat);
    EXPECT_EQ(pixel(a, aw, 10), kShadow) << "frame on the left";
    EXPECT_EQ(pixel(a, 119 - aw, 10), kHighlight) << "frame on the right";
    EXPECT_EQ(pixel(b, aw, 10), kFace) << "flat: no frame";
}

TEST_F(Widgets, StatusUsesTheParentsBrush)
{
    parent.colour = true;
    QVStatusControl status(STS_LEFT, QRect(10, 10, 120, 24), &parent);
    status.show();
    const QImage img = grab(&status);
    EXPECT_EQ(pixel(img, 1, 1), QColor(Qt::red));
    EXPECT_EQ(pixel(img, 2 * aw + 1, 6), QColor(Qt::red)) << "the text rectangle too";
}

TEST_F(Widgets, StatusHeightIsFontHeightPlusLeadingPlusTen)
{
    QVStatusControl status(STS_LEFT, QRect(0, 0, 100, 20), &parent);
    QFont f = status.font();
    f.setPixelSize(20);
    status.setFont(f);
    const QFontMetrics fm(f);
    EXPECT_EQ(STATUSGETHEIGHT(&status), fm.height() + fm.leading() + 10);
    EXPECT_GE(STATUSGETHEIGHT(&status), 30);
}

} // namespace

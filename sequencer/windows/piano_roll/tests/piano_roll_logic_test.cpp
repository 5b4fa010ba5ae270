// The Piano Roll's mapping between song data and pixels, spelling, colours, staff lines,
// snapping and note search, as tables on the plain geometry code.
#include <gtest/gtest.h>

#include "windows/piano_roll/piano_roll_logic.h"

using namespace windows::pianoroll;
using song::EventRec;

namespace {

// A note length is stored as ticks less one: at 120 ticks to the beat a quarter note has value 119
// and a value of 0 still lasts one tick. The status byte 0x90 is a note-on for the first channel.
EventRec note(int32_t time, int key, int32_t value, int velocity = 64)
{
    return {time, 0x90, uint8_t(key), uint8_t(velocity), 0, value};
}

// 640 x 400 pixels, ruler font 16 pixels high, no velocity strip.
Layout layout(int noteX = 16, int noteY = 5, int32_t leftTime = 0, int offset = 37, bool velocity = false,
              int width = 640, int height = 400)
{
    // The defaults give round numbers to work from: 640 / 16 makes a beat 40 pixels, so 3 ticks
    // are one pixel, and the ruler takes 16 + 4 = 20 pixels before rounding.
    ViewSettings v;
    v.noteX = noteX;
    v.noteY = noteY;
    v.velocity = velocity;
    v.veloc = 4;
    v.lineHeight = 16;
    return Layout(width, height, v, 120, leftTime, offset);
}

} // namespace

// Ruler, staff and strip must share the height without a gap, with the staff a whole number of
// double steps. Offset 37 puts middle C on the staff's middle line and each offset step moves it
// by one step height: with steps of 7, offset 40 gives 211 + 3 * 7 = 232.
TEST(PianoRollLayout, AreasAndMiddleC)
{
    struct Case {
        const char *name;
        Layout l;
        int ppb, rulerBottom, staffBottom, stripTop, middleC;
    } cases[] = {
        // 400 - 20 = 380 = 38 x 10: the ruler grows by 0. 76 steps fit, so the offset is
        // held at 35 and middle C lies two steps below the middle (210).
        {"plain", layout(), 40, 20, 400, 400, 200},
        // s = 7: 380 mod 14 = 2, the ruler takes the two pixels.
        {"NoteY 7", layout(16, 7), 40, 22, 400, 400, 211},
        // The strip is 128 / 4 - 1 = 31 pixels: d = 380 - 31 = 349, staff 340 high.
        {"velocity strip", layout(16, 5, 0, 37, true), 40, 20, 360, 360, 190},
        {"NoteX 4", layout(4), 160, 20, 400, 400, 200},
        {"NoteX 32", layout(32), 20, 20, 400, 400, 200},
        // Offset 40 moves middle C three steps down.
        {"offset 40", layout(16, 7, 0, 40), 40, 22, 400, 400, 232},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.l.pixelsPerBeat(), c.ppb);
        EXPECT_EQ(c.l.ruler().bottom, c.rulerBottom);
        EXPECT_EQ(c.l.staff().top, c.rulerBottom);
        EXPECT_EQ(c.l.staff().bottom, c.staffBottom);
        // Staff lines lie two steps apart, so a staff height with a remainder would shift the
        // middle line off the grid that hit testing and drawing share. In the strip case the 9
        // pixels left of 349 go below the staff, making the strip 40 high instead of 31.
        EXPECT_EQ(c.l.staff().height() % (2 * c.l.stepHeight()), 0);
        EXPECT_EQ(c.l.strip().top, c.stripTop);
        EXPECT_EQ(c.l.middleCLine(), c.middleC);
    }
}

TEST(PianoRollLayout, VerticalRangeClampsTheOffset)
{
    // 380 / 5 = 76 steps shown: f = 0, the range is 35 .. 35 and offset 37 becomes 35.
    EXPECT_EQ(layout().verticalMin(), 35);
    EXPECT_EQ(layout().verticalMax(), 35);
    EXPECT_EQ(layout().offset(), 35);
    // A short window: 100 - 20 = 80 = 16 steps, f = 59: 6 .. 65.
    const Layout small = layout(16, 5, 0, 99, false, 640, 100);
    // The 59 steps of play are shared around 35: 59 / 2 truncates to 29, so the low end is 35 - 29
    // = 6 and the high end is 6 + 59 = 65. The requested 99 is then held at 65.
    EXPECT_EQ(small.verticalMin(), 6);
    EXPECT_EQ(small.verticalMax(), 65);
    EXPECT_EQ(small.offset(), 65);
}

// Pixels truncate: one tick at 40 pixels a beat is a third of a pixel and stays at 0, and 1919
// ticks at 20 pixels a beat are 319.8, drawn at 319. Times before the left edge give negative
// positions, so 360 with the view at 480 is -40.
TEST(PianoRollLayout, TicksToPixelsAtEachZoom)
{
    struct Case {
        int noteX;
        int32_t leftTime;
        int32_t ticks;
        int x;
    } cases[] = {
        {16, 0, 0, 0},     {16, 0, 120, 40},    {16, 0, 60, 20},   {16, 0, 1, 0},     {16, 0, 3, 1},
        {16, 480, 480, 0}, {16, 480, 600, 40},  {4, 0, 120, 160},  {4, 0, 1, 1},      {32, 0, 120, 20},
        {32, 0, 1919, 319}, {16, 480, 360, -40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "NoteX " << c.noteX << " left " << c.leftTime << " t " << c.ticks);
        const Layout l = layout(c.noteX, 5, c.leftTime);
        EXPECT_EQ(l.xOfTime(c.ticks), c.x);
        // Because the forward mapping drops fractions, the way back may land earlier than the tick
        // but must not land later. Positions left of the view are left out, as are ticks that are
        // not a multiple of 3.
        if (c.x >= 0 && c.ticks % 3 == 0)
            EXPECT_LE(l.timeOfX(c.x), c.ticks);
    }
    // The view holds 640 / 40 = 16 beats. In the line after, 40 pixels are one beat past the left
    // time, 480 + 120 = 600.
    EXPECT_EQ(layout(16).visibleTicks(), 16 * 120);
    EXPECT_EQ(layout(16, 5, 480).timeOfX(40), 600);
}

// The right edge is the last column covered: 119 ticks end at 39.67, hence 39, and the next beat
// starts free at 40. Vertically a note fills one step around its line, starting two pixels above
// it, so an octave up starts at 7 * 5 + 2 = 37 above middle C's line.
TEST(PianoRollLayout, NoteRectangles)
{
    const Layout l = layout(16, 5, 0, 35);
    const int mid = l.middleCLine();
    struct Case {
        const char *name;
        EventRec e;
        bool flats;
        bool shown;
        int x1, x2, y1;
    } cases[] = {
        {"middle C on the middle line", note(0, 60, 119), false, true, 0, 39, mid - 2},
        {"D one step higher", note(120, 62, 119), false, true, 40, 79, mid - 7},
        {"C# with sharps on C's line", note(0, 61, 119), false, true, 0, 39, mid - 2},
        {"C# with flats on D's line", note(0, 61, 119), true, true, 0, 39, mid - 7},
        {"B below middle C", note(0, 59, 119), false, true, 0, 39, mid + 3},
        {"C an octave up, seven steps", note(0, 72, 119), false, true, 0, 39, mid - 37},
        {"one tick: two pixels wide", note(240, 60, 0), false, true, 80, 81, mid - 2},
        {"starts at the right edge", note(1920, 60, 10), false, false, 0, 0, 0},
        {"ends before the left time", note(-200, 60, 100), false, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = l.NoteRect(c.e, c.flats);
        // Stops the test here on a mismatch, because the checks below read through the optional.
        // The hidden cases leave the loop at the next line, so their zero coordinates are
        // placeholders that are not compared.
        ASSERT_EQ(r.has_value(), c.shown);
        if (!r)
            continue;
        EXPECT_EQ(r->left, c.x1);
        EXPECT_EQ(r->right, c.x2);
        EXPECT_EQ(r->top, c.y1);
        EXPECT_EQ(r->bottom - r->top, 5);
    }
    // 0xB0 is a control change; its data byte 7 must not be taken for a pitch.
    EXPECT_FALSE(l.NoteRect({0, 0xB0, 7, 100, 0, 0}, false)) << "a controller has no rectangle";
}

// Two semitones can share one staff position, so a hit reports the key the spelling prefers and
// the other one, or -1 when there is none. The song key counts from 7 for C major, one up for each
// sharp and one down for each flat: 9 is D major and 6 is F major.
TEST(PianoRollLayout, HitTestKeysOfAStaffPosition)
{
    const Layout l = layout(16, 5, 480, 35);
    const int mid = l.middleCLine();
    struct Case {
        const char *name;
        int y;
        Spelling mode;
        int songKey;
        int primary, alternative;
    } cases[] = {
        {"C line, sharps: C then C#", mid, Spelling::Sharps, 7, 60, 61},
        {"C line, two pixels off", mid + 2, Spelling::Sharps, 7, 60, 61},
        {"D line, sharps: D then D#", mid - 5, Spelling::Sharps, 7, 62, 63},
        {"D line, flats: D then Db", mid - 5, Spelling::Flats, 7, 62, 61},
        {"E line: no E#", mid - 10, Spelling::Sharps, 7, 64, -1},
        {"B line below: no B#", mid + 5, Spelling::Sharps, 7, 59, -1},
        {"F line in D major: F# first", mid - 15, Spelling::ByKey, 9, 66, 65},
        {"B line in F major: Bb first", mid - 30, Spelling::ByKey, 6, 70, 71},
        {"D line in F major: D first", mid - 5, Spelling::ByKey, 6, 62, 61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Layout::Hit h = l.HitTest(80, c.y, c.mode, c.songKey);
        ASSERT_TRUE(h.valid);
        // 80 pixels are two beats, or 240 ticks, counted from the view's left time of 480.
        EXPECT_EQ(h.time, 480 + 240);
        EXPECT_EQ(h.primary, c.primary);
        EXPECT_EQ(h.alternative, c.alternative);
    }
    EXPECT_FALSE(l.HitTest(80, 5, Spelling::ByKey, 7).valid) << "in the ruler";
    EXPECT_FALSE(l.HitTest(-1, mid, Spelling::ByKey, 7).valid) << "left of the staff";
    // The staff's right limit is exclusive: 639 is the last column that can be hit.
    EXPECT_FALSE(l.HitTest(640, mid, Spelling::ByKey, 7).valid) << "right of the staff";
    // Scrolled to the lowest offset (6) in a short window, key 0 lies inside the staff and
    // the positions below it are no key.
    const Layout low = layout(16, 5, 0, 0, false, 640, 100);
    // At offset 6 middle C lies 31 steps above the middle line at 60, which is 60 - 155 = -95. Key
    // 0 is five octaves or 35 steps lower, at -95 + 175 = 80, so that row must give key 0.
    ASSERT_EQ(low.offset(), 6);
    EXPECT_EQ(low.HitTest(10, 80, Spelling::Sharps, 7).primary, 0);
    EXPECT_EQ(low.HitTest(10, 80, Spelling::Sharps, 7).alternative, 1);
    // Row 99 is still inside the staff area but about four steps below key 0, so the hit must be
    // refused rather than give a negative key.
    EXPECT_FALSE(low.HitTest(10, 99, Spelling::Sharps, 7).valid);
}

// Each step of the song key moves the tonic by seven semitones modulo 12: 14 is seven steps above
// C, 49 mod 12 = 1, and 0 is seven below, giving 11. Tonic gives the major tonic, while the minor
// name is that of the relative minor on the same signature.
TEST(PianoRollSpelling, TonicsAccidentalsAndNames)
{
    struct Case {
        int songKey;
        int tonic;
        bool flats;
        const char *major, *minor;
    } cases[] = {
        {7, 0, false, "C Major", "A Minor"},   {8, 7, false, "G Major", "E Minor"},
        {6, 5, true, "F Major", "D Minor"},    {0, 11, true, "Cb Major", "Ab Minor"},
        {14, 1, false, "C# Major", "A# Minor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.songKey);
        EXPECT_EQ(Tonic(Spelling::ByKey, c.songKey), c.tonic);
        EXPECT_EQ(UsesFlats(Spelling::ByKey, c.songKey), c.flats);
        EXPECT_STREQ(KeyName(c.songKey, false), c.major);
        EXPECT_STREQ(KeyName(c.songKey, true), c.minor);
        // A fixed spelling ignores the song's key and counts from C, which is why F# is an
        // accidental under Sharps even in G major.
        EXPECT_EQ(Tonic(Spelling::Sharps, c.songKey), 0);
    }
    EXPECT_FALSE(IsAccidental(66, Spelling::ByKey, 8)) << "F# in G major";
    EXPECT_TRUE(IsAccidental(65, Spelling::ByKey, 8)) << "F natural in G major";
    EXPECT_TRUE(IsAccidental(66, Spelling::Sharps, 8)) << "sharps spell as C major";
    EXPECT_FALSE(IsAccidental(70, Spelling::ByKey, 6)) << "Bb in F major";
}

TEST(PianoRollColours, VelocityBetweenSoftAndLoud)
{
    const Rgb soft = FromColorRef(0);        // black
    const Rgb loud = FromColorRef(0xFF0000); // 0x00BBGGRR: blue
    EXPECT_EQ(loud, (Rgb{0, 0, 255}));
    EXPECT_EQ(VelocityColour(soft, loud, 0), soft);
    EXPECT_EQ(VelocityColour(soft, loud, 127), loud);
    // Each component moves by (loud - soft) * velocity / 127 with the fraction dropped: 255 * 64 /
    // 127 = 128.5 gives 128.
    EXPECT_EQ(VelocityColour(soft, loud, 64), (Rgb{0, 0, 128}));
    // Falling components truncate toward zero as well.
    EXPECT_EQ(VelocityColour({200, 10, 0}, {0, 10, 0}, 1), (Rgb{199, 10, 0}));
    EXPECT_EQ(Inverted({0, 0, 255}), (Rgb{255, 255, 0}));
}

// Positions are counted in diatonic steps from middle C, and lines sit on the even ones: 2 to 10
// for treble, -2 to -10 for bass. Positions between or outside the chosen clefs' lines can get
// dotted lines when dashes are asked for.
TEST(PianoRollStaff, LinesOfEachClef)
{
    const Layout l = layout(16, 5, 0, 35); // k from -38 to +37 fit
    // Keeps the order in which StaffLines returns the lines, so the comparisons with whole vectors
    // also check that it runs from the lowest position up.
    const auto ks = [&](Clefs c, bool dashes, bool solid) {
        std::vector<int> out;
        for (const StaffLine &s : StaffLines(l, c, dashes))
            if (s.solid == solid)
                out.push_back(s.k);
        return out;
    };
    const std::vector<int> grand = {-10, -8, -6, -4, -2, 2, 4, 6, 8, 10};
    EXPECT_EQ(ks({true, true, false}, false, true), grand);
    EXPECT_TRUE(ks({true, true, false}, false, false).empty()) << "no dotted line without Dashes";
    const std::vector<int> dotted = ks({true, true, false}, true, false);
    ASSERT_FALSE(dotted.empty());
    EXPECT_NE(std::find(dotted.begin(), dotted.end(), 0), dotted.end()) << "middle C's line";
    EXPECT_NE(std::find(dotted.begin(), dotted.end(), 12), dotted.end());
    EXPECT_NE(std::find(dotted.begin(), dotted.end(), -36), dotted.end());
    // A position with a solid line must not get a dotted one as well.
    EXPECT_EQ(std::find(dotted.begin(), dotted.end(), 2), dotted.end());
    // Treble only: the bass positions become dotted.
    const std::vector<int> trebleDotted = ks({true, false, false}, true, false);
    EXPECT_NE(std::find(trebleDotted.begin(), trebleDotted.end(), -6), trebleDotted.end());
    // Alto: five lines centred on middle C, dotted from 6 outward.
    EXPECT_EQ(ks({false, false, true}, false, true), (std::vector<int>{-4, -2, 0, 2, 4}));
    const std::vector<int> altoDotted = ks({false, false, true}, true, false);
    // Middle C lies at 200, so position -38 is at 390 while -40 would fall on 400, the staff's
    // exclusive bottom.
    EXPECT_EQ(altoDotted.front(), -38);
    EXPECT_NE(std::find(altoDotted.begin(), altoDotted.end(), 6), altoDotted.end());
    EXPECT_EQ(std::find(altoDotted.begin(), altoDotted.end(), 0), altoDotted.end());
    for (const StaffLine &s : StaffLines(l, {true, true, false}, true)) {
        EXPECT_GE(l.lineY(s.k), l.staff().top);
        EXPECT_LT(l.lineY(s.k), l.staff().bottom);
    }
}

TEST(PianoRollLengths, SnapDrawAndStretch)
{
    // Note values halve with each index, starting from four beats: index 5 is 480 / 32 = 15 ticks,
    // and index 6 truncates 7.5 to 7. A length that matches none gives -1.
    EXPECT_EQ(NoteValueTicks(0, 120), 480);
    EXPECT_EQ(NoteValueTicks(6, 120), 7);
    EXPECT_EQ(NoteValueIndexOf(15, 120), 5);
    EXPECT_EQ(NoteValueIndexOf(16, 120), -1);
    // The factors apply to the length before one tick is taken off: dotted is 180 - 1, triplet 80
    // - 1, and both together are 180 * 2 / 3 = 120, which is a plain quarter again.
    struct Draw {
        bool dotted, triplet;
        int32_t value;
    } draws[] = {{false, false, 119}, {true, false, 179}, {false, true, 79}, {true, true, 119}};
    for (const Draw &d : draws) {
        SCOPED_TRACE(testing::Message() << d.dotted << d.triplet);
        EXPECT_EQ(DrawnNoteValue(120, d.dotted, d.triplet), d.value);
    }
    // Snapping goes down to the grid, not to the nearest line: 44 is one tick short of 45 and
    // still becomes 30.
    struct Snap {
        int32_t time, snap;
        bool on;
        int32_t result;
    } snaps[] = {{44, 15, true, 30}, {45, 15, true, 45}, {44, 15, false, 44}, {0, 15, true, 0}};
    for (const Snap &s : snaps)
        EXPECT_EQ(SnapTime(s.time, s.snap, s.on), s.result) << s.time;
    // With snap the length goes down to a whole number of snap units, but at least one, and is
    // stored less one: 50 becomes 45 - 1 = 44 and 5 becomes 15 - 1 = 14. Without snap the distance
    // is the value, held to at least 1.
    struct Stretch {
        int32_t d, snap;
        bool on;
        int32_t value;
    } stretches[] = {{0, 15, false, 1}, {50, 15, false, 50}, {50, 15, true, 44}, {5, 15, true, 14}, {0, 15, true, 14},
                     {30, 15, true, 29}};
    for (const Stretch &s : stretches)
        EXPECT_EQ(StretchedValue(s.d, s.snap, s.on), s.value) << s.d;
}

// The search can start near the wanted time because no short note lasts longer than longestShort.
// Very long and open notes are kept in a list of their own; if the one of 200,000 ticks counted as
// short, each search would start at record 0.
TEST(PianoRollSearch, FindsLongNotesWithoutWalkingTheTrack)
{
    std::vector<EventRec> recs;
    recs.push_back(note(0, 40, song::kOpenDuration)); // never ended
    recs.push_back(note(0, 41, 200000));               // longer than the search bound
    for (int32_t i = 0; i < 1000; ++i)
        recs.push_back(note(100 + i * 10, 60, 9));
    recs.push_back({10200, 0xB0, 7, 100, 0, 0});
    NoteSpan span;
    span.build(recs.data(), int32_t(recs.size()));
    EXPECT_EQ(span.longestShort(), 9);
    EXPECT_EQ(span.longNotes(), (std::vector<int32_t>{0, 1}));
    // The first candidate for time 5,000 lies just before it, not at the start.
    const int32_t first = span.firstCandidate(recs.data(), int32_t(recs.size()), 5000);
    // A short note sounding at 5,000 starts at 4,991 or later. The first such record is the one at
    // 100 + 490 * 10, which has index 492 after the two long notes.
    EXPECT_EQ(first, 492);
    EXPECT_EQ(recs[size_t(first)].time, 5000);
    const int32_t n = int32_t(recs.size());
    // Either of the two keys may match, and a second key of -1 stands for no alternative. The note
    // found here covers 5,000 to 5,009.
    EXPECT_EQ(NoteAt(recs.data(), n, span, 5005, 60, 61), 492);
    EXPECT_EQ(NoteAt(recs.data(), n, span, 5000, 40, -1), 0);
    EXPECT_EQ(NoteAt(recs.data(), n, span, 150000, 41, -1), 1);
    // Past the end of the 200,000 tick note: being in the long list does not make a note match at
    // any time.
    EXPECT_EQ(NoteAt(recs.data(), n, span, 250000, 41, -1), -1);
    EXPECT_EQ(NoteAt(recs.data(), n, span, 5005, 62, 63), -1);
    // The last record is a controller, so a search from it runs off the end and gives -1. The
    // search includes its starting index, as the next line shows with 5.
    EXPECT_EQ(FirstNoteFrom(recs.data(), n, n - 1), -1);
    EXPECT_EQ(FirstNoteFrom(recs.data(), n, 5), 5);
}

/*
 * Turns song data into Piano Roll pixels and back, and finds notes by time. The spelling tables
 * give a key its staff step; Layout's constructor fixes areas, zoom and middle C's line for one
 * view, and NoteRect and HitTest then apply that mapping in opposite directions. The snap and
 * length functions are plain tick arithmetic that keeps no state. The searches expect records in
 * time order, and a NoteSpan has to be built from the same records before it is passed to NoteAt.
 */
#include "windows/piano_roll/piano_roll_logic.h"

#include <algorithm>

namespace windows::pianoroll {

using song::EventRec;

// Key 1 shows the difference: 0x10 is step 0 raised (C#), while 0x11 in the flat table is step 1
// lowered (Db).
const uint16_t kSharpSpelling[12] = {0x00, 0x10, 0x01, 0x11, 0x02, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06};
const uint16_t kFlatSpelling[12] = {0x00, 0x11, 0x01, 0x12, 0x02, 0x03, 0x14, 0x04, 0x15, 0x05, 0x16, 0x06};
// Where two keys share a step, both reverse tables hold the lower one: step 1 gives 2 (D) with
// sharps and 1 (Db) with flats. HitTest relies on this when it looks for the partner at key + 1.
const uint8_t kSharpReverse[7] = {0, 2, 4, 5, 7, 9, 11};
const uint8_t kFlatReverse[7] = {0, 1, 3, 5, 6, 8, 10};

namespace {

const uint16_t *table(bool flats) { return flats ? kFlatSpelling : kSharpSpelling; }

// C division, as the window system's arithmetic truncates toward zero.
int64_t divTrunc(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

} // namespace

bool UsesFlats(Spelling mode, int songKey)
{
    return mode == Spelling::Flats || (mode == Spelling::ByKey && songKey >= 0 && songKey < 7);
}

int Tonic(Spelling mode, int songKey)
{
    const int k = mode == Spelling::ByKey && songKey >= 0 && songKey <= 14 ? songKey : 7;
    // Index 7 gives 60 % 12 = 0 (C), 8 gives 67 % 12 = 7 (G) and 6 gives 53 % 12 = 5 (F).
    return (7 * k + 11) % 12;
}

bool IsAccidental(int key, Spelling mode, int songKey)
{
    const int t = Tonic(mode, songKey);
    // In G major the tonic is 7: key 66 (F#) lands on entry 11, plain, and key 65 (F) on entry 10,
    // an accidental. The second modulo keeps the index from going negative for keys below the
    // tonic.
    return table(UsesFlats(mode, songKey))[((key - t) % 12 + 12) % 12] & kAccidentalBit;
}

int StaffPosition(int key, bool flats)
{
    // Key 60 gives 35 - 5 * 7 - 0 = 0, and key 59 gives 35 - 28 - 6 = 1. The key must not be
    // negative, since it indexes the table.
    return 35 - (key / 12) * 7 - (table(flats)[key % 12] & 7);
}

Rgb FromColorRef(int32_t c)
{
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

Rgb VelocityColour(Rgb c, Rgb l, int v)
{
    // Multiplies before dividing; v / 127 on its own would be 0 for velocities below 127. From 0
    // to 255 at velocity 64 gives 16320 / 127 = 128.
    const auto mix = [v](int soft, int loud) { return soft + v * (loud - soft) / 127; };
    return {mix(c.r, l.r), mix(c.g, l.g), mix(c.b, l.b)};
}

Layout::Layout(int width, int height, const ViewSettings &st, int32_t timebase, int32_t leftTime, int offset)
    : m_width(width), m_height(height), m_s(std::max(st.noteY, 1)), m_timebase(std::max<int32_t>(timebase, 1)),
      m_leftTime(leftTime)
{
    m_ppb = std::max(1, width / std::max(st.noteX, 1));
    // The staff height is cut to whole pairs of steps so that half of it is a whole number of
    // steps, which puts middle C's line on the grid that HitTest counts from the top.
    const int s2 = 2 * m_s;
    m_ruler = {0, 0, width, st.lineHeight + 4};
    int d = height - m_ruler.bottom;
    if (st.velocity) {
        d = d - 128 / std::max(st.veloc, 1) + 1;
        // With height 400, lineHeight 16, veloc 4 and step 5: 380 - 32 + 1 = 349, cut to 340, and
        // the strip gets the remaining 40 pixels. The double modulo and the max cover a control
        // too low for the strip.
        const int staffHeight = std::max(d - ((d % s2) + s2) % s2, 0);
        m_staff = {0, m_ruler.bottom, width, m_ruler.bottom + staffHeight};
        m_strip = {0, m_staff.bottom, width, std::max(height, m_staff.bottom)};
    } else {
        // The ruler takes what is left over, so the staff holds whole pairs of steps.
        m_ruler.bottom += d > 0 ? d % s2 : 0;
        m_staff = {0, m_ruler.bottom, width, std::max(height, m_ruler.bottom)};
        m_strip = {0, m_staff.bottom, width, m_staff.bottom};
    }
    // Keys 0 to 127 take 75 staff positions, from 35 down to -39, and f is how many do not fit. A
    // staff of 340 pixels at step 5 shows 68, so f is 7 and the offset runs from 32 to 39; when
    // everything fits it is fixed at 35.
    const int f = std::max(0, 75 - m_staff.height() / m_s);
    m_vmin = 35 - f / 2;
    m_vmax = m_vmin + f;
    m_offset = std::clamp(offset, m_vmin, m_vmax);
    m_middleC = (m_staff.top + m_staff.bottom) / 2 + (m_offset - kMiddleOffset) * m_s;
}

int32_t Layout::visibleTicks() const { return int32_t(int64_t(m_width) * m_timebase / m_ppb); }

int Layout::xOfTime(int64_t ticks) const
{
    const int64_t x = divTrunc((ticks - m_leftTime) * m_ppb, m_timebase) + m_staff.left;
    // Limited to 2^30 either way, so far-off times fit an int and leave room for further pixel
    // arithmetic.
    return int(std::clamp<int64_t>(x, -(int64_t(1) << 30), int64_t(1) << 30));
}

int32_t Layout::timeOfX(int x) const { return int32_t(divTrunc(int64_t(x) * m_timebase, m_ppb) + m_leftTime); }

std::optional<Box> Layout::NoteRect(const EventRec &e, bool flats) const
{
    if (!song::isNote(e.kind))
        return std::nullopt;
    if (int64_t(e.time) >= int64_t(m_leftTime) + visibleTicks())
        return std::nullopt;
    // Added in 64 bits because start plus value can exceed 32. The value is the length minus 1, so
    // this is the last tick the note covers.
    const int64_t last = int64_t(e.time) + e.value;
    if (last < m_leftTime)
        return std::nullopt;
    Box b;
    b.left = xOfTime(e.time);
    b.right = xOfTime(last);
    if (b.right == b.left)
        b.right = b.left + 1;
    const int key = e.data1 & 0x7F;
    // Centres the note on its line: with step 5 and middle C at y 190, key 60 covers 188 to 193.
    b.top = StaffPosition(key, flats) * m_s + m_middleC - m_s / 2;
    b.bottom = b.top + m_s;
    if (b.left > m_staff.right || b.right < m_staff.left)
        return std::nullopt;
    return b;
}

Layout::Hit Layout::HitTest(int x, int y, Spelling mode, int songKey) const
{
    Hit h;
    if (!m_staff.contains(x, y))
        return h;
    // Filled in before the key is known, so a point on the staff beyond the keyboard still reports
    // its time although valid stays false.
    h.time = timeOfX(x);
    // Adding half a step matches NoteRect's centring. With the staff top at 20 and middle C at
    // 190, y 188 to 192 gives 34 - 34 + 35 = 35, which is key 60.
    const int k = int(divTrunc(m_middleC - m_staff.top, m_s) - divTrunc(y + m_s / 2 - m_staff.top, m_s) + 35);
    if (k < 0)
        return h;
    const bool flats = UsesFlats(mode, songKey);
    const int key = (flats ? kFlatReverse : kSharpReverse)[k % 7] + (k / 7) * 12;
    if (key < 0 || key > 127)
        return h;
    h.valid = true;
    h.primary = key;
    const uint16_t *t = table(flats);
    if (key + 1 <= 127 && (key + 1) % 12 != 0 && (t[(key + 1) % 12] & 7) == (t[key % 12] & 7))
        h.alternative = key + 1;
    // In F major the D position first gives 61 (Db) with 62 as partner; 61 is an accidental there,
    // so D becomes primary.
    if (h.alternative >= 0 && IsAccidental(key, mode, songKey))
        std::swap(h.primary, h.alternative);
    return h;
}

std::vector<StaffLine> StaffLines(const Layout &layout, Clefs clefs, bool dashes)
{
    std::vector<StaffLine> lines;
    const Box &staff = layout.staff();
    const auto inside = [&](int k) {
        const int y = layout.lineY(k);
        return y >= staff.top && y < staff.bottom;
    };
    const auto add = [&](int k, bool solid) {
        if (inside(k))
            lines.push_back({k, solid});
    };
    if (clefs.treble)
        for (int k = 2; k <= 10; k += 2)
            add(k, true);
    if (clefs.bass)
        for (int k = -10; k <= -2; k += 2)
            add(k, true);
    if (clefs.alto)
        for (int k = -4; k <= 4; k += 2)
            add(k, true);
    if (dashes) {
        // The highest and lowest k whose line can fall inside the staff area.
        const int s = std::max(layout.stepHeight(), 1);
        const int kTop = (layout.middleCLine() - staff.top) / s + 1;
        const int kBottom = (layout.middleCLine() - staff.bottom) / s - 1;
        // Without the alto clef the dotted lines inside the treble and bass range are added
        // separately below, so the outer ones start at 12; the alto staff ends at 4, so they start
        // at 6.
        const int firstOuter = clefs.alto ? 6 : 12;
        if (!clefs.alto) {
            add(0, false);
            if (!clefs.treble)
                for (int k = 2; k <= 10; k += 2)
                    add(k, false);
            if (!clefs.bass)
                for (int k = -10; k <= -2; k += 2)
                    add(k, false);
        }
        for (int k = firstOuter; k <= kTop; k += 2)
            add(k, false);
        for (int k = -firstOuter; k >= kBottom; k -= 2)
            add(k, false);
    }
    // The lines were gathered clef by clef and outwards in both directions; sorting gives the
    // bottom-up order.
    std::sort(lines.begin(), lines.end(), [](const StaffLine &a, const StaffLine &b) { return a.k < b.k; });
    return lines;
}

int NoteDivisor(int index) { return 1 << std::clamp(index, 0, 6); }

int32_t NoteValueTicks(int index, int32_t timebase) { return 4 * timebase / NoteDivisor(index); }

int NoteValueIndexOf(int32_t ticks, int32_t timebase)
{
    for (int i = 0; i < 7; ++i)
        if (NoteValueTicks(i, timebase) == ticks)
            return i;
    return -1;
}

int32_t SnapTime(int32_t time, int32_t snap, bool snapOn)
{
    if (!snapOn || snap <= 0)
        return time;
    // The second modulo makes times before 0 round down too: with snap 30, 100 becomes 90 and -5
    // becomes -30.
    return time - ((time % snap) + snap) % snap;
}

int32_t DrawnNoteValue(int32_t length, bool dotted, bool triplet)
{
    // Widened so that times 3 cannot overflow. A length of 120 gives 179 dotted, 79 as a triplet
    // and 119 with both.
    int64_t v = length;
    if (dotted)
        v = v * 3 / 2;
    if (triplet)
        v = v * 2 / 3;
    return int32_t(std::max<int64_t>(v - 1, 0));
}

int32_t StretchedValue(int32_t d, int32_t snap, bool snapOn)
{
    if (!snapOn || snap <= 0)
        return d == 0 ? 1 : d;
    // With snap 30, d = 75 gives 59, two grid lengths less 1; d = 10 gives 29, the shortest
    // allowed.
    return std::max(d - d % snap - 1, snap - 1);
}

// Keeps indices, not copies, so it has to run again after the records change.
void NoteSpan::build(const EventRec *recs, int32_t count)
{
    m_longestShort = 0;
    m_long.clear();
    for (int32_t i = 0; recs && i < count; ++i) {
        if (!song::isNote(recs[i].kind))
            continue;
        if (recs[i].value > kLongLimit || recs[i].value < 0)
            m_long.push_back(i);
        else
            m_longestShort = std::max(m_longestShort, recs[i].value);
    }
}

int32_t FirstAtOrAfter(const EventRec *recs, int32_t count, int32_t time)
{
    if (!recs || count <= 0)
        return 0;
    return int32_t(std::lower_bound(recs, recs + count, time, [](const EventRec &e, int32_t t) { return e.time < t; }) -
                   recs);
}

int32_t NoteSpan::firstCandidate(const EventRec *recs, int32_t count, int32_t time) const
{
    // With a longest short note of 240, a search for time 1000 starts at 760. The subtraction is
    // done in 64 bits and limited so that it cannot wrap around.
    return FirstAtOrAfter(recs, count, int32_t(std::max<int64_t>(int64_t(time) - m_longestShort, INT32_MIN)));
}

int32_t FirstNoteFrom(const EventRec *recs, int32_t count, int32_t index)
{
    for (int32_t i = std::max(index, 0); recs && i < count; ++i)
        if (song::isNote(recs[i].kind))
            return i;
    return -1;
}

int32_t NoteAt(const EventRec *recs, int32_t count, const NoteSpan &span, int32_t time, int key, int alt)
{
    if (!recs)
        return -1;
    const auto matches = [&](const EventRec &e) {
        const int k = e.data1 & 0x7F;
        return song::isNote(e.kind) && e.time <= time && int64_t(time) <= int64_t(e.time) + e.value &&
               (k == key || (alt >= 0 && k == alt));
    };
    int32_t found = -1;
    // The list is in index order, so its first match is the earliest long note. It bounds the scan
    // below, which returns only an earlier match, so the result is the lowest matching index
    // overall.
    for (int32_t i : span.longNotes())
        if (i < count && matches(recs[i])) {
            found = i;
            break;
        }
    for (int32_t i = span.firstCandidate(recs, count, time); i < count && (found < 0 || i < found); ++i) {
        if (song::isNote(recs[i].kind) && recs[i].time > time)
            break;
        if (matches(recs[i]))
            return i;
    }
    return found;
}

const char *KeyName(int songKey, bool minor)
{
    static const char *const kMajor[15] = {"Cb Major", "Gb Major", "Db Major", "Ab Major", "Eb Major",
                                           "Bb Major", "F Major",  "C Major",  "G Major",  "D Major",
                                           "A Major",  "E Major",  "B Major",  "F# Major", "C# Major"};
    static const char *const kMinor[15] = {"Ab Minor", "Eb Minor", "Bb Minor", "F Minor",  "C Minor",
                                           "G Minor",  "D Minor",  "A Minor",  "E Minor",  "B Minor",
                                           "F# Minor", "C# Minor", "G# Minor", "D# Minor", "A# Minor"};
    // An index outside 0 to 14 takes the nearest end. Both tables share the index by key
    // signature: 7 is C Major or A Minor.
    const int k = std::clamp(songKey, 0, 14);
    return minor ? kMinor[k] : kMajor[k];
}

} // namespace windows::pianoroll

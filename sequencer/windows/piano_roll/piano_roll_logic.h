// What the Piano Roll decides without drawing anything: where the ruler, the staff and the
// velocity strip lie, the mapping between song data and pixels (ticks <-> x at each zoom,
// keys <-> y on the diatonic staff, which of two keys a staff position means), how notes
// are spelt with sharps or flats and coloured by velocity, which staff lines each clef
// draws, the snap grid and the lengths of drawn and stretched notes, and how to find the
// notes of a time range without walking the whole track. The widgets in
// piano_roll_window.h paint with these and route events. No Qt; sequencer thread only.
//
// Pitch runs in diatonic steps: a key's staff position counts white-key steps, so C and C#
// share a line when spelt with sharps (C# is C raised), and C# shares D's line when spelt
// with flats (as Db).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "song/event_rec.h"

namespace windows::pianoroll {

// Messages the Piano Roll hears besides the song's own (song/event_rec.h).
constexpr unsigned kSelectTrack = 1224;
constexpr unsigned kPlayCursor = 1230;
constexpr unsigned kPositionChanged = 1234;
constexpr unsigned kStatusBaseId = 4;
constexpr int kControlId = 9011;
constexpr int kKeyFieldId = 1085;

// What the drawing control is doing: the chosen tool, or a gesture that holds the mouse.
enum Tool : int {
    TOOL_SELECT = 0,
    TOOL_DRAW = 1,
    TOOL_ERASE = 2,
    TOOL_MOVING = 3,
    TOOL_PLACING = 4,
    TOOL_STRETCHING = 5,
};

// Codes the drawing control reports to its window.
enum ControlCode : int {
    CODE_VIEW_CHANGED = 1,
    CODE_DOUBLE_CLICK = 2,
    CODE_POINTER_MOVED = 3,
    CODE_DRAG_MOVED = 4,
    CODE_ERASE_STARTED = 5,
    CODE_ERASE_CONFIRMED = 6,
};

// Commands of the Piano Roll: its keys and the items of its popup menu.
enum Command : int {
    CMD_EDIT = 120,
    CMD_INSERT = 121,
    CMD_DELETE = 122,
    CMD_DURATION = 123,
    CMD_REST = 124,
    CMD_CHORD = 125,
    CMD_DOTTED = 129,
    CMD_TRIPLET = 130,
    CMD_UNDO = 113,
    CMD_SONG_KEY = 168,
    CMD_RELATIVE = 176,
    CMD_SOUND_EVENT = 177,
    CMD_TOOL_SELECT = 210,
    CMD_TOOL_DRAW = 211,
    CMD_TOOL_ERASE = 212,
    CMD_SNAP = 213,
    CMD_LENGTH_DOTTED = 214,
    CMD_LENGTH_TRIPLET = 215,
    CMD_SNAP_TO_FIRST = 216, // Whole ... Sixty-fourth: 216-222
    CMD_LENGTH_FIRST = 223,  // Whole ... Sixty-fourth: 223-229
    CMD_COLOUR = 230,
    CMD_VELOCITY = 231,
    CMD_DASHES = 232,
    CMD_TREBLE = 233,
    CMD_BASS = 234,
    CMD_ALTO = 235,
    CMD_KEY_OF = 236,
    CMD_SHARPS = 237,
    CMD_FLATS = 238,
    CMD_OCTAVE_UP = 900,
    CMD_OCTAVE_DOWN = 901,
    CMD_STEP_UP = 902,
    CMD_STEP_DOWN = 903,
    CMD_NEXT_NOTE = 904,
    CMD_PREVIOUS_NOTE = 905,
    CMD_PLAY_STOP = 913,
};

// ---- Spelling -----------------------------------------------------------------------

// How accidentals are written: by the song's key (flats for keys with flats), or always
// with sharps or flats.
enum class Spelling : int { ByKey = 0, Sharps = 1, Flats = 2 };

// One entry per semitone C ... B: bits 0-2 the diatonic step (0 = C ... 6 = B), bit 4 set
// for a key written with an accidental.
extern const uint16_t kSharpSpelling[12];
extern const uint16_t kFlatSpelling[12];
constexpr uint16_t kAccidentalBit = 0x10;
// Diatonic step 0-6 -> semitone, the other way round.
extern const uint8_t kSharpReverse[7];
extern const uint8_t kFlatReverse[7];

// Flats when asked for, or by key when the key has flats (song key index below 7).
bool UsesFlats(Spelling mode, int songKey);
// The semitone of the key's tonic (0 = C): each sharp of the key moves it a fifth up.
// Sharps and Flats spell as C major does.
int Tonic(Spelling mode, int songKey);
// The key is written with an accidental in the key: counted from the tonic, its entry in
// the spelling table in use has the accidental bit.
bool IsAccidental(int key, Spelling mode, int songKey);
// Diatonic staff position counted in steps down from middle C's octave layout: 0 for middle
// C (key 60), -1 for D above it, +1 for B below it.
int StaffPosition(int key, bool flats);

// ---- Colours ------------------------------------------------------------------------

// A colour as the settings store it, 0x00BBGGRR.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
Rgb FromColorRef(int32_t colorRef);
// Soft colour at velocity 0 to loud colour at 127, per component with integer arithmetic.
Rgb VelocityColour(Rgb soft, Rgb loud, int velocity);
// A selected note is drawn inverted (but not while a pass plays).
inline Rgb Inverted(Rgb c) { return {255 - c.r, 255 - c.g, 255 - c.b}; }

// ---- Geometry -----------------------------------------------------------------------

// A rectangle with inclusive edges for notes (x1..x2 and y1..y2 are all drawn) and
// exclusive right and bottom edges for areas (the window system's convention).
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Box &) const = default;
};

// What the layout depends on.
struct ViewSettings {
    int noteX = 16;      // beats across the control's width, 4-32
    int noteY = 5;       // pixels of one diatonic step, odd, 3-11
    bool velocity = false;
    int veloc = 4;       // velocity units per pixel in the strip
    int lineHeight = 16; // of the bold font
};

// The control's areas and the mapping, for one size, zoom, left time and vertical offset.
class Layout {
public:
    // Vertical offset 37 puts middle C on the staff area's middle line.
    static constexpr int kMiddleOffset = 37;

    Layout() = default;
    // offset is clamped into the vertical range; read it back with offset().
    Layout(int width, int height, const ViewSettings &settings, int32_t timebase, int32_t leftTime, int offset);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int pixelsPerBeat() const { return m_ppb; }
    int stepHeight() const { return m_s; }
    int32_t timebase() const { return m_timebase; }
    int32_t leftTime() const { return m_leftTime; }
    const Box &ruler() const { return m_ruler; }
    const Box &staff() const { return m_staff; }
    const Box &strip() const { return m_strip; }
    int verticalMin() const { return m_vmin; }
    int verticalMax() const { return m_vmax; }
    int offset() const { return m_offset; }
    int middleCLine() const { return m_middleC; }
    // Ticks the width shows.
    int32_t visibleTicks() const;

    // x of a time (may lie outside the control); multiply, then divide.
    int xOfTime(int64_t ticks) const;
    // The time under x: x * timebase / ppb + left time.
    int32_t timeOfX(int x) const;
    // y of a staff line k steps above middle C.
    int lineY(int k) const { return m_middleC - k * m_s; }

    // The rectangle of a note event (edges inclusive), or nothing when it is not a note or
    // lies outside the view horizontally.
    std::optional<Box> NoteRect(const song::EventRec &e, bool flats) const;

    struct Hit {
        bool valid = false;
        int32_t time = 0;
        int primary = 0;
        int alternative = -1; // -1: none
    };
    // The time and keys under a point: the key of the staff position written plainly, and
    // the other key sharing that position when there is one. When the plain key is an
    // accidental in the song's key the pair is swapped, so that the key's own note comes
    // first.
    Hit HitTest(int x, int y, Spelling mode, int songKey) const;

private:
    int m_width = 0, m_height = 0;
    int m_ppb = 1, m_s = 5;
    int32_t m_timebase = 120;
    int32_t m_leftTime = 0;
    Box m_ruler, m_staff, m_strip;
    int m_vmin = 0, m_vmax = 0, m_offset = kMiddleOffset;
    int m_middleC = 0;
};

// ---- Staff lines ----------------------------------------------------------------------

struct Clefs {
    bool treble = true, bass = true, alto = false;
};
struct StaffLine {
    int k;      // steps above middle C
    bool solid; // a staff line, else a dotted guide line
    bool operator==(const StaffLine &) const = default;
};
// The lines of the clefs, with the dotted guide lines when dashes is set, that fall inside
// the staff area (bottom-up order).
std::vector<StaffLine> StaffLines(const Layout &layout, Clefs clefs, bool dashes);

// ---- Lengths and snapping -------------------------------------------------------------

// Note values: divisor d of whole (1) ... sixty-fourth (64) for index 0-6.
int NoteDivisor(int index);
// 4 x timebase / d: the snap length or template length of a note value.
int32_t NoteValueTicks(int index, int32_t timebase);
// The note value index whose length is `ticks`, or -1.
int NoteValueIndexOf(int32_t ticks, int32_t timebase);
// A time rounded down to the snap grid when snapping is on.
int32_t SnapTime(int32_t time, int32_t snap, bool snapOn);
// The `value` (length - 1) of a drawn note: the template length, times 3/2 when dotted,
// then times 2/3 when triplet, minus 1.
int32_t DrawnNoteValue(int32_t templateLength, bool dotted, bool triplet);
// The `value` of a note stretched to `d` ticks past its start: d (1 for d = 0), or with
// snapping a whole number of snap lengths (at least one), minus 1.
int32_t StretchedValue(int32_t d, int32_t snap, bool snapOn);

// ---- Finding notes --------------------------------------------------------------------

// Bounds the search back from a time: a note that starts before the time can reach into
// it only if it is long. Notes longer than a limit (and open-ended ones) are listed apart,
// so one very long note does not make every search start at the track's beginning.
class NoteSpan {
public:
    // Notes up to this many ticks long are found by searching back.
    static constexpr int32_t kLongLimit = 1 << 16;

    void build(const song::EventRec *recs, int32_t count);
    int32_t longestShort() const { return m_longestShort; }
    const std::vector<int32_t> &longNotes() const { return m_long; }
    // The first index whose note could still sound at `time` (among the short notes): the
    // first event at or after time - longestShort.
    int32_t firstCandidate(const song::EventRec *recs, int32_t count, int32_t time) const;

private:
    int32_t m_longestShort = 0;
    std::vector<int32_t> m_long;
};

// The first event at or after time (records in time order).
int32_t FirstAtOrAfter(const song::EventRec *recs, int32_t count, int32_t time);
// The first note event at or after index, or -1.
int32_t FirstNoteFrom(const song::EventRec *recs, int32_t count, int32_t index);
// The first note event whose time <= time <= time + value and whose key is key or alt,
// scanning until notes start after time; -1 when none.
int32_t NoteAt(const song::EventRec *recs, int32_t count, const NoteSpan &span, int32_t time, int key, int alt);

// ---- Texts ----------------------------------------------------------------------------

// "C Major", "A Minor", ... for a song key index 0-14.
const char *KeyName(int songKey, bool minor);

} // namespace windows::pianoroll

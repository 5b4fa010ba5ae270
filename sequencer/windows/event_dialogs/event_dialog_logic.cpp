/*
 * Turns the values of an event into the text of the edit fields and typed text back into values.
 * Formatters and parsers mostly come in pairs, and the number parsers share one trimming step and
 * one digit reader that cannot overflow. A pitch or note that cannot be read gives no value, while
 * a tempo outside its range is limited. Lengths depend on the time signature at a tick, so both
 * directions first move the song's time map cursor there, which is why they need a song they may
 * change.
 */
#include "windows/event_dialogs/event_dialog_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/hex_text.h"
#include "song/event_rec.h"
#include "song/song.h"

namespace windows::eventdlg {

namespace {

// Indexed by pitch class, note % 12. Naturals carry a blank so that each name is two characters
// wide and the octaves line up.
constexpr const char *kSharpNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
constexpr const char *kFlatNames[12] = {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, valid only as long as that text lives. Line ends are
// removed at the back only.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Reads decimal digits at p; false when there are none. Saturates far beyond any field's
// range so that a long row of digits cannot overflow.
bool readDigits(std::string_view s, size_t &p, int64_t &value)
{
    // Whether p moved tells if there were digits. On false the value is 0, which ParseTempo relies
    // on for "120.".
    const size_t start = p;
    value = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        // The cap of 2^40 leaves room in 64 bits for the next step's times 10, and for the
        // callers' times 100 and times 12.
        value = std::min<int64_t>(value * 10 + (s[p] - '0'), int64_t(1) << 40);
        ++p;
    }
    return p > start;
}

} // namespace

// ---- Note names ------------------------------------------------------------------------

std::string NoteName(int note, bool flats, int middleC)
{
    // Keeps the note in 0 to 127, so the table index is never negative; 128 would show as note 0.
    const int n = note & 0x7F;
    char text[16];
    // Note 58 with flats and middleC 0: 58 % 12 = 10 gives "Bb" and 58 / 12 = 4 the octave, so "Bb
    // 4".
    std::snprintf(text, sizeof text, "%s%2d", (flats ? kFlatNames : kSharpNames)[n % 12], n / 12 + middleC);
    return text;
}

std::optional<int> ParseNoteName(std::string_view text, int middleC, bool flats)
{
    const std::string_view s = trimmed(text);
    if (s.empty())
        return std::nullopt;
    // The field's own names go first. With middleC -1 note 0 shows as "C -1"; the rules below
    // would take the minus for a flat and give (1 + 1) * 12 - 1 = 23.
    for (int n = 0; n < 128; ++n)
        if (trimmed(NoteName(n, flats, middleC)) == s)
            return n;

    size_t p = 0;
    int64_t number;
    // Text that starts with a digit is a plain number or nothing: "60" is 60, while "128" and
    // "60x" are refused.
    if (readDigits(s, p, number))
        return p == s.size() && number <= 127 ? std::optional<int>(int(number)) : std::nullopt;

    static constexpr int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char letter = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (letter < 'A' || letter > 'G')
        return std::nullopt;
    // The first letter is the note even when it is a 'b', so "bb4" is B, then flat: 4 * 12 + 11 -
    // 1 = 58.
    int semitone = kSemitones[letter - 'A'];
    p = 1;
    while (p < s.size() && isBlank(s[p]))
        ++p;
    if (p < s.size() && (s[p] == '#' || s[p] == '+')) {
        ++semitone;
        ++p;
    } else if (p < s.size() && (s[p] == '-' || s[p] == 'b')) {
        // May reach -1 for C flat, which the sum below carries into the octave beneath: "Cb5" is
        // 59 with middleC 0.
        --semitone;
        ++p;
    }
    while (p < s.size() && isBlank(s[p]))
        ++p;
    int64_t octave;
    // The octave is required and must end the text, so "C" and "C5x" are no notes.
    if (!readDigits(s, p, octave) || p != s.size())
        return std::nullopt;
    // The mask wraps instead of refusing: with middleC 0, "G#10" is 128 and becomes note 0.
    return int(((octave - middleC) * 12 + semitone) & 0x7F);
}

// ---- Tempo -------------------------------------------------------------------------------

std::string FormatTempo(int32_t hundredths)
{
    // A negative tempo shows as 0.00; without the limit the unsigned cast would turn it into a
    // huge number.
    const unsigned long v = static_cast<unsigned long>(std::max<int32_t>(hundredths, 0));
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%02lu", v / 100, v % 100);
    return text;
}

std::string FormatTempoField(int32_t hundredths)
{
    // The same limit as in FormatTempo; only the width differs, padding the whole part to three
    // places.
    const unsigned long v = static_cast<unsigned long>(std::max<int32_t>(hundredths, 0));
    char text[32];
    std::snprintf(text, sizeof text, "%3lu.%02lu", v / 100, v % 100);
    return text;
}

std::optional<int32_t> ParseTempo(std::string_view text)
{
    const std::string_view s = trimmed(text);
    size_t p = 0;
    int64_t whole = 0, hundredths = 0;
    // Either part may be missing: "120." and ".50" both count as numbers, and the missing part is
    // 0.
    const bool hasWhole = readDigits(s, p, whole);
    bool hasFraction = false;
    if (p < s.size() && s[p] == '.') {
        ++p;
        hasFraction = readDigits(s, p, hundredths);
    }
    if (!hasWhole && !hasFraction)
        return std::nullopt;
    // The fraction is a count of hundredths and may exceed 99: "100.250" is 10000 + 250 = 10250.
    // The clamp comes before the cast, so even a saturated number fits 32 bits.
    return int32_t(std::clamp<int64_t>(whole * 100 + hundredths, kMinTempo, kMaxTempo));
}

// ---- Pitch wheel ---------------------------------------------------------------------------

int PitchValue(uint8_t data1, uint8_t data2) { return ((data1 & 0x7F) + 128 * (data2 & 0x7F)) - 8192; }

DataBytes PitchBytes(int value)
{
    // Clamping first keeps raw in 0 to 16383, so both bytes stay below 0x80. Value 0 is raw 8192,
    // giving 0x00 and 0x40.
    const int raw = std::clamp(value, kMinPitch, kMaxPitch) + 8192;
    return {uint8_t(raw & 0x7F), uint8_t(raw >> 7)};
}

std::optional<int> ParsePitch(std::string_view text)
{
    const std::string_view s = trimmed(text);
    size_t p = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        p = 1;
    int64_t magnitude;
    // A sign alone has no digits and is refused, as is anything after the number.
    if (!readDigits(s, p, magnitude) || p != s.size())
        return std::nullopt;
    const int64_t value = negative ? -magnitude : magnitude;
    // Out of range is refused here, not limited as in ParseTempo, so the caller can tell a bad
    // entry from the nearest limit.
    if (value < kMinPitch || value > kMaxPitch)
        return std::nullopt;
    return int(value);
}

// ---- Lists ------------------------------------------------------------------------------------

std::vector<std::string> TimeSigBaseNames()
{
    std::vector<std::string> names;
    // The index is the power of two: entry 3 is "8".
    for (int power = 0; power < kTimeSigBases; ++power)
        names.push_back(std::to_string(1 << power));
    return names;
}

const char *ControllerName(int number)
{
    // Built once, on the first call, and never changed afterwards, so the pointers handed out stay
    // valid while the program runs.
    static const std::array<std::string, 128> names = [] {
        // Numbers not filled in below, such as 3 and 9, keep an empty string, which is how an
        // unnamed controller is reported.
        std::array<std::string, 128> n;
        n[0] = "Bank Select";
        n[1] = "Modulation Controller";
        n[2] = "Breath Controller";
        n[4] = "Foot Controller";
        n[5] = "Portamento Time";
        n[6] = "Data Entry";
        n[7] = "Volume";
        n[8] = "Balance Controller";
        n[10] = "Panpot";
        n[11] = "Expression";
        // The eight general purpose controllers lie in two runs: 16 to 19 are #1 to #4, 80 to 83
        // are #5 to #8. Only the first run has LSB partners, 32 higher.
        for (int i = 0; i < 4; ++i) {
            n[16 + i] = "General Purpose #" + std::to_string(i + 1);
            n[48 + i] = "General Purpose #" + std::to_string(i + 1) + " LSB";
            n[80 + i] = "General Purpose #" + std::to_string(i + 5);
        }
        n[32] = "Bank Select LSB";
        n[33] = "Modulation Controller LSB";
        n[34] = "Breath Controller LSB";
        n[36] = "Foot Controller LSB";
        n[37] = "Portamento Time LSB";
        n[38] = "Data Entry LSB";
        n[39] = "Main Volume LSB";
        n[40] = "Balance Controller LSB";
        n[42] = "Pan Controller LSB";
        n[43] = "Expression Controller LSB";
        n[64] = "Damper Pedal (Sustain)";
        n[65] = "Portamento Pedal";
        n[66] = "Sostenuto Pedal";
        n[67] = "Soft Pedal";
        n[69] = "Hold 2";
        n[91] = "External Effects Depth";
        n[92] = "Tremolo Depth";
        n[93] = "Chorus Depth";
        n[94] = "Celeste (Detune) Depth";
        n[95] = "Phaser Depth";
        n[96] = "Data Increment";
        n[97] = "Data Decrement";
        n[98] = "NRPN LSB";
        n[99] = "NRPN MSB";
        n[100] = "RPN LSB";
        n[101] = "RPN MSB";
        n[121] = "Reset All Controllers";
        n[122] = "Local Control On/Off";
        n[123] = "All Notes Off";
        n[124] = "Omni Mode Off";
        n[125] = "Omni Mode On";
        n[126] = "Mono Mode On";
        n[127] = "Poly Mode On";
        return n;
    }();
    // The range is tested before the cast, so a negative number gives "" instead of a huge index.
    return number >= 0 && number < 128 ? names[size_t(number)].c_str() : "";
}

// An unnamed controller keeps its number with nothing after it, as in "3: ".
std::string ControllerEntry(int number) { return std::to_string(number) + ": " + ControllerName(number); }

const std::array<const char *, 7> kTextTypeNames = {"Text   ", "\u00A9      ", "TrkName", "InsName",
                                                     "Lyric  ", "Marker ", "Cue Pt "};
// The order matches kSysExLeadBytes, so a list index also picks the lead byte.
const std::array<const char *, 2> kSysExTypeNames = {"Sys Ex", "Sys Ex Continued"};

// ---- System Exclusive data -------------------------------------------------------------------

std::string FormatSysExData(const std::vector<uint8_t> &bytes)
{
    std::string text;
    // Three characters a byte, plus two for each 16 bytes for the line break, which is the size /
    // 8.
    text.reserve(bytes.size() * 3 + bytes.size() / 8 + 2);
    // Room for two digits, the blank and the terminating zero.
    char group[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(group, sizeof group, "%02X ", bytes[i]);
        text += group;
        // The break goes between lines only: 16 bytes give none, 17 give one.
        if (i % 16 == 15 && i + 1 < bytes.size())
            text += "\r\n";
    }
    return text;
}

SysExVerdict ReadSysExData(std::string_view text, std::vector<uint8_t> &bytes)
{
    // Every byte takes at least one character, so the text's length bounds the count.
    bytes.assign(text.size(), 0);
    // The capacity is passed as 32 bits, so a longer text is limited rather than having its size
    // cut off by the cast.
    const platform::HexTextResult r =
        platform::ParseHexTextEx(text, bytes.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX)));
    // Invalid text leaves bytes empty, so it gets the same Cancel as a field without any bytes.
    bytes.resize(r.invalid ? 0 : r.count);
    if (bytes.empty())
        return SysExVerdict::Cancel;
    // Inside a System Exclusive message only data bytes may stand; a status byte there would
    // end the message early on the wire.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] >= 0x80)
            return SysExVerdict::Invalid;
    // The loop above leaves out the last byte, so F7 may stand there. Any other last byte, whether
    // data or status, leads to the question; bytes stays filled in both cases.
    return bytes.back() == 0xF7 ? SysExVerdict::Ok : SysExVerdict::AskNoF7;
}

// ---- Times and lengths ------------------------------------------------------------------------

std::string FormatPosition(song::Song &song, int32_t ticks) { return song.FormatTime(ticks, true); }

int32_t ParsePosition(song::Song &song, std::string_view text)
{
    // ParseTime takes a zero-terminated string, which a string_view need not be, so the text is
    // copied.
    const std::string s(text);
    return song.ParseTime(s.c_str(), true);
}

namespace {

// Lengths count beats of the signature the time map's cursor stands on: put it on the
// signature in force at atTicks. Tick 0 is answered without moving the cursor, so there
// the first measure is looked up instead.
void placeCursor(song::Song &song, int32_t atTicks)
{
    // A measure lookup at a positive tick moves the cursor as a side effect; its result is not
    // needed.
    if (atTicks > 0)
        song.TicksToMeasure(atTicks);
    else
        song.MeasureToTicks(song.timeMap.firstMeasure(), song.timeMap.firstBeat(), 0);
}

} // namespace

std::string FormatLength(song::Song &song, int32_t atTicks, int32_t lengthTicks)
{
    // Must come directly before FormatTime, since another lookup in between could leave the cursor
    // on a different signature.
    placeCursor(song, atTicks);
    return song.FormatTime(lengthTicks, false);
}

int32_t ParseLength(song::Song &song, int32_t atTicks, std::string_view text)
{
    placeCursor(song, atTicks);
    const std::string s(text);
    return song.ParseTime(s.c_str(), false);
}

int32_t BeatLengthAt(song::Song &song, int32_t atTicks)
{
    // Reads the entries directly and leaves the cursor where it is. There must be at least one
    // entry, in order of start.
    const std::vector<song::TimeSigEntry> &entries = song.timeMap.entries();
    size_t i = 0;
    // Stops at the last entry that starts at or before atTicks: with entries at 0 and 1920, tick
    // 1919 uses the first and 1920 the second.
    while (i + 1 < entries.size() && entries[i + 1].start <= atTicks)
        ++i;
    return song::TimeMap::beatLength(entries[i], song.timebase);
}

// A duration of 119 shows as 120 ticks, and a negative one as 1.
std::string FormatNoteLength(song::Song &song, int32_t noteTime, int32_t duration)
{
    // The length is duration + 1; an open note's duration is already the largest value.
    const int32_t length = duration >= song::kOpenDuration ? song::kOpenDuration : std::max(duration, 0) + 1;
    return FormatLength(song, noteTime, length);
}

int32_t ParseNoteLength(song::Song &song, int32_t noteTime, std::string_view text)
{
    // Undoes the + 1 of FormatNoteLength: 120 ticks give duration 119, and a length of 0 gives 0
    // instead of -1.
    return std::max(ParseLength(song, noteTime, text) - 1, 0);
}

} // namespace windows::eventdlg

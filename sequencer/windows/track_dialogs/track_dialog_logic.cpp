/*
 * Reads typed numbers, tempos and lengths, formats them back for display, and composes the texts
 * of lists and information lines. The parsers share one path: trim the blanks, take a sign, take a
 * bounded run of digits from the front, then refuse the text if anything is left over. ParseAdd,
 * FormatAdd, AddSteps and AddFromSteps choose an amount's units by its transform field, so the
 * four must agree on them. No state is kept between calls.
 */
#include "windows/track_dialogs/track_dialog_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "editing/event_text.h"
#include "patch_names/patch_names.h"
#include "song/song.h"

namespace windows::trackdlg {

namespace {

// Narrows the view without copying, so the result lives only as long as the caller's text. The
// casts are needed because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Decimal digits at the front of s, at most maxDigits of them; the value and how many.
bool readDigits(std::string_view &s, int maxDigits, long &value)
{
    size_t n = 0;
    value = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) {
        // One digit too many fails the read instead of cutting the number short, and s stays where
        // it was: "12345" with maxDigits 4 gives false with all five characters still in s. The
        // limit also keeps value from overflowing.
        if (int(n) == maxDigits)
            return false;
        value = value * 10 + (s[n] - '0');
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

// Takes a leading '-' (or '+'): true for minus.
bool readSign(std::string_view &s)
{
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        const bool minus = s.front() == '-';
        s.remove_prefix(1);
        return minus;
    }
    return false;
}

} // namespace

std::optional<int> ParseWhole(std::string_view text, Range range)
{
    std::string_view s = trim(text);
    const bool minus = readSign(s);
    long v = 0;
    // Nine digits fit even a 32-bit long. Text left after the digits refuses the whole entry, so
    // "12a", "1.5" and "- 3" give nothing, while " +7 " gives 7.
    if (!readDigits(s, 9, v) || !s.empty())
        return std::nullopt;
    if (minus)
        v = -v;
    if (v < range.minimum || v > range.maximum)
        return std::nullopt;
    return int(v);
}

// ---- Filter Events ------------------------------------------------------------------------

// Box 1200 + n stands for the events of type nibble n: 1200-1202 the conductor's tempo,
// time-signature and text events, 1209-1214 the channel messages 0x9n-0xEn, 1215 SysEx.
const std::array<EventTypeBox, 10> kEventTypeBoxes = {{
    {1209, "&Note On", 0x90},
    {1210, "&Key Pressure", 0xA0},
    {1211, "&Control Change", 0xB0},
    {1212, "&Program Change", 0xC0},
    {1213, "Channel &After Touch", 0xD0},
    {1214, "Pitch Whee&l", 0xE0},
    {1200, "&Tempo Change", 0x00},
    {1201, "T&ime Signature", 0x10},
    {1202, "Te&xt Event", 0x20},
    {1215, "&System Exclusive", 0xF0},
}};

std::vector<uint8_t> TypeNibbles(uint16_t mask)
{
    std::vector<uint8_t> nibbles;
    // Bit n becomes n << 4, so mask 0x0600 (bits 9 and 10) gives 0x90 and 0xA0. The order is that
    // of the bits, not of kEventTypeBoxes.
    for (int n = 0; n < 16; ++n)
        if (mask & (1u << n))
            nibbles.push_back(uint8_t(n << 4));
    return nibbles;
}

// ---- Quantize -----------------------------------------------------------------------------

const std::array<const char *, 7> kQuantizeNames = {"Whole Note",     "Half Note",          "Quarter Note",
                                                    "Eighth Note",    "Sixteenth Note",     "Thirty-second Note",
                                                    "Sixty-fourth Note"};

// The product is formed before the shift, which halves it once per row and drops the fraction: a
// timebase of 120 gives 480 for row 0, 120 for row 2 and 7 for row 6.
int32_t QuantizeRowTicks(int timebase, int row) { return 4 * int32_t(timebase) >> row; }

int QuantizeRowOf(int timebase, int32_t ticks)
{
    for (int row = 0; row < int(kQuantizeNames.size()); ++row)
        if (QuantizeRowTicks(timebase, row) == ticks)
            return row;
    return -1;
}

Range QuantizeRange(int timebase) { return {2, int(std::min<int32_t>(4 * int32_t(timebase), 32767))}; }

// A timebase of 480 gives 240. The clamp matters for tiny timebases, where 3 / 2 = 1 is raised to
// 2.
int32_t DefaultQuantizeTicks(int timebase) { return QuantizeRange(timebase).clamp(timebase / 2); }

std::string TicksPerBeatText(int timebase)
{
    char text[48];
    std::snprintf(text, sizeof text, "There are %d ticks per beat", timebase);
    return text;
}

// ---- Transform ----------------------------------------------------------------------------

const std::array<const char *, 8> kTransformFieldNames = {
    "Note Velocity", "Key Pressure", "Control Change",      "Channel Pressure",
    "Pitch Wheel",   "Song Tempo",   "Event Starting Time", "Note Length"};

std::string FormatTempoAdd(int32_t hundredths)
{
    // The sign is printed on its own because the division would lose it for amounts below one: -50
    // has a whole part of 0 and must read "-0.50".
    const long v = std::labs(long(hundredths));
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld.%02ld", hundredths < 0 ? "-" : "", v / 100, v % 100);
    return text;
}

std::optional<int32_t> ParseTempoAdd(std::string_view text)
{
    std::string_view s = trim(text);
    const bool minus = readSign(s);
    long whole = 0, part = 0;
    // Either side of the point may be missing, but not both: "10." gives 1000, ".5" gives 50 and
    // "." gives nothing. A third digit after the point makes the read fail and stays in s, so
    // "1.234" is refused rather than rounded.
    const bool haveWhole = readDigits(s, 4, whole);
    bool havePart = false;
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        const size_t before = s.size();
        havePart = readDigits(s, 2, part);
        // One digit after the point is tenths: "10.5" is ten and a half.
        if (havePart && before - s.size() == 1)
            part *= 10;
    }
    if ((!haveWhole && !havePart) || !s.empty())
        return std::nullopt;
    const int32_t v = int32_t(whole * 100 + part);
    return minus ? -v : v;
}

std::optional<int32_t> ParseLengthAdd(song::Song &song, std::string_view text)
{
    std::string_view s = trim(text);
    const bool minus = readSign(s);
    // body keeps the length without its sign for song.ParseTime. The digit reads below only check
    // the form, since the ticks come from the song: "1:240" and "/8" pass, "/8:10" and "1:" do
    // not.
    std::string_view body = s;
    long a = 0, b = 0;
    if (!s.empty() && s.front() == '/') {
        s.remove_prefix(1);
        if (!readDigits(s, 4, a))
            return std::nullopt;
    } else {
        if (!readDigits(s, 4, a))
            return std::nullopt;
        if (!s.empty() && s.front() == ':') {
            s.remove_prefix(1);
            if (!readDigits(s, 5, b))
                return std::nullopt;
        }
    }
    if (!s.empty())
        return std::nullopt;
    // Copied into a std::string because a view need not end in a null character.
    const int32_t ticks = song.ParseTime(std::string(body).c_str(), false);
    return minus ? -ticks : ticks;
}

std::string FormatLengthAdd(song::Song &song, int32_t ticks)
{
    if (ticks < 0)
        return std::string("-") + song.FormatTime(-ticks, false);
    return song.FormatTime(ticks, false);
}

namespace {

bool isTempo(song::TransformField f) { return f == song::TransformField::SongTempo; }
bool isLength(song::TransformField f)
{
    return f == song::TransformField::StartTime || f == song::TransformField::NoteLength;
}
// Asks the song for the ticks of one beat; at least 1, since AddSteps divides by it.
int32_t beatTicks(song::Song &song) { return std::max<int32_t>(1, song.ParseTime("1", false)); }

} // namespace

std::optional<int32_t> ParseAdd(song::Song &song, song::TransformField field, std::string_view text)
{
    if (isTempo(field))
        return ParseTempoAdd(text);
    if (isLength(field))
        return ParseLengthAdd(song, text);
    const std::optional<int> v = ParseWhole(text, kAddRange);
    return v ? std::optional<int32_t>(*v) : std::nullopt;
}

std::string FormatAdd(song::Song &song, song::TransformField field, int32_t amount)
{
    if (isTempo(field))
        return FormatTempoAdd(amount);
    if (isLength(field))
        return FormatLengthAdd(song, amount);
    return std::to_string(amount);
}

int AddSteps(song::Song &song, song::TransformField field, int32_t amount)
{
    // The division drops what is below a whole step, toward zero: 1050 and 1000 hundredths both
    // give 10, and -1050 gives -10. AddFromSteps therefore does not bring a fraction back.
    if (isTempo(field))
        return int(amount / 100);
    if (isLength(field))
        return int(amount / beatTicks(song));
    return int(amount);
}

int32_t AddFromSteps(song::Song &song, song::TransformField field, int steps)
{
    if (isTempo(field))
        return int32_t(steps) * 100;
    if (isLength(field))
        return int32_t(steps) * beatTicks(song);
    return steps;
}

// ---- Merge --------------------------------------------------------------------------------

std::string MergeEntry(const song::Song &song, int index)
{
    char text[64];
    // Has to come before the track is read: index trackCount is no track of the song yet, only the
    // entry for one to be made.
    if (index >= song.trackCount) {
        std::snprintf(text, sizeof text, "%2d: <New Track>", index);
        return text;
    }
    const char *name = song.tracks[size_t(index)].name;
    std::snprintf(text, sizeof text, "%2d: ", index);
    // A name that fills all kNameLength characters may lack a terminator, so strnlen bounds the
    // read.
    return text + std::string(name, strnlen(name, song::kNameLength));
}

// ---- Information --------------------------------------------------------------------------

std::string TrackInfoCaption(int track)
{
    char text[48];
    std::snprintf(text, sizeof text, "Track %d Information", track);
    return text;
}

std::array<std::string, 6> TrackInfoLines(song::Song &song, int track, int middleC, int patchBase)
{
    // The byte count is that of the track as it would be saved now.
    song.EncodeTrack(track);
    const song::TrackRec &t = song.tracks[size_t(track)];
    std::array<std::string, 6> lines;
    char text[256];

    if (t.channelUse == song::CHANNELS_NONE || t.channelUse == song::CHANNELS_ASSIGNED)
        lines[0] = "No MIDI Channel Events";
    else if (t.channelUse == song::CHANNELS_SEVERAL)
        lines[0] = "MIDI Events on Multiple Channels";
    else {
        std::snprintf(text, sizeof text, "Events on MIDI Channel: %d", t.channel + 1);
        lines[0] = text;
    }

    std::snprintf(text, sizeof text, "Total Track Length is %s", song.FormatTime(t.endTime, true));
    lines[1] = text;

    std::snprintf(text, sizeof text, "%lu events and %u bytes in track", static_cast<unsigned long>(t.eventCount),
                  static_cast<unsigned>(t.encodedSize));
    lines[2] = text;

    if (t.maxPolyphony == 0)
        lines[3] = "No notes in track";
    else if (t.maxPolyphony == 1)
        lines[3] = "Monophonic track";
    else {
        std::snprintf(text, sizeof text, "Polyphonic Track, %d Simultaneous Notes", t.maxPolyphony);
        lines[3] = text;
    }

    // Without notes the range is left out and lines[4] stays empty; the result still has six
    // entries, so the patch line keeps its place.
    if (t.maxPolyphony != 0) {
        const bool flats = editing::FlatsForKey(song.songKey);
        std::snprintf(text, sizeof text, "Notes range from %s(%d) to %s(%d)",
                      editing::NoteText(t.lowNote, flats, middleC).c_str(), t.lowNote,
                      editing::NoteText(t.highNote, flats, middleC).c_str(), t.highNote);
        lines[4] = text;
    }

    // The two marker values are sorted out first, as adding patchBase to them would show a false
    // patch number.
    if (t.patch == song::kSeveralPatches)
        lines[5] = "Multiple Patches Selected";
    else if (t.patch == song::kNoPatch)
        lines[5] = "No Patches Selected";
    else {
        std::snprintf(text, sizeof text, "Patch: %d", t.patch + patchBase);
        lines[5] = text;
        if (t.bank < 128) {
            std::snprintf(text, sizeof text, ", Bank: %d", t.bank);
            lines[5] += text;
        }
        char name[160];
        // The lookup takes the bank in the high byte and the patch in the low one: bank 2 with
        // patch 5 is 0x0205. The name is appended only when the call reports success, so the line
        // may end after the numbers.
        if (sequencer::PatchNameText(t.port, t.channel, uint16_t(t.patch | t.bank << 8), name, sizeof name, false))
            lines[5] += std::string(", ") + name;
    }
    return lines;
}

} // namespace windows::trackdlg

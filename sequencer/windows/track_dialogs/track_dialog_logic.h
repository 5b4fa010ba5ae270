// What the Track menu's dialogs decide without a screen: the values they remember while the
// program runs, the ranges of their fields, how typed numbers, tempos and lengths are read
// and shown, the quantize list, and the lines of the track information dialog. The Qt
// dialogs in track_dialogs.h show these and route the user's typing here. Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song/track_operations.h"

namespace song {
class Song;
}

namespace windows {

// The parameters each Track menu dialog offers again the next time it opens. The frame keeps
// one for the program's run; a fresh one holds the first-time defaults.
struct TrackDialogMemory {
    struct {
        int to = 1, from = 1, through = 16; // channels 1-16
    } changeChannel;
    struct {
        int first = 1, last = 16;
    } filterChannel;
    struct {
        uint16_t mask = 0; // bit n: the box with id 1200 + n
    } filterEvents;
    struct {
        int32_t ticks = 0; // 0: not chosen yet, half a beat of the song
        song::NoteLengthMode mode = song::NoteLengthMode::Unaffected;
    } quantize;
    struct {
        int count = 1;
    } replicate;
    struct {
        bool deleteSources = false;
    } merge;
    struct {
        song::SplitMode mode = song::SplitMode::Channel;
        int note = 60;
    } split;
    struct {
        song::TransformField field = song::TransformField::NoteVelocity;
        int controller = 0;
        int multiply = 1, divide = 1;
    } transform;
    struct {
        bool inKey = false;
        int semitones = 0, steps = 0;
    } transpose;
};

namespace trackdlg {

// Control ids of the dialogs.
enum ControlId : int {
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_HELP = 999,
    ID_QUANTIZE_LIST = 1015,
    ID_INFO_FIRST = 1039, // the six lines of the information dialog, 1039-1044
    ID_FROM = 1050,
    ID_TO = 1051,
    ID_SPLIT_CHANNEL = 1053,
    ID_SPLIT_TYPE = 1054,
    ID_SPLIT_NOTE = 1055,
    ID_SPLIT_AT = 1056,
    ID_SPLIT_AT_NOTE = 1057,
    ID_LENGTH_UNAFFECTED = 1060,
    ID_LENGTH_ALIGNED = 1061,
    ID_LENGTH_EQUAL = 1062,
    ID_TICKS_PER_BEAT = 1064,
    ID_START = 1066,
    ID_MERGE_SOURCES = 1069,
    ID_MERGE_TARGET = 1070,
    ID_TRANSFORM_FIELD = 1071,
    ID_CONTROLLER = 1072,
    ID_SEMITONES_RADIO = 1082,
    ID_IN_KEY_RADIO = 1083,
    ID_KEY_LIST = 1085,
    ID_DELETE_SOURCES = 1125,
    ID_SPIN1 = 1134,
    ID_FIELD1 = 1135,
    ID_SPIN2 = 1136,
    ID_FIELD2 = 1137,
    ID_SPIN3 = 1138,
    ID_FIELD3 = 1139,
    ID_FILTER_FIRST_BOX = 1200, // event-type boxes 1200-1215
};

// A spin field's range.
struct Range {
    int minimum, maximum;
    int clamp(int v) const { return v < minimum ? minimum : v > maximum ? maximum : v; }
};
inline constexpr Range kChannelRange{1, 16};
inline constexpr Range kSemitoneRange{-127, 127};
inline constexpr Range kToneRange{-80, 80};
inline constexpr Range kAddRange{-9999, 9999};
inline constexpr Range kMultiplyRange{-9999, 9999};
inline constexpr Range kDivideRange{1, 9999};
inline constexpr Range kReplicateCountRange{1, 9999};

// A whole number as a spin field holds it: blanks around it, an optional sign, decimal
// digits; nothing when it is no number or lies outside the range.
std::optional<int> ParseWhole(std::string_view text, Range range);

// ---- Filter Events ------------------------------------------------------------------------

struct EventTypeBox {
    int id;
    const char *text;
    uint8_t typeNibble; // the high nibble of EventRec::kind the box stands for
};
// The ten boxes in the order they are shown.
extern const std::array<EventTypeBox, 10> kEventTypeBoxes;
// The type nibbles of the boxes set in mask (bit n: id 1200 + n), in ascending order, as
// the events are filtered.
std::vector<uint8_t> TypeNibbles(uint16_t mask);

// ---- Quantize -----------------------------------------------------------------------------

extern const std::array<const char *, 7> kQuantizeNames; // "Whole Note" ... "Sixty-fourth Note"
// The ticks of a list row: 4 x timebase / 1, 2, 4 ... 64.
int32_t QuantizeRowTicks(int timebase, int row);
// The first row whose ticks equal ticks, or -1.
int QuantizeRowOf(int timebase, int32_t ticks);
// The ticks field: from 2 ticks up to a whole note, so that every note of the list can be
// chosen (a whole note is four beats; kept within the field's 16 bits).
Range QuantizeRange(int timebase);
// The interval shown the first time: half a beat.
int32_t DefaultQuantizeTicks(int timebase);
// "There are %d ticks per beat".
std::string TicksPerBeatText(int timebase);

// ---- Transform ----------------------------------------------------------------------------

extern const std::array<const char *, 8> kTransformFieldNames; // "Note Velocity" ... "Note Length"
// "%s%ld.%02ld": hundredths of a beat per minute, "-" in front when negative.
std::string FormatTempoAdd(int32_t hundredths);
// A tempo amount: an optional '-', whole beats per minute, optionally '.' and up to two
// digits of hundredths ("10.5" is 10.50); at most 9999.99. Nothing for other text.
std::optional<int32_t> ParseTempoAdd(std::string_view text);
// A length amount: an optional '-' and a length in the song's length form, beats[:ticks]
// or /n (a 1/n note), up to 9999 beats. Nothing for other text.
std::optional<int32_t> ParseLengthAdd(song::Song &song, std::string_view text);
// The length form of ticks with "-" in front when negative.
std::string FormatLengthAdd(song::Song &song, int32_t ticks);
// The add field as it is read for the field: hundredths for Song Tempo, ticks for Event
// Starting Time and Note Length, a whole number in -9999..9999 otherwise.
std::optional<int32_t> ParseAdd(song::Song &song, song::TransformField field, std::string_view text);
// The text of an amount in the field's form ("0", "0.00", "0:000").
std::string FormatAdd(song::Song &song, song::TransformField field, int32_t amount);
// The spin's whole steps for an amount: beats per minute, beats of a length, or the number.
int AddSteps(song::Song &song, song::TransformField field, int32_t amount);
int32_t AddFromSteps(song::Song &song, song::TransformField field, int steps);

// ---- Merge --------------------------------------------------------------------------------

// "%2d: %s" for a track (its name as the song keeps it), "%2d: <New Track>" for index
// trackCount.
std::string MergeEntry(const song::Song &song, int index);

// ---- Information --------------------------------------------------------------------------

// "Track %d Information".
std::string TrackInfoCaption(int track);
// The six lines of the information dialog (controls 1039-1044), after encoding the track so
// that its byte count is current. Note names follow the song key's spelling and the octave
// numbering middleC; patch numbers count from patchBase.
std::array<std::string, 6> TrackInfoLines(song::Song &song, int track, int middleC, int patchBase);

} // namespace trackdlg
} // namespace windows

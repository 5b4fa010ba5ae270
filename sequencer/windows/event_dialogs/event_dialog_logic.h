// What the event edit dialogs decide without a screen: how note names, tempos, pitch-wheel
// values, note lengths and System Exclusive bytes are shown in their fields and read back
// from typed text, and the fixed lists (time-signature bases, controller names, text
// types). The Qt dialogs in event_dialogs.h show these and route the user's typing here.
// Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace song {
class Song;
}

namespace windows::eventdlg {

// Control ids shared by the dialogs.
enum ControlId : int {
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_HELP = 999,
    ID_TIME = 1066,
    ID_CHANNEL_SPIN = 1067,
    ID_CHANNEL = 1068,
    ID_TYPE_LIST = 1071,
    ID_CONTROLLER_LIST = 1072,
    ID_SORT = 1034,
    ID_PATCH_LIST = 1035,
    ID_VALUE_LABEL = 1041,
    ID_RELSTART = 1091,
    ID_SPIN1 = 1134, // also the time signature's base list
    ID_FIELD1 = 1135,
    ID_SPIN2 = 1136, // also the System Exclusive length label
    ID_FIELD2 = 1137,
    ID_LENGTH = 1139,
};

// The help context of an event dialog: 1200 + the type nibble.
constexpr int kHelpContextBase = 1200;

// ---- Note names ------------------------------------------------------------------------

// "%s%2d": the spelling of the note's pitch class and its octave (note / 12 + middleC),
// so note 60 is "C  5" with middleC 0 and "Bb 4" is 58 in the flat spelling.
std::string NoteName(int note, bool flats, int middleC);
// A typed note: a decimal number 0-127, or a letter A-G (either case), optional blanks,
// an optional '#' or '+' (a semitone up) or '-' or 'b' (a semitone down), and an octave
// number; the note is (octave - middleC) * 12 + semitone, kept to 7 bits. The names the
// field itself shows are always read back as the note they name (with a negative middleC
// an octave can show as "-1", which the accidental rule alone would misread). Nothing
// else is a note.
std::optional<int> ParseNoteName(std::string_view text, int middleC, bool flats);

// ---- Tempo -------------------------------------------------------------------------------

// Hundredths of a beat per minute, "%lu.%02lu" ("120.00").
std::string FormatTempo(int32_t hundredths);
// The same as the field shows it again after an edit, "%3lu.%02lu" ("  8.00").
std::string FormatTempoField(int32_t hundredths);
constexpr int32_t kMinTempo = 800;   // 8.00 beats per minute
constexpr int32_t kMaxTempo = 35000; // 350.00
// A whole number, optionally '.' and a second whole number added as hundredths ("120.5"
// is 120.05, "120.50" is 120.50), limited to 800-35000. Text that holds no number at all
// gives nothing (the field keeps its tempo).
std::optional<int32_t> ParseTempo(std::string_view text);

// ---- Pitch wheel ---------------------------------------------------------------------------

constexpr int kMinPitch = -8192;
constexpr int kMaxPitch = 8191;
// The signed value shown for the two 7-bit data bytes (low byte first): centre is 0x00 0x40.
int PitchValue(uint8_t data1, uint8_t data2);
struct DataBytes {
    uint8_t data1, data2;
};
DataBytes PitchBytes(int value); // value clamped to -8192..8191
// A decimal number in -8192..8191 (blanks around it allowed); anything else is invalid.
std::optional<int> ParsePitch(std::string_view text);

// ---- Lists ------------------------------------------------------------------------------------

// The time signature's base list: "1", "2", "4" ... "128"; the index is the denominator power.
constexpr int kTimeSigBases = 8;
std::vector<std::string> TimeSigBaseNames();

// The name of a controller number, or "" for an unnamed one.
const char *ControllerName(int number);
// An entry of the "or:" list: "%d: %s".
std::string ControllerEntry(int number);

// The seven text types 1-7 under the short names the Event List shows too.
extern const std::array<const char *, 7> kTextTypeNames;

// The System Exclusive type list: "Sys Ex" (lead byte F0) and "Sys Ex Continued" (F7).
extern const std::array<const char *, 2> kSysExTypeNames;
constexpr uint8_t kSysExLeadBytes[2] = {0xF0, 0xF7};

// ---- System Exclusive data -------------------------------------------------------------------

// The bytes as "%02X " groups, 16 to a line, lines ended by "\r\n".
std::string FormatSysExData(const std::vector<uint8_t> &bytes);

enum class SysExVerdict {
    Cancel,    // the text is invalid or gives no bytes: the edit is dropped
    Invalid,   // a byte before the last is 0x80 or above: 8023, the dialog stays open
    AskNoF7,   // the last byte is not F7: ask 8024 (No keeps the dialog open)
    Ok,
};
constexpr unsigned kMsgSysExInvalid = 8023;
constexpr unsigned kMsgSysExNoF7 = 8024;
// Reads the data field as hexadecimal text (blanks, line ends and ";" comments allowed)
// into bytes and judges it.
SysExVerdict ReadSysExData(std::string_view text, std::vector<uint8_t> &bytes);

// ---- Times and lengths ------------------------------------------------------------------------

// The Time field: a position in measure form by the song's time format.
std::string FormatPosition(song::Song &song, int32_t ticks);
int32_t ParsePosition(song::Song &song, std::string_view text);

// A note's length field shows duration + 1 as a length, in beats of the time signature in
// force at the note's time ("1:000" for a quarter note in 4/4). A note that never ended
// (open duration) shows the longest length the form allows.
std::string FormatNoteLength(song::Song &song, int32_t noteTime, int32_t duration);
// The duration for a typed length ("/8", "1:000", "2"), read in the beats at the note's
// time: the length - 1, and at least 0.
int32_t ParseNoteLength(song::Song &song, int32_t noteTime, std::string_view text);

// A length in ticks in the length form, beats of the signature at atTicks.
std::string FormatLength(song::Song &song, int32_t atTicks, int32_t lengthTicks);
int32_t ParseLength(song::Song &song, int32_t atTicks, std::string_view text);
// The ticks of one beat of the signature in force at atTicks.
int32_t BeatLengthAt(song::Song &song, int32_t atTicks);

} // namespace windows::eventdlg

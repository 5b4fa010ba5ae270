// What the Song menu's Timebase and Song Key dialogs offer, without Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace windows::songdlg {

// Control ids of the two dialogs.
enum : int {
    ID_TIMEBASE_LIST = 1064,
    ID_CURRENT_TIMEBASE = 1065,
    ID_SONG_KEY_LIST = 1085,
    ID_MAJOR = 1087,
    ID_MINOR = 1088,
};

// The timebases the engine can play: 24 x k x 2..8 ticks per quarter note.
inline constexpr std::array<uint16_t, 15> kTimebases = {48,  72,  96,  120, 144, 168, 192, 240,
                                                       288, 336, 384, 480, 576, 672, 768};
// The row of a timebase in the list, or -1 when it is not offered (a file may hold any).
int TimebaseRow(uint16_t timebase);
// "Current timebase: %d".
std::string CurrentTimebaseText(uint16_t timebase);

// The list of keys, by song key index 0-14: flats down from index 7 (C), sharps up.
extern const std::array<const char *, 15> kSongKeyNames;

} // namespace windows::songdlg

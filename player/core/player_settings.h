// The player's settings in the settings file shared with the sequencer: its own
// "Player" section, and the thru, chase and engine configuration it shares with the
// sequencer ("Editor", "Tonewire"). Read at start, written at exit.
#pragma once

#include <string>

namespace player {

constexpr int kVersion = 560;
constexpr int kMaxDelaySeconds = 300;

struct PlayerSettings {
    // [Player]
    int Loop = 0;     // repeat the list
    int Reset = 1;    // Auto Reset after each song
    int Icon = 1;     // minimise the window when playback starts
    int Delay = 0;    // seconds between songs, 0..300
    int Shuffle = 0;  // random order
    int Timer = 5;    // minimum timer period in milliseconds, 1..10
    std::string Path; // working directory
    // [Editor], shared with the sequencer
    int ThruPort = 0; // 0-based
    int Thru = 0;
    int Chase = 1;
    // [Tonewire]
    std::string Config = "D0,0";
};

// Reads the settings (defaults for what is missing; out-of-range numbers are brought into
// range). On a first start, with neither Loop nor Reset stored, Loop is off and Reset on.
PlayerSettings ReadSettings(const std::string &file);
// Writes each number that differs from the stored one, the version, the configuration when
// it differs from engineConfig's stored value, and Path = currentDirectory when it differs
// and is not on a removable medium. False when the file could not be written.
bool WriteSettings(const PlayerSettings &settings, const std::string &currentDirectory, const std::string &file);

} // namespace player

// The player's first conversation with the engine: is it one this program can work with,
// and hand it the stored device configuration.
#pragma once

#include <string>

namespace player {

struct PlayerSettings;

// Checks the engine's information block and configures the devices from
// settings.Config; a configuration that names no device plays port 0 through the built-in
// synthesizer. False, after its message, when the program cannot go on: the device server
// is missing or the engine is of an incompatible version. A configuration that fails is
// reported and the program goes on.
bool StartEngine(PlayerSettings &settings);

// The engine's configuration string now in force.
std::string EngineConfiguration();

} // namespace player

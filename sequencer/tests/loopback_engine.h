// For tests that run the real engine: a scratch folder of the test process and an engine
// whose devices are loopback outputs, logged to a file there, with a device server of
// this process alone. Call before the engine starts (before the first MIDIVERSION).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

// A folder only this user may enter, named prefix + the process id, made once.
inline std::filesystem::path ScratchFolder(const char *prefix)
{
    namespace fs = std::filesystem;
    fs::path d = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
    return d;
}

// outputs loopback outputs ("Loopback Out 1" ...), every message appended to
// folder/midi.log, the device server's socket in folder.
inline void UseLoopbackEngine(const std::filesystem::path &folder, int outputs)
{
    setenv("TONEWIRE_DEVICES", ("loopback:" + std::to_string(outputs)).c_str(), 1);
    setenv("TONEWIRE_LOG", (folder / "midi.log").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace testing_support

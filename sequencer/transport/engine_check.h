// The sequencer's first conversation with the MIDI engine at start-up: is the engine one
// this program can work with, and hand it the stored device configuration.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "patch_names/patch_names.h"
#include "settings/settings.h"

namespace transport {

// The engine's 172-byte information block, kept after the check: the number of output
// ports and the configuration string are read from it later.
struct EngineInfo {
    std::array<uint8_t, 172> bytes{};
    uint16_t word(int index) const { return uint16_t(bytes[size_t(2 * index)] | (bytes[size_t(2 * index + 1)] << 8)); }
    int outputPorts() const { return word(10); }
    // Major version in the high byte, the two minor digits as hexadecimal in the low one.
    uint16_t engineVersion() const { return word(1); }
    std::string configuration() const;
};

EngineInfo &CurrentEngineInfo();
// Re-reads the information block from the engine.
void RefreshEngineInfo();
// The day the engine library was built, as YYYYMMDD (0 when it cannot be told).
int32_t EngineBuildDate();

// Without a usable stored configuration the engine is configured with port 0 on the MIDI
// Mapper (the built-in synthesizer).
class StartupEngineCheck : public sequencer::EngineStartupCheck {
public:
    int checkEngine(const std::string &config) override;
    // For saving: the engine's configuration, except that while the stand-in set up at
    // start-up for missing devices is still in force, the user's stored one.
    std::string currentConfiguration() override;
    // MIDI Configure chose devices: from now on the engine's own configuration is saved.
    void configurationChosen() { m_storedConfiguration.clear(); }
    // Whether a configuration string names any device (a nonzero checksum).
    static bool NamesDevice(const std::string &config);

private:
    std::string m_storedConfiguration;
    std::string m_fallbackConfiguration;
};

// What the patch names ask of the engine: ports, device names, patch-cache tables.
class EnginePatchSource : public sequencer::PatchEngine {
public:
    int outputPortCount() override;
    std::string outputDeviceName(int port) override;
    bool patchCacheTable(int port, uint8_t *table, size_t size) override;
    void clearLastError() override;
};

} // namespace transport

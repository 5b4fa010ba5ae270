#include "transport/engine_check.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"
#include "tonewire.h"

namespace transport {

namespace {

constexpr uint16_t kClientVersion = 0x0302;

// The folder that holds the engine library: where a second copy would confuse things.
std::string engineFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&MIDIVERSION), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path().string();
    return ".";
}

} // namespace

int32_t EngineBuildDate()
{
    // The information block carries the engine's version but not its date: the library
    // file's own date is the day it was built.
    Dl_info info{};
    struct stat st {};
    if (!::dladdr(reinterpret_cast<void *>(&MIDIVERSION), &info) || !info.dli_fname || ::stat(info.dli_fname, &st) != 0)
        return 0;
    std::tm day{};
    const std::time_t when = st.st_mtime;
    if (!::localtime_r(&when, &day))
        return 0;
    return int32_t((day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday);
}

std::string EngineInfo::configuration() const
{
    const char *text = reinterpret_cast<const char *>(bytes.data() + 42);
    return std::string(text, strnlen(text, 128));
}

EngineInfo &CurrentEngineInfo()
{
    static EngineInfo info;
    return info;
}

void RefreshEngineInfo()
{
    MIDIVERSION(CurrentEngineInfo().bytes.data(), int16_t(CurrentEngineInfo().bytes.size()));
}

int StartupEngineCheck::checkEngine(const std::string &config)
{
    RefreshEngineInfo();
    // Without its device server the engine still works inside this process: say that a
    // file is missing, and go on.
    if (X13(nullptr, 0) == 31)
        platform::ShowMessage(8092);
    const EngineInfo &info = CurrentEngineInfo();
    if (info.word(1) < kClientVersion || info.word(20) > kClientVersion || info.word(12) > 1124 ||
        info.word(13) < 1138 || info.word(14) < 49) {
        platform::ShowMessage(8090, engineFolder());
        return 1;
    }
    const int16_t configured = X04(config.empty() ? nullptr : config.c_str());
    RefreshEngineInfo();
    if (configured != 0 && CurrentEngineInfo().outputPorts() > 0) {
        // Another program may have configured the engine already: what is in force is
        // what this program saves.
        if (CurrentEngineInfo().configuration() != config)
            sequencer::Settings().SettingsDirty = true;
        return 0;
    }
    // Nothing to play through: the stored string names no device (a first start), or its
    // devices are gone. Port 0 then plays through the MIDI Mapper, the built-in synthesizer,
    // so that a song sounds without a visit to MIDI Configure.
    X13(nullptr, 0);
    const int16_t mapper = X04(nullptr);
    RefreshEngineInfo();
    sequencer::Settings().SettingsDirty = true;
    if (NamesDevice(config)) {
        // The user chose those devices: tell them, and keep their choice for the next start
        // unless they configure again.
        platform::ShowMessage(8091);
        m_storedConfiguration = config;
        m_fallbackConfiguration = CurrentEngineInfo().configuration();
    } else if (mapper == 0) {
        platform::ShowMessage(8091);
    }
    return 0;
}

bool StartupEngineCheck::NamesDevice(const std::string &config)
{
    // "D<input>,<port 0>,<port 1>...": any nonzero checksum names a device.
    if (config.empty() || config[0] != 'D')
        return false;
    for (size_t i = 1; i < config.size(); ++i)
        if (config[i] >= '1' && config[i] <= '9')
            return true;
    return false;
}

std::string StartupEngineCheck::currentConfiguration()
{
    RefreshEngineInfo();
    const std::string current = CurrentEngineInfo().configuration();
    if (!m_storedConfiguration.empty() && current == m_fallbackConfiguration)
        return m_storedConfiguration;
    return current;
}

int EnginePatchSource::outputPortCount()
{
    RefreshEngineInfo();
    return CurrentEngineInfo().outputPorts();
}

std::string EnginePatchSource::outputDeviceName(int port)
{
    char name[33] = {};
    X39(int16_t(port), name, int16_t(sizeof name - 1));
    return name;
}

bool EnginePatchSource::patchCacheTable(int port, uint8_t *table, size_t size)
{
    return X46(int16_t(port), 0, table, int16_t(std::min<size_t>(size, 1024))) != 0;
}

void EnginePatchSource::clearLastError()
{
    X13(nullptr, 0);
}

} // namespace transport

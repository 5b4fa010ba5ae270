#include "player/core/engine_start.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"
#include "player/core/player_settings.h"
#include "player/core/player_strings.h"
#include "tonewire.h"

namespace player {

namespace {

constexpr uint16_t kClientVersion = 0x0302;

uint16_t word(const uint8_t *info, int index)
{
    return uint16_t(info[2 * index] | info[2 * index + 1] << 8);
}

// The folder that holds the engine library: where a second copy would confuse things.
std::string engineFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&MIDIVERSION), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path().string();
    return ".";
}

// Whether "D<input>,<port 0>,..." names any device (a nonzero checksum).
bool namesDevice(const std::string &config)
{
    if (config.empty() || config[0] != 'D')
        return false;
    for (size_t i = 1; i < config.size(); ++i)
        if (config[i] >= '1' && config[i] <= '9')
            return true;
    return false;
}

} // namespace

std::string EngineConfiguration()
{
    uint8_t info[TW_INFO_SIZE] = {};
    MIDIVERSION(info, TW_INFO_SIZE);
    const char *text = reinterpret_cast<const char *>(info + 42);
    return std::string(text, strnlen(text, 128));
}

bool StartEngine(PlayerSettings &settings)
{
    uint8_t info[TW_INFO_SIZE] = {};
    MIDIVERSION(info, TW_INFO_SIZE);
    if (X13(nullptr, 0) == TW_ERR_SERVER_MISSING) {
        platform::ShowMessage(MSG_ENGINE_MISSING);
        X34();
        return false;
    }
    if (word(info, 1) < kClientVersion || word(info, 20) > kClientVersion || word(info, 12) > TW_MSG_END ||
        word(info, 13) < TW_MSG_FOLLOW || word(info, 14) <= 48 || word(info, 18) == 0) {
        platform::ShowMessage(MSG_ENGINE_INCOMPATIBLE, engineFolder());
        X34();
        return false;
    }
    // Without a stored choice of devices, port 0 plays through the built-in synthesizer,
    // so that songs sound on the first start.
    const bool named = namesDevice(settings.Config);
    const int16_t configured = X04(named ? settings.Config.c_str() : nullptr);
    const int error = X13(nullptr, 0);
    if (!configured && error != TW_ERR_ALREADY_CONFIGURED)
        platform::ShowMessage(MSG_CONFIGURE_FAILED);
    // What is in force (another program may have configured the engine) is saved.
    const std::string current = EngineConfiguration();
    if (configured && !current.empty())
        settings.Config = current;
    return true;
}

} // namespace player

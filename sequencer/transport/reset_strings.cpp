#include "transport/reset_strings.h"

#include "platform/hex_text.h"
#include "platform/profile.h"

namespace transport {

namespace {

// Reads one key into a cleared area; false when its value is not valid hexadecimal text.
bool readArea(const char *key, const char *defaultValue, const std::string &file,
              std::array<uint8_t, kResetAreaBytes> &area, uint32_t &count)
{
    char value[256] = {};
    GetPrivateProfileString(kResetSection, key, defaultValue, value, int(sizeof value), file.c_str());
    area.fill(0);
    const platform::HexTextResult r =
        platform::ParseHexTextEx(value, area.data(), uint32_t(area.size()));
    // An invalid text stores nothing, not even the bytes in front of the bad character.
    if (r.invalid)
        area.fill(0);
    count = r.invalid ? 0 : r.count;
    return !r.invalid;
}

} // namespace

std::vector<std::string> LoadResetStrings(ResetStrings &strings, const std::string &settingsFile)
{
    struct Key {
        const char *name;
        const char *defaultValue;
        ResetSet *set;
        bool sysEx;
    };
    const Key keys[] = {
        {"ChannelAuto", kDefaultChannelAuto, &strings.autoSet, false},
        {"ChannelReset", kDefaultChannelReset, &strings.resetSet, false},
        {"SysExAuto", "", &strings.autoSet, true},
        {"SysExReset", "", &strings.resetSet, true},
    };
    std::vector<std::string> invalid;
    for (const Key &k : keys) {
        uint32_t count = 0;
        if (!readArea(k.name, k.defaultValue, settingsFile, k.sysEx ? k.set->sysEx : k.set->templates, count))
            invalid.emplace_back(k.name);
        // A length of at least 1 marks the set as loaded.
        if (k.sysEx)
            k.set->sysExLength = uint16_t(count == 0 ? 1 : count);
    }
    return invalid;
}

void WalkResetTemplates(const std::array<uint8_t, kResetAreaBytes> &templates, int channel, ResetSender &sender)
{
    const uint8_t c = uint8_t(channel & 0x0F);
    auto at = [&templates](size_t i) -> uint8_t { return i < templates.size() ? templates[i] : 0; };
    size_t i = 0;
    while (i < templates.size() && (templates[i] & 0x8F) == 0x80) {
        const uint8_t type = templates[i] & 0xF0;
        if (type == 0x80 || type == 0x90) {
            // Key by key, as note-on with velocity 0 (the form running status favours).
            for (uint8_t k = 0; k < 128; ++k)
                sender.channelMessage(uint8_t(0x90 | c), k, 0);
            i += 3;
        } else if (type == 0xC0 || type == 0xD0) {
            // A program change or channel pressure has one data byte; the byte after it is
            // the next template's status, never a second data byte.
            sender.channelMessage(uint8_t(type | c), at(i + 1), 0);
            i += 2;
        } else {
            sender.channelMessage(uint8_t(type | c), at(i + 1), at(i + 2));
            i += 3;
        }
    }
}

} // namespace transport

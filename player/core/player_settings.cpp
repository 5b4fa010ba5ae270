/*
 * Turns the profile file into a PlayerSettings and writes back what differs. Reading fills in a
 * default for a missing key and clamps Delay, Timer and ThruPort. Writing walks a table that ties
 * section and key to a member, so a new number needs both a line in the reader and a table row.
 */
#include "player/core/player_settings.h"

#include <algorithm>

#include "platform/media.h"
#include "platform/profile.h"

namespace player {

namespace {

constexpr const char *kPlayer = "Player";
constexpr const char *kEditor = "Editor";
constexpr const char *kTonewire = "Tonewire";

struct IntKey {
    const char *section;
    const char *key;
    int PlayerSettings::*field;
};

const IntKey kIntKeys[] = {
    {kPlayer, "Loop", &PlayerSettings::Loop},       {kPlayer, "Reset", &PlayerSettings::Reset},
    {kPlayer, "Icon", &PlayerSettings::Icon},       {kPlayer, "Delay", &PlayerSettings::Delay},
    {kPlayer, "Shuffle", &PlayerSettings::Shuffle}, {kPlayer, "Timer", &PlayerSettings::Timer},
    {kEditor, "ThruPort", &PlayerSettings::ThruPort}, {kEditor, "Thru", &PlayerSettings::Thru},
    {kEditor, "Chase", &PlayerSettings::Chase},
};

// Lies outside the clamped ranges, so an absent key differs from such a setting and gets written.
constexpr int kMissing = -32768;

} // namespace

PlayerSettings ReadSettings(const std::string &file)
{
    const char *f = file.c_str();
    PlayerSettings s;
    const int loop = GetPrivateProfileInt(kPlayer, "Loop", kMissing, f);
    const int reset = GetPrivateProfileInt(kPlayer, "Reset", kMissing, f);
    // With just one of the two stored, the other becomes -1, which playback's nonzero test takes
    // as on: Reset=0 alone gives Loop -1.
    if (loop == kMissing && reset == kMissing) {
        s.Loop = 0;
        s.Reset = 1;
    } else {
        s.Loop = loop == kMissing ? -1 : loop;
        s.Reset = reset == kMissing ? -1 : reset;
    }
    s.Icon = GetPrivateProfileInt(kPlayer, "Icon", 1, f);
    // A stored 400 is read as 300; the writer compares with the raw 400 and so replaces it.
    s.Delay = std::clamp(GetPrivateProfileInt(kPlayer, "Delay", 0, f), 0, kMaxDelaySeconds);
    s.Shuffle = GetPrivateProfileInt(kPlayer, "Shuffle", 0, f);
    s.Timer = std::clamp(GetPrivateProfileInt(kPlayer, "Timer", 5, f), 1, 10);
    s.Path = platform::GetProfileText(kPlayer, "Path", "", f);
    s.ThruPort = std::clamp(GetPrivateProfileInt(kEditor, "ThruPort", 0, f), 0, 15);
    s.Thru = GetPrivateProfileInt(kEditor, "Thru", 0, f);
    s.Chase = GetPrivateProfileInt(kEditor, "Chase", 1, f);
    s.Config = platform::GetProfileText(kTonewire, "Config", "D0,0", f);
    return s;
}

bool WriteSettings(const PlayerSettings &s, const std::string &currentDirectory, const std::string &file)
{
    const char *f = file.c_str();
    platform::ProfileBatch batch(f);
    bool ok = true;
    for (const IntKey &k : kIntKeys) {
        const int value = s.*k.field;
        // The call stands before "&& ok" so that one failed write does not skip the later ones.
        if (GetPrivateProfileInt(k.section, k.key, kMissing, f) != value)
            ok = WritePrivateProfileString(k.section, k.key, std::to_string(value).c_str(), f) && ok;
    }
    ok = WritePrivateProfileString(kPlayer, "Version", std::to_string(kVersion).c_str(), f) && ok;
    // An empty configuration leaves the stored one untouched.
    if (!s.Config.empty() && platform::GetProfileText(kTonewire, "Config", "", f) != s.Config)
        ok = WritePrivateProfileString(kTonewire, "Config", s.Config.c_str(), f) && ok;
    // The folder comes from the argument; s.Path is not consulted.
    if (!currentDirectory.empty() && platform::GetProfileText(kPlayer, "Path", "", f) != currentDirectory &&
        !platform::IsOnRemovableMedium(currentDirectory))
        ok = WritePrivateProfileString(kPlayer, "Path", currentDirectory.c_str(), f) && ok;
    // commit() comes first so that it runs even after a failed write.
    return batch.commit() && ok;
}

} // namespace player

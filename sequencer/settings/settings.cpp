#include "sequencer/settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/media.h"
#include "platform/profile.h"

namespace sequencer {

namespace {

constexpr const char *kEditor = "Editor";
constexpr const char *kTonewire = "Tonewire";

// How a key of section Editor takes part in loading and saving.
enum class KeyUse {
    Normal,   // read at start-up, written at exit
    ReadOnly, // read, never written
    Forced,   // read and at once replaced by 0; never written
};

struct IntKey {
    const char *name;
    int16_t EditorSettings::*field;
    int16_t defaultValue;
    KeyUse use;
};

// The integer keys in the order of reading and writing.
constexpr IntKey kIntKeys[] = {
    {"RelStart", &EditorSettings::RelStart, 0, KeyUse::Normal},
    {"Velocity", &EditorSettings::Velocity, 0, KeyUse::Normal},
    {"Thru", &EditorSettings::Thru, 0, KeyUse::Normal},
    {"RecFltr", &EditorSettings::RecFltr, -1, KeyUse::Normal},
    {"SysExcl", &EditorSettings::SysExcl, 0, KeyUse::Normal},
    {"RealTime", &EditorSettings::RealTime, 0, KeyUse::Normal},
    {"SyncMode", &EditorSettings::SyncMode, 0, KeyUse::Normal},
    {"Metro", &EditorSettings::Metro, 0, KeyUse::Normal},
    {"CountIn", &EditorSettings::CountIn, 0, KeyUse::Normal},
    {"RecOnly", &EditorSettings::RecOnly, 0, KeyUse::Normal},
    {"MetPort", &EditorSettings::MetPort, 0, KeyUse::Normal},
    {"ThruPort", &EditorSettings::ThruPort, 0, KeyUse::Normal},
    {"RTPort", &EditorSettings::RTPort, 0, KeyUse::Normal},
    {"SysXPort", &EditorSettings::SysXPort, 0, KeyUse::Normal},
    {"SysExSize", &EditorSettings::SysExSize, 64, KeyUse::ReadOnly},
    {"PatchBse", &EditorSettings::PatchBse, 1, KeyUse::Normal},
    {"MiddleC", &EditorSettings::MiddleC, 0, KeyUse::Normal},
    {"NoteX", &EditorSettings::NoteX, 16, KeyUse::Normal},
    {"NoteY", &EditorSettings::NoteY, 5, KeyUse::Normal},
    {"Veloc", &EditorSettings::Veloc, 4, KeyUse::Normal},
    {"Dashes", &EditorSettings::Dashes, 1, KeyUse::Normal},
    {"Snap", &EditorSettings::Snap, 1, KeyUse::Normal},
    {"Clef", &EditorSettings::Clef, 7, KeyUse::Normal},
    {"SoundIt", &EditorSettings::SoundIt, 1, KeyUse::Normal},
    {"ROLPWhl", &EditorSettings::ROLPWhl, 1, KeyUse::Normal},
    {"ROLSvPat", &EditorSettings::ROLSvPat, 1, KeyUse::Normal},
    {"Triplet", &EditorSettings::Triplet, 0, KeyUse::Normal},
    {"Dotted", &EditorSettings::Dotted, 0, KeyUse::Normal},
    {"AReset", &EditorSettings::AReset, 1, KeyUse::Normal},
    {"ARewind", &EditorSettings::ARewind, 0, KeyUse::Forced},
    {"SXDelay", &EditorSettings::SXDelay, 100, KeyUse::Normal},
    {"Version", &EditorSettings::Version, 0, KeyUse::Normal},
    {"Timer", &EditorSettings::Timer, 3, KeyUse::Normal},
    {"NumKeys", &EditorSettings::NumKeys, 76, KeyUse::Normal},
    {"VelocKey", &EditorSettings::VelocKey, 64, KeyUse::Normal},
    {"SortPatch", &EditorSettings::SortPatch, 0, KeyUse::Normal},
    {"SvSetting", &EditorSettings::SvSetting, 0, KeyUse::Normal},
    {"WarnFile", &EditorSettings::WarnFile, 1, KeyUse::Normal},
    {"WarnSysEx", &EditorSettings::WarnSysEx, 0, KeyUse::Normal},
    {"WarnQV", &EditorSettings::WarnQV, 0, KeyUse::Forced},
    {"UseBank", &EditorSettings::UseBank, 0, KeyUse::Forced},
    {"UseBAK", &EditorSettings::UseBAK, 1, KeyUse::Normal},
    {"WarnCache", &EditorSettings::WarnCache, 0, KeyUse::Normal},
    {"TimeFmt", &EditorSettings::TimeFmt, 3, KeyUse::Normal},
    {"SendRT", &EditorSettings::SendRT, 0, KeyUse::Normal},
    {"SendClk", &EditorSettings::SendClk, 0, KeyUse::Normal},
    {"SendSPP", &EditorSettings::SendSPP, 0, KeyUse::Normal},
    {"UseSPP", &EditorSettings::UseSPP, 0, KeyUse::Normal},
    {"Chase", &EditorSettings::Chase, 1, KeyUse::Normal},
    {"FreeWhl", &EditorSettings::FreeWhl, 0, KeyUse::Forced},
    {"MetCh1", &EditorSettings::MetCh1, 9, KeyUse::Normal},
    {"MetNt1", &EditorSettings::MetNt1, 36, KeyUse::Normal},
    {"MetVc1", &EditorSettings::MetVc1, 64, KeyUse::Normal},
    {"MetCh2", &EditorSettings::MetCh2, 9, KeyUse::Normal},
    {"MetNt2", &EditorSettings::MetNt2, 56, KeyUse::Normal},
    {"MetVc2", &EditorSettings::MetVc2, 64, KeyUse::Normal},
};

struct ColourKey {
    const char *name;
    int32_t EditorSettings::*field;
    const char *defaultText;
};

constexpr ColourKey kColourKeys[] = {
    {"NoteClr1", &EditorSettings::NoteClr1, "0"},
    {"NoteClr2", &EditorSettings::NoteClr2, "16711680"},
    {"NoteClr3", &EditorSettings::NoteClr3, "0"},
    {"NoteClr4", &EditorSettings::NoteClr4, "255"},
};

// The "no channel kinds filtered" value 255 stands for the usual choice: notes, control
// and program changes recorded; key pressure, channel after touch and pitch wheel left out.
constexpr int16_t kDefaultRecordFilter = 228;

std::string readText(const char *section, const char *key, const char *def, int size, const std::string &file)
{
    std::string buf(static_cast<size_t>(size), '\0');
    const int n = GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void writeUnsigned(const char *key, int16_t value, const std::string &file)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(static_cast<uint16_t>(value)));
    WritePrivateProfileString(kEditor, key, text, file.c_str());
}

std::string recentFileKey(int i) { return "File" + std::to_string(i + 1); }

} // namespace

SettingsState &Settings()
{
    static SettingsState state;
    return state;
}

void ResetSettings() { Settings() = SettingsState(); }

std::string SystemSettingsEnvironment::currentDirectory()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SystemSettingsEnvironment::setCurrentDirectory(const std::string &dir) { return chdir(dir.c_str()) == 0; }

bool SystemSettingsEnvironment::isRemovable(const std::string &dir) { return platform::IsOnRemovableMedium(dir); }

int LoadSettings(bool applyPath, EngineStartupCheck &engine, SettingsEnvironment &env)
{
    const std::string file = platform::SettingsFilePath();
    SettingsState &s = Settings();
    EditorSettings &e = s.editor;

    for (const IntKey &k : kIntKeys)
        e.*k.field = static_cast<int16_t>(GetPrivateProfileInt(kEditor, k.name, k.defaultValue, file.c_str()));
    const std::string ext = readText(kEditor, "SXExt", "SYX", sizeof e.SXExt, file);
    std::snprintf(e.SXExt, sizeof e.SXExt, "%s", ext.c_str());
    for (const ColourKey &k : kColourKeys)
        e.*k.field = static_cast<int32_t>(std::strtol(readText(kEditor, k.name, k.defaultText, 16, file).c_str(), nullptr, 10));

    s.trebleClef = e.Clef & 1;
    s.bassClef = e.Clef & 2;
    s.altoClef = e.Clef & 4;
    if ((e.RecFltr & 0xFF) == 0xFF)
        e.RecFltr = kDefaultRecordFilter;
    // A clef value of exactly 7 is the default of a file without the key: a first run,
    // shown with the treble and bass clefs only.
    s.FirstRun = e.Clef == 7;
    if (s.FirstRun)
        s.altoClef = false;

    if (applyPath) {
        e.Path = readText(kEditor, "Path", ".", kPathChars, file);
        env.setCurrentDirectory(e.Path);
    }
    for (int i = 0; i < kRecentFileCount; ++i)
        s.RecentFiles[static_cast<size_t>(i)] = readText(kEditor, recentFileKey(i).c_str(), "", kRecentFileChars, file);

    for (const IntKey &k : kIntKeys)
        if (k.use == KeyUse::Forced)
            e.*k.field = 0;

    s.config = readText(kTonewire, "Config", "D0,0", kConfigChars, file);
    return engine.checkEngine(s.config);
}

void SaveSettings(EngineStartupCheck &engine, SettingsEnvironment &env)
{
    const std::string file = platform::SettingsFilePath();
    SettingsState &s = Settings();
    EditorSettings &e = s.editor;
    // One safe write of the file for everything below.
    platform::ProfileBatch batch(file.c_str());

    const std::string dir = env.currentDirectory();
    if (!dir.empty() && !env.isRemovable(dir) && dir != readText(kEditor, "Path", ".", kPathChars, file))
        WritePrivateProfileString(kEditor, "Path", dir.c_str(), file.c_str());
    for (int i = 0; i < kRecentFileCount; ++i)
        WritePrivateProfileString(kEditor, recentFileKey(i).c_str(), s.RecentFiles[static_cast<size_t>(i)].c_str(),
                                  file.c_str());

    if (!s.FirstRun && !s.SettingsDirty && e.Version == kSettingsVersion)
        return;

    env.setBusy(true);
    e.Clef = static_cast<int16_t>((s.trebleClef ? 1 : 0) | (s.bassClef ? 2 : 0) | (s.altoClef ? 4 : 0));
    for (const IntKey &k : kIntKeys) {
        if (k.use != KeyUse::Normal)
            continue;
        const int16_t value = k.field == &EditorSettings::Version ? int16_t(kSettingsVersion) : e.*k.field;
        writeUnsigned(k.name, value, file);
    }
    WritePrivateProfileString(kEditor, "SXExt", e.SXExt, file.c_str());
    WritePrivateProfileString(kTonewire, "Config", engine.currentConfiguration().c_str(), file.c_str());
    for (const ColourKey &k : kColourKeys) {
        char text[16];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(e.*k.field));
        WritePrivateProfileString(kEditor, k.name, text, file.c_str());
    }
    env.setBusy(false);
}

} // namespace sequencer

#include "sequencer/settings/settings.h"

#include <algorithm>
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

// What values a key may hold; anything else read from the file is mended on loading.
enum class ValueKind {
    Flag,  // 0 or 1: any other number means on
    Range, // min .. max: values beyond are brought to the nearer end
    Any,   // any 16-bit number: beyond 16 bits the default
};

struct IntKey {
    const char *name;
    int16_t EditorSettings::*field;
    int16_t defaultValue;
    KeyUse use;
    ValueKind kind;
    int min = 0;
    int max = 0;
};

// A number as the file holds it, made a valid value of its key. Negative values are written
// as their unsigned 16-bit form ("%u": -1 is 65535), so that form reads back as the
// negative number first.
int16_t mendValue(const IntKey &k, int read)
{
    int v = read;
    if (v >= 32768 && v <= 65535)
        v -= 65536;
    switch (k.kind) {
    case ValueKind::Flag:
        return v != 0 ? 1 : 0;
    case ValueKind::Range:
        return static_cast<int16_t>(std::clamp(v, k.min, k.max));
    case ValueKind::Any:
        break;
    }
    return v >= -32768 && v <= 32767 ? static_cast<int16_t>(v) : k.defaultValue;
}

// The integer keys in the order of reading and writing.
constexpr IntKey kIntKeys[] = {
    {"RelStart", &EditorSettings::RelStart, 0, KeyUse::Normal, ValueKind::Flag},
    {"Velocity", &EditorSettings::Velocity, 0, KeyUse::Normal, ValueKind::Flag},
    {"Thru", &EditorSettings::Thru, 0, KeyUse::Normal, ValueKind::Flag},
    {"RecFltr", &EditorSettings::RecFltr, -1, KeyUse::Normal, ValueKind::Range, -1, 255},
    {"SysExcl", &EditorSettings::SysExcl, 0, KeyUse::Normal, ValueKind::Flag},
    {"RealTime", &EditorSettings::RealTime, 0, KeyUse::Normal, ValueKind::Flag},
    {"SyncMode", &EditorSettings::SyncMode, 0, KeyUse::Normal, ValueKind::Range, 0, 2},
    {"Metro", &EditorSettings::Metro, 0, KeyUse::Normal, ValueKind::Range, 0, 2},
    {"CountIn", &EditorSettings::CountIn, 0, KeyUse::Normal, ValueKind::Range, 0, 20},
    {"RecOnly", &EditorSettings::RecOnly, 0, KeyUse::Normal, ValueKind::Flag},
    {"MetPort", &EditorSettings::MetPort, 0, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"ThruPort", &EditorSettings::ThruPort, 0, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"RTPort", &EditorSettings::RTPort, 0, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"SysXPort", &EditorSettings::SysXPort, 0, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"SysExSize", &EditorSettings::SysExSize, 64, KeyUse::ReadOnly, ValueKind::Range, 1, 32767},
    {"PatchBse", &EditorSettings::PatchBse, 1, KeyUse::Normal, ValueKind::Range, 0, 1},
    {"MiddleC", &EditorSettings::MiddleC, 0, KeyUse::Normal, ValueKind::Range, -2, 1},
    {"NoteX", &EditorSettings::NoteX, 16, KeyUse::Normal, ValueKind::Range, 4, 32},
    {"NoteY", &EditorSettings::NoteY, 5, KeyUse::Normal, ValueKind::Range, 3, 11},
    {"Veloc", &EditorSettings::Veloc, 4, KeyUse::Normal, ValueKind::Range, 1, 8},
    {"Dashes", &EditorSettings::Dashes, 1, KeyUse::Normal, ValueKind::Flag},
    {"Snap", &EditorSettings::Snap, 1, KeyUse::Normal, ValueKind::Flag},
    {"Clef", &EditorSettings::Clef, 7, KeyUse::Normal, ValueKind::Range, 0, 7},
    {"SoundIt", &EditorSettings::SoundIt, 1, KeyUse::Normal, ValueKind::Flag},
    {"ROLPWhl", &EditorSettings::ROLPWhl, 1, KeyUse::Normal, ValueKind::Flag},
    {"ROLSvPat", &EditorSettings::ROLSvPat, 1, KeyUse::Normal, ValueKind::Flag},
    {"Triplet", &EditorSettings::Triplet, 0, KeyUse::Normal, ValueKind::Flag},
    {"Dotted", &EditorSettings::Dotted, 0, KeyUse::Normal, ValueKind::Flag},
    {"AReset", &EditorSettings::AReset, 1, KeyUse::Normal, ValueKind::Flag},
    {"ARewind", &EditorSettings::ARewind, 0, KeyUse::Forced, ValueKind::Flag},
    {"SXDelay", &EditorSettings::SXDelay, 100, KeyUse::Normal, ValueKind::Range, 0, 1000},
    {"Version", &EditorSettings::Version, 0, KeyUse::Normal, ValueKind::Any},
    {"Timer", &EditorSettings::Timer, 3, KeyUse::Normal, ValueKind::Range, 1, 20},
    {"NumKeys", &EditorSettings::NumKeys, 76, KeyUse::Normal, ValueKind::Any},
    {"VelocKey", &EditorSettings::VelocKey, 64, KeyUse::Normal, ValueKind::Range, 0, 127},
    {"SortPatch", &EditorSettings::SortPatch, 0, KeyUse::Normal, ValueKind::Flag},
    {"SvSetting", &EditorSettings::SvSetting, 0, KeyUse::Normal, ValueKind::Flag},
    {"WarnFile", &EditorSettings::WarnFile, 1, KeyUse::Normal, ValueKind::Flag},
    {"WarnSysEx", &EditorSettings::WarnSysEx, 0, KeyUse::Normal, ValueKind::Flag},
    {"WarnQV", &EditorSettings::WarnQV, 0, KeyUse::Forced, ValueKind::Flag},
    {"UseBank", &EditorSettings::UseBank, 0, KeyUse::Forced, ValueKind::Flag},
    {"UseBAK", &EditorSettings::UseBAK, 1, KeyUse::Normal, ValueKind::Flag},
    {"WarnCache", &EditorSettings::WarnCache, 0, KeyUse::Normal, ValueKind::Flag},
    {"TimeFmt", &EditorSettings::TimeFmt, 3, KeyUse::Normal, ValueKind::Range, 0, 4},
    {"SendRT", &EditorSettings::SendRT, 0, KeyUse::Normal, ValueKind::Flag},
    {"SendClk", &EditorSettings::SendClk, 0, KeyUse::Normal, ValueKind::Flag},
    {"SendSPP", &EditorSettings::SendSPP, 0, KeyUse::Normal, ValueKind::Flag},
    {"UseSPP", &EditorSettings::UseSPP, 0, KeyUse::Normal, ValueKind::Flag},
    {"Chase", &EditorSettings::Chase, 1, KeyUse::Normal, ValueKind::Flag},
    {"FreeWhl", &EditorSettings::FreeWhl, 0, KeyUse::Forced, ValueKind::Flag},
    {"MetCh1", &EditorSettings::MetCh1, 9, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"MetNt1", &EditorSettings::MetNt1, 36, KeyUse::Normal, ValueKind::Range, 0, 127},
    {"MetVc1", &EditorSettings::MetVc1, 64, KeyUse::Normal, ValueKind::Range, 1, 127},
    {"MetCh2", &EditorSettings::MetCh2, 9, KeyUse::Normal, ValueKind::Range, 0, 15},
    {"MetNt2", &EditorSettings::MetNt2, 56, KeyUse::Normal, ValueKind::Range, 0, 127},
    {"MetVc2", &EditorSettings::MetVc2, 64, KeyUse::Normal, ValueKind::Range, 1, 127},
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
        e.*k.field = mendValue(k, GetPrivateProfileInt(kEditor, k.name, k.defaultValue, file.c_str()));
    // The Piano Roll's note height is an odd number of pixels: an even one is raised to the
    // next odd height (the range ends on 11, so the result stays in it).
    if (e.NoteY % 2 == 0)
        ++e.NoteY;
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

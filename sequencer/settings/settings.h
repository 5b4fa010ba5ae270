// The sequencer's options, recent files, current directory and engine configuration as
// kept in the settings file quaverly.ini (sections Editor and Tonewire), loaded once at
// start-up and written once at exit. No toolkit here: the desktop services that loading
// and saving need come in through the two small interfaces below.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sequencer {

// The values of section Editor, one per key, under the key's name. Integers are 16-bit
// as the file format and the dialogs treat them ("%u" when written, so -1 is 65535).
struct EditorSettings {
    int16_t RelStart = 0;
    int16_t Velocity = 0;
    int16_t Thru = 0;
    int16_t RecFltr = 228; // bit 1 notes ... bit 6 pitch wheel; a set bit filters the kind
    int16_t SysExcl = 0;
    int16_t RealTime = 0;
    int16_t SyncMode = 0;
    int16_t Metro = 0;
    int16_t CountIn = 0;
    int16_t RecOnly = 0;
    int16_t MetPort = 0;
    int16_t ThruPort = 0;
    int16_t RTPort = 0;
    int16_t SysXPort = 0;
    int16_t SysExSize = 64; // kilobytes; read only
    int16_t PatchBse = 1;
    int16_t MiddleC = 0;
    int16_t NoteX = 16;
    int16_t NoteY = 5;
    int16_t Veloc = 4;
    int16_t Dashes = 1;
    int16_t Snap = 1;
    int16_t Clef = 7; // as read; the three clef flags below are what the program uses
    int16_t SoundIt = 1;
    int16_t ROLPWhl = 1;
    int16_t ROLSvPat = 1;
    int16_t Triplet = 0;
    int16_t Dotted = 0;
    int16_t AReset = 1;
    int16_t ARewind = 0; // always 0 after loading; never written
    int16_t SXDelay = 100;
    int16_t Version = 0; // the version that last wrote the file (0x230 = 560 for 2.30)
    int16_t Timer = 3;
    int16_t NumKeys = 76;
    int16_t VelocKey = 64;
    int16_t SortPatch = 0;
    int16_t SvSetting = 0;
    int16_t WarnFile = 1;
    int16_t WarnSysEx = 0;
    int16_t WarnQV = 0;  // always 0 after loading; never written
    int16_t UseBank = 0; // always 0 after loading; never written
    int16_t UseBAK = 1;
    int16_t WarnCache = 0;
    int16_t TimeFmt = 3;
    int16_t SendRT = 0;
    int16_t SendClk = 0;
    int16_t SendSPP = 0;
    int16_t UseSPP = 0;
    int16_t Chase = 1;
    int16_t FreeWhl = 0; // always 0 after loading; never written
    int16_t MetCh1 = 9;
    int16_t MetNt1 = 36;
    int16_t MetVc1 = 64;
    int16_t MetCh2 = 9;
    int16_t MetNt2 = 56;
    int16_t MetVc2 = 64;
    char SXExt[4] = "SYX";
    // Piano Roll note colours, 0x00BBGGRR.
    int32_t NoteClr1 = 0;
    int32_t NoteClr2 = 16711680;
    int32_t NoteClr3 = 0;
    int32_t NoteClr4 = 255;
    std::string Path = ".";
};

// The settings of the running program.
struct SettingsState {
    EditorSettings editor;
    bool trebleClef = true;
    bool bassClef = true;
    bool altoClef = false;
    bool FirstRun = false;      // no settings yet (the stored clef value read 7)
    bool SettingsDirty = false; // a saved setting changed during the run
    std::array<std::string, 4> RecentFiles; // most recent first; an empty one ends the list
    std::string config = "D0,0";            // Tonewire Config as read at start-up
};

SettingsState &Settings();
// Puts every value back to its default (before a load, and in tests).
void ResetSettings();

constexpr int kSettingsVersion = 560; // 2.30
constexpr int kRecentFileCount = 4;
constexpr int kRecentFileChars = 120;
constexpr int kPathChars = 256;
constexpr int kConfigChars = 256;

// The engine side of start-up, provided by the transport.
class EngineStartupCheck {
public:
    virtual ~EngineStartupCheck() = default;
    // Checks the engine and hands it the stored device configuration (empty: none).
    // Returns nonzero when start-up must fail (an incompatible engine). May set
    // SettingsDirty when the configuration could not be applied.
    virtual int checkEngine(const std::string &config) = 0;
    // The engine's current device configuration string, for saving.
    virtual std::string currentConfiguration() = 0;
};

// Desktop services used by loading and saving.
class SettingsEnvironment {
public:
    virtual ~SettingsEnvironment() = default;
    virtual std::string currentDirectory() = 0;
    virtual bool setCurrentDirectory(const std::string &dir) = 0;
    // A removable medium's directory is never remembered as the place to start in.
    virtual bool isRemovable(const std::string &dir) = 0;
    // The busy cursor while all settings are written.
    virtual void setBusy(bool busy) = 0;
};

// The process's own working directory and media; no busy cursor.
class SystemSettingsEnvironment : public SettingsEnvironment {
public:
    std::string currentDirectory() override;
    bool setCurrentDirectory(const std::string &dir) override;
    bool isRemovable(const std::string &dir) override;
    void setBusy(bool) override {}
};

// Loads Settings() from the settings file; with applyPath (no file named on the command
// line) the stored Path becomes the current directory. Ends with the engine check, whose
// result it returns: nonzero when start-up must fail.
int LoadSettings(bool applyPath, EngineStartupCheck &engine, SettingsEnvironment &env);

// Writes the current directory (unless on a removable medium, and only when it changed)
// and the recent files; then, on a first run, after a change of settings or when the file
// was written by another version, every option and the engine configuration.
void SaveSettings(EngineStartupCheck &engine, SettingsEnvironment &env);

} // namespace sequencer

/*
 * Exercises loading and saving of the settings and the window placements against a real INI file
 * in a temporary directory. Most tests write the file with put, load it, sometimes change the
 * values in memory, save, and then read the result back through the profile functions. The fakes
 * stand in for the engine, the environment and the windows: they return preset answers and record
 * the calls made to them. Settings() is state shared by the whole process, so a case that must
 * start from defaults needs ResetSettings before LoadSettings, as the fixture does around each
 * test.
 */
#include "sequencer/settings/placements.h"
#include "sequencer/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace fs = std::filesystem;
using namespace sequencer;

namespace {

// Records the configurations handed to it and answers with a preset result. Its current
// configuration, "D2,1", differs from the "D0,0" that loading uses when the file has none, so a
// saved value shows which of the two it came from.
class FakeEngine : public EngineStartupCheck {
public:
    std::vector<std::string> checked;
    int result = 0;
    std::string current = "D2,1";
    int checkEngine(const std::string &config) override
    {
        checked.push_back(config);
        return result;
    }
    std::string currentConfiguration() override { return current; }
};

// Answers from its fields and logs requests to change directory without following them: cwd stays
// as the test set it, whatever path loading applies.
class FakeEnvironment : public SettingsEnvironment {
public:
    std::string cwd = "/home/me/songs";
    std::vector<std::string> changedTo;
    bool removable = false;
    int busy = 0;
    std::string currentDirectory() override { return cwd; }
    bool setCurrentDirectory(const std::string &dir) override
    {
        changedTo.push_back(dir);
        return true;
    }
    bool isRemovable(const std::string &) override { return removable; }
    // Counts only the switches to busy; a call with false adds nothing. One full write therefore
    // shows as 1, and a small one as 0.
    void setBusy(bool b) override { busy += b ? 1 : 0; }
};

// A settings directory of its own for every test.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/qv_settings_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // Has to be set before the first load or save of the test, because path, built from the
        // same directory, is the file that the checks read.
        setenv("QUAVERLY_HOME", dir.c_str(), 1);
        path = dir + "/quaverly.ini";
        ResetSettings();
    }
    void TearDown() override
    {
        unsetenv("QUAVERLY_HOME");
        fs::remove_all(dir);
        ResetSettings();
    }
    // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so
    // the text is on disk before the next call reads it; binary mode keeps the line ends as given.
    void put(const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Keys of a section in file order.
    std::vector<std::string> keys(const char *section) const
    {
        char buf[8192];
        // With a null key the profile function returns the names of all keys in the section, each
        // ended by a zero byte. For "Path" and "File1" the names start at offsets 0 and 5, and the
        // step of length plus one then ends the loop.
        const int n = GetPrivateProfileString(section, nullptr, "", buf, sizeof buf, path.c_str());
        std::vector<std::string> out;
        for (int i = 0; i < n; i += static_cast<int>(out.back().size()) + 1)
            out.emplace_back(buf + i);
        return out;
    }
    std::string value(const char *section, const char *key)
    {
        // The default text tells a key that is missing from one that is stored as empty or as 0.
        return platform::GetProfileText(section, key, "<absent>", path.c_str());
    }

    std::string dir, path;
    FakeEngine engine;
    FakeEnvironment env;
};

// With no file, loading has to supply every default by itself, and the first run then makes saving
// write the complete set of keys.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndAFirstRunThatWritesEverything)
{
    EXPECT_EQ(LoadSettings(true, engine, env), 0);
    const SettingsState &s = Settings();
    const EditorSettings defaults;
    EXPECT_EQ(s.editor.NoteX, 16);
    EXPECT_EQ(s.editor.RecFltr, 228);
    EXPECT_EQ(s.editor.SXDelay, 100);
    EXPECT_EQ(s.editor.MetNt2, 56);
    EXPECT_STREQ(s.editor.SXExt, "SYX");
    EXPECT_EQ(s.editor.NoteClr2, 16711680);
    EXPECT_EQ(s.editor.NoteClr4, 255);
    // Version 0 marks a file that never stored one; the save below writes 560 in its place.
    EXPECT_EQ(s.editor.Version, 0);
    EXPECT_TRUE(s.FirstRun);
    EXPECT_TRUE(s.trebleClef);
    EXPECT_TRUE(s.bassClef);
    EXPECT_FALSE(s.altoClef);
    // The first argument of LoadSettings was true, so the path is applied, and without a stored
    // Path it is the current directory.
    EXPECT_EQ(env.changedTo, std::vector<std::string>{"."});
    EXPECT_EQ(engine.checked, std::vector<std::string>{"D0,0"});
    EXPECT_FALSE(fs::exists(path)) << "loading writes nothing";

    SaveSettings(engine, env);
    EXPECT_EQ(env.busy, 1);
    // The vector is compared in file order, so moving, adding or dropping a key in the writer
    // fails here even when all the values are right.
    const std::vector<std::string> expected = {
        "Path",     "File1",    "File2",     "File3",     "File4",    "RelStart", "Velocity", "Thru",
        "RecFltr",  "SysExcl",  "RealTime",  "SyncMode",  "Metro",    "CountIn",  "RecOnly",  "MetPort",
        "ThruPort", "RTPort",   "SysXPort",  "PatchBse",  "MiddleC",  "NoteX",    "NoteY",    "Veloc",
        "Dashes",   "Snap",     "Clef",      "SoundIt",   "ROLPWhl",  "ROLSvPat", "Triplet",  "Dotted",
        "AReset",   "SXDelay",  "Version",   "Timer",     "NumKeys",  "VelocKey", "SortPatch", "SvSetting",
        "WarnFile", "WarnSysEx", "UseBAK",   "WarnCache", "TimeFmt",  "SendRT",   "SendClk",  "SendSPP",
        "UseSPP",   "Chase",    "MetCh1",    "MetNt1",    "MetVc1",   "MetCh2",   "MetNt2",   "MetVc2",
        "SXExt",    "NoteClr1", "NoteClr2",  "NoteClr3",  "NoteClr4",
    };
    EXPECT_EQ(keys("Editor"), expected);
    EXPECT_EQ(value("Editor", "Path"), "/home/me/songs");
    EXPECT_EQ(value("Editor", "Version"), "560");
    // Clef is a sum of bits: 1 treble, 2 bass, 4 alto. The defaults turn on the first two, 1 + 2 =
    // 3.
    EXPECT_EQ(value("Editor", "Clef"), "3") << "treble and bass";
    EXPECT_EQ(value("Editor", "RecFltr"), "228");
    EXPECT_EQ(value("Editor", "NoteClr2"), "16711680");
    EXPECT_EQ(value("Tonewire", "Config"), "D2,1") << "the engine's current configuration";
}

// Version 560, Clef 3 and no unsaved change together mean a small save: only Path and File1 to
// File4 are touched, and comments, key order and the other sections must survive byte for byte.
TEST_F(SettingsFile, UnchangedFileGetsOnlyPathAndRecentFilesRewritten)
{
    const std::string before = "; my settings\n"
                               "[Editor]\n"
                               "Version=560\n"
                               "Clef=3\n"
                               "NoteX=20\n"
                               "Path=/old\n"
                               "File1=/old/a.mid\n"
                               "[Tonewire]\n"
                               "Config=D1,1\n";
    put(before);
    ASSERT_EQ(LoadSettings(false, engine, env), 0);
    EXPECT_FALSE(Settings().FirstRun);
    EXPECT_EQ(Settings().editor.NoteX, 20);
    EXPECT_EQ(Settings().RecentFiles[0], "/old/a.mid");
    EXPECT_TRUE(env.changedTo.empty()) << "a file named on the command line: the path is not applied";
    EXPECT_EQ(engine.checked, std::vector<std::string>{"D1,1"});

    // Four entries are always written, so the two empty ones must appear below as "File3=" and
    // "File4=".
    Settings().RecentFiles = {"/home/me/songs/b.mid", "/old/a.mid", "", ""};
    SaveSettings(engine, env);
    EXPECT_EQ(env.busy, 0);
    // Path and File1 change where they stand, while the new File2 to File4 go to the end of
    // [Editor], before the next section.
    EXPECT_EQ(contents(), "; my settings\n"
                          "[Editor]\n"
                          "Version=560\n"
                          "Clef=3\n"
                          "NoteX=20\n"
                          "Path=/home/me/songs\n"
                          "File1=/home/me/songs/b.mid\n"
                          "File2=/old/a.mid\n"
                          "File3=\n"
                          "File4=\n"
                          "[Tonewire]\n"
                          "Config=D1,1\n");

    // The same directory again: Path stays as it is.
    env.cwd = "/home/me/songs";
    // A second save with nothing changed must reproduce the file exactly, which would catch keys
    // being added twice or moved.
    const std::string now = contents();
    SaveSettings(engine, env);
    EXPECT_EQ(contents(), now);
}

// When the current directory is on a removable drive, saving leaves the stored Path alone instead
// of replacing or deleting it.
TEST_F(SettingsFile, RemovableDirectoryIsNeverStored)
{
    put("[Editor]\nVersion=560\nClef=3\nPath=/old\n");
    LoadSettings(true, engine, env);
    env.cwd = "/media/floppy/songs";
    env.removable = true;
    SaveSettings(engine, env);
    EXPECT_EQ(value("Editor", "Path"), "/old");
}

// Any one of three reasons leads to the full write: a version below 560, the dirty mark, or a
// first run. The last row has none of them and must get the small save.
TEST_F(SettingsFile, FullRewriteForAnOlderVersionOrChangedSettings)
{
    struct Row {
        const char *name;
        const char *file;
        bool dirty;
        bool full;
    } rows[] = {
        {"older version", "[Editor]\nVersion=512\nClef=3\n", false, true},
        {"dirty", "[Editor]\nVersion=560\nClef=3\n", true, true},
        {"first run (clef 7 in the file)", "[Editor]\nVersion=560\nClef=7\n", false, true},
        {"current and clean", "[Editor]\nVersion=560\nClef=3\n", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        put(r.file);
        // Clears what the previous row left behind, above all its dirty and first-run marks, which
        // would force a full write in this row too.
        ResetSettings();
        LoadSettings(false, engine, env);
        // Set after loading, so the mark stands for a change the user made to settings already
        // loaded.
        Settings().SettingsDirty = r.dirty;
        SaveSettings(engine, env);
        EXPECT_EQ(value("Editor", "Version"), "560");
        // No row's file contains RelStart or a [Tonewire] section, so finding them afterwards
        // proves that the full write took place.
        EXPECT_EQ(value("Editor", "RelStart"), r.full ? "0" : "<absent>");
        EXPECT_EQ(value("Tonewire", "Config"), r.full ? "D2,1" : "<absent>");
    }
}

// A record filter whose low byte is 255 is replaced by the default 228: 511 is 0x1FF, its low byte
// is 0xFF, so it is replaced, while 36 is kept. Clef 7, or no Clef at all, means a first run and
// gives treble and bass; other values are read as bits, so 5 is treble and alto, and 6 is bass and
// alto.
TEST_F(SettingsFile, RecordFilterAndClefRules)
{
    struct Row {
        const char *name;
        const char *lines;
        int recFltr;
        bool firstRun, treble, bass, alto;
    } rows[] = {
        {"absent keys", "", 228, true, true, true, false},
        {"filter 255", "RecFltr=255\nClef=1\n", 228, false, true, false, false},
        {"filter 511 has low byte 255", "RecFltr=511\nClef=2\n", 228, false, false, true, false},
        {"filter kept", "RecFltr=36\nClef=5\n", 36, false, true, false, true},
        {"filter not a number", "RecFltr=x\nClef=7\n", 228, true, true, true, false},
        {"clef 6", "Clef=6\n", 228, false, false, true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        put(std::string("[Editor]\n") + r.lines);
        ResetSettings();
        LoadSettings(false, engine, env);
        const SettingsState &s = Settings();
        EXPECT_EQ(s.editor.RecFltr, r.recFltr);
        EXPECT_EQ(s.FirstRun, r.firstRun);
        EXPECT_EQ(s.trebleClef, r.treble);
        EXPECT_EQ(s.bassClef, r.bass);
        EXPECT_EQ(s.altoClef, r.alto);
    }
}

// Four old keys hold 1 in the file but must load as 0, and even a full write must not touch their
// lines. SysExSize is different: it is still read as 32, though it is not among the keys written.
TEST_F(SettingsFile, RetiredKeysReadAsZeroAndAreNeverWritten)
{
    put("[Editor]\nVersion=512\nClef=3\nARewind=1\nWarnQV=1\nUseBank=1\nFreeWhl=1\nSysExSize=32\n");
    LoadSettings(false, engine, env);
    const EditorSettings &e = Settings().editor;
    EXPECT_EQ(e.ARewind, 0);
    EXPECT_EQ(e.WarnQV, 0);
    EXPECT_EQ(e.UseBank, 0);
    EXPECT_EQ(e.FreeWhl, 0);
    EXPECT_EQ(e.SysExSize, 32);
    SaveSettings(engine, env); // a full write: older version
    EXPECT_EQ(value("Editor", "ARewind"), "1") << "left as it was";
    EXPECT_EQ(value("Editor", "UseBank"), "1");
    EXPECT_EQ(value("Editor", "SysExSize"), "32");
}

// No file exists at the start, so this is a first run and the save writes every key without the
// dirty mark being set.
TEST_F(SettingsFile, ValuesRoundTrip)
{
    LoadSettings(false, engine, env);
    EditorSettings &e = Settings().editor;
    // Stored as 65535, the unsigned form of the 16 bits, and expected to come back as -1 after the
    // reload.
    e.MiddleC = -1;
    e.NoteClr1 = 0x00FF8040;
    e.NoteClr3 = -1;
    e.TimeFmt = 4;
    std::snprintf(e.SXExt, sizeof e.SXExt, "SYS");
    Settings().bassClef = false;
    SaveSettings(engine, env);
    EXPECT_EQ(value("Editor", "MiddleC"), "65535") << "16 bits written unsigned";
    EXPECT_EQ(value("Editor", "NoteClr3"), "-1") << "colours are signed longs";
    EXPECT_EQ(value("Editor", "Clef"), "1") << "the treble clef alone";

    // Without this reset the checks below could pass on values still in memory rather than on
    // those read from the file.
    ResetSettings();
    LoadSettings(false, engine, env);
    EXPECT_EQ(Settings().editor.MiddleC, -1);
    EXPECT_EQ(Settings().editor.NoteClr1, 0x00FF8040);
    EXPECT_EQ(Settings().editor.NoteClr3, -1);
    EXPECT_EQ(Settings().editor.TimeFmt, 4);
    EXPECT_STREQ(Settings().editor.SXExt, "SYS");
}

// The field holds three characters and the closing zero, so "MIDX" has to be cut, not allowed to
// run over or be refused.
TEST_F(SettingsFile, LongExtensionIsCutToThreeCharacters)
{
    put("[Editor]\nSXExt=MIDX\n");
    LoadSettings(false, engine, env);
    EXPECT_STREQ(Settings().editor.SXExt, "MID");
}

// The engine's answer is the return value of LoadSettings. The key is present but empty here, and
// that must not be taken for a missing key, which would hand on "D0,0".
TEST_F(SettingsFile, EngineCheckDecidesTheLoad)
{
    put("[Tonewire]\nConfig=\n");
    engine.result = 1;
    EXPECT_EQ(LoadSettings(false, engine, env), 1);
    EXPECT_EQ(engine.checked, std::vector<std::string>{""}) << "an empty configuration is handed on as empty";
}

// ---- Placements ----

class FakeWindows : public PlacementWindows {
public:
    // What getPlacement reports; a window not in the map has no placement, and saving has to skip
    // it.
    std::map<MdiWindow, WindowPlacement> placements;
    // What the code under test applied, kept apart from the input so that a test can also see that
    // a window was left alone.
    std::map<MdiWindow, WindowPlacement> set;
    std::map<MdiWindow, bool> fixedSize;
    int active = 0;
    std::vector<MdiWindow> focused;
    bool getPlacement(MdiWindow w, WindowPlacement &p) override
    {
        auto it = placements.find(w);
        if (it == placements.end())
            return false;
        p = it->second;
        return true;
    }
    void setPlacement(MdiWindow w, const WindowPlacement &p) override { set[w] = p; }
    // The lookup creates a false entry for a window not yet listed, so every window has a sizing
    // border unless the test marks it as fixed.
    bool hasSizingBorder(MdiWindow w) override { return !fixedSize[w]; }
    void currentSize(MdiWindow, int &width, int &height) override
    {
        // 300 by 200 differs on purpose from the 400 by 300 of sample(), so a kept size can be
        // told from a restored one.
        width = 300;
        height = 200;
    }
    int activeChild() override { return active; }
    void focusWindow(MdiWindow w) override { focused.push_back(w); }
};

// The negative positions check that signed 16-bit values survive; in the hexadecimal text each -1
// is FFFF.
WindowPlacement sample()
{
    WindowPlacement p;
    p.flags = 2;
    p.showCmd = 1;
    p.minX = p.minY = -1;
    p.maxX = p.maxY = -1;
    p.left = 10;
    p.top = 20;
    p.right = 410;
    p.bottom = 320;
    return p;
}

// 22 bytes little-endian: length 22, flags 2, show 1, -1 x 4, 10, 20, 410, 320.
constexpr const char *kSampleHex = "160002000100FFFFFFFFFFFFFFFF0A0014009A014001";

// Each window that reports a placement gets one line in [Placements], and the active child's
// number goes to CurWnd. An old section named after a window, such as [Track List], is deleted on
// the way.
TEST_F(SettingsFile, SavePlacementsWritesHexAndCurWnd)
{
    put("[Track List]\nx=1\n[Editor]\nVersion=560\n");
    FakeWindows windows;
    windows.placements[MdiWindow::TrackList] = sample();
    windows.placements[MdiWindow::PianoRoll] = sample();
    windows.active = 3;
    SavePlacements(windows);
    EXPECT_EQ(value("Placements", "Track List"), kSampleHex);
    EXPECT_EQ(value("Placements", "Piano Roll"), kSampleHex);
    EXPECT_EQ(value("Placements", "Event List"), "<absent>") << "no placement, nothing written";
    EXPECT_EQ(value("Track List", "x"), "<absent>") << "the old section of that name is gone";
    EXPECT_EQ(value("Editor", "CurWnd"), "3");
}

TEST_F(SettingsFile, RestorePlacementsAcceptsOnlyWholeRecords)
{
    // A whole record is 22 bytes, or 44 digits; 43 digits leave the last byte half finished, so
    // the entry must be ignored.
    const std::string shortByOne = std::string(kSampleHex).substr(0, 43);
    put(std::string("[Placements]\n") + "Track List=" + kSampleHex + "\n" + "Event List=" + shortByOne + "\n" +
        "Piano Roll=16 00 02 00 01 00 ff ff ff ff ff ff ff ff 0a 00 14 00 9a 01 40 01\n" +
        "Audition Patches=" + kSampleHex + "00\n" + "[Editor]\nCurWnd=2\n");
    FakeWindows windows;
    RestorePlacements(windows);
    ASSERT_EQ(windows.set.count(MdiWindow::TrackList), 1u);
    const WindowPlacement &t = windows.set[MdiWindow::TrackList];
    EXPECT_EQ(t.length, 22);
    // The stored record has flags 2, so the zero here comes from restoring and not from the data.
    EXPECT_EQ(t.flags, 0) << "flags are cleared";
    EXPECT_EQ(t.showCmd, 1);
    EXPECT_EQ(t.left, 10);
    EXPECT_EQ(t.bottom, 320);
    EXPECT_EQ(windows.set.count(MdiWindow::EventList), 0u) << "one digit short";
    EXPECT_EQ(windows.set.count(MdiWindow::PianoRoll), 1u) << "blanks and lower case are hexadecimal text too";
    EXPECT_EQ(windows.set.count(MdiWindow::AuditionPatches), 0u) << "23 bytes";
    // CurWnd 2 focuses the Event List even though its own placement was refused: the two are
    // handled separately.
    EXPECT_EQ(windows.focused, std::vector<MdiWindow>{MdiWindow::EventList});
}

// A window without a sizing border takes only the position from the record. Its right and bottom
// come from the current size, 10 + 300 = 310 and 20 + 200 = 220, instead of the stored 410 and
// 320.
TEST_F(SettingsFile, RestoringAFixedSizeWindowMovesItOnly)
{
    put(std::string("[Placements]\nAudition Patches=") + kSampleHex + "\n[Editor]\nCurWnd=4\n");
    FakeWindows windows;
    windows.fixedSize[MdiWindow::AuditionPatches] = true;
    RestorePlacements(windows);
    const WindowPlacement &a = windows.set[MdiWindow::AuditionPatches];
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(a.right, 310) << "current width 300 kept";
    EXPECT_EQ(a.bottom, 220) << "current height 200 kept";
    EXPECT_TRUE(windows.focused.empty()) << "CurWnd 4 names no window";
}

TEST(Placement, EncodeDecodeRoundTrip)
{
    const WindowPlacement p = sample();
    const auto bytes = EncodePlacement(p);
    const WindowPlacement q = DecodePlacement(bytes.data());
    // Comparing the encoded bytes covers each stored field at once, without an equality operator
    // for the struct.
    EXPECT_EQ(EncodePlacement(q), bytes);
    EXPECT_EQ(q.minX, -1);
    EXPECT_EQ(q.right, 410);
}

} // namespace

// Each row stores one number and names the field it must end up in. Wrapping to 16 bits, falling
// back to the default and moving to the nearest allowed value give different results, so the rows
// show which rule applies to which key.
TEST_F(SettingsFile, ValuesOutsideTheirRangesAreMendedOnLoading)
{
    struct Row {
        const char *key;
        const char *stored;
        // A pointer to member lets one loop check a different field in each row.
        int16_t EditorSettings::*field;
        int16_t expected;
    };
    // NumKeys shows the 16-bit rule: 40000 still fits as an unsigned value and reads as 40000 -
    // 65536 = -25536, while 100000 does not fit and gives the default 76. RecFltr -50 goes to its
    // default 228, but ThruPort -3 goes to 0.
    const Row rows[] = {
        {"Timer", "-50", &EditorSettings::Timer, 1},
        {"Timer", "100000", &EditorSettings::Timer, 20},
        {"SyncMode", "77", &EditorSettings::SyncMode, 2},
        {"NumKeys", "100000", &EditorSettings::NumKeys, 76},   // no range: beyond 16 bits, the default
        {"NumKeys", "40000", &EditorSettings::NumKeys, -25536}, // a 16-bit value read back as written
        {"MiddleC", "65535", &EditorSettings::MiddleC, -1},     // -1 as "%u" writes it
        {"MiddleC", "-9", &EditorSettings::MiddleC, -2},
        {"NoteY", "8", &EditorSettings::NoteY, 9},              // odd heights only, raised
        {"NoteY", "4", &EditorSettings::NoteY, 5},
        {"NoteX", "0", &EditorSettings::NoteX, 4},
        {"MetCh1", "300", &EditorSettings::MetCh1, 15},
        {"MetVc2", "0", &EditorSettings::MetVc2, 1},
        {"ThruPort", "-3", &EditorSettings::ThruPort, 0},
        {"TimeFmt", "9", &EditorSettings::TimeFmt, 4},
        {"Thru", "7", &EditorSettings::Thru, 1},                 // a flag: any nonzero number is on
        {"SendClk", "-1", &EditorSettings::SendClk, 1},
        {"RecFltr", "-50", &EditorSettings::RecFltr, 228},
        {"SXDelay", "5000", &EditorSettings::SXDelay, 1000},
        {"CountIn", "21", &EditorSettings::CountIn, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.stored);
        ResetSettings();
        // Clef 3 and Version 560 keep the row from being a first run or an old file, so only the
        // one key under test is unusual.
        put(std::string("[Editor]\nClef=3\nVersion=560\n") + row.key + "=" + row.stored + "\n");
        ASSERT_EQ(LoadSettings(false, engine, env), 0);
        EXPECT_EQ(Settings().editor.*row.field, row.expected);
    }

    // What was mended is written back mended, never wrapped.
    ResetSettings();
    // Version 1 forces a full write, so all three mended values reach the file. Cut to 16 bits
    // unsigned they would have read 65486 for Timer and 34464 for NumKeys.
    put("[Editor]\nClef=3\nVersion=1\nTimer=-50\nNumKeys=100000\nSyncMode=77\n");
    ASSERT_EQ(LoadSettings(false, engine, env), 0);
    SaveSettings(engine, env);
    EXPECT_EQ(value("Editor", "Timer"), "1");
    EXPECT_EQ(value("Editor", "NumKeys"), "76");
    EXPECT_EQ(value("Editor", "SyncMode"), "2");
}

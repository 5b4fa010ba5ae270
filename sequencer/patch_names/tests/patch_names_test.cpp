/*
 * Checks the patch-name code without windows or MIDI devices. The fixture gives its tests a
 * temporary settings folder, resets the shared settings and patch state, and catches messages in a
 * recorder, while FakeEngine supplies device names and cache tables. Sets come from the controls
 * library's own resources, with a hand-built drum set as an optional second one. A test that needs
 * certain assignments writes the settings file before it calls LoadPatchNames, because the file is
 * read only during that call.
 */
#include "sequencer/patch_names/patch_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/settings/settings.h"

namespace fs = std::filesystem;
using namespace sequencer;

namespace {

// A second set, built here: "Drums" with three programs in bank 0 and one without bank.
const std::vector<uint8_t> kDrumSet = [] {
    std::vector<uint8_t> b;
    auto text = [&](const char *s) {
        b.insert(b.end(), s, s + std::strlen(s));
        b.push_back(0);
    };
    text("Drums");
    // The lower-case "room kit" shows whether sorting ignores case: by plain byte values it would
    // come after "Standard Kit". The 0xFF bank shows that this byte does not end the set inside an
    // entry.
    for (auto [program, bank, name] : {std::tuple{0, 0, "Standard Kit"}, std::tuple{8, 0, "room kit"},
                                       std::tuple{16, 0, "Power Kit"}, std::tuple{5, 0xFF, "Brush Kit"}}) {
        b.push_back(static_cast<uint8_t>(program));
        b.push_back(static_cast<uint8_t>(bank));
        text(name);
    }
    b.push_back(0xFF);
    return b;
}();

// The library's sets, and optionally the drum set as the second.
PatchSetLookup libraryLookup(bool withDrums)
{
    return [withDrums](unsigned id, size_t *size) -> const uint8_t * {
        // Takes the number right after the first set, so the drums become index 1 and the loader's
        // unbroken search reaches them.
        if (withDrums && id == kFirstPatchSet + 1) {
            *size = kDrumSet.size();
            // Parsed entries point into these bytes, which is why the set is a constant at
            // namespace scope and not a local.
            return kDrumSet.data();
        }
        return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size);
    };
}

class FakeEngine : public PatchEngine {
public:
    std::vector<std::string> devices{"MIDI Mapper", "Synth Port"};
    // Keyed by port; a port without an entry reports that it has no cache table.
    std::map<int, std::vector<uint8_t>> tables;
    int cleared = 0;
    int outputPortCount() override { return static_cast<int>(devices.size()); }
    std::string outputDeviceName(int port) override { return devices.at(static_cast<size_t>(port)); }
    bool patchCacheTable(int port, uint8_t *table, size_t size) override
    {
        auto it = tables.find(port);
        if (it == tables.end())
            return false;
        // Reads size bytes whatever the stored length, so a test's table must hold at least the
        // 1024 that ReportPatchCache asks for.
        std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(size), table);
        return true;
    }
    void clearLastError() override { ++cleared; }
};

class Recorder : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return platform::MessageAnswer::Ok;
    }
    // Must not return, so a fatal exit ends the test program at once.
    [[noreturn]] void fatalExit(const char *) override { std::abort(); }
};

class PatchNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char templ[] = "/tmp/qv_patches_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // Points the settings path at the temporary folder, so that LoadPatchNames reads the
        // quaverly.ini written by settingsFile().
        setenv("QUAVERLY_HOME", dir.c_str(), 1);
        ResetSettings();
        ResetPatchNames();
        platform::SetMessagePresenter(&recorder);
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and is destroyed after this, so the presenter
        // must let go of it here.
        platform::SetMessagePresenter(nullptr);
        unsetenv("QUAVERLY_HOME");
        fs::remove_all(dir);
        // The sets and assignments are shared by the whole program and would otherwise reach the
        // next test.
        ResetPatchNames();
        ResetSettings();
    }
    void settingsFile(const std::string &text) { std::ofstream(dir + "/quaverly.ini") << text; }

    std::string dir;
    FakeEngine engine;
    Recorder recorder;
};

TEST_F(PatchNames, LoadsTheGeneralMidiSetOfTheLibrary)
{
    LoadPatchNames(libraryLookup(false), engine);
    ASSERT_EQ(LoadedPatchSets().size(), 1u);
    const PatchNameSet &gm = LoadedPatchSets()[0];
    EXPECT_EQ(gm.name, "General MIDI");
    ASSERT_EQ(gm.entries.size(), 128u);
    EXPECT_EQ(gm.entries[77].program, 77);
    EXPECT_EQ(gm.entries[77].bank, kNoBank);
    // The spelling is the one in the library's resource and has to match as it stands.
    EXPECT_STREQ(gm.entries[77].name, "Skakuhachi");
}

TEST_F(PatchNames, NameTextWithAndWithoutNumber)
{
    // Patch 0xFF00 is program 0 without a bank, shown as 1 with base 1 and as 0 with base 0. The
    // last row asks for bank 0, which the library's set does not use, so only a number comes back.
    struct Row {
        const char *name;
        int patchBase;
        int channel;
        uint16_t patch;
        bool withNumber;
        const char *text;
        int result;
    } rows[] = {
        {"named, with number", 1, 0, 0xFF00, true, "1:Acoustic Grand Piano", 1},
        {"named, without number", 1, 0, 0xFF00, false, "Acoustic Grand Piano", 1},
        {"base 0", 0, 0, 0xFF7F, true, "127:Gunshot", 1},
        {"numbers channel, without number", 1, 9, 0xFF05, false, "Patch #6", 0},
        {"numbers channel, with number", 1, 9, 0xFF05, true, "6", 0},
        {"a bank the set does not have", 1, 0, 0x0005, false, "Patch #6", 0},
    };
    // Keys count from 1: Chan10 is channel 9 in the rows above.
    settingsFile("[MIDI Mapper Patches]\nChan10=Numbers\n");
    LoadPatchNames(libraryLookup(false), engine);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Can change after loading, since PatchNameText reads the base at each call.
        Settings().editor.PatchBse = static_cast<int16_t>(r.patchBase);
        char buf[64];
        EXPECT_EQ(PatchNameText(0, r.channel, r.patch, buf, sizeof buf, r.withNumber), r.result);
        EXPECT_STREQ(buf, r.text);
    }
}

TEST_F(PatchNames, NameIsCutToTheBuffer)
{
    LoadPatchNames(libraryLookup(false), engine);
    char buf[8];
    EXPECT_EQ(PatchNameText(0, 0, 0xFF00, buf, sizeof buf, true), 1);
    // Eight bytes hold seven characters and the terminating zero; the result is still 1 because
    // the name was found.
    EXPECT_STREQ(buf, "1:Acous");
}

TEST_F(PatchNames, SectionsAssignSetsPerPortAndChannel)
{
    settingsFile("[MIDI Mapper Patches]\n"
                 "Chan1=Drums\n"
                 "Chan2=drums\n"       // not the exact name: the first set
                 "Chan3=Orchestra\n"   // unknown: the first set
                 "Chan10=Numbers\n"
                 "[Synth Port Patches]\n"
                 "Chan16=Drums\n");
    LoadPatchNames(libraryLookup(true), engine);
    ASSERT_EQ(LoadedPatchSets().size(), 2u);
    // Port 2 lies beyond the two devices of the engine, so it has no set even though the index is
    // within range.
    struct Row {
        int port, channel;
        const char *set; // nullptr: numbers only
    } rows[] = {
        {0, 0, "Drums"},        {0, 1, "General MIDI"}, {0, 2, "General MIDI"}, {0, 9, nullptr},
        {0, 10, "General MIDI"}, {1, 15, "Drums"},      {1, 0, "General MIDI"}, {2, 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "port " << r.port << " channel " << r.channel);
        const PatchNameSet *set = PatchSetFor(r.port, r.channel);
        if (r.set) {
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->name, r.set);
        } else {
            EXPECT_EQ(set, nullptr);
        }
    }
    // Program 8 in bank 0 shows as 9, which relies on a base of 1 after ResetSettings.
    EXPECT_EQ(PatchNameString(0, 0, 0x0008, true), "9:room kit");
    EXPECT_EQ(PatchNameString(0, 0, 0xFF08, true), "9") << "program 8 without bank is not in the drum set";

    // Reloading after a change of devices keeps the sets and redoes the assignment.
    engine.devices = {"Synth Port"};
    // "Synth Port" has moved from port 1 to port 0 and takes its section along. The lookup no
    // longer offers the drums, so finding them below proves that the sets were not read again.
    LoadPatchNames(libraryLookup(false), engine);
    EXPECT_EQ(LoadedPatchSets().size(), 2u) << "the sets are loaded once";
    EXPECT_EQ(PatchSetFor(0, 15)->name, "Drums");
    // Port 1 had sets before this load, so a null here shows that old assignments are cleared.
    EXPECT_EQ(PatchSetFor(1, 0), nullptr);
}

TEST_F(PatchNames, WithoutPortsPortZeroGetsTheFirstSet)
{
    engine.devices.clear();
    LoadPatchNames(libraryLookup(false), engine);
    // The fallback covers all sixteen channels of port 0 and leaves port 1 without a set.
    for (int c = 0; c < kPatchChannels; ++c)
        ASSERT_NE(PatchSetFor(0, c), nullptr);
    EXPECT_EQ(PatchSetFor(1, 0), nullptr);
}

TEST_F(PatchNames, WithoutSetsEveryChannelShowsNumbers)
{
    // Null for the first number ends the search at once, which leaves no first set to assign.
    LoadPatchNames([](unsigned, size_t *) -> const uint8_t * { return nullptr; }, engine);
    EXPECT_TRUE(LoadedPatchSets().empty());
    EXPECT_EQ(PatchNameString(0, 0, 0xFF00, false), "Patch #1");
}

TEST_F(PatchNames, ListsInSetOrderOrSortedAndSelectByValue)
{
    settingsFile("[MIDI Mapper Patches]\nChan1=Drums\n");
    LoadPatchNames(libraryLookup(true), engine);

    TextPatchList list;
    FillPatchList(list, 0, 0, 0x0010);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Standard Kit", "room kit", "Power Kit", "Brush Kit"}));
    // 0x0010 is program 16 in bank 0, the third entry in the set's own order.
    EXPECT_EQ(list.selected, 2);
    EXPECT_TRUE(list.redraw);
    EXPECT_EQ(ReadSelectedPatch(list, 0, 0), 0x0010);

    // The setting acts on the next fill; the rows already in the list do not move.
    Settings().editor.SortPatch = 1;
    FillPatchList(list, 0, 0, 0xFF05);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Brush Kit", "Power Kit", "room kit", "Standard Kit"}))
        << "alphabetical, case ignored";
    EXPECT_EQ(list.selected, 0);
    // Row 0 is now "Brush Kit", while entry 0 of the set is "Standard Kit"; the right value shows
    // that reading goes by name and not by row.
    EXPECT_EQ(ReadSelectedPatch(list, 0, 0), 0xFF05);

    // 0x0063 is program 99 in bank 0.
    SelectPatchInList(list, 0, 0, 0x0063);
    EXPECT_EQ(list.selected, -1) << "a patch the set does not name clears the selection";
    EXPECT_EQ(ReadSelectedPatch(list, 0, 0), -1);

    FillPatchList(list, 0, 1, 0xFF00); // channel 2: General MIDI
    EXPECT_EQ(list.count(), 128);
    // Sorting is still on, so the selected text is checked and no fixed row is assumed.
    EXPECT_EQ(list.text(list.current()), "Acoustic Grand Piano");
    Settings().editor.SortPatch = 0;
    FillPatchList(list, 0, 1, 0xFF00);
    // Unsorted, the row equals the entry's index, 77 in the library's set.
    EXPECT_EQ(list.text(77), "Skakuhachi");
}

TEST_F(PatchNames, CacheReportNamesTheMissingPrograms)
{
    std::vector<uint8_t> table(1024, 0);
    for (int program : {0, 5, 127}) {
        table[2 * program] = 1; // requested
    }
    // Offset 510 is the loaded word of program 127. It now equals the requested one, so only 0 and
    // 5 remain, printed as 1 and 6 with base 1.
    table[256 + 2 * 127] = 1; // 127 was loaded
    EXPECT_EQ(PatchCacheReportText(table.data(), table.size(), 1), "Couldn't load the following patches: 1 6");
    EXPECT_EQ(PatchCacheReportText(table.data(), table.size(), 0), "Couldn't load the following patches: 0 5");

    Settings().editor.WarnCache = 0;
    // Only port 1 has a table, so the report also has to pass over port 0 without stopping.
    engine.tables[1] = table;
    ReportPatchCache(engine);
    EXPECT_TRUE(recorder.texts.empty()) << "only with Warn if Patch Cache Fails";
    EXPECT_EQ(engine.cleared, 0);

    Settings().editor.WarnCache = 1;
    ReportPatchCache(engine);
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"Couldn't load the following patches: 1 6"});
    // Cleared once for the whole report, not once per port.
    EXPECT_EQ(engine.cleared, 1);
}

TEST_F(PatchNames, LongCacheReportIsShownWhole)
{
    // With base 1 the report has 36 characters of heading and 404 of numbers, 440 in all.
    std::vector<uint8_t> table(1024, 0);
    for (int program = 0; program < 128; ++program)
        table[2 * program] = 1; // nothing was loaded
    Settings().editor.WarnCache = 1;
    engine.tables[0] = table;
    ReportPatchCache(engine);
    ASSERT_EQ(recorder.texts.size(), 1u);
    // The end of the text is checked because cutting would lose it first.
    EXPECT_EQ(recorder.texts[0].substr(recorder.texts[0].size() - 8), " 127 128");
}

TEST(PatchNameSetFormat, RejectsTruncatedSets)
{
    PatchNameSet set;
    // The whole set must parse first, so that the failures below come from the cuts alone.
    ASSERT_TRUE(ParsePatchNameSet(kDrumSet.data(), kDrumSet.size(), set));
    EXPECT_EQ(set.entries.size(), 4u);
    // The cuts fall before the name, inside "Drums", after the first entry's program and bank, and
    // just before the end byte. In the last case all four entries are read, yet the set is
    // refused.
    for (size_t cut : {size_t(0), size_t(3), size_t(8), kDrumSet.size() - 1})
        EXPECT_FALSE(ParsePatchNameSet(kDrumSet.data(), cut, set)) << "cut at " << cut;
}

} // namespace

// The request list in the settings file and the Customize dialog's working list.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"
#include "sysex/sysex_requests.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Gives each test its own folder, named by process and test. The settings file itself is not
// created, so a test decides whether it starts with one.
class RequestFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("qv_sysex_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process number may have left, since an old
        // settings file would change the results.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "quaverly.ini").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Reads the raw file, so the layout is checked without going through the profile functions
    // that wrote it.
    std::string text()
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    std::string file;
};

TEST_F(RequestFile, AFileWithoutTheSectionGetsTheBuiltInListInTableOrder)
{
    // No NumSysExec means a count of 0, which makes ReadRequests write the built-in list next to
    // the existing section.
    std::ofstream(file) << "[Editor]\nSXDelay=50\n";
    const auto list = sysex::ReadRequests(file);
    ASSERT_EQ(list.size(), 22u);
    EXPECT_EQ(list[0].name, "MT-32 Patch Memory");
    EXPECT_EQ(list[0].send, "F04110161105000003000078F7");
    EXPECT_EQ(list[10].name, "SC Receive Note On/Off");
    EXPECT_EQ(list[21].name, "FM MIDI Synth All Banks");
    EXPECT_EQ(list[21].send, "F000005B7F011100007800F7");
    const std::string ini = text();
    EXPECT_NE(ini.find("SXDelay=50"), std::string::npos) << "other sections survive";
    // Checks the order in the file as well: the count first, then each Name directly before its
    // Send. List index 0 corresponds to key 001.
    EXPECT_NE(ini.find("[SysExecs]\nNumSysExec=22\nName001=MT-32 Patch Memory\nSend001=F04110161105000003000078F7\n"),
              std::string::npos)
        << ini;
    EXPECT_EQ(sysex::StoredRequestBytes(file, 1),
              (Bytes{0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x78, 0xF7}));
}

TEST_F(RequestFile, MissingKeysReadAsQuestionMarksAndAnEmptyListIsWrittenAgain)
{
    // Promises two entries but has keys for one. The count decides the length of the list, and the
    // absent pair is filled with "?".
    std::ofstream(file) << "[SysExecs]\nNumSysExec=2\nName001=Mine\nSend001=F0 41 F7\n";
    const auto list = sysex::ReadRequests(file);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Mine");
    EXPECT_EQ(list[1].name, "?");
    EXPECT_EQ(list[1].send, "?");
    // After F0 the next pair is a blank and 4, which is no pair of digits, so reading ends there.
    EXPECT_EQ(sysex::StoredRequestBytes(file, 1), Bytes{0xF0}) << "cut at the space";
    EXPECT_TRUE(sysex::StoredRequestBytes(file, 2).empty());

    sysex::WriteRequests(file, {});
    // The default of -1 tells a stored 0 from a key that is not there.
    EXPECT_EQ(GetPrivateProfileInt("SysExecs", "NumSysExec", -1, file.c_str()), 0);
    EXPECT_EQ(sysex::ReadRequests(file).size(), 22u) << "NumSysExec 0 brings the built-in list back";
}

TEST(RequestBytes, PairsFromTheStartUntilTheFirstOtherCharacter)
{
    struct Row {
        const char *send;
        Bytes bytes;
    } rows[] = {
        {"F07E7F0601F7", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"f07e", {0xF0, 0x7E}},
        {"F0 41", {0xF0}},
        {"F041F", {0xF0, 0x41}}, // a lone digit at the end is dropped
        {"F04G10", {0xF0}},      // a lone digit before a bad character too
        {"?", {}},
        {"", {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.send);
        EXPECT_EQ(sysex::RequestBytes(r.send), r.bytes);
    }
    // 300 digits would make 150 bytes; the limit stops at 127.
    EXPECT_EQ(sysex::RequestBytes(std::string(300, '7')).size(), 127u);
}

TEST(CustomizeList, TypedRequestsAreStoredAsUpperCasePairsAndShownSpaced)
{
    sysex::CustomizeList list;
    // By character code "Z" comes before "a", so alpha in front proves that case is ignored.
    list.openEntries({"Zeta\tF07E7F0601F7", "alpha\tF0410F7"});
    ASSERT_EQ(list.entries(), (std::vector<std::string>{"alpha\tF0410F7", "Zeta\tF07E7F0601F7"}));
    EXPECT_EQ(list.titleField(), "alpha");
    // Seven digits read as F0, 41, 0F and a lone 7, which becomes 07. RequestBytes would drop that
    // last digit.
    EXPECT_EQ(list.requestField(), "F0 41 0F 07 ") << "read by the hexadecimal text rules";

    ASSERT_TRUE(list.newEntry());
    EXPECT_EQ(list.entries().front(), "\t");
    EXPECT_EQ(list.focus(), sysex::CustomizeList::Focus::Title);
    list.typeTitle("Identity");
    list.typeRequest("f0 7e 7f 06 01 f7 ; identity request");
    // Clicks Zeta while an edit is pending. The commit moves Identity from the top to index 1, and
    // the list stays on it instead of following the click.
    ASSERT_TRUE(list.select(2));
    EXPECT_EQ(list.entries(),
              (std::vector<std::string>{"alpha\tF0410F7", "Identity\tF07E7F0601F7", "Zeta\tF07E7F0601F7"}));
    EXPECT_EQ(list.current(), 1) << "the stored entry is current and shown again";
    EXPECT_EQ(list.requestField(), "F0 7E 7F 06 01 F7 ");
    EXPECT_FALSE(list.modified());

    // With nothing modified now, the same click does move to Zeta.
    ASSERT_TRUE(list.select(2));
    EXPECT_EQ(list.titleField(), "Zeta");
}

TEST(CustomizeList, AnInvalidEntryBlocksOkNewAndSelectionUntilCorrected)
{
    struct Row {
        const char *title, *request;
        sysex::CustomizeList::Focus focus;
    } rows[] = {
        {"", "F0 F7", sysex::CustomizeList::Focus::Title},
        {"Bad", "F0, F7", sysex::CustomizeList::Focus::Request},
        {"None", "  ; nothing", sysex::CustomizeList::Focus::Request},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.request);
        sysex::CustomizeList list;
        list.openEntries({"One\tF001F7", "Two\tF002F7"});
        ASSERT_TRUE(list.newEntry());
        list.typeTitle(r.title);
        list.typeRequest(r.request);
        std::vector<sysex::RequestEntry> out;
        // All three operations begin with the same commit. A failed commit keeps the typed text
        // and the modified flags, so each attempt meets the same error again.
        EXPECT_FALSE(list.finish(out));
        EXPECT_FALSE(list.newEntry());
        EXPECT_FALSE(list.select(2));
        // The click had already set the selection to 2; the failed commit put it back to the entry
        // at 0.
        EXPECT_EQ(list.selection(), 0) << "the entry being edited is selected again";
        EXPECT_EQ(list.focus(), r.focus);
        // One, Two and the entry being edited: the refused newEntry added nothing.
        EXPECT_EQ(list.entries().size(), 3u);
        list.typeTitle("Fixed");
        list.typeRequest("F0 03 F7");
        ASSERT_TRUE(list.finish(out));
        ASSERT_EQ(out.size(), 3u);
        // "Fixed" sorts before "One", so the corrected entry stays first.
        EXPECT_EQ(out[0].name, "Fixed");
        EXPECT_EQ(out[0].send, "F003F7");
    }
}

TEST(CustomizeList, AnUntouchedNewEntryIsKeptAndDeletingEverythingLeavesNone)
{
    sysex::CustomizeList list;
    list.openEntries({"One\tF001F7"});
    ASSERT_TRUE(list.newEntry());
    std::vector<sysex::RequestEntry> out;
    // Nothing was typed, so commit has nothing to check and the empty entry passes through as two
    // empty strings.
    ASSERT_TRUE(list.finish(out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "");
    EXPECT_EQ(out[0].send, "");

    // Removes the empty entry at index 0; One moves up into that place and is loaded.
    ASSERT_TRUE(list.deleteEntry());
    EXPECT_EQ(list.titleField(), "One");
    ASSERT_TRUE(list.deleteEntry());
    EXPECT_EQ(list.current(), -1);
    EXPECT_FALSE(list.deleteEntry());
    // Finishing an empty list succeeds, and out loses the two entries left from the first call.
    ASSERT_TRUE(list.finish(out));
    EXPECT_TRUE(out.empty());
}

TEST_F(RequestFile, TheCustomizeListIsReadEditedAndWrittenInTitleOrder)
{
    sysex::CustomizeList list;
    // The settings file does not exist yet, so open also writes the built-in list.
    list.open(file);
    ASSERT_EQ(list.entries().size(), 22u);
    EXPECT_EQ(list.titleField(), "FM MIDI Synth All Banks") << "sorted: the first title in order";
    // One deleted and one added keeps the number at 22, so the size alone would not reveal a
    // restored built-in list; the names below do.
    ASSERT_TRUE(list.deleteEntry());
    ASSERT_TRUE(list.newEntry());
    list.typeTitle("GM System On");
    list.typeRequest("F0 7E 7F 09 01 F7");
    std::vector<sysex::RequestEntry> out;
    ASSERT_TRUE(list.finish(out));
    sysex::WriteRequests(file, out);

    const auto back = sysex::ReadRequests(file);
    ASSERT_EQ(back.size(), 22u);
    EXPECT_EQ(back[0].name, "FM MIDI Synth Bank 1");
    // Searched by name, because its position follows from sorting and not from when it was added.
    const auto gm = std::find_if(back.begin(), back.end(), [](auto &e) { return e.name == "GM System On"; });
    ASSERT_NE(gm, back.end());
    EXPECT_EQ(gm->send, "F07E7F0901F7");
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end(), [](auto &a, auto &b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    }));
}

} // namespace

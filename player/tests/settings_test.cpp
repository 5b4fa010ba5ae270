// The player's settings in the shared settings file: first start, reading, and writing only
// what changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "player/core/player_settings.h"
#include "player_test_support.h"

namespace fs = std::filesystem;
using namespace player;

namespace {

// The fresh folder holds no settings file, so these are the values ReadSettings falls back on when
// nothing is stored.
TEST(PlayerSettingsTest, FirstStartLoopsNotAndResets)
{
    const fs::path file = player_test::FreshFolder("settings_first") / "quaverly.ini";
    const PlayerSettings s = ReadSettings(file.string());
    EXPECT_EQ(s.Loop, 0);
    EXPECT_EQ(s.Reset, 1);
    EXPECT_EQ(s.Icon, 1);
    EXPECT_EQ(s.Delay, 0);
    EXPECT_EQ(s.Shuffle, 0);
    EXPECT_EQ(s.Timer, 5);
    EXPECT_EQ(s.Chase, 1);
    EXPECT_EQ(s.Config, "D0,0");
}

// Covers values from three sections and both ends of the ranges: a Delay of 999 comes down to 300
// and a Timer of 0 goes up to 1. With Loop stored and Reset absent, Reset reads as -1, unlike the
// 1 of a first start.
TEST(PlayerSettingsTest, StoredValuesAreReadAndBroughtIntoRange)
{
    const fs::path file = player_test::FreshFolder("settings_read") / "quaverly.ini";
    player_test::WriteText(file, "[Player]\r\nLoop=1\r\nDelay=999\r\nTimer=0\r\nShuffle=1\r\nPath=/tmp/songs dir\r\n"
                                 "[Editor]\r\nThruPort=3\r\nThru=1\r\nChase=0\r\n[Tonewire]\r\nConfig=D0,65535\r\n");
    const PlayerSettings s = ReadSettings(file.string());
    EXPECT_EQ(s.Loop, 1);
    EXPECT_EQ(s.Reset, -1); // one of the two stored: the other is "on"
    EXPECT_EQ(s.Delay, 300);
    EXPECT_EQ(s.Timer, 1);
    EXPECT_EQ(s.Shuffle, 1);
    EXPECT_EQ(s.Path, "/tmp/songs dir");
    EXPECT_EQ(s.ThruPort, 3);
    EXPECT_EQ(s.Thru, 1);
    EXPECT_EQ(s.Chase, 0);
    EXPECT_EQ(s.Config, "D0,65535");
}

// Starts from a file with a comment line and a foreign entry, changes two settings, and checks
// both the raw text and the values read back.
TEST(PlayerSettingsTest, WritingTouchesOnlyWhatDiffersAndKeepsTheSequencersEntries)
{
    const fs::path dir = player_test::FreshFolder("settings_write");
    const fs::path file = dir / "quaverly.ini";
    const std::string before = "; the sequencer's\r\n[Editor]\r\nThru=0\r\nAReset=1\r\n[Player]\r\nDelay=4\r\n";
    player_test::WriteText(file, before);
    PlayerSettings s = ReadSettings(file.string());
    s.Delay = 4; // unchanged: not written again
    s.Thru = 1;
    s.Config = "D0,65535";
    // The folder passed here is what ends up stored as Path.
    ASSERT_TRUE(WriteSettings(s, dir.string(), file.string()));
    const std::string text = player_test::ReadText(file);
    // rfind from position 0 tests for a prefix. The comment, the order, AReset and the line ends
    // must survive, with Thru alone turned from 0 to 1.
    EXPECT_EQ(text.rfind("; the sequencer's\r\n[Editor]\r\nThru=1\r\nAReset=1\r\n", 0), 0u) << text;
    const char *f = file.c_str();
    EXPECT_EQ(GetPrivateProfileInt("Player", "Version", 0, f), 560);
    EXPECT_EQ(GetPrivateProfileInt("Player", "Delay", 0, f), 4);
    // The fallback of -5 differs from the expected values, so a missing entry would not pass as a
    // stored 0 or 1.
    EXPECT_EQ(GetPrivateProfileInt("Player", "Loop", -5, f), 0);
    EXPECT_EQ(GetPrivateProfileInt("Player", "Reset", -5, f), 1);
    EXPECT_EQ(platform::GetProfileText("Tonewire", "Config", "", f), "D0,65535");
    EXPECT_EQ(platform::GetProfileText("Player", "Path", "", f), dir.string());
    // Read back, the same settings.
    const PlayerSettings again = ReadSettings(file.string());
    EXPECT_EQ(again.Thru, 1);
    EXPECT_EQ(again.Loop, 0);
    EXPECT_EQ(again.Reset, 1);
}

} // namespace

// The installation description: sections, comments, numbers, "." directories and what
// makes a description invalid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/setup_inf.h"

using namespace setup;

namespace {

// A valid description that also carries the permitted irregularities: blanks and tabs around
// values, a number followed by a letter, a small y as flag, and text after [End]. A file line
// holds a name, disk-source directory:source file, target directory:target file, and the flag. The
// Quick Start line thus means disk 2, source directory 2, target directory 2, shared.
const char *kGood = "; the suite\r\n"
                    "[App]\r\n"
                    "  AppName=Quaverly\t\r\n"
                    "DefDir=~/Quaverly\r\n"
                    "SpaceNeeded=1200K\r\n"
                    "DefPMGroup=Quaverly Suite, QUAVERLY.GRP\r\n"
                    "ShowSubDirCreateStats=yes\r\n"
                    "\r\n"
                    "[Disks]\r\n"
                    "1=Program Disk\r\n"
                    "2x=Help Disk\r\n"
                    "[SrcDirs]\r\n"
                    "1=.\r\n"
                    "2=help\r\n"
                    "[DstDirs]\r\n"
                    "1=.\r\n"
                    "2=help\r\n"
                    "[Files]\r\n"
                    "Quaverly, 1-1:quaverly, 1:quaverly, N\r\n"
                    "\tQuick Start , 2-2:quickstart.html, 2:quickstart.html, y\r\n"
                    "[PM Info]\r\n"
                    "Quaverly, quaverly\r\n"
                    "Quaverly Player, qvlyplay, 2\r\n"
                    "[End]\r\n"
                    "[Anything] after the end is not read\r\n";

TEST(SetupInf, ReadsEverySectionOfAGoodDescription)
{
    const auto inf = ParseSetupInf(kGood);
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->appName, "Quaverly");
    EXPECT_EQ(inf->defDir, "~/Quaverly");
    // The value is kept in units of K, so 1200K gives 1200 and not a number of bytes.
    EXPECT_EQ(inf->spaceNeededK, 1200) << "a number stops at the first non-digit";
    EXPECT_EQ(inf->groupTitle, "Quaverly Suite");
    EXPECT_EQ(inf->groupFile, "QUAVERLY.GRP");
    EXPECT_TRUE(inf->showSubDirCreateStats);
    // The key in the text is 2x. It is read as a number that ends at the x, so the label is found
    // under 2.
    EXPECT_EQ(inf->disks.at(2), "Help Disk");
    EXPECT_EQ(inf->srcDir(1), "") << "\".\" is the diskette root";
    EXPECT_EQ(inf->dstDir(1), "") << "\".\" is the chosen directory itself";
    EXPECT_EQ(inf->dstDir(2), "help");
    ASSERT_EQ(inf->files.size(), 2u);
    const FileEntry &help = inf->files[1];
    EXPECT_EQ(help.name, "Quick Start");
    EXPECT_EQ(help.disk, 2);
    EXPECT_EQ(help.srcDir, 2);
    EXPECT_EQ(help.source, "quickstart.html");
    EXPECT_EQ(help.dstDir, 2);
    // The flag was a small y, so its case does not matter.
    EXPECT_TRUE(help.shared);
    EXPECT_FALSE(inf->files[0].shared);
    ASSERT_EQ(inf->menuItems.size(), 2u);
    EXPECT_EQ(inf->menuItems[1].program, "qvlyplay");
    // The icon number is the optional third field. The first menu item leaves it out and is still
    // accepted.
    EXPECT_EQ(inf->menuItems[1].icon, 2);
}

TEST(SetupInf, ShowSubDirCreateStatsIsOnOnlyForY)
{
    // The first letter decides, in either case, so yes counts as y. An empty value switches the
    // setting off but does not make the description invalid.
    for (const auto &[value, on] : std::vector<std::pair<std::string, bool>>{
             {"Y", true}, {"y", true}, {"yes", true}, {"N", false}, {"1", false}, {"", false}}) {
        const auto inf = ParseSetupInf("[App]\r\nShowSubDirCreateStats=" + value + "\r\n");
        ASSERT_TRUE(inf);
        EXPECT_EQ(inf->showSubDirCreateStats, on) << value;
    }
}

TEST(SetupInf, InvalidDescriptions)
{
    const std::string files = "[Files]\r\n";
    // A description may consist of a single section, as the previous test shows, so it is the bad
    // line that makes these fail and not the missing rest. Target paths are checked while parsing:
    // 1:../../.profile would climb two levels out of the chosen folder, so it is refused before
    // anything is copied.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[Programs]\r\nx=y\r\n", "a section not in the table"},
        {"[App]\r\nAppName\r\n", "an [App] line without '='"},
        {"[Disks]\r\nA=label\r\n", "a disk without its number"},
        {files + "Quaverly, 1-1:quaverly, 1:quaverly\r\n", "a file line without its flag"},
        {files + "Quaverly, 1:quaverly, 1:quaverly, N\r\n", "no disk number"},
        {files + "Quaverly, 1-1 quaverly, 1:quaverly, N\r\n", "no ':' before the source"},
        {files + "Quaverly, 1-1:quaverly, 1:quaverly, X\r\n", "a flag other than Y or N"},
        {files + "Quaverly, 1-1:quaverly, 1:../../.profile, N\r\n", "a destination outside the folder"},
        {files + "Quaverly, 1-1:quaverly, 1:/etc/passwd, N\r\n", "an absolute destination"},
        {"[DstDirs]\r\n1=../elsewhere\r\n", "a subdirectory outside the folder"},
        {"[SrcDirs]\r\n1=/etc\r\n", "an absolute source directory"},
        {"[PM Info]\r\nQuaverly\r\n", "a menu item without its program"},
    };
    for (const auto &[text, why] : cases)
        EXPECT_FALSE(ParseSetupInf(text)) << why;
}

TEST(SetupInf, AtMost20480Bytes)
{
    std::string text = "[App]\r\nAppName=Quaverly\r\n";
    // One long comment line fills the text to the limit without changing its meaning. The two
    // lines above take 25 bytes, so with a limit of 20480 there are 20453 semicolons and the final
    // two line-end bytes.
    text += std::string(kMaxInfBytes - text.size() - 2, ';') + "\r\n";
    ASSERT_EQ(text.size(), kMaxInfBytes);
    EXPECT_TRUE(ParseSetupInf(text));
    // The extra byte is just an empty line, which is valid in itself, so nothing but the length
    // can cause the refusal.
    text += "\n";
    EXPECT_FALSE(ParseSetupInf(text)) << "one byte more is not a description setup can read whole";
}

TEST(SetupInf, BareLineFeedsAndCommentsAndBlankLines)
{
    // The section header is indented and follows blank and comment lines. The last line would
    // change the name to Other if the semicolon did not hide it.
    const auto inf = ParseSetupInf("\n; comment\n   \n\t[App]\nAppName=Q\n;AppName=Other\n");
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->appName, "Q");
}

TEST(SetupInf, AMissingFileIsNoDescription)
{
    // The process number keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_inf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(ReadSetupInf(dir.string()));
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // completely written before the next line reads it.
    std::ofstream(dir / "SETUP.INF") << kGood;
    EXPECT_TRUE(ReadSetupInf(dir.string()));
    std::filesystem::remove_all(dir);
}

TEST(SetupInf, NumbersStopAtTheFirstNonDigit)
{
    EXPECT_EQ(ParseNumber("  42abc"), 42);
    EXPECT_EQ(ParseNumber("abc"), 0);
    EXPECT_EQ(ParseNumber(""), 0);
    EXPECT_EQ(ParseNumber("7.5"), 7);
    EXPECT_EQ(ParseNumber("2000000000K"), 2000000000L);
    // Forty nines are far beyond a 64-bit number, which ends at 19 digits. The result must stay
    // positive, because a wrapped negative value would make any disk look large enough.
    EXPECT_GT(ParseNumber(std::string(40, '9')), 0) << "too many digits do not overflow";
}

} // namespace

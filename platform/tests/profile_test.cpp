/*
 * Checks the settings file functions by laying down exact file text, calling them and comparing
 * what is left on disk byte for byte. Each fixture test works in a temporary directory of its own,
 * so no test sees another's file. The failure tests narrow a process limit or a directory's
 * permissions and widen them again before the directory is removed. The directory rule is tested
 * by changing environment variables, which are put back at the end.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X's, so this has to be a writable array.
        char templ[] = "/tmp/qv_profile_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        path = dir + "/quaverly.ini";
    }
    void TearDown() override { fs::remove_all(dir); }

    void put(const std::string &text)
    {
        // Binary mode keeps the line ends as given, which matters because some tests use CRLF and
        // others LF.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The default "?" appears in none of the stored values, so a key that was not found shows at
    // once. Values longer than 255 characters would be cut by the buffer.
    std::string get(const char *section, const char *key, const char *def = "?")
    {
        char buf[256];
        GetPrivateProfileString(section, key, def, buf, sizeof buf, path.c_str());
        return buf;
    }

    std::string dir;
    std::string path;
};

TEST_F(ProfileFile, MissingFileGivesDefaults)
{
    EXPECT_EQ(GetPrivateProfileInt("Editor", "NoteX", 16, path.c_str()), 16);
    EXPECT_EQ(get("Editor", "SXExt", "SYX"), "SYX");
    EXPECT_FALSE(fs::exists(path)) << "reading never creates the file";
}

TEST_F(ProfileFile, IntegerReadingRules)
{
    put("[Editor]\n"
        "Plain=42\n"
        "Blanks =  17  \n"
        "Trailing=12abc\n"
        "Negative=-1\n"
        "Word=abc\n"
        "Empty=\n"
        "Plus=+5\n"
        "Big=65535\n");
    // The default passed below is -7, a value the file does not hold, so -7 means that no number
    // was read. Reading stops at the first character that is not a digit, so "12abc" gives 12. A
    // minus sign is accepted, a plus sign is not.
    struct Row {
        const char *key;
        int expected;
    } rows[] = {
        {"Plain", 42}, {"Blanks", 17}, {"Trailing", 12}, {"Negative", -1}, {"Word", -7},
        {"Empty", -7}, {"Plus", -7},   {"Big", 65535},   {"Absent", -7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(GetPrivateProfileInt("Editor", r.key, -7, path.c_str()), r.expected);
    }
}

TEST_F(ProfileFile, NamesCompareWithoutCase)
{
    put("[Editor]\nNoteX=20\n[TONEWIRE]\nconfig=D1,2\n");
    EXPECT_EQ(GetPrivateProfileInt("editor", "NOTEX", 0, path.c_str()), 20);
    EXPECT_EQ(get("Tonewire", "Config"), "D1,2");
    // The write must find the existing line despite the different case and replace its value. A
    // second NoteX line would show in the comparison below.
    ASSERT_TRUE(WritePrivateProfileString("EDITOR", "notex", "24", path.c_str()));
    EXPECT_EQ(contents(), "[Editor]\nNoteX=24\n[TONEWIRE]\nconfig=D1,2\n") << "the file's spelling is kept";
}

TEST_F(ProfileFile, ValuesAreTrimmedAndUnquoted)
{
    // Blanks around a value are dropped but those inside quotes stay, so B keeps its last blank.
    // Quotes are removed only as a pair: D has no closing quote and keeps the opening one.
    put("[S]\nA =  text with blanks  \nB=\"quoted \"\nC='x'\nD=\"open\n");
    EXPECT_EQ(get("S", "A"), "text with blanks");
    EXPECT_EQ(get("S", "B"), "quoted ");
    EXPECT_EQ(get("S", "C"), "x");
    EXPECT_EQ(get("S", "D"), "\"open");
}

TEST_F(ProfileFile, WriteKeepsCommentsAndOtherSections)
{
    const std::string before = "; Quaverly settings\r\n"
                               "[Editor]\r\n"
                               "; the zoom\r\n"
                               "NoteX=16\r\n"
                               "\r\n"
                               "; patches of the synth\r\n"
                               "[MIDI Mapper Patches]\r\n"
                               "Chan10=Numbers\r\n";
    put(before);
    // A new key goes right after the last key of its section, not at the section's very end.
    // Otherwise it would land behind the blank line and the comment that introduces the next
    // section.
    ASSERT_TRUE(WritePrivateProfileString("Editor", "NoteY", "7", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Editor", "NoteX", "20", path.c_str()));
    // A new section is added at the end of the file with a blank line before it. The added lines
    // take the CRLF ends the file already uses.
    ASSERT_TRUE(WritePrivateProfileString("Placements", "Track List", "1600", path.c_str()));
    EXPECT_EQ(contents(), "; Quaverly settings\r\n"
                          "[Editor]\r\n"
                          "; the zoom\r\n"
                          "NoteX=20\r\n"
                          "NoteY=7\r\n"
                          "\r\n"
                          "; patches of the synth\r\n"
                          "[MIDI Mapper Patches]\r\n"
                          "Chan10=Numbers\r\n"
                          "\r\n"
                          "[Placements]\r\n"
                          "Track List=1600\r\n");
}

TEST_F(ProfileFile, ValuesAreWrittenAsGiven)
{
    // There is no file yet, so this write creates it, with LF line ends and no blank line before
    // the first section.
    ASSERT_TRUE(WritePrivateProfileString("Editor", "Path", "/home/me/My Songs", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Editor", "File1", "", path.c_str()));
    // A line break inside a value would start a new line in the file, so the value is cut there
    // and only "one" is stored.
    ASSERT_TRUE(WritePrivateProfileString("Editor", "Bad", "one\ntwo", path.c_str()));
    EXPECT_EQ(contents(), "[Editor]\nPath=/home/me/My Songs\nFile1=\nBad=one\n");
    EXPECT_EQ(get("Editor", "File1"), "") << "an empty value is present, not the default";
}

TEST_F(ProfileFile, DeletesKeysAndWholeSections)
{
    // "Track List" is both a section and a key in another section. Deleting the section must leave
    // the key alone, and must take the section's own comment along.
    put("[Track List]\nx=1\n; stale\n[Editor]\nA=1\nB=2\n[Placements]\nTrack List=00\n");
    EXPECT_TRUE(platform::DeleteProfileKey("Editor", "a", path.c_str()));
    EXPECT_TRUE(platform::DeleteProfileSection("track list", path.c_str()));
    EXPECT_EQ(contents(), "[Editor]\nB=2\n[Placements]\nTrack List=00\n");
    // Deleting what is not there succeeds and changes nothing.
    EXPECT_TRUE(platform::DeleteProfileKey("Editor", "Zzz", path.c_str()));
    EXPECT_TRUE(platform::DeleteProfileSection("Nowhere", path.c_str()));
    EXPECT_EQ(contents(), "[Editor]\nB=2\n[Placements]\nTrack List=00\n");
}

TEST_F(ProfileFile, DeletingInAMissingFileDoesNotCreateIt)
{
    EXPECT_TRUE(platform::DeleteProfileSection("Editor", path.c_str()));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ProfileFile, ListsSectionsAndKeys)
{
    put("[A]\nx=1\ny=2\n[B]\n");
    char buf[64];
    // A null section asks for the names of all sections, and a null key for the names of all keys
    // in one section. Each name ends with a zero byte, and those zeros count: "A" and "B" give 4.
    int n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path.c_str());
    // The length is given because a string built from the literal alone would stop at its first
    // zero.
    EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
    n = GetPrivateProfileString("a", nullptr, "", buf, sizeof buf, path.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("x\0y\0", 4));
    // One more zero closes the list and is not part of the count.
    EXPECT_EQ(buf[n], '\0');
}

TEST_F(ProfileFile, CutsValuesToTheBuffer)
{
    put("[S]\nK=abcdef\n");
    char buf[4];
    // The result is the number of characters stored, 3, not the 6 the value has in the file.
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", buf, sizeof buf, path.c_str()), 3);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(ProfileFile, FirstSectionAndKeyOfANameCount)
{
    // Two kinds of duplicate: K twice in one section, and a second section whose name differs only
    // by case. Both later values must be passed over.
    put("[S]\nK=1\nK=2\n[s]\nK=3\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "K", 0, path.c_str()), 1);
}

TEST_F(ProfileFile, CreatesTheDirectoryWhenWriting)
{
    // Two directory levels are missing, so creating just the last one would not be enough.
    const std::string nested = dir + "/a/b/quaverly.ini";
    ASSERT_TRUE(WritePrivateProfileString("Editor", "Thru", "1", nested.c_str()));
    EXPECT_EQ(GetPrivateProfileInt("Editor", "Thru", 0, nested.c_str()), 1);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/a").c_str(), &st), 0);
    // A created directory is open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProfileFile, AFailedWriteLeavesTheOldFile)
{
    put("[Editor]\nNoteX=16\n");
    // Limit the size of files this process may write, so the temporary file cannot be
    // written whole: the same as a full disk.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    struct rlimit small = old;
    // The old file has 18 bytes and fits, but the new text would need 224. Writing can therefore
    // begin but not finish.
    small.rlim_cur = 24;
    // The default action of this signal ends the process; ignored, it lets the write fail with an
    // error instead.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(200, 'x');
    // The result is kept and checked later, because a check that left the test here would leave
    // the limit in force.
    const int ok = WritePrivateProfileString("Editor", "Long", big.c_str(), path.c_str());
    // The limit covers the whole process, so it is lifted before anything else may write a file.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(contents(), "[Editor]\nNoteX=16\n");
    int leftovers = 0;
    for (const auto &e : fs::directory_iterator(dir))
        leftovers += e.path().filename() != "quaverly.ini";
    EXPECT_EQ(leftovers, 0) << "the temporary file is removed";
}

TEST_F(ProfileFile, AnUnwritableDirectoryFailsWithoutHarm)
{
    // Permission bits do not hold root back, so the write below would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    put("[Editor]\nNoteX=16\n");
    // The directory can still be read and entered, but no file can be created in it. The settings
    // file itself stays writable, so the failure comes from not being able to put a new file
    // beside it.
    chmod(dir.c_str(), 0500);
    EXPECT_EQ(WritePrivateProfileString("Editor", "NoteX", "4", path.c_str()), 0);
    // Without write permission the directory could not be emptied in TearDown.
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(contents(), "[Editor]\nNoteX=16\n");
}

TEST_F(ProfileFile, KeepsTheFileMode)
{
    put("[Editor]\n");
    // Replacing a file by a new one gives it a new mode unless the old one is carried over; this
    // mode must survive the write.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileString("Editor", "A", "1", path.c_str()));
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileFile, WritesThroughASymbolicLink)
{
    const std::string real = dir + "/real.ini";
    {
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before the link is used.
        std::ofstream(real) << "[Editor]\n";
    }
    const std::string link = dir + "/link.ini";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("Editor", "A", "1", link.c_str()));
    // Renaming a new file onto the link's name would turn the link into a plain file. This check
    // and the next show that the link stays and its target gets the key.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(GetPrivateProfileInt("Editor", "A", 0, real.c_str()), 1);
}

TEST_F(ProfileFile, BatchWritesOnceAtTheEnd)
{
    put("[Editor]\nNoteX=16\n");
    {
        // Writes to this path are held back until the batch is destroyed at the closing brace, so
        // the final comparison has to stand outside the block.
        platform::ProfileBatch batch(path.c_str());
        ASSERT_TRUE(WritePrivateProfileString("Editor", "NoteX", "20", path.c_str()));
        ASSERT_TRUE(WritePrivateProfileString("Editor", "NoteY", "7", path.c_str()));
        EXPECT_EQ(GetPrivateProfileInt("Editor", "NoteX", 0, path.c_str()), 20) << "reads see the batch";
        EXPECT_EQ(contents(), "[Editor]\nNoteX=16\n") << "the file is untouched until the batch ends";
    }
    EXPECT_EQ(contents(), "[Editor]\nNoteX=20\nNoteY=7\n");
}

// The settings directory rule, one row per set of variables.
TEST(SettingsDirectory, FollowsTheVariables)
{
    // A null pointer means the variable is not set at all, while an empty text sets it to nothing.
    // The rows need both, as an empty QUAVERLY_HOME must count as unset.
    struct Row {
        const char *name;
        const char *quaverlyHome;
        const char *xdg;
        const char *home;
        const char *expected;
    } rows[] = {
        {"QUAVERLY_HOME wins", "/q", "/x", "/h", "/q"},
        {"XDG_CONFIG_HOME next", nullptr, "/x", "/h", "/x/quaverly"},
        {"empty QUAVERLY_HOME is unset", "", "/x", "/h", "/x/quaverly"},
        {"relative XDG_CONFIG_HOME is ignored", nullptr, "rel", "/h", "/h/.config/quaverly"},
        {"HOME last", nullptr, nullptr, "/h", "/h/.config/quaverly"},
    };
    // The value is copied, since the pointer from getenv may not outlast a later setenv. An empty
    // optional records that the variable did not exist, so it can be removed again.
    auto save = [](const char *n) {
        const char *v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char *n, const std::optional<std::string> &v) {
        if (v)
            setenv(n, v->c_str(), 1);
        else
            unsetenv(n);
    };
    const auto q = save("QUAVERLY_HOME"), x = save("XDG_CONFIG_HOME"), h = save("HOME");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        restore("QUAVERLY_HOME", r.quaverlyHome ? std::optional<std::string>(r.quaverlyHome) : std::nullopt);
        restore("XDG_CONFIG_HOME", r.xdg ? std::optional<std::string>(r.xdg) : std::nullopt);
        restore("HOME", r.home ? std::optional<std::string>(r.home) : std::nullopt);
        // An EXPECT, not an ASSERT: a failing row must not leave the test before the variables are
        // restored.
        EXPECT_EQ(platform::SettingsDirectory(), r.expected);
        EXPECT_EQ(platform::SettingsFilePath(), std::string(r.expected) + "/quaverly.ini");
    }
    // The environment is shared by the whole process, so tests that run later would see the last
    // row's values.
    restore("QUAVERLY_HOME", q);
    restore("XDG_CONFIG_HOME", x);
    restore("HOME", h);
}

} // namespace

#include "platform/media.h"

namespace {

TEST(RemovableMedium, AutomountFoldersAreRemovableAndTheTemporaryFolderIsNot)
{
    EXPECT_TRUE(platform::IsOnRemovableMedium("/media/usb0/songs"));
    EXPECT_TRUE(platform::IsOnRemovableMedium("/run/media/me/STICK"));
    // Comparing only the leading characters "/media" would accept this one; the folder name has to
    // end there.
    EXPECT_FALSE(platform::IsOnRemovableMedium("/mediaserver"));
    EXPECT_FALSE(platform::IsOnRemovableMedium("/tmp"));
}

} // namespace

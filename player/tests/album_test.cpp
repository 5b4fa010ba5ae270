// Album files and the song list: reading and writing albums, the entries, the total time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "player/core/album.h"
#include "player/core/player_strings.h"
#include "player_test_support.h"

namespace fs = std::filesystem;
using namespace player;
using player_test::MessageText;
using player_test::SmfBuilder;

namespace {

// GoogleTest builds a new fixture for each test, so the recorded messages start afresh, and the
// folder carries the running test's name to keep the files of different tests apart.
class AlbumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallStringTable();
        dir = player_test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // A song of 96 ticks per quarter at 120 bpm lasting beats quarters.
    fs::path song(const std::string &name, int beats = 2)
    {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // There is no tempo event, so the default 500000 microseconds per quarter holds: 2 beats
        // are 192 ticks, and 192 x 500000 / 96000 gives 1000 ms.
        player_test::WriteBytes(p, SmfBuilder().track().note(0, 60, uint32_t(96 * beats)).end().bytes());
        return p;
    }
    fs::path dir;
    player_test::RecordingPresenter messages;
};

TEST_F(AlbumTest, SavedAlbumIsOnePathALineWithCrLf)
{
    Album a;
    ASSERT_TRUE(a.AddSong(song("one.mid").string(), MSG_SONG_HAS_ERROR));
    ASSERT_TRUE(a.AddSong(song("two words/dos canción.mid", 3).string(), MSG_SONG_HAS_ERROR));
    EXPECT_TRUE(a.changed);
    // Three beats are 288 ticks, hence 1500 ms; the list text is the path, a tab, the milliseconds
    // and two spaces.
    EXPECT_EQ(EntryText(a.entries[1]), (dir / "two words/dos canción.mid").string() + "\t1500  ");
    ASSERT_TRUE(a.Save((dir / "list.abm").string()));
    EXPECT_FALSE(a.changed);
    EXPECT_EQ(player_test::ReadText(dir / "list.abm"),
              (dir / "one.mid").string() + "\r\n" + (dir / "two words/dos canción.mid").string() + "\r\n");

    // The album file holds paths alone, so the lengths expected below have to be measured again
    // from the songs while loading.
    Album b;
    ASSERT_TRUE(b.Load((dir / "list.abm").string()));
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].path, (dir / "one.mid").string());
    EXPECT_EQ(b.entries[0].lengthMs, 1000u);
    EXPECT_EQ(b.entries[1].path, (dir / "two words/dos canción.mid").string());
    EXPECT_EQ(b.entries[1].lengthMs, 1500u);
    EXPECT_FALSE(b.changed);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(AlbumTest, LoadingSkipsWhatCannotBePlayedAndSaysWhy)
{
    const fs::path good = song("good.mid");
    // A name that reaches 120 characters and one far beyond: both are whole paths.
    const std::string longName = std::string(120 - (dir.string().size() + 1) - 4, 'x') + ".mid";
    const fs::path at120 = song(longName);
    // With a folder path of 40 characters the name gets 120 - 41 - 4 = 75 letters, and 40 + 1 + 75
    // + 4 is 120 again. The folder path must stay below 115 characters, or the unsigned
    // subtraction leaves no usable name length.
    ASSERT_EQ(at120.string().size(), 120u);
    // Split over a folder and a file because common file systems limit a single name to 255 bytes;
    // the part below the test folder is 200 + 1 + 99 = 300 characters.
    const fs::path at300 = song(std::string(200, 'y') + "/" + std::string(95, 'z') + ".mid");
    const fs::path noExtension = song("bare.MID");
    const fs::path lowerExtension = song("lower.mid");
    // A complete header with format 2, which LoadSong refuses before it reads any track.
    player_test::WriteBytes(dir / "broken.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 1, 0, 96});
    // The text also varies the line ends: an empty line, a line closed by a bare LF, and a last
    // line with no ending. The final two names lack their extension and match files ending in .MID
    // and .mid.
    player_test::WriteText(dir / "album.abm", good.string() + "\r\n" + (dir / "gone.mid").string() + "\r\n" +
                                                  (dir / "broken.mid").string() + "\r\n" + at120.string() + "\r\n" +
                                                  "\r\n" + at300.string() + "\n" + (dir / "bare").string() +
                                                  "\r\n" + (dir / "lower").string());
    Album a;
    ASSERT_TRUE(a.Load((dir / "album.abm").string()));
    std::vector<std::string> paths;
    for (const SongEntry &e : a.entries)
        paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{good.string(), at120.string(), at300.string(),
                                                noExtension.string(), lowerExtension.string()}));
    // A file that is absent and one that exists but cannot be played are reported by different
    // messages.
    EXPECT_TRUE(messages.saw(MessageText(MSG_ALBUM_SONG_MISSING, (dir / "gone.mid").string())));
    EXPECT_TRUE(messages.saw(MessageText(MSG_SONG_NOT_ADDED, (dir / "broken.mid").string())));
}

TEST_F(AlbumTest, AMidiFileIsNotAnAlbumAndAMissingAlbumIsReported)
{
    const fs::path midi = song("song.mid");
    Album a;
    // Put in beforehand to show that a refused load still empties the list.
    a.entries.push_back({"kept", 1, false});
    EXPECT_FALSE(a.Load(midi.string()));
    EXPECT_TRUE(a.entries.empty());
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_ALBUM_IS_MIDI, midi.string()));
    EXPECT_FALSE(a.Load((dir / "nothing.abm").string()));
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_ALBUM_NOT_FOUND, (dir / "nothing.abm").string()));
}

TEST_F(AlbumTest, RelativeLinesAreFoundFromTheCurrentDirectoryAndStoredInFull)
{
    song("here/rel.MID");
    const fs::path before = fs::current_path();
    // The album lies one folder above the song, so the line can only be found from the current
    // directory, not from the album's own folder.
    fs::current_path(dir / "here");
    player_test::WriteText(dir / "rel.abm", "rel\r\n");
    Album a;
    a.Load((dir / "rel.abm").string());
    // Restored before the first ASSERT, which returns from the test on failure and would leave
    // later tests in the wrong directory.
    fs::current_path(before);
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].path, (dir / "here/rel.MID").string());
}

TEST_F(AlbumTest, AnAlbumOfTenThousandLines)
{
    const fs::path s = song("short.mid", 1);
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += (i % 1000 == 999 ? (dir / "missing.mid").string() : s.string()) + "\r\n";
    player_test::WriteText(dir / "big.abm", text);
    Album a;
    ASSERT_TRUE(a.Load((dir / "big.abm").string()));
    EXPECT_EQ(a.entries.size(), 9990u);
    EXPECT_EQ(messages.texts.size(), 10u);
    // 9990 songs of 0.5 s (rounded to 1 s each) and 9989 pauses of 2 s.
    EXPECT_EQ(TotalSeconds(a.entries, 2), 9990 + 2 * 9989);
    // 9990 + 19978 = 29968 seconds, which is 8 hours (28800), 19 minutes (1140) and 28 seconds.
    EXPECT_EQ(TotalTimeText(a.entries, 2), "Total Time: 8:19:28 ");
}

TEST_F(AlbumTest, AnAlbumThatCannotBeWrittenIsReported)
{
    Album a;
    a.AddSong(song("a.mid").string(), MSG_SONG_HAS_ERROR);
    fs::create_directories(dir / "locked");
    // Without write permission on the folder no file can be created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string locked = (dir / "locked" / "x.abm").string();
    // Root is not held back by permission bits, so this half is checked for ordinary users only.
    const bool root = ::geteuid() == 0;
    if (!root) {
        EXPECT_FALSE(a.Save(locked));
        EXPECT_EQ(messages.texts.back(), MessageText(MSG_ALBUM_NOT_CREATED, locked));
        EXPECT_TRUE(a.changed);
    }
    // Write permission is given back so that the folder can be cleared away later.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    player_test::WriteText(dir / "file", "");
    // A path below a regular file cannot be created by any user, so this case holds for root as
    // well.
    const std::string underFile = (dir / "file" / "x.abm").string();
    EXPECT_FALSE(a.Save(underFile));
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_ALBUM_NOT_CREATED, underFile));
    // A failed save must not leave its target behind as the album's path.
    EXPECT_TRUE(a.path.empty());
}

TEST_F(AlbumTest, AddingAnUnplayableSongSaysSoWithTheMessageOfItsWay)
{
    player_test::WriteText(dir / "text.mid", "not a song");
    Album a;
    // The caller picks the message by number, so the same failure reads differently for a dropped
    // song and for one added another way.
    EXPECT_FALSE(a.AddSong((dir / "text.mid").string(), MSG_DROPPED_NOT_PLAYABLE));
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_DROPPED_NOT_PLAYABLE, (dir / "text.mid").string()));
    EXPECT_FALSE(a.AddSong((dir / "absent.mid").string(), MSG_SONG_HAS_ERROR));
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_SONG_HAS_ERROR, (dir / "absent.mid").string()));
    EXPECT_TRUE(a.entries.empty());
    EXPECT_FALSE(a.changed);
}

TEST_F(AlbumTest, TotalTimeRoundsEachSongAndAddsThePauses)
{
    // Each length is rounded to whole seconds, halves upwards, before adding, and pauses count
    // only between songs. In the first case 61 + 60 + 120 = 241, plus two pauses of 2, is 245
    // seconds or 4:05. A single song has no pause, so the delay of 300 adds nothing to 499 ms,
    // which rounds to 0.
    const struct {
        std::vector<uint32_t> lengths;
        int delay;
        std::string text;
    } cases[] = {
        {{61400, 59500, 120000}, 2, "Total Time: 4:05 "},
        {{}, 5, "Total Time: 0:00 "},
        {{499}, 300, "Total Time: 0:00 "},
        {{3599500}, 0, "Total Time: 1:00:00 "},
        {{3599499}, 0, "Total Time: 59:59 "},
        {{36000000, 1000}, 300, "Total Time: 10:05:01 "},
    };
    for (const auto &c : cases) {
        std::vector<SongEntry> entries;
        for (uint32_t ms : c.lengths)
            entries.push_back({"x", ms, false});
        EXPECT_EQ(TotalTimeText(entries, c.delay), c.text);
    }
    EXPECT_EQ(FormatSeconds(RoundedSeconds(61400)), "1:01 ");
}

TEST_F(AlbumTest, RemovingEntriesInAnyOrder)
{
    Album a;
    for (const char *n : {"a", "b", "c", "d", "e"})
        a.entries.push_back({n, 1000, false});
    // The indexes refer to the list as it was before the call: 3 is d and 0 is a. The repeated 3
    // must not take a second entry, and 9 lies past the end and is ignored, which leaves b, c and
    // e.
    a.Remove({3, 0, 3, 9});
    std::string left;
    for (const SongEntry &e : a.entries)
        left += e.path;
    EXPECT_EQ(left, "bce");
    EXPECT_TRUE(a.changed);
}

} // namespace

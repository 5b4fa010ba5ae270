// Playing the song list through the real engine and device server, on the real clock,
// with loopback devices whose log shows every message sent and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/profile.h"
#include "platform/window.h"
#include "player/core/engine_start.h"
#include "player/core/playback.h"
#include "player/core/player_strings.h"
#include "player_test_support.h"
#include "tests/loopback_engine.h"
#include "tonewire.h"

namespace fs = std::filesystem;
using namespace player;
using player_test::MessageText;
using player_test::SmfBuilder;

namespace {

const fs::path &scratch()
{
    static const fs::path dir = [] {
        const fs::path d = testing_support::ScratchFolder("qv_playback_");
        testing_support::UseLoopbackEngine(d, 1);
        setenv("QUAVERLY_HOME", d.c_str(), 1);
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        X04(nullptr);
        X13(nullptr, 0);
        return d;
    }();
    return dir;
}

struct LogLine {
    int64_t us;
    std::string bytes;
};

class View : public PlaybackView {
public:
    int selectedIndex() override { return selected; }
    void selectOnly(int index) override { selected = index; }
    void listChanged() override {}
    void playingChanged(bool p) override { playingCalls.push_back(p); }
    void setTitle(const std::string &t) override { titles.push_back(t); }
    void startDelayTimer() override { timer = true; }
    void stopDelayTimer() override { timer = false; }
    void reportLater(const std::vector<std::string> &texts) override
    {
        reported.insert(reported.end(), texts.begin(), texts.end());
    }
    int selected = -1;
    bool timer = false;
    std::vector<bool> playingCalls;
    std::vector<std::string> titles;
    std::vector<std::string> reported;
};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch();
        InstallStringTable();
        dir = player_test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        settings.Reset = 0;
        settings.Icon = 0;
        std::error_code ec;
        logStart = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
        if (ec)
            logStart = 0;
    }
    void TearDown() override { playback.Shutdown(); }

    // A song of one note of key, length ticks long at 120 bpm and timebase 96.
    std::string song(const std::string &name, uint8_t key, uint32_t length = 48)
    {
        const fs::path p = dir / name;
        player_test::WriteBytes(p, SmfBuilder().track().note(0, key, length).end().bytes());
        EXPECT_TRUE(album.AddSong(p.string(), MSG_SONG_HAS_ERROR));
        return p.string();
    }

    std::vector<LogLine> log() const
    {
        std::vector<LogLine> lines;
        std::ifstream in(scratch() / "midi.log");
        in.seekg(logStart);
        std::string line;
        while (std::getline(in, line)) {
            const size_t bar = line.find('|');
            if (bar != std::string::npos)
                lines.push_back({std::stoll(line.substr(0, line.find(' '))), line.substr(bar + 1)});
        }
        return lines;
    }
    // The note-ons with a velocity: the keys heard, in order, with their times.
    std::vector<LogLine> notesHeard() const
    {
        std::vector<LogLine> notes;
        for (const LogLine &l : log())
            if (l.bytes.size() == 8 && l.bytes[0] == '9' && l.bytes.substr(6) != "00")
                notes.push_back(l);
        return notes;
    }
    static std::string key(const LogLine &l) { return l.bytes.substr(3, 2); }
    std::vector<std::string> keysHeard() const
    {
        std::vector<std::string> keys;
        for (const LogLine &l : notesHeard())
            keys.push_back(key(l));
        return keys;
    }

    // Runs the program's side (window messages, the delay timer) until done() or a
    // generous time limit.
    bool runUntil(const std::function<bool()> &done, uint32_t limitMs = 20000)
    {
        const uint32_t start = timeGetTime();
        while (!done()) {
            if (timeGetTime() - start > limitMs)
                return false;
            platform::WaitForMessage(10);
            platform::PumpMessages();
            if (view.timer)
                playback.DelayTick(timeGetTime());
        }
        return true;
    }
    bool runUntilIdle()
    {
        return runUntil([this] { return !playback.playing(); });
    }

    fs::path dir;
    std::streamoff logStart = 0;
    player_test::RecordingPresenter messages;
    Album album;
    PlayerSettings settings;
    View view;
    Playback playback{album, settings, view};
};

TEST_F(PlaybackTest, SongsFollowInOrderWithThePauseBetweenThemAndLoop)
{
    song("one.mid", 60);
    song("two.mid", 62);
    song("three.mid", 64);
    settings.Delay = 1;
    settings.Loop = 1;
    ASSERT_TRUE(playback.Play());
    EXPECT_EQ(view.titles.back(), "one.mid - Quaverly Player");
    ASSERT_TRUE(runUntil([this] { return notesHeard().size() >= 5; }));
    playback.Stop();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"3C", "3E", "40", "3C", "3E"}));
    // Each song lasts 250 ms; the next one starts no sooner than a second after it ended.
    const auto notes = notesHeard();
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GE(notes[i].us - notes[i - 1].us, (250 + 1000) * 1000) << i;
    EXPECT_EQ(view.titles.back(), "Quaverly Player - (Untitled)");
    EXPECT_EQ(view.playingCalls, (std::vector<bool>{true, false}));
}

TEST_F(PlaybackTest, WithoutLoopTheListIsPlayedOnceFromTheSelectedSong)
{
    song("a.mid", 60);
    song("b.mid", 62);
    song("c.mid", 64);
    view.selected = 1;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"3E", "40"}));
    EXPECT_EQ(view.selected, 2);
}

TEST_F(PlaybackTest, ShuffleVisitsEverySongOncePerPass)
{
    const uint8_t keys[] = {60, 61, 62, 63, 64};
    for (uint8_t k : keys)
        song("s" + std::to_string(k) + ".mid", k, 24);
    settings.Shuffle = 1;
    settings.Loop = 1;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntil([this] { return notesHeard().size() >= 10; }));
    playback.Stop();
    ASSERT_TRUE(runUntilIdle());
    const auto heard = keysHeard();
    ASSERT_GE(heard.size(), 10u);
    for (int pass = 0; pass < 2; ++pass) {
        const std::set<std::string> once(heard.begin() + pass * 5, heard.begin() + pass * 5 + 5);
        EXPECT_EQ(once, (std::set<std::string>{"3C", "3D", "3E", "3F", "40"})) << "pass " << pass;
    }

    // Without Loop the pass ends the playing.
    settings.Loop = 0;
    logStart = std::streamoff(fs::file_size(scratch() / "midi.log"));
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    const auto single = keysHeard();
    EXPECT_EQ(std::set<std::string>(single.begin(), single.end()).size(), 5u);
    EXPECT_EQ(single.size(), 5u);
}

TEST_F(PlaybackTest, ShuffleTakesTheUnplayedSongTheRandomNumberPoints)
{
    // b = 32767 x unplayed / 32767 rounded: the walk from the last entry counts unplayed
    // songs and plays the b-th met; 0 and 1 both play the first met.
    song("a.mid", 60, 12);
    song("b.mid", 62, 12);
    song("c.mid", 64, 12);
    song("d.mid", 65, 12);
    settings.Shuffle = 1;
    std::vector<int> randoms = {0, 32767, 16000};
    playback.setRandomSource([&randoms] {
        const int r = randoms.front();
        randoms.erase(randoms.begin());
        return r;
    });
    view.selected = 0;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    // a (selected); unplayed d c b: r 0 takes d; unplayed c b: 32767 takes the 2nd met,
    // b; then c (16000 x 1 rounds to 0: the first met).
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"3C", "41", "3E", "40"}));
}

TEST_F(PlaybackTest, ASongDeletedAfterJoiningIsSkippedWithAMessageAndPlayGoesOn)
{
    song("first.mid", 60);
    const std::string gone = song("gone song é.mid", 62);
    song("third.mid", 64);
    fs::remove(gone);
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"3C", "40"}));
    EXPECT_EQ(view.reported, (std::vector<std::string>{MessageText(MSG_FILE_NOT_FOUND, gone)}));

    // Started by the user, it is reported at once and nothing plays.
    view.selected = 1;
    messages.texts.clear();
    EXPECT_FALSE(playback.Play());
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(messages.texts, (std::vector<std::string>{MessageText(MSG_FILE_NOT_FOUND, gone)}));
}

TEST_F(PlaybackTest, ATrackOfManyThousandEventsPlays)
{
    // 40,000 controller messages (about 120 KB of track data), then one note.
    SmfBuilder b;
    b.track();
    for (int i = 0; i < 40000; ++i)
        b.raw(0, {0xB1, 7, uint8_t(i % 128)});
    b.note(1, 67, 24).end();
    const auto bytes = b.bytes();
    ASSERT_GT(bytes.size(), 120000u);
    player_test::WriteBytes(dir / "big.mid", bytes);
    ASSERT_TRUE(album.AddSong((dir / "big.mid").string(), MSG_SONG_HAS_ERROR));
    EXPECT_EQ(album.entries[0].lengthMs, 130u); // 25 ticks at 120 bpm and timebase 96
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"43"}));
}

TEST_F(PlaybackTest, NextAndRewindWhilePlayingFollowTheLoopSetting)
{
    // Songs of 10 s: each move happens while a song plays.
    song("a.mid", 60, 1920);
    song("b.mid", 62, 1920);
    song("c.mid", 64, 1920);
    auto heardCount = [this](size_t n) { return [this, n] { return notesHeard().size() >= n; }; };

    // Next on the last song without Loop stops.
    view.selected = 2;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntil(heardCount(1)));
    playback.Next();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"40"}));

    // With Loop it plays the first; Rewind on the first plays the last.
    settings.Loop = 1;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntil(heardCount(2)));
    playback.Next();
    ASSERT_TRUE(runUntil(heardCount(3)));
    EXPECT_EQ(playback.currentIndex(), 0);
    playback.Previous();
    ASSERT_TRUE(runUntil(heardCount(4)));
    EXPECT_EQ(playback.currentIndex(), 2);
    playback.Stop();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(keysHeard(), (std::vector<std::string>{"40", "40", "3C", "40"}));
}

TEST_F(PlaybackTest, PauseThenPlayResumesWhereTheSongWas)
{
    // Four notes half a second apart.
    const fs::path p = dir / "steps.mid";
    player_test::WriteBytes(p, SmfBuilder()
                                   .track()
                                   .note(0, 60, 90)
                                   .note(6, 61, 90)
                                   .note(6, 62, 90)
                                   .note(6, 63, 90)
                                   .end()
                                   .bytes());
    ASSERT_TRUE(album.AddSong(p.string(), MSG_SONG_HAS_ERROR));
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntil([this] { return notesHeard().size() >= 2; }));
    playback.Pause();
    ASSERT_TRUE(runUntilIdle());
    const int32_t pausedAt = playback.pausePosition();
    EXPECT_GE(pausedAt, 96);
    EXPECT_LT(pausedAt, 192);
    ASSERT_TRUE(playback.Play());
    EXPECT_EQ(playback.pausePosition(), 0);
    ASSERT_TRUE(runUntilIdle());
    // Played again from the paused position: the notes that start there or later.
    std::vector<std::string> expected = {"3C", "3D"};
    if (pausedAt == 96)
        expected.push_back("3D");
    expected.insert(expected.end(), {"3E", "3F"});
    EXPECT_EQ(keysHeard(), expected);
}

TEST_F(PlaybackTest, AutoResetAfterEachSongAndTheManualReset)
{
    song("a.mid", 60);
    settings.Reset = 1;
    ASSERT_TRUE(playback.Play());
    ASSERT_TRUE(runUntilIdle());
    std::vector<std::string> after;
    bool noteOffSeen = false;
    for (const LogLine &l : log()) {
        if (l.bytes == "80 3C 00" || l.bytes == "90 3C 00")
            noteOffSeen = true;
        else if (noteOffSeen)
            after.push_back(l.bytes);
    }
    // The automatic strings on each of the 16 channels, in their order.
    ASSERT_GE(after.size(), 16u * 5);
    const std::vector<std::string> first(after.begin(), after.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"B0 7B 00", "B0 01 00", "B0 79 00", "B0 40 00", "E0 00 40"}));
    EXPECT_EQ(after[15 * 5], "BF 7B 00");

    // The Reset button: the manual strings also release every key one by one.
    logStart = std::streamoff(fs::file_size(scratch() / "midi.log"));
    playback.ManualReset();
    const auto lines = log();
    EXPECT_EQ(lines.size(), 16u * (5 + 128));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine &l) { return l.bytes == "9F 7F 00"; }));
}

} // namespace

namespace {

TEST(EngineStartTest, TheEngineIsAcceptedAndTheConfigurationInForceKept)
{
    scratch();
    InstallStringTable();
    player_test::RecordingPresenter messages;
    PlayerSettings s;
    ASSERT_EQ(s.Config, "D0,0");
    // Configured already (by this process): what is in force is what the player keeps.
    EXPECT_TRUE(StartEngine(s));
    EXPECT_EQ(s.Config, EngineConfiguration());
    EXPECT_EQ(s.Config.rfind("D0,", 0), 0u);
    EXPECT_NE(s.Config, "D0,0");
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace

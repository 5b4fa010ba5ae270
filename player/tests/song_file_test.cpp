// Reading songs the player's own way: which files can be played, the messages for those
// that cannot, and song lengths against a computation of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/global_memory.h"
#include "player/core/player_strings.h"
#include "player/core/song_file.h"
#include "player_test_support.h"

namespace fs = std::filesystem;
using namespace player;
using player_test::MessageText;
using player_test::SmfBuilder;

namespace {

// Fixture for the song tests: the running test's name picks the folder its files go to, and
// messages gathers the texts the player shows, so a test can check both the result and the
// wording.
class SongFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare with texts looked up by message number, so the table has to be in
        // place before a test body runs.
        InstallStringTable();
        dir = player_test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Returns the path so that a call can sit inside LoadSong or MeasureSong. Loops pass the same
    // name again and count on the new bytes replacing the old file.
    fs::path write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const fs::path p = dir / name;
        player_test::WriteBytes(p, bytes);
        return p;
    }
    fs::path dir;
    player_test::RecordingPresenter messages;
};

// The test's own reading of a file's tempo map: every tempo event of the first track, the
// end of every track, and the exact length in microseconds (a rational sum, no rounding).
struct ExactLength {
    bool ok = false;
    long double us = 0;
    // Stretches of constant tempo, empty ones included: one tempo event at tick 0 already makes
    // two. expectLength uses the count as its tolerance in milliseconds.
    int segments = 0;
};

// Walks the track chunks once, collecting tempo changes and the latest track end in ticks, then
// sums the time span by span. It calls none of the player's code, so both would have to go wrong
// alike to agree. Expects complete events and a non-zero division in ticks per quarter note.
ExactLength exactLength(const std::vector<uint8_t> &d)
{
    ExactLength r;
    if (d.size() < 14 || std::memcmp(d.data(), "MThd", 4) != 0)
        return r;
    const int division = d[12] << 8 | d[13];
    const int tracks = d[10] << 8 | d[11];
    // The declared header length decides where the first chunk starts: the usual 6 gives 14, and a
    // longer header is stepped over.
    size_t p = 8 + (size_t(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7]);
    std::vector<std::pair<uint64_t, uint32_t>> tempos; // position, tempo from there
    uint64_t songEnd = 0;
    for (int t = 0; t < tracks && p + 8 <= d.size(); ++t) {
        const size_t len = size_t(d[p + 4]) << 24 | d[p + 5] << 16 | d[p + 6] << 8 | d[p + 7];
        size_t i = p + 8;
        const size_t end = std::min(d.size(), i + len);
        uint64_t now = 0;
        uint8_t status = 0;
        // Variable-length number: seven bits per byte, a set high bit meaning that more follow.
        // 0x83 0x60 gives 3 * 128 + 96 = 480. False when the chunk ends before the last byte.
        auto vlq = [&](uint64_t &v) {
            v = 0;
            while (i < end) {
                const uint8_t b = d[i++];
                v = v << 7 | (b & 0x7F);
                if (!(b & 0x80))
                    return true;
            }
            return false;
        };
        while (i < end) {
            uint64_t delta;
            if (!vlq(delta) || i >= end)
                break;
            now += delta;
            // Meta and System Exclusive events leave the running status as it was.
            uint8_t type = status;
            // A byte below 0x80 is not consumed here: it is the first data byte of an event under
            // running status, and type keeps the earlier status.
            if (d[i] & 0x80) {
                type = d[i++];
                if (type < 0xF0)
                    status = type;
            }
            if (type == 0xFF) {
                const uint8_t type = d[i++];
                uint64_t n;
                vlq(n);
                // The delta of the end event is already in now, so silence before the end of a
                // track counts towards the song's length.
                if (type == 0x2F)
                    break;
                // Three bytes, high one first, in microseconds per quarter note: 07 A1 20 is
                // 500000. They are read without moving i, which the line below advances by the
                // event's length.
                if (type == 0x51 && t == 0)
                    tempos.push_back({now, uint32_t(d[i] << 16 | d[i + 1] << 8 | d[i + 2])});
                i += n;
            } else if (type == 0xF0 || type == 0xF7) {
                uint64_t n;
                vlq(n);
                i += n;
            } else {
                // Program change and channel pressure carry one data byte, the other channel
                // messages two. Under running status the first of them is still unread, so the
                // same count holds.
                i += ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
            }
        }
        songEnd = std::max(songEnd, now);
        // Goes by the declared length and not by where the events stopped, so bytes after an
        // end-of-track event do not shift the next chunk.
        p += 8 + len;
    }
    uint64_t at = 0;
    // The MIDI default of 120 bpm holds until the first tempo event.
    uint32_t tempo = 500000;
    for (auto [pos, next] : tempos) {
        r.us += (long double)(pos - at) * tempo / division;
        at = pos;
        tempo = next;
        ++r.segments;
    }
    // The last tempo runs to the end of the longest track. The first track's end is part of
    // songEnd and no tempo event lies beyond it, so the unsigned difference cannot wrap.
    r.us += (long double)(songEnd - at) * tempo / division;
    ++r.segments;
    r.ok = true;
    return r;
}

// Each tempo segment is truncated to whole milliseconds on its own: the player's length
// lies at most one millisecond per segment below the exact one.
void expectLength(uint32_t measured, const ExactLength &exact)
{
    const long double exactMs = exact.us / 1000;
    // The tiny allowance covers floating-point rounding. With an exact 2291.67 ms in 4 segments,
    // measured values from 2288 to 2291 pass.
    EXPECT_LE(measured, exactMs + 1e-9L);
    EXPECT_GT(measured + exact.segments, exactMs);
}

TEST_F(SongFileTest, LengthFollowsTheTempoMapOfTheFirstTrack)
{
    // Timebase 96: 192 ticks at 120 bpm (1000 ms), 96 at 60 bpm (1000 ms), 48 at 240 bpm
    // (125 ms); a tempo event on the second track does not count; the second track ends
    // last, at 400 ticks: 64 more ticks at 240 bpm (166.67 ms).
    const auto bytes = SmfBuilder()
                           .division(96)
                           .track()
                           .tempo(0, 500000)
                           .tempo(192, 1000000)
                           .tempo(96, 250000)
                           .end(48)
                           .track()
                           .tempo(10, 2000000)
                           .note(0, 60, 390)
                           .end()
                           .bytes();
    LoadedSong song;
    ASSERT_TRUE(LoadSong(write("tempo.mid", bytes).string(), song));
    EXPECT_EQ(song.timebase, 96);
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(SongLengthMs(song), 1000u + 1000u + 125u + 166u);
    // The same song goes through the test's own computation, which is thereby checked against a
    // sum worked out by hand before other tests rely on it.
    expectLength(SongLengthMs(song), exactLength(bytes));
}

TEST_F(SongFileTest, LengthsAgreeWithAnIndependentTempoMapOverManyTempoChanges)
{
    // Songs of many tempo changes at awkward positions and timebases, including ones
    // whose spans overflow 32 bits when multiplied by the tempo.
    for (int timebase : {48, 96, 120, 192, 384, 480, 768}) {
        SCOPED_TRACE(timebase);
        SmfBuilder b;
        b.division(timebase).track();
        uint32_t seed = uint32_t(timebase);
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Steps of 0 to 4999 ticks and tempos of 200000 to 1699999, about 300 down to 35 bpm.
            // The seed depends on the timebase alone, so a failing song comes out the same on the
            // next run.
            b.tempo(seed % 5000, 200000 + seed % 1500000);
        }
        // The note ends at tick 3000007, while the first track ends below 300000. The last span is
        // therefore over 2.7 million ticks, and its product with even the fastest tempo is far
        // above 32 bits.
        b.end(100000).track().note(7, 64, 3000000).end();
        const auto bytes = b.bytes();
        const uint32_t ms = MeasureSong(write("many.mid", bytes).string());
        ASSERT_GT(ms, 0u);
        expectLength(ms, exactLength(bytes));
    }
}

TEST_F(SongFileTest, CorpusSongLengthsAgreeWithAnIndependentTempoMap)
{
    const fs::path corpus = QV_CORPUS_DIR;
    if (!fs::exists(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int compared = 0, withTempo = 0;
    for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".mid")
            continue;
        SCOPED_TRACE(entry.path().string());
        const uint32_t ms = MeasureSong(entry.path().string());
        // Zero stands for a song that cannot be played or has no length, which leaves nothing to
        // compare.
        if (ms == 0)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const ExactLength exact = exactLength(bytes);
        ASSERT_TRUE(exact.ok);
        expectLength(ms, exact);
        ++compared;
        withTempo += exact.segments > 1;
    }
    // These floors keep the test from passing because nearly everything was skipped: at least 41
    // songs compared, 3 of them with a tempo event.
    EXPECT_GT(compared, 40);
    EXPECT_GT(withTempo, 2);
}

TEST_F(SongFileTest, TimebasesThatCanBePlayed)
{
    const struct {
        int division;
        bool playable;
    } cases[] = {{96, true}, {100, false}, {48, true},  {24, false},  {192, true}, {216, false},
                 {240, true}, {384, true}, {480, true}, {960, false}, {768, true}, {-6136, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.division);
        EXPECT_EQ(TimebasePlayable(c.division), c.playable);
        messages.texts.clear();
        // The mask turns a negative division into its 16-bit form: -6136 becomes 0xE808, which in
        // a MIDI file means SMPTE frames instead of ticks per quarter note.
        const auto bytes = SmfBuilder().division(c.division & 0xFFFF).track().note(0, 60, 96).end().bytes();
        LoadedSong song;
        EXPECT_EQ(LoadSong(write("tb.mid", bytes).string(), song), c.playable);
        if (!c.playable) {
            EXPECT_TRUE(messages.saw(MessageText(MSG_BAD_TIMEBASE, int16_t(c.division))));
        }
    }
}

TEST_F(SongFileTest, DamagedFilesAreRefusedWithTheirMessage)
{
    const auto good = SmfBuilder().track().note(0, 60, 96).end().bytes();
    auto withByte = [&](size_t at, uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    std::vector<uint8_t> chunk = SmfBuilder().track().note(0, 60, 96).end().bytes();
    // Offset 14 is where the track chunk's name starts, after 8 bytes of chunk header and 6 of
    // content.
    std::memcpy(chunk.data() + 14, "XTRA", 4);
    auto hugeTrack = good;
    hugeTrack[18] = 0x7F; // a track chunk claiming 2 GB
    // The patched bytes are the low ones of big-endian fields: 7 belongs to the header length, 9
    // to the format and 11 to the track count. A count of 2 with a single chunk makes the second
    // track header missing.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        unsigned message;
    } cases[] = {
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 1, 2, 3, 4}, MSG_NO_HEADER},
        {"empty", {}, MSG_NO_HEADER},
        {"header length 5", withByte(7, 5), MSG_HEADER_TOO_SHORT},
        {"header cut short", cut(11), MSG_HEADER_TOO_SHORT},
        {"format 2", withByte(9, 2), MSG_UNSUPPORTED_FORMAT},
        {"chunk that is not a track", chunk, MSG_UNKNOWN_CHUNK},
        {"track cut short", cut(good.size() - 3), MSG_READ_ERROR},
        {"track header missing", withByte(11, 2), MSG_READ_ERROR},
        {"track length beyond the file", hugeTrack, MSG_READ_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        LoadedSong song;
        EXPECT_FALSE(LoadSong(write("bad.mid", c.bytes).string(), song));
        EXPECT_TRUE(song.tracks.empty());
        ASSERT_EQ(messages.texts.size(), 1u);
        char format[256];
        platform::LoadString(c.message, format, 256);
        // Compares up to the first placeholder, since the values filled in differ by case. Without
        // a percent sign find returns npos and the whole text is compared.
        const std::string start = std::string(format).substr(0, std::string(format).find('%'));
        EXPECT_EQ(messages.texts[0].substr(0, start.size()), start);
    }
    const uint32_t before = GlobalBlockCount();
    LoadedSong song;
    EXPECT_FALSE(LoadSong((dir / "missing.mid").string(), song));
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_FILE_NOT_FOUND, (dir / "missing.mid").string()));
    EXPECT_EQ(GlobalBlockCount(), before);
}

TEST_F(SongFileTest, SongsThatLoadButCannotBePlayedMeasureZero)
{
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool message120;
    } cases[] = {
        {"status F4 inside a track", SmfBuilder().track().note(0, 60, 96).raw(0, {0xF4}).end().bytes(), false},
        {"data byte with no status", SmfBuilder().track().raw(0, {0x3C, 0x40}).end().bytes(), false},
        {"the sequencer's own events",
         SmfBuilder()
             .track()
             .note(0, 60, 96)
             .end()
             .track()
             .raw(0, {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x5B, 0x20, 0x01})
             .end()
             .bytes(),
         true},
        {"no events at all", SmfBuilder().track().end().bytes(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        EXPECT_EQ(MeasureSong(write("odd.mid", c.bytes).string()), 0u);
        // Compared both ways: the message has to appear for the sequencer's own events and must
        // stay away in the other cases.
        EXPECT_EQ(messages.saw(MessageText(MSG_SEQUENCER_EVENTS, 1)), c.message120);
    }
}

// The bytes 60, 0 after the meta event reuse status 0x90, and velocity 0 makes them a note-off.
// That track ends at tick 96, so the result can only come from the second one.
TEST_F(SongFileTest, RunningStatusAndATrackWithoutEndEventAreMeasured)
{
    // Running status across a meta event; the second track has no end-of-track event and
    // ends with its last note-off at 288 ticks (1500 ms at 120 bpm and timebase 96).
    const auto bytes = SmfBuilder()
                           .track()
                           .raw(0, {0x90, 60, 100})
                           .raw(0, {0xFF, 0x01, 0x01, 'x'})
                           .raw(96, {60, 0})
                           .end()
                           .track()
                           .note(0, 62, 288)
                           .bytes();
    EXPECT_EQ(MeasureSong(write("rs.mid", bytes).string()), 1500u);
}

TEST_F(SongFileTest, DamagedCopiesOfGoodSongsNeverCrashOrLeak)
{
    // Every byte of a small song changed to a few values, and the song cut at every
    // length: each copy loads or not, measures or not, and gives back its memory.
    const auto good = SmfBuilder()
                          .track()
                          .tempo(0, 600000)
                          .raw(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7})
                          .raw(0, {0xFF, 0x03, 0x02, 'h', 'i'})
                          .end(10)
                          .track()
                          .note(0, 60, 40)
                          .raw(5, {0xC0, 5})
                          .raw(0, {0xE0, 0, 64})
                          .raw(3, {62, 90}) // running status
                          .end(50)
                          .bytes();
    const uint32_t blocks = GlobalBlockCount();
    const fs::path p = dir / "damaged.mid";
    int measured = 0;
    auto check = [&](const std::vector<uint8_t> &bytes) {
        player_test::WriteBytes(p, bytes);
        LoadedSong song;
        if (LoadSong(p.string(), song))
            measured += SongLengthMs(song) > 0;
        // Called after a refused load as well, so Free has to cope with a song that holds nothing.
        song.Free();
        // A failing ASSERT leaves just this lambda; the loop goes on with the next copy.
        ASSERT_EQ(GlobalBlockCount(), blocks);
    };
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t v : {0x00, 0x7F, 0x80, 0xF4, 0xFF}) {
            auto bytes = good;
            bytes[at] = v;
            check(bytes);
        }
        // Runs from an empty file up to one that lacks its last byte.
        check(std::vector<uint8_t>(good.begin(), good.begin() + long(at)));
    }
    // Guards against a loader that refuses everything, which would pass the memory check without
    // testing much.
    EXPECT_GT(measured, 0);
}

TEST_F(SongFileTest, MoreThan64TracksAskAndLoadTheFirst64)
{
    SmfBuilder b;
    for (int t = 0; t < 65; ++t)
        b.track().note(uint32_t(t), 60, 96).end();
    const fs::path p = write("65.mid", b.bytes());
    LoadedSong song;
    messages.answerOk = true;
    ASSERT_TRUE(LoadSong(p.string(), song));
    EXPECT_EQ(song.tracks.size(), 64u);
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_TOO_MANY_TRACKS, 64, 65));
    messages.answerOk = false;
    // The same object still holds the 64 tracks of the first load; a refusal has to leave it
    // empty.
    EXPECT_FALSE(LoadSong(p.string(), song));
    EXPECT_TRUE(song.tracks.empty());
}

TEST_F(SongFileTest, TrackBodiesAreHandedOverUnchanged)
{
    const auto bytes = SmfBuilder().track().tempo(0, 400000).end().track().note(5, 64, 50).end().bytes();
    LoadedSong song;
    ASSERT_TRUE(LoadSong(write("body.mid", bytes).string(), song));
    ASSERT_EQ(song.tracks.size(), 2u);
    // The second chunk's body starts after the header (14), the first chunk (8 + 10) and
    // the second chunk's header (8).
    const size_t at = 14 + 8 + song.tracks[0].size + 8;
    // Both bodies and their headers must fill the file exactly. Checked before the comparison,
    // which would otherwise read past the end of bytes.
    ASSERT_EQ(at + song.tracks[1].size, bytes.size());
    const auto *data = static_cast<const uint8_t *>(GlobalLock(song.tracks[1].data));
    EXPECT_TRUE(std::equal(data, data + song.tracks[1].size, bytes.begin() + long(at)));
    GlobalUnlock(song.tracks[1].data);
}

} // namespace

// The Track menu's operations on whole tracks, on small songs built in code: each
// operation's results, its limits, the cases that must leave the song alone, and one Undo
// bringing back every track a command touched.
#include <functional>

#include "song/track_operations.h"
#include "song_fixture.h"

using namespace songtest;
using song::EventRec;

namespace {

// An operation returns these numbers as its result, and the same number selects the message text,
// so a refusal is checked once by its code and once by what the user is told.
constexpr unsigned kTooBig = 8132;
constexpr unsigned kNothingToCopy = 8133;

// The last field of this record and of the SysEx one below is only an index into addData's
// strings, so such a record has to go through addData, which swaps it for a real block value.
EventRec text(int32_t time, int dataIndex) { return {time, song::KIND_TEXT, 1, 0, 0, dataIndex}; }
EventRec sysex(int32_t time, int dataIndex) { return {time, song::KIND_SYSEX, 0xF0, 0, 0, dataIndex}; }

// Most tests build a small song, run one operation and compare records, data blocks or encoded
// bytes. An operation called directly is wrapped in step(); ApplyToSelectedTracks and MergeTracks
// are called bare, and their tests expect a single Undo to take back the whole command.
class TrackOps : public SongTest {
protected:
    // A track at the new-track slot; text and SysEx records carry an index into data in
    // `value`, replaced by a block of the track's own pool holding those bytes (a text
    // gets its terminating zero).
    int addData(std::vector<EventRec> recs, const std::vector<std::string> &data = {}, const char *name = "")
    {
        const int slot = song.trackCount;
        song.UndoBegin(true);
        // The loop below writes through a raw pointer, so the room has to exist before the track
        // is locked. This is EXPECT and not ASSERT because a fatal assertion needs a function
        // returning void.
        EXPECT_EQ(song.EnsureCapacity(slot, int32_t(recs.size())), 0);
        EventRec *r = song.LockTrack(slot, true);
        for (size_t i = 0; i < recs.size(); ++i) {
            EventRec e = recs[i];
            if (e.kind == song::KIND_TEXT || e.kind == song::KIND_SYSEX) {
                const std::string &bytes = data.at(size_t(e.value));
                // Copying one byte past size() is valid for a text because c_str() ends with a
                // zero, which becomes the block's terminator. A SysEx block holds exactly the
                // given bytes.
                const uint32_t n = uint32_t(bytes.size()) + (e.kind == song::KIND_TEXT ? 1 : 0);
                HGLOBAL b = song.NewDataBlock(slot, n);
                std::memcpy(song::LockDataBlock(b), bytes.c_str(), n);
                song::UnlockDataBlock(b);
                e.value = song::blockValue(b);
            }
            r[i] = e;
        }
        song.tracks[size_t(slot)].eventsUsed = int32_t(recs.size());
        std::snprintf(song.tracks[size_t(slot)].name, sizeof song.tracks[0].name, "%s", name);
        song.UnlockTrack(slot, true);
        song.UndoEnd();
        return slot;
    }

    // The Standard MIDI File bytes of every track: what a save or playback would get.
    std::vector<Bytes> songBytes()
    {
        std::vector<Bytes> out;
        for (int i = 0; i < song.trackCount; ++i) {
            // EncodedBytes is read straight after encoding the same track. The result is indexed
            // by slot, so a test can compare a single track, as in after[2] against before[2].
            EXPECT_EQ(song.EncodeTrack(i), 0);
            out.push_back(song.EncodedBytes(i));
        }
        return out;
    }

    // One command as the Track menu runs it: one undo step.
    int step(const std::function<int()> &op)
    {
        song.UndoBegin(false);
        const int result = op();
        song.UndoEnd();
        return result;
    }

    std::vector<int32_t> times(int track)
    {
        std::vector<int32_t> out;
        for (const EventRec &e : records(track))
            out.push_back(e.time);
        return out;
    }

    // Data bytes of the text and SysEx records, in order (texts without their zero).
    std::vector<std::string> dataOf(int track)
    {
        std::vector<std::string> out;
        for (const EventRec &e : records(track)) {
            if (!song::hasDataBlock(e))
                continue;
            std::string s = blockText(song::blockOf(e));
            // Only a text loses its last zero. SysEx bytes are returned whole, so the strings
            // compare equal to those passed to addData.
            if (e.kind == song::KIND_TEXT && !s.empty() && s.back() == 0)
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }

    void selectOnly(std::initializer_list<int> slots)
    {
        // Every slot is cleared first, so a selection made earlier in the same test cannot widen
        // the next command.
        for (auto &t : song.tracks)
            t.listSelected = 0;
        for (int s : slots)
            song.tracks[size_t(s)].listSelected = 1;
    }
};

// ---- Quantize -------------------------------------------------------------------------

TEST_F(TrackOps, QuantizeRoundsTimesAndLengthsByMode)
{
    struct Row {
        const char *name;
        song::NoteLengthMode mode;
        std::vector<int32_t> times;
        std::vector<int32_t> durations;
    };
    // Records: notes at 29, 30, 89, 90 with durations 100, 20, 60, open.
    const Row rows[] = {
        {"unaffected", song::NoteLengthMode::Unaffected, {0, 60, 60, 120}, {100, 20, 60, song::kOpenDuration}},
        {"aligned", song::NoteLengthMode::Aligned, {0, 60, 60, 120}, {119, 59, 59, song::kOpenDuration}},
        {"equal", song::NoteLengthMode::Equal, {0, 60, 60, 120}, {59, 59, 59, song::kOpenDuration}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        song.ResetSong();
        const int t = addTrack({note(29, 60, 90, 100), note(30, 61, 90, 20), note(89, 62, 90, 60),
                                note(90, 63, 90, song::kOpenDuration)});
        EXPECT_EQ(step([&] { return song::Quantize(song, t, 60, row.mode); }), 0);
        std::vector<int32_t> durations;
        for (const EventRec &e : records(t))
            durations.push_back(e.value);
        EXPECT_EQ(times(t), row.times);
        EXPECT_EQ(durations, row.durations);
    }
}

TEST_F(TrackOps, QuantizeNearTheLatestTimeDoesNotOverflow)
{
    // With the largest timebase a track may hold times close to 2^31.
    song.timebase = 65535;
    const int t = addTrack({note(0, 60, 90, 10), note(2147450000, 61, 90, song::kOpenDuration)});
    // Checks that the late note was really stored; without it the overflow case would not be
    // exercised.
    ASSERT_EQ(song.tracks[size_t(t)].eventsUsed, 2);
    EXPECT_EQ(step([&] { return song::Quantize(song, t, 2000000000, song::NoteLengthMode::Aligned); }), 0);
    const auto r = records(t);
    ASSERT_EQ(r.size(), 2u);
    // Rounding adds half the interval: 2147450000 + 1000000000 is beyond the int32_t range, so a
    // 32-bit sum would wrap. The wide sum divided by 2000000000 gives 1, hence this time.
    EXPECT_EQ(r[1].time, 2000000000);
    EXPECT_EQ(r[1].value, song::kOpenDuration);
    // The first note, shorter than the interval, becomes one tick short of it.
    EXPECT_EQ(r[0].value, 1999999999);
}

// ---- Transpose ------------------------------------------------------------------------

TEST_F(TrackOps, TransposeBySemitonesMovesNotesAndKeyPressureWithinRange)
{
    const int t = addTrack({note(0, 10, 90, 10), channelEvent(0, 0xA0, 10, 50), channelEvent(0, 0xB0, 10, 50),
                            note(5, 120, 90, 10)});
    // The lambda supplies the 0 that step() expects, because no result is taken from
    // TransposeSemitones itself.
    step([&] {
        song::TransposeSemitones(song, t, 130);
        return 0;
    });
    const auto r = records(t);
    EXPECT_EQ(r[0].data1, 127);
    EXPECT_EQ(r[1].data1, 127); // key pressure follows its note
    EXPECT_EQ(r[2].data1, 10);  // a controller number is not a note
    EXPECT_EQ(r[3].data1, 127);
    // This starts from the already limited values: 127 - 200 is below zero and stops at 0.
    // Limiting loses the original distance between notes, so transposing back would not restore
    // them.
    step([&] {
        song::TransposeSemitones(song, t, -200);
        return 0;
    });
    EXPECT_EQ(records(t)[0].data1, 0);
}

TEST_F(TrackOps, InKeyStepsFollowTheScaleOfEachKey)
{
    struct Row {
        const char *name;
        int note, key, steps, semitones;
    };
    // Keys are numbered along the circle of fifths with C at 7: each sharp adds one and each flat
    // takes one away, so D is 9 and Eb, with three flats, is 4. The last column is the offset in
    // semitones, not the resulting note, and it depends on where the note sits in the scale: in C,
    // one step is 2 from C but 1 from E.
    const Row rows[] = {
        {"C: C up one step to D", 60, 7, 1, 2},
        {"C: E up one step to F", 64, 7, 1, 1},
        {"C: B up one step to C", 71, 7, 1, 1},
        {"C: seven steps are an octave", 60, 7, 7, 12},
        {"C: fourteen steps are two octaves", 62, 7, 14, 24},
        {"C: one step down, C to B", 60, 7, -1, -1},
        {"C: no steps", 60, 7, 0, 0},
        {"G: F# up one step to G", 66, 8, 1, 1},
        {"G: E up one step to F#", 64, 8, 1, 2},
        {"D: C# up one step to D", 61, 9, 1, 1},
        {"F: Bb up one step to C", 70, 6, 1, 2},
        {"F: A up one step to Bb", 69, 6, 1, 1},
        {"Eb: D up one step to Eb", 62, 4, 1, 1},
        {"Eb: Eb up two steps to G", 63, 4, 2, 4},
        {"F: C down one step to Bb", 72, 6, -1, -2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(song::InKeySemitones(row.note, row.key, row.steps), row.semitones);
    }
}

TEST_F(TrackOps, TransposeInKeyChangesTheTrackAndStaysInRange)
{
    // Note 126 is an F sharp, outside C major, and a single semitone already brings it to the top
    // of the range, so a wider step would have to be limited to 127.
    const int t = addTrack({note(0, 60, 90, 10), note(1, 64, 90, 10), note(2, 126, 90, 10)});
    step([&] {
        song::TransposeInKey(song, t, 7, 1);
        return 0;
    });
    const auto r = records(t);
    EXPECT_EQ(r[0].data1, 62);
    EXPECT_EQ(r[1].data1, 65);
    EXPECT_EQ(r[2].data1, 127);
}

// ---- Transform ------------------------------------------------------------------------

TEST_F(TrackOps, TransformChangesOneFieldWithinItsLimits)
{
    struct Row {
        const char *name;
        song::TransformField field;
        int controller;
        // The sum is taken before the scaling: new value = (old + add) x multiply / divide, then
        // limited to the field's range. Key pressure 100 with -50 and x 2 gives 100; scaling first
        // would give 150 and stop at 127. Velocity drops the fraction, so 127 / 2 is 63.
        int32_t add, multiply, divide;
        std::vector<EventRec> in;
        std::vector<EventRec> out;
    };
    using F = song::TransformField;
    // Each field has its own lower limit: 0 for key pressure and start time, but 1 for velocity,
    // channel pressure, pitch wheel and note length. Tempos are in hundredths, so 12000 is 120.00.
    // A pitch wheel value is data1 + 128 x data2, which is why expected values are split with &
    // 0x7F and >> 7.
    const Row rows[] = {
        {"velocity halved, 1 stays 1",
         F::NoteVelocity, 0, 0, 1, 2,
         {note(0, 60, 1, 10), note(1, 61, 100, 10), note(2, 62, 127, 10)},
         {note(0, 60, 1, 10), note(1, 61, 50, 10), note(2, 62, 63, 10)}},
        {"velocity never below 1",
         F::NoteVelocity, 0, -200, 1, 1, {note(0, 60, 100, 10)}, {note(0, 60, 1, 10)}},
        {"key pressure to 0..127",
         F::KeyPressure, 0, -50, 2, 1,
         {channelEvent(0, 0xA0, 60, 10), channelEvent(1, 0xA0, 60, 100)},
         {channelEvent(0, 0xA0, 60, 0), channelEvent(1, 0xA0, 60, 100)}},
        {"only the chosen controller",
         F::ControlChange, 7, 10, 1, 1,
         {channelEvent(0, 0xB0, 7, 120), channelEvent(0, 0xB0, 10, 64)},
         {channelEvent(0, 0xB0, 7, 127), channelEvent(0, 0xB0, 10, 64)}},
        {"channel pressure at least 1",
         F::ChannelPressure, 0, 0, 0, 1, {channelEvent(0, 0xD0, 50)}, {channelEvent(0, 0xD0, 1)}},
        {"pitch wheel scaled around its centre, rounded",
         F::PitchWheel, 0, 0, 3, 2,
         {channelEvent(0, 0xE0, 0, 64), channelEvent(1, 0xE0, 100, 64), channelEvent(2, 0xE0, 125, 63)},
         // 8192 stays; +100 becomes +150 (8342); -3 becomes -4.5, rounded away from 0 to -5
         {channelEvent(0, 0xE0, 0, 64), channelEvent(1, 0xE0, 8342 & 0x7F, 8342 >> 7),
          channelEvent(2, 0xE0, 8187 & 0x7F, 8187 >> 7)}},
        {"pitch wheel limited to 1..16383",
         F::PitchWheel, 0, 0, 4, 1,
         {channelEvent(0, 0xE0, 0, 0), channelEvent(1, 0xE0, 127, 127)},
         {channelEvent(0, 0xE0, 1, 0), channelEvent(1, 0xE0, 127, 127)}},
        {"tempo 120.00 + 10.00", F::SongTempo, 0, 1000, 1, 1, {tempo(0, 12000)}, {tempo(0, 13000)}},
        {"tempo 300.00 x 2 stops at 350.00", F::SongTempo, 0, 0, 2, 1, {tempo(0, 30000)}, {tempo(0, 35000)}},
        {"tempo never below 8.00", F::SongTempo, 0, -9999, 1, 1, {tempo(0, 1000)}, {tempo(0, 800)}},
        {"start times moved and re-sorted, never negative",
         F::StartTime, 0, -100, 1, 1,
         {note(50, 60, 90, 10), note(300, 61, 90, 10)},
         {note(0, 60, 90, 10), note(200, 61, 90, 10)}},
        {"start times reversed order",
         F::StartTime, 0, 0, -1, 1,
         {note(0, 60, 90, 10), note(300, 61, 90, 10)},
         {note(0, 60, 90, 10), note(0, 61, 90, 10)}},
        {"note length at least 1, an open note stays open",
         F::NoteLength, 0, -50, 1, 1,
         {note(0, 60, 90, 10), note(1, 61, 90, 100), note(2, 62, 90, song::kOpenDuration)},
         {note(0, 60, 90, 1), note(1, 61, 90, 50), note(2, 62, 90, song::kOpenDuration)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        song.ResetSong();
        const int t = addTrack(row.in);
        EXPECT_EQ(step([&] {
                      return song::Transform(song, t, row.field, row.controller, row.add, row.multiply, row.divide);
                  }),
                  0);
        const auto got = records(t);
        // Fatal, because the loop below indexes both lists by the same position and would read
        // past the shorter one.
        ASSERT_EQ(got.size(), row.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].time, row.out[i].time);
            EXPECT_EQ(got[i].data1, row.out[i].data1);
            EXPECT_EQ(got[i].data2, row.out[i].data2);
            EXPECT_EQ(got[i].value, row.out[i].value);
        }
    }
}

TEST_F(TrackOps, StartTimeOfLargeTimesUsesWideArithmetic)
{
    // The large timebase lets the track hold such late times.
    song.timebase = 65535;
    const int t = addTrack({note(1000000000, 60, 90, 10), note(2000000000, 61, 90, 10)});
    // (t + 0) x 3 / 2 needs more than 32 bits; results past the latest time are limited.
    EXPECT_EQ(step([&] { return song::Transform(song, t, song::TransformField::StartTime, 0, 0, 3, 2); }), 0);
    const auto r = records(t);
    // 1000000000 x 3 is already more than an int32_t can hold, although the halved result fits
    // again. A product kept in 32 bits would give a different time here.
    EXPECT_EQ(r[0].time, 1500000000);
    // The second lies beyond the song's last quarter note and is dropped by the statistics
    // walk with its message: the limit held, the times did not wrap to negatives.
    for (const EventRec &e : r)
        EXPECT_GE(e.time, 0);
}

// ---- Deleting -------------------------------------------------------------------------

TEST_F(TrackOps, DeletingOperationsRemoveTheirEventsAndFreeTheirData)
{
    struct Row {
        const char *name;
        std::function<void(song::Song &, int)> op;
        std::vector<int32_t> timesLeft;
        std::vector<std::string> dataLeft;
    };
    // The track holds a note at 50, text at 100, a controller on channel 1 at 150, a note on
    // channel 2 at 200 and text at 300, with channels counted from 0. Clearing looks only at start
    // times, so the note from 50 to 150 stays. Text carries no channel and passes the channel
    // filter.
    const Row rows[] = {
        {"clear 100..200 inclusive, a note sounding into it stays",
         [](song::Song &s, int t) { song::ClearSection(s, t, 100, 200); }, {50, 300}, {"late"}},
        {"filter channels 2..3 (0-based 1..2)",
         [](song::Song &s, int t) { song::FilterChannel(s, t, 1, 2); }, {50, 100, 300}, {"early", "late"}},
        {"filter text events", [](song::Song &s, int t) { song::FilterEvents(s, t, 0x20); },
         {50, 150, 200}, {}},
        {"filter notes", [](song::Song &s, int t) { song::FilterEvents(s, t, 0x90); },
         {100, 150, 300}, {"early", "late"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        song.ResetSong();
        const int t = addData({note(50, 60, 90, 100), text(100, 0), channelEvent(150, 0xB1, 7, 1),
                               note(200, 62, 90, 10, 2), text(300, 1)},
                              {"early", "late"});
        step([&] {
            row.op(song, t);
            return 0;
        });
        EXPECT_EQ(times(t), row.timesLeft);
        EXPECT_EQ(dataOf(t), row.dataLeft);
        // The pool keeps only the blocks still used (the undo step holds its own copies).
        EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(t)].subHeap), row.dataLeft.size());
    }
}

TEST_F(TrackOps, NothingToDeleteLeavesTheSongClean)
{
    const int t = addTrack({note(0, 60, 90, 10)});
    // Building the track is itself an edit, so the flag is cleared here and what is checked below
    // comes from the operations alone.
    song.songDirty = 0;
    const auto before = songBytes();
    // Each call is chosen to match nothing: no event lies in 100..200, none is on channels 3..15,
    // there is no SysEx, the transposition is 0, and the note at 0 is already on the grid of 10. A
    // step without a change must also leave no undo entry.
    step([&] {
        song::ClearSection(song, t, 100, 200);
        song::FilterChannel(song, t, 3, 15);
        song::FilterEvents(song, t, 0xF0);
        song::TransposeSemitones(song, t, 0);
        return song::Quantize(song, t, 10, song::NoteLengthMode::Unaffected);
    });
    EXPECT_EQ(song.songDirty, 0);
    EXPECT_FALSE(song.undoAvailable());
    EXPECT_EQ(songBytes(), before);
}

// ---- Replicate ------------------------------------------------------------------------

TEST_F(TrackOps, ReplicateAppendsCopiesOnePeriodApart)
{
    const int t = addData({note(0, 60, 90, 10), text(240, 0), note(480, 62, 90, 10)}, {"verse"});
    // One source record is selected so that the count below can show whether copies inherit the
    // flag.
    song.LockTrack(t, false)[0].flags = song::kSelectedFlag;
    song.UnlockTrack(t, false);
    // Both ends of 0..480 are included, so three records are copied each time, but the period is
    // 480. The copies start at 960 and 1440, and the last record of the first shares tick 1440
    // with the first record of the second.
    EXPECT_EQ(step([&] { return song::Replicate(song, t, 0, 480, 960, 2); }), 0);
    EXPECT_EQ(times(t), (std::vector<int32_t>{0, 240, 480, 960, 1200, 1440, 1440, 1680, 1920}));
    int selected = 0;
    for (const EventRec &e : records(t))
        selected += (e.flags & song::kSelectedFlag) != 0;
    EXPECT_EQ(selected, 1); // the copies are not selected
    // Every copy of the text has a block of its own with the same bytes.
    EXPECT_EQ(dataOf(t), (std::vector<std::string>{"verse", "verse", "verse"}));
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(t)].subHeap), 3u);
    // Deleting the original leaves the copies' text intact.
    step([&] {
        song::ClearSection(song, t, 0, 480);
        return 0;
    });
    EXPECT_EQ(dataOf(t), (std::vector<std::string>{"verse", "verse"}));
}

TEST_F(TrackOps, ReplicateRefusals)
{
    struct Row {
        const char *name;
        int32_t from, to, start;
        int count;
        int result;
    };
    // 4,000 notes in 0..3999 and 40 SysEx messages of 900 bytes at 5000: about 60,000
    // bytes encoded, so three more copies of the SysEx cannot fit.
    const Row rows[] = {
        {"nothing in the interval", 4000, 4500, 6000, 3, kNothingToCopy},
        {"more than 8,000 records", 0, 3999, 10000, 2, kTooBig},
        {"encoding past the byte limit", 5000, 5000, 6000, 3, kTooBig},
    };
    std::vector<EventRec> recs;
    for (int i = 0; i < 4000; ++i)
        recs.push_back(note(i, uint8_t(40 + i % 40), 90, 1));
    // All 40 records name the same string, but addData makes a block for each, hence the 40 blocks
    // counted after every refusal.
    for (int i = 0; i < 40; ++i)
        recs.push_back(sysex(5000, 0));
    const int t = addData(recs, {std::string(899, '\x11') + "\xF7"});
    song.songDirty = 0;
    const auto before = songBytes();
    // The song is not rebuilt between rows. This works because each refusal must leave it exactly
    // as it was.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        messages.texts.clear();
        selectOnly({t});
        EXPECT_EQ(song::ApplyToSelectedTracks(
                      song, [&](int track) { return song::Replicate(song, track, row.from, row.to, row.start, row.count); }),
                  row.result);
        EXPECT_EQ(messages.texts, std::vector<std::string>{MessageLog::text(unsigned(row.result))});
        EXPECT_EQ(songBytes(), before);
        EXPECT_EQ(song.songDirty, 0);
        // A refused copy must not leave blocks behind that no record uses; the encoded bytes would
        // not show them.
        EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(t)].subHeap), 40u);
    }
}

// ---- Merge ----------------------------------------------------------------------------

TEST_F(TrackOps, MergedDataLivesInTheTargetAfterTheSourcesGo)
{
    const int target = addData({note(0, 60, 90, 10), text(50, 0)}, {"target text"}, "Target");
    const int source = addData({sysex(20, 0), note(30, 64, 90, 10), text(40, 1)},
                               {std::string("\x43\x10\x4C\xF7", 4), "source text"}, "Source");
    addTrack({note(0, 70, 90, 10)}, "Other");
    // The array is indexed by track slot, so it needs kMaxTracks entries, all false except the
    // chosen sources.
    bool sources[song::kMaxTracks] = {};
    sources[source] = true;
    std::vector<std::pair<int, int>> progress;
    // The fourth argument asks for the sources to be deleted after the merge. That moves "Other"
    // from slot 2 to slot 1 and is why the merged data may not stay in the source's pool.
    EXPECT_EQ(song::MergeTracks(song, sources, target, true, [&](int d, int n) { progress.emplace_back(d, n); }), 0);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));
    ASSERT_EQ(song.trackCount, 2);
    EXPECT_STREQ(song.tracks[1].name, "Other");
    EXPECT_EQ(times(target), (std::vector<int32_t>{0, 20, 30, 40, 50}));
    EXPECT_EQ(dataOf(target),
              (std::vector<std::string>{std::string("\x43\x10\x4C\xF7", 4), "source text", "target text"}));
    // Every block the target's records name is in the target's own pool.
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(target)].subHeap), 3u);
    EXPECT_GT(notes.count(song::SongChanged), 0);
}

TEST_F(TrackOps, MergeIntoAFullTrackChangesNothing)
{
    std::vector<EventRec> full;
    // The target is filled to exactly kMaxEvents, so even a single note from the source is one
    // record too many.
    for (int i = 0; i < song::kMaxEvents; ++i)
        full.push_back(channelEvent(i, 0xB0, 7, uint8_t(i % 128)));
    addTrack({tempo(0, 12000)}, "Conductor");
    const int target = addTrack(full, "Full");
    addTrack({note(0, 60, 90, 10)}, "Two");
    const int source = addTrack({note(0, 62, 90, 10)}, "Three");
    song.songDirty = 0;
    const auto before = songBytes();
    bool sources[song::kMaxTracks] = {};
    sources[source] = true;
    EXPECT_EQ(song::MergeTracks(song, sources, target, true), int(kTooBig));
    EXPECT_EQ(messages.texts, std::vector<std::string>{MessageLog::text(kTooBig)});
    // Deletion of the source was requested too, but it must not happen when the merge itself is
    // refused.
    EXPECT_EQ(song.trackCount, 4);
    EXPECT_EQ(songBytes(), before);
    EXPECT_EQ(song.songDirty, 0);
}

TEST_F(TrackOps, MergeIntoANewTrackAndDeletingSourcesIsOneUndo)
{
    addTrack({tempo(0, 12000)}, "Conductor");
    const int a = addData({note(0, 60, 90, 10), text(5, 0)}, {"a"}, "A");
    addTrack({note(0, 61, 90, 10)}, "B");
    const int c = addData({sysex(7, 0)}, {std::string("\x7E\x7F\x09\x01\xF7", 5)}, "C");
    const auto before = songBytes();
    bool sources[song::kMaxTracks] = {};
    sources[a] = sources[c] = true;
    // Passing trackCount as the target names the new-track slot, here 4. With the sources at 1 and
    // 3 gone, B moves to slot 1 and the merged track ends up at slot 2.
    EXPECT_EQ(song::MergeTracks(song, sources, song.trackCount, true), 0);
    ASSERT_EQ(song.trackCount, 3);
    EXPECT_STREQ(song.tracks[1].name, "B");
    EXPECT_EQ(times(2), (std::vector<int32_t>{0, 5, 7}));
    const auto after = songBytes();
    ASSERT_TRUE(song.undoAvailable());
    song.Undo();
    EXPECT_EQ(song.trackCount, 4);
    EXPECT_EQ(songBytes(), before);
    EXPECT_EQ(dataOf(a), std::vector<std::string>{"a"});
    // Undo works as a toggle: a second call brings the merged song back and a third removes it
    // again. Comparing bytes after each call shows that neither direction loses text or SysEx
    // data.
    song.Undo();
    EXPECT_EQ(songBytes(), after);
    song.Undo();
    EXPECT_EQ(songBytes(), before);
}

// ---- Split ----------------------------------------------------------------------------

TEST_F(TrackOps, SplitByChannelLeavesTheLastGroupInPlace)
{
    addTrack({tempo(0, 12000)}, "Conductor");
    const int t = addTrack({note(0, 60, 90, 10, 0), note(10, 61, 90, 10, 1), note(20, 62, 90, 10, 9),
                            note(30, 63, 90, 10, 0)},
                           "Mixed");
    // Set directly on the track so that the checks below can show the new tracks take over the
    // port of the track they were split from.
    song.tracks[size_t(t)].port = 3;
    const auto before = songBytes();
    // Groups are handled in channel order, 0, 1 and 9. The first two move to new tracks 2 and 3,
    // and channel 9, the last, stays in the original slot. Each resulting track also gets its
    // group's channel.
    EXPECT_EQ(step([&] { return song::Split(song, t, song::SplitMode::Channel, 60); }), 0);
    ASSERT_EQ(song.trackCount, 4);
    EXPECT_EQ(times(t), std::vector<int32_t>{20});
    EXPECT_EQ(song.tracks[size_t(t)].channel, 9);
    EXPECT_EQ(times(2), (std::vector<int32_t>{0, 30}));
    EXPECT_EQ(song.tracks[2].channel, 0);
    EXPECT_EQ(times(3), std::vector<int32_t>{10});
    EXPECT_EQ(song.tracks[3].channel, 1);
    EXPECT_EQ(song.tracks[2].port, 3);
    EXPECT_EQ(song.tracks[3].port, 3);
    EXPECT_EQ(song.tracks[4].eventsUsed, 0); // the next new-track slot is empty
    song.Undo();
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(songBytes(), before);
}

TEST_F(TrackOps, SplitByEventTypeMovesTextWithItsData)
{
    const int t = addData({note(0, 60, 90, 10), text(5, 0), sysex(6, 1), note(10, 62, 90, 10)},
                          {"lyric", std::string("\x41\x10\xF7", 3)});
    EXPECT_EQ(step([&] { return song::Split(song, t, song::SplitMode::EventType, 0); }), 0);
    // Groups in type order: the text (0x20) and the notes (0x90) move out; the SysEx
    // (0xF0), the last group, stays rather than leave the track empty.
    ASSERT_EQ(song.trackCount, 3);
    EXPECT_EQ(dataOf(1), std::vector<std::string>{"lyric"});
    EXPECT_EQ(times(2), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(dataOf(t), std::vector<std::string>{std::string("\x41\x10\xF7", 3)});
    // One block in each pool shows that the text's data moved with its record: the new track has
    // its own block and the original keeps only the SysEx block.
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[1].subHeap), 1u);
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(t)].subHeap), 1u);
}

TEST_F(TrackOps, SplitThatFindsNoGroupChangesNothing)
{
    const int t = addTrack({note(0, 61, 90, 10), note(10, 72, 90, 10)});
    song.songDirty = 0;
    const auto before = songBytes();
    // Both notes are above the split note 60, so one side is empty and there is nothing to
    // separate. That counts as success, not as an error.
    EXPECT_EQ(step([&] { return song::Split(song, t, song::SplitMode::AtNote, 60); }), 0);
    EXPECT_EQ(song.trackCount, 1);
    EXPECT_EQ(songBytes(), before);
    EXPECT_EQ(song.songDirty, 0);
}

TEST_F(TrackOps, SplitStopsWhenTheSongIsFull)
{
    const int t = addTrack({note(0, 60, 90, 10, 0), note(1, 60, 90, 10, 1), note(2, 60, 90, 10, 2),
                            note(3, 60, 90, 10, 3)});
    // Empty tracks fill the song until one slot is left, which is fewer than the three new tracks
    // the four channels would need.
    while (song.trackCount < song::kMaxTracks - 1)
        addTrack({});
    // Running out of slots still returns 0: the groups that found a slot have moved, and the
    // others stay together in the original track.
    EXPECT_EQ(step([&] { return song::Split(song, t, song::SplitMode::Channel, 0); }), 0);
    // One slot was free: channel 1 moved there, the rest stays.
    EXPECT_EQ(song.trackCount, song::kMaxTracks);
    EXPECT_EQ(times(song::kMaxTracks - 1), std::vector<int32_t>{0});
    EXPECT_EQ(times(t), (std::vector<int32_t>{1, 2, 3}));
    // With 64 tracks there is no slot for a group at all.
    EXPECT_EQ(step([&] { return song::Split(song, t, song::SplitMode::Channel, 0); }), 0);
    EXPECT_EQ(times(t), (std::vector<int32_t>{1, 2, 3}));
}

// ---- Commands -------------------------------------------------------------------------

TEST_F(TrackOps, CommandOnSelectedTracksIsOneUndoStep)
{
    struct Row {
        const char *name;
        std::function<int(int)> op;
    };
    // Every operation here has to change both track 1 and track 3, since the loop expects their
    // bytes to differ afterwards. Clearing 0..100, for instance, takes the note and text from
    // "One" and the SysEx from "Three".
    const Row rows[] = {
        {"change channel", [&](int t) { song::ChangeChannel(song, t, 1, 16, 5); return 0; }},
        {"transpose", [&](int t) { song::TransposeSemitones(song, t, 5); return 0; }},
        {"quantize", [&](int t) { return song::Quantize(song, t, 40, song::NoteLengthMode::Aligned); }},
        {"transform times", [&](int t) { return song::Transform(song, t, song::TransformField::StartTime, 7, 0, 2, 1); }},
        {"clear section", [&](int t) { song::ClearSection(song, t, 0, 100); return 0; }},
        {"replicate", [&](int t) { return song::Replicate(song, t, 0, 200, 1000, 2); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        song.ResetSong();
        addTrack({tempo(0, 12000)}, "Conductor");
        addData({note(5, 60, 90, 50), text(30, 0), channelEvent(101, 0xB2, 7, 3)}, {"one"}, "One");
        addTrack({note(0, 48, 90, 300)}, "Two");
        // The explicit length 3 is needed because the second byte is zero; a string built from the
        // bare literal would stop after the first byte.
        addData({sysex(90, 0), note(150, 50, 90, 20, 3)}, {std::string("\x7E\x00\xF7", 3)}, "Three");
        selectOnly({1, 3});
        const auto before = songBytes();
        std::vector<std::pair<int, int>> progress;
        EXPECT_EQ(song::ApplyToSelectedTracks(song, row.op, [&](int d, int n) { progress.emplace_back(d, n); }), 0);
        // Progress counts selected tracks, not tracks in the song: two of the four are selected,
        // so the calls are 1 of 2 and 2 of 2.
        EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
        const auto after = songBytes();
        EXPECT_NE(after[1], before[1]);
        EXPECT_EQ(after[2], before[2]); // not selected
        EXPECT_NE(after[3], before[3]);
        // A single Undo has to restore both tracks. If each track were its own step, the first
        // comparison would still find one of them changed. The second Undo redoes the command.
        song.Undo();
        EXPECT_EQ(songBytes(), before);
        song.Undo();
        EXPECT_EQ(songBytes(), after);
    }
}

TEST_F(TrackOps, GrowingEncodingIsRefusedAndTheTrackKept)
{
    // 7,970 controller records a tick apart, alternating channels so that every one needs
    // its status byte (4 bytes each), and 25 SysEx messages of 1,000 bytes: about 57,000
    // bytes. Spreading the records 200 ticks apart needs 2-byte deltas: too big.
    song.timebase = 960;
    std::vector<EventRec> recs;
    // These stay at tick 0 whatever the multiplier is, so only the controller records' deltas can
    // grow.
    for (int i = 0; i < 25; ++i)
        recs.push_back(sysex(0, 0));
    for (int i = 1; i <= 7970; ++i)
        recs.push_back(channelEvent(i, uint8_t(0xB0 | (i % 2)), 7, 1));
    const int t = addData(recs, {std::string(999, '\x22') + "\xF7"});
    song.songDirty = 0;
    const auto before = songBytes();
    ASSERT_LT(before[0].size(), 60000u);
    selectOnly({t});
    // Multiplying by 20 makes the deltas 20 ticks, which still fit in one byte because a delta
    // byte holds up to 127. The size hardly changes and the command is accepted.
    EXPECT_EQ(song::ApplyToSelectedTracks(
                  song, [&](int track) { return song::Transform(song, track, song::TransformField::StartTime, 0, 0, 20, 1); }),
              0);
    // Fatal, because the Undo check that follows proves nothing unless the command changed the
    // song.
    ASSERT_NE(songBytes(), before);
    song.Undo();
    EXPECT_EQ(songBytes(), before);
    song.songDirty = 0;
    messages.texts.clear();
    // Deltas of 200 exceed 127 and take two bytes, adding about 7,970 bytes to roughly 57,000. The
    // record count is unchanged, so the refusal comes from the encoded size, known only once the
    // times have changed. The old times must therefore come back.
    EXPECT_EQ(song::ApplyToSelectedTracks(
                  song, [&](int track) { return song::Transform(song, track, song::TransformField::StartTime, 0, 0, 200, 1); }),
              int(kTooBig));
    EXPECT_EQ(messages.texts, std::vector<std::string>{MessageLog::text(kTooBig)});
    EXPECT_EQ(songBytes(), before);
    EXPECT_EQ(song.songDirty, 0);
}

} // namespace

// The song-wide Timebase and Song Key changes on the model.
#include "song_fixture.h"

#include "song/song_settings.h"

using namespace songtest;
using song::EventRec;

namespace {

class SongSettings : public SongTest {};

struct TimebaseCase {
    const char *name;
    uint16_t from, to;
    std::vector<EventRec> before, after; // the second track's records
    int32_t fromTime, toTime, fromTimeAfter, toTimeAfter;
};

} // namespace

TEST_F(SongSettings, TimebaseRescalesEveryTrackAndTheFromToTimes)
{
    // Times are scaled by to/from and cut down to a whole tick: 1923 * 120 / 480 = 480.75 gives
    // 480, and 95 * 100 / 96 = 98.96 gives 98. A duration of 2 would become 0 and is held at 1,
    // while kOpenDuration and kEndOfSong are markers and stay as they are.
    const TimebaseCase cases[] = {
        {"120 to 480 multiplies by 4",
         120, 480,
         {note(0, 60, 100, 120), note(365, 62, 90, 7), channelEvent(1000, 0xB0, 7, 100)},
         {note(0, 60, 100, 480), note(1460, 62, 90, 28), channelEvent(4000, 0xB0, 7, 100)},
         240, song::kEndOfSong, 960, song::kEndOfSong},
        {"480 to 120 divides by 4, truncated, a short note keeps 1 tick",
         480, 120,
         {note(7, 60, 100, 2), note(1923, 61, 100, 481), note(2000, 62, 100, song::kOpenDuration)},
         {note(1, 60, 100, 1), note(480, 61, 100, 120), note(500, 62, 100, song::kOpenDuration)},
         1923, 3841, 480, 960},
        {"to a timebase outside the list, 96 to 100",
         96, 100,
         {note(95, 60, 100, 1), note(96, 60, 100, 47)},
         {note(98, 60, 100, 1), note(100, 60, 100, 48)},
         0, 95, 0, 98},
    };
    for (const TimebaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        song.ResetSong();
        // Set before the tracks are added, because their times are read in this timebase. Six
        // quarter notes make two 3/4 measures, so the change to 4/4 below falls on the start of a
        // measure.
        song.timebase = c.from;
        // A 3/4 conductor: measure positions must survive the change.
        addTrack({timeSig(0, 3, 2), timeSig(c.from * 6, 4, 2)}, "Conductor");
        const int slot = addTrack(c.before, "Notes");
        song.fromTime = c.fromTime;
        song.toTime = c.toTime;
        song.songDirty = 0;
        std::vector<song::MeasurePos> measures;
        // Taken while the old timebase is in force; afterwards the same ticks would name other
        // measures.
        for (const EventRec &r : c.before)
            measures.push_back(song.TicksToMeasure(r.time));
        // Adding the tracks has already sent SongChanged, so the log is emptied to count only what
        // the timebase change sends.
        notes.got.clear();

        std::vector<std::pair<int, int>> steps;
        ASSERT_TRUE(song::ChangeTimebase(song, c.to, [&](int track, int count) { steps.emplace_back(track, count); }));
        // The second number is how many tracks there are, not how many records a track holds: the
        // first case has three records in track 1 and still reports 2.
        EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}})) << "progress before each track";

        EXPECT_EQ(song.timebase, c.to);
        const std::vector<EventRec> got = records(slot);
        ASSERT_EQ(got.size(), c.after.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, c.after[i].time) << "record " << i;
            EXPECT_EQ(got[i].value, c.after[i].value) << "record " << i;
            // Measure and beat are compared only where one timebase divides the other; 96 to 100
            // is left out.
            if (c.from % c.to == 0 || c.to % c.from == 0) {
                const song::MeasurePos m = song.TicksToMeasure(got[i].time);
                EXPECT_EQ(m.measure, measures[i].measure) << "record " << i;
                EXPECT_EQ(m.beat, measures[i].beat) << "record " << i;
            }
        }
        EXPECT_EQ(records(0)[1].time, c.to * 6) << "the conductor is rescaled too";
        EXPECT_EQ(song.fromTime, c.fromTimeAfter);
        EXPECT_EQ(song.toTime, c.toTimeAfter);
        EXPECT_EQ(song.songDirty, 1);
        EXPECT_FALSE(song.undoAvailable()) << "a timebase change cannot be undone";
        EXPECT_EQ(notes.count(song::SongChanged), 1);
    }
}

TEST_F(SongSettings, SameTimebaseChangesNothing)
{
    addTrack({timeSig(0, 4, 2)});
    const int slot = addTrack({note(10, 60, 100, 5)});
    song.UndoBegin(false); // an edit that can be undone
    song.LockTrack(slot, true)[0].time = 11;
    song.UnlockTrack(slot, true);
    song.UndoEnd();
    song.songDirty = 0;
    // Without an undoable edit in place, the last check of this test would prove nothing.
    ASSERT_TRUE(song.undoAvailable());
    EXPECT_FALSE(song::ChangeTimebase(song, song.timebase));
    EXPECT_FALSE(song::ChangeTimebase(song, 0));
    EXPECT_EQ(records(slot)[0].time, 11);
    EXPECT_EQ(song.songDirty, 0);
    EXPECT_TRUE(song.undoAvailable()) << "the earlier edit stays undoable";
}

TEST_F(SongSettings, SongKeyStoresKeyAndScaleAndMarksTheConductor)
{
    addTrack({timeSig(0, 4, 2)});
    // Brings the encoded form up to date first, so that the changed flag found set later comes
    // from SetSongKey.
    song.EncodeTrack(0);
    song.tracks[0].changed = 0;
    song.songDirty = 0;
    notes.got.clear();

    song::SetSongKey(song, 9, true);
    EXPECT_EQ(song.songKey, 9);
    EXPECT_EQ(song.minorKey, 1);
    EXPECT_EQ(song.tracks[0].changed, 1);
    EXPECT_EQ(song.songDirty, 1);
    EXPECT_EQ(notes.count(song::TrackChanged), 0) << "marked without recomputing";

    // SetSongKey only marks the track, so the new key reaches the bytes through another encoding.
    ASSERT_EQ(song.EncodeTrack(0), 0);
    const Bytes body = song.EncodedBytes(0);
    // The song key is the number of sharps plus 7, so 9 is written as 2; the final 1 is the minor
    // flag.
    const Bytes keySig = {0xFF, 0x59, 0x02, 0x02, 0x01};
    EXPECT_NE(std::search(body.begin(), body.end(), keySig.begin(), keySig.end()), body.end())
        << "two sharps, minor";

    // These lie just beyond the range 0 to 14, seven flats to seven sharps. Only the key is
    // refused: the scale is still stored, so minorKey drops from 1 to 0 on the first pass.
    for (int outside : {-1, 15}) {
        song::SetSongKey(song, outside, false);
        EXPECT_EQ(song.songKey, 9) << outside << " keeps the old key";
        EXPECT_EQ(song.minorKey, 0);
    }
}

// Tracks in the song: expansion and encoding, statistics, the new-track slot, limits.
#include "song_fixture.h"

using namespace songtest;
using song::EventRec;

namespace {

class Storage : public SongTest {
protected:
    // Loads a body into the new-track slot as the reader does: encoded form, then expanded.
    int load(const Bytes &body)
    {
        const int slot = song.trackCount;
        song.UndoBegin(true);
        EXPECT_EQ(song.SetEncodedBytes(slot, body.data(), int32_t(body.size())), 0);
        const int result = song.ExpandTrack(slot);
        song.UndoEnd();
        return result;
    }
};

} // namespace

TEST_F(Storage, LoadedTrackSummaryAndStatistics)
{
    const Bytes body = {
        0x00, 0xFF, 0x03, 0x05, 'B', 'a', 's', 's', '!', // name
        0x00, 0xFF, 0x04, 0x03, 'S', 'l', 'p',           // instrument
        0x00, 0xFF, 0x21, 0x01, 0x03,                    // port 4
        0x00, 0xFF, 0x01, 0x02, 'h', 'i',                // text
        0x00, 0xC9, 0x05,                                // program 5, channel 10
        0x00, 0x99, 0x24, 0x50,
        0x00, 0x26, 0x50,
        0x00, 0x2A, 0x50,                                // three sounding
        0x10, 0x24, 0x00,
        0x00, 0x26, 0x00,
        0x00, 0x2A, 0x00,
        0x00, 0xF0, 0x01, 0xF7,
        0x81, 0x70, 0xFF, 0x2F, 0x00,                    // end at 256
    };
    ASSERT_EQ(load(body), 0);
    const song::TrackRec &t = song.tracks[0];
    EXPECT_STREQ(t.name, "Bass!");
    EXPECT_STREQ(t.instrument, "Slp");
    EXPECT_EQ(t.port, 3);
    EXPECT_EQ(t.maxPolyphony, 3);
    EXPECT_EQ(t.eventsUsed, 6) << "text, program, three notes, SysEx";
    EXPECT_EQ(t.eventCount, 6);
    EXPECT_EQ((std::tuple{t.lowNote, t.highNote}), (std::tuple{uint8_t(0x24), uint8_t(0x2A)}));
    EXPECT_EQ((std::tuple{t.channelUse, t.channel}), (std::tuple{uint8_t(song::CHANNELS_ONE), uint8_t(9)}));
    EXPECT_EQ((std::tuple{t.patch, t.bank}), (std::tuple{uint8_t(5), uint8_t(255)}));
    EXPECT_EQ(t.contentFlags, song::CONTENT_TEXT | song::CONTENT_SYSEX | song::CONTENT_CHANNEL);
    EXPECT_EQ(t.endTime, 16) << "the end of the last event in the records";
    EXPECT_EQ(t.changed, 1) << "an expanded track is newer than its encoded form";
    EXPECT_EQ(song.trackCount, 1) << "loading into the new-track slot makes it a track";

    // Encoding writes the name and instrument back in front and the summary survives.
    ASSERT_EQ(song.EncodeTrack(0), 0);
    EXPECT_EQ(t.changed, 0);
    EXPECT_STREQ(t.name, "Bass!");
    EXPECT_EQ(t.port, 3);
    EXPECT_EQ(t.maxPolyphony, 3);
    ASSERT_NE(t.measureMap, 0u);
}

TEST_F(Storage, ScanStopsAtABadStatusByteWith8035)
{
    const Bytes body = {0x00, 0xC0, 0x01, 0x00, 0xF3, 0x01, 0x00, 0xC0, 0x02};
    ASSERT_EQ(load(body), 0);
    EXPECT_EQ(song.tracks[0].eventsUsed, 1);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts[0], "Bad data in the MIDI File!  Invalid running status byte: F3");
}

TEST_F(Storage, ProgramAndChannelStatistics)
{
    const int t = addTrack({channelEvent(0, 0xC0, 5, 255), channelEvent(10, 0xC0, 5, 255)});
    EXPECT_EQ(song.tracks[size_t(t)].patch, 5);
    EventRec *r = song.LockTrack(t, false);
    r[1].data2 = 2; // the same program in bank 2
    song.UnlockTrack(t, true);
    EXPECT_EQ(song.tracks[size_t(t)].patch, song::kSeveralPatches);

    const int drums = addTrack({note(0, 36, 100, 10, 9), note(10, 38, 100, 10, 9)});
    EXPECT_EQ((std::tuple{song.tracks[size_t(drums)].channelUse, song.tracks[size_t(drums)].channel}),
              (std::tuple{uint8_t(song::CHANNELS_ONE), uint8_t(9)}));
    // A channel chosen in the Track List survives while the track has no channel events.
    song.tracks[size_t(drums)].channelUse = song::CHANNELS_ASSIGNED;
    song.LockTrack(drums, false);
    song.tracks[size_t(drums)].eventsUsed = 1;
    song.LockTrack(drums, false)[0] = tempo(0, 12000);
    song.UnlockTrack(drums, false);
    song.UnlockTrack(drums, true);
    EXPECT_EQ((std::tuple{song.tracks[size_t(drums)].channelUse, song.tracks[size_t(drums)].channel}),
              (std::tuple{uint8_t(song::CHANNELS_ASSIGNED), uint8_t(9)}));

    const int mixed = addTrack({note(0, 60, 1, 1, 0), note(0, 60, 1, 1, 1)});
    EXPECT_EQ(song.tracks[size_t(mixed)].channelUse, song::CHANNELS_SEVERAL);
}

TEST_F(Storage, StuckNotesAndTimeOverflow)
{
    const int t = addTrack({note(0, 60, 1, song::kOpenDuration), note(5, 61, 1, 5)});
    EXPECT_EQ(song.tracks[size_t(t)].endTime, song::kOpenDuration);
    EXPECT_EQ(std::count(messages.texts.begin(), messages.texts.end(), "There are one or more stuck notes in the track."), 1);

    messages.texts.clear();
    const int32_t limit = 32768 * 120; // the first tick past 32767 quarter notes and a fraction
    const int u = addTrack({note(0, 60, 1, 1), note(limit - 1, 60, 1, 1), note(limit, 60, 1, 1), note(limit + 1, 60, 1, 1)});
    EXPECT_EQ(song.tracks[size_t(u)].eventsUsed, 2);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Time overflow occured.  The track will be truncated.");

    messages.texts.clear();
    const int v = addTrack({note(10, 60, 1, 1), note(5, 60, 1, 1), note(20, 60, 1, 1)});
    EXPECT_EQ(song.tracks[size_t(v)].eventsUsed, 1) << "an out-of-order record ends the track";
}

TEST_F(Storage, NewTrackSlotPromotion)
{
    EXPECT_EQ(song.trackCount, 0);
    // Locking the empty new-track slot gives it an array of 100 records.
    song.LockTrack(0, false);
    EXPECT_EQ(song.tracks[0].eventsCapacity, 100);
    song.UnlockTrack(0, false);
    EXPECT_EQ(song.trackCount, 0);

    song.tracks[1].muted = 1; // stale contents in the next slot are cleared
    ASSERT_EQ(song.EnsureCapacity(0, 1), 0);
    song.LockTrack(0, true)[0] = tempo(0, 12000);
    song.tracks[0].eventsUsed = 1;
    song.UnlockTrack(0, true);
    EXPECT_EQ(song.trackCount, 1);
    EXPECT_EQ(song.tracks[1].muted, 0);
    EXPECT_EQ(notes.count(song::SongChanged), 1);

    while (song.trackCount < 63)
        addTrack({note(0, 60, 1, 1)});
    addTrack({note(0, 60, 1, 1)});
    EXPECT_EQ(song.trackCount, 64) << "the last slot is filled: no new-track slot remains";
    song.LockTrack(63, false);
    song.UnlockTrack(63, true);
    EXPECT_EQ(song.trackCount, 64);
    EXPECT_EQ(song.InsertTracks(1, 1), 1);
}

TEST_F(Storage, InsertTracksMovesSlotsAndStopsBeforeTheLimit)
{
    addTrack({}, "zero");
    addTrack({}, "one");
    ASSERT_EQ(song.InsertTracks(1, 2), 0);
    EXPECT_EQ(song.trackCount, 4);
    EXPECT_STREQ(song.tracks[0].name, "zero");
    EXPECT_STREQ(song.tracks[1].name, "");
    EXPECT_STREQ(song.tracks[3].name, "one");
    EXPECT_EQ(song.tracks[1].bank, song::kNoBank);
    while (song.trackCount < 62)
        ASSERT_EQ(song.InsertTracks(song.trackCount, 1), 0);
    EXPECT_EQ(song.InsertTracks(0, 2), 1) << "would reach 64";
    EXPECT_EQ(song.InsertTracks(0, 1), 0);
    EXPECT_EQ(song.trackCount, 63);
}

TEST_F(Storage, LimitsOfRecordsAndEncodedSize)
{
    // 8001 program changes cannot be expanded.
    Bytes body;
    for (int i = 0; i < 8001; ++i)
        body.insert(body.end(), {0x00, 0xC0, uint8_t(i & 0x7F)});
    EXPECT_EQ(load(body), 1);
    body.resize(body.size() - 3);
    song.ResetSong();
    EXPECT_EQ(load(body), 0);
    EXPECT_EQ(song.tracks[0].eventsUsed, 8000);

    // Records whose encoding would pass 64,512 bytes cannot be encoded; they stay.
    song.ResetSong();
    song.timebase = 9600; // long gaps within the song's length limit: 3-byte delta times
    std::vector<EventRec> many;
    for (int32_t i = 0; i < 8000; ++i)
        many.push_back(note(i * 20000, 60, 1, 1, uint8_t(i % 2)));
    const int t = addTrack(many);
    messages.texts.clear();
    EXPECT_EQ(song.EncodeTrack(t), 1);
    EXPECT_EQ(song.tracks[size_t(t)].encoded, 0u);
    EXPECT_EQ(song.tracks[size_t(t)].changed, 1);
    EXPECT_EQ(song.tracks[size_t(t)].eventsUsed, 8000);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "There isn't enough memory available.");
    EXPECT_EQ(song.EnsureCapacity(t, 8001), 1);
}

TEST_F(Storage, ConductorTrackBuildsTheTimeMapAndTheKey)
{
    const Bytes body = {
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, // 3/4
        0x00, 0xFF, 0x59, 0x02, 0x02, 0x00,             // D major
        0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41,       // General MIDI
        0x85, 0x28, 0xFF, 0x58, 0x04, 0x02, 0x02, 0x18, 0x08, // 2/4 at 680?
        0x00, 0xFF, 0x2F, 0x00,
    };
    song.songKey = -1;
    song.gmMark = 2;
    ASSERT_EQ(load(body), 0);
    EXPECT_EQ(song.songKey, 9);
    EXPECT_EQ(song.gmMark, 1);
    ASSERT_EQ(song.timeMap.entries().size(), 2u);
    EXPECT_EQ(song.timeMap.entries()[1].start, 680);
    EXPECT_EQ(song.timeMap.entries()[1].numerator, 2);
    EXPECT_GE(notes.count(song::TimeSigMapChanged), 1);
    EXPECT_EQ(std::count(messages.texts.begin(), messages.texts.end(),
                         "There is a misplaced Time Signature Event.  These must only appear at the beginning of a measure."),
              2) << "once from the scan, once from the records";
}

TEST_F(Storage, EventSelection)
{
    addTrack({note(0, 60, 1, 1), note(1, 61, 1, 1), note(2, 62, 1, 1), note(3, 63, 1, 1)});
    song.SetCurrentTrack(0);
    song.SelectEvent(2);
    song.SelectEvent(1);
    EXPECT_EQ((std::tuple{song.selCount, song.selFirst, song.selLast}), (std::tuple{2, 1, 2}));
    notes.got.clear();
    song.ClearEventSelection();
    EXPECT_EQ(song.selCount, 0);
    EXPECT_EQ(notes.count(song::EventSelectionChanged), 2);
    for (const EventRec &r : records(0))
        EXPECT_EQ(r.flags, 0);
    song.SelectEvent(3);
    song.SetCurrentTrack(40);
    EXPECT_EQ(song.currentTrack, 1) << "clamped to the new-track slot";
    song.SetCurrentTrack(0);
    EXPECT_EQ(records(0)[3].flags, 0) << "changing tracks clears the selection";
}

TEST_F(Storage, TrackWithoutEventsHasAOneMeasureMap)
{
    // Only the end of the track: nothing marks a measure, the map still has its last byte.
    const int slot = song.trackCount;
    ASSERT_EQ(load({0x00, 0xFF, 0x2F, 0x00}), 0);
    song.UndoBegin(true);
    song.EncodeTrack(slot); // the map is rebuilt from the (no) records
    song.UndoEnd();
    const song::TrackRec &t = song.tracks[size_t(slot)];
    ASSERT_NE(t.measureMap, 0u);
    ASSERT_EQ(GlobalSize(t.measureMap), 1u);
    EXPECT_EQ(*static_cast<const uint8_t *>(GlobalLock(t.measureMap)), 1);
    GlobalUnlock(t.measureMap);
}

namespace {

// Everything of a TrackRec that its statistics set, and its measure map.
std::string summary(song::Song &s, int track)
{
    const song::TrackRec &t = s.tracks[size_t(track)];
    std::string out = std::to_string(t.eventCount) + " " + std::to_string(t.endTime) + " " +
                      std::to_string(t.eventsUsed) + " " + std::to_string(t.contentFlags) + " " +
                      std::to_string(t.channelUse) + " " + std::to_string(t.channel) + " " + std::to_string(t.patch) +
                      " " + std::to_string(t.bank) + " " + std::to_string(t.lowNote) + " " +
                      std::to_string(t.highNote) + " " + std::to_string(t.maxPolyphony) + " " +
                      std::to_string(t.port) + " [" + t.name + "] [" + t.instrument + "] map";
    if (t.measureMap) {
        platform::GlobalPtr<uint8_t> map(t.measureMap);
        for (uint32_t i = 0; i < GlobalSize(t.measureMap); ++i)
            out += map[i] ? '1' : '0';
    }
    return out + " key " + std::to_string(s.songKey) + " gm " + std::to_string(s.gmMark);
}

} // namespace

// Expansion learns the statistics in the walk that decodes the records, and encoding in
// the walk that writes the bytes; both must give what the separate walks give: the
// records' statistics after expansion, the bytes' after encoding (records an editor may
// leave: out of time order, zero-length notes, a text of meta type 2F, an odd SysEx lead).
TEST_F(Storage, OneWalkStatisticsAreThoseOfTheSeparateWalks)
{
    const Bytes conductor = {
        0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41, // name, GM mark
        0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,                                                   // B flat minor
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,                                       // 3/4
        0x83, 0x60, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x0C,                                 // 6/8 at 480
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x87, 0x40, 0xFF, 0x2F, 0x00,
    };
    const Bytes notes = {
        0x00, 0xFF, 0x04, 0x03, 'O', 'r', 'g', 0x00, 0xFF, 0x21, 0x01, 0x02, // instrument, port 3
        0x00, 0xC1, 0x10, 0x00, 0x91, 0x30, 0x40, 0x00, 0x34, 0x40,         // program, two notes
        0x60, 0x30, 0x00, 0x83, 0x00, 0x81, 0x34, 0x10,                     // both ended
        0x00, 0xB1, 0x7B, 0x00, 0x10, 0xF7, 0x02, 0x43, 0x12,               // All Notes Off, SysEx
        0x00, 0xE2, 0x00, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x',                // another channel, text
        0x90, 0x00, 0x92, 0x40, 0x50, 0x00, 0xFF, 0x2F, 0x00,               // a note never closed
    };
    song.setTimeFormat(3);
    song.songKey = -1;
    song.gmMark = 2;
    ASSERT_EQ(load(conductor), 0);
    ASSERT_EQ(load(notes), 0);
    for (int track : {0, 1}) {
        SCOPED_TRACE(track);
        const std::string expanded = summary(song, track);
        song.UpdateTrackStats(track);
        EXPECT_EQ(summary(song, track), expanded) << "expansion against the records' walk";
        ASSERT_EQ(song.EncodeTrack(track), 0);
        const std::string encoded = summary(song, track);
        song.ScanEncodedTrack(track);
        EXPECT_EQ(summary(song, track), encoded) << "encoding against the bytes' walk";
    }

    // Records as an editor may leave them, encoded again.
    song.UndoBegin(true);
    EventRec *recs = song.LockTrack(1, false);
    const int32_t used = song.tracks[1].eventsUsed;
    ASSERT_GE(used, 6);
    recs[1].value = 0;                // a zero-length note
    recs[used - 1].time = 5;          // out of time order
    for (int32_t i = 0; i < used; ++i) {
        if (recs[i].kind == song::KIND_SYSEX)
            recs[i].data1 = 0x42;     // not F0 or F7
        else if (recs[i].kind == song::KIND_TEXT)
            recs[i].data1 = 0x2F;     // reads back as the end of the track
    }
    song.UnlockTrack(1, false);
    song.MarkTrackChanged(1, false);
    song.UndoEnd();
    ASSERT_EQ(song.EncodeTrack(1), 0);
    const std::string encoded = summary(song, 1);
    song.ScanEncodedTrack(1);
    EXPECT_EQ(summary(song, 1), encoded);
}

// A pool keeps thousands of blocks; releasing checks that the block is the pool's own.
TEST(SubHeap, ManyBlocksReleasedInAnyOrder)
{
    const uint32_t before = GlobalBlockCount();
    const song::SubHeapHandle pool = song::NewSubHeap(), other = song::NewSubHeap();
    std::vector<HGLOBAL> blocks;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint8_t byte = uint8_t(i);
        blocks.push_back(song::AllocDataBlockFrom(pool, &byte, 1, 1 + i % 3));
    }
    const HGLOBAL foreign = song::AllocDataBlock(other, 4);
    song::ReleaseDataBlock(pool, foreign);
    EXPECT_EQ(song::DataBlockLength(foreign), 4u) << "a block of another pool is not released";
    // Every third block, from the end, then the block count and the others' contents.
    for (size_t i = blocks.size(); i-- > 0;)
        if (i % 3 == 0)
            song::ReleaseDataBlock(pool, blocks[i]);
    EXPECT_EQ(song::SubHeapBlockCount(pool), 2000u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 3 == 0)
            continue;
        uint32_t length = 0;
        const uint8_t *data = song::LockDataBlock(blocks[i], length);
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ(length, 1 + i % 3);
        EXPECT_EQ(data[0], uint8_t(i));
        EXPECT_EQ(data[length - 1], length > 1 ? 0 : uint8_t(i)) << "the bytes after the copy are zero";
        song::UnlockDataBlock(blocks[i]);
    }
    song::FreeSubHeap(pool);
    song::FreeSubHeap(other);
    EXPECT_EQ(GlobalBlockCount(), before);
}

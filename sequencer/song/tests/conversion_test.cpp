// Track bodies decoded into records and encoded back, byte for byte.
#include "song_fixture.h"

using namespace songtest;
using song::EventRec;

namespace {

// What ToNote gave: its raw return value, -1 on failure, and the records cut to that count, so a
// failed decode leaves them empty.
struct Decoded {
    int32_t count;
    std::vector<EventRec> records;
};

// Gives each test its own pool and message log. Records made by decode, text and sysex hold
// handles into the pool, so they are valid only until TearDown frees it.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
        pool = song::NewSubHeap();
    }
    void TearDown() override
    {
        song::FreeSubHeap(pool);
        // The presenter points at a member of this fixture, so it must be taken out before the
        // fixture is destroyed.
        platform::SetMessagePresenter(nullptr);
    }

    // Runs ToNote over a copy of the body in a global block. That block can be freed before
    // returning because text and SysEx data live in the pool, not in the body.
    Decoded decode(const Bytes &body, int32_t capacity = 100, bool takeNames = false)
    {
        HGLOBAL h = songtest::blockOf(body);
        platform::MemoryFile file;
        file.openBlockRead(h, uint32_t(body.size()));
        std::vector<EventRec> recs(static_cast<size_t>(capacity));
        const int32_t n = song::ToNote(file, recs.data(), capacity, takeNames, pool);
        // Without the max, a result of -1 would turn into an enormous size.
        recs.resize(size_t(std::max(n, 0)));
        GlobalFree(h);
        return {n, recs};
    }

    // Takes the records by value because the encoder is handed a non-const array. An empty result
    // means that encoding failed: even a track without records yields its port event and end of
    // track.
    Bytes encode(std::vector<EventRec> recs, const song::TrackHeaderInfo &info = {}, bool quietly = false)
    {
        // Far smaller than most expected bodies, so the encoder has to enlarge the block itself.
        // It is locked only after the call, since growing a moveable block may move it.
        HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE, 16);
        const int32_t n = quietly ? song::ConvertTrackQuietly(recs.data(), int32_t(recs.size()), info, buffer)
                                  : song::ConvertTrack(recs.data(), int32_t(recs.size()), info, buffer);
        Bytes out(static_cast<size_t>(n));
        if (n)
            std::memcpy(out.data(), GlobalLock(buffer), size_t(n));
        GlobalUnlock(buffer);
        GlobalFree(buffer);
        return out;
    }

    EventRec text(int32_t time, uint8_t type, const std::string &s)
    {
        // One byte more than the text, because decoded text blocks end with a zero too. The
        // encoder leaves that zero out: "abc" is written with length 3.
        HGLOBAL b = song::AllocDataBlock(pool, uint32_t(s.size() + 1));
        std::memcpy(song::LockDataBlock(b), s.c_str(), s.size() + 1);
        song::UnlockDataBlock(b);
        return {time, song::KIND_TEXT, type, 0, 0, song::blockValue(b)};
    }

    EventRec sysex(int32_t time, uint8_t lead, const Bytes &data)
    {
        // The data starts after the lead byte, which is kept in data1, and gets no closing zero.
        HGLOBAL b = song::AllocDataBlock(pool, uint32_t(data.size()));
        std::memcpy(song::LockDataBlock(b), data.data(), data.size());
        song::UnlockDataBlock(b);
        return {time, song::KIND_SYSEX, lead, 0, 0, song::blockValue(b)};
    }

    MessageLog messages;
    song::SubHeapHandle pool = 0;
};

// Every track body starts with the port event the encoder always writes.
const Bytes kPort0 = {0x00, 0xFF, 0x21, 0x01, 0x00};

// Fits only tracks encoded with a default TrackHeaderInfo, where the port event is all that
// precedes the events.
Bytes withPrefix(const Bytes &events)
{
    Bytes b = kPort0;
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

} // namespace

// The body has 14 events but gives 10 records: the two note-offs become durations, and the
// sequencer-specific event and the end of track are dropped.
TEST_F(Conversion, DecodeFoldsNotesAndKeepsEveryKindOfEvent)
{
    const Bytes body = {
        0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',     // track name at 0: a text record here
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 500000 us per quarter = 120.00 bpm
        0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x0C, // 6/8
        0x00, 0xC2, 0x05,                               // program 5, channel 3
        0x00, 0x92, 0x3C, 0x64,                         // C4 on
        0x0A, 0x40, 0x50,                               // E4 on (running status)
        0x14, 0x82, 0x3C, 0x40,                         // C4 off with release velocity
        0x00, 0x92, 0x40, 0x00,                         // E4 off as velocity 0
        0x05, 0xF0, 0x03, 0x7E, 0x09, 0xF7,             // SysEx
        0x00, 0xB2, 0x07, 0x70,                         // volume
        0x00, 0xE2, 0x00, 0x40,                         // pitch wheel centre
        0x00, 0xD2, 0x22,                               // channel pressure
        0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41,       // sequencer-specific: not a record
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Decoded d = decode(body);
    ASSERT_EQ(d.count, 10);
    const auto &r = d.records;
    EXPECT_EQ(r[0].kind, song::KIND_TEXT);
    EXPECT_EQ(r[0].data1, 3);
    EXPECT_EQ(blockText(song::blockOf(r[0])), std::string("Lead\0", 5)) << "text blocks end with a zero";
    EXPECT_EQ(r[1].kind, song::KIND_TEMPO);
    // Tempo is kept in hundredths of a beat per minute: 60,000,000 / 500,000 = 120, stored as
    // 12000.
    EXPECT_EQ(r[1].value, 12000);
    // The denominator stays a power of two, as in the file: 3 stands for 8.
    EXPECT_EQ((std::tuple{r[2].kind, r[2].data1, r[2].data2}), (std::tuple{uint8_t(0x10), uint8_t(6), uint8_t(3)}));
    // A program change has one data byte and its data2 is set to 255, whereas the channel pressure
    // record below has 0 there.
    EXPECT_EQ((std::tuple{r[3].kind, r[3].data1, r[3].data2}), (std::tuple{uint8_t(0xC2), uint8_t(5), uint8_t(255)}));
    // The deltas 0, 10 and 20 put the C4 off at tick 30, so C4 lasts 30. E4 starts at 10 and ends
    // at the same tick, so it lasts 20.
    EXPECT_EQ((std::tuple{r[4].time, r[4].kind, r[4].data1, r[4].data2, r[4].value}),
              (std::tuple{0, uint8_t(0x92), uint8_t(0x3C), uint8_t(0x64), 30}));
    EXPECT_EQ((std::tuple{r[5].time, r[5].data1, r[5].value}), (std::tuple{10, uint8_t(0x40), 20}));
    EXPECT_EQ((std::tuple{r[6].time, r[6].kind, r[6].data1}), (std::tuple{35, uint8_t(0xF0), uint8_t(0xF0)}));
    EXPECT_EQ(song::DataBlockLength(song::blockOf(r[6])), 3u);
    EXPECT_EQ(r[8].kind, 0xE2);
    EXPECT_EQ((std::tuple{r[9].kind, r[9].data1, r[9].data2}), (std::tuple{uint8_t(0xD2), uint8_t(0x22), uint8_t(0)}));
}

// Durations come from matching each note-off to the earliest open note of the same key and
// channel. In the third row notes start at 0 and 4 and the offs fall at 8 and 12, giving 8 and 8.
// In the first row the only off, at 24, is also where the track ends, so the notes from 0 and 16
// last 24 and 8.
TEST_F(Conversion, NotePairing)
{
    struct Row {
        const char *name;
        Bytes body;
        std::vector<std::pair<int32_t, int32_t>> notes; // (time, duration) in order
    };
    const Row rows[] = {
        {"a second note-on of the same key ends nothing; the first lasts until the second starts",
         {0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 24}, {16, 8}}},
        {"a lone unclosed note lasts until the end of the track",
         {0x00, 0x90, 0x3C, 0x40, 0x30, 0xFF, 0x2F, 0x00},
         {{0, 48}}},
        {"overlapping notes of one key: the first note-off closes the earlier note",
         {0x00, 0x90, 0x3C, 0x40, 0x04, 0x3C, 0x41, 0x04, 0x3C, 0x00, 0x04, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 8}, {4, 8}}},
        {"notes of one key on another channel are not closed",
         {0x00, 0x90, 0x3C, 0x40, 0x04, 0x81, 0x3C, 0x00, 0x04, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 8}}},
        {"All Notes Off closes every open note of its channel and is not stored",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x40, 0x40, 0x06, 0xB0, 0x7B, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 6}, {0, 6}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Decoded d = decode(row.body);
        // Stops the test before the loop below could index past a shorter result. It also shows
        // that unmatched note-offs and All Notes Off leave no record.
        ASSERT_EQ(d.count, int32_t(row.notes.size()));
        for (size_t i = 0; i < row.notes.size(); ++i) {
            EXPECT_EQ(d.records[i].time, row.notes[i].first) << i;
            EXPECT_EQ(d.records[i].value, row.notes[i].second) << i;
        }
    }
}

// Bad data is not a failure for ToNote: it returns the number of records finished so far, not -1.
// The valid events placed after the bad byte in the first rows must not be decoded, so there is no
// attempt to pick up again later.
TEST_F(Conversion, MalformedBodiesStopWithoutReadingPastTheEnd)
{
    struct Row {
        const char *name;
        Bytes body;
        int32_t records; // records decoded before the stop
    };
    // The lengths overshoot by far: the meta event claims 127 bytes with one left, and the SysEx
    // length 85 00 is 5 * 128 = 640, also with one left. A missing end of track costs nothing, and
    // both its records are kept.
    const Row rows[] = {
        {"system common byte in status position", {0x00, 0xC0, 0x01, 0x00, 0xF4, 0x00, 0x00, 0xC0, 0x02}, 1},
        {"real-time byte in status position", {0x00, 0xC0, 0x01, 0x00, 0xF8, 0x00, 0xC0, 0x02}, 1},
        {"data byte before any status", {0x00, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}, 0},
        {"meta length past the end", {0x00, 0xC0, 0x01, 0x00, 0xFF, 0x01, 0x7F, 'a'}, 1},
        {"SysEx length past the end", {0x00, 0xF0, 0x85, 0x00, 0x01}, 0},
        {"truncated delta time", {0x00, 0xC0, 0x01, 0x81}, 1},
        {"truncated channel message", {0x00, 0xC0, 0x01, 0x00, 0x90, 0x3C}, 1},
        {"no end of track", {0x00, 0xC0, 0x01, 0x00, 0xC0, 0x02}, 2},
        {"empty body", {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // An exact-size copy, so that AddressSanitizer catches any read past the end.
        const Decoded d = decode(row.body);
        EXPECT_EQ(d.count, row.records);
    }
    EXPECT_TRUE(messages.texts.empty()) << "decoding itself raises no messages";
}

// Three program changes fill an array of three exactly, which is allowed; with room for two the
// whole decode fails instead of returning the two that fit.
TEST_F(Conversion, CapacityReachedFailsAndUnopenedFileReports8096)
{
    const Bytes body = {0x00, 0xC0, 0x01, 0x00, 0xC0, 0x02, 0x00, 0xC0, 0x03};
    EXPECT_EQ(decode(body, 2).count, -1);
    EXPECT_EQ(decode(body, 3).count, 3);
    platform::MemoryFile closed;
    EventRec one[1];
    EXPECT_EQ(song::ToNote(closed, one, 1, false, pool), -1);
    // Exactly one message also proves that the capacity failure above raised none.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "An error occured trying to open the memory file in the routine ToNote");
}

// Only one text is taken for each role. The type 01 text fills the name first, so the type 03 text
// after it stays a record, and of four texts two remain.
TEST_F(Conversion, TakingNamesOutSkipsTheFirstNameAndInstrumentAtTimeZero)
{
    const Bytes body = {
        0x00, 0xFF, 0x01, 0x02, 'h', 'i', // taken as the name
        0x00, 0xFF, 0x03, 0x02, 'n', 'm', // a second name text stays
        0x00, 0xFF, 0x04, 0x02, 'p', 'f', // taken as the instrument
        0x01, 0xFF, 0x03, 0x02, 'l', 'a', // not at time 0: stays
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Decoded d = decode(body, 100, true);
    ASSERT_EQ(d.count, 2);
    EXPECT_EQ(blockText(song::blockOf(d.records[0])), std::string("nm\0", 3));
    EXPECT_EQ(d.records[1].time, 1);
}

// Note-offs are written as note-ons with velocity 0, so running status carries on from a note's
// start to its end. The encoder holds each end back until its tick is reached and merges it with
// the records that follow.
TEST_F(Conversion, EncodeGoldenBytes)
{
    struct Row {
        const char *name;
        std::vector<EventRec> records;
        Bytes expected; // after the port prefix
    };
    // Deltas from 128 up take more than one byte, 7 bits in each: 480 is 3 * 128 + 96, written 83
    // 60, and the bend at 200 comes 198 ticks after the pressure at 2, written 81 46. In the third
    // row the ends at 8, 4 and 8 go out as 4, 8, 8.
    const Row rows[] = {
        {"a note of duration 0 ends one tick later",
         {note(0, 60, 100, 0)},
         {
             0x00, 0x90, 0x3C, 0x64, // note on
             0x01, 0x3C, 0x00,       // note off (velocity 0, running status)
             0x00, 0xFF, 0x2F, 0x00, // end of track at the last event's time
         }},
        {"a note-off at the tick of the next note-on is written first",
         {note(0, 60, 100, 10), note(10, 62, 90, 5)},
         {
             0x00, 0x90, 0x3C, 0x64,
             0x0A, 0x3C, 0x00,
             0x00, 0x3E, 0x5A,
             0x05, 0x3E, 0x00,
             0x00, 0xFF, 0x2F, 0x00,
         }},
        {"equal ends close in array order, earlier ends first",
         {note(0, 64, 1, 8), note(0, 60, 1, 4), note(0, 67, 1, 8)},
         {
             0x00, 0x90, 0x40, 0x01,
             0x00, 0x3C, 0x01,
             0x00, 0x43, 0x01,
             0x04, 0x3C, 0x00,
             0x04, 0x40, 0x00,
             0x00, 0x43, 0x00,
             0x00, 0xFF, 0x2F, 0x00,
         }},
        {"time signatures: 6/8 ends in 0C, 4/4 in 08",
         {timeSig(0, 6, 3), timeSig(480, 4, 2)},
         {
             0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x0C,
             0x83, 0x60, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
             0x00, 0xFF, 0x2F, 0x00,
         }},
        {"tempo 120.00 bpm",
         {tempo(0, 12000)},
         {
             0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
             0x00, 0xFF, 0x2F, 0x00,
         }},
        {"program change, pressure and a bend share running status rules",
         {channelEvent(0, 0xC1, 5, 255), channelEvent(0, 0xC1, 6, 255), channelEvent(2, 0xD1, 9),
          channelEvent(200, 0xE1, 0, 64)},
         {
             0x00, 0xC1, 0x05,
             0x00, 0x06,
             0x02, 0xD1, 0x09,
             0x81, 0x46, 0xE1, 0x00, 0x40,
             0x00, 0xFF, 0x2F, 0x00,
         }},
        {"a tempo or time signature between two controllers ends running status",
         {channelEvent(0, 0xB0, 7, 100), tempo(0, 12000), channelEvent(0, 0xB0, 10, 64), timeSig(1, 3, 2),
          channelEvent(1, 0xB0, 11, 90)},
         {
             0x00, 0xB0, 0x07, 0x64,
             0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
             0x00, 0xB0, 0x0A, 0x40,                         // status written again
             0x01, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
             0x00, 0xB0, 0x0B, 0x5A,                         // and again
             0x00, 0xFF, 0x2F, 0x00,
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The prefix ends in a meta event, so the first channel event of each row needs its status
        // byte.
        EXPECT_EQ(encode(row.records), withPrefix(row.expected));
    }
}

// The last record, at tick 5, has no data. It must not advance the output time either: the end of
// track follows the controller at tick 4 with delta 0.
TEST_F(Conversion, EncodeTextSysExAndRunningStatusAfterSysEx)
{
    const std::vector<EventRec> recs = {
        text(0, 1, "abc"),
        channelEvent(0, 0xB0, 7, 100),
        sysex(4, 0xF0, {0x41, 0x10, 0xF7}),
        channelEvent(4, 0xB0, 10, 64),
        text(4, 1, "x"),
        channelEvent(4, 0xB0, 11, 64),
        {5, song::KIND_TEXT, 1, 0, 0, 0}, // a text without data is left out entirely
    };
    const Bytes expected = withPrefix({
        0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c',
        0x00, 0xB0, 0x07, 0x64,
        0x04, 0xF0, 0x03, 0x41, 0x10, 0xF7,
        0x00, 0xB0, 0x0A, 0x40, // status repeated after the SysEx
        0x00, 0xFF, 0x01, 0x01, 'x',
        0x00, 0xB0, 0x0B, 0x40, // and after a text
        0x00, 0xFF, 0x2F, 0x00,
    });
    EXPECT_EQ(encode(recs), expected);
}

// Fixes the order of the header events, all at time 0, with the port last. That is why withPrefix,
// which puts a port 0 event first, cannot be used here.
TEST_F(Conversion, ConductorPrefixAndTrackNames)
{
    song::TrackHeaderInfo info;
    info.name = "Strings";
    info.instrument = "Pad";
    info.port = 2;
    info.conductor = true;
    info.gmMark = 1;
    // The stored key is offset by 7, so 4 is written as 4 - 7 = -3, the byte FD.
    info.songKey = 7 - 3; // three flats
    info.minorKey = 1;
    const Bytes expected = {
        0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41,                  // General MIDI mark
        0x00, 0xFF, 0x03, 0x07, 'S', 't', 'r', 'i', 'n', 'g', 's', // name
        0x00, 0xFF, 0x04, 0x03, 'P', 'a', 'd',                     // instrument
        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                        // C minor
        0x00, 0xFF, 0x21, 0x01, 0x02,                              // port
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(encode({}, info), expected);
}

// The two errors differ in weight: an invalid status ends the encoding with no output, while an
// event out of time order is reported and still written.
TEST_F(Conversion, EncodeErrors)
{
    EXPECT_TRUE(encode({channelEvent(0, 0x30, 1)}).empty());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Invalid MIDI status 30 in OutEvent");

    // Cleared so that the count below covers the second error alone.
    messages.texts.clear();
    const Bytes out = encode({channelEvent(10, 0xC0, 1), channelEvent(4, 0xC0, 2)});
    EXPECT_EQ(out, withPrefix({0x0A, 0xC0, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x2F, 0x00}))
        << "an event earlier than the last one written goes out at the last time";
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Event time 4 < output time 10");

    // More than 64,512 bytes of output fails.
    std::vector<EventRec> many;
    // The size depends on the channel changing with every note, which forces a new status byte. A
    // note-on then takes 6 bytes, 3 of them for the delta of 99,999, and its off takes 3, so 8000
    // notes need about 72,000. On one channel they would need about 64,000 and fit.
    for (int32_t i = 0; i < 8000; ++i)
        many.push_back(note(i * 100000, 60, 1, 1, uint8_t(i % 2)));
    EXPECT_TRUE(encode(many).empty());
}

TEST_F(Conversion, QuietEncodingFailsWhereAMessageWouldBeShown)
{
    // An invalid status and an event earlier than the last one written.
    EXPECT_TRUE(encode({channelEvent(0, 0x30, 1)}, {}, true).empty());
    // The same records that encode with a message in EncodeErrors give nothing here, so a quiet
    // caller never gets a body with shifted times.
    EXPECT_TRUE(encode({channelEvent(10, 0xC0, 1), channelEvent(4, 0xC0, 2)}, {}, true).empty());
    EXPECT_TRUE(messages.texts.empty());

    // For valid records both ways of encoding must agree byte for byte. The first note's end falls
    // on tick 1, among the other events of that tick.
    const std::vector<EventRec> fine = {
        note(0, 60, 100, 0),
        text(0, 1, "abc"),
        sysex(1, 0xF0, {0x41, 0x10, 0xF7}),
        channelEvent(1, 0xB0, 7, 100),
        note(1, 62, 90, 300, 1),
    };
    song::TrackHeaderInfo info;
    info.name = "Bass";
    EXPECT_EQ(encode(fine, info, true), encode(fine, info));
}

// Holds only for bodies already in the encoder's own form: port event first, running status used
// wherever possible, offs as velocity 0. The port event must not become a record, or it would
// appear twice after encoding.
TEST_F(Conversion, DecodeEncodeRoundTripIsByteExact)
{
    // The tempo is 600,000 microseconds, exactly 100.00 beats per minute, so rounding to
    // hundredths loses nothing. The SysEx led by F7 checks that the lead byte survives, and the
    // delta 83 FF 7F is 65,535, a three-byte case.
    const Bytes body = withPrefix({
        0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c',
        0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
        0x00, 0xC0, 0x10,
        0x00, 0x90, 0x30, 0x40,
        0x00, 0x34, 0x40,
        0x60, 0x30, 0x00,
        0x00, 0x34, 0x00,
        0x00, 0xF0, 0x02, 0x01, 0xF7,
        0x00, 0xF7, 0x01, 0xF7,
        0x81, 0x00, 0xB0, 0x40, 0x7F,
        0x83, 0xFF, 0x7F, 0x40, 0x00,
        0x00, 0xFF, 0x2F, 0x00,
    });
    const Decoded d = decode(body);
    ASSERT_GT(d.count, 0);
    EXPECT_EQ(encode(d.records), body);
}

// The playback scheduler on a virtual clock: the tests step time to each wake-up the
// scheduler asks for and compare what went out, and when, with tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "scheduler.h"
#include "tonewire.h"

using namespace tonewire;

// Counts allocations made on a thread while it is inside the scheduler's tick.
static std::atomic<int> g_tickAllocations{0};

void *operator new(std::size_t size)
{
    if (Scheduler::InTick::active)
        g_tickAllocations.fetch_add(1);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

struct Sent {
    uint64_t us;
    int port;
    uint32_t message;
    uint64_t due = 0; // not compared: the time the device is to play it
    bool operator==(const Sent &o) const { return us == o.us && port == o.port && message == o.message; }
};
struct Posted {
    uint64_t us;
    uint16_t message;
    uint32_t wParam;
    int32_t lParam;
};

std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << "{" << s.us << " us, port " << s.port << ", " << std::hex << s.message << std::dec << "}";
}

// Records every message and notification with the virtual time it left at. Storage is
// reserved up front so the tick never makes it grow.
struct RecordingOutput : PlayOutput {
    uint64_t now = 0;
    std::vector<Sent> sent;
    std::vector<Posted> posted;
    bool busy = false;
    RecordingOutput()
    {
        sent.reserve(200000);
        posted.reserve(200000);
        sysex.reserve(64);
    }
    bool queue(int port, uint32_t message, uint64_t due) override
    {
        sent.push_back(Sent{now, port, message, due});
        return true;
    }
    bool flush() override { return !busy; }
    struct SysexSent {
        uint64_t us;
        int port;
        size_t size;
        uint64_t due = 0;
        size_t after = 0; // how many short messages were queued before it
    };
    std::vector<SysexSent> sysex;
    int sysexPort = -1;
    int sysexRefusals = 0; // SysEx events the devices cannot take yet (they are tried again)
    PlaybackSysexBuffers::Result sendSysex(int port, uint8_t, const uint8_t *, size_t size, uint64_t due) override
    {
        if (sysexRefusals > 0) {
            --sysexRefusals;
            return PlaybackSysexBuffers::Result::Retry;
        }
        if (sysex.size() < sysex.capacity())
            sysex.push_back(SysexSent{now, port, size, due, sent.size()});
        return PlaybackSysexBuffers::Result::Sent;
    }
    void setSysexPort(int port) override { sysexPort = port; }
    // Patch caching: (port, drum key rather than program, number, channel).
    std::set<std::tuple<int, bool, int, int>> patches;
    void markPatch(int port, bool drum, int number, int channel) override
    {
        patches.insert({port, drum, number, channel});
    }
    bool post(uint16_t message, uint32_t wParam, int32_t lParam) override
    {
        posted.push_back(Posted{now, message, wParam, lParam});
        return true;
    }
    std::vector<Sent> channelMessages() const
    {
        std::vector<Sent> out;
        for (auto &s : sent)
            if ((s.message & 0xFF) < 0xF0)
                out.push_back(s);
        return out;
    }
    std::vector<Posted> of(uint16_t message) const
    {
        std::vector<Posted> out;
        for (auto &p : posted)
            if (p.message == message)
                out.push_back(p);
        return out;
    }
};

// Track data in code: delta time, then the event's bytes.
struct TrackBuilder {
    std::vector<uint8_t> bytes;
    TrackBuilder &ev(uint32_t delta, std::initializer_list<uint8_t> data)
    {
        uint8_t vlq[5];
        int n = 0;
        vlq[n++] = delta & 0x7F;
        while (delta >>= 7)
            vlq[n++] = 0x80 | (delta & 0x7F);
        while (n)
            bytes.push_back(vlq[--n]);
        bytes.insert(bytes.end(), data);
        return *this;
    }
    TrackBuilder &tempo(uint32_t delta, uint32_t us)
    {
        return ev(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
    TrackBuilder &end(uint32_t delta = 0) { return ev(delta, {0xFF, 0x2F, 0x00}); }
};

uint32_t msg(uint8_t s, uint8_t d1, uint8_t d2 = 0) { return s | uint32_t(d1) << 8 | uint32_t(d2) << 16; }

// 120 ticks per quarter at 500000 us per quarter.
uint64_t at120(uint64_t ticks) { return ticks * 500000 / 120; }

struct Fixture {
    RecordingOutput out;
    Scheduler sched{out};
    PlaySettings settings;
    std::vector<std::vector<uint8_t>> data;
    Fixture()
    {
        for (int c = 0; c < 128; ++c)
            settings.chaseSet[c] = !(c == 6 || c == 38 || (c >= 96 && c <= 101));
        settings.sendClock = false;
        settings.sendStartStop = false;
        settings.beatReports = false;
    }
    int add(const TrackBuilder &t, int16_t id = -1, uint32_t filter = 0x7F000000)
    {
        data.push_back(t.bytes);
        auto &d = data.back();
        return sched.addTrack(0, d.data(), static_cast<uint32_t>(d.size()), id < 0 ? int16_t(data.size()) : id,
                              filter, 4, settings);
    }
    // Starts at time 0 and runs to the end, stepping to each wake-up asked for.
    void play(uint64_t untilUs = UINT64_MAX)
    {
        out.now = 0;
        ASSERT_EQ(sched.start(0, settings), 0);
        runUntil(untilUs);
    }
    void runUntil(uint64_t untilUs)
    {
        for (int guard = 0; guard < 2000000; ++guard) {
            uint64_t next = sched.process(out.now);
            if (next == Scheduler::kNever || next > untilUs)
                return;
            out.now = std::max(next, out.now);
        }
        FAIL() << "the pass did not end";
    }
};

TEST(Scheduler, TracksAtTheSameTickPlayInTheOrderAdded)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(120, {0x80, 60, 0}).end());
    f.add(TrackBuilder().ev(0, {0x91, 64, 100}).ev(120, {0x81, 64, 0}).end());
    f.play();
    std::vector<Sent> expected = {
        {0, 0, msg(0x90, 60, 100)},
        {0, 0, msg(0x91, 64, 100)},
        {at120(120), 0, msg(0x80, 60)},
        {at120(120), 0, msg(0x81, 64)},
    };
    EXPECT_EQ(f.out.channelMessages(), expected);
    auto end = f.out.of(TW_MSG_END);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].wParam, 1);
    EXPECT_FALSE(f.sched.state().running);
}

TEST(Scheduler, ManyTracksMergeInTimeThenTrackOrder)
{
    // 24 tracks of uneven lengths whose events often fall on the same tick (many deltas
    // are 0 or small); one plays twice. Every event must come out in the order of its
    // tick, then of its track, then of its place in the track, with or without look-ahead.
    for (uint64_t lookahead : {uint64_t(0), uint64_t(40000)}) {
        SCOPED_TRACE(lookahead ? "40 ms look-ahead" : "no look-ahead");
        Fixture f;
        f.settings.lookaheadUs = lookahead;
        struct Expected {
            int64_t tick;
            int track, seq;
            uint32_t message;
        };
        std::vector<Expected> expected;
        uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        const int repeated = 5;
        for (int track = 0; track < 24; ++track) {
            TrackBuilder b;
            int64_t tick = 0;
            const int events = 10 + int(next() % 40);
            std::vector<Expected> own;
            for (int seq = 0; seq < events; ++seq) {
                const uint32_t delta = next() % 4 == 0 ? 0 : next() % 30;
                tick += delta;
                // Channel and key name the track, the velocity its event (notes at the
                // start position are played, not chased).
                const uint32_t m = msg(uint8_t(0x90 | (track % 16)), uint8_t(track), uint8_t(seq + 1));
                b.ev(delta, {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)});
                own.push_back({tick, track, seq, m});
            }
            const uint32_t endDelta = next() % 20;
            b.end(endDelta);
            ASSERT_EQ(f.add(b), 0);
            for (auto &e : own)
                expected.push_back(e);
            if (track == repeated) {
                // The second pass starts where the first ended (its end-of-track event).
                for (auto e : own) {
                    e.tick += tick + endDelta;
                    e.seq += events;
                    expected.push_back(e);
                }
            }
        }
        ASSERT_EQ(f.sched.trackOption(40, int16_t(repeated + 1), 2, 0x7F000000), 0);
        std::sort(expected.begin(), expected.end(), [](const Expected &a, const Expected &b) {
            return std::tie(a.tick, a.track, a.seq) < std::tie(b.tick, b.track, b.seq);
        });
        f.play();
        auto sent = f.out.channelMessages();
        ASSERT_EQ(sent.size(), expected.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(sent[i].message, expected[i].message) << "event " << i << " at tick " << expected[i].tick;
            EXPECT_EQ(lookahead ? sent[i].due : sent[i].us, uint64_t(at120(uint64_t(expected[i].tick)))) << i;
        }
        EXPECT_EQ(f.out.of(TW_MSG_END).size(), 1u);
    }
}

TEST(Scheduler, ChaseToTheStartPosition)
{
    // Program 5, volume 100 then 90, data entry 3 before the start at tick 30; a note at
    // 40. The chase sends data entry where it stood and the volume once, with its last
    // value; the note plays 10 ticks after the start.
    TrackBuilder track;
    track.ev(0, {0xC0, 5})
        .ev(0, {0xB0, 7, 100})
        .ev(10, {0xB0, 7, 90})
        .ev(0, {0xB0, 6, 3})
        .ev(10, {0xE0, 0, 64})
        .ev(20, {0x90, 60, 100})
        .ev(60, {0x80, 60, 0})
        .end();
    struct Case {
        const char *name;
        int32_t start;
        bool chase;
        std::vector<Sent> expected;
    } cases[] = {
        {"between events", 30, true,
         {{0, 0, msg(0xB0, 6, 3)},
          {0, 0, msg(0xC0, 5)},
          {0, 0, msg(0xB0, 7, 90)},
          {0, 0, msg(0xE0, 0, 64)},
          {at120(10), 0, msg(0x90, 60, 100)},
          {at120(70), 0, msg(0x80, 60)}}},
        {"note exactly at the start is played, not chased", 40, true,
         {{0, 0, msg(0xB0, 6, 3)},
          {0, 0, msg(0xC0, 5)},
          {0, 0, msg(0xB0, 7, 90)},
          {0, 0, msg(0xE0, 0, 64)},
          {0, 0, msg(0x90, 60, 100)},
          {at120(60), 0, msg(0x80, 60)}}},
        {"chase off sends nothing before the start", 30, false,
         {{at120(10), 0, msg(0x90, 60, 100)}, {at120(70), 0, msg(0x80, 60)}}},
        {"chase off plays an event exactly at the start", 20, false,
         {{0, 0, msg(0xE0, 0, 64)}, {at120(20), 0, msg(0x90, 60, 100)}, {at120(80), 0, msg(0x80, 60)}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.settings.startPositionTicks = c.start;
        f.settings.chase = c.chase;
        f.add(track);
        f.play();
        EXPECT_EQ(f.out.channelMessages(), c.expected);
    }
}

TEST(Scheduler, HandingOverATrackMarksEveryProgramAndKeyItUsesOnItsPort)
{
    // Before the start and after it, with running status, on two channels; a note-on of
    // velocity 0 ends a note and uses no key. A port event at tick 0 moves the track: what
    // came before it is marked on port 0.
    using Marks = std::set<std::tuple<int, bool, int, int>>;
    auto body = [](TrackBuilder &t) {
        t.ev(0, {0xC1, 5})
            .ev(10, {0x91, 60, 100})
            .ev(0, {61, 90})
            .ev(10, {0x91, 60, 0})
            .ev(0, {0xFF, 0x01, 0x01, 'x'})
            .ev(0, {62, 80}) // running status outlives a meta event
            .ev(40, {0xC9, 7})
            .ev(0, {0x99, 36, 64})
            .ev(0, {0x89, 36, 0});
    };
    TrackBuilder plain, moved, broken;
    body(plain);
    plain.end();
    moved.ev(0, {0x90, 48, 100}).ev(0, {0xFF, 0x21, 0x01, 0x02});
    body(moved);
    moved.end();
    body(broken);
    broken.ev(5, {0xF4}).ev(0, {0x92, 70, 1}).end(); // a status a track cannot hold: reading stops
    const Marks inTrack = {{0, false, 5, 1},  {0, true, 60, 1},  {0, true, 61, 1},
                           {0, true, 62, 1},  {0, false, 7, 9},  {0, true, 36, 9}};
    auto onPort = [](const Marks &m, int port) {
        Marks out;
        for (auto [p, drum, n, c] : m)
            out.insert({port, drum, n, c});
        return out;
    };
    Marks movedMarks = onPort(inTrack, 2);
    movedMarks.insert({0, true, 48, 0});
    struct Case {
        const char *name;
        const TrackBuilder &track;
        int32_t start;
        Marks expected;
    } cases[] = {
        {"from the start", plain, 0, inTrack},
        {"from the middle", plain, 15, inTrack},
        {"after the last event", plain, 500, inTrack},
        {"port event at tick 0", moved, 0, movedMarks},
        {"port event at tick 0, from the middle", moved, 15, movedMarks},
        {"bad status byte", broken, 15, inTrack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.settings.startPositionTicks = c.start;
        ASSERT_EQ(f.add(c.track), 0);
        EXPECT_EQ(f.out.patches, c.expected);
    }
}

TEST(Scheduler, ChasedSysexGoesOutOnTheTrackPortWhichBecomesTheSysexPort)
{
    // The track plays on port 2 (port meta event at tick 0); a SysEx at tick 10 lies
    // before the start, one at tick 40 after it.
    TrackBuilder track;
    track.ev(0, {0xFF, 0x21, 0x01, 0x02})
        .ev(10, {0xF0, 0x04, 0x7E, 0x7F, 0x09, 0xF7})
        .ev(30, {0xF0, 0x03, 0x41, 0x10, 0xF7})
        .end();
    for (bool chase : {true, false}) {
        SCOPED_TRACE(chase ? "chase on" : "chase off");
        Fixture f;
        f.settings.startPositionTicks = 30;
        f.settings.chase = chase;
        f.add(track);
        if (chase) {
            ASSERT_EQ(f.out.sysex.size(), 1u) << "the chased SysEx is sent when the track is added";
            EXPECT_EQ(f.out.sysex[0].port, 2);
            EXPECT_EQ(f.out.sysex[0].size, 4u);
            EXPECT_EQ(f.out.sysexPort, 2);
        } else {
            EXPECT_TRUE(f.out.sysex.empty());
            EXPECT_EQ(f.out.sysexPort, -1);
        }
        f.play();
        ASSERT_FALSE(f.out.sysex.empty());
        EXPECT_EQ(f.out.sysex.back().port, 2) << "the SysEx after the start";
        EXPECT_EQ(f.out.sysex.back().size, 3u);
    }
}

TEST(Scheduler, TempoEventsOfTheFirstTrackOnly)
{
    for (bool inFirst : {true, false}) {
        SCOPED_TRACE(inFirst ? "tempo in the first track" : "tempo in the second track");
        Fixture f;
        TrackBuilder notes;
        notes.ev(0, {0x90, 60, 100}).ev(120, {0x90, 62, 100}).ev(120, {0x90, 64, 100}).end();
        TrackBuilder withTempo;
        withTempo.tempo(120, 250000).end(240);
        if (inFirst) {
            f.add(withTempo);
            f.add(notes);
        } else {
            f.add(notes);
            f.add(withTempo);
        }
        f.play();
        auto ch = f.out.channelMessages();
        ASSERT_EQ(ch.size(), 3u);
        EXPECT_EQ(ch[1].us, at120(120));
        // From tick 120 on, a quarter lasts 250000 us in the first case.
        EXPECT_EQ(ch[2].us, inFirst ? at120(120) + 250000 : at120(240));
        auto tempo = f.out.of(TW_MSG_TEMPO);
        ASSERT_EQ(tempo.size(), inFirst ? 2u : 1u);
        EXPECT_EQ(tempo[0].wParam, 0); // at the start
        if (inFirst) {
            EXPECT_EQ(tempo[1].wParam, 1);
            EXPECT_EQ(tempo[1].lParam, 240);
            EXPECT_EQ(tempo[1].us, at120(120));
        }
    }
}

TEST(Scheduler, TempoScaleTakesEffectAtTheNextEvent)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x90, 60, 1}).ev(120, {0x90, 61, 1}).ev(120, {0x90, 62, 1}).ev(120, {0x90, 63, 1}));
    f.play(at120(60));
    f.sched.setTempoScale(2000); // twice as fast
    f.runUntil(UINT64_MAX);
    auto ch = f.out.channelMessages();
    ASSERT_EQ(ch.size(), 4u);
    // The event at tick 120 was due before the change took effect; the next quarter
    // then lasts 250000 us.
    EXPECT_EQ(ch[1].us, at120(120));
    EXPECT_EQ(ch[2].us, at120(120) + 250000);
    EXPECT_EQ(ch[3].us, at120(120) + 500000);
    EXPECT_EQ(f.sched.state().tempo, 250000);
}

TEST(Scheduler, LookAheadHandsMessagesOverEarlyWithTheirTimes)
{
    // A note, its end, then a SysEx and a note after it; 2 ms of look-ahead. The SysEx is
    // handed over ahead like the notes, with its due time, in its place among them. When
    // the devices cannot take it at once, it is tried again a timer period later, and
    // nothing after it is handed over before it.
    const struct {
        const char *name;
        int refusals;
        uint64_t sysexAt; // when the SysEx (and the note after it) is handed over
    } rows[] = {
        {"taken at once", 0, at120(240) - 2000},
        // The timer period: 60000 / (100 beats a minute * 120 ticks) = 5 ms.
        {"refused twice", 2, at120(240) - 2000 + 2 * 5000},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.settings.lookaheadUs = 2000;
        f.settings.sendClock = true;
        f.out.sysexRefusals = row.refusals;
        f.add(TrackBuilder()
                  .ev(0, {0x90, 60, 100})
                  .ev(120, {0x80, 60, 0})
                  .ev(120, {0xF0, 0x02, 0x7F, 0xF7})
                  .ev(0, {0x90, 62, 100})
                  .end(120));
        f.play();
        struct Row {
            uint64_t queuedAt, due;
            uint32_t message;
        };
        std::vector<Row> expected = {
            {0, 0, msg(0x90, 60, 100)},
            {at120(120) - 2000, at120(120), msg(0x80, 60)},
            {row.sysexAt, at120(240), msg(0x90, 62, 100)},
        };
        auto sent = f.out.channelMessages();
        ASSERT_EQ(sent.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sent[i].us, expected[i].queuedAt) << i;
            EXPECT_EQ(sent[i].due, expected[i].due) << i;
            EXPECT_EQ(sent[i].message, expected[i].message) << i;
        }
        ASSERT_EQ(f.out.sysex.size(), 1u);
        const auto &sysex = f.out.sysex[0];
        EXPECT_EQ(sysex.us, row.sysexAt);
        EXPECT_EQ(sysex.due, at120(240));
        // The pass ends when its last message is due, not a look-ahead before.
        auto end = f.out.of(TW_MSG_END);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].us, at120(360));
        // Clocks and notes are handed over in the order of their times, none past the
        // end, and the SysEx in its place among them.
        uint64_t lastDue = 0;
        int clocks = 0;
        for (size_t i = 0; i < f.out.sent.size(); ++i) {
            const Sent &s = f.out.sent[i];
            EXPECT_GE(s.due, lastDue) << s;
            lastDue = std::max(lastDue, s.due);
            EXPECT_LE(s.due, at120(360)) << s;
            if (i < sysex.after) {
                EXPECT_LE(s.due, sysex.due) << s << " queued before the SysEx";
            } else {
                EXPECT_GE(s.due, sysex.due) << s << " queued after the SysEx";
                EXPECT_GE(s.us, sysex.us) << s;
            }
            clocks += s.message == 0xF8;
        }
        EXPECT_EQ(clocks, 360 / 5 + 1) << "a clock every 5 ticks from tick 0 to 360";
    }
}

TEST(Scheduler, PositionOfAMomentFollowsTheTempoInForceThenEvenWhenAChangeWasHandedOverEarly)
{
    // Incoming notes are stamped with the position of the moment they arrive. A tempo
    // change at tick 120 (to 250000 us a quarter) is handed over 40 ms ahead of its time;
    // until it is due the position still runs at the old tempo.
    Fixture f;
    f.settings.lookaheadUs = 40000;
    f.add(TrackBuilder().ev(0, {0x90, 60, 1}).tempo(120, 250000).ev(120, {0x90, 61, 1}).end(120));
    f.play(at120(120) - 30000);
    ASSERT_EQ(f.out.of(TW_MSG_TEMPO).size(), 2u) << "the change was handed over";
    struct Row {
        uint64_t us;
        int32_t ticks;
    } rows[] = {
        {0, 0},
        {at120(60), 60},
        {at120(120) - 30000, 112}, // 30 ms before the change: 7.2 ticks before it
        {at120(120) - 1, 119},
        {at120(120), 120},
        {at120(120) + 125000, 180}, // half a quarter at the new tempo
    };
    for (const Row &r : rows)
        EXPECT_EQ(f.sched.positionAt(r.us), r.ticks) << r.us << " us";
}

TEST(Scheduler, OneWakeUpHandsOverNearbyTimesAndNoneComesBetween)
{
    // Notes at ticks 0, 1 and 2 and then 5 (4167 us a tick); 10 ms of look-ahead, woken
    // 2 ms before a message is due.
    Fixture f;
    f.settings.lookaheadUs = 10000;
    f.settings.leadUs = 2000;
    f.settings.minTimerPeriodMs = 1;
    f.add(TrackBuilder()
              .ev(0, {0x90, 60, 1})
              .ev(1, {0x90, 61, 1})
              .ev(1, {0x90, 62, 1})
              .ev(3, {0x90, 63, 1})
              .end());
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    std::vector<uint64_t> wakes;
    for (uint64_t now = 0; now != Scheduler::kNever && wakes.size() < 100;) {
        wakes.push_back(now);
        f.out.now = now;
        now = f.sched.process(now);
    }
    EXPECT_EQ(wakes, (std::vector<uint64_t>{0, at120(5) - 2000, at120(5)})) << "the last wake-up ends the pass";
    std::vector<uint64_t> queuedAt, due;
    for (auto &s : f.out.channelMessages()) {
        queuedAt.push_back(s.us);
        due.push_back(s.due);
    }
    EXPECT_EQ(queuedAt, (std::vector<uint64_t>{0, 0, 0, at120(5) - 2000}));
    EXPECT_EQ(due, (std::vector<uint64_t>{0, at120(1), at120(2), at120(5)}));
}

TEST(Scheduler, TimesComeFromTheSegmentStartWithoutAccumulatedRounding)
{
    // 7 ticks at 480 per quarter and 500001 us per quarter is 7291.68 us: summing
    // truncated steps would drift by a microsecond every few events.
    Fixture f;
    f.settings.timebase = 480;
    f.settings.tempoUsPerQuarter = 500001;
    TrackBuilder t;
    for (int i = 0; i < 1000; ++i)
        t.ev(i ? 7 : 0, {0x90, 60, 1});
    f.add(t);
    f.play();
    auto ch = f.out.channelMessages();
    ASSERT_EQ(ch.size(), 1000u);
    EXPECT_EQ(ch[999].us, uint64_t(999) * 7 * 500001 / 480);
}

TEST(Scheduler, TrackWithoutEndOfTrackFinishesAtItsLastByte)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(60, {0x80, 60, 0}));
    f.play();
    EXPECT_EQ(f.out.channelMessages().size(), 2u);
    ASSERT_EQ(f.out.of(TW_MSG_END).size(), 1u);
    EXPECT_EQ(f.out.of(TW_MSG_END)[0].us, at120(60));
}

TEST(Scheduler, IllegalDataEndsTheTrack)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x40, 0x40}).ev(10, {0x90, 60, 100}));
    f.play();
    EXPECT_TRUE(f.out.channelMessages().empty());
    EXPECT_EQ(f.out.of(TW_MSG_END).size(), 1u);
}

TEST(Scheduler, PassesPlayTheDataAgainWithTheIndexRestarting)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(60, {0x80, 60, 0}).ev(0, {0xB0, 7, 1}).end(60), 1);
    ASSERT_EQ(f.sched.trackOption(40, 1, 3, 0x7F000000), 0);
    f.play();
    auto ch = f.out.channelMessages();
    ASSERT_EQ(ch.size(), 9u);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(ch[3 * pass].us, at120(120 * pass));
        EXPECT_EQ(ch[3 * pass].message, msg(0x90, 60, 100));
    }
    // Note-on = index 0, note off (not counted) and the controller = index 1.
    std::vector<uint16_t> indexes;
    for (auto &p : f.out.of(TW_MSG_EVENT))
        indexes.push_back(p.wParam);
    EXPECT_EQ(indexes, (std::vector<uint16_t>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

TEST(Scheduler, QueuedChunkFollowsAndIsHandedBack)
{
    Fixture f;
    TrackBuilder second;
    second.ev(0, {0x90, 70, 100}).end(60);
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).end(60), 1);
    ASSERT_EQ(f.sched.trackOption(40, 1, 2, 0x7F000000), 0);
    f.out.now = 0;
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    HGLOBAL fakeHandle = 0; // core test: the data is not in global memory
    ASSERT_EQ(f.sched.queueChunk(1, fakeHandle, second.bytes.data(), uint32_t(second.bytes.size())), 0);
    f.runUntil(UINT64_MAX);
    auto ch = f.out.channelMessages();
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[1], (Sent{at120(60), 0, msg(0x90, 70, 100)}));
    auto work = f.out.of(TW_MSG_DEFERRED);
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].wParam, TW_WORK_CHUNK_TAKEN);
}

TEST(Scheduler, MutingReleasesHeldNotesAndPedals)
{
    Fixture f;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(0, {62, 90}).ev(0, {0xB0, 64, 127}).ev(0, {0x80, 62, 0})
              .ev(480, {0x80, 60, 0}).end(),
          7);
    f.play(at120(100));
    size_t before = f.out.sent.size();
    ASSERT_EQ(f.sched.trackOption(14, 7, 0xFF, 0x7F000000), 0);
    std::vector<Sent> released(f.out.sent.begin() + long(before), f.out.sent.end());
    uint64_t t = f.out.now;
    EXPECT_EQ(released, (std::vector<Sent>{{t, 0, msg(0x90, 60)}, {t, 0, msg(0xB0, 64)}}));
    f.runUntil(UINT64_MAX);
    EXPECT_EQ(f.out.sent.size(), before + 2); // the muted note off is not sent
}

TEST(Scheduler, TrackLimitAndNegativeShift)
{
    Fixture f;
    TrackBuilder t;
    t.ev(10, {0x90, 60, 1});
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(f.add(t), 0);
    EXPECT_EQ(f.add(t), TW_ERR_TOO_MANY_TRACKS);
    EXPECT_EQ(f.sched.trackOption(36, 1, -11, 0), TW_ERR_INVALID);
    EXPECT_EQ(f.sched.trackOption(36, 1, -10, 0), 0);
    EXPECT_EQ(f.sched.trackOption(38, 1, 16, 0), TW_ERR_INVALID);
    EXPECT_EQ(f.sched.trackOption(14, 99, 0, 0), TW_ERR_INVALID);
}

TEST(Scheduler, ClockBeatsAndStartMessage)
{
    struct Case {
        const char *name;
        int32_t start;
        uint32_t startMessage;
    } cases[] = {{"from the top", 0, 0xFA}, {"from bar 2", 384, 0xFB}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.settings.timebase = 96;
        f.settings.sendClock = true;
        f.settings.sendStartStop = true;
        f.settings.beatReports = true;
        f.settings.startPositionTicks = c.start;
        f.add(TrackBuilder().ev(uint32_t(c.start) + 192, {0x90, 60, 1}).end());
        f.play();
        std::vector<uint64_t> clocks;
        std::vector<uint32_t> system;
        for (auto &s : f.out.sent) {
            if (s.message == 0xF8)
                clocks.push_back(s.us);
            if ((s.message & 0xFF) >= 0xF0)
                system.push_back(s.message);
        }
        ASSERT_GE(clocks.size(), 48u);
        uint64_t clockUs = 4 * 500000 / 96; // 4 ticks at 96 per quarter
        for (size_t i = 0; i < clocks.size(); ++i)
            EXPECT_EQ(clocks[i], i * 4 * 500000 / 96) << "clock " << i << " of " << clockUs;
        EXPECT_EQ(system.front(), c.startMessage);
        EXPECT_EQ(system.back(), 0xFCu);
        auto beats = f.out.of(TW_MSG_BEAT);
        ASSERT_GE(beats.size(), 2u);
        EXPECT_EQ(beats[0].lParam, c.start);
        EXPECT_EQ(beats[1].lParam, c.start + 96);
        EXPECT_EQ(beats[1].us, beats[0].us + 500000); // 24 clocks apart
    }
}

TEST(Scheduler, MetronomeAccentsTheFirstBeatOfEachMeasure)
{
    Fixture f;
    f.settings.timebase = 96;
    f.settings.metronomeMode = 2;
    f.settings.metronomePort = 1;
    // 6/8: six eighth-note beats of 12 clocks.
    f.add(TrackBuilder().ev(0, {0xFF, 0x58, 4, 6, 3, 24, 8}).end(96 * 6));
    f.play();
    std::vector<uint32_t> clicks;
    for (auto &s : f.out.sent)
        if (s.port == 1 && (s.message >> 16) != 0)
            clicks.push_back(s.message);
    ASSERT_GE(clicks.size(), 12u);
    uint32_t accent = 0x402499, normal = 0x403899;
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(clicks[i], i % 6 == 0 ? accent : normal) << "beat " << i;
    // Each click ends a twelfth of a quarter (8 ticks) later.
    for (auto &s : f.out.sent)
        if (s.port == 1 && s.message == (accent & 0xFFFF)) {
            EXPECT_EQ(s.us, uint64_t(8) * 500000 / 96);
            break;
        }
}

TEST(Scheduler, MetronomeMovesToAnotherPortOnlyBetweenClicks)
{
    Fixture f;
    f.settings.timebase = 96;
    f.settings.metronomeMode = 1;
    f.settings.metronomePort = 1;
    f.add(TrackBuilder().end(96 * 2));
    f.out.now = 0;
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    f.sched.process(0); // the first click sounds on port 1
    EXPECT_FALSE(f.sched.setMetronomePort(2)) << "its note-off is still to go out on port 1";
    f.runUntil(250000); // half a beat: the click has ended
    EXPECT_TRUE(f.sched.setMetronomePort(2));
    f.runUntil(UINT64_MAX);
    std::vector<Sent> clicks;
    for (auto &s : f.out.sent)
        if ((s.message & 0xFF) == 0x99)
            clicks.push_back(s);
    const uint64_t beat = 500000, off = 500000 / 12;
    std::vector<Sent> expected = {
        {0, 1, 0x403899}, {off, 1, 0x3899}, {beat, 2, 0x403899}, {beat + off, 2, 0x3899},
    };
    ASSERT_GE(clicks.size(), expected.size());
    clicks.resize(expected.size());
    EXPECT_EQ(clicks, expected);
}

TEST(Scheduler, PreRollCountsIn)
{
    Fixture f;
    f.settings.timebase = 96;
    f.settings.metronomeMode = 2;
    f.settings.preRollTicks = 96 * 4;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).end(96));
    f.play();
    auto ch = f.out.sent;
    std::vector<Sent> notes, clicks;
    for (auto &s : ch)
        ((s.message & 0x0F) == 9 ? clicks : notes).push_back(s);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].us, 2000000u); // a 4/4 measure at 120 beats per minute
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks[0].message, 0x402499u); // the count-in starts on an accent
}

TEST(Scheduler, TickNeverAllocates)
{
    // 64 tracks of sixteenth notes and controller sweeps with tempo changes.
    Fixture f;
    f.settings.timebase = 480;
    f.settings.metronomeMode = 2;
    f.settings.sendClock = true;
    f.settings.beatReports = true;
    for (int tr = 0; tr < 64; ++tr) {
        TrackBuilder t;
        if (tr == 0)
            t.tempo(0, 250000);
        for (int i = 0; i < 64; ++i) {
            t.ev(i ? 60 : 0, {uint8_t(0x90 | (tr % 16)), uint8_t(40 + i % 40), 100});
            t.ev(60, {uint8_t(0x80 | (tr % 16)), uint8_t(40 + i % 40), 0});
            t.ev(0, {uint8_t(0xB0 | (tr % 16)), 1, uint8_t(i)});
            if (tr == 0 && i % 16 == 15)
                t.tempo(0, 250000 + 1000 * i);
        }
        f.add(t.end());
    }
    // The counter does see an allocation made inside the tick.
    g_tickAllocations = 0;
    {
        Scheduler::InTick inTick;
        auto probe = std::make_unique<int>(1);
        EXPECT_EQ(*probe, 1);
    }
    EXPECT_EQ(g_tickAllocations.load(), 1);
    g_tickAllocations = 0;
    f.play();
    EXPECT_GT(f.out.sent.size(), 64u * 64 * 3);
    EXPECT_EQ(g_tickAllocations.load(), 0);
}

TEST(Scheduler, SongPositionPointerRelocatesWhileTheClockWaits)
{
    Fixture f;
    f.settings.timebase = 96;
    f.settings.clockWaits = true;
    f.settings.sendStartStop = true;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(384, {0x90, 62, 100}).ev(16, {0x90, 64, 100}).end(), 1);
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    f.out.now = 1000;
    EXPECT_NE(f.sched.process(f.out.now), Scheduler::kNever); // waiting: back after a period
    EXPECT_TRUE(f.out.channelMessages().empty());
    // A Song Position Pointer of 16 sixteenths at 96 ticks per quarter is tick 384.
    ASSERT_TRUE(f.sched.relocate((0 * 128 + 16) * 96 / 4));
    int error = 0;
    EXPECT_EQ(f.sched.eventIndex(1, error), 0); // the first note was skipped, not sent
    ASSERT_TRUE(f.sched.startClockAt(5000, 1000)); // Continue received
    f.out.now = 5000;
    f.runUntil(UINT64_MAX);
    std::vector<Sent> expected = {{5000, 0, msg(0x90, 62, 100)}, {5000 + 16 * 500000 / 96, 0, msg(0x90, 64, 100)}};
    EXPECT_EQ(f.out.channelMessages(), expected);
    ASSERT_FALSE(f.out.sent.empty());
    EXPECT_EQ(f.out.sent[0].message, 0xFBu); // not at the top: Continue
    EXPECT_FALSE(f.sched.relocate(0)); // the clock runs no more
}

TEST(Scheduler, RelocatingOneTrackLeavesTheOthers)
{
    Fixture f;
    f.settings.timebase = 96;
    f.settings.clockWaits = true;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).ev(384, {0x90, 62, 100}).end(), 1);
    f.add(TrackBuilder().ev(0, {0x91, 40, 100}).ev(384, {0x91, 41, 100}).end(), 2);
    EXPECT_EQ(f.sched.relocateTrack(1, 384), TW_ERR_BUSY) << "only while the clock waits";
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    EXPECT_EQ(f.sched.relocateTrack(3, 384), TW_ERR_INVALID) << "no track 3";
    ASSERT_EQ(f.sched.relocateTrack(1, 384), 0);
    ASSERT_TRUE(f.sched.startClockAt(1000, 0));
    EXPECT_EQ(f.sched.relocateTrack(1, 0), TW_ERR_BUSY) << "the clock runs";
    f.out.now = 1000;
    f.runUntil(UINT64_MAX);
    // Track 1 plays from its tick 384 at the song's tick 0; track 2 from its start.
    const uint64_t quarter = 500000;
    std::vector<Sent> expected = {{1000, 0, msg(0x90, 62, 100)},
                                  {1000, 0, msg(0x91, 40, 100)},
                                  {1000 + 4 * quarter, 0, msg(0x91, 41, 100)}};
    auto played = f.out.channelMessages();
    std::vector<Sent> notes;
    for (auto &m : played)
        if ((m.message & 0xF0) == 0x90 && (m.message >> 16) != 0)
            notes.push_back(m);
    EXPECT_EQ(notes, expected);
}

TEST(Scheduler, IncomingClockSetsTheTempo)
{
    Fixture f;
    f.settings.followClock = true;
    f.add(TrackBuilder().ev(0, {0x90, 60, 100}).end(4800));
    ASSERT_EQ(f.sched.start(0, f.settings), 0);
    // 120 beats per minute: a clock every 20.833 ms.
    for (uint64_t t : {0u, 20833u, 41666u, 62500u}) {
        f.out.now = t;
        f.sched.externalClock(t);
        f.sched.process(t);
    }
    int32_t tempo = f.sched.state().tempo;
    EXPECT_NEAR(tempo, 500000, 100);
    // Clocks go out only as they come in.
    int clocks = 0;
    for (auto &s : f.out.sent)
        clocks += s.message == 0xF8;
    EXPECT_EQ(clocks, 0); // sending clock is off in the fixture
    EXPECT_EQ(f.sched.state().clockPosition, 3 * 5);
}

} // namespace

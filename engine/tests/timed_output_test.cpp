// The waiting room between the playback timer and the devices, on the real monotonic
// clock. Only lower bounds of time are checked (a message never leaves before its time);
// how close to it they leave is measured by bench/engine_timing.
#include "timed_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices/hex_log.h"

using namespace tonewire;

namespace {

struct Delivered {
    uint64_t at;
    uint32_t message; // 0xF0 for a long message
    uint64_t due;
    std::vector<uint8_t> bytes = {}; // a long message's
};

struct Devices {
    std::vector<Delivered> got; // written under the output's lock
    std::unique_ptr<TimedOutput> out = std::make_unique<TimedOutput>(
        [this](const Machine::PortMessage *m, int n) {
            uint64_t now = monotonicMicroseconds();
            for (int i = 0; i < n; ++i)
                got.push_back(Delivered{now, m[i].message, m[i].dueUs});
        },
        &monotonicMicroseconds,
        [this](int, const uint8_t *data, size_t size, uint64_t due) {
            got.push_back(Delivered{monotonicMicroseconds(), 0xF0, due, std::vector<uint8_t>(data, data + size)});
        });
    std::vector<uint32_t> messages()
    {
        out->drain(); // takes the lock: what was delivered is complete
        std::vector<uint32_t> list;
        for (auto &d : got)
            list.push_back(d.message);
        return list;
    }
};

TEST(TimedOutput, MessagesLeaveAtTheirTimeInTheOrderGiven)
{
    Devices d;
    uint64_t now = monotonicMicroseconds();
    Machine::PortMessage batch[] = {
        {0, 0x90, 0},              // due: goes at once
        {0, 0x91, now + 30000},    // waits 30 ms
        {0, 0x92, 0},              // at once, but behind the one that waits
        {0, 0x93, now + 20000},    // due before the one ahead of it: still behind it
    };
    ASSERT_EQ(d.out->submit(batch, 4), 4);
    // An answered send waits for everything given before it, and returns its result.
    int result = d.out->inOrder([&] {
        d.got.push_back(Delivered{monotonicMicroseconds(), 0x94, 0});
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(d.messages(), (std::vector<uint32_t>{0x90, 0x91, 0x92, 0x93, 0x94}));
    for (auto &g : d.got)
        EXPECT_GE(g.at, g.due) << std::hex << g.message << " left before its time";
    EXPECT_GE(d.got[4].at, now + 30000) << "the answered send went after the waiting ones";
    EXPECT_TRUE(d.out->idle());
}

TEST(TimedOutput, LiveMessagesGoAheadOfWaitingOnes)
{
    Devices d;
    uint64_t now = monotonicMicroseconds();
    Machine::PortMessage song{0, 0x90, now + 30000};
    Machine::PortMessage thru{1, 0x91, Machine::kLive};
    ASSERT_EQ(d.out->submit(&song, 1), 1);
    ASSERT_EQ(d.out->submit(&thru, 1), 1);
    {
        // Delivered while the song's message still waits (checked under the lock).
        int seen = d.out->inOrder([&] { return int(d.got.size()); });
        EXPECT_EQ(seen, 2) << "the answered send waited for the song's message, not only the live one";
    }
    EXPECT_EQ(d.messages(), (std::vector<uint32_t>{0x91, 0x90})) << "the live message did not wait";
}

TEST(TimedOutput, LongMessagesWaitInLineWithTheShortOnes)
{
    Devices d;
    uint64_t now = monotonicMicroseconds();
    const std::vector<uint8_t> first = {0xF0, 0x7D, 0x01, 0xF7}, second = {0xF0, 0x7D, 0x02, 0xF7};
    Machine::PortMessage waits{0, 0x90, now + 20000}, atOnce{0, 0x91, 0};
    ASSERT_EQ(d.out->submit(&waits, 1), 1);
    ASSERT_TRUE(d.out->submitLong(0, first.data(), first.size(), now + 30000));
    ASSERT_EQ(d.out->submit(&atOnce, 1), 1);
    ASSERT_TRUE(d.out->submitLong(0, second.data(), second.size(), 0)); // due, but behind the others
    int result = d.out->inOrder([] { return 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.messages(), (std::vector<uint32_t>{0x90, 0xF0, 0x91, 0xF0}));
    EXPECT_EQ(d.got[1].bytes, first);
    EXPECT_EQ(d.got[1].due, now + 30000);
    EXPECT_EQ(d.got[3].bytes, second);
    for (auto &g : d.got)
        EXPECT_GE(g.at, g.due) << std::hex << g.message << " left before its time";

    // Bytes waiting fill a room of their own: a message that finds no room is refused
    // (given again later), and a message that would run past the room's end starts
    // again at its beginning, whole.
    const size_t big = TimedOutput::kLongBytes * 2 / 5;
    uint64_t later = monotonicMicroseconds() + 60'000'000;
    std::vector<std::vector<uint8_t>> sent;
    for (uint8_t fill = 1; fill <= 3; ++fill) {
        std::vector<uint8_t> bytes(big, fill);
        if (d.out->submitLong(0, bytes.data(), bytes.size(), later))
            sent.push_back(bytes);
    }
    ASSERT_EQ(sent.size(), 2u) << "two fit, the third does not";
    std::vector<uint8_t> wraps(big, 4);
    d.got.clear();
    d.out->drain();
    ASSERT_TRUE(d.out->submitLong(0, wraps.data(), wraps.size(), later));
    sent.push_back(wraps);
    d.out->drain();
    ASSERT_EQ(d.got.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(d.got[i].bytes, sent[i]) << i;
}

TEST(TimedOutput, AFullWaitingRoomTakesWhatFitsAndDrainSendsEverything)
{
    Devices d;
    uint64_t later = monotonicMicroseconds() + 60'000'000;
    std::vector<Machine::PortMessage> many(TimedOutput::kCapacity + 10);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = Machine::PortMessage{0, uint32_t(i), later};
    EXPECT_EQ(d.out->submit(many.data(), int(many.size())), TimedOutput::kCapacity);
    EXPECT_FALSE(d.out->idle());
    auto list = d.messages(); // drain: sent now, before their time, in order
    ASSERT_EQ(list.size(), size_t(TimedOutput::kCapacity));
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(list[i], uint32_t(i));
    // Ending the output sends what still waits.
    Machine::PortMessage last{0, 0xFC, later};
    ASSERT_EQ(d.out->submit(&last, 1), 1);
    size_t before = d.got.size();
    d.out.reset();
    ASSERT_EQ(d.got.size(), before + 1);
    EXPECT_EQ(d.got.back().message, 0xFCu);
}

} // namespace

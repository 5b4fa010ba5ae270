/*
 * Checks the length limit, framing and buffer reuse of PlaybackSysexBuffers against a fake device.
 * Each test calls prepare before the first send, and send passes the event to the device within
 * the call, so its effect can be checked right after. The device's answer decides between Sent and
 * Retry, while an event that is too long is refused before it reaches the device.
 */
#include "sysex_buffers.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/backend.h"

using namespace tonewire;

namespace {

// Keeps a copy of each message it accepts; a test sets answer to make it refuse, and then nothing
// is recorded.
struct Device : LongMessageSink {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint64_t> due;
    int answer = kDriverOk;
    int sendLong(int, const uint8_t *data, size_t size, uint64_t dueUs) override
    {
        if (answer == kDriverOk) {
            sent.emplace_back(data, data + size);
            due.push_back(dueUs);
        }
        return answer;
    }
};

using R = PlaybackSysexBuffers::Result;

TEST(PlaybackSysex, LengthLimitIsABufferLessOneByte)
{
    PlaybackSysexBuffers buffers;
    buffers.prepare(2, 4096);
    Device dev;
    std::vector<uint8_t> data(4096, 0x11);
    // Ends the 4095-byte events with F7; the 4096-byte rows are refused for their length.
    data[4094] = 0xF7;

    const struct {
        const char *name;
        uint8_t kind;
        size_t length;
        R result;
        // An F0 event's data lacks its status byte, which send puts in front: 1 + 4095 = 4096
        // fills the buffer. An F7 event goes out as it stands, yet has the same limit of 4095.
        size_t bytesOut;
    } rows[] = {
        {"F7 event of 4095 bytes", 0xF7, 4095, R::Sent, 4095},
        {"F0 event of 4095 bytes", 0xF0, 4095, R::Sent, 4096},
        {"F0 event of 4096 bytes", 0xF0, 4096, R::TooLong, 0},
        {"F7 event of 4096 bytes", 0xF7, 4096, R::TooLong, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, sent[0] would be an earlier row's message and the refused rows would find
        // the list filled.
        dev.sent.clear();
        EXPECT_EQ(buffers.send(1, row.kind, data.data(), row.length, 0, dev), row.result);
        if (row.result == R::Sent) {
            ASSERT_EQ(dev.sent.size(), 1u);
            EXPECT_EQ(dev.sent[0].size(), row.bytesOut);
            EXPECT_EQ(dev.sent[0][0], row.kind == 0xF0 ? 0xF0 : 0x11);
        } else {
            EXPECT_TRUE(dev.sent.empty());
        }
    }
}

TEST(PlaybackSysex, ABufferIsFreeAgainOnceItsBytesAreHandedOver)
{
    // The way to the devices copies the bytes: a burst longer than a port's buffers goes
    // out whole, each message with its due time, without deferred work in between.
    PlaybackSysexBuffers buffers;
    buffers.prepare(1, 64);
    Device dev;
    const uint8_t msg[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (int i = 0; i < 2 * PlaybackSysexBuffers::kBuffersPerPort; ++i)
        EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, 1000 + uint64_t(i), dev), R::Sent);
    EXPECT_EQ(buffers.freeBuffers(0), PlaybackSysexBuffers::kBuffersPerPort);
    ASSERT_EQ(dev.due.size(), size_t(2 * PlaybackSysexBuffers::kBuffersPerPort));
    EXPECT_EQ(dev.due.back(), 1000u + 2 * PlaybackSysexBuffers::kBuffersPerPort - 1);
    EXPECT_EQ(dev.sent.back(), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));

    // Work a client still hands in for a buffer is accepted; anything else is not ours.
    EXPECT_TRUE(buffers.done(PlaybackSysexBuffers::kCookieBase + 2));
    EXPECT_FALSE(buffers.done(12345));
    // The accepted done call adds nothing to the count, as the buffers were free already.
    EXPECT_EQ(buffers.freeBuffers(0), PlaybackSysexBuffers::kBuffersPerPort);

    // A busy device leaves every buffer free for the retry.
    dev.answer = kDriverNotReady;
    EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, 0, dev), R::Retry);
    EXPECT_EQ(buffers.freeBuffers(0), PlaybackSysexBuffers::kBuffersPerPort);
    dev.answer = kDriverOk;
    EXPECT_EQ(buffers.send(0, 0xF7, msg, sizeof msg, 0, dev), R::Sent);
    EXPECT_EQ(dev.sent.back(), (std::vector<uint8_t>{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

} // namespace

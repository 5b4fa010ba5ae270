#include "sysex_buffers.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/backend.h"

using namespace tonewire;

namespace {

struct Device : LongMessageSink {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<intptr_t> done;
    int answer = kDriverOk;
    int sendLong(int, const uint8_t *data, size_t size) override
    {
        if (answer == kDriverOk)
            sent.emplace_back(data, data + size);
        return answer;
    }
    void outputDone(intptr_t cookie) override { done.push_back(cookie); }
};

using R = PlaybackSysexBuffers::Result;

TEST(PlaybackSysex, LengthLimitIsABufferLessOneByte)
{
    PlaybackSysexBuffers buffers;
    buffers.prepare(2, 4096);
    Device dev;
    std::vector<uint8_t> data(4096, 0x11);
    data[4094] = 0xF7;

    const struct {
        const char *name;
        uint8_t kind;
        size_t length;
        R result;
        size_t bytesOut;
    } rows[] = {
        {"F7 event of 4095 bytes", 0xF7, 4095, R::Sent, 4095},
        {"F0 event of 4095 bytes", 0xF0, 4095, R::Sent, 4096},
        {"F0 event of 4096 bytes", 0xF0, 4096, R::TooLong, 0},
        {"F7 event of 4096 bytes", 0xF7, 4096, R::TooLong, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        dev.sent.clear();
        EXPECT_EQ(buffers.send(1, row.kind, data.data(), row.length, dev), row.result);
        if (row.result == R::Sent) {
            ASSERT_EQ(dev.sent.size(), 1u);
            EXPECT_EQ(dev.sent[0].size(), row.bytesOut);
            EXPECT_EQ(dev.sent[0][0], row.kind == 0xF0 ? 0xF0 : 0x11);
        } else {
            EXPECT_TRUE(dev.sent.empty());
        }
    }
}

TEST(PlaybackSysex, BuffersRunOutAndComeBackThroughDeferredWork)
{
    PlaybackSysexBuffers buffers;
    buffers.prepare(1, 64);
    Device dev;
    const uint8_t msg[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (int i = 0; i < PlaybackSysexBuffers::kBuffersPerPort; ++i)
        EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, dev), R::Sent);
    EXPECT_EQ(buffers.freeBuffers(0), 0);
    EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, dev), R::Retry);

    EXPECT_TRUE(buffers.done(dev.done[2]));
    EXPECT_FALSE(buffers.done(12345)); // not one of ours
    EXPECT_EQ(buffers.freeBuffers(0), 1);

    // A busy device leaves the buffer free for the retry.
    dev.answer = kDriverNotReady;
    EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, dev), R::Retry);
    EXPECT_EQ(buffers.freeBuffers(0), 1);
    dev.answer = kDriverOk;
    EXPECT_EQ(buffers.send(0, 0xF0, msg, sizeof msg, dev), R::Sent);
    EXPECT_EQ(dev.sent.back(), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

} // namespace

// Record streams writing Standard MIDI File track data into global memory buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/global_memory.h"
#include "recorder.h"
#include "tonewire.h"

using namespace tonewire;

namespace {

// One notification as the recorder raised it. `sent` tells send() from post(), so a test can check
// which way a message went.
struct Report {
    uint16_t message;
    uint32_t wParam;
    int32_t lParam;
    bool sent;
};

// Stands in for the receiver of the recorder's reports. Both calls append to the same list in call
// order, so list.back() is the latest report, and post() accepts everything.
struct Reports : RecordReports {
    std::vector<Report> list;
    bool post(uint16_t m, uint32_t w, int32_t l) override
    {
        list.push_back({m, w, l, false});
        return true;
    }
    void send(uint16_t m, uint32_t w, int32_t l) override { list.push_back({m, w, l, true}); }
    int count(uint16_t m) const
    {
        int n = 0;
        for (auto &r : list)
            n += r.message == m;
        return n;
    }
};

struct Buffer {
    HGLOBAL h;
    explicit Buffer(uint32_t size) : h(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)) {}
    ~Buffer() { GlobalFree(h); }
    // Copies the first n bytes out, and n must not exceed the allocated size. The lock is undone
    // before returning, so the lock counts checked later are the recorder's own.
    std::vector<uint8_t> bytes(uint32_t n) const
    {
        auto *p = static_cast<uint8_t *>(GlobalLock(h));
        std::vector<uint8_t> v(p, p + n);
        GlobalUnlock(h);
        return v;
    }
};

// Packs the status into the lowest byte and the data above it: msg(0x90, 60, 100) is 0x643C90.
uint32_t msg(uint8_t s, uint8_t d1, uint8_t d2 = 0) { return s | uint32_t(d1) << 8 | uint32_t(d2) << 16; }

TEST(Recorder, RunningStatusIsWrittenOnlyWhenItChanges)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> messages;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"three note-ons",
         {msg(0x90, 60, 100), msg(0x90, 62, 100), msg(0x90, 64, 100)},
         {0x00, 0x90, 60, 100, /**/ 0x0A, 62, 100, /**/ 0x0A, 64, 100}},
        {"a program change between",
         {msg(0x90, 60, 100), msg(0xC0, 5), msg(0x90, 64, 100)},
         {0x00, 0x90, 60, 100, /**/ 0x0A, 0xC0, 5, /**/ 0x0A, 0x90, 64, 100}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        Recorder rec(reports);
        Buffer b(64);
        ASSERT_EQ(rec.begin(-1, b.h), 0);
        EXPECT_EQ(rec.begin(-1, b.h), TW_ERR_ALREADY_RECORDING);
        int32_t t = 0;
        for (uint32_t m : c.messages) {
            rec.record(-1, m, t);
            t += 10;
        }
        rec.stop();
        std::vector<uint8_t> expected = c.expected;
        // The end of track is a zero delta and FF 2F 00, which brings the first case from 10 bytes
        // to 14.
        expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
        EXPECT_EQ(b.bytes(uint32_t(expected.size())), expected);
        ASSERT_EQ(reports.count(TW_MSG_STREAM_CLOSED), 1);
        // The closing report comes last and carries the byte count including the end of track.
        EXPECT_EQ(reports.list.back().lParam, int32_t(expected.size()));
        EXPECT_TRUE(reports.list.back().sent);
        EXPECT_EQ(reports.count(TW_MSG_RECORD_ECHO), 3);
        // The buffer is declared after the recorder and so destroyed before it. Releasing here
        // drops the recorder's lock while the handle still exists.
        rec.release();
        EXPECT_EQ(GlobalLockCount(b.h), 0u);
    }
}

TEST(Recorder, RecordFilterKeepsNotesOutButTheEchoStillReports)
{
    Reports reports;
    Recorder rec(reports);
    RecordOptions o;
    o.recordFilter = 0x7F000003; // note off and note on dropped
    rec.setOptions(o);
    Buffer b(64);
    ASSERT_EQ(rec.begin(-1, b.h), 0);
    rec.record(-1, msg(0x90, 60, 100), 0);
    rec.record(-1, msg(0xB0, 7, 90), 5);
    // Only the controller is stored: one delta byte, the status and two data bytes.
    EXPECT_EQ(rec.bytesWritten(-1), 4);
    EXPECT_EQ(b.bytes(4), (std::vector<uint8_t>{0x05, 0xB0, 7, 90}));
    ASSERT_EQ(reports.count(TW_MSG_RECORD_ECHO), 2);
    // The echo puts the stream's low byte on top, then status and data in descending order, the
    // reverse of msg().
    EXPECT_EQ(uint32_t(reports.list[0].lParam), 0xFF903C64u); // stream -1, the note
    rec.release();
}

TEST(Recorder, RecordedSysexIsEchoedWhenItsStreamEchoes)
{
    // Each stream has its own echo switch; a SysEx is echoed with status F0 and zero data.
    const struct {
        const char *name;
        int stream;
        // Each row sets the other stream's switch to the opposite value, so reading the wrong
        // switch would fail the row.
        bool echo, sentEcho;
        int echoes;
    } rows[] = {
        {"input, echo on", -1, true, false, 1},
        {"input, echo off", -1, false, true, 0},
        {"sent, echo on", -2, false, true, 1},
        {"sent, echo off", -2, true, false, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reports reports;
        Recorder rec(reports);
        RecordOptions o;
        o.sysex = true;
        o.echo = row.echo;
        o.sentEcho = row.sentEcho;
        rec.setOptions(o);
        Buffer b(64);
        ASSERT_EQ(rec.begin(row.stream, b.h), 0);
        const uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0xF7};
        rec.recordSysex(row.stream, sysex, sizeof sysex, 0);
        // Delta, F0 and length take three bytes; the length is 3 because F0 itself is not counted,
        // and 7D 01 F7 follow.
        EXPECT_EQ(rec.bytesWritten(row.stream), 6);
        ASSERT_EQ(reports.count(TW_MSG_RECORD_ECHO), row.echoes);
        // With echo off the list may be empty, and back() on an empty vector is undefined.
        if (row.echoes) {
            EXPECT_EQ(reports.list.back().wParam, 1u);
            EXPECT_EQ(uint32_t(reports.list.back().lParam), uint32_t(uint8_t(row.stream)) << 24 | 0xF00000u);
        }
        rec.release();
    }
}

TEST(Recorder, LongSysexBecomesOneF0AndF7Continuations)
{
    Reports reports;
    Recorder rec(reports);
    RecordOptions o;
    o.sysex = true;
    rec.setOptions(o);
    Buffer b(12000);
    ASSERT_EQ(rec.begin(-1, b.h), 0);
    std::vector<uint8_t> sysex(10000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    // As three input buffers of 4096 bytes deliver it.
    rec.recordSysex(-1, sysex.data(), 4096, 0);
    rec.recordSysex(-1, sysex.data() + 4096, 4096, 0);
    rec.recordSysex(-1, sysex.data() + 8192, 10000 - 8192, 0);
    std::vector<uint8_t> got = b.bytes(uint32_t(rec.bytesWritten(-1)));
    // delta, kind, length as a variable-length quantity, the bytes
    struct Piece {
        uint8_t kind;
        uint32_t length;
    } expected[] = {{0xF0, 4095}, {0xF7, 4096}, {0xF7, 1808}};
    size_t pos = 0;
    for (auto &e : expected) {
        ASSERT_LT(pos + 4, got.size());
        EXPECT_EQ(got[pos++], 0x00);
        EXPECT_EQ(got[pos++], e.kind);
        uint32_t len = 0;
        uint8_t byte;
        do {
            byte = got[pos++];
            // Seven bits per byte, high group first: A0 00 gives 32 << 7 = 4096.
            len = len << 7 | (byte & 0x7F);
        } while (byte & 0x80);
        EXPECT_EQ(len, e.length);
        pos += len;
    }
    // Landing exactly on the end shows that the three pieces are all that was written.
    EXPECT_EQ(pos, got.size());
    EXPECT_EQ(got.back(), 0xF7);
    rec.release();
}

TEST(Recorder, FullBufferWithoutSpareLosesTheRestAndReportsOnce)
{
    Reports reports;
    Recorder rec(reports);
    RecordOptions o;
    o.sysex = true;
    rec.setOptions(o);
    Buffer b(8192);
    ASSERT_EQ(rec.begin(-1, b.h), 0);
    std::vector<uint8_t> sysex(9000, 0x22);
    sysex.front() = 0xF0;
    rec.recordSysex(-1, sysex.data(), uint32_t(sysex.size()), 0);
    rec.record(-1, msg(0x90, 60, 100), 1);
    // The buffer is filled to its last byte although that cuts the SysEx short, and the later note
    // adds neither data nor a second report.
    EXPECT_EQ(rec.bytesWritten(-1), 8192);
    EXPECT_EQ(reports.count(TW_MSG_RECORD_FULL), 1);
    rec.stop(); // no room left for the end of track
    EXPECT_EQ(reports.list.back().lParam, 8192);
    rec.release();
}

TEST(Recorder, SpareTakesOverAndTheFullBufferGoesBack)
{
    Reports reports;
    Recorder rec(reports);
    // Two notes take 4 + 3 bytes, so the third note's delta is the 8th byte and its data must go
    // elsewhere.
    Buffer first(8), spare(64);
    ASSERT_EQ(rec.begin(-2, first.h), 0);
    ASSERT_EQ(rec.handSpare(-2, spare.h), 0);
    EXPECT_EQ(rec.handSpare(-2, spare.h), TW_ERR_ALREADY_RECORDING);
    rec.record(-2, msg(0x90, 60, 100), 0);
    rec.record(-2, msg(0x90, 62, 100), 0);
    rec.record(-2, msg(0x90, 64, 100), 0); // the 8th byte fills the first buffer
    EXPECT_EQ(first.bytes(8), (std::vector<uint8_t>{0, 0x90, 60, 100, 0, 62, 100, 0}));
    // The event continues in the spare where it broke off, with running status still in force, so
    // no status byte is repeated.
    EXPECT_EQ(spare.bytes(2), (std::vector<uint8_t>{64, 100}));
    ASSERT_EQ(reports.count(TW_MSG_DEFERRED), 1);
    EXPECT_EQ(reports.list.back().wParam, TW_WORK_RECORD_SWAP);
    EXPECT_EQ(rec.handSpare(-2, first.h), TW_ERR_ALREADY_RECORDING); // before X31
    // The swap finishes in two steps: recording moves on at once, but the full buffer is unlocked
    // and reported only when the posted lParam is handed back here.
    ASSERT_TRUE(rec.completeSwap(reports.list.back().lParam));
    ASSERT_EQ(reports.count(TW_MSG_BUFFER), 1);
    EXPECT_EQ(reports.list.back().wParam, first.h); // the whole handle
    EXPECT_EQ(reports.list.back().lParam, 8);
    EXPECT_EQ(GlobalLockCount(first.h), 0u);
    EXPECT_EQ(reports.count(TW_MSG_RECORD_FULL), 0);
    rec.release();
    // Release also unlocks the buffer still being recorded into, without a stop() first.
    EXPECT_EQ(GlobalLockCount(spare.h), 0u);
}

} // namespace

// Playback through the C interface on the real clock: the device server plays a short
// song on loopback outputs and the test reads what arrived from the device log. Only the
// order and the content are checked here; timing figures belong to bench/engine_timing.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine_fixture.h"
#include "platform/global_memory.h"

using namespace enginetest;

namespace {

const bool g_environment = [] {
    setenv("TONEWIRE_DEVICES", "loopback:2", 1);
    setenv("TONEWIRE_LOG", folder().path("devices.log").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder().path("run").c_str(), 1);
    setenv("TONEWIRE_INPUT", folder().path("input.txt").c_str(), 1);
    std::ofstream(folder().path("input.txt"), std::ios::trunc);
    return true;
}();

HGLOBAL block(const std::vector<uint8_t> &bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<uint32_t>(bytes.size()));
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Pumps the window's messages until it has received message, for at most 20 s.
bool waitFor(Window &w, uint32_t message)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.count(message) == 0 && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(50);
        platform::PumpMessages();
    }
    return w.count(message) > 0;
}

std::vector<std::string> onDevice(const char *device)
{
    std::vector<std::string> out;
    for (auto &l : readLog())
        if (l.device == device)
            out.push_back(l.hex);
    return out;
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MIDIVERSION(nullptr, 0), TW_VERSION);
        X13(nullptr, 0);
        std::string config = "D" + std::string(withInput() ? checksumOf("Loopback In") : "0") + "," +
                             checksumOf("Loopback Out 1") + "," + checksumOf("Loopback Out 2");
        ASSERT_EQ(X04(config.c_str()), 1);
        ASSERT_EQ(X40(window.hwnd), 1);
        // Emptied, not removed: the server keeps the log open for appending.
        std::ofstream(folder().path("devices.log"), std::ios::trunc);
    }
    void TearDown() override
    {
        X10();
        X34();
    }
    virtual bool withInput() const { return false; }
    Window window;
};

class Recording : public Playback {
protected:
    bool withInput() const override { return true; }
    void input(const char *line)
    {
        std::ofstream(folder().path("input.txt"), std::ios::app) << line << "\n";
    }
};

// Where the event after the delta time at pos begins in recorded track data.
size_t afterDelta(const uint8_t *p, size_t pos)
{
    while (p[pos] & 0x80)
        ++pos;
    return pos + 1;
}

// Pumps until the window has received count messages of a kind.
bool waitForCount(Window &w, uint32_t message, int count)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.count(message) < count && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(50);
        platform::PumpMessages();
    }
    return w.count(message) >= count;
}

TEST_F(Recording, InputIsMappedEchoedAndRecordedInSongTicks)
{
    // Channel 1 plays as channel 3, echoed on port 1.
    uint8_t map[18] = {16, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(X51(-1, 0, map, sizeof map), 1);
    uint8_t bad[18] = {16, 0, 16};
    EXPECT_EQ(X51(-1, 0, bad, sizeof bad), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    uint8_t back[18] = {};
    ASSERT_EQ(X51(-1, 1, back, sizeof back), 1);
    EXPECT_EQ(std::memcmp(back, map, sizeof map), 0);
    ASSERT_EQ(X49(0, 1), 1);
    ASSERT_EQ(X22(22, 1), 1);
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
    ASSERT_EQ(X19(buffer, -1), 1);
    EXPECT_EQ(X19(buffer, -1), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_ALREADY_RECORDING);
    ASSERT_EQ(X45(), 1);
    input("90 3C 64");
    ASSERT_TRUE(waitForCount(window, TW_MSG_RECORD_ECHO, 1));
    input("80 3C 00");
    input("90 40 64"); // still held when recording stops
    ASSERT_TRUE(waitForCount(window, TW_MSG_RECORD_ECHO, 3));
    EXPECT_GE(X37(-1), 6); // two events and their deltas
    ASSERT_EQ(X27(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    ASSERT_EQ(window.count(TW_MSG_STREAM_CLOSED), 1);

    const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(buffer));
    std::vector<uint8_t> events;
    size_t pos = 0;
    auto skipDelta = [&] { pos = afterDelta(p, pos); };
    skipDelta();
    events.insert(events.end(), p + pos, p + pos + 3);
    pos += 3;
    skipDelta();
    events.insert(events.end(), p + pos, p + pos + 3);
    pos += 3;
    skipDelta();
    events.insert(events.end(), p + pos, p + pos + 3);
    pos += 3;
    EXPECT_EQ(events, (std::vector<uint8_t>{0x92, 0x3C, 0x64, 0x82, 0x3C, 0x00, 0x92, 0x40, 0x64}));
    EXPECT_EQ(std::vector<uint8_t>(p + pos, p + pos + 4), (std::vector<uint8_t>{0x00, 0xFF, 0x2F, 0x00}));
    GlobalUnlock(buffer);
    ASSERT_EQ(X16(), 1);
    // X16 ends the note the thru port still sounds.
    EXPECT_EQ(onDevice("Loopback Out 2"), (std::vector<std::string>{"92 3C 64", "82 3C 00", "92 40 64", "92 40 00"}));
    GlobalFree(buffer);
}

TEST_F(Playback, SmokeSongPlaysInOrderOnTheRealClock)
{
    // Eight notes, an eighth apart at 120 beats per minute, on port 1 by a port event.
    std::vector<uint8_t> track = {0x00, 0xFF, 0x21, 0x01, 0x01, 0x00, 0xC0, 0x05};
    for (int i = 0; i < 8; ++i) {
        uint8_t key = static_cast<uint8_t>(60 + i);
        track.insert(track.end(), {0x00, 0x90, key, 0x64, 0x3C, 0x80, key, 0x00});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    HGLOBAL h = block(track);

    ASSERT_EQ(X49(1, 1), 1);
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    EXPECT_EQ(X45(), 0) << "following an external Start needs an input device";
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NEEDS_INPUT);
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1); // no Start/Stop
    ASSERT_EQ(X49(7, 0), 1); // no clock
    ASSERT_EQ(X43(500000), 1);
    ASSERT_EQ(X45(), 1);
    EXPECT_EQ(X45(), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_BUSY);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    EXPECT_EQ(window.count(TW_MSG_TEMPO), 1);
    EXPECT_EQ(window.count(TW_MSG_EVENT), 1 + 16); // the program, chased, then every note event
    ASSERT_EQ(X16(), 1);

    std::vector<std::string> expected = {"C0 05"};
    for (int i = 0; i < 8; ++i) {
        char on[16], off[16];
        std::snprintf(on, sizeof on, "90 %02X 64", 60 + i);
        std::snprintf(off, sizeof off, "80 %02X 00", 60 + i);
        expected.push_back(on);
        expected.push_back(off);
    }
    EXPECT_EQ(onDevice("Loopback Out 2"), expected);
    // Message times follow the song's order.
    uint64_t last = 0;
    for (auto &l : readLog()) {
        EXPECT_GE(l.us, last);
        last = l.us;
    }
    GlobalFree(h);
}

TEST_F(Playback, SysexEventsKeepTheirPlaceAmongTheNotes)
{
    // A note with a SysEx after it, then a burst of eight SysEx events at one tick: more
    // than a port's playback buffers, each free again once its bytes are handed over.
    // The device server takes them ahead of their time without answering, and plays
    // them in order with the short messages around them.
    std::vector<uint8_t> track = {0x00, 0xFF, 0x21, 0x01, 0x01};
    track.insert(track.end(), {0x10, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x04, 0x7D, 0x40, 0x01, 0xF7});
    for (uint8_t i = 0; i < 8; ++i)
        track.insert(track.end(), {uint8_t(i ? 0x00 : 0x3C), 0xF0, 0x04, 0x7D, i, 0x02, 0xF7});
    track.insert(track.end(), {0x00, 0x80, 0x3C, 0x00, 0x3C, 0x90, 0x3E, 0x64, 0x3C, 0x80, 0x3E, 0x00});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    HGLOBAL h = block(track);

    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    ASSERT_EQ(X49(1, 0), 1); // no external Start to follow
    ASSERT_EQ(X49(6, 0), 1); // no Start/Stop
    ASSERT_EQ(X49(7, 0), 1); // no clock
    ASSERT_EQ(X43(500000), 1);
    ASSERT_EQ(X45(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    EXPECT_EQ(X13(nullptr, 0), 0);
    ASSERT_EQ(X16(), 1);

    std::vector<std::string> expected = {"90 3C 64", "F0 7D 40 01 F7"};
    for (int i = 0; i < 8; ++i) {
        char sysex[32];
        std::snprintf(sysex, sizeof sysex, "F0 7D %02X 02 F7", i);
        expected.push_back(sysex);
    }
    expected.insert(expected.end(), {"80 3C 00", "90 3E 64", "80 3E 00"});
    EXPECT_EQ(onDevice("Loopback Out 2"), expected);
    GlobalFree(h);
}

TEST_F(Playback, StopAndReleaseEndSoundingNotes)
{
    std::vector<uint8_t> track = {0x00, 0x90, 0x3C, 0x64, 0x00, 0xB0, 0x40, 0x7F, 0x83, 0x60, 0x80, 0x3C, 0x00};
    HGLOBAL h = block(track);
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 3), 1);
    ASSERT_EQ(X45(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_EVENT));
    EXPECT_GE(X30(3), 0);
    EXPECT_EQ(X30(4), -1);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    ASSERT_EQ(X27(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    EXPECT_EQ(X30(3), -1);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_RUNNING);
    ASSERT_EQ(X16(), 1);
    EXPECT_EQ(onDevice("Loopback Out 1"), (std::vector<std::string>{"F2 00 00", "90 3C 64", "B0 40 7F", "90 3C 00", "B0 40 00"}));
    EXPECT_EQ(X27(), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_RUNNING);
    GlobalFree(h);
}

// Release messages that reached a device: note-ons with velocity 0 and pedal-ups.
std::vector<std::string> releases(const std::vector<std::string> &hex)
{
    std::vector<std::string> out;
    for (auto &h : hex)
        if ((h[0] == '9' && h.substr(6) == "00") || (h[0] == 'B' && h.substr(3) == "40 00"))
            out.push_back(h);
    return out;
}

TEST_F(Playback, ReleaseEndsEveryHeldNoteAndPedalHoweverMany)
{
    // Four tracks each hold 40 notes and 5 sustain pedals: 180 releases, more than the
    // output queue holds at once.
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    std::vector<HGLOBAL> blocks;
    std::vector<std::string> expected;
    char hex[16];
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> track;
        for (int n = 0; n < 40; ++n) {
            track.insert(track.end(), {0x00, uint8_t(0x90 + k), uint8_t(30 + n), 0x64});
            std::snprintf(hex, sizeof hex, "%02X %02X 00", 0x90 + k, 30 + n);
            expected.push_back(hex);
        }
        for (int c = 0; c < 5; ++c) {
            track.insert(track.end(), {0x00, uint8_t(0xB0 + c), 0x40, 0x7F});
            std::snprintf(hex, sizeof hex, "%02X 40 00", 0xB0 + c);
            expected.push_back(hex);
        }
        track.insert(track.end(), {0xA5, 0x40, 0xFF, 0x2F, 0x00}); // ends 40 beats later
        blocks.push_back(block(track));
        ASSERT_EQ(X41(blocks.back(), static_cast<int32_t>(track.size()), int16_t(k)), 1);
    }
    ASSERT_EQ(X45(), 1);
    ASSERT_TRUE(waitForCount(window, TW_MSG_EVENT, 180)); // every note and pedal went out
    ASSERT_EQ(X27(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    X13(nullptr, 0);
    ASSERT_EQ(X16(), 1);
    EXPECT_EQ(X13(nullptr, 0), 0);
    auto got = releases(onDevice("Loopback Out 1"));
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (HGLOBAL h : blocks)
        GlobalFree(h);
}

TEST_F(Playback, ChaseOfManyTracksDropsNothing)
{
    // Thirty tracks, each with five controllers and a program before the start position:
    // 180 chased messages, more than the output queue holds at once.
    ASSERT_EQ(X49(14, 0), 1);
    ASSERT_EQ(X38(7, 0, 240), 1);
    std::vector<HGLOBAL> blocks;
    std::vector<std::string> expected;
    char hex[16];
    for (int k = 0; k < 30; ++k) {
        uint8_t ch = uint8_t(k % 16), v = uint8_t(k + 1);
        std::vector<uint8_t> track;
        for (uint8_t cc : {1, 7, 10, 91, 93}) {
            track.insert(track.end(), {0x00, uint8_t(0xB0 + ch), cc, v});
            std::snprintf(hex, sizeof hex, "%02X %02X %02X", 0xB0 + ch, cc, v);
            expected.push_back(hex);
        }
        track.insert(track.end(), {0x00, uint8_t(0xC0 + ch), v});
        std::snprintf(hex, sizeof hex, "%02X %02X", 0xC0 + ch, v);
        expected.push_back(hex);
        track.insert(track.end(), {0x83, 0x60, uint8_t(0x90 + ch), 60, 0x64, 0x00, 0xFF, 0x2F, 0x00});
        blocks.push_back(block(track));
        ASSERT_EQ(X41(blocks.back(), static_cast<int32_t>(track.size()), int16_t(k)), 1);
    }
    EXPECT_EQ(X13(nullptr, 0), 0);
    ASSERT_EQ(X16(), 1); // sends what waits
    EXPECT_EQ(onDevice("Loopback Out 1"), expected);
    for (HGLOBAL h : blocks)
        GlobalFree(h);
}

TEST_F(Playback, TimedStartWhoseTimeHasPassedStartsAtOnce)
{
    std::vector<uint8_t> track = {0x00, 0x90, 0x3C, 0x64, 0x3C, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    HGLOBAL h = block(track);
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    const uint32_t startMs = timeGetTime() + 20;
    ASSERT_EQ(X38(48, 0, int32_t(startMs)), 1);
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    // The time passes before the pass is started.
    while (int32_t(timeGetTime() - startMs) <= 0)
        platform::WaitForMessage(5);
    ASSERT_EQ(X45(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END)) << "the pass waits for a time that has gone";
    ASSERT_EQ(X16(), 1);
    EXPECT_EQ(onDevice("Loopback Out 1"), (std::vector<std::string>{"F2 00 00", "90 3C 64", "80 3C 00"}));
    GlobalFree(h);
}

TEST_F(Playback, QueuedSequencerSpecificReportCarriesTheWholeHandle)
{
    std::vector<uint8_t> track = {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41, 0x00, 0x90, 0x3C, 0x64,
                                  0x3C, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    HGLOBAL h = block(track);
    ASSERT_GT(h, 0xFFFFu) << "memory handles are wider than 16 bits";
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(16, 1), 1); // report sequencer-specific events
    ASSERT_EQ(X22(41, 0), 1); // queued mode
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    ASSERT_EQ(X45(), 1);
    std::vector<EngineMsg> got;
    bool ended = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(50);
        platform::PumpMessages();
        EngineMsg m;
        while (X48(&m)) {
            got.push_back(m);
            ended = ended || m.message == TW_MSG_END;
        }
    }
    ASSERT_TRUE(ended);
    int reports = 0;
    for (auto &m : got) {
        if (m.message != TW_MSG_SEQ_SPECIFIC)
            continue;
        ++reports;
        EXPECT_EQ(m.wParam, h);
        EXPECT_EQ(m.hwnd, window.hwnd);
        EXPECT_EQ(m.lParam, 7); // the offset behind the event
    }
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(X16(), 1);
    GlobalFree(h);
}

TEST_F(Recording, GarbledInputIsIgnoredWithError32)
{
    ASSERT_EQ(X49(1, 0), 1); // not following an external start: Stop is not reported
    ASSERT_EQ(X49(6, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
    ASSERT_EQ(X19(buffer, -1), 1);
    ASSERT_EQ(X45(), 1);
    input("FC");
    input("zz");     // not hexadecimal at all
    input("90 3C");  // a note cut short
    input("3C 64");  // data bytes without a status
    input("91 3C 64");
    ASSERT_TRUE(waitForCount(window, TW_MSG_RECORD_ECHO, 1));
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_BAD_INPUT);
    EXPECT_EQ(window.count(TW_MSG_SYSTEM), 0);
    ASSERT_EQ(X27(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(buffer));
    size_t pos = afterDelta(p, 0);
    // Only the whole note was recorded, then the end of the track.
    EXPECT_EQ(std::vector<uint8_t>(p + pos, p + pos + 7), (std::vector<uint8_t>{0x91, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}));
    GlobalUnlock(buffer);
    ASSERT_EQ(X16(), 1);
    GlobalFree(buffer);

    // Following an external start, Start, Continue and Stop are the owner's to hear of.
    ASSERT_EQ(X49(1, 1), 1);
    input("FC");
    ASSERT_TRUE(waitFor(window, TW_MSG_SYSTEM));
    for (auto &m : window.received) {
        if (m.message == TW_MSG_SYSTEM) {
            EXPECT_EQ(m.lParam, 0xFC);
        }
    }
    ASSERT_EQ(X49(1, 0), 1);
}

TEST_F(Recording, ClockWaitsForAnExternalStartAndSongPosition)
{
    std::vector<uint8_t> track = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0x90, 0x3E, 0x64, 0x3C, 0x80, 0x3E, 0x00,
                                  0x00, 0xFF, 0x2F, 0x00};
    HGLOBAL h = block(track);
    ASSERT_EQ(X49(1, 1), 1);  // follow Start, Continue and Song Position Pointer
    ASSERT_EQ(X49(15, 1), 1); // accept Song Position Pointer
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    ASSERT_EQ(X21(96), 1);
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    ASSERT_EQ(X45(), 1);
    ASSERT_TRUE(waitFor(window, TW_MSG_BEAT)); // the clock waits: beat 0 reported
    input("F2 10 00"); // sixteenth 16 = tick 384 at 96 per quarter
    input("FB");
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    ASSERT_EQ(X16(), 1); // returns once the pass's last message has reached the device
    std::vector<std::string> notes;
    for (auto &hex : onDevice("Loopback Out 1"))
        if (hex[0] == '9' || hex[0] == '8')
            notes.push_back(hex);
    // The note at tick 0 lay before the position and is not played.
    EXPECT_EQ(notes, (std::vector<std::string>{"90 3E 64", "80 3E 00"}));
    GlobalFree(h);
}

TEST_F(Recording, TimeCodeLocksAndItsLossEndsThePass)
{
    std::vector<uint8_t> track = {0x00, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    HGLOBAL h = block(track);
    ASSERT_EQ(X22(4, 0), 1); // follow incoming MIDI time code
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    ASSERT_EQ(X21(96), 1);
    ASSERT_EQ(X41(h, static_cast<int32_t>(track.size()), 1), 1);
    ASSERT_EQ(X45(), 1);
    EXPECT_EQ(X50(3), -1);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_WAITING_LOCK);
    // 01:02:03:04 at 25 frames per second, in eight quarter frames.
    for (const char *piece : {"F1 04", "F1 10", "F1 23", "F1 30", "F1 42", "F1 50", "F1 61", "F1 72"})
        input(piece);
    int32_t code = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (code == -1 && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(20);
        code = X50(3);
    }
    EXPECT_EQ(uint32_t(code), 0x21020304u);
    EXPECT_EQ(uint32_t(X50(7)), 0x21020304u) << "the lock point";
    // Without further pieces the lock is lost after 400 ms, and the pass ends.
    int32_t lost = 0;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lost != -1 && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(50);
        lost = X50(3);
    }
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_LOST_LOCK);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    ASSERT_EQ(X16(), 1);
    GlobalFree(h);
}

TEST_F(Recording, TimeCodeLostWhileRecordingEndsThePassWithoutWaitingForTheWindow)
{
    // The loss is found on the thread that reads the device server's replies. The window's
    // thread meanwhile keeps calling the engine (each call waits for a reply) and does
    // not look at its messages until the pass has ended.
    ASSERT_EQ(X22(4, 0), 1); // follow incoming MIDI time code
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(7, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
    ASSERT_EQ(X19(buffer, -1), 1);
    ASSERT_EQ(X45(), 1);
    // A lock at 01:02:03:04, then a piece out of sequence: the lock is lost.
    for (const char *piece : {"F1 04", "F1 10", "F1 23", "F1 30", "F1 42", "F1 50", "F1 61", "F1 72", "F1 30"})
        input(piece);
    bool ended = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < until) {
        int16_t r = X21(120); // refused (11) while the pass runs
        ended = r == 1;
        if (!ended) {
            EXPECT_EQ(X13(nullptr, 0), TW_ERR_BUSY);
        }
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(waitFor(window, TW_MSG_END));
    EXPECT_EQ(window.count(TW_MSG_STREAM_CLOSED), 1);
    ASSERT_EQ(X16(), 1);
    GlobalFree(buffer);
}

} // namespace

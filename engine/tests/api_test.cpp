// The engine through its C interface, as a client program calls it, on three loopback
// outputs and the loopback input.
#include <cstring>
#include <thread>

#include "engine_fixture.h"
#include "platform/global_memory.h"

using namespace enginetest;

namespace {

// Static initialisation runs this before any test body, so the variables are in place before SetUp
// makes its first engine call. The returned value only gives the initialiser something to store.
const bool g_environment = [] {
    setenv("TONEWIRE_DEVICES", "loopback:3", 1);
    setenv("TONEWIRE_LOG", folder().path("devices.log").c_str(), 1);
    setenv("TONEWIRE_INPUT", folder().path("input.txt").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder().path("run").c_str(), 1);
    return true;
}();

// Reads the 16-bit field with word index w, low byte first; the index counts words, not bytes.
// word(info, 85) therefore joins bytes 170 and 171, and the bytes AC 00 at index 0 give 172.
uint16_t word(const uint8_t *b, int w) { return static_cast<uint16_t>(b[2 * w] | b[2 * w + 1] << 8); }

// Every test calls MIDIVERSION before other exports and ends with X34. Several tests expect an
// engine with no configuration and no owner at their start, so when tests share a process they
// rely on X34 having undone what the previous one set up.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint8_t info[TW_INFO_SIZE];
        ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
        // X13 returns the last error and clears it. This shows that starting up raised none and
        // also gives the test a clean error state. A fatal failure in SetUp makes GoogleTest skip
        // the test body.
        ASSERT_EQ(X13(nullptr, 0), 0) << "the device server must start";
    }
    void TearDown() override { X34(); }

    // Configures loopback outputs 1..3 on ports 0..2 and the loopback input.
    void configureAll(bool input = false)
    {
        // Builds "D<input>,<port 0>,<port 1>,<port 2>", naming devices by checksum. A 0 after the
        // D means no input; the position after it decides the port, so Loopback Out 1 lands on
        // port 0.
        std::string config = std::string("D") + (input ? checksumOf("Loopback In") : "0") + "," +
                             checksumOf("Loopback Out 1") + "," + checksumOf("Loopback Out 2") + "," +
                             checksumOf("Loopback Out 3");
        // A failed ASSERT here leaves only this helper. The calling test goes on and fails at its
        // next check.
        ASSERT_EQ(X04(config.c_str()), 1);
        ASSERT_EQ(X13(nullptr, 0), 0);
    }
    std::string configString()
    {
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        // The configuration text starts at byte 42 of the block and ends with a NUL. It is copied
        // into the returned string because info is gone once the function returns.
        return reinterpret_cast<const char *>(info + 42);
    }
};

TEST_F(Engine, InfoBlockAndTheCallingOrder)
{
    // The eight extra bytes act as a guard: they are filled with 0xAA and MIDIVERSION is told the
    // smaller size, so a write beyond the block would change info[172].
    uint8_t info[TW_INFO_SIZE + 8];
    std::memset(info, 0xAA, sizeof info);
    ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
    EXPECT_EQ(info[TW_INFO_SIZE], 0xAA); // nothing written past 172 bytes
    EXPECT_EQ(word(info, 0), 172);
    EXPECT_EQ(word(info, 1), 0x0302);
    EXPECT_STREQ(reinterpret_cast<char *>(info + 8), "MME");
    EXPECT_EQ(word(info, 10), 0); // not configured yet
    EXPECT_EQ(word(info, 12), 1124);
    EXPECT_EQ(word(info, 13), 1138);
    EXPECT_EQ(word(info, 14), 49);
    EXPECT_EQ(word(info, 20), 0x020A);
    EXPECT_EQ(word(info, 85), 0);
    EXPECT_EQ(X55(), 1);

    // NULL restores the default: port 0 on the mapper, no input.
    ASSERT_EQ(X04(nullptr), 1);
    EXPECT_EQ(X13(nullptr, 0), 0);
    EXPECT_EQ(configString(), "D0,65535");
    MIDIVERSION(info, TW_INFO_SIZE);
    // The same word read 0 before X04 and reads 1 now that a configuration is in force.
    EXPECT_EQ(word(info, 10), 1);
    char name[40];
    // X39 gives two answers: the port's device checksum as its result, 65535 for the mapper, and
    // the device name in the buffer.
    EXPECT_EQ(X39(0, name, sizeof name), 65535);
    EXPECT_STREQ(name, "Built-in Synth (MIDI Mapper)");

    // Configured already: success with the informative code 1, nothing changes.
    EXPECT_EQ(X04("D0,1234"), 1);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_ALREADY_CONFIGURED);
    EXPECT_EQ(configString(), "D0,65535");

    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    // These settings succeed because X40 has just made this program the owner. X47 reads back the
    // value X43 stored.
    EXPECT_EQ(X22(20, 0), 1);
    EXPECT_EQ(X49(2, 0), 1);
    EXPECT_EQ(X21(96), 1);
    EXPECT_EQ(X43(600000), 1);
    EXPECT_EQ(X47(), 600000);
    EXPECT_EQ(X38(7, 0, 480), 1);
    EXPECT_EQ(X10(), 1);
    // The first X10 gave the engine up, so the second finds no owner, returns 0 and leaves
    // TW_ERR_NOT_OPEN.
    EXPECT_EQ(X10(), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_OPEN);
}

TEST_F(Engine, ConfigurationEdgeCases)
{
    // A missing input device fails; a missing output leaves that port and later ones out.
    EXPECT_EQ(X04("D999,65535"), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    EXPECT_EQ(configString(), "D0");
    // Port 1 names a checksum no device has. Loopback Out 1 exists, yet it is dropped from port 2
    // as well, because configured ports must form an unbroken run from port 0.
    std::string vanished = "D0," + checksumOf("Loopback Out 2") + ",4321," + checksumOf("Loopback Out 1");
    ASSERT_EQ(X04(vanished.c_str()), 1);
    EXPECT_EQ(configString(), "D0," + checksumOf("Loopback Out 2"));

    char name[8];
    // With 8 bytes there is room for 7 characters and the terminator. Cutting the name does not
    // affect the returned checksum.
    EXPECT_EQ(X39(0, name, sizeof name), std::stoi(checksumOf("Loopback Out 2")));
    EXPECT_STREQ(name, "Loopbac"); // cut to the buffer, still terminated
    // Only port 0 is configured here, so port 1 is out of range. Port -1 asks for the input
    // instead and, with "D0" in force, gets its own error, TW_ERR_NEEDS_INPUT.
    EXPECT_EQ(X39(1, name, sizeof name), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    EXPECT_EQ(X39(-1, name, sizeof name), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NEEDS_INPUT);
}

TEST_F(Engine, X13ReturnsTextsAndClears)
{
    // Each code is raised by a real refusal where one is at hand.
    EXPECT_EQ(X22(0, 0), 0);
    char text[80];
    EXPECT_EQ(X13(text, sizeof text), TW_ERR_NOT_OPEN);
    EXPECT_STREQ(text, "MIDI Devices have not been opened");
    // Reading the error cleared it, so a second read gives 0 and the text for no error.
    EXPECT_EQ(X13(text, sizeof text), 0);
    EXPECT_STREQ(text, "No Error");

    // Short buffers are cut and terminated.
    EXPECT_EQ(X22(0, 0), 0);
    char tiny[5];
    // Five bytes hold "MIDI" and the terminator. The code comes back whole however short the text
    // buffer is.
    EXPECT_EQ(X13(tiny, sizeof tiny), TW_ERR_NOT_OPEN);
    EXPECT_STREQ(tiny, "MIDI");

    // A command string in deferred work is never run: error 30 with its own text.
    X31(TW_WORK_COMMAND, const_cast<char *>("play cdaudio"));
    EXPECT_EQ(X13(text, sizeof text), TW_ERR_COMMAND);
    EXPECT_STREQ(text, "Command strings are not supported by this engine.");
}

// Neither X40 nor X15 is called first, so there is no owner. A new owner-only export needs a row
// here to be covered.
TEST_F(Engine, OwnerRulesRefuseEveryOwnerExport)
{
    // Static storage lets the lambdas use these without capturing them; a lambda with captures
    // would not convert to the plain function pointer in the table.
    static char buf[16] = {};
    static EngineMsg msg;
    const struct {
        const char *name;
        int (*call)();
    } calls[] = {
        {"X10", [] { return int(X10()); }},
        {"X21", [] { return int(X21(96)); }},
        {"X22", [] { return int(X22(0, 0)); }},
        {"X23", [] { return int(X23(0, 0, 0, 0)); }},
        {"X25", [] { return int(X25()); }},
        {"X28", [] { return int(X28(0x90, 60, 100)); }},
        {"X33", [] { return int(X33(0, 9, 36, 64)); }},
        {"X38", [] { return int(X38(7, 0, 0)); }},
        {"X42", [] { return int(X42(buf, 2)); }},
        {"X43", [] { return int(X43(500000)); }},
        {"X44", [] { return int(X44(0)); }},
        {"X46", [] { return int(X46(0, 1, buf, sizeof buf)); }},
        {"X47", [] { return int(X47()); }},
        {"X48", [] { return int(X48(&msg)); }},
        {"X49", [] { return int(X49(0, 1)); }},
        {"X50", [] { return int(X50(1)); }},
        {"X51", [] { return int(X51(-1, 1, buf, 16)); }},
        {"X54", [] { return int(X54(1135, 0, 0)); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        // Refusals are not all 0: X50 reports its own with -1, for instance. Accepting anything up
        // to 0 lets one check serve all rows.
        EXPECT_LE(c.call(), 0);
        // Reading the error after each call also clears it, so a row cannot pass on the error left
        // by the one before.
        EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_OPEN);
    }

    // Calls that need a configuration.
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);
    EXPECT_EQ(X52(0, 0x90, 60, 100), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);
    EXPECT_EQ(X53(0, 0, buf, 2), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);
    EXPECT_EQ(X39(0, buf, sizeof buf), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);

    configureAll();
    // With the ports configured, the window check is reached. X35 below makes the same check on
    // its window.
    EXPECT_EQ(X40(999999), 0); // not a window
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    EXPECT_EQ(X35(999999, 1, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
}

TEST_F(Engine, OptionTablesAcceptAndRefuse)
{
    configureAll();
    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    // The rows run in order within one ownership, so settings accepted by earlier rows stay in
    // force for later ones. Ports count from 0: with three configured, 2 is accepted and 3
    // refused. A controller range keeps its low end in the low byte and its high end in the high
    // byte, so 0x7F00 is 0..127, while 0x0010 runs from 16 down to 0 and is refused. The timed
    // start computes its time inside the lambda, so it lies one second back when the row runs.
    const struct {
        const char *name;
        int (*call)();
        int result, error;
    } rows[] = {
        {"X22 thru on", [] { return int(X22(0, 0)); }, 1, 0},
        {"X22 start position", [] { return int(X22(7, 4)); }, 1, 0},
        {"X22 staging mask 255", [] { return int(X22(13, 255)); }, 1, 0},
        {"X22 staging mask 256", [] { return int(X22(13, 256)); }, 0, 10},
        {"X22 filter of a track not loaded", [] { return int(X22(14, 1)); }, 0, 10},
        {"X22 port 2 of 3", [] { return int(X22(19, 2)); }, 1, 0},
        {"X22 port 3 of 3", [] { return int(X22(23, 3)); }, 0, 10},
        {"X22 negative port", [] { return int(X22(20, -1)); }, 0, 10},
        {"X22 tempo scale 249", [] { return int(X22(34, 249)); }, 0, 10},
        {"X22 tempo scale 16000", [] { return int(X22(34, 16000)); }, 1, 0},
        {"X22 undefined 36", [] { return int(X22(36, 0)); }, 0, 10},
        {"X22 undefined 43", [] { return int(X22(43, 0)); }, 0, 10},
        {"X22 undefined 47", [] { return int(X22(47, 0)); }, 0, 10},
        {"X22 controller range 0..127", [] { return int(X22(44, 0x7F00)); }, 1, 0},
        {"X22 controller range reversed", [] { return int(X22(44, 0x0010)); }, 0, 10},
        {"X22 chase controller 128", [] { return int(X22(45, 128)); }, 0, 10},
        {"X49 thru", [] { return int(X49(0, 1)); }, 1, 0},
        {"X49 flag 18", [] { return int(X49(18, 1)); }, 1, 0},
        {"X49 flag 19", [] { return int(X49(19, 1)); }, 0, 10},
        {"X38 start position", [] { return int(X38(7, 99, 480)); }, 1, 0},
        {"X38 transpose of a track not loaded", [] { return int(X38(37, 1, 2)); }, 0, 10},
        {"X38 follow of a track not loaded", [] { return int(X38(47, 1, 0)); }, 1, 0},
        {"X38 timed start in the past", [] { return int(X38(48, 0, int32_t(timeGetTime() - 1000))); }, 0, 10},
        {"X38 function 50", [] { return int(X38(50, 0, 0)); }, 0, 10},
        {"X38 relocate a track not loaded", [] { return int(X38(49, 1, 0)); }, 0, 10},
        {"X50 9", [] { return int(X50(9)); }, -1, 10},
        {"X50 time code without lock", [] { return int(X50(3)); }, -1, 29},
        {"X50 position", [] { return int(X50(1)); }, 0, 0},
        {"X21 96", [] { return int(X21(96)); }, 1, 0},
        {"X21 100", [] { return int(X21(100)); }, 0, 10},
        {"X21 768", [] { return int(X21(768)); }, 1, 0},
        {"X20 351 bpm", [] { return int(X20(351, 0)); }, 0, 10},
        {"X43 171248", [] { return int(X43(171248)); }, 0, 10},
        {"X23 mode 3", [] { return int(X23(0, 3, 24, 4)); }, 0, 10},
        {"X33 velocity 0", [] { return int(X33(1, 9, 56, 0)); }, 0, 10},
        {"X33 channel 15", [] { return int(X33(1, 15, 56, 1)); }, 1, 0},
        {"X46 while idle", [] {
             char t[8];
             return int(X46(0, 1, t, 8));
         }, 0, 8},
        {"X25 outside raw mode", [] { return int(X25()); }, 0, 8},
        {"X48 in direct mode", [] {
             EngineMsg m;
             return int(X48(&m));
         }, 0, 10},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.result);
        // Accepted rows are checked too: they must leave error 0. The read clears the error for
        // the next row.
        EXPECT_EQ(X13(nullptr, 0), row.error);
    }
    // Thru shows in the information block.
    uint8_t info[TW_INFO_SIZE];
    MIDIVERSION(info, TW_INFO_SIZE);
    // The first test saw this word as 0 in an engine not yet configured.
    EXPECT_EQ(word(info, 85), 1);
}

TEST_F(Engine, QueuedModeWakeupAndRelease)
{
    configureAll();
    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    // Registers message 1500 with wParam 7 and lParam 9, which puts the owner into queued mode. A
    // second registration is refused while the first stands.
    ASSERT_EQ(X54(1500, 7, 9), 1);
    EXPECT_EQ(X54(1500, 7, 9), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_AVAILABLE);

    // A SysEx in queued mode: the engine performs its own output-done work and the
    // wake-up message arrives once.
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(X42(sysex, sizeof sysex), 1);
    // The message has been posted but not yet delivered, since nothing has pumped this thread's
    // queue.
    EXPECT_EQ(platform::QueuedMessageCount(), 1);
    EngineMsg m;
    EXPECT_EQ(X48(&m), 0); // the wake-up message still waits in this thread's queue
    // Delivery happens here, on this thread. The window then holds one 1500 message carrying the
    // two values given to X54.
    platform::PumpMessages();
    ASSERT_EQ(w.count(1500), 1);
    EXPECT_EQ(w.received[0].wParam, 7u);
    EXPECT_EQ(w.received[0].lParam, 9);
    EXPECT_EQ(X48(&m), 0);
    EXPECT_EQ(w.count(TW_MSG_DEFERRED), 0); // queued clients never see 1132

    auto log = readLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().device, "Loopback Out 1");
    EXPECT_EQ(log.back().hex, "F0 7E 7F 09 01 F7");

    // Releasing takes the outstanding wake-up message back out of the queue.
    ASSERT_EQ(X42(sysex, sizeof sysex), 1);
    EXPECT_EQ(platform::QueuedMessageCount(), 1);
    ASSERT_EQ(X10(), 1);
    EXPECT_EQ(platform::QueuedMessageCount(), 0);
}

// The owner here is taken with X15, which needs no window.
TEST_F(Engine, ReleaseGivesUpTheRecordStreams)
{
    configureAll();
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    ASSERT_EQ(X15(), 1);
    // The engine keeps the block locked while it is set up as a record buffer, which is the lock
    // count of 1 below.
    ASSERT_EQ(X19(buffer, -2), 1);
    EXPECT_EQ(GlobalLockCount(buffer), 1u);
    ASSERT_EQ(X10(), 1);
    EXPECT_EQ(GlobalLockCount(buffer), 0u) << "the buffer is the client's again";
    // The next owner starts with no stream set up.
    ASSERT_EQ(X15(), 1);
    // The same handle is accepted again with no error, which shows that the previous owner's
    // stream setup is gone.
    EXPECT_EQ(X19(buffer, -2), 1);
    EXPECT_EQ(X13(nullptr, 0), 0);
    // Release comes before GlobalFree because the second X19 handed the buffer to the engine
    // again.
    ASSERT_EQ(X10(), 1);
    GlobalFree(buffer);
}

TEST_F(Engine, DirectModeSysexHandsWorkToTheWindow)
{
    configureAll();
    const uint8_t sysex[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_EQ(X15(), 1);
    // X15 took the engine without a window. Direct mode sends its output-done work to the owner's
    // window, so a long message has nowhere to report and is refused.
    EXPECT_EQ(X42(sysex, sizeof sysex), 0); // direct mode needs a window
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_RUNNING);
    ASSERT_EQ(X10(), 1);

    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    // Selects port 2 for the X18 call below, which is why the log names Loopback Out 3.
    ASSERT_EQ(X22(23, 2), 1);
    ASSERT_EQ(X18(sysex, sizeof sysex), 1);
    EXPECT_EQ(w.count(TW_MSG_DEFERRED), 1);
    auto log = readLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().device, "Loopback Out 3");
    EXPECT_EQ(log.back().hex, "F0 43 10 4C 00 00 7E 00 F7");

    // A window procedure that forgets X31 does not hang the sender.
    w.performWork = false;
    ASSERT_EQ(X42(sysex, sizeof sysex), 1);
}

TEST_F(Engine, SysexFromAProgramThatDoesNotOwnTheEngine)
{
    configureAll();
    const uint8_t sysex[] = {0xF0, 0x7D, 0x10, 0xF7};
    EXPECT_EQ(X53(0, 0, sysex, sizeof sysex), 0); // nobody owns it: a window is needed
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    EXPECT_EQ(X53(0, 3, sysex, sizeof sysex), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);

    Window w;
    w.performWork = false; // X53 performs the deferred work itself
    // Port 1 is Loopback Out 2. The window belongs to this call alone: no owner has been set with
    // X40.
    ASSERT_EQ(X53(w.hwnd, 1, sysex, sizeof sysex), 1);
    EXPECT_EQ(readLog().back().device, "Loopback Out 2");
    EXPECT_EQ(readLog().back().hex, "F0 7D 10 F7");
    // The engine was held only for the transfer.
    ASSERT_EQ(X15(), 1);
    // Deferred work with an object the engine never gave out is ignored.
    int junk = 0;
    // The pointer is a valid address but not an engine object, and the next call passes null.
    // Neither may be acted on or leave an error.
    X31(TW_WORK_OUTPUT_DONE, &junk);
    X31(TW_WORK_RECORD_SWAP, nullptr);
    EXPECT_EQ(X13(nullptr, 0), 0);
}

TEST_F(Engine, BurstOfDirectMessagesArrivesInOrder)
{
    configureAll();
    // The log may already hold lines from earlier tests, so the entries present now are counted
    // and dropped before the burst is compared.
    size_t before = readLog().size();
    // Port, channel, controller and value all change with i, so a lost or swapped message shows.
    // For i = 5 the call is port 2, status 0xB5, controller 5 and value 35; for i = 20 the value
    // wraps from 140 to 12.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(X52(static_cast<int16_t>(i % 3), 0xB0 | (i % 16), i % 128, (i * 7) % 128), 1) << i;
    // Three ports are configured, 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(X52(3, 0x90, 60, 100), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    EXPECT_EQ(X52(0, 0xF8, 0, 0), 0); // only channel messages
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);

    auto log = readLog();
    log.erase(log.begin(), log.begin() + static_cast<long>(before));
    ASSERT_EQ(log.size(), 200u);
    uint64_t last = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        char hex[16];
        // Rebuilds the expected bytes from i alone: i = 5 gives "B5 05 23" on Loopback Out 3.
        std::snprintf(hex, sizeof hex, "%02X %02X %02X", 0xB0 | (i % 16), i % 128, (i * 7) % 128);
        EXPECT_EQ(log[i].hex, hex);
        EXPECT_EQ(log[i].device, "Loopback Out " + std::to_string(i % 3 + 1));
        // Times must not run backwards even though the messages alternate between three devices.
        // Equal times are allowed.
        EXPECT_GE(log[i].us, last);
        last = log[i].us;
    }

    // The owner's X28 goes to the direct-send port.
    ASSERT_EQ(X15(), 1);
    // X28 has no port argument; the port comes from option 20, here 1, which is Loopback Out 2.
    ASSERT_EQ(X22(20, 1), 1);
    ASSERT_EQ(X28(0x99, 36, 64), 1);
    // Data bytes have seven bits, so 128 is the first value refused.
    EXPECT_EQ(X28(0x99, 128, 64), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_INVALID);
    log = readLog();
    EXPECT_EQ(log.back().device, "Loopback Out 2");
    EXPECT_EQ(log.back().hex, "99 24 40");
}

// There is no configureAll or X40 here: X35 needs only a valid window.
TEST_F(Engine, OneShotTimerPostsToItsWindow)
{
    Window w;
    uint32_t start = timeGetTime();
    // A delay of 0 is raised to 1 ms, which is the lower bound checked below.
    ASSERT_EQ(X35(w.hwnd, 0, 0), 1);
    MSG msg;
    // Blocks until the timer thread posts. The filter lets only timer messages for this window
    // through.
    ASSERT_EQ(GetMessage(&msg, w.hwnd, TW_MSG_TIMER, TW_MSG_TIMER), 1);
    // The unsigned difference stays right even if the millisecond clock wraps between the two
    // reads.
    EXPECT_GE(timeGetTime() - start, 1u);
    // wParam carries the timer id. Ids start at 1 because 0 means that no timer was free.
    EXPECT_NE(msg.wParam, 0u);
}

TEST_F(Engine, RawReceiveModeStoresWhatArrives)
{
    configureAll(true);
    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    // The size of 8 is deliberate: one byte less than the input written below.
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 8);
    // Enters raw receive mode. Ordinary owner calls such as X22 are refused from here until X25,
    // while X42 still sends.
    ASSERT_EQ(X44(buffer), 1);
    EXPECT_EQ(X22(0, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_RAW_MODE);
    // A dump request goes out while the answer is being collected.
    const uint8_t request[] = {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x78, 0xF7};
    ASSERT_EQ(X42(request, sizeof request), 1);
    EXPECT_EQ(readLog().back().hex, "F0 41 10 16 11 05 00 00 03 00 00 78 F7");

    {
        // Appends six bytes and then three, nine in all. The first eight fit, so the buffer ends
        // in 90 3C and the final 40 is dropped. Leaving the block closes the stream, which flushes
        // the lines before the wait starts.
        std::ofstream in(folder().path("input.txt"), std::ios::app);
        in << "F0 7E 00 06 01 F7\n90 3C 40 ; more than fits\n";
    }
    // Wait for the input thread to store what fits (8 bytes); the rest is dropped.
    uint32_t deadline = timeGetTime() + 10000;
    // X37(-1) gives the number of bytes stored so far. The ten-second limit turns input that does
    // not arrive into a failed check instead of an endless loop.
    while (X37(-1) < 8 && timeGetTime() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(X37(-1), 8);
    {
        // The block ends this lock before the lock count is checked after X25; otherwise the
        // test's own lock would be counted.
        platform::GlobalPtr<uint8_t> p(buffer);
        const uint8_t expected[8] = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7, 0x90, 0x3C};
        EXPECT_EQ(std::memcmp(p.get(), expected, 8), 0);
    }
    // Ends raw mode. After it no lock may remain on the buffer, so the client can free it.
    ASSERT_EQ(X25(), 1);
    EXPECT_EQ(GlobalLockCount(buffer), 0u);
    GlobalFree(buffer);
}

} // namespace

// The engine's per-process state: the owner options of the program that claimed the
// engine, the machine-wide options, the output queue, raw receive mode, the one-shot
// timers and the notifier, plus the route to the machine (the device server or this
// process). Exports run on the client's threads and take m_lock; engine threads (input,
// timers, the scheduler to come) touch only atomics, spin-locked rings and the notifier.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "clock.h"
#include "machine.h"
#include "notify_queue.h"
#include "mtc.h"
#include "recorder.h"
#include "scheduler.h"
#include "spin_lock.h"
#include "sysex_buffers.h"
#include "timers.h"

namespace tonewire {

constexpr uint32_t kPassAll = 0x7F000000;

// Settings a claim (X40) resets.
struct OwnerOptions {
    uint16_t timebase = 120;
    int32_t tempoUsPerQuarter = 500000;
    uint16_t bpm = 100; // reported with 1126; not derived from the tempo until it changes
    uint16_t tempoScalePerMille = 1000;
    uint32_t stagingFilter = kPassAll;
    uint32_t displayFilter = kPassAll;
    uint32_t recordEchoFilter = kPassAll;
    uint32_t recordFilter = kPassAll;
    int32_t preRollTicks = 0;
    int metronomeMode = 0;
    int clocksPerBeat = 24;
    int beatsPerMeasure = 4;
    uint8_t accentNote[3] = {0x99, 36, 64};
    uint8_t normalNote[3] = {0x99, 56, 64};
    int32_t startPositionTicks = 0;
    bool beatReports = true;
    bool eventDisplay = true;
    bool chaseDisplay = true;
    bool echoInput = true;      // stream -1
    bool echoSent = false;      // stream -2
    bool sysexOffsetReports = false;
    bool seqSpecificReports = false;
    bool chase = true;
    bool sppAtStart = true;
    bool acceptSpp = false;
    bool waitForMtcLock = false;
    bool recordSysex = false;
    uint8_t channelMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int32_t timedStartMs = -1;
    int followTrack = -1;
    uint32_t filterChange[2] = {};
};

// Channel and system short messages waiting for their port. 128 slots, 127 usable.
// Producers: exports, the scheduler tick, thru; the only consumer is the flush. Positions
// change under a spin lock.
class ShortMsgQueue {
public:
    struct Entry {
        uint16_t port;
        uint32_t message;
        uint64_t dueUs = 0; // when the device should play it (0: at once)
    };
    static_assert(std::is_trivially_copyable_v<Entry>);
    static constexpr unsigned kSlots = 128;
    bool push(Entry e);
    bool front(Entry &e);
    void popFront();
    // Copies up to max entries from the head; pop(n) then removes n of them.
    unsigned peek(Entry *out, unsigned max);
    void pop(unsigned n);
    bool empty();

private:
    SpinLock m_lock;
    Entry m_ring[kSlots] = {};
    unsigned m_head = 0, m_tail = 0;
};

// A long-message buffer: user word 0 = free or done, else the port being sent to
// (0xFFFFFFFF while a directly sent SysEx is on its way).
struct OutputHeader {
    std::atomic<uint32_t> user{0};
};

// The timer thread that runs the scheduler: it sleeps until the scheduler's next
// wake-up, or until kick() says that something changed. Real-time priority when the
// system allows it, an ordinary thread otherwise.
class PlayThread {
public:
    // machine gives the machine the tick's messages go to (null before there is one):
    // what one tick hands over reaches it in one go.
    PlayThread(Scheduler &scheduler, Clock &clock, std::function<Machine *()> machine)
        : m_scheduler(scheduler), m_clock(clock), m_machine(std::move(machine))
    {
    }
    ~PlayThread() { stop(); }
    void kick(); // starts the thread on first use
    void stop();

private:
    void run();
    Scheduler &m_scheduler;
    Clock &m_clock;
    std::function<Machine *()> m_machine;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_kicked = false;
    bool m_stop = false;
    std::thread m_thread;
};

class Engine : public InputSink, public LongMessageSink, public PlayOutput, public RecordReports, public ServerEvents {
public:
    static Engine &instance();

    // The machine: the server's, or this process's. Started on first use.
    Machine &machine();
    // Starts or connects to the device server once per process; false when it cannot.
    bool ensureServer();
    bool serverMissing() const { return m_serverMissing; }
    // Called first thing by the device server: its machine is the one in its process.
    void becomeServer() { m_isServer = true; }

    std::mutex m_lock; // exports
    OwnerOptions owner;
    Notifier notifier;
    ShortMsgQueue shortQueue;

    // Role ports, as indexes of open ports. Opening the devices points all at port 0.
    int metronomePort = 0, directPort = 0, syncPort = 0, thruPort = 0, sysexPort = 0;
    void resetRolePorts() { metronomePort = directPort = syncPort = thruPort = sysexPort = 0; }

    // Running state: from X45 until the tick that finishes the stop.
    bool playing() const { return m_playing.load(); }

    // Playback. The scheduler's messages go through the output queue, its reports
    // through the notifier.
    Scheduler scheduler{*this};
    PlaySettings playSettings(); // from the owner's options; takes m_lock itself
    int startPlayback();         // X45 after its checks: 0 or an error
    void wakePlayback() { m_playThread.kick(); }
    uint64_t nowUs() { return m_clock.nowUs(); }
    bool queue(int port, uint32_t message, uint64_t dueUs) override { return pushShort(port, message, dueUs); }
    bool queueWaiting(int port, uint32_t message) override { return queueWaiting(port, message, 0); }
    // Queues a message, emptying a full queue first (one way: never waits for the device
    // server's answers, so it may run under the scheduler's lock). Not for the tick.
    bool queueWaiting(int port, uint32_t message, uint64_t dueUs);
    PlaybackSysexBuffers::Result sendSysex(int port, uint8_t kind, const uint8_t *data, size_t size,
                                           uint64_t dueUs) override;
    PlaybackSysexBuffers::Result sendSysexWaiting(int port, uint8_t kind, const uint8_t *data, size_t size) override;
    void setSysexPort(int port) override { sysexPort = port; }
    bool post(uint16_t message, uint32_t wParam, int32_t lParam) override;
    void setPlaying(bool on) override { m_playing.store(on); }

    // Recording. Input arrives on the input thread (received()); thru and the channel
    // map are read there from copies the exports keep up to date.
    Recorder recorder{*this};
    // Incoming MIDI time code, followed in sync mode 2.
    MtcFollower mtc;
    // Ends the pass from inside the engine (time code lost), as X27 does.
    void stopPlayback();
    // The device server was lost (reader thread): the pass ends as a stop does.
    void serverLost() override;
    // Client's thread, outside every lock: says once that a new device server took over
    // from a lost one.
    void reportServerRestart();
    bool waitForMtcLock();
    void send(uint16_t message, uint32_t wParam, int32_t lParam) override
    {
        notifier.notify(message, wParam, lParam, true);
    }
    void refreshInputSettings(); // takes m_lock itself
    int32_t songPositionNow() { return scheduler.positionAt(m_clock.nowUs()); }
    // Notes echoed to the thru port while stream -1 records, ended by X16 or a new map.
    void clearThruNotes();
    void releaseThruNotes();
    bool rawMode() const { return m_raw.load(); }

    // Output queue.
    // false: queue full (error 17 set). dueUs: the time the device should play it (0: now).
    // Machine::kLive: ahead of the song's messages that wait for their time.
    bool queueShort(int port, uint32_t message, uint64_t dueUs = 0);
    bool pushShort(int port, uint32_t message, uint64_t dueUs); // without sending
    bool flush() override;                        // true when the queue is empty
    bool flushQueue(bool oneWay);
    // Thru from the input thread: queued and sent without waiting for the server.
    bool queueFromInput(int port, uint32_t message);
    // Waits until every queued message went out; false if the driver refused one.
    bool waitForQueue();
    void clearDriverRefusal() { m_driverRefused.store(false); }

    // System Exclusive to a port, waiting until the device has it (X42, X53).
    int sendSysex(int port, const void *data, int32_t size, bool owner, HWND window);
    void performDeferred(uint16_t kind, intptr_t object);

    // Raw receive mode.
    int enterRaw(HGLOBAL buffer);
    void leaveRaw();
    int32_t rawCount() const { return m_rawCount.load(); }

    OneShotTimers &timers() { return m_timers; }

    // SysEx events of a pass: buffers prepared when the first track is handed over.
    PlaybackSysexBuffers playbackSysex;
    int sendLong(int port, const uint8_t *data, size_t size, uint64_t dueUs) override
    {
        return machine().sendLongOneWay(port, data, size, dueUs);
    }

    // Patch caching: programs and drum keys a pass uses, per port (requested halves are
    // marked while tracks are handed over; loaded halves come back from the device).
    void markPatch(int port, bool drum, int number, int channel) override;
    void markPatches(int port, const uint16_t *programChannels, const uint16_t *keyChannels) override;
    int cachePatchesAtStart(); // 0, or 25 when a device loaded fewer than requested
    void copyPatchCache(int port, uint16_t channelMask, void *table, size_t size);
    void clearPatchCaches();
    void received(const uint8_t *data, size_t size, uint32_t timeMs) override;
    // Input that was no MIDI message: ignored, error 32.
    void invalid(uint32_t timeMs) override;

private:
    Engine();
    MonotonicClock m_clock;
    OneShotTimers m_timers{m_clock};
    std::unique_ptr<Machine> m_machine;
    std::once_flag m_machineOnce;
    bool m_serverMissing = false;
    bool m_isServer = false;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_raw{false};
    std::mutex m_flushLock;
    std::condition_variable m_drained;
    std::atomic<bool> m_driverRefused{false};

    SpinLock m_rawLock;
    HGLOBAL m_rawBuffer = 0;
    uint8_t *m_rawWrite = nullptr;
    uint8_t *m_rawEnd = nullptr;
    std::atomic<int32_t> m_rawCount{0};

    // Input-thread copies of the owner's input settings.
    SpinLock m_inputLock;
    uint8_t m_inputMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    bool m_inputThru = false;
    int m_inputThruPort = 0;
    uint16_t m_systemMask = 0xE3FF;
    bool m_followStart = false;
    bool m_acceptSpp = false;
    bool m_followClock = false;
    bool m_followMtc = false;
    bool m_waitForMtcLock = false;
    int m_timebase = 120;
    uint32_t m_inputBufferSize = 4096;
    uint16_t m_thruHeld[Scheduler::kHeldSlots] = {};
    bool m_thruUsed = false; // thru was on while stream -1 recorded

    // 1024 bytes per port: requested programs, loaded programs, requested drum keys,
    // loaded drum keys, 128 channel masks each. Allocated on first use.
    std::unique_ptr<uint16_t[]> m_patchCache[16];
    std::mutex m_patchLock;

    static constexpr int kDirectHeaders = 4;
    OutputHeader m_headers[kDirectHeaders];
    PlayThread m_playThread{scheduler, m_clock, [this] { return m_machine.get(); }};
};

// Owner rule: 0 when the caller owns the engine, else 4 (no owner) or 5.
int ownerCheck();

// The engine's message boxes (caption "Tonewire"). The Qt part of the library installs a
// handler that opens a message box; without it texts go to standard error.
using EngineMessageHandler = void (*)(const char *text);
void setEngineMessageHandler(EngineMessageHandler handler);
void showEngineMessage(const char *text);
// The text shown after a failed open.
std::string openFailureText(const OpenFailure &f);

// The interactive configuration (X11), supplied by the Qt part: edits the assignment
// in place; returns 1 on OK, 0 on Cancel, -1 when no dialog can be shown here.
using ConfigureDialogRunner = int (*)(DeviceTables &tables, Assignment &assignment);
void setConfigureDialogRunner(ConfigureDialogRunner runner);
ConfigureDialogRunner configureDialogRunner();
// X12: the open dialog's procedure, supplied by the Qt part too.
using DialogProcedure = int16_t (*)(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam);
void setConfigureDialogProcedure(DialogProcedure proc);
DialogProcedure configureDialogProcedure();

} // namespace tonewire

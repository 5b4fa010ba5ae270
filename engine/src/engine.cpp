#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "devices/hex_log.h"
#include "errors.h"
#include "realtime.h"
#include "platform/global_memory.h"
#include "platform/window.h"
#include "remote_machine.h"

namespace tonewire {

constexpr uint64_t kLookaheadUs = 40000, kLeadUs = 10000;

MachineOptions::MachineOptions()
{
    // Chasing restores every controller except data entry and the (N)RPN selectors:
    // replaying those out of context would change the wrong parameter.
    for (int c = 0; c < 128; ++c)
        chaseSet[c] = !(c == 6 || c == 38 || (c >= 96 && c <= 101));
}

bool ShortMsgQueue::push(Entry e)
{
    std::lock_guard<SpinLock> guard(m_lock);
    unsigned next = (m_tail + 1) % kSlots;
    if (next == m_head)
        return false;
    m_ring[m_tail] = e;
    m_tail = next;
    return true;
}

bool ShortMsgQueue::front(Entry &e)
{
    std::lock_guard<SpinLock> guard(m_lock);
    if (m_head == m_tail)
        return false;
    e = m_ring[m_head];
    return true;
}

void ShortMsgQueue::popFront()
{
    std::lock_guard<SpinLock> guard(m_lock);
    if (m_head != m_tail)
        m_head = (m_head + 1) % kSlots;
}

unsigned ShortMsgQueue::peek(Entry *out, unsigned max)
{
    std::lock_guard<SpinLock> guard(m_lock);
    unsigned n = 0;
    for (unsigned i = m_head; i != m_tail && n < max; i = (i + 1) % kSlots)
        out[n++] = m_ring[i];
    return n;
}

void ShortMsgQueue::pop(unsigned n)
{
    std::lock_guard<SpinLock> guard(m_lock);
    while (n-- && m_head != m_tail)
        m_head = (m_head + 1) % kSlots;
}

bool ShortMsgQueue::empty()
{
    std::lock_guard<SpinLock> guard(m_lock);
    return m_head == m_tail;
}

Engine &Engine::instance()
{
    static Engine engine;
    return engine;
}

Engine::Engine() { m_timers.startThread(); }

bool Engine::ensureServer()
{
    machine();
    return !m_serverMissing;
}

Machine &Engine::machine()
{
    std::call_once(m_machineOnce, [this] {
        if (!m_isServer)
            m_machine = connectToServer();
        if (!m_machine) {
            m_serverMissing = !m_isServer;
            m_machine = makeLocalMachine();
        }
        m_machine->setInputSink(this);
        m_machine->setServerEvents(this);
    });
    return *m_machine;
}

void Engine::serverLost()
{
    // The devices went with the server. A pass ends at once with its usual end report;
    // the notes it still holds are ended on the new server when the owner releases the
    // tracks.
    if (playing())
        stopPlayback();
}

void Engine::reportServerRestart()
{
    if (m_machine && m_machine->takeRestart())
        showEngineMessage("The MIDI device server stopped working and has been started again.\n"
                          "Playing and recording were stopped; the MIDI devices are open again as configured.");
}

int ownerCheck()
{
    Task o = Engine::instance().machine().owner();
    Engine::instance().reportServerRestart();
    if (!o)
        return TW_ERR_NOT_OPEN;
    return o == currentTask() ? 0 : TW_ERR_NOT_OWNER;
}

namespace {
void performDeferredWork(uint16_t kind, int32_t object) { Engine::instance().performDeferred(kind, object); }

void flushFromTimer()
{
    Engine &e = Engine::instance();
    if (!e.flush())
        e.timers().armFlush(&flushFromTimer);
}
} // namespace

bool Engine::pushShort(int port, uint32_t message, uint64_t dueUs)
{
    if (shortQueue.push(ShortMsgQueue::Entry{static_cast<uint16_t>(port), message, dueUs}))
        return true;
    setLastError(TW_ERR_QUEUE_FULL);
    return false;
}

bool Engine::queueWaiting(int port, uint32_t message, uint64_t dueUs)
{
    // The queue holds 127 messages; releasing every held note of 64 tracks or chasing
    // many tracks needs far more. Each time it is full it is sent on and emptied. Only
    // devices that take nothing for seconds make a message fail.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!shortQueue.push(ShortMsgQueue::Entry{static_cast<uint16_t>(port), message, dueUs})) {
        if (flushQueue(true))
            continue;
        if (std::chrono::steady_clock::now() > deadline) {
            setLastError(TW_ERR_QUEUE_FULL);
            return false;
        }
        std::unique_lock<std::mutex> guard(m_flushLock);
        m_drained.wait_for(guard, std::chrono::milliseconds(1));
    }
    return true;
}

bool Engine::queueShort(int port, uint32_t message, uint64_t dueUs)
{
    if (!pushShort(port, message, dueUs))
        return false;
    if (playing()) {
        m_playThread.kick(); // the tick sends it, now rather than at its next wake-up
        return true;
    }
    if (!flush())
        m_timers.armFlush(&flushFromTimer);
    return true;
}

bool Engine::flush() { return flushQueue(playing()); }

bool Engine::queueFromInput(int port, uint32_t message)
{
    // Echoed input is live: at once, ahead of the song's messages that wait.
    if (!pushShort(port, message, Machine::kLive))
        return false;
    // The input thread is the one that reads the server's answers: it must never wait
    // for one, so what it sends goes one way. While a pass runs the tick sends it.
    if (playing())
        m_playThread.kick();
    else if (!flushQueue(true))
        m_timers.armFlush(&flushFromTimer);
    return true;
}

bool Engine::flushQueue(bool oneWay)
{
    std::unique_lock<std::mutex> guard(m_flushLock, std::try_to_lock);
    if (!guard.owns_lock())
        return shortQueue.empty(); // another thread is flushing right now
    // In batches: through the device server a batch is one message on its socket.
    constexpr unsigned kBatch = Machine::kBatchSize;
    ShortMsgQueue::Entry entries[kBatch];
    Machine::PortMessage batch[kBatch];
    for (;;) {
        unsigned n = shortQueue.peek(entries, kBatch);
        if (!n)
            break;
        for (unsigned i = 0; i < n; ++i)
            batch[i] = Machine::PortMessage{entries[i].port, entries[i].message, entries[i].dueUs};
        bool refused = false;
        // While a pass runs the timer must not wait for the server's answers; an idle
        // sender (X28, X52) waits anyway and learns whether the device refused.
        int sent = oneWay ? machine().sendShorts(batch, static_cast<int>(n), refused)
                          : machine().Machine::sendShorts(batch, static_cast<int>(n), refused);
        if (refused)
            m_driverRefused.store(true);
        shortQueue.pop(static_cast<unsigned>(sent));
        if (sent < static_cast<int>(n))
            break; // busy: the rest stays at the head and is retried
    }
    bool empty = shortQueue.empty();
    guard.unlock();
    if (empty)
        m_drained.notify_all();
    return empty;
}

bool Engine::waitForQueue()
{
    while (!shortQueue.empty()) {
        if (playing())
            break;
        if (!flush() && !m_timers.flushArmed())
            m_timers.armFlush(&flushFromTimer);
        std::unique_lock<std::mutex> guard(m_flushLock);
        m_drained.wait_for(guard, std::chrono::milliseconds(2), [this] { return shortQueue.empty(); });
    }
    return !m_driverRefused.load();
}

int Engine::sendSysex(int port, const void *data, int32_t size, bool isOwner, HWND window)
{
    if (size < 0 || (size > 0 && !data))
        return TW_ERR_INVALID;
    // The caller's bytes are copied: the caller may reuse its buffer at once.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<uint32_t>(size));
    uint8_t *bytes = block ? static_cast<uint8_t *>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block)
            GlobalFree(block);
        return TW_ERR_MEMORY;
    }
    if (size)
        std::memcpy(bytes, data, static_cast<size_t>(size));

    int slot = -1;
    for (int i = 0; i < kDirectHeaders && slot < 0; ++i) {
        uint32_t expected = 0;
        if (m_headers[i].user.compare_exchange_strong(expected, 0xFFFFFFFFu))
            slot = i;
    }
    if (slot < 0) {
        GlobalUnlock(block);
        GlobalFree(block);
        return TW_ERR_MEMORY;
    }
    int r = machine().sendLong(port, bytes, static_cast<size_t>(size));
    // The device took the bytes: the output-done signal travels as deferred work, which
    // frees the header on the owner's thread.
    intptr_t cookie = 0x10000 + slot;
    m_headers[slot].user.store(static_cast<uint32_t>(port + 1));
    if (isOwner) {
        notifier.notify(TW_MSG_DEFERRED, TW_WORK_OUTPUT_DONE, static_cast<int32_t>(cookie));
        HWND w = notifier.window();
        while (m_headers[slot].user.load() != 0) {
            MSG msg;
            if (notifier.queued()) {
                // In queued mode the engine performs the queued deferred work itself;
                // should the notification have been lost, it finishes the work directly.
                notifier.performQueuedDeferred(&performDeferredWork);
                if (m_headers[slot].user.load() != 0)
                    performDeferred(TW_WORK_OUTPUT_DONE, cookie);
            } else if (IsWindow(w) && PeekMessage(&msg, w, TW_MSG_DEFERRED, TW_MSG_DEFERRED, PM_REMOVE)) {
                DispatchMessage(&msg);
            } else {
                // The window procedure did not hand the work back (or the window is
                // gone): finish it here rather than wait for ever.
                performDeferred(TW_WORK_OUTPUT_DONE, cookie);
            }
        }
    } else {
        // A program that does not own the engine finishes its own transfer at once.
        (void)window;
        performDeferred(TW_WORK_OUTPUT_DONE, cookie);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return r == kDriverOk ? 0 : TW_ERR_DRIVER;
}

void Engine::performDeferred(uint16_t kind, intptr_t object)
{
    switch (kind) {
    case TW_WORK_OUTPUT_DONE: {
        if (playbackSysex.done(object))
            break;
        intptr_t i = object - 0x10000;
        // Anything else a client passes is not one of ours and is ignored.
        if (i >= 0 && i < kDirectHeaders) {
            uint32_t u = m_headers[i].user.load();
            if (u != 0 && u != 0xFFFFFFFFu)
                m_headers[i].user.store(0);
        }
        break;
    }
    case TW_WORK_CHUNK_TAKEN:
        // The track switched to its queued chunk: the previous block goes back to the
        // client to be refilled.
        if (HGLOBAL previous = scheduler.chunkTaken(object)) {
            GlobalUnlock(previous);
            notifier.notify(TW_MSG_BUFFER, previous, -1, true);
        }
        break;
    case TW_WORK_RECORD_SWAP:
        recorder.completeSwap(object);
        break;
    case TW_WORK_RELEASE_NOTES:
        scheduler.releaseNotes(object);
        break;
    case TW_WORK_COMMAND:
        // A command string found in a song would run a program on the user's machine:
        // it is reported, never executed.
        setCommandErrorText(kCommandRefusedText);
        setLastError(TW_ERR_COMMAND);
        break;
    default:
        break;
    }
}

int Engine::enterRaw(HGLOBAL buffer)
{
    uint8_t *p = nullptr;
    uint32_t size = 0;
    if (buffer) {
        if (!machine().snapshot().inputOpen)
            return TW_ERR_NEEDS_INPUT;
        p = static_cast<uint8_t *>(GlobalLock(buffer));
        if (!p)
            return TW_ERR_MEMORY;
        size = GlobalSize(buffer);
    }
    std::lock_guard<SpinLock> guard(m_rawLock);
    m_rawBuffer = buffer;
    m_rawWrite = p;
    m_rawEnd = p ? p + size : nullptr;
    m_rawCount.store(0);
    m_raw.store(true);
    return 0;
}

void Engine::leaveRaw()
{
    HGLOBAL buffer;
    {
        std::lock_guard<SpinLock> guard(m_rawLock);
        buffer = m_rawBuffer;
        m_rawBuffer = 0;
        m_rawWrite = m_rawEnd = nullptr;
        m_raw.store(false);
    }
    if (buffer)
        GlobalUnlock(buffer);
}

void Engine::refreshInputSettings()
{
    MachineOptions m = machine().options();
    std::lock_guard<std::mutex> guard(m_lock);
    RecordOptions r;
    r.recordFilter = owner.recordFilter;
    r.echoFilter = owner.recordEchoFilter;
    r.echo = owner.echoInput;
    r.sentEcho = owner.echoSent;
    r.sysex = owner.recordSysex;
    r.sysexReports = owner.sysexOffsetReports;
    recorder.setOptions(r);
    std::lock_guard<SpinLock> input(m_inputLock);
    std::memcpy(m_inputMap, owner.channelMap, 16);
    m_inputThru = m.thru;
    m_inputThruPort = thruPort;
    m_systemMask = m.systemMask;
    m_followStart = m.followStartStop;
    m_acceptSpp = owner.acceptSpp;
    m_followClock = m.syncMode == 1;
    m_followMtc = m.syncMode == 2;
    m_waitForMtcLock = owner.waitForMtcLock;
    m_timebase = owner.timebase;
    m_inputBufferSize = static_cast<uint32_t>(std::max(1, m.inputBufferSize));
}

void Engine::clearThruNotes()
{
    std::lock_guard<SpinLock> guard(m_inputLock);
    std::fill(std::begin(m_thruHeld), std::end(m_thruHeld), uint16_t(0));
    m_thruUsed = false;
}

void Engine::releaseThruNotes()
{
    uint16_t held[Scheduler::kHeldSlots];
    int port;
    {
        std::lock_guard<SpinLock> guard(m_inputLock);
        if (!m_thruUsed)
            return;
        std::copy(std::begin(m_thruHeld), std::end(m_thruHeld), held);
        std::fill(std::begin(m_thruHeld), std::end(m_thruHeld), uint16_t(0));
        port = m_inputThruPort;
    }
    for (uint16_t v : held)
        if (v)
            queueWaiting(port, v, Machine::kLive); // the notes were echoed live
    if (!flush())
        m_timers.armFlush(&flushFromTimer);
}

void Engine::received(const uint8_t *data, size_t size, uint32_t timeMs)
{
    // Input arrives on a thread that may also read the device server's replies: nothing
    // done here waits for the owner's window.
    markThreadNeverWaits();
    // Input is stamped on arrival: the device's own millisecond stamp and the arrival
    // differ only by the way through the device server.
    if (size == 0)
        return;
    if (m_raw.load()) {
        std::lock_guard<SpinLock> guard(m_rawLock);
        if (!m_raw.load())
            return;
        for (size_t i = 0; i < size; ++i) {
            // Bytes beyond the end of the caller's buffer (or without one) are dropped.
            if (m_rawWrite && m_rawWrite < m_rawEnd) {
                *m_rawWrite++ = data[i];
                m_rawCount.fetch_add(1);
            }
        }
        return;
    }
    uint8_t map[16];
    bool thru;
    int thruPortNow;
    uint16_t mask;
    bool follow;
    uint32_t pieceSize;
    bool acceptSpp, followClock, followMtc, waitForLock;
    int timebase;
    {
        std::lock_guard<SpinLock> guard(m_inputLock);
        std::memcpy(map, m_inputMap, 16);
        thru = m_inputThru;
        thruPortNow = m_inputThruPort;
        mask = m_systemMask;
        follow = m_followStart;
        pieceSize = m_inputBufferSize;
        acceptSpp = m_acceptSpp;
        followClock = m_followClock;
        followMtc = m_followMtc;
        waitForLock = m_waitForMtcLock;
        timebase = m_timebase;
    }
    uint8_t status = data[0];
    if (status >= 0x80 && status != 0xF0 && size < size_t(shortMessageLength(status))) {
        invalid(timeMs); // a message cut short
        return;
    }
    if (status >= 0x80 && status <= 0xEF) {
        uint8_t mapped = static_cast<uint8_t>((status & 0xF0) | map[status & 0x0F]);
        uint32_t message = mapped | (size > 1 ? uint32_t(data[1] & 0x7F) << 8 : 0) |
                           (size > 2 ? uint32_t(data[2] & 0x7F) << 16 : 0);
        if (thru)
            queueFromInput(thruPortNow, message);
        if (recorder.recording(-1)) {
            // Held before it is recorded: the owner may end the take as soon as it hears
            // of the recorded note, and X16 must find the note to end it.
            if (thru) {
                std::lock_guard<SpinLock> guard(m_inputLock);
                holdNote(m_thruHeld, Scheduler::kHeldSlots, message);
                m_thruUsed = true;
            }
            recorder.record(-1, message, songPositionNow());
        }
        return;
    }
    if (status == 0xF0 || status < 0x80) {
        // A SysEx arrives whole; it is recorded as the input buffers would have held it:
        // the first piece as an 0xF0 event, the rest as 0xF7 continuations.
        if (!recorder.recording(-1))
            return;
        int32_t ticks = songPositionNow();
        for (size_t pos = 0; pos < size; pos += pieceSize)
            recorder.recordSysex(-1, data + pos, static_cast<uint32_t>(std::min<size_t>(pieceSize, size - pos)), ticks);
        return;
    }
    // System messages: real-time ones (but the clock) are echoed; a clear bit in the
    // mask reports them; Start and Continue start a waiting clock.
    if (thru && status >= 0xFA)
        queueFromInput(thruPortNow, status);
    if (!(mask & (1u << (status - 0xF0))))
        notifier.notify(TW_MSG_SYSTEM, 0,
                        static_cast<int32_t>(status | (size > 1 ? uint32_t(data[1]) << 8 : 0) |
                                             (size > 2 ? uint32_t(data[2]) << 16 : 0)));
    if (status == 0xF2 && size >= 3 && follow && acceptSpp && playing()) {
        // Song Position Pointer: sixteenth notes since the top, low 7 bits first.
        int32_t sixteenths = data[1] | data[2] << 7;
        scheduler.relocate(static_cast<int32_t>(int64_t(sixteenths) * timebase / 4));
    }
    if (status == 0xF1 && size >= 2 && followMtc && playing()) {
        // A time code that breaks off or comes out of order ends the pass.
        if (mtc.quarterFrame(data[1], int64_t(m_clock.nowUs() / 1000), waitForLock))
            stopPlayback();
    }
    if (status == 0xF8 && followClock && playing()) {
        scheduler.externalClock(m_clock.nowUs());
        m_playThread.kick();
    }
    if ((status == 0xFA || status == 0xFB) && follow && playing()) {
        uint64_t now = m_clock.nowUs();
        if (scheduler.startClockAt(now, now))
            m_playThread.kick();
    }
}

void Engine::invalid(uint32_t timeMs)
{
    (void)timeMs;
    setLastError(TW_ERR_BAD_INPUT);
}

void Engine::stopPlayback()
{
    recorder.stop();
    scheduler.setKeepTime(false);
    scheduler.stop();
    wakePlayback();
}

bool Engine::waitForMtcLock()
{
    std::lock_guard<SpinLock> guard(m_inputLock);
    return m_waitForMtcLock;
}

PlaybackSysexBuffers::Result Engine::sendSysex(int port, uint8_t kind, const uint8_t *data, size_t size,
                                               uint64_t dueUs)
{
    // The short messages queued before it go first: the devices' side keeps the order in
    // which messages reach it.
    if (!flushQueue(true))
        return PlaybackSysexBuffers::Result::Retry;
    auto r = playbackSysex.send(port, kind, data, size, dueUs, *this);
    if (r == PlaybackSysexBuffers::Result::TooLong)
        setLastError(TW_ERR_SYSEX_TOO_LONG);
    return r;
}

PlaybackSysexBuffers::Result Engine::sendSysexWaiting(int port, uint8_t kind, const uint8_t *data, size_t size)
{
    // As queueWaiting(): only devices that take nothing for seconds make it fail.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto r = sendSysex(port, kind, data, size, 0);
        if (r != PlaybackSysexBuffers::Result::Retry)
            return r;
        if (std::chrono::steady_clock::now() > deadline) {
            setLastError(TW_ERR_QUEUE_FULL);
            return r;
        }
        std::unique_lock<std::mutex> guard(m_flushLock);
        m_drained.wait_for(guard, std::chrono::milliseconds(1));
    }
}

bool Engine::post(uint16_t message, uint32_t wParam, int32_t lParam)
{
    if (notifier.notify(message, wParam, lParam))
        return true;
    // Only a post that failed is worth trying again; without an owner or a window the
    // notification can never arrive.
    return !notifier.owned() || (!notifier.queued() && !IsWindow(notifier.window()));
}

PlaySettings Engine::playSettings()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const OwnerOptions &o = owner;
    MachineOptions m = machine().options();
    MachineSnapshot snap = machine().snapshot();
    PlaySettings s;
    s.timebase = o.timebase;
    s.tempoUsPerQuarter = o.tempoUsPerQuarter;
    s.bpm = o.bpm;
    s.tempoScalePerMille = o.tempoScalePerMille;
    s.startPositionTicks = o.startPositionTicks;
    s.preRollTicks = o.preRollTicks;
    s.chase = o.chase;
    s.chaseDisplay = o.chaseDisplay;
    s.eventDisplay = o.eventDisplay;
    s.beatReports = o.beatReports;
    s.seqSpecificReports = o.seqSpecificReports;
    s.sppAtStart = o.sppAtStart;
    s.displayFilter = o.displayFilter;
    std::copy(std::begin(m.chaseSet), std::end(m.chaseSet), s.chaseSet);
    s.minTimerPeriodMs = m.minTimerPeriodMs;
    // The devices (in the device server or in this process) play each message at its
    // time; the tick hands them over up to 40 ms earlier and wakes at the latest 10 ms
    // before one is due. The lead covers the tick's own wake-up and the way through the
    // server's socket even when a busy (or virtual) machine lets a thread wait a whole
    // time slice; the rest lets one wake-up serve several nearby bursts. A stop or a
    // mute still takes effect sooner than anyone hears.
    s.lookaheadUs = kLookaheadUs;
    s.leadUs = kLeadUs;
    s.sendClock = m.sendClock;
    s.sendStartStop = m.sendStartStop;
    s.followClock = m.syncMode == 1;
    s.clockWaits = (m.followStartStop && snap.inputOpen) || m.syncMode == 2;
    s.syncPort = syncPort;
    s.metronomePort = metronomePort;
    s.metronomeMode = o.metronomeMode;
    s.clocksPerBeat = o.clocksPerBeat;
    s.beatsPerMeasure = o.beatsPerMeasure;
    s.accentNote = uint32_t(o.accentNote[0]) | uint32_t(o.accentNote[1]) << 8 | uint32_t(o.accentNote[2]) << 16;
    s.normalNote = uint32_t(o.normalNote[0]) | uint32_t(o.normalNote[1]) << 8 | uint32_t(o.normalNote[2]) << 16;
    return s;
}

int Engine::startPlayback()
{
    PlaySettings s = playSettings();
    int32_t timedStartMs;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        timedStartMs = owner.timedStartMs;
        owner.timedStartMs = -1;
    }
    if (timedStartMs >= 0)
        s.clockWaits = true; // the clock starts at the given time
    m_playing.store(true);
    int r = scheduler.start(m_clock.nowUs(), s);
    if (r) {
        m_playing.store(false);
        return r;
    }
    if (timedStartMs >= 0) {
        // System milliseconds to the engine's clock. A start time that passed while the
        // pass was being set up starts the clock at once: a clock left waiting for a
        // time that never comes would hang the pass.
        int32_t aheadMs = std::max(0, timedStartMs - static_cast<int32_t>(timeGetTime()));
        uint64_t now = m_clock.nowUs();
        scheduler.startClockAt(now + uint64_t(aheadMs) * 1000, now);
    }
    m_playThread.kick();
    return 0;
}

void PlayThread::kick()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_kicked = true;
    if (!m_thread.joinable()) {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

void PlayThread::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PlayThread::run()
{
    makeThisThreadTimeCritical();
    markThreadNeverWaits();
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        m_kicked = false;
        guard.unlock();
        Machine *machine = m_machine();
        if (machine)
            machine->gatherOneWay();
        const uint64_t now = m_clock.nowUs();
        uint64_t next = m_scheduler.process(now);
        // What the tick handed over goes to the device server in one write; when its
        // socket has no room, the write is tried again a millisecond later.
        if (machine && !machine->sendGathered())
            next = std::min(next, now + 1000);
        guard.lock();
        if (m_stop || m_kicked)
            continue;
        auto woken = [this] { return m_stop || m_kicked; };
        if (next == Scheduler::kNever)
            m_changed.wait(guard, woken);
        else
            m_changed.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::microseconds(next)),
                                 woken);
    }
}

namespace {
EngineMessageHandler g_messageHandler = nullptr;
ConfigureDialogRunner g_dialogRunner = nullptr;
} // namespace

void Engine::markPatch(int port, bool drum, int number, int channel)
{
    if (port < 0 || port >= 16 || number < 0 || number > 127 || channel < 0 || channel > 15)
        return;
    std::lock_guard<std::mutex> guard(m_patchLock);
    if (!m_patchCache[port])
        m_patchCache[port] = std::make_unique<uint16_t[]>(512);
    m_patchCache[port][(drum ? 256 : 0) + number] |= uint16_t(1u << channel);
}

void Engine::markPatches(int port, const uint16_t *programChannels, const uint16_t *keyChannels)
{
    if (port < 0 || port >= 16)
        return;
    std::lock_guard<std::mutex> guard(m_patchLock);
    uint16_t *table = m_patchCache[port].get();
    for (int n = 0; n < 128; ++n) {
        if (!(programChannels[n] | keyChannels[n]))
            continue;
        if (!table)
            table = (m_patchCache[port] = std::make_unique<uint16_t[]>(512)).get();
        table[n] |= programChannels[n];
        table[256 + n] |= keyChannels[n];
    }
}

int Engine::cachePatchesAtStart()
{
    std::lock_guard<std::mutex> guard(m_patchLock);
    int result = 0;
    for (int port = 0; port < 16; ++port) {
        uint16_t *t = m_patchCache[port].get();
        if (!t)
            continue;
        for (int drum = 0; drum < 2; ++drum) {
            uint16_t *requested = t + drum * 256, *loaded = requested + 128;
            std::memcpy(loaded, requested, 128 * sizeof(uint16_t));
            machine().cachePatches(port, drum == 1, loaded);
            if (std::memcmp(loaded, requested, 128 * sizeof(uint16_t)) != 0)
                result = TW_ERR_SOME_PATCHES;
        }
    }
    return result;
}

void Engine::copyPatchCache(int port, uint16_t channelMask, void *table, size_t size)
{
    std::lock_guard<std::mutex> guard(m_patchLock);
    uint8_t bytes[1024] = {};
    if (port >= 0 && port < 16 && m_patchCache[port]) {
        for (int i = 0; i < 512; ++i) {
            uint16_t v = m_patchCache[port][i] &= channelMask;
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    std::memcpy(table, bytes, std::min<size_t>(size, sizeof bytes));
}

void Engine::clearPatchCaches()
{
    std::lock_guard<std::mutex> guard(m_patchLock);
    for (auto &t : m_patchCache)
        if (t)
            std::memset(t.get(), 0, 512 * sizeof(uint16_t));
}

void setEngineMessageHandler(EngineMessageHandler handler) { g_messageHandler = handler; }

void showEngineMessage(const char *text)
{
    if (g_messageHandler)
        g_messageHandler(text);
    else
        std::fprintf(stderr, "Tonewire: %s\n", text);
}

DialogProcedure g_dialogProc = nullptr;

void setConfigureDialogRunner(ConfigureDialogRunner runner) { g_dialogRunner = runner; }
void setConfigureDialogProcedure(DialogProcedure proc) { g_dialogProc = proc; }
DialogProcedure configureDialogProcedure() { return g_dialogProc; }
ConfigureDialogRunner configureDialogRunner() { return g_dialogRunner; }

std::string openFailureText(const OpenFailure &f)
{
    if (!f.capsReadable)
        return f.input ? "Invalid MIDI Input device.\nPlease reconfigure your setup."
                       : "One or more of the MIDI devices doesn't exist.\nPlease reconfigure your setup.";
    if (f.driverResult == kDriverNoDevice || f.driverResult == kDriverNoMap)
        return "The MIDI Mapper is reporting a problem\nwith its setup.  Use the Control Panel\nto reconfigure the "
               "MIDI Mapper.";
    if (f.driverResult == kDriverAllocated) {
        if (f.mapper)
            return "The MIDI Mapper is reporting that\nit is in use.  Either another program\nis using it, or it uses "
                   "a device being\nused by another program.";
        if (f.input)
            return "The input device:\n" + f.deviceName +
                   "\nis currently being used by another\nprogram.  (Sound Blaster 1.0 can't be\nused for input and "
                   "output together.)";
        return "The output device:\n" + f.deviceName +
               "\nis currently being used by another\nprogram (possibly the MIDI Mapper).";
    }
    return "Error opening " + f.deviceName + ".\n";
}

} // namespace tonewire

// The C interface: argument checks, the owner, idle and raw-mode rules, the option
// tables. Nothing throws across it.
#include <algorithm>
#include <cstring>
#include <chrono>
#include <exception>
#include <thread>

#include "engine.h"
#include "errors.h"
#include "platform/global_memory.h"
#include "platform/window.h"
#include "tonewire.h"

using namespace tonewire;

namespace {

Engine &E() { return Engine::instance(); }

// Stores the code and gives 0, so that a check can refuse a call in a single return statement. The
// exports that report failure as -1 call setLastError themselves or adjust this result.
int16_t fail(int code)
{
    setLastError(code);
    return 0;
}

// Runs body and turns an escaping exception into error 13 (memory).
template <typename F> auto guarded(F body, decltype(body()) onError) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        setLastError(TW_ERR_MEMORY);
        // The caller picks the value for this path. Most bodies use 0, but MIDIVERSION gives its
        // version number even when filling the block threw.
        return onError;
    }
}

// Owner rule plus raw-mode and idle rules; 0 when the call may go on.
int rules(bool rawRefused, bool idleOnly)
{
    // The first rule that fails decides the code, so a program that does not own the engine hears
    // of that before it hears of raw mode or a running pass. Nothing is stored here; the caller
    // passes the result to fail or setLastError.
    if (int e = ownerCheck())
        return e;
    if (rawRefused && E().rawMode())
        return TW_ERR_RAW_MODE;
    if (idleOnly && E().playing())
        return TW_ERR_BUSY;
    return 0;
}

bool channelMessageOk(int status, int d1, int d2)
{
    // Status bytes 0x80 to 0xEF are the channel messages; system messages from 0xF0 up are
    // refused. Both data bytes must be 7-bit values, even for messages that use only the first
    // one.
    return status >= 0x80 && status <= 0xEF && d1 >= 0 && d1 < 0x80 && d2 >= 0 && d2 < 0x80;
}

void put16(uint8_t *p, uint16_t v)
{
    // Writes the low byte first, whatever the alignment of p, so fields can be placed at fixed
    // byte offsets in a plain array.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A plain function, because the notifier's drain and take are given a function pointer for running
// deferred work.
void performDeferredHook(uint16_t kind, int32_t object) { E().performDeferred(kind, object); }

// Song Position Pointer for a start position: sixteenth notes, 14 bits, low 7 bits first.
uint32_t songPositionPointer(int32_t ticks, int timebase)
{
    // The product is formed in 64 bits so that large tick counts do not overflow, and max keeps a
    // timebase of 0 from dividing by zero. At timebase 192, 9600 ticks are 200 sixteenths.
    uint32_t sixteenths = static_cast<uint32_t>(int64_t(ticks) * 4 / std::max(1, timebase)) & 0x3FFF;
    // The status byte lies lowest, then the low and the high 7 bits. For 200 sixteenths that is
    // 0x48 and 0x01, giving 0x0148F2.
    return 0xF2u | (sixteenths & 0x7F) << 8 | (sixteenths >> 7) << 16;
}

// Sets a filter's type mask or controller range in the staging filter.
uint32_t withMask(uint32_t filter, uint8_t mask) { return (filter & 0xFFFFFF00u) | mask; }

} // namespace

extern "C" {

int16_t MIDIVERSION(void *block, int16_t size)
{
    return guarded(
        [&]() -> int16_t {
            Engine &e = E();
            static std::once_flag first;
            // The server is tried once per process, on the first call that gets through. Later
            // calls skip this step and leave the last error alone, and a missing server does not
            // stop the version from being returned.
            std::call_once(first, [&] {
                if (!e.ensureServer())
                    setLastError(TW_ERR_SERVER_MISSING);
            });
            if (block && size > 0) {
                // The block is built in a zeroed local array and copied out at the end. Fields not
                // set below are therefore 0, and a caller with a short block gets just the leading
                // bytes.
                uint8_t info[TW_INFO_SIZE] = {};
                MachineSnapshot s = e.machine().snapshot();
                e.reportServerRestart();
                put16(info + 0, TW_INFO_SIZE);
                put16(info + 2, TW_VERSION);
                put16(info + 4, 0x436F);
                put16(info + 6, 0x0130);
                // Three characters are copied; the zero that ends them comes from the cleared
                // array.
                std::memcpy(info + 8, "MME", 3);
                put16(info + 20, static_cast<uint16_t>(s.configured));
                put16(info + 22, 1);
                put16(info + 24, TW_MSG_END);
                put16(info + 26, TW_MSG_FOLLOW);
                put16(info + 28, 49);
                put16(info + 30, 0);
                for (int i = 0; i < 4; ++i)
                    put16(info + 32 + 2 * i, 1);
                put16(info + 40, 0x020A);
                std::string config = formatConfiguration(s.assignment);
                // The text field runs from offset 42 to 169. At most 127 characters are written,
                // so the byte at 169 stays 0 and ends the string before the field at 170 begins.
                std::strncpy(reinterpret_cast<char *>(info + 42), config.c_str(), 127);
                put16(info + 170, s.thru ? 1 : 0);
                // Copies no more than the caller's size, so a program that knows a shorter block
                // is not written past its end.
                std::memcpy(block, info, std::min<size_t>(static_cast<size_t>(size), TW_INFO_SIZE));
            }
            return TW_VERSION;
        },
        TW_VERSION);
}

int16_t X04(const char *config)
{
    return guarded(
        [&]() -> int16_t {
            OpenFailure failure;
            int r = E().machine().configure(config, failure);
            switch (r) {
            case 0:
                // A new configuration may have other ports, so the ports chosen for metronome,
                // direct output and the other roles start over.
                E().resetRolePorts();
                setLastError(0);
                return 1;
            case 1:
                // Being configured already counts as success for the result, but the last error
                // still tells the caller that its config text was not what set things up.
                setLastError(TW_ERR_ALREADY_CONFIGURED);
                return 1;
            case 2:
                // The message is shown just when a device failed to open; other reasons for this
                // result are reported by the code alone.
                if (failure.failed)
                    showEngineMessage(openFailureText(failure).c_str());
                return fail(TW_ERR_NOT_CONFIGURED);
            default:
                // Any other result is itself an error code and is passed on as it is.
                return fail(r);
            }
        },
        0);
}

int16_t X13(char *text, int16_t size)
{
    // The code is taken before the buffer is looked at, so a call with a null text or no room also
    // clears the error. A second call then returns 0.
    int code = takeLastError();
    if (text && size > 0)
        copyErrorText(code, text, size);
    return static_cast<int16_t>(code);
}

int16_t X40(HWND window)
{
    return guarded(
        [&]() -> int16_t {
            Engine &e = E();
            Machine &m = e.machine();
            Task me = currentTask();
            Task o = m.owner();
            // A claim held by a task that is no longer alive does not block the caller. A call by
            // the present owner goes on too, and resets its options below.
            if (o && o != me && taskAlive(o))
                return fail(TW_ERR_IN_USE);
            if (m.snapshot().configured == 0)
                return fail(TW_ERR_NOT_CONFIGURED);
            if (window && !IsWindow(window))
                return fail(TW_ERR_INVALID);
            // The owner was read earlier without holding anything, so another program may have got
            // in since. The claim itself decides.
            if (m.claim(me) != 0)
                return fail(TW_ERR_IN_USE);
            {
                std::lock_guard<std::mutex> guard(e.m_lock);
                // Each successful call starts from default options, so nothing set by an earlier
                // owner, or earlier by the same one, carries over. Options and notifier change
                // under one lock.
                e.owner = OwnerOptions{};
                e.notifier.reset(window, true);
            }
            // The input side works from its own copy of the settings, so it must be refreshed now
            // that the defaults are back. This is done after the lock is released.
            e.refreshInputSettings();
            return 1;
        },
        0);
}

// Claims the engine without a window. X17, X24 and X26 can supply one later, since they set the
// window when none is known.
int16_t X15(void) { return X40(0); }

int16_t X10(void)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = ownerCheck())
                return fail(r);
            Engine &e = E();
            if (e.rawMode())
                e.leaveRaw();
            if (e.playing()) {
                // The pass ends at the next tick; the end report goes out as usual.
                e.scheduler.stop();
                e.wakePlayback();
                // The wait is bounded at 5000 sleeps of at least 1 ms each, so a pass that does
                // not end cannot hang the caller. The releases below are skipped in that case,
                // because the tracks are still in use.
                for (int i = 0; i < 5000 && e.playing(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Everything the owner had goes: tracks and their sounding notes, record
            // streams (their buffers are unlocked), the notes thru still sounds.
            if (!e.playing()) {
                e.scheduler.release();
                e.recorder.release();
                e.releaseThruNotes();
                // The releases above can queue note-offs. They are let out first, and only then
                // are the system exclusive buffers given up.
                e.waitForQueue();
                e.playbackSysex.release();
                e.clearPatchCaches();
            }
            HWND w = e.notifier.window();
            if (e.notifier.queued()) {
                // In queued mode the deferred work is still in the notifier's queue, so it is
                // carried out here before the queue is reset.
                e.notifier.drain(&performDeferredHook);
                MSG msg;
                // The work that the wakeup message announced has just been done, so a wakeup still
                // waiting in the window's queue is taken out and not dispatched.
                if (IsWindow(w))
                    PeekMessage(&msg, w, e.notifier.wakeupMessage(), e.notifier.wakeupMessage(), PM_REMOVE);
            } else if (IsWindow(w)) {
                MSG msg;
                // In window mode the deferred work travels as posted messages. They are dispatched
                // here one after another until none is left, since the window is about to be
                // forgotten.
                while (PeekMessage(&msg, w, TW_MSG_DEFERRED, TW_MSG_DEFERRED, PM_REMOVE))
                    DispatchMessage(&msg);
            }
            // Window and queue are cleared before ownership is given back, so the claim ends last,
            // after everything tied to it.
            e.notifier.reset(0, false);
            e.machine().release(currentTask());
            return 1;
        },
        0);
}

int16_t X20(int16_t bpm, int16_t reserved)
{
    (void)reserved;
    if (bpm < 8 || bpm > 350) {
        // The rules are checked before the value is refused, so that a caller without ownership
        // gets the owner error and not the one for a bad value.
        if (int r = rules(true, false))
            return fail(r);
        return fail(TW_ERR_INVALID);
    }
    // At 120 beats this passes 500000 microseconds. The limits fit X43's range: 350 gives 171428
    // and 8 gives exactly 7500000. X43 does the rule checks for this path.
    int16_t r = X43(60000000 / bpm);
    if (r) {
        // X43 has released the lock by the time it returns, so it is taken again here.
        std::lock_guard<std::mutex> guard(E().m_lock);
        E().owner.bpm = static_cast<uint16_t>(bpm);
        E().scheduler.setPendingTempo(E().owner.tempoUsPerQuarter, bpm);
    }
    return r;
}

int16_t X21(int16_t ticksPerQuarter)
{
    if (int r = rules(true, true))
        return fail(r);
    Engine &e = E();
    std::lock_guard<std::mutex> guard(e.m_lock);
    e.owner.timebase = static_cast<uint16_t>(ticksPerQuarter); // kept even when refused
    // Playable timebases are 24 * k * q with q 2..8 (k = 1 up to 192, 2 up to 384, else 4):
    // the scheduler divides a quarter note into 24 MIDI clocks of whole ticks.
    int tb = ticksPerQuarter;
    // Examples: 480 gives k = 4 and 480 / 96 = 5, which is accepted. 216 gives k = 2 and is
    // refused because 48 does not divide it. 24 is refused because its quotient is 1, and 960
    // because its quotient is 10.
    int k = tb <= 192 ? 1 : tb <= 384 ? 2 : 4;
    if (tb <= 0 || tb % (24 * k) != 0 || tb / (24 * k) < 2 || tb / (24 * k) > 8)
        return fail(TW_ERR_INVALID);
    return 1;
}

static int16_t setOption(int16_t option, int16_t value);
static int16_t setFlag(int16_t flag, int16_t on);

// Options and flags that the input thread reads (thru, filters, the mask) are copied
// for it after each change.
int16_t X22(int16_t option, int16_t value)
{
    int16_t r = setOption(option, value);
    if (r)
        E().refreshInputSettings();
    return r;
}

int16_t X49(int16_t flag, int16_t on)
{
    int16_t r = setFlag(flag, on);
    if (r)
        E().refreshInputSettings();
    return r;
}

// Following an external start leaves Start, Continue and Stop to the engine: their bits
// in the system-message mask are cleared so that the owner hears of them (1131); not
// following sets them again.
static void followExternalStart(MachineOptions &m, bool on)
{
    // These are bits 10, 11 and 12, together 0x1C00. A mask of 0xFFFF becomes 0xE3FF when
    // following is switched on.
    constexpr uint16_t kStartContinueStop = 1u << (0xFA - 0xF0) | 1u << (0xFB - 0xF0) | 1u << (0xFC - 0xF0);
    m.followStartStop = on;
    // Switching off sets all three bits whatever they were before, so a mask the owner had chosen
    // through option 35 is not brought back.
    m.systemMask = on ? uint16_t(m.systemMask & ~kStartContinueStop) : uint16_t(m.systemMask | kStartContinueStop);
}

static int16_t setOption(int16_t option, int16_t value)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = rules(true, false))
                return fail(r);
            Engine &e = E();
            // Options that may change during a pass: filters, role ports that take effect
            // at the next message, tempo scale and the system-message mask.
            auto whilePlaying = [](int opt) {
                switch (opt) {
                case 13: case 14: case 19: case 20: case 24: case 25: case 31: case 34: case 35:
                    return true;
                default:
                    return false;
                }
            };
            // Numbers without a case in the switch below are turned away here, which is why the
            // switch has no default. A new option must be let through at this point as well as
            // added there.
            if (option < 0 || option > 46 || (option >= 36 && option <= 40) || option == 43)
                return fail(TW_ERR_INVALID);
            if (e.playing() && !whilePlaying(option))
                return fail(TW_ERR_BUSY);
            // Options 19 to 23 carry a port number, which must lie in 0 to openPorts - 1. With no
            // open port each value is refused.
            if (option >= 19 && option <= 23 && (value < 0 || value >= e.machine().snapshot().openPorts))
                return fail(TW_ERR_INVALID);
            // During a pass the metronome moves once its last click has ended, so that the
            // click's note-off goes out on the port that played the click.
            while (option == 19 && e.playing() && !e.scheduler.setMetronomePort(value))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> guard(e.m_lock);
            OwnerOptions &o = e.owner;
            // Machine-wide options live with the machine (the server when it runs), so
            // that every program sees the same ones.
            MachineOptions m = e.machine().options();
            const MachineOptions before = m;
            struct Store {
                Machine &machine;
                MachineOptions &now;
                const MachineOptions &before;
                // Runs on each way out of the switch, including the refusals, which leave m
                // unchanged. As store is declared after guard, it is destroyed first, so the
                // options are written while the lock is still held.
                ~Store()
                {
                    // Most options touch just the owner's settings; the comparison spares the
                    // machine a call when nothing of its own has changed.
                    if (std::memcmp(&now, &before, sizeof now) != 0)
                        machine.setOptions(now);
                }
            } store{e.machine(), m, before};
            switch (option) {
            case 0:
            case 1:
                m.thru = option == 0;
                break;
            // Options 2, 3 and 4 give modes 0, 1 and 2. X45 resets the time code follower for mode
            // 2 and asks for an open input for each mode but 0.
            case 2: case 3: case 4: m.syncMode = option - 2; break;
            case 5: case 6: followExternalStart(m, option == 5); break;
            // Here the value counts quarter notes: 4 at timebase 480 is 1920 ticks. The product
            // uses the timebase of this moment, so a later X21 does not move the position.
            // Function 7 of X38 takes ticks directly.
            case 7: o.startPositionTicks = int32_t(value) * o.timebase; break;
            // Options 8 to 10 can only switch these off; flags 2 to 4 in setFlag set the same
            // fields either way.
            case 8: o.beatReports = false; break;
            case 9: o.eventDisplay = false; break;
            case 10: o.echoInput = false; break;
            case 11: case 12: o.chaseDisplay = option == 11; break;
            case 13:
                if (value < 0 || value > 255)
                    return fail(TW_ERR_INVALID);
                // Options 13 and 44 only prepare the staging filter. It takes effect when option
                // 14, 24, 25 or 31 copies it, or when X41 hands it over with a new track.
                o.stagingFilter = withMask(o.stagingFilter, static_cast<uint8_t>(value));
                break;
            case 14:
                // The value is the track here, and the track gets the staging filter as it stands
                // now.
                if (int r = e.scheduler.trackOption(Scheduler::kCopyFilter, value, 0, o.stagingFilter))
                    return fail(r);
                break;
            case 15: case 16: m.sendStartStop = option == 15; break;
            case 17: case 18: m.sendClock = option == 17; break;
            case 19: e.metronomePort = value; break;
            case 20: e.directPort = value; break;
            case 21: e.syncPort = value; break;
            case 22: e.thruPort = value; break;
            case 23: e.sysexPort = value; break;
            case 24: o.displayFilter = o.stagingFilter; break;
            case 25: o.recordEchoFilter = o.stagingFilter; break;
            // Out-of-range values are moved to the nearest limit, not refused: 0 becomes 1 and 200
            // becomes 50.
            case 26: m.minTimerPeriodMs = std::clamp<int>(value, 1, 50); break;
            case 27:
            case 29:
                if (value <= 0)
                    return fail(TW_ERR_INVALID); // a buffer must hold at least a byte
                (option == 27 ? m.inputBufferSize : m.outputBufferSize) = value;
                break;
            case 28: m.inputBufferCount = 5; break;
            case 30: m.outputBufferCount = 5; break;
            case 31: o.recordFilter = o.stagingFilter; break;
            case 32: case 33: o.recordSysex = option == 32; break;
            case 34:
                if (value < 250 || value > 16000)
                    return fail(TW_ERR_INVALID);
                // The scale is in thousandths, from a quarter (250) to sixteen times (16000). It
                // is kept in the owner's settings and also given to the scheduler, since this
                // option is allowed during a pass.
                o.tempoScalePerMille = static_cast<uint16_t>(value);
                e.scheduler.setTempoScale(value);
                break;
            case 35: m.systemMask = static_cast<uint16_t>(value); break;
            case 41: case 42: e.notifier.setQueued(option == 41); break;
            case 44: {
                // The value packs two bounds, the lower one in its low byte. 0x4007 means 7 to 64
                // and puts 0x4007 in the upper half of the filter, leaving the type mask in the
                // lower half alone.
                uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(uint16_t(value) >> 8);
                if (high < low)
                    return fail(TW_ERR_INVALID);
                o.stagingFilter = (o.stagingFilter & 0x0000FFFFu) | uint32_t(low) << 16 | uint32_t(high) << 24;
                break;
            }
            case 45: case 46:
                if (value < 0 || value > 127)
                    return fail(TW_ERR_INVALID);
                // The value is the index into chaseSet, so one entry changes per call. Flag 10
                // sets the whole table at once.
                m.chaseSet[value] = option == 45;
                break;
            }
            return 1;
        },
        0);
}

static int16_t setFlag(int16_t flag, int16_t on)
{
    if (int r = rules(true, false))
        return fail(r);
    if (flag < 0 || flag > 18)
        return fail(TW_ERR_INVALID);
    Engine &e = E();
    // Unlike options, flags are all refused during a pass, including those whose option
    // counterpart would be harmless to a running one.
    if (e.playing())
        return fail(TW_ERR_BUSY);
    bool v = on != 0;
    std::lock_guard<std::mutex> guard(e.m_lock);
    OwnerOptions &o = e.owner;
    MachineOptions m = e.machine().options();
    switch (flag) {
    case 0: m.thru = v; break;
    case 1: followExternalStart(m, v); break;
    case 2: o.beatReports = v; break;
    case 3: o.eventDisplay = v; break;
    case 4: o.echoInput = v; break;
    case 5: o.chaseDisplay = v; break;
    case 6: m.sendStartStop = v; break;
    case 7: m.sendClock = v; break;
    case 8: o.recordSysex = v; break;
    case 9: e.notifier.setQueued(v); break;
    case 10: std::fill(std::begin(m.chaseSet), std::end(m.chaseSet), v); break;
    case 11: e.notifier.setBeatCoalescing(v); break;
    case 12: o.echoSent = v; break;
    case 13: o.sysexOffsetReports = v; break;
    case 14: o.sppAtStart = v; break;
    case 15: o.acceptSpp = v; break;
    case 16: o.seqSpecificReports = v; break;
    case 17: o.chase = v; break;
    case 18: o.waitForMtcLock = v; break;
    }
    // These are exactly the flags that change the local copy m. A flag added to the switch that
    // writes to m must be listed here too, or its change is dropped on return.
    if (flag <= 1 || flag == 6 || flag == 7 || flag == 10)
        e.machine().setOptions(m);
    return 1;
}

int16_t X38(int16_t function, int16_t trackId, int32_t value)
{
    if (int r = rules(true, false))
        return fail(r);
    Engine &e = E();
    // False when idle, and also during a pass whose clock has not started yet. Such a pass can
    // still take a new start position or start time.
    bool clockRuns = e.playing() && !e.scheduler.clockWaits();
    switch (function) {
    case 7: {
        if (clockRuns)
            return fail(TW_ERR_BUSY);
        std::lock_guard<std::mutex> guard(e.m_lock);
        // The value is a position in ticks and is stored as given, without the conversion from
        // quarter notes that option 7 makes.
        e.owner.startPositionTicks = value;
        return 1;
    }
    case 48: {
        if (clockRuns)
            return fail(TW_ERR_BUSY);
        // The value is a moment on the timeGetTime clock, in milliseconds. A moment already past
        // is refused.
        int32_t aheadMs = value - static_cast<int32_t>(timeGetTime());
        if (aheadMs < 0)
            return fail(TW_ERR_INVALID);
        if (e.playing()) {
            uint64_t now = e.nowUs();
            // The scheduler counts in microseconds on the engine's own clock, so only the distance
            // is carried over: 250 ms ahead becomes now + 250000. The playback side is then woken
            // to take up the new time.
            if (!e.scheduler.startClockAt(now + uint64_t(aheadMs) * 1000, now))
                return fail(TW_ERR_INVALID);
            e.wakePlayback();
            return 1;
        }
        std::lock_guard<std::mutex> guard(e.m_lock);
        // With no pass yet, the original moment is stored, not the distance, because time goes on
        // until the pass is started.
        e.owner.timedStartMs = value;
        return 1;
    }
    case 49: {
        // One track moves; relocation needs a pass whose clock still waits for an
        // external start.
        if (int r = e.scheduler.relocateTrack(trackId, value))
            return fail(r);
        return 1;
    }
    case 14: case 36: case 37: case 38: case 39: case 40: case 43: case 47: {
        uint32_t staging;
        {
            // The filter is copied out so that the lock is not held during the call into the
            // scheduler.
            std::lock_guard<std::mutex> guard(e.m_lock);
            staging = e.owner.stagingFilter;
        }
        if (int r = e.scheduler.trackOption(function, trackId, value, staging))
            return fail(r);
        return 1;
    }
    default:
        return fail(TW_ERR_INVALID);
    }
}

int32_t X50(int16_t what)
{
    // Errors are reported as -1 here, because 0 is a valid answer, for instance at the start of a
    // song.
    if (int r = ownerCheck()) {
        setLastError(r);
        return -1;
    }
    Scheduler::State st = E().scheduler.state();
    switch (what) {
    case 1:
        return st.songPosition;
    case 2:
        // Milliseconds since the pass began; 0 when none is running, as the start time means
        // nothing then.
        return st.running ? static_cast<int32_t>((E().nowUs() - st.startTimeUs) / 1000) : 0;
    case 4:
        return st.clockPosition;
    case 3: case 5: case 6: case 7: {
        Engine &e = E();
        MtcFollower::Answer a = e.mtc.query(what, int64_t(e.nowUs() / 1000), e.waitForMtcLock());
        // The follower can ask for the pass to be ended. That is done before its error or value is
        // passed on, so both kinds of answer can come with a stop.
        if (a.stop && e.playing())
            e.stopPlayback();
        if (a.error) {
            setLastError(a.error);
            return -1;
        }
        return a.value;
    }
    default:
        setLastError(TW_ERR_INVALID);
        return -1;
    }
}

int16_t X23(int32_t preRollTicks, int16_t mode, int16_t clocksPerBeat, int16_t beatsPerMeasure)
{
    if (int r = rules(true, false))
        return fail(r);
    if (mode < 0 || mode > 2)
        return fail(TW_ERR_INVALID);
    Engine &e = E();
    std::lock_guard<std::mutex> guard(e.m_lock);
    // The pre-roll belongs to the start of a pass, so during one it is left as it was while the
    // other settings are still taken. The call succeeds in both cases.
    if (!e.playing())
        e.owner.preRollTicks = preRollTicks;
    e.owner.metronomeMode = mode;
    // A zero stands for the usual values: 24 MIDI clocks, which is one quarter note, per beat, and
    // 4 beats per measure.
    e.owner.clocksPerBeat = clocksPerBeat ? clocksPerBeat : 24;
    e.owner.beatsPerMeasure = beatsPerMeasure ? beatsPerMeasure : 4;
    return 1;
}

int16_t X33(int16_t which, int16_t channel, int16_t key, int16_t velocity)
{
    if (int r = rules(true, false))
        return fail(r);
    // Velocity starts at 1 because a note-on with velocity 0 means note-off in MIDI, so the click
    // would not sound.
    if ((which != 0 && which != 1) || channel < 0 || channel > 15 || key < 0 || key > 127 || velocity < 1 ||
        velocity > 127)
        return fail(TW_ERR_INVALID);
    Engine &e = E();
    std::lock_guard<std::mutex> guard(e.m_lock);
    uint8_t *note = which == 0 ? e.owner.accentNote : e.owner.normalNote;
    // The three bytes are a ready note-on message. Channel is counted from 0, so 9 gives status
    // 0x99.
    note[0] = static_cast<uint8_t>(0x90 + channel);
    note[1] = static_cast<uint8_t>(key);
    note[2] = static_cast<uint8_t>(velocity);
    return 1;
}

int16_t X43(int32_t usPerQuarter)
{
    if (int r = rules(true, false))
        return fail(r);
    if (usPerQuarter < 171249 || usPerQuarter > 7500000)
        return fail(TW_ERR_INVALID);
    Engine &e = E();
    std::lock_guard<std::mutex> guard(e.m_lock);
    e.owner.tempoUsPerQuarter = usPerQuarter;
    // The whole-number tempo is rounded down: 700000 microseconds give 85. At the limits the
    // results are 350 and 8, the same range that X20 accepts.
    e.owner.bpm = static_cast<uint16_t>(60000000 / usPerQuarter);
    e.scheduler.setPendingTempo(usPerQuarter, e.owner.bpm);
    return 1;
}

int32_t X47(void)
{
    if (int r = rules(true, false)) {
        setLastError(r);
        return -1;
    }
    Scheduler::State st = E().scheduler.state();
    // During a pass the answer is the scheduler's current tempo; otherwise it is the one the owner
    // has set.
    if (st.running)
        return st.tempo;
    std::lock_guard<std::mutex> guard(E().m_lock);
    return E().owner.tempoUsPerQuarter;
}

int16_t X51(int16_t stream, int16_t get, void *map, int16_t size)
{
    if (int r = rules(true, false))
        return fail(r);
    if (stream != -1 || size < 0 || (get && !map))
        return fail(TW_ERR_INVALID);
    Engine &e = E();
    {
        std::lock_guard<std::mutex> guard(e.m_lock);
        // The block: a 16-bit size (16) and the 16 channels that replace channels 1..16.
        uint8_t block[18] = {16, 0};
        // Starting from the present map means a short block changes just the channels it reaches.
        // A size of 4 covers the size field and channels 1 and 2, and the other 14 keep their
        // values.
        std::memcpy(block + 2, e.owner.channelMap, 16);
        size_t n = std::min<size_t>(static_cast<size_t>(size), sizeof block);
        if (get) {
            std::memcpy(map, block, n);
            return 1;
        }
        // Setting with a null map or size 0 restores the plain map, in which each channel stands
        // for itself.
        if (!map || n == 0) {
            for (int c = 0; c < 16; ++c)
                e.owner.channelMap[c] = static_cast<uint8_t>(c);
        } else {
            std::memcpy(block, map, n);
            for (int c = 0; c < 16; ++c)
                if (block[2 + c] > 15)
                    return fail(TW_ERR_INVALID); // the map is left as it was
            // Skips the caller's size field, which is not examined; the size argument alone says
            // how much was given. The check above has passed for all 16 entries, so the map
            // changes as a whole or not at all.
            std::memcpy(e.owner.channelMap, block + 2, 16);
        }
    }
    // Notes echoed under the old map would never see their note off.
    if (e.recorder.recording(-1))
        e.releaseThruNotes();
    e.refreshInputSettings();
    return 1;
}

int16_t X28(int16_t status, int16_t data1, int16_t data2)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = rules(true, false))
                return fail(r);
            if (!channelMessageOk(status, data1, data2))
                return fail(TW_ERR_INVALID);
            Engine &e = E();
            // An earlier refusal by the driver is cleared first, so that the result after
            // waitForQueue concerns this message and not an old one.
            e.clearDriverRefusal();
            // Status lies in the lowest byte. Note-on 0x90 with key 60 and velocity 100 becomes
            // 0x643C90.
            uint32_t message = uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
            if (!e.queueShort(e.directPort, message, Machine::kLive))
                return 0;
            // While stream -2 is recording, messages the owner sends are recorded too, stamped
            // with the present song position.
            if (e.recorder.recording(-2))
                e.recorder.record(-2, message, e.songPositionNow());
            // Waits for the queue to be worked off, so the caller learns of a refusal by the
            // driver from this call and not from a later one.
            if (!e.waitForQueue())
                return fail(TW_ERR_DRIVER);
            return 1;
        },
        0);
}

int16_t X52(int16_t port, int16_t status, int16_t data1, int16_t data2)
{
    return guarded(
        [&]() -> int16_t {
            Engine &e = E();
            // There is no owner check here: any program may send to a port it names, as long as
            // the engine is configured. Such messages are not recorded, unlike those sent with
            // X28.
            MachineSnapshot s = e.machine().snapshot();
            if (s.configured == 0)
                return fail(TW_ERR_NOT_CONFIGURED);
            e.reportServerRestart();
            if (port < 0 || port >= s.openPorts || !channelMessageOk(status, data1, data2))
                return fail(TW_ERR_INVALID);
            e.clearDriverRefusal();
            if (!e.queueShort(port, uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16, Machine::kLive))
                return 0;
            if (!e.waitForQueue())
                return fail(TW_ERR_DRIVER);
            return 1;
        },
        0);
}

int16_t X42(const void *data, int32_t size)
{
    return guarded(
        [&]() -> int16_t {
            // Allowed in raw receive mode: a librarian sends a dump request and then
            // collects the answer, or sends a bank with the devices to itself.
            if (int r = rules(false, false))
                return fail(r);
            Engine &e = E();
            // The owner must be reachable, through queued mode or a window that still exists,
            // before a transfer is accepted.
            if (!e.notifier.queued() && !IsWindow(e.notifier.window()))
                return fail(TW_ERR_NOT_RUNNING);
            if (size > 0 && data && e.recorder.recording(-2))
                e.recorder.recordSysex(-2, static_cast<const uint8_t *>(data), static_cast<uint32_t>(size),
                                       e.songPositionNow());
            if (int r = e.sendSysex(e.sysexPort, data, size, true, 0))
                return fail(r);
            return 1;
        },
        0);
}

int16_t X18(const void *data, int16_t size) { return X42(data, size); }

int16_t X53(HWND window, int16_t port, const void *data, int32_t size)
{
    return guarded(
        [&]() -> int16_t {
            Engine &e = E();
            Machine &m = e.machine();
            MachineSnapshot s = m.snapshot();
            if (s.configured == 0)
                return fail(TW_ERR_NOT_CONFIGURED);
            if (port < 0 || port >= s.openPorts)
                return fail(TW_ERR_INVALID);
            Task me = currentTask();
            // What happens next depends on who holds the engine: the caller itself, another living
            // program, or nobody. An owner that is no longer alive counts as nobody.
            Task o = m.owner();
            if (o == me) {
                if (!e.notifier.queued() && !IsWindow(e.notifier.window()))
                    return fail(TW_ERR_NOT_RUNNING);
                if (int r = e.sendSysex(port, data, size, true, 0))
                    return fail(r);
                return 1;
            }
            if (o && taskAlive(o)) {
                // Another program holds the engine; its own deferred work is its business.
                if (int r = e.sendSysex(port, data, size, false, 0))
                    return fail(r);
                return 1;
            }
            // A caller without ownership has no window in the notifier, so it must name one that
            // exists, and this window goes along with the transfer.
            if (!IsWindow(window))
                return fail(TW_ERR_INVALID);
            // Nobody owns the engine: hold it for the duration of the transfer.
            if (m.claim(me) != 0)
                return fail(TW_ERR_IN_USE);
            int r = e.sendSysex(port, data, size, false, window);
            // The claim is given back before the result is looked at, so a refused transfer does
            // not leave the engine held.
            m.release(me);
            if (r)
                return fail(r);
            return 1;
        },
        0);
}

int16_t X44(HGLOBAL buffer)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = ownerCheck())
                return fail(r);
            Engine &e = E();
            // A running pass is reported as a raw-mode conflict here and not as busy, which is why
            // this check does not go through rules.
            if (e.playing())
                return fail(TW_ERR_RAW_MODE);
            if (!e.notifier.queued() && !IsWindow(e.notifier.window()))
                return fail(TW_ERR_INVALID);
            // Calling this again while in raw mode is allowed: the old session is closed first and
            // a new one starts with the given buffer.
            if (e.rawMode())
                e.leaveRaw();
            if (int r = e.enterRaw(buffer))
                return fail(r);
            return 1;
        },
        0);
}

int16_t X24(HWND window, HGLOBAL buffer)
{
    if (int r = ownerCheck())
        return fail(r);
    // A window already set by X40 is kept; the argument counts only when there is none.
    if (!E().notifier.window())
        E().notifier.setWindow(window);
    return X44(buffer);
}

int16_t X25(void)
{
    if (int r = ownerCheck())
        return fail(r);
    if (!E().rawMode())
        return fail(TW_ERR_NOT_RUNNING);
    E().leaveRaw();
    return 1;
}

int32_t X37(int16_t stream)
{
    (void)stream;
    if (int r = ownerCheck()) {
        setLastError(r);
        return -1;
    }
    Engine &e = E();
    // One call serves two purposes. While a recording exists it counts the bytes of the named
    // stream, and without one it gives the raw-mode count and ignores the stream.
    if (e.recorder.any()) {
        if (stream != -1 && stream != -2) {
            setLastError(TW_ERR_INVALID);
            return -1;
        }
        return e.recorder.bytesWritten(stream);
    }
    return e.rawCount();
}

int16_t X19(HGLOBAL buffer, int16_t stream)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = rules(true, true))
                return fail(r);
            Engine &e = E();
            // Stream -1 records what arrives at the input device, so the device must be open.
            // Other stream numbers go straight to the recorder, which accepts or refuses them.
            if (stream == -1 && !e.machine().snapshot().inputOpen)
                return fail(TW_ERR_NOT_CONFIGURED);
            if (int r = e.recorder.begin(stream, buffer))
                return fail(r);
            if (stream == -1)
                e.clearThruNotes();
            // The input thread works from a copy of the settings, so it is refreshed once the
            // recorder has accepted the stream.
            e.refreshInputSettings();
            return 1;
        },
        0);
}

int16_t X35(HWND window, int16_t milliseconds, int16_t reserved)
{
    (void)reserved;
    // Needs just an existing window, not ownership, so programs that do not hold the engine can
    // use the timers too.
    if (!IsWindow(window))
        return fail(TW_ERR_INVALID);
    if (!E().timers().armWindowTimer(window, milliseconds))
        return fail(TW_ERR_TOO_MANY_TIMERS);
    return 1;
}

void X31(int16_t kind, void *object)
{
    // Has its own try block because guarded needs a value to return and this function has none.
    try {
        E().performDeferred(static_cast<uint16_t>(kind), reinterpret_cast<intptr_t>(object));
    } catch (...) {
        setLastError(TW_ERR_MEMORY);
    }
}

int16_t X46(int16_t port, int16_t query, void *table, int16_t size)
{
    if (int r = rules(true, false))
        return fail(r);
    Engine &e = E();
    // Patch-cache tables are filled while tracks are handed over and read during a pass.
    if (!e.playing())
        return fail(TW_ERR_NOT_RUNNING);
    MachineSnapshot s = e.machine().snapshot();
    // The port is checked against the open ports before it is used as an index into portCache
    // below.
    if (port < 0 || port >= s.openPorts)
        return fail(TW_ERR_INVALID);
    if (!s.assignment.portCache[port])
        return fail(TW_ERR_NOT_AVAILABLE);
    if (!query || !table || size < 0)
        return fail(TW_ERR_INVALID);
    e.copyPatchCache(port, e.machine().channelMask(port), table, static_cast<size_t>(size));
    return 1;
}

int16_t X48(EngineMsg *message)
{
    if (int r = ownerCheck())
        return fail(r);
    Engine &e = E();
    // Only for queued mode, in which the owner fetches its reports itself. In window mode they
    // arrive as messages.
    if (!e.notifier.queued() || !message)
        return fail(TW_ERR_INVALID);
    // The notifier is also told whether the program has window messages waiting, and it may carry
    // out deferred work through the hook during this call.
    return static_cast<int16_t>(
        e.notifier.take(*message, platform::QueuedMessageCount() > 0, &performDeferredHook));
}

int16_t X54(int16_t message, int16_t wParam, int32_t lParam)
{
    if (int r = ownerCheck())
        return fail(r);
    if (int r = E().notifier.setWakeup(static_cast<uint16_t>(message), static_cast<uint16_t>(wParam), lParam))
        return fail(r);
    return 1;
}

uint16_t X39(int16_t port, char *name, int16_t size)
{
    return guarded(
        [&]() -> uint16_t {
            // The name is emptied before any check, so a refused call leaves an empty string and
            // not whatever the buffer held.
            if (name && size > 0)
                name[0] = 0;
            MachineSnapshot s = E().machine().snapshot();
            if (s.configured == 0)
                return fail(TW_ERR_NOT_CONFIGURED);
            const char *text;
            uint16_t sum;
            if (port == -1) {
                if (!s.assignment.inputDevice)
                    return fail(TW_ERR_NEEDS_INPUT);
                text = s.inputName;
                sum = s.assignment.inputChecksum;
            } else if (port >= 0 && port < s.configured) {
                text = s.portNames[port];
                sum = s.assignment.portChecksum[port];
            } else {
                return fail(TW_ERR_INVALID);
            }
            if (name && size > 0) {
                // At most 32 bytes, and always a terminated string.
                size_t n = std::min<size_t>(static_cast<size_t>(size), 32);
                std::memcpy(name, text, n);
                // The last copied byte is overwritten, so a buffer of 32 bytes or more receives up
                // to 31 characters, and one of 8 bytes up to 7.
                name[n - 1] = 0;
            }
            return sum;
        },
        0);
}

int16_t X11(void)
{
    return guarded(
        [&]() -> int16_t {
            Machine &m = E().machine();
            // The hold keeps the configuration reserved while the dialog is up. The ways out of
            // the dialog below give it back before they return.
            if (!m.holdForDialog(true))
                return fail(TW_ERR_IN_USE);
            ConfigureDialogRunner run = configureDialogRunner();
            if (!run) { // a build without the Qt part
                m.holdForDialog(false);
                return fail(TW_ERR_NOT_AVAILABLE);
            }
            DeviceTables tables = m.listDevices();
            MachineSnapshot s = m.snapshot();
            Assignment current = s.assignment;
            // Marks the outputs that are in use with their port number, so that the dialog opens
            // showing the present assignment.
            for (auto &entry : tables.outputs)
                for (int p = 0; p < s.configured; ++p)
                    if (current.portDevice[p] == entry.deviceId)
                        entry.portSlot = static_cast<int16_t>(p);
            for (;;) {
                // The dialog works on a copy, so what the user changed before cancelling does not
                // touch the current assignment.
                Assignment chosen = current;
                int answer = run(tables, chosen);
                if (answer <= 0) {
                    m.holdForDialog(false);
                    if (answer < 0)
                        return fail(TW_ERR_NOT_AVAILABLE);
                    // Cancelling returns 0 in both cases. With a working configuration the code is
                    // 0 as well, so the caller can tell a plain cancel from an engine that is
                    // still not configured.
                    return fail(m.snapshot().configured ? 0 : TW_ERR_NOT_CONFIGURED);
                }
                // Messages already queued belong to the old ports, so they are let out before the
                // assignment changes.
                E().waitForQueue();
                OpenFailure failure;
                int r = m.reassign(chosen, failure);
                if (r == 0) {
                    E().resetRolePorts();
                    m.holdForDialog(false);
                    setLastError(0);
                    return 1;
                }
                // The failure was shown; start again from an empty assignment.
                if (failure.failed)
                    showEngineMessage(openFailureText(failure).c_str());
                current = Assignment{};
                // The slot marks belong to the assignment that was just dropped, so they are
                // cleared along with it before the dialog is shown again.
                for (auto &entry : tables.outputs)
                    entry.portSlot = -1;
            }
        },
        0);
}

int16_t X12(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam)
{
    DialogProcedure proc = configureDialogProcedure();
    // Answers 0, meaning not handled, when no dialog procedure is available.
    return proc ? proc(dialog, message, wParam, lParam) : 0;
}

HWND X05(HWND serverWindow) { return serverWindow; }

int16_t X08(HWND window, int16_t action, int32_t lParam)
{
    (void)window;
    (void)lParam;
    return guarded(
        [&]() -> int16_t {
            int error = 0;
            OpenFailure failure;
            // The reason for a refusal comes back through error, not through the result.
            int r = E().machine().openClose(action, error, failure);
            if (!r)
                return fail(error);
            // Only action 1 resets the role ports; other actions leave the owner's choice in
            // place.
            if (action == 1)
                E().resetRolePorts();
            return 1;
        },
        0);
}

void X34(void)
{
    try {
        Engine &e = E();
        // X10 is called just for the owner, as it would merely set an error for others. The queue
        // is emptied after it, so that note-offs it caused go out before the machine is told that
        // this client leaves.
        if (e.machine().owner() == currentTask())
            X10();
        e.waitForQueue();
        e.machine().clientLeaving();
    } catch (...) {
    }
}

int16_t X55(void) { return E().machine().serverRunning() ? 1 : 0; }

int16_t X41(HGLOBAL data, int32_t size, int16_t trackId)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = rules(true, true))
                return fail(r);
            Engine &e = E();
            // GlobalLock fails for a bad handle, which is then reported like a null one.
            auto *bytes = data ? static_cast<const uint8_t *>(GlobalLock(data)) : nullptr;
            if (!bytes)
                return fail(TW_ERR_MEMORY);
            // Never read beyond the block, whatever size the caller claims.
            uint32_t length = std::min<uint32_t>(size < 0 ? 0 : uint32_t(size), GlobalSize(data));
            // The pass's settings and ports are taken with its first track; the tracks
            // after it (up to 64, handed over one after another) use the same, without
            // asking the device server again for each.
            PlaySettings s;
            int openPorts;
            if (!e.scheduler.state().loaded) {
                MachineSnapshot snap = e.machine().snapshot();
                s = e.playSettings();
                openPorts = std::max(1, snap.openPorts);
                // Sent with the first track only. X45 sends it just when no track is loaded, so
                // the receivers get the position once per pass.
                if (s.sppAtStart)
                    e.queueShort(e.syncPort, songPositionPointer(s.startPositionTicks, s.timebase));
                MachineOptions m = e.machine().options();
                e.playbackSysex.prepare(openPorts, m.outputBufferSize);
            } else {
                // Later tracks take the port count from the scheduler and leave s at its defaults,
                // because the settings came with the first track.
                openPorts = e.scheduler.openPorts();
            }
            if (int r = e.scheduler.addTrack(data, bytes, length, trackId, e.owner.stagingFilter, openPorts, s)) {
                // After a success the block stays locked, since the scheduler now holds the
                // pointer into it. The lock is undone here only when the track was refused.
                GlobalUnlock(data);
                return fail(r);
            }
            return 1;
        },
        0);
}

int16_t X17(HWND window, HGLOBAL data, int16_t size, int16_t trackId, int16_t shift, int16_t transpose,
            int16_t channel, int16_t velocity)
{
    if (int r = ownerCheck())
        return fail(r);
    if (!E().notifier.window())
        E().notifier.setWindow(window);
    // The cast keeps sizes above 32767 positive: 40000 arrives as -25536 in 16 bits and becomes
    // 40000 again.
    if (!X41(data, static_cast<uint16_t>(size), trackId))
        return 0;
    // The four settings are applied in turn and the first refusal ends the chain with its error
    // code set. The track itself stays loaded in that case.
    return X38(36, trackId, shift) && X38(37, trackId, transpose) && X38(38, trackId, channel) &&
           X38(39, trackId, velocity);
}

int16_t X45(void)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = ownerCheck())
                return fail(r);
            Engine &e = E();
            if (e.playing())
                return fail(TW_ERR_BUSY);
            if (e.rawMode())
                return fail(TW_ERR_RAW_MODE);
            MachineOptions m = e.machine().options();
            // Following an external start or an external clock depends on received messages, so it
            // is refused when no input is open.
            if (!e.machine().snapshot().inputOpen && (m.followStartStop || m.syncMode != 0))
                return fail(TW_ERR_NEEDS_INPUT);
            if (!e.notifier.queued() && e.notifier.window() && !IsWindow(e.notifier.window()))
                e.notifier.setWindow(0); // a window that no longer exists is forgotten
            PlaySettings s = e.playSettings();
            // With tracks loaded, X41 has already sent the position. This covers a pass without
            // tracks, such as one that only records.
            if (!e.scheduler.state().loaded && s.sppAtStart)
                e.queueShort(e.syncPort, songPositionPointer(s.startPositionTicks, s.timebase));
            int cache = e.cachePatchesAtStart();
            e.refreshInputSettings();
            // Each pass that follows time code waits for a new lock.
            if (m.syncMode == 2)
                e.mtc.reset();
            // Tells the scheduler whether a recording goes along with this pass. X27 takes it back
            // before it stops the pass.
            e.scheduler.setKeepTime(e.recorder.any());
            if (int r = e.startPlayback())
                return fail(r);
            if (cache)
                setLastError(cache); // the pass runs anyway
            return 1;
        },
        0);
}

int16_t X26(HWND window)
{
    if (int r = ownerCheck())
        return fail(r);
    if (!E().notifier.window())
        E().notifier.setWindow(window);
    return X45();
}

int16_t X27(void)
{
    if (int r = rules(true, false))
        return fail(r);
    Engine &e = E();
    Scheduler::State st = e.scheduler.state();
    if (!e.playing()) {
        if (!st.loaded && !e.recorder.any())
            return fail(TW_ERR_NOT_RUNNING);
        // Tracks or streams are there but no pass runs, so no end report would come from playback.
        // It is sent here, so the caller gets one either way.
        e.notifier.notify(TW_MSG_END, 5, st.clockPosition);
        return 1;
    }
    // Each stream gets its end of track now and takes no more data.
    e.recorder.stop();
    e.scheduler.setKeepTime(false);
    // Only asks for the end and returns at once. X10 is the call that waits until the pass is
    // over.
    e.scheduler.stop();
    e.wakePlayback();
    return 1;
}

int16_t X16(void)
{
    return guarded(
        [&]() -> int16_t {
            if (int r = rules(true, true))
                return fail(r);
            Engine &e = E();
            // The order matters: tracks, streams and thru notes go first, since this can queue
            // note-offs. Then the queue empties and the machine settles, and the buffers and patch
            // caches go last.
            e.scheduler.release();
            e.recorder.release();
            e.releaseThruNotes();
            e.waitForQueue();
            // Nothing of the pass sounds after this returns.
            e.machine().settle();
            e.playbackSysex.release();
            e.clearPatchCaches();
            return 1;
        },
        0);
}

int16_t X30(int16_t trackId)
{
    if (int r = rules(true, false))
        return static_cast<int16_t>(fail(r) - 1);
    int error = 0;
    int index = E().scheduler.eventIndex(trackId, error);
    if (error) {
        setLastError(error);
        return -1;
    }
    return static_cast<int16_t>(index);
}

int16_t X36(HGLOBAL buffer, int16_t stream, int16_t trackId)
{
    if (int r = ownerCheck())
        return fail(r);
    Engine &e = E();
    // Streams -1 and -2 are recordings, and the buffer becomes their spare. Stream -3 goes the
    // other way and adds data to a track that is being played.
    if (stream == -1 || stream == -2) {
        if (int r = e.recorder.handSpare(stream, buffer))
            return fail(r);
        return 1;
    }
    if (stream != -3)
        return fail(TW_ERR_INVALID);
    if (!e.playing())
        return fail(TW_ERR_NOT_RUNNING);
    auto *bytes = buffer ? static_cast<const uint8_t *>(GlobalLock(buffer)) : nullptr;
    if (!bytes)
        return fail(TW_ERR_MEMORY);
    // The whole size of the block is taken as data, as there is no size argument. As in X41, the
    // block stays locked once the scheduler has accepted it.
    if (int r = e.scheduler.queueChunk(trackId, buffer, bytes, GlobalSize(buffer))) {
        GlobalUnlock(buffer);
        return fail(r);
    }
    return 1;
}

} // extern "C"

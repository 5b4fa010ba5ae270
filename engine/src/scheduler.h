// The playback scheduler: up to 64 handed-over tracks of Standard MIDI File track data,
// merged in time order and sent through their ports when due, with the first track's
// tempo map, a live tempo scale, chasing to the start position, held notes, passes and
// queued chunks, and the MIDI clock with its beats, metronome clicks and Start/Continue.
//
// Time comes from outside: process(nowUs) does everything due up to nowUs plus the
// look-ahead (the messages carry their due time, and the devices' side plays them then)
// and returns when it wants to run next. The engine's timer thread sleeps until then;
// tests call process() on a virtual clock. Every time is computed from the start of its tempo segment with
// 64-bit intermediates, so rounding never accumulates from one event to the next.
//
// Threads: process() runs on the timer thread only and never allocates, logs or waits on
// a device; the other members run on the owner's thread. Both take m_lock, which the
// owner's side holds only for a few instructions and never across a device call.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/handles.h"
#include "sysex_buffers.h"

namespace tonewire {

// Where the scheduler's messages and reports go: the engine's output queue, its SysEx
// buffers and its notifier. Called on the timer thread and must not block.
class PlayOutput {
public:
    virtual ~PlayOutput() = default;
    // Queues a short message on a port; false when the queue is full (the message is lost).
    // dueUs is the time the device should play it (0: at once); with a look-ahead the
    // tick queues messages before that time.
    virtual bool queue(int port, uint32_t message, uint64_t dueUs) = 0;
    // Queues a message on the owner's thread (chase, releases), waiting for room while
    // the queue is full: such messages are never dropped. False only when the devices
    // take nothing for seconds (the message is lost, error 17).
    virtual bool queueWaiting(int port, uint32_t message) { return queue(port, message, 0); }
    // Sends what waits; true when the queue is empty (false: the driver is busy).
    virtual bool flush() = 0;
    // A SysEx event of a track (kind 0xF0 or 0xF7, data as stored after the length), due
    // at dueUs (0: at once), after every message queued before it. Retry when it could
    // not be handed over now (the caller queues nothing more until it has been).
    virtual PlaybackSysexBuffers::Result sendSysex(int port, uint8_t kind, const uint8_t *data, size_t size,
                                                   uint64_t dueUs) = 0;
    // The same on the owner's thread (the chase), at once, waiting while the devices
    // take nothing, like queueWaiting().
    virtual PlaybackSysexBuffers::Result sendSysexWaiting(int port, uint8_t kind, const uint8_t *data, size_t size)
    {
        return sendSysex(port, kind, data, size, 0);
    }
    // A chased SysEx went out on port, which becomes the port X42 sends on. Owner's thread.
    virtual void setSysexPort(int port) { (void)port; }
    // Posts a notification; false when it could not be delivered.
    virtual bool post(uint16_t message, uint32_t wParam, int32_t lParam) = 0;
    // The pass began or ended: while it runs, queued messages wait for the tick's flush.
    virtual void setPlaying(bool on) { (void)on; }
    // A program or drum key the pass uses (patch caching).
    virtual void markPatch(int port, bool drum, int number, int channel)
    {
        (void)port, (void)drum, (void)number, (void)channel;
    }
    // The programs and drum keys a whole track uses on port: for each number 0..127 the
    // channels that use it as a bit mask (bit n: channel n + 1). Owner's thread.
    virtual void markPatches(int port, const uint16_t *programChannels, const uint16_t *keyChannels)
    {
        for (int n = 0; n < 128; ++n)
            for (int c = 0; c < 16; ++c) {
                if (programChannels[n] & (1u << c))
                    markPatch(port, false, n, c);
                if (keyChannels[n] & (1u << c))
                    markPatch(port, true, n, c);
            }
    }
};

// The owner's settings a pass starts with.
struct PlaySettings {
    int timebase = 120;
    int32_t tempoUsPerQuarter = 500000; // as set by the client, before the tempo scale
    int bpm = 100;
    int tempoScalePerMille = 1000;
    int32_t startPositionTicks = 0;
    int32_t preRollTicks = 0;
    bool chase = true;
    bool chaseDisplay = true;
    bool eventDisplay = true;
    bool beatReports = true;
    bool seqSpecificReports = false;
    bool sppAtStart = true;
    uint32_t displayFilter = 0x7F000000;
    bool chaseSet[128] = {};
    int minTimerPeriodMs = 1;
    // How long before their time the tick hands messages over (with their due time), so
    // that the way to the devices does not make them late. Notifications come as early.
    uint64_t lookaheadUs = 0;
    // The least time before a message is due at which the tick wakes to hand it over
    // (0: the look-ahead itself). Below the look-ahead, one wake-up hands over the
    // messages of several nearby times.
    uint64_t leadUs = 0;
    // Synchronisation and metronome.
    bool sendClock = true;
    bool sendStartStop = true;
    bool clockWaits = false; // the clock waits for an external Start (or a timed start)
    bool followClock = false; // tempo from incoming MIDI clock
    int syncPort = 0;
    int metronomePort = 0;
    int metronomeMode = 0;
    int clocksPerBeat = 24;
    int beatsPerMeasure = 4;
    uint32_t accentNote = 0x402499; // 0x99 36 64
    uint32_t normalNote = 0x403899; // 0x99 56 64
};

// The filter a track, the display or a record stream applies: type mask in bits 0-7 (bit
// n drops status 0x80 + 16n, bit 7 system data), lowest and highest controller passed in
// bits 16-23 and 24-31. A note-on with velocity 0 counts as a note off.
bool filterPasses(uint32_t filter, uint8_t status, uint8_t data1, uint8_t data2);

// Keeps a table of 64 sounding notes and held sustain pedals up to date with a played
// message: a note-on stores 0x90 + channel + key << 8 in the first free slot, its note off
// clears it; controller 64 stores or clears 0xB0 + channel + 64 << 8. Each stored value,
// sent with a third byte 0, ends its note or pedal.
void holdNote(uint16_t *held, int slots, uint32_t message);

class Scheduler {
public:
    static constexpr int kMaxTracks = 64;
    static constexpr int kHeldSlots = 64;
    static constexpr uint64_t kNever = UINT64_MAX;
    static constexpr int kFlushAfter = 48; // clocks and clicks add a few; the queue holds 127

    explicit Scheduler(PlayOutput &out) : m_out(out) {}

    // Owner's thread, idle. Adds a track of data (locked by the caller, kept until
    // release()) and chases it to the start position. settings are taken with the first
    // track and not read for the others. 0 or an error: 14 (64 tracks).
    int addTrack(HGLOBAL handle, const uint8_t *data, uint32_t size, int16_t id, uint32_t filter, int openPorts,
                 const PlaySettings &settings);
    // Starts the pass at nowUs. 0 or an error (18 for a track with a negative time).
    int start(uint64_t nowUs, const PlaySettings &settings);
    // Asks the next process() to end the pass.
    void stop();
    // Idle: releases every track's held notes (queued), unlocks data and chunks.
    void release();

    // Timer thread. Does what is due at nowUs; returns the next time it wants to run.
    uint64_t process(uint64_t nowUs);

    // Starts the waiting clock at whenUs (a timed start or a received Start/Continue).
    // False when the clock runs already or the time has passed.
    bool startClockAt(uint64_t whenUs, uint64_t nowUs);

    // Moves every track to tick target without sending anything (a received Song
    // Position Pointer, X38 49). Only while the clock waits for an external start.
    bool relocate(int32_t target);
    // Moves one track (by id) so that its event at tick target plays at the song
    // position, leaving the others where they are (X38 49). 0, 10 for an id not loaded,
    // 11 unless the clock waits for an external start.
    int relocateTrack(int16_t id, int32_t target);
    // A MIDI clock received at nowUs while following incoming clock: the tempo comes
    // from the last two clock intervals and the song is re-anchored on the clock.
    void externalClock(uint64_t nowUs);

    // Per-track settings by id (X38); 0 or an error (10 no such track / bad value, 11).
    int trackOption(int function, int16_t id, int32_t value, uint32_t stagingFilter);
    static constexpr int kCopyFilter = 1014; // the whole staging filter into the track
    // The next data chunk of a track (X36 stream -3); 0 or an error (8, 10, 12).
    int queueChunk(int16_t id, HGLOBAL handle, const uint8_t *data, uint32_t size);
    // Deferred work of a chunk switch: the previous block's handle (0 when none).
    HGLOBAL chunkTaken(intptr_t cookie);
    // Deferred work of a filter change that muted a track: its held notes are released.
    bool releaseNotes(intptr_t cookie);
    int eventIndex(int16_t id, int &error) const;
    // The live tempo scale (per mille): takes effect at the next event.
    void setTempoScale(int perMille);
    // A tempo set by the client (X43): pending until the start or the next event.
    void setPendingTempo(int32_t usPerQuarter, int bpm);
    void setFollow(int16_t id) { std::lock_guard<std::mutex> g(m_lock); m_followId = id; }
    // Moves the metronome to another port during a pass. False (nothing changed) while
    // a click's note-off is still to be sent: it must reach the port that played it.
    bool setMetronomePort(int port);
    // While a record stream runs, the clock keeps time after the last track ended.
    void setKeepTime(bool on) { std::lock_guard<std::mutex> g(m_lock); m_keepTime = on; }

    struct State {
        bool running;
        bool loaded;
        int32_t tempo;
        int32_t songPosition;
        int32_t clockPosition;
        uint64_t startTimeUs;
    };
    State state() const;
    // The output ports the tracks were handed over with.
    int openPorts() const { std::lock_guard<std::mutex> g(m_lock); return m_openPorts; }
    bool clockWaits() const { std::lock_guard<std::mutex> g(m_lock); return m_running && m_clockWaits; }
    // The song position at system time timeUs (recording stamps events with it).
    int32_t positionAt(uint64_t timeUs) const;

    static constexpr intptr_t kChunkCookieBase = 0x30000;
    static constexpr intptr_t kNotesCookieBase = 0x31000;

    // Set on the thread while process() runs: tests count allocations made inside it.
    struct InTick {
        static thread_local bool active;
        InTick() { active = true; }
        ~InTick() { active = false; }
    };

private:
    struct PlayTrack {
        const uint8_t *base = nullptr, *read = nullptr, *end = nullptr;
        HGLOBAL handle = 0;
        uint32_t size = 0;
        int16_t id = 0;
        int16_t eventIndex = -1; // counts notes, controllers and the other events shown
        int port = 0;
        int passes = 1;
        int32_t timeToNext = 0; // ticks from the song position to the next event
        bool finished = false;
        uint16_t held[kHeldSlots] = {}; // sounding notes and pedals: status | key << 8
        HGLOBAL chunkHandle = 0;
        const uint8_t *chunkPtr = nullptr;
        uint32_t chunkSize = 0;
        HGLOBAL previousHandle = 0; // the block switched away from, until the owner takes it
        bool chunkUnacknowledged = false;
        int32_t filterTime[2] = {};
        uint32_t filter = 0x7F000000;
        uint32_t scheduledFilter[2] = {};
        int8_t transpose = 0;
        uint8_t channelOverride = 255;
        uint8_t runningStatus = 0;
        int8_t velocityOffset = 0;
    };
    // What reading one event gives.
    struct Event {
        uint8_t status = 0, data1 = 0, data2 = 0; // a channel message, before the filter
        bool hasShort = false;                    // ... and it passed the track's filter
        uint32_t message = 0;
        bool hasDisplay = false;
        bool metaDisplay = false;
        uint32_t display = 0;
        bool sysex = false;
        uint8_t sysexKind = 0;
        const uint8_t *sysexData = nullptr;
        uint32_t sysexSize = 0;
        bool seqSpecific = false;
        uint32_t seqOffset = 0;
        bool command = false;
        bool ended = false;
    };

    bool readDelta(PlayTrack &t, uint32_t &delta);
    void readEvent(int index, PlayTrack &t, Event &ev, bool relocating);
    void hold(PlayTrack &t, uint32_t message);
    void releaseHeld(int port, uint16_t *held);
    uint64_t ticksToUs(uint64_t ticks) const;
    // The unfinished tracks in a heap ordered by the time to their next event (then by
    // index: tracks at the same tick play in the order added); m_current is its top.
    // pickCurrent() builds it anew after the tracks moved.
    void pickCurrent();
    int64_t heapKey(int track) const;
    void siftDown(int at);
    // Subtracts m_played from every unfinished track's time to its next event.
    void settlePlayed();
    void chase(int index, int openPorts);
    // Patch caching: the programs and drum keys of track index from its reading position
    // (time ticks) to its end, marked on the track's port; a plain walk of the bytes that
    // stops where reading the track to play it would, and takes a port meta event at
    // tick 0 as reading it does. The reading position itself is left as it was.
    void markRemainingPatches(int index, int64_t time, uint16_t *programChannels, uint16_t *keyChannels);
    void scanFirstTrack(const uint8_t *data, uint32_t size);
    void handleClocks(uint64_t nowUs);
    bool finishStop();
    bool sendPendingSysex();
    void startClockLocked(uint64_t whenUs);
    void placeClock(int32_t songPosition);
    int findTrack(int16_t id) const;
    // Reads track i from its beginning up to tick target without sending anything.
    void seekTrack(int i, int32_t target);

    PlayOutput &m_out;
    mutable std::mutex m_lock;
    PlayTrack m_tracks[kMaxTracks];
    int m_trackCount = 0;
    int m_active = 0;
    int m_current = -1;
    int64_t m_heap[kMaxTracks] = {}; // heapKey(): time to the next event * 256 + index
    int m_heapSize = 0;
    // Ticks played in this process() call that the tracks' stored times still include.
    int32_t m_played = 0;
    int m_openPorts = 1;
    bool m_portMetaAllowed = false;
    bool m_keepTime = false;
    PlaySettings m_settings;

    // Song clock. Times are microseconds of the engine's clock.
    int m_timebase = 120;
    int32_t m_tempo = 500000; // in use, scaled
    int m_bpm = 100;
    int m_scale = 1000;
    bool m_tempoPending = false;
    int32_t m_pendingTempo = 500000;
    int m_pendingBpm = 100;
    int m_pendingBeats = 0, m_pendingClocksPerBeat = 0;
    int32_t m_startPosition = 0;
    int32_t m_songPosition = 0;
    int32_t m_segmentBase = 0;
    int64_t m_ticksIntoSegment = 0;
    uint64_t m_segmentStart = 0;
    // The tempo segment before the current one, while the current one was handed over
    // ahead of its time: positions before its start still come from the old tempo.
    uint64_t m_previousStart = 0;
    int32_t m_previousBase = 0;
    int32_t m_previousTempo = 0; // 0: none
    uint64_t m_startTime = 0;
    uint64_t m_nextEvent = kNever;
    uint64_t m_periodUs = 1000;
    uint64_t m_lookahead = 0, m_lead = 0;
    uint64_t m_due = 0; // the due time of what the tick queues now (0: at once)
    int m_highestBpm = 0;
    int64_t m_sigTime = -1; // the first track's last time signature at or before the start
    int m_sigBeats = 4, m_sigClocksPerBeat = 24;
    bool m_running = false;
    bool m_stopping = false;
    bool m_endPosted = false;

    // The SysEx event waiting for a free buffer.
    bool m_sysexPending = false;
    uint8_t m_sysexKind = 0;
    int m_sysexPort = 0;
    const uint8_t *m_sysexData = nullptr;
    uint32_t m_sysexSize = 0;
    uint64_t m_sysexDue = 0;
    int16_t m_followId = -1;

    // MIDI clock, beats and metronome.
    bool m_clockWaits = false;
    int m_clockLength = 5;          // ticks per MIDI clock
    int32_t m_clockPosition = 0;    // ticks of the last clock handled
    int64_t m_clockCounter = 0;     // ticks from the segment base to the last clock
    uint64_t m_nextClock = kNever;
    uint64_t m_clockTimes[2] = {}; // the last two received clocks
    int m_clocksReceived = 0;
    int32_t m_startContinuePosition = 0;
    int m_beatsPerMeasure = 4, m_clocksPerBeat = 24;
    int m_beatCounter = 0; // the beat just clicked: 1 = first of the measure, 0 = last
    bool m_clickPending = false;
    uint32_t m_click = 0;
    int32_t m_clickOffPosition = 0;
};

} // namespace tonewire

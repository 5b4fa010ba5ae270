// Follows incoming MIDI time code. Each quarter-frame message (F1 xx) carries a piece
// number (bits 4-6) and a nibble; eight pieces make one time code (frames, seconds,
// minutes, hours with the frame-rate bits), sent over two frames. The follower locks when a
// whole run of pieces has arrived in order, checks every piece 0 against the nominal two-
// frame period, and loses the lock when the pieces stop or come out of order.
//
// quarterFrame runs on the input thread, query on the owner's thread; a spin lock guards
// the state (held for a few instructions only).
#pragma once

#include <cstdint>

#include "spin_lock.h"

namespace tonewire {

class MtcFollower {
public:
    enum State { Waiting = 0, Locked = 1, Lost = 2, Regaining = 3 };

    // At the start of a pass in time-code sync mode.
    void reset();
    // A quarter frame's data byte at system time tMs (milliseconds). waitForNewLock: on a
    // broken lock, wait for a new one instead of stopping. True: playback must stop.
    bool quarterFrame(uint8_t data, int64_t tMs, bool waitForNewLock);

    struct Answer {
        int32_t value = -1;
        int error = 0;     // 0, 28 (lock lost) or 29 (waiting for a lock)
        bool stop = false; // playback must stop
    };
    // X50 3 (the time code), 5 (average drift in microseconds), 6 and 7 (system time and
    // time code of the lock point).
    Answer query(int what, int64_t nowMs, bool waitForNewLock);

    State state();

private:
    static int32_t nominalMs(uint8_t rateBits);
    uint32_t assemble() const;

    SpinLock m_lock;
    State m_state = Waiting;
    uint8_t m_pieces[8] = {};
    int m_lastPiece = -1;
    int64_t m_piece0Ms = -1;        // time of the last piece 0 of the current run
    int64_t m_regainDeadlineMs = 0;
    uint32_t m_timeCode = 0;
    bool m_haveLockPoint = false;
    uint32_t m_lockCode = 0;
    int64_t m_lockMs = 0;
    int64_t m_driftSumMs = 0;
    int32_t m_driftCount = 0;
};

} // namespace tonewire

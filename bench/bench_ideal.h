// What the engine's timing benchmarks measure against: every message of a song at the time
// the scheduler means it to sound, worked out on a virtual clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scheduler.h"
#include "tonewire.h"

namespace bench {

// A variable-length quantity of a track chunk (delta times), most significant group first.
inline void vlq(std::vector<uint8_t> &b, uint32_t v)
{
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7)
        tmp[n++] = 0x80 | (v & 0x7F);
    while (n)
        b.push_back(tmp[--n]);
}

struct Ideal {
    uint64_t us;
    uint32_t message;
};

// The scheduler's output on a virtual clock without look-ahead: every message at the time
// the engine means it to sound.
struct IdealOutput : tonewire::PlayOutput {
    uint64_t now = 0;
    std::vector<Ideal> sent;
    bool queue(int, uint32_t message, uint64_t) override
    {
        sent.push_back(Ideal{now, message});
        return true;
    }
    bool flush() override { return true; }
    tonewire::PlaybackSysexBuffers::Result sendSysex(int, uint8_t, const uint8_t *, size_t, uint64_t) override
    {
        return tonewire::PlaybackSysexBuffers::Result::Sent;
    }
    bool post(uint16_t, uint32_t, int32_t) override { return true; }
};

// Every message of the song (track chunk bodies, played on port 0 from the start) with its
// ideal time, at the given timebase and opening tempo.
inline std::vector<Ideal> idealTimes(const std::vector<std::vector<uint8_t>> &tracks, int timebase,
                                     int32_t tempoUsPerQuarter, int bpm)
{
    IdealOutput out;
    tonewire::Scheduler s(out);
    tonewire::PlaySettings set;
    set.timebase = timebase;
    set.tempoUsPerQuarter = tempoUsPerQuarter;
    set.bpm = bpm;
    set.sendClock = set.sendStartStop = false;
    for (size_t i = 0; i < tracks.size(); ++i)
        s.addTrack(0, tracks[i].data(), uint32_t(tracks[i].size()), int16_t(i + 1), 0x7F000000, 1, set);
    s.start(0, set);
    for (;;) {
        uint64_t next = s.process(out.now);
        if (next == tonewire::Scheduler::kNever)
            break;
        out.now = std::max(out.now, next);
    }
    return out.sent;
}

// Passes that play the song and nothing else: X15, then no waiting for an external Start,
// no beat reports, no event display, no Start/Stop, no clock, no Song Position Pointer.
inline void quietPasses()
{
    X15();
    X49(1, 0);
    X49(2, 0);
    X49(3, 0);
    X49(6, 0);
    X49(7, 0);
    X49(14, 0);
}

} // namespace bench

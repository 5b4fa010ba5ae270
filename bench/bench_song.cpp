// Decodes and re-encodes a 64-track song of 8,000 events per track and prints events per
// second for each direction and the peak memory. Run: make bench (or build/release/bin/bench_song).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_messages.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"
#include "song/sub_heap.h"

namespace {

// One track of 8,000 events: overlapping notes, controllers, pitch bends, text and SysEx.
void fillTrack(song::Song &s, int slot)
{
    using song::EventRec;
    // Room for all the records is made before the pointer is taken, because the loop below writes
    // by index and never grows the track.
    s.EnsureCapacity(slot, song::kMaxEvents);
    EventRec *r = s.LockTrack(slot, true);
    // Keeps the channel in the status byte's low four bits: slot 17 plays on channel value 1, like
    // slot 1.
    const uint8_t channel = uint8_t(slot % 16);
    int32_t time = 0;
    for (int32_t i = 0; i < song::kMaxEvents; ++i) {
        EventRec &e = r[i];
        switch (i % 16) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 8:
        case 10: // notes that overlap the next ones
            // Keys stay within 36 to 95 and velocities within 40 to 119. Notes start 15 ticks
            // apart and last 45, so the one at tick 0 still sounds when those at 15 and 30 begin.
            e = {time, uint8_t(0x90 | channel), uint8_t(36 + (i * 7) % 60), uint8_t(40 + i % 80), 0, 45};
            break;
        case 1:
        case 5:
        case 9:
        case 13:
            e = {time, uint8_t(0xB0 | channel), uint8_t(1 + i % 3), uint8_t(i % 128), 0, 0};
            break;
        case 3:
        case 7:
        case 11:
        case 15:
            e = {time, uint8_t(0xE0 | channel), uint8_t(i % 128), uint8_t((i / 3) % 128), 0, 0};
            break;
        case 12: {
            // sizeof counts the closing zero, so the block takes 6 bytes.
            const char text[] = "lyric";
            HGLOBAL b = s.NewDataBlock(slot, sizeof text);
            std::memcpy(song::LockDataBlock(b), text, sizeof text);
            song::UnlockDataBlock(b);
            // The record holds only a value made from the block's handle; the text itself stays in
            // the block.
            e = {time, song::KIND_TEXT, 5, 0, 0, song::blockValue(b)};
            break;
        }
        default: { // 14
            // The leading 0xF0 goes in the record, so the block starts after it but keeps the
            // final 0xF7.
            const uint8_t sysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
            HGLOBAL b = s.NewDataBlock(slot, sizeof sysex);
            std::memcpy(song::LockDataBlock(b), sysex, sizeof sysex);
            song::UnlockDataBlock(b);
            e = {time, song::KIND_SYSEX, 0xF0, 0, 0, song::blockValue(b)};
            break;
        }
        }
        // Time moves on after odd events only, so events share a tick in pairs: 0 and 1 at tick 0,
        // 2 and 3 at tick 15.
        if (i % 2)
            time += 15;
    }
    if (slot == 0) {
        // The conductor: several time signatures on measure starts, among the events.
        // (Event i is at tick 15 * (i / 2): 960 starts measure 3, 15000 a 3/4 measure.)
        r[0] = {0, song::KIND_TIME_SIG, 4, 2, 0, 0};
        // The replaced record's time is kept, so the track stays in time order. Records 0, 128,
        // 2000 and 5000 were all notes (remainder 0 or 8 by 16), so no data block loses its
        // record.
        r[128] = {r[128].time, song::KIND_TIME_SIG, 3, 2, 0, 0};
        r[2000] = {r[2000].time, song::KIND_TIME_SIG, 6, 3, 0, 0};
        r[5000] = {r[5000].time, song::KIND_TEMPO, 0, 0, 0, 9000};
    }
    // The records were written directly, so the count is set by hand; main's totals read it.
    s.tracks[size_t(slot)].eventsUsed = song::kMaxEvents;
    std::snprintf(s.tracks[size_t(slot)].name, sizeof s.tracks[0].name, "Track %d", slot);
    s.UnlockTrack(slot, true);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main()
{
    sequencer::InstallStringTable();
    bench::BenchMessages messages;
    platform::SetMessagePresenter(&messages);
    song::Song s;
    s.UndoBegin(true);
    for (int slot = 0; slot < song::kMaxTracks; ++slot)
        fillTrack(s, slot);
    s.UndoEnd();
    long events = 0;
    for (int slot = 0; slot < song::kMaxTracks; ++slot)
        events += s.tracks[size_t(slot)].eventsUsed;

    const int rounds = 5;
    double encodeSeconds = 0, decodeSeconds = 0;
    long bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (int slot = 0; slot < song::kMaxTracks; ++slot) {
            // Set again in every round, so each encode starts with the same flag whatever the
            // previous round left.
            s.tracks[size_t(slot)].changed = 1;
            if (s.EncodeTrack(slot) != 0) {
                std::fprintf(stderr, "track %d could not be encoded\n", slot);
                return 1;
            }
        }
        // Ends the encode time and starts the decode time, which therefore includes opening and
        // closing the undo step.
        auto t1 = std::chrono::steady_clock::now();
        s.UndoBegin(true);
        for (int slot = 0; slot < song::kMaxTracks; ++slot)
            if (s.ExpandTrack(slot) != 0) {
                std::fprintf(stderr, "track %d could not be expanded\n", slot);
                return 1;
            }
        s.UndoEnd();
        auto t2 = std::chrono::steady_clock::now();
        encodeSeconds += seconds(t1 - t0);
        decodeSeconds += seconds(t2 - t1);
        // Cleared each round, so the figure printed is one song's size and not the sum of five.
        bytes = 0;
        for (int slot = 0; slot < song::kMaxTracks; ++slot)
            bytes += s.tracks[size_t(slot)].encodedSize;
    }
    // Counted again from the expanded tracks, to compare with the total taken before the first
    // round.
    long after = 0;
    for (int slot = 0; slot < song::kMaxTracks; ++slot)
        after += s.tracks[size_t(slot)].eventsUsed;
    if (after != events) {
        std::fprintf(stderr, "round trip lost events: %ld of %ld\n", after, events);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("song: %d tracks, %ld events, %ld encoded bytes\n", song::kMaxTracks, events, bytes);
    // Every round handles all the events: 512,000 events over 5 rounds in 2 seconds would print
    // 1,280,000.
    std::printf("encode (records -> track bodies, with scan): %.0f events/s\n", events * rounds / encodeSeconds);
    std::printf("decode (track bodies -> records, with scan and statistics): %.0f events/s\n",
                events * rounds / decodeSeconds);
    // The peak covers the whole process, building the song included.
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    std::printf("messages raised: %d\n", messages.shown);
    // The presenter is a local of main, so it is unregistered before it goes out of scope.
    platform::SetMessagePresenter(nullptr);
    return 0;
}

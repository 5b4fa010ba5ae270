// The player's own reading of Standard MIDI Files: a song's track chunks loaded unchanged
// into shareable memory blocks for the engine, and a song's length in milliseconds from
// its own tempo map. No toolkit: failures are raised as numbered messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace player {

constexpr int kMaxTracks = 64;
// The tempo until the first tempo event: 120 beats per minute.
constexpr uint32_t kDefaultTempoUsPerQuarter = 500000;

// One track chunk's body (the events without the "MTrk" header), as the engine takes it.
struct LoadedTrack {
    HGLOBAL data = 0;
    uint32_t size = 0;
};

// A song held for playing. Owns its blocks: they are freed by Free() or the destructor.
class LoadedSong {
public:
    LoadedSong() = default;
    ~LoadedSong() { Free(); }
    LoadedSong(const LoadedSong &) = delete;
    LoadedSong &operator=(const LoadedSong &) = delete;

    void Free();

    int timebase = 0; // ticks per quarter note, as the file's division gives it
    std::vector<LoadedTrack> tracks;
};

// Whether a file's division can be played: halved above 192, quartered above 384, it must
// be a multiple of 24 from 48 to 192 (the engine's timer resolution works in 24ths of a
// quarter). A negative division (SMPTE frames) never passes.
bool TimebasePlayable(int division);

// Loads the file at path into song (freed first). On failure nothing stays loaded and the
// reason has been raised once as a message (119 the file cannot be opened, 111 no header,
// 112 short header, 113 format 2, 114 more than 64 tracks answered with Cancel, 115 the
// timebase, 116 a chunk that is not a track, 117 no memory, 118 a short read).
bool LoadSong(const std::string &path, LoadedSong &song);

// The length of a loaded song in milliseconds, scanned from its tracks: the tempo events
// of the first track close tempo segments, each segment converted on its own (truncated),
// and the song ends at the latest end of any track. 0 for a song that cannot be played:
// an illegal status byte (0xF1..0xFE outside System Exclusive and meta events), a data
// byte with no status in force, or a track holding the sequencer's own events (message
// 120 is raised).
uint32_t SongLengthMs(const LoadedSong &song);

// Loads the file, measures it and frees it again: 0 when it cannot be played.
uint32_t MeasureSong(const std::string &path);

} // namespace player

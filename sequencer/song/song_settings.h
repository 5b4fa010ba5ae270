// Song-wide values the Song menu changes: the timebase (every track rescaled to it) and the
// song key. Headless, sequencer thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "song/event_rec.h"

namespace song {

class Song;

// A time in ticks of one timebase moved to another: times * to / from with a 64-bit
// intermediate, truncated, never below 0. The open end 0x7FFFFFFF stays open.
int32_t ScaleTicks(int32_t ticks, int64_t to, int64_t from);
// Rescales records from timebase `from` to timebase `to`: every time, then every known note
// duration (never below 1 tick, so a note cannot vanish), and re-sorts them by time.
void RescaleRecords(EventRec *records, int32_t count, int64_t to, int64_t from);

// The Timebase command: sets the song's ticks per quarter note and rescales every track, the
// From and To times with it. Not undoable: the undo record is reset. Returns false when
// nothing changed (the same value, or 0). progress, when given, is told before each track
// (track index, trackCount).
bool ChangeTimebase(Song &song, uint16_t newTimebase, const std::function<void(int, int)> &progress = {});

// The Song Key command's Ok: key index 0-14 (7 = C, below 7 flats, above sharps) and the
// scale. An index outside 0-14 keeps the old key. Marks the conductor track changed, without
// recomputing it, so its next encoding writes the new key signature.
void SetSongKey(Song &song, int keyIndex, bool minor);

} // namespace song

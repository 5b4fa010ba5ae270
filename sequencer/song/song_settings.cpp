/*
 * Moves a song from one timebase to another and stores its key. ChangeTimebase sets the new value
 * first, then walks the tracks from slot 0 up, locking each, passing its records to RescaleRecords
 * and unlocking it, and finally scales the From and To times. ScaleTicks does the arithmetic for
 * all of them.
 */
#include "song/song_settings.h"

#include <algorithm>

#include "song/song.h"

namespace song {

int32_t ScaleTicks(int32_t ticks, int64_t to, int64_t from)
{
    if (ticks == kEndOfSong)
        return ticks;
    from = std::max<int64_t>(from, 1);
    return int32_t(std::clamp<int64_t>(int64_t(ticks) * to / from, 0, INT32_MAX));
}

void RescaleRecords(EventRec *records, int32_t count, int64_t to, int64_t from)
{
    for (int32_t i = 0; i < count; ++i) {
        EventRec &e = records[i];
        e.time = ScaleTicks(e.time, to, from);
        // An open duration is a marker, not a length, so it is not scaled. A 1-tick note going
        // from 480 to 120 gives 0 and is raised to 1.
        if (isNote(e.kind) && e.value != kOpenDuration)
            e.value = std::max(ScaleTicks(e.value, to, from), 1);
    }
    SortEvents(records, count);
}

bool ChangeTimebase(Song &song, uint16_t newTimebase, const std::function<void(int, int)> &progress)
{
    const uint16_t old = song.timebase;
    if (newTimebase == 0 || newTimebase == old)
        return false;
    song.timebase = newTimebase;
    // Undo works on record snapshots in the old ticks; a timebase change cannot be taken back.
    song.UndoBegin(true);
    // The conductor goes first: its time signatures rebuild the measure map in the new ticks.
    for (int slot = 0; slot < song.trackCount; ++slot) {
        if (progress)
            progress(slot, song.trackCount);
        EventRec *records = song.LockTrack(slot, true);
        if (records)
            RescaleRecords(records, song.tracks[size_t(slot)].eventsUsed, newTimebase, old);
        song.UnlockTrack(slot, records != nullptr);
    }
    song.fromTime = ScaleTicks(song.fromTime, newTimebase, old);
    song.toTime = ScaleTicks(song.toTime, newTimebase, old);
    song.UndoEnd();
    song.notify(SongChanged, 0);
    return true;
}

void SetSongKey(Song &song, int keyIndex, bool minor)
{
    if (keyIndex >= 0 && keyIndex <= 14)
        song.songKey = int16_t(keyIndex);
    // The scale is stored even when the key index was refused.
    song.minorKey = minor ? 1 : 0;
    song.MarkTrackChanged(0, false);
}

} // namespace song

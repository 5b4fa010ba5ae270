// The one song of the sequencer: 64 track slots, the song-wide values, the time map and
// the undo buffer. Tracks keep their contents as an EncodedTrack (Standard MIDI File track
// body, for files, clipboard and playback) and, while worked on, as an EventRec array.
//
// Every change of a track's records is bracketed by LockTrack(track, true) and
// UnlockTrack(track, true), inside one UndoBegin/UndoEnd step. Sequencer thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "song/event_rec.h"
#include "song/time_map.h"
#include "song/undo.h"

namespace song {

class Song {
public:
    Song();
    ~Song();
    Song(const Song &) = delete;
    Song &operator=(const Song &) = delete;

    void setObserver(SongObserver *observer) { m_observer = observer; }
    SongObserver *observer() const { return m_observer; }

    // ---- Song-wide state ----------------------------------------------------------
    std::array<TrackRec, kMaxTracks> tracks;
    int16_t trackCount = 0;
    int16_t currentTrack = 0;
    uint16_t timebase = 120;    // ticks per quarter note (a file's division, taken as it is)
    int16_t songKey = 7;        // sharps (or minus flats) + 7; -1 while a file is read
    int16_t minorKey = 0;
    int16_t gmMark = 0;         // 1: authored for General MIDI; 2 while a file is read
    int32_t fromTime = 0;
    int32_t toTime = kEndOfSong;
    int16_t songDirty = 0;
    std::string songFileName;
    // The file named by songFileName holds more than the song: its load dropped tracks or
    // events (too many tracks, a chunk that could not be read, a track too big, bad data).
    // Saving over it would lose them, so Save asks for a name and a confirmation.
    bool incompleteLoad = false;
    // The last walk of a track's bytes stopped at bad data before the track's end.
    bool lastScanDamaged = false;
    int32_t selCount = 0;       // selected events of the current track
    int32_t selFirst = 0;
    int32_t selLast = 0;

    TimeMap timeMap;            // measure starts from the conductor's time signatures
    UndoBuffer undo;

    TrackRec &current() { return tracks[static_cast<size_t>(currentTrack)]; }

    // ---- Model operations ---------------------------------------------------------
    void ResetSong();
    // File New: a reset song whose conductor track holds 120 beats per minute, 4/4 and
    // the name "Conductor Track"; clean, and not undoable.
    void NewSong();
    void ClearTrack(int track, bool freeStorage);
    void SetCurrentTrack(int index);
    // The track's records changed: marked changed (newer than its EncodedTrack), given a
    // new revision, the song dirty; with recompute, its statistics and the windows follow.
    void MarkTrackChanged(int track, bool recompute);
    // A new TrackRec::revision, never 0 and never given out before by this song.
    uint32_t nextRevision() { return ++m_lastRevision ? m_lastRevision : ++m_lastRevision; }
    // Returns 0, or 1 when trackCount + n would reach 64 (nothing changed then).
    int InsertTracks(int index, int n);
    void UpdateTrackStats(int track);
    // Rebuilds the time map from the conductor's time-signature records.
    void UpdateTimeSigMap();

    // The tracks whose Track List row is selected: cleared to empty tracks, or deleted
    // (later tracks move down). Each is one undo step.
    void ClearTracks();
    void DeleteTracks();
    // New Track: an empty track in front of the current row, as one undo step. Not in
    // front of the conductor track, and not with 64 tracks. Returns 0, or 1 when refused.
    int NewTrack();
    // Deletes one track inside the current undo step; later tracks move down.
    void DeleteTrack(int slot);

    void SelectEvent(int32_t index);
    void ClearEventSelection();
    void RecountEventSelection();

    // ---- Track storage ------------------------------------------------------------
    // Pointer to record 0 of the track, expanding it first when needed. With snapshot set,
    // the track is recorded for undo before the caller changes anything.
    EventRec *LockTrack(int track, bool snapshot);
    void UnlockTrack(int track, bool changed);
    int ExpandTrack(int track);   // 0 success, 1 failure
    int EncodeTrack(int track);   // 0 success, 1 failure
    void ScanEncodedTrack(int track);
    int EnsureCapacity(int track, int32_t n); // 0 success, 1 failure

    HGLOBAL NewDataBlock(int track, uint32_t size);
    void FreeDataBlock(int track, HGLOBAL block);

    // Makes the track's EncodedTrack a copy of the given body bytes (for loading and
    // tests); the records are not touched. Returns 0, or 1 when too big or memory is short.
    int SetEncodedBytes(int track, const uint8_t *bytes, int32_t size);
    // The track's EncodedTrack bytes (empty when it has none).
    std::vector<uint8_t> EncodedBytes(int track) const;

    // ---- Undo ---------------------------------------------------------------------
    void UndoBegin(bool disable);
    void UndoEnd();
    void UndoLockTrk(int track, const EventRec *records);
    void UndoChgSubHeap(int track);
    void UndoInsTrk(int index, int n);
    void UndoDelTrk(int track);
    void UndoClearTrk(int track);
    void Undo();
    bool undoAvailable() const { return undo.available; }

    // ---- Time texts, on the song's map and timebase -------------------------------
    MeasurePos TicksToMeasure(int32_t ticks) { return timeMap.TicksToMeasure(ticks, timebase); }
    int32_t MeasureToTicks(int32_t measure, int32_t beat, int32_t tick)
    {
        return timeMap.MeasureToTicks(measure, beat, tick, timebase);
    }
    const char *FormatTime(int32_t ticks, bool asPosition) { return timeMap.FormatTime(ticks, asPosition, timebase); }
    int32_t ParseTime(const char *text, bool asPosition) { return timeMap.ParseTime(text, asPosition, timebase); }
    // The time format setting (0-4); rebuilds the time map's numbering.
    void setTimeFormat(int format);

    void notify(unsigned message, uint32_t wParam = 0, int32_t lParam = 0);

private:
    void scanEncoded(int track, bool buildMeasureMap);
    // After a track's records and statistics changed: the selection count of the current
    // track, the TrackChanged notification, and a track made in the new-track slot.
    void announceTrackChange(int track);
    void rebuildMeasureMapFromRecords(int track);
    void rebuildMeasureMapFromEncoded(int track);
    void installMeasureMap(int track, const std::vector<uint8_t> &marks);
    void promoteNewTrackSlot(int track);
    void exchangeEntry(UndoEntry &entry, int slot);
    void moveTrackIntoEntry(UndoEntry &entry, int slot);
    UndoEntry *findEntry(int slot, unsigned fellOffMessage);
    void freeUndoEntry(UndoEntry &entry);
    void removeSlot(int slot);
    void openSlot(int slot);

    SongObserver *m_observer = nullptr;
    uint32_t m_lastRevision = 0; // the last TrackRec::revision given out
};

// Block helpers for record arrays: n below 100 becomes 100, a negative n means exactly -n
// records; more than 8000 records gives 0.
HGLOBAL AllocEventArray(int32_t n);
// Re-sorts records by time after changes of many times at once. A Shell sort: records of
// equal time do not keep their order.
void SortEvents(EventRec *records, int32_t count);
// Tries 65,024 bytes, then 1,024 less each time while above 1,024.
HGLOBAL AllocLargestBlock();

} // namespace song

// Whole-track commands of the Edit menu that change the track table: Clear and Delete.
#include "song/song.h"

namespace song {

void Song::ClearTracks()
{
    bool selected[kMaxTracks] = {};
    for (int i = 0; i < trackCount; ++i)
        selected[i] = tracks[static_cast<size_t>(i)].listSelected != 0;
    UndoBegin(false);
    for (int i = 0; i < trackCount; ++i) {
        if (!selected[i])
            continue;
        UndoClearTrk(i);
        ClearTrack(i, true);
        // A fresh, empty record array, marked changed: the slot stays a track.
        LockTrack(i, true);
        UnlockTrack(i, true);
    }
    UndoEnd();
}

void Song::DeleteTracks()
{
    UndoBegin(false);
    for (int i = 0; i < trackCount;) {
        if (!tracks[static_cast<size_t>(i)].listSelected) {
            ++i;
            continue;
        }
        DeleteTrack(i);
    }
    if (currentTrack > trackCount)
        currentTrack = trackCount;
    UndoEnd();
    notify(SongChanged, 0);
}

int Song::NewTrack()
{
    if (currentTrack == 0 || trackCount >= kMaxTracks)
        return 1;
    UndoBegin(false);
    const int result = InsertTracks(currentTrack, 1);
    UndoEnd();
    if (result == 0)
        notify(SongChanged, 0);
    return result;
}

void Song::DeleteTrack(int slot)
{
    UndoDelTrk(slot);
    removeSlot(slot);
}

} // namespace song

/*
 * Holds the song's track table and keeps the derived data in step with the event records. An edit
 * ends in MarkTrackChanged, which can recompute the track's statistics, the time signature map if
 * it is the conductor track 0, and the measure map, and then tell the observer. The slot at
 * trackCount is a spare, empty track that becomes a real one when it is first changed. Slots are
 * moved by plain copying, so storage handles have exactly one owner only if the slot left behind
 * is cleared without freeing.
 */
#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/channel_tracker.h"
#include "song/sub_heap.h"

namespace song {

Song::Song()
{
    ResetSong();
}

Song::~Song()
{
    // With no observer, notify does nothing, so nothing called during teardown can send a message
    // from a half-destroyed song.
    m_observer = nullptr;
    for (UndoEntry &e : undo.entries)
        freeUndoEntry(e);
    for (int i = 0; i < kMaxTracks; ++i)
        ClearTrack(i, true);
}

void Song::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    if (m_observer)
        m_observer->songNotify(message, wParam, lParam);
}

void Song::ResetSong()
{
    for (int i = 0; i < kMaxTracks; ++i)
        ClearTrack(i, true);
    trackCount = 0;
    currentTrack = 0;
    timebase = 120;
    songKey = 7;
    minorKey = 0;
    gmMark = 0;
    fromTime = 0;
    toTime = kEndOfSong;
    songDirty = 0;
    songFileName.clear();
    incompleteLoad = false;
    selCount = selFirst = selLast = 0;
    timeMap.reset();
    // A new song cannot undo into the old one.
    UndoBegin(true);
    UndoEnd();
    notify(SongReset);
}

void Song::NewSong()
{
    ResetSong();
    UndoBegin(true);
    if (EnsureCapacity(0, 2) == 0) {
        EventRec *recs = LockTrack(0, true);
        // Tempo is in hundredths: 12000 is 120 beats per minute. The signature's denominator is a
        // power of two, so 4 and 2 mean 4/4.
        recs[0] = {0, KIND_TEMPO, 0, 0, 0, 12000};
        recs[1] = {0, KIND_TIME_SIG, 4, 2, 0, 0};
        tracks[0].eventsUsed = 2;
        std::snprintf(tracks[0].name, sizeof tracks[0].name, "Conductor Track");
        UnlockTrack(0, true);
    }
    SetCurrentTrack(0);
    UndoEnd();
    // Cleared after the starter records are in place, so that building them does not count as an
    // unsaved change.
    songDirty = 0;
    notify(SongChanged, 1);
}

// Shell sort by time, in place, with the gap halved each round. Records with equal times may
// change places: 5a, 5b, 1, 9 becomes 1, 5b, 5a, 9, because the gap of 2 moves 5a past 5b.
void SortEvents(EventRec *records, int32_t count)
{
    for (int32_t gap = count / 2; gap > 0; gap /= 2)
        for (int32_t i = gap; i < count; ++i)
            for (int32_t j = i - gap; j >= 0 && records[j].time > records[j + gap].time; j -= gap)
                std::swap(records[j], records[j + gap]);
}

// Pass freeStorage as false when the handles have been copied to another slot; freeing them here
// would destroy that track's data.
void Song::ClearTrack(int track, bool freeStorage)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (freeStorage) {
        GlobalFree(t.encoded);
        GlobalFree(t.events);
        GlobalFree(t.measureMap);
        FreeSubHeap(t.subHeap);
    }
    t = TrackRec{};
}

void Song::setTimeFormat(int format)
{
    timeMap.setTimeFormat(format);
    // The first measure and beat numbers change with the format: renumber the map.
    UpdateTimeSigMap();
}

// Only the conductor track supplies time signatures. An empty one leaves the builder without added
// entries, and observers hear of it only if FinishTimeSigMap returns true.
void Song::UpdateTimeSigMap()
{
    TimeSigMapBuilder builder(timeMap.timeFormat());
    const TrackRec &conductor = tracks[0];
    if (conductor.events && conductor.eventsUsed > 0) {
        platform::GlobalPtr<EventRec> recs(conductor.events);
        for (int32_t i = 0; recs && i < conductor.eventsUsed; ++i)
            if (recs[uint32_t(i)].kind == KIND_TIME_SIG)
                builder.add(recs[uint32_t(i)].time, recs[uint32_t(i)].data1, recs[uint32_t(i)].data2);
    }
    if (timeMap.FinishTimeSigMap(std::move(builder.entries), timebase))
        notify(TimeSigMapChanged);
}

void Song::SetCurrentTrack(int index)
{
    // trackCount itself is allowed, as it is the spare slot, but with all 64 tracks in use the
    // result is held at 63.
    index = std::min(std::clamp<int>(index, 0, trackCount), kMaxTracks - 1);
    // Has to run before currentTrack moves, because it clears the flags in whichever track is
    // current.
    ClearEventSelection();
    currentTrack = static_cast<int16_t>(index);
    ClearEventSelection();
}

void Song::MarkTrackChanged(int track, bool recompute)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    // UpdateTrackStats returns at once unless this is set, so it comes before the recompute.
    t.changed = 1;
    // A new number tells holders of a form made from the old records that it is out of date.
    t.revision = nextRevision();
    songDirty = 1;
    if (!recompute)
        return;
    UpdateTrackStats(track);
    announceTrackChange(track);
}

void Song::announceTrackChange(int track)
{
    // An edit may have moved or removed selected records, so the selection range is counted again
    // from the flags before observers look at it.
    if (track == currentTrack)
        RecountEventSelection();
    notify(TrackChanged, 0, track);
    if (track == trackCount && trackCount < kMaxTracks)
        promoteNewTrackSlot(track);
}

void Song::promoteNewTrackSlot(int track)
{
    ++trackCount;
    UndoInsTrk(track, 1);
    notify(SongChanged, 0);
    // The next slot becomes the spare one and must start out empty.
    if (trackCount < kMaxTracks)
        ClearTrack(trackCount, true);
}

int Song::InsertTracks(int index, int n)
{
    // The spare slot moves up too, to trackCount + n, which must be at most 63: with 60 tracks, 3
    // more fit and 4 are refused.
    if (n <= 0 || index < 0 || index > trackCount || trackCount + n >= kMaxTracks)
        return 1;
    UndoInsTrk(index, n);
    // Runs from the top down so that no slot is overwritten before it has been copied.
    for (int i = trackCount; i >= index; --i)
        tracks[static_cast<size_t>(i + n)] = tracks[static_cast<size_t>(i)];
    for (int i = index; i < index + n; ++i)
        ClearTrack(i, false);
    trackCount = static_cast<int16_t>(trackCount + n);
    songDirty = 1;
    return 0;
}

void Song::removeSlot(int slot)
{
    ClearTrack(slot, true);
    for (int i = slot; i < kMaxTracks - 1; ++i)
        tracks[static_cast<size_t>(i)] = tracks[static_cast<size_t>(i + 1)];
    // The last slot's handles now also stand in the one before it, so they are dropped here, not
    // freed.
    ClearTrack(kMaxTracks - 1, false);
    --trackCount;
}

void Song::openSlot(int slot)
{
    // The shift overwrites the last slot, so its storage has to be freed first.
    ClearTrack(kMaxTracks - 1, true);
    for (int i = kMaxTracks - 1; i > slot; --i)
        tracks[static_cast<size_t>(i)] = tracks[static_cast<size_t>(i - 1)];
    ClearTrack(slot, false);
    ++trackCount;
}

void Song::UpdateTrackStats(int track)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (!t.changed)
        return;
    t.eventCount = t.eventsUsed;
    t.endTime = 0;
    t.patch = kNoPatch;
    t.bank = kNoBank;
    // Starting values for the minimum and maximum; a track without notes keeps low 127 above high
    // 0.
    t.lowNote = 127;
    t.highNote = 0;
    t.contentFlags = 0;
    const auto *recs = t.events ? static_cast<EventRec *>(GlobalLock(t.events)) : nullptr;
    if (!recs || t.eventsUsed <= 0) {
        if (recs)
            GlobalUnlock(t.events);
        GlobalFree(t.measureMap);
        t.measureMap = 0;
        // An emptied conductor track leaves the song with the default signature.
        if (track == 0)
            UpdateTimeSigMap();
        return;
    }
    const int64_t tb = std::max<int64_t>(timebase, 1);
    int64_t previous = 0;
    int64_t endTime = 0;
    bool stuck = false;
    ChannelTracker tracker;
    int32_t walked = 0;
    for (; walked < t.eventsUsed; ++walked) {
        // The first failing record ends the walk, and starting from 0 rejects negative times too.
        // At 120 ticks per quarter the last accepted tick is 32767 * 120 + 119 = 3932159.
        const EventRec &e = recs[walked];
        // The song may last at most 32767 quarter notes and a fraction.
        if (e.time < previous || e.time / tb > 32767) {
            platform::ShowMessage(sequencer::MSG_TIME_OVERFLOW);
            break;
        }
        previous = e.time;
        // Kept in 64 bits, since adding an open duration of 0x7FFFFFFF to a start time would
        // overflow 32; the total is capped when stored.
        int64_t end = e.time;
        if (isNote(e.kind)) {
            end += e.value;
            t.lowNote = std::min(t.lowNote, e.data1);
            t.highNote = std::max(t.highNote, e.data1);
            if (e.value == kOpenDuration)
                stuck = true;
        }
        endTime = std::max(endTime, end);
        const uint8_t type = eventType(e.kind);
        if (type >= 0x90 && type <= 0xE0) {
            t.contentFlags |= CONTENT_CHANNEL;
            tracker.see(e.kind);
            // For a program change data2 holds the bank. The first one sets patch and bank, and a
            // different one turns patch into 254, which no 7-bit program number can match, so it
            // stays that way.
            if (type == 0xC0) {
                if (t.patch == kNoPatch) {
                    t.patch = e.data1;
                    t.bank = e.data2;
                } else if (t.patch != e.data1 || t.bank != e.data2) {
                    t.patch = kSeveralPatches;
                }
            }
        } else if (e.kind == KIND_TEMPO || e.kind == KIND_TIME_SIG) {
            t.contentFlags |= CONTENT_TEMPO_OR_TIMESIG;
        } else if (e.kind == KIND_TEXT) {
            t.contentFlags |= CONTENT_TEXT;
        } else if (e.kind == KIND_SYSEX) {
            t.contentFlags |= CONTENT_SYSEX;
        }
    }
    // Records behind an out-of-order or too late one stay in the block but leave the track.
    t.eventsUsed = walked;
    t.eventCount = walked;
    t.endTime = static_cast<int32_t>(std::min<int64_t>(endTime, INT32_MAX));
    if (stuck)
        platform::ShowMessage(sequencer::MSG_STUCK_NOTES);
    tracker.store(t);
    GlobalUnlock(t.events);
    // The measure map places records by the time signature map, so a changed conductor track must
    // renew that one first.
    if (track == 0)
        UpdateTimeSigMap();
    rebuildMeasureMapFromRecords(track);
}

void Song::SelectEvent(int32_t index)
{
    TrackRec &t = current();
    if (!t.events || index < 0 || index >= t.eventsUsed)
        return;
    platform::GlobalPtr<EventRec> recs(t.events);
    if (!(recs[uint32_t(index)].flags & kSelectedFlag)) {
        recs[uint32_t(index)].flags |= kSelectedFlag;
        if (selCount == 0) {
            selFirst = selLast = index;
        } else {
            selFirst = std::min(selFirst, index);
            selLast = std::max(selLast, index);
        }
        ++selCount;
    }
    notify(EventSelectionChanged, uint32_t(index));
}

void Song::ClearEventSelection()
{
    TrackRec &t = current();
    if (!t.events) {
        selCount = selFirst = selLast = 0;
        return;
    }
    platform::GlobalPtr<EventRec> recs(t.events);
    // Bounded by the records in use, as the track may have shrunk since the range was noted.
    const int32_t last = std::min(selLast, t.eventsUsed - 1);
    for (int32_t i = std::max(selFirst, 0); i <= last && selCount > 0; ++i) {
        if (recs[uint32_t(i)].flags & kSelectedFlag) {
            recs[uint32_t(i)].flags &= uint8_t(~kSelectedFlag);
            --selCount;
            notify(EventSelectionChanged, uint32_t(i));
        }
    }
    // The count did not run out inside the noted range, so some flags lie elsewhere; the whole
    // block is wiped, unused records included.
    if (selCount != 0) {
        for (int32_t i = 0; i < t.eventsCapacity; ++i)
            recs[uint32_t(i)].flags &= uint8_t(~kSelectedFlag);
    }
    selCount = selFirst = selLast = 0;
}

void Song::RecountEventSelection()
{
    selCount = selFirst = selLast = 0;
    TrackRec &t = current();
    if (!t.events)
        return;
    platform::GlobalPtr<EventRec> recs(t.events);
    for (int32_t i = 0; i < t.eventsUsed; ++i) {
        if (recs[uint32_t(i)].flags & kSelectedFlag) {
            if (selCount == 0)
                selFirst = i;
            selLast = i;
            ++selCount;
        }
    }
}

void Song::rebuildMeasureMapFromRecords(int track)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    std::vector<uint8_t> marks;
    {
        platform::GlobalPtr<EventRec> recs(t.events);
        MeasureWalker measures(timeMap, timebase);
        for (int32_t i = 0; recs && i < t.eventsUsed; ++i) {
            // Index 0 stands for the first measure, whatever number the time format gives it.
            const size_t m =
                size_t(std::max(measures.measureAt(recs[uint32_t(i)].time) - timeMap.firstMeasure(), 0));
            if (m >= marks.size())
                marks.resize(m + 1);
            marks[m] = 1;
        }
    }
    installMeasureMap(track, marks);
}

void Song::installMeasureMap(int track, const std::vector<uint8_t> &marks)
{
    // One byte per measure from the first measure to the one after the track's end (unless
    // the end falls on a measure start); the last byte is always set.
    TrackRec &t = tracks[static_cast<size_t>(track)];
    GlobalFree(t.measureMap);
    t.measureMap = 0;
    const MeasurePos endPos = TicksToMeasure(t.endTime);
    const bool whole = endPos.tick == 0 && endPos.beat == timeMap.firstBeat();
    // With first measure 1, a track ending inside measure 5 needs 5 + 1 - 1 + 1 = 6 bytes; ending
    // exactly on the start of measure 5 it needs 5.
    const int32_t size = std::max(endPos.measure + (whole ? 0 : 1) - timeMap.firstMeasure() + 1, 1);
    HGLOBAL map = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, uint32_t(size));
    // If memory runs out the track simply has no map: the handle is already 0.
    if (!map)
        return;
    {
        platform::GlobalPtr<uint8_t> bytes(map);
        // A track without events has no marks (and no storage behind them).
        if (!marks.empty())
            std::memcpy(bytes.get(), marks.data(), std::min(marks.size(), size_t(size)));
        bytes[uint32_t(size - 1)] = 1;
    }
    t.measureMap = map;
}

} // namespace song

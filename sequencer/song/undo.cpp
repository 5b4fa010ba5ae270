// One level of undo, and undoing again redoes. Each track slot that a command touches
// records its state from before the command; Undo exchanges those states with the
// current ones. Tracks that the command inserted or deleted are moved between the table
// and the buffer, so the exchange also works across changes in the number of tracks.
#include <algorithm>
#include <cstring>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"
#include "song/sub_heap.h"

namespace song {

namespace {

void copyFields(UndoEntry &e, const TrackRec &t)
{
    e.muted = t.muted;
    e.reserved1 = t.reserved1;
    e.repeatCount = t.repeatCount;
    e.startOffset = t.startOffset;
    e.reserved2 = t.reserved2;
    e.reserved3 = t.reserved3;
    e.port = t.port;
    std::memcpy(e.name, t.name, sizeof e.name);
    std::memcpy(e.instrument, t.instrument, sizeof e.instrument);
}

// Where a current slot stands in the buffer: the entry, and whether the slot is that
// entry's own track or one of the tracks the step inserted in front of it.
struct EntryRef {
    UndoEntry *entry = nullptr;
    bool own = false;
};

EntryRef mapSlot(std::vector<UndoEntry> &entries, int slot)
{
    int first = 0;
    for (UndoEntry &e : entries) {
        if (e.deleted)
            continue;
        const int span = e.inserted + 1;
        if (slot < first + span)
            return {&e, slot == first + e.inserted};
        first += span;
    }
    return {};
}

} // namespace

void Song::freeUndoEntry(UndoEntry &e)
{
    GlobalFree(e.records);
    FreeSubHeap(e.subHeap);
    e = UndoEntry{};
}

UndoEntry *Song::findEntry(int slot, unsigned fellOffMessage)
{
    EntryRef ref = mapSlot(undo.entries, slot);
    if (!ref.entry)
        platform::InternalError(fellOffMessage);
    return ref.own ? ref.entry : nullptr;
}

void Song::UndoBegin(bool disable)
{
    for (UndoEntry &e : undo.entries)
        freeUndoEntry(e);
    undo.entries.assign(kMaxTracks, UndoEntry{});
    undo.created = true;
    undo.open = true;
    undo.disabled = disable;
    undo.available = false;
    undo.inserting = false;
    undo.deleting = false;
}

void Song::UndoEnd()
{
    if (!undo.open)
        return;
    const bool recorded = std::any_of(undo.entries.begin(), undo.entries.end(), [](const UndoEntry &e) {
        return e.records != 0 || e.inserted != 0 || e.deleted != 0;
    });
    undo.available = recorded && !undo.disabled;
    undo.open = false;
}

void Song::UndoLockTrk(int track, const EventRec *records)
{
    if (!undo.open)
        UndoBegin(true);
    if (undo.disabled)
        return;
    // A track the step inserted is simply removed again by Undo: nothing to keep.
    UndoEntry *e = findEntry(track, sequencer::MSG_UNDO_LOCK_FELL_OFF);
    if (!e || e->records)
        return;
    const TrackRec &t = tracks[static_cast<size_t>(track)];
    const int32_t count = std::max(t.eventsUsed, 0);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, uint32_t(count) * sizeof(EventRec));
    if (!copy)
        return; // this track will not be restored by Undo
    if (count)
        std::memcpy(GlobalLock(copy), records, size_t(count) * sizeof(EventRec));
    GlobalUnlock(copy);
    e->records = copy;
    e->count = count;
    copyFields(*e, t);
}

void Song::UndoChgSubHeap(int track)
{
    if (!undo.open || undo.disabled)
        return;
    UndoEntry *e = findEntry(track, sequencer::MSG_UNDO_SUBHEAP_FELL_OFF);
    if (!e)
        return;
    if (!e->records)
        platform::InternalError(sequencer::MSG_UNDO_SUBHEAP_NOT_LOCKED);
    if (e->subHeap)
        return;
    // Until now the saved records shared the live blocks; give them private copies before
    // the live pool changes.
    e->subHeap = NewSubHeap();
    platform::GlobalPtr<EventRec> saved(e->records);
    for (int32_t i = 0; saved && i < e->count; ++i) {
        EventRec &r = saved[uint32_t(i)];
        if (hasDataBlock(r))
            r.value = blockValue(CopyDataBlock(e->subHeap, blockOf(r)));
    }
}

void Song::UndoInsTrk(int index, int n)
{
    if (!undo.open || undo.disabled)
        return;
    EntryRef ref = mapSlot(undo.entries, index);
    if (!ref.entry)
        platform::InternalError(sequencer::MSG_UNDO_INS_FELL_OFF);
    ref.entry->inserted = int16_t(ref.entry->inserted + n);
    undo.inserting = true;
}

void Song::moveTrackIntoEntry(UndoEntry &e, int slot)
{
    TrackRec &t = tracks[static_cast<size_t>(slot)];
    e.records = t.events;
    e.subHeap = t.subHeap;
    e.count = t.eventsUsed;
    copyFields(e, t);
    t.events = 0;
    t.subHeap = 0;
    t.eventsUsed = t.eventsCapacity = 0;
}

void Song::UndoDelTrk(int track)
{
    if (!undo.open || undo.disabled)
        return;
    EntryRef ref = mapSlot(undo.entries, track);
    if (!ref.entry)
        platform::InternalError(sequencer::MSG_UNDO_DEL_FELL_OFF);
    if (!ref.own) {
        // A track this step inserted: deleting it again cancels the insertion.
        ref.entry->inserted = int16_t(ref.entry->inserted - 1);
        undo.inserting = std::any_of(undo.entries.begin(), undo.entries.end(),
                                     [](const UndoEntry &x) { return x.inserted != 0; });
        return;
    }
    UndoEntry *e = ref.entry;
    if (e->records)
        platform::InternalError(sequencer::MSG_UNDO_DEL_CHANGED);
    // The entry must hold records to bring the track back, even an empty array.
    if (!tracks[static_cast<size_t>(track)].events)
        EnsureCapacity(track, 0);
    moveTrackIntoEntry(*e, track);
    e->deleted = 1;
    undo.deleting = true;
}

void Song::UndoClearTrk(int track)
{
    if (!undo.open || undo.disabled)
        return;
    UndoEntry *e = findEntry(track, sequencer::MSG_UNDO_DEL_FELL_OFF);
    if (!e)
        return;
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (e->records) {
        // The earlier state stays; its records may share the live pool, which the entry
        // takes over so that clearing the track cannot free their data.
        if (!e->subHeap) {
            e->subHeap = t.subHeap;
            t.subHeap = 0;
        }
        return;
    }
    if (!t.events)
        EnsureCapacity(track, 0);
    moveTrackIntoEntry(*e, track);
}

void Song::exchangeEntry(UndoEntry &e, int slot)
{
    if (!e.records)
        return;
    TrackRec &t = tracks[static_cast<size_t>(slot)];
    std::swap(e.records, t.events);
    if (e.subHeap)
        std::swap(e.subHeap, t.subHeap);
    std::swap(e.count, t.eventsUsed);
    std::swap(e.muted, t.muted);
    std::swap(e.reserved1, t.reserved1);
    std::swap(e.repeatCount, t.repeatCount);
    std::swap(e.startOffset, t.startOffset);
    std::swap(e.reserved2, t.reserved2);
    std::swap(e.reserved3, t.reserved3);
    std::swap(e.port, t.port);
    std::swap(e.name, t.name);
    std::swap(e.instrument, t.instrument);
    t.eventsCapacity = int32_t(GlobalSize(t.events) / sizeof(EventRec));
    t.changed = 1;
    t.revision = nextRevision();
    UpdateTrackStats(slot);
}

void Song::Undo()
{
    if (!undo.available)
        return;
    // One walk over the entries and the slots together. Tracks the step inserted in front
    // of an entry go back into the buffer as deleted entries; tracks the step deleted come
    // back into their slots and are counted as inserted in front of the next entry that
    // has a slot, so that the next Undo removes them again. A step may do both (a merge
    // into a new track that deletes its sources).
    auto &entries = undo.entries;
    int pos = 0;
    int restored = 0;
    for (size_t i = 0; i < entries.size();) {
        const int inserted = entries[i].inserted;
        entries[i].inserted = 0;
        for (int k = 0; k < inserted && pos < trackCount; ++k) {
            UndoEntry removed;
            moveTrackIntoEntry(removed, pos);
            removed.deleted = 1;
            removeSlot(pos);
            entries.insert(entries.begin() + std::ptrdiff_t(i), removed);
            ++i;
        }
        if (entries[i].deleted) {
            if (pos >= kMaxTracks)
                break;
            openSlot(pos);
            UndoEntry back = entries[i];
            back.deleted = 0;
            exchangeEntry(back, pos);
            entries.erase(entries.begin() + std::ptrdiff_t(i));
            ++restored;
            ++pos;
            continue;
        }
        entries[i].inserted = int16_t(restored);
        restored = 0;
        if (pos < kMaxTracks)
            exchangeEntry(entries[i], pos);
        ++pos;
        ++i;
    }
    if (restored > 0) {
        entries.emplace_back();
        entries.back().inserted = int16_t(restored);
    }
    undo.inserting = std::any_of(entries.begin(), entries.end(), [](const UndoEntry &e) { return e.inserted != 0; });
    undo.deleting = std::any_of(entries.begin(), entries.end(), [](const UndoEntry &e) { return e.deleted != 0; });
    if (currentTrack > trackCount)
        currentTrack = trackCount;
    RecountEventSelection();
    songDirty = 1;
    notify(SongChanged, 0);
}

} // namespace song

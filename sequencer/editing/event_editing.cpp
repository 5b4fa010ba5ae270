/*
 * Edits the events of the current track: note lengths, rests, chords, and editing, inserting,
 * deleting and searching for single events. Questions to the user come first; then an edit opens
 * an undo step, locks the track for writing, changes the records, unlocks and closes the step. The
 * records form one array sorted by time, and two helpers restore that order after a time changes:
 * RepositionEvent moves one event alone, ShiftFollowing takes all later events along. Both send
 * the song's notices and return the event's new index, which callers must use in place of the old
 * one.
 */
#include "editing/event_editing.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "song/sub_heap.h"

namespace editing {

using song::EventRec;

namespace {

constexpr int32_t kLatestTime = song::kEndOfSong - 1;

// Takes 64 bits so that the sum of two 32-bit times arrives whole and is limited here rather than
// wrapping.
int32_t clampTime(int64_t t) { return int32_t(std::clamp<int64_t>(t, 0, kLatestTime)); }

// Type nibbles the EventType dialog offers, in its order.
constexpr int kChannelTypes[] = {0x9, 0xA, 0xB, 0xC, 0xD, 0xE};
// Bit n stands for type nibble n, the form chooseEventType expects. Nibbles 3 to 8 are not
// offered.
constexpr uint16_t kAllTypes = (1u << 0x0) | (1u << 0x1) | (1u << 0x2) | (1u << 0x9) | (1u << 0xA) |
                               (1u << 0xB) | (1u << 0xC) | (1u << 0xD) | (1u << 0xE) | (1u << 0xF);

bool isChannelType(int type) { return type >= 0x9 && type <= 0xE; }

} // namespace

// Divides a whole note, 4 * timebase, by 2 to the power k. With timebase 480 and k = 2 that is
// 1920 / 4 = 480 ticks; dotted gives 5760 / 8 = 720, triplet 3840 / 12 = 320.
int32_t NoteLength(int k, int32_t timebase, bool dotted, bool triplet)
{
    const int64_t divisor = int64_t(1) << std::clamp(k, 0, 6);
    int64_t numerator = 4 * int64_t(timebase);
    int64_t denominator = divisor;
    if (dotted) {
        numerator = 12 * int64_t(timebase);
        denominator = 2 * divisor;
    }
    if (triplet) {
        numerator *= 2;
        denominator *= 3;
    }
    // Dividing once, at the end, keeps rounding small: timebase 120, k = 6, dotted gives 1440 /
    // 128 = 11, while rounding 480 / 64 to 7 first would end at 10.
    return int32_t(numerator / denominator);
}

// The caller has already written the new time into recs[index]; oldTime serves to work out the
// shift. An event moved from 480 to 600 pushes every later one by 120 ticks.
int32_t ShiftFollowing(song::Song &song, EventRec *recs, int32_t count, int32_t index, int32_t oldTime)
{
    const int64_t d = int64_t(recs[index].time) - oldTime;
    int32_t lowest = index;
    if (d != 0) {
        for (int32_t i = index + 1; i < count; ++i)
            recs[i].time = clampTime(recs[i].time + d);
        // A later time needs no sort, since the event and all that follow move by the same amount.
        // An earlier one can pass events before it: in 0, 400, 480, 960, moving index 2 to 300
        // gives 0, 400, 300, 780, sorted to 0, 300, 400, 780 with the event now at 1.
        if (d < 0) {
            // Earlier events may now lie after the moved one: sort again, keeping the order
            // of events that share a time, and find where the moved event went.
            std::vector<int32_t> order(static_cast<size_t>(count));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [recs](int32_t a, int32_t b) { return recs[a].time < recs[b].time; });
            std::vector<EventRec> sorted(static_cast<size_t>(count));
            int32_t moved = index;
            for (int32_t i = 0; i < count; ++i) {
                sorted[size_t(i)] = recs[order[size_t(i)]];
                if (order[size_t(i)] == index)
                    moved = i;
                // Finds the first slot whose event changed, so the notice below covers everything
                // from there on.
                if (order[size_t(i)] != i)
                    lowest = std::min(lowest, i);
            }
            std::copy(sorted.begin(), sorted.end(), recs);
            index = moved;
        }
    }
    song.notify(song::EventsMoved, 0, lowest);
    song.notify(song::CurrentEventChanged, 0, index);
    return index;
}

// Puts one event back in order after its time changed and leaves all other times alone. The other
// events must already be sorted, as the binary search relies on it. In 0, 100, 200, 300, setting
// the last to 100 moves it to index 2, behind the event already at 100.
int32_t RepositionEvent(song::Song &song, EventRec *recs, int32_t count, int32_t index)
{
    const int32_t t = recs[index].time;
    // Both comparisons are strict, so an event that merely shares a neighbour's time keeps its
    // place.
    const bool early = index > 0 && recs[index - 1].time > t;
    const bool late = index + 1 < count && recs[index + 1].time < t;
    int32_t to = index;
    if (early || late) {
        const EventRec moved = recs[index];
        std::memmove(recs + index, recs + index + 1, size_t(count - index - 1) * sizeof(EventRec));
        // After the last event at or before its time, among the other count - 1 events.
        to = int32_t(std::upper_bound(recs, recs + count - 1, t,
                                      [](int32_t time, const EventRec &e) { return time < e.time; }) -
                     recs);
        std::memmove(recs + to + 1, recs + to, size_t(count - 1 - to) * sizeof(EventRec));
        recs[to] = moved;
    }
    // The notice carries 1 when only this event changed in place, and 0 with the lowest affected
    // index when events changed slots.
    if (to == index)
        song.notify(song::EventsMoved, 1, index);
    else
        song.notify(song::EventsMoved, 0, std::min(index, to));
    song.notify(song::CurrentEventChanged, 0, to);
    return to;
}

// Sets a note's length and moves the next event to the note's end, with all later events shifted
// by the same amount. A negative length means ask the user.
void EventEditor::SetDuration(int32_t index, int32_t lengthTicks)
{
    if (index < 0 || index >= eventCount())
        return;
    {
        EventRec *recs = m_song.LockTrack(track(), false);
        const EventRec e = recs[index];
        m_song.UnlockTrack(track(), false);
        if (!song::isNote(e.kind))
            return;
        if (lengthTicks < 0) {
            if (!m_dialogs)
                return;
            // The stored value is the length less one tick, so 479 is shown as 480. The
            // open-duration mark is not a length and is passed as it is.
            lengthTicks = m_dialogs->askLength(false, e.value == song::kOpenDuration ? e.value : e.value + 1, e.time);
        }
    }
    // A note lasts at least one tick; nothing else can be stored as its duration.
    if (lengthTicks < 1)
        return;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track(), true);
    const int32_t count = m_song.current().eventsUsed;
    recs[index].value = lengthTicks - 1;
    index = RepositionEvent(m_song, recs, count, index);
    if (index + 1 < count) {
        const int32_t next = index + 1;
        const int32_t oldTime = recs[next].time;
        // For a note at 960 with length 480, the next event goes to 1440; had it been at 1200,
        // everything after it moves by 240. An event that started together with the note but
        // stands after it is moved too.
        recs[next].time = clampTime(int64_t(recs[index].time) + lengthTicks);
        ShiftFollowing(m_song, recs, count, next, oldTime);
    }
    m_song.UnlockTrack(track(), true);
    m_song.UndoEnd();
    // ShiftFollowing has just announced the next event as current; this makes the note current
    // again.
    m_song.notify(song::CurrentEventChanged, 0, index);
}

void EventEditor::SetNoteValue(int32_t index, int command)
{
    if (command < kFirstNoteLengthCommand || command > kLastNoteLengthCommand)
        return;
    const auto &e = sequencer::Settings().editor;
    // The first command gives k = 0, a whole note, and each further one halves the length.
    SetDuration(index, NoteLength(command - kFirstNoteLengthCommand, m_song.timebase, e.Dotted, e.Triplet));
}

void EventEditor::InsertRest(int32_t index)
{
    if (!m_dialogs || index < 0 || index >= eventCount())
        return;
    EventRec *recs = m_song.LockTrack(track(), false);
    const int32_t time = recs[index].time;
    // Proposes the gap before the event, or for the first event its distance from the start of the
    // song.
    const int32_t proposed = index > 0 ? time - recs[index - 1].time : time;
    m_song.UnlockTrack(track(), false);
    const int32_t amount = m_dialogs->askLength(true, proposed, time);
    // Cancel returns -1 and a rest of 0 changes nothing, so both leave before an undo step is
    // opened.
    if (amount <= 0)
        return;
    m_song.UndoBegin(false);
    recs = m_song.LockTrack(track(), true);
    recs[index].time = clampTime(int64_t(time) + amount);
    ShiftFollowing(m_song, recs, m_song.current().eventsUsed, index, time);
    m_song.UnlockTrack(track(), true);
    m_song.UndoEnd();
}

// With one event selected, it joins the event before it and the later events close up behind it.
// With several, the selected ones take the time of the first and unselected events keep theirs:
// 100 selected, 150, 200 selected becomes 100, 100, 150.
void EventEditor::MakeChord()
{
    m_song.RecountEventSelection();
    if (m_song.selCount == 0 || eventCount() == 0)
        return;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track(), true);
    const int32_t count = m_song.current().eventsUsed;
    const int32_t first = m_song.selFirst;
    if (m_song.selCount == 1) {
        const int32_t oldTime = recs[first].time;
        recs[first].time = first > 0 ? recs[first - 1].time : 0;
        ShiftFollowing(m_song, recs, count, first, oldTime);
    } else {
        const int32_t time = recs[first].time;
        // Moving a selected event earlier puts it at or before its old index; the events it
        // passes move up by one, so the next unvisited event stays at i + 1.
        for (int32_t i = first + 1; i < count; ++i) {
            if (!(recs[i].flags & song::kSelectedFlag) || recs[i].time == time)
                continue;
            recs[i].time = time;
            RepositionEvent(m_song, recs, count, i);
        }
    }
    m_song.UnlockTrack(track(), true);
    m_song.UndoEnd();
}

std::vector<uint8_t> EventEditor::dataOf(const EventRec &event)
{
    std::vector<uint8_t> out;
    if (!song::hasDataBlock(event))
        return out;
    const HGLOBAL block = song::blockOf(event);
    if (const uint8_t *p = song::LockDataBlock(block)) {
        out.assign(p, p + song::DataBlockLength(block));
        song::UnlockDataBlock(block);
    }
    return out;
}

// Gets and fills the new block before freeing the old one, so a failure leaves the event and its
// old data as they were. Empty data leaves the event with block 0.
bool EventEditor::replaceData(EventRec &event, const std::vector<uint8_t> &data, bool hadBlock)
{
    HGLOBAL block = 0;
    if (!data.empty()) {
        block = m_song.NewDataBlock(track(), uint32_t(data.size()));
        if (!block)
            return false;
        std::memcpy(song::LockDataBlock(block), data.data(), data.size());
        song::UnlockDataBlock(block);
    }
    if (hadBlock)
        m_song.FreeDataBlock(track(), song::blockOf(event));
    event.value = song::blockValue(block);
    return true;
}

void EventEditor::EditEvent(int32_t index)
{
    if (!m_dialogs || index < 0 || index >= eventCount())
        return;
    EditBuffer buffer;
    {
        EventRec *recs = m_song.LockTrack(track(), false);
        buffer.event = buffer.original = recs[index];
        m_song.UnlockTrack(track(), false);
    }
    buffer.oldData = dataOf(buffer.original);
    buffer.track = track();
    if (!m_dialogs->editEvent(buffer))
        return;

    const EventRec &was = buffer.original;
    EventRec edited = buffer.event;
    // The dialog edits the event's fields; its type, selection and data handle stay ours.
    edited.kind = uint8_t((edited.kind & 0x0F) | song::eventType(was.kind));
    // For channel events the low nibble is the channel, which the dialog may change: 0xA3 returned
    // for a 0x90 event becomes 0x93. Other kinds are restored whole.
    if (!song::isChannelKind(was.kind))
        edited.kind = was.kind;
    edited.flags = was.flags;
    edited.time = clampTime(edited.time);
    const bool withData = was.kind == song::KIND_TEXT || was.kind == song::KIND_SYSEX;
    // For these kinds value refers to the data block, so whatever the dialog left there must not
    // replace it.
    if (withData)
        edited.value = was.value;

    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track(), true);
    const int32_t count = m_song.current().eventsUsed;
    if (withData && buffer.hasNewData && !replaceData(edited, buffer.newData, song::hasDataBlock(was))) {
        m_song.UnlockTrack(track(), false);
        m_song.UndoEnd();
        return;
    }
    recs[index] = edited;
    // RelStart decides whether later events keep their distance from this one. With an unchanged
    // time there is nothing to shift, so the event is only stored and announced.
    if (edited.time == was.time || !sequencer::Settings().editor.RelStart)
        RepositionEvent(m_song, recs, count, index);
    else
        ShiftFollowing(m_song, recs, count, index, was.time);
    m_song.UnlockTrack(track(), true);
    m_song.UndoEnd();
}

uint16_t EventEditor::insertableTypes() const
{
    uint16_t types = kAllTypes;
    if (track() != 0) {
        // Tempo and time signature events may be inserted in track 0 only.
        types &= uint16_t(~((1u << 0x0) | (1u << 0x1)));
        return types;
    }
    // The conductor track: channel events only where it already holds some.
    bool channelEvents = false;
    const song::TrackRec &t = m_song.tracks[0];
    if (t.events) {
        platform::GlobalPtr<EventRec> recs(t.events);
        for (int32_t i = 0; recs && i < t.eventsUsed && !channelEvents; ++i)
            channelEvents = song::isChannelKind(recs[uint32_t(i)].kind);
    } else {
        channelEvents = (t.contentFlags & song::CONTENT_CHANNEL) != 0;
    }
    if (!channelEvents)
        for (int type : kChannelTypes)
            types &= uint16_t(~(1u << type));
    return types;
}

EventRec EventEditor::prepareEvent(int type, int32_t index)
{
    EventRec from{};
    if (index >= 0 && index < eventCount()) {
        EventRec *recs = m_song.LockTrack(track(), false);
        from = recs[index];
        m_song.UnlockTrack(track(), false);
    }
    const uint8_t kindType = uint8_t(type << 4);
    EventRec e{};
    e.time = from.time;
    // The index is tested again because without a neighbour the record is all zero, and kind 0
    // would pass for a tempo event.
    if (song::eventType(from.kind) == kindType && (index >= 0 && index < eventCount())) {
        // A copy of a neighbour of the same type; text and System Exclusive start empty.
        e = from;
        e.flags = 0;
        if (kindType == song::KIND_TEMPO && e.value == 0)
            e.value = 12000;
        // A copied value would make two events refer to the same data block.
        if (kindType == song::KIND_TEXT || kindType == song::KIND_SYSEX)
            e.value = 0;
        return e;
    }
    // Takes the neighbour's channel if it has one, else the track's, else 0.
    const uint8_t channel = song::isChannelKind(from.kind) ? uint8_t(from.kind & 0x0F)
                            : m_song.current().channelUse != song::CHANNELS_NONE ? m_song.current().channel
                                                                                  : 0;
    if (isChannelType(type))
        e.kind = uint8_t(kindType | (channel & 0x0F));
    else
        e.kind = kindType;
    switch (kindType) {
    case song::KIND_TEMPO:
        e.value = 12000; // 120.00 beats per minute
        break;
    case song::KIND_TIME_SIG:
        e.data1 = 4;
        e.data2 = 2; // 4/4
        break;
    case song::KIND_TEXT:
        e.data1 = 1; // a plain text event
        break;
    case 0x90:
        e.data1 = from.data1 & 0x7F;
        e.data2 = 64;
        // One beat, stored less one tick: 479 for a timebase of 480.
        e.value = std::max<int32_t>(m_song.timebase, 1) - 1;
        break;
    case 0xA0:
    case 0xB0:
    case 0xD0:
        e.data1 = from.data1 & 0x7F;
        e.data2 = from.data2 & 0x7F;
        break;
    case 0xC0:
        e.data1 = from.data1 & 0x7F;
        e.data2 = song::kNoBank;
        break;
    case 0xE0:
        e.data1 = 0x00;
        e.data2 = 0x40; // the wheel at rest
        break;
    case song::KIND_SYSEX:
        e.data1 = 0xF0;
        break;
    }
    return e;
}

int32_t EventEditor::InsertEvent(int32_t index)
{
    if (!m_dialogs)
        return -1;
    const int slot = track();
    // Room is made before any question is asked, and the insertion below relies on it when it
    // moves the records up by one slot.
    if (m_song.EnsureCapacity(slot, m_song.current().eventsUsed + 1) != 0) {
        platform::ShowMessage(MSG_NO_ROOM_FOR_EVENT);
        return -1;
    }
    const uint16_t enabled = insertableTypes();
    int preselected = m_lastChosen;
    // The last choice may not be allowed in this track, for instance a tempo event outside track
    // 0; a note or, in track 0, a tempo event is proposed instead.
    if (!(enabled & (1u << preselected)))
        preselected = slot != 0 ? 0x9 : 0x0;
    const int type = m_dialogs->chooseEventType(false, enabled, preselected);
    if (type < 0 || type > 0xF || !(enabled & (1u << type)))
        return -1;
    m_lastChosen = type;

    EditBuffer buffer;
    buffer.event = buffer.original = prepareEvent(type, index);
    buffer.inserting = true;
    buffer.track = slot;
    if (!m_dialogs->editEvent(buffer))
        return -1;
    EventRec e = buffer.event;
    e.kind = isChannelType(type) ? uint8_t((type << 4) | (e.kind & 0x0F)) : uint8_t(type << 4);
    e.flags = 0;
    e.time = clampTime(e.time);
    const bool withData = e.kind == song::KIND_TEXT || e.kind == song::KIND_SYSEX;
    if (withData)
        e.value = 0;

    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(slot, true);
    song::TrackRec &t = m_song.tracks[size_t(slot)];
    if (withData && buffer.hasNewData && !replaceData(e, buffer.newData, false)) {
        m_song.UnlockTrack(slot, false);
        m_song.UndoEnd();
        platform::ShowMessage(MSG_NO_ROOM_FOR_EVENT);
        return -1;
    }
    const int32_t count = t.eventsUsed;
    int32_t at;
    // At the same time as the event at index, the new one goes before it; otherwise it goes behind
    // all events at or before its time. With events at 0, 480, 480, a new one at 480 lands at 1
    // for index 1, but at 3 for index 0.
    if (index >= 0 && index < count && recs[index].time == e.time)
        at = index;
    else
        at = int32_t(std::upper_bound(recs, recs + count, e.time,
                                      [](int32_t time, const EventRec &r) { return time < r.time; }) -
                     recs);
    std::memmove(recs + at + 1, recs + at, size_t(count - at) * sizeof(EventRec));
    recs[at] = e;
    t.eventsUsed = count + 1;
    m_song.notify(song::EventInserted, 0, at);
    m_song.UnlockTrack(slot, true);
    m_song.UndoEnd();
    return at;
}

void EventEditor::DeleteSelectedEvents()
{
    m_song.RecountEventSelection();
    if (m_song.selCount == 0 || eventCount() == 0)
        return;
    int32_t remaining = m_song.selCount;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track(), true);
    song::TrackRec &t = m_song.current();
    // After a deletion i stays, because the next event has slid into that slot. Counting down the
    // selected events ends the loop without scanning the rest of the track.
    for (int32_t i = m_song.selFirst; i < t.eventsUsed && remaining > 0;) {
        if (!(recs[i].flags & song::kSelectedFlag)) {
            ++i;
            continue;
        }
        // The block must be freed while the record still holds its handle; the move below
        // overwrites it.
        if (song::hasDataBlock(recs[i]))
            m_song.FreeDataBlock(track(), song::blockOf(recs[i]));
        std::memmove(recs + i, recs + i + 1, size_t(t.eventsUsed - i - 1) * sizeof(EventRec));
        --t.eventsUsed;
        // Clears the vacated last slot, which would otherwise keep a copy of the last event and
        // its handle.
        std::memset(&recs[t.eventsUsed], 0, sizeof(EventRec));
        --remaining;
        m_song.notify(song::EventDeleted, 0, i);
    }
    m_song.selCount = m_song.selFirst = m_song.selLast = 0;
    m_song.UnlockTrack(track(), true);
    m_song.UndoEnd();
}

// Direction 0 asks for a type and searches forward; other values repeat the search for the type
// last searched, backward if negative. Returns -1 when cancelled or when nothing matches.
int32_t EventEditor::SearchEvent(int32_t from, int direction)
{
    if (direction == 0) {
        if (!m_dialogs)
            return -1;
        const int type = m_dialogs->chooseEventType(true, kAllTypes, m_lastChosen);
        if (type < 0 || type > 0xF || !(kAllTypes & (1u << type)))
            return -1;
        m_lastChosen = type;
        // Kept apart from m_lastChosen, which InsertEvent also sets, so an insertion does not
        // change what a repeated search looks for.
        m_searchType = type;
    }
    const int32_t count = eventCount();
    int32_t found = -1;
    if (count > 0) {
        platform::GlobalPtr<EventRec> recs(m_song.current().events);
        const int step = direction < 0 ? -1 : 1;
        // The event at from is itself skipped. Passing -1 going forward starts at event 0, and
        // passing count going backward starts at the last event.
        for (int32_t i = std::clamp<int32_t>(from, -1, count) + step; recs && i >= 0 && i < count; i += step)
            if (song::eventType(recs[uint32_t(i)].kind) == uint8_t(m_searchType << 4)) {
                found = i;
                break;
            }
    }
    if (found < 0)
        platform::ShowMessage(MSG_NOT_FOUND);
    return found;
}

} // namespace editing

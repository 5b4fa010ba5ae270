/*
 * Turns the current track's events into rows of placed text and keeps the state of a scrolling
 * list over them. Keys, presses, drags and auto-scroll steps come down to one event index, which
 * goes to selectAlone and then to moveCursor; song and frame messages enter through notify, which
 * resets the view or shifts it. Changes gather in m_repaintAll and m_dirty until the painter has
 * read them and calls takeRepaint. The event count is read from the track at each use, so after
 * events vanish the top row and cursor must be clamped again.
 */
#include "windows/event_list/event_list_logic.h"

#include <algorithm>
#include <cstdio>

#include "editing/event_text.h"
#include "patch_names/patch_names.h"
#include "platform/global_memory.h"
#include "settings/settings.h"
#include "song/sub_heap.h"

namespace windows::eventlist {

using song::EventRec;

namespace {

std::string format(const char *f, long a, long b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, f, a, b);
    return text;
}

} // namespace

std::vector<Field> RowFields(song::Song &song, int32_t index, int maxChars)
{
    std::vector<Field> fields;
    const song::TrackRec &t = song.current();
    if (!t.events || index < 0 || index >= t.eventsUsed)
        return fields;
    // The record is copied in its own scope, so the calls below work without holding a pointer
    // into the track's block.
    EventRec e;
    {
        platform::GlobalPtr<EventRec> recs(t.events);
        e = recs[uint32_t(index)];
    }
    const auto &settings = sequencer::Settings().editor;
    fields.push_back({kTimeColumn, kTimeWidth, song.FormatTime(e.time, true)});
    if (song::isChannelKind(e.kind))
        fields.push_back({kChannelColumn, kChannelWidth, format("%ld", (e.kind & 0x0F) + 1)});
    fields.push_back({kTypeColumn, 0, editing::EventKindName(e)});
    const bool flats = editing::FlatsForKey(song.songKey);
    const auto noteFields = [&] {
        fields.push_back({26, 0, editing::NoteNameText(e.data1 & 0x7F, flats)});
        fields.push_back({29, 2, format("%2ld", editing::NoteOctave(e.data1 & 0x7F, settings.MiddleC))});
        fields.push_back({33, 3, format("%ld", e.data2)});
    };
    switch (song::eventType(e.kind)) {
    case song::KIND_TEMPO: {
        // Tempo is kept in hundredths: 12005 gives 120 and 5, and %02lu makes that 120.05, not
        // 120.5.
        const unsigned long v = uint16_t(e.value);
        fields.push_back({kValueColumn, 7, format("%3lu.%02lu", long(v / 100), long(v % 100))});
        break;
    }
    case song::KIND_TIME_SIG:
        // data2 is a power of two: 6 and 3 read 6/8. The cap of 30 keeps the shift inside a 32-bit
        // long.
        fields.push_back({kValueColumn, 0, format("%ld/%ld", e.data1, 1L << std::min<int>(e.data2, 30))});
        break;
    case song::KIND_TEXT: {
        std::string text;
        if (song::hasDataBlock(e)) {
            const HGLOBAL block = song::blockOf(e);
            if (const uint8_t *p = song::LockDataBlock(block)) {
                text.assign(reinterpret_cast<const char *>(p), song::DataBlockLength(block));
                song::UnlockDataBlock(block);
            }
            // The block ends with the text's zero.
            text = text.substr(0, text.find('\0'));
            fields.push_back({kValueColumn, 0, text, true});
        } else {
            fields.push_back({kValueColumn, 0, "Empty"});
        }
        break;
    }
    case 0x90: {
        noteFields();
        // The stored value is one below the length, so 95 is shown as a length of 96.
        // kOpenDuration is no length and is tested before the addition.
        const std::string length =
            e.value == song::kOpenDuration ? std::string("?") : std::string(song.FormatTime(e.value + 1, false));
        fields.push_back({36, 12, length});
        break;
    }
    case 0xA0:
        noteFields();
        break;
    case 0xB0: {
        fields.push_back({kValueColumn, 3, format("%ld", e.data2)});
        const char *name = editing::ControllerName(e.data1 & 0x7F);
        char text[64];
        if (name)
            std::snprintf(text, sizeof text, "%d: %s", e.data1, name);
        else
            std::snprintf(text, sizeof text, "#%d", e.data1);
        fields.push_back({31, 0, text});
        break;
    }
    case 0xC0: {
        // PatchBse shifts only the shown number; the name lookup gets the raw bytes, so data1 5
        // with data2 2 asks for 517.
        fields.push_back({kValueColumn, 3, format("%ld", (e.data1 & 0x7F) + settings.PatchBse)});
        if (e.data2 < 128)
            fields.push_back({30, 4, format("%ld", e.data2)});
        fields.push_back({35, 0,
                          sequencer::PatchNameString(t.port, e.kind & 0x0F, uint16_t(e.data1 | (e.data2 << 8)), false)});
        break;
    }
    case 0xD0:
        fields.push_back({kValueColumn, 3, format("%ld", e.data1)});
        break;
    case 0xE0:
        // Two 7-bit halves make 0 to 16383, shown around the centre 8192: data1 0 with data2 64
        // reads 0.
        fields.push_back({kValueColumn, 5, format("%ld", long(e.data1 & 0x7F) + (e.data2 & 0x7F) * 128 - 8192)});
        break;
    case song::KIND_SYSEX: {
        if (!song::hasDataBlock(e)) {
            fields.push_back({kValueColumn, 0, "Empty"});
            break;
        }
        const HGLOBAL block = song::blockOf(e);
        const uint32_t n = song::DataBlockLength(block);
        std::string text = e.data1 == 0xF0 ? "F0 " : "";
        const int room = std::max(maxChars - kValueColumn, 0);
        // Three characters a byte; a message that does not fit ends with its byte count.
        const std::string tail = " (" + std::to_string(n + (e.data1 == 0xF0 ? 1 : 0)) + " bytes)";
        // With maxChars 54 there is room for 28 characters: a leading F0 and 8 more bytes take 27
        // and fit, while 9 more would take 30.
        const bool fits = int(text.size() + 3 * n) <= room;
        if (const uint8_t *p = song::LockDataBlock(block)) {
            for (uint32_t i = 0; i < n; ++i) {
                // Keeps space for this byte, the one-character ellipsis and the tail. In the
                // 9-byte case the tail has 11 characters, so four bytes are written and the text
                // ends at 15 + 1 + 11 = 27.
                if (!fits && int(text.size() + 3 + tail.size() + 1) > room)
                    break;
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", p[i]);
                text += hex;
            }
            song::UnlockDataBlock(block);
        }
        if (!fits)
            text += "\xE2\x80\xA6" + tail;
        fields.push_back({kValueColumn, 0, text});
        break;
    }
    default:
        break;
    }
    return fields;
}

int32_t EventListView::eventCount() const
{
    const song::TrackRec &t = m_song.current();
    return t.events ? t.eventsUsed : 0;
}

int32_t EventListView::maxTop() const { return std::max<int32_t>(0, eventCount() - m_rows); }

int32_t EventListView::eventOfRow(int row) const
{
    const int64_t i = int64_t(m_top) + row;
    return row >= 0 && i < eventCount() ? int32_t(i) : -1;
}

int EventListView::rowOfEvent(int32_t index) const
{
    return index >= m_top && index < int64_t(m_top) + m_rows ? int(index - m_top) : -1;
}

EventRec EventListView::event(int32_t index) const
{
    platform::GlobalPtr<EventRec> recs(m_song.current().events);
    return recs[uint32_t(index)];
}

void EventListView::markEvent(int32_t index)
{
    if (index >= 0 && rowOfEvent(index) >= 0)
        m_dirty.insert(index);
}

void EventListView::takeRepaint()
{
    m_repaintAll = false;
    m_dirty.clear();
}

// A taller window lowers maxTop: with 100 events at top 85, going from 15 to 20 rows pulls the top
// back to 80.
void EventListView::setRows(int rows)
{
    m_rows = std::max(rows, 1);
    if (m_top > maxTop())
        setTop(maxTop());
    m_repaintAll = true;
}

bool EventListView::setTop(int32_t top)
{
    top = std::clamp<int32_t>(top, 0, maxTop());
    if (top == m_top)
        return false;
    m_top = top;
    m_repaintAll = true;
    return true;
}

// The first selected event becomes the top row unless too few events follow it: of 100 events in
// 15 rows, event 40 starts the window, while event 95 leaves the top at 85. An empty track ends
// with cursor 0, not -1.
void EventListView::reset()
{
    m_cursor = 0;
    m_drag = m_anchor = -1;
    if (m_song.current().events && m_song.selCount > 0)
        m_cursor = m_song.selFirst;
    if (m_cursor >= eventCount())
        m_cursor = eventCount() > 0 ? eventCount() - 1 : 0;
    m_top = std::max<int32_t>(std::min<int32_t>(m_cursor, eventCount() - m_rows), 0);
    m_repaintAll = true;
}

// Moves as little as needed: from top 0 with 15 rows, event 20 becomes the last row at top 6, and
// an event above the window becomes the first row.
void EventListView::scrollTo(int32_t index)
{
    if (index >= int64_t(m_top) + m_rows)
        setTop(std::min<int32_t>(index - m_rows + 1, eventCount() - m_rows));
    else if (index < m_top)
        setTop(std::min<int32_t>(index, eventCount() - m_rows));
}

void EventListView::moveCursor(int32_t index, bool notify)
{
    markEvent(m_cursor);
    m_cursor = -1;
    if (index < 0 || index >= eventCount())
        return;
    m_cursor = index;
    markEvent(index);
    scrollTo(index);
    markEvent(index);
    // Callbacks come last, when cursor and top are settled. Moves that answer a song or frame
    // message pass false, or CurrentEventChanged would be sent out again for a move already
    // reported.
    if (notify) {
        if (soundEvent)
            soundEvent(event(index));
        if (notifyFrame)
            notifyFrame(song::CurrentEventChanged, 0, index);
    }
}

void EventListView::selectAlone(int32_t index)
{
    m_song.ClearEventSelection();
    m_song.SelectEvent(index);
    markEvent(index);
}

void EventListView::cursorKey(int command)
{
    const int32_t count = eventCount();
    if (count == 0)
        return;
    // With no cursor the keys start from event 0. Page keys move one row less than the window, so
    // a row of the old page stays visible.
    int64_t target = m_cursor < 0 ? 0 : m_cursor;
    switch (command) {
    case CMD_CURSOR_UP: target -= 1; break;
    case CMD_CURSOR_DOWN: target += 1; break;
    case CMD_CURSOR_END: target = count - 1; break;
    case CMD_CURSOR_HOME: target = 0; break;
    case CMD_PAGE_UP: target -= std::max(m_rows - 1, 1); break;
    case CMD_PAGE_DOWN: target += std::max(m_rows - 1, 1); break;
    default: return;
    }
    const int32_t index = int32_t(std::clamp<int64_t>(target, 0, count - 1));
    selectAlone(index);
    moveCursor(index, true);
    m_anchor = index;
}

void EventListView::pressRow(int row)
{
    const int32_t index = eventOfRow(row);
    if (index < 0)
        return;
    selectAlone(index);
    moveCursor(index, true);
    m_anchor = m_drag = index;
}

// Moves within one row return early, so the event is not sounded again at each mouse move.
void EventListView::dragToRow(int row)
{
    if (m_drag < 0)
        return;
    const int32_t index = eventOfRow(std::clamp(row, 0, m_rows - 1));
    if (index < 0 || index == m_drag)
        return;
    selectAlone(index);
    moveCursor(index, true);
    m_anchor = m_drag = index;
}

void EventListView::autoScroll(int direction)
{
    if (m_drag < 0 || eventCount() == 0)
        return;
    int32_t index;
    if (direction < 0) {
        setTop(m_top - 1);
        index = m_top;
    } else {
        // The last whole row: taking the partly shown row below it would scroll a second
        // row through the cursor routine, and the drag would run two rows a step.
        setTop(m_top + 1);
        index = std::min<int32_t>(m_top + m_rows - 1, eventCount() - 1);
    }
    // Once the drag has reached either end of the list, setTop changes nothing and the index
    // repeats, so the step ends here.
    if (index == m_drag)
        return;
    selectAlone(index);
    moveCursor(index, false);
    m_anchor = m_drag = index;
}

void EventListView::playCursor(int32_t played)
{
    const int32_t count = eventCount();
    if (played < 0 || count == 0)
        return;
    // The engine counts the track's name and instrument events, which are no records here.
    const song::TrackRec &t = m_song.current();
    // Each counts once when its text is not empty: with both set, played 12 is record 10.
    int32_t index = played - (t.name[0] ? 1 : 0) - (t.instrument[0] ? 1 : 0);
    index = std::clamp<int32_t>(index, 0, count - 1);
    selectAlone(index);
    m_anchor = index;
    // An event out of view goes to the top row, so the events after it can play without scrolling.
    // This comes before moveCursor, whose scrollTo would put a later event on the last row.
    if (rowOfEvent(index) < 0)
        setTop(std::min<int32_t>(index, count - m_rows));
    moveCursor(index, false);
}

// Scrolls without touching cursor or selection, and needs records in time order. For times 0, 96,
// 96, 192 and position 100 the search stops at 3 and event 2 is taken. The position is stored even
// for an empty track, because notify uses it after a later reset.
void EventListView::positionChanged(int32_t ticks)
{
    m_lastPosition = ticks;
    const int32_t count = eventCount();
    if (count == 0)
        return;
    platform::GlobalPtr<EventRec> recs(m_song.current().events);
    // The last event that starts before the position (the first one when none does).
    const EventRec *first = recs.get();
    const EventRec *at =
        std::lower_bound(first, first + count, ticks, [](const EventRec &e, int32_t t) { return e.time < t; });
    const int32_t index = std::max<int32_t>(int32_t(at - first) - 1, 0);
    if (rowOfEvent(index) < 0)
        setTop(std::min<int32_t>(index, count - m_rows));
}

void EventListView::notify(unsigned message, uint32_t wParam, int32_t lParam, bool running)
{
    switch (message) {
    case kSelectTrack:
    case song::SongChanged:
        reset();
        m_eventNotice = false;
        if (running)
            positionChanged(m_lastPosition);
        break;
    case song::TrackChanged:
        // A change of the current track that no event notice described: read it again.
        if (lParam == m_song.currentTrack && !m_eventNotice)
            reset();
        // Spent by this TrackChanged, whichever track it names; a later one for the current track
        // resets the view unless another event notice comes first.
        m_eventNotice = false;
        break;
    case song::EventsMoved:
        m_eventNotice = true;
        if (wParam == 1)
            markEvent(lParam);
        else
            m_repaintAll = true;
        break;
    case song::EventDeleted:
        m_eventNotice = true;
        m_repaintAll = true;
        // Passing the same top clamps it to the shorter list. If no event is left, the cursor call
        // below gets -1 and leaves no cursor.
        setTop(m_top);
        if (m_cursor >= eventCount())
            moveCursor(eventCount() - 1, false);
        break;
    case song::EventInserted:
        m_eventNotice = true;
        m_repaintAll = true;
        setTop(m_top);
        selectAlone(lParam);
        moveCursor(lParam, false);
        break;
    case song::CurrentEventChanged:
        moveCursor(lParam, false);
        break;
    case song::EventSelectionChanged:
        // Here the event index comes in wParam, not in lParam as for CurrentEventChanged.
        markEvent(int32_t(wParam));
        break;
    case song::TimeSigMapChanged:
        m_repaintAll = true;
        break;
    case kPlayCursor:
        if (wParam == 0 && running)
            playCursor(lParam);
        break;
    case kPositionChanged:
        positionChanged(lParam);
        m_repaintAll = true;
        break;
    default:
        break;
    }
}

} // namespace windows::eventlist

// What the Event List decides without drawing anything: the text of each row and where
// its fields lie (in character columns), which event a row shows, the view's top row and
// cursor, how keys, clicks and drags move the cursor and the single selection, and how
// the song's notifications and the play position move the view. The widget in
// event_list_window.h paints these rows and routes events here. Sequencer thread only.
//
// The view holds no event data: every row is read from the current track's records when
// it is drawn. Row i of the window shows event top + i.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "song/song.h"

namespace windows::eventlist {

// Messages the Event List hears besides the song's own (song/event_rec.h).
constexpr unsigned kSelectTrack = 1224;
constexpr unsigned kPlayCursor = 1230;
constexpr unsigned kPositionChanged = 1234;
constexpr unsigned kStatusBaseId = 3;

// The Event List's own key commands, and Space.
enum KeyCommand : int {
    CMD_CURSOR_UP = 917,
    CMD_CURSOR_DOWN = 918,
    CMD_CURSOR_END = 919,
    CMD_CURSOR_HOME = 920,
    CMD_PAGE_UP = 921,
    CMD_PAGE_DOWN = 922,
    CMD_SPACE = 929,
    CMD_PLAY_STOP = 913,
};

// Columns of a row, in average character widths from the row's left edge.
constexpr int kTimeColumn = 0, kTimeWidth = 12;
constexpr int kChannelColumn = 13, kChannelWidth = 3;
constexpr int kTypeColumn = 17;
constexpr int kValueColumn = 26;
// Width of a new window: 54 characters of rows, 15 rows.
constexpr int kWindowChars = 54;
constexpr int kWindowRows = 15;

// One piece of a row: its text at a character column, right-aligned in `width` characters
// or, with width 0, left-aligned and running to the row's end.
struct Field {
    int column = 0;
    int width = 0;
    std::string text;
    bool songBytes = false; // the bytes of a text event, shown as the song's text
    bool operator==(const Field &) const = default;
};

// The fields of the row that shows event `index` of the current track. maxChars limits a
// System Exclusive dump to what the row can show.
std::vector<Field> RowFields(song::Song &song, int32_t index, int maxChars = 200);

// The view: top row, cursor, drag state and the play position it follows.
class EventListView {
public:
    explicit EventListView(song::Song &song) : m_song(song) {}

    // To the frame: CurrentEventChanged when the user moved the cursor.
    std::function<void(unsigned message, uint32_t wParam, int32_t lParam)> notifyFrame;
    // Sounds an event the user chose (set while Sound Event is on).
    std::function<void(const song::EventRec &)> soundEvent;

    int32_t top() const { return m_top; }
    int32_t cursor() const { return m_cursor; }
    int32_t anchor() const { return m_anchor; }
    int32_t dragIndex() const { return m_drag; }
    int rows() const { return m_rows; }
    int32_t lastPosition() const { return m_lastPosition; }
    int32_t eventCount() const;
    // The scroll bar's range is 0 .. maxTop().
    int32_t maxTop() const;
    // The event of a visible row, or -1 past the last event.
    int32_t eventOfRow(int row) const;
    // The row showing an event, or -1 when it is not in view.
    int rowOfEvent(int32_t index) const;

    // What to redraw since the last takeRepaint(): everything, or some events' rows.
    bool repaintAll() const { return m_repaintAll; }
    const std::set<int32_t> &dirtyEvents() const { return m_dirty; }
    void takeRepaint();

    // Whole rows in the window (at least 1).
    void setRows(int rows);
    // The view of a newly chosen track or song: cursor on the first selected event (else
    // the first event), shown from the top.
    void reset();
    // Scrolls so that `top` is the first row; clamped. True when it changed.
    bool setTop(int32_t top);
    // The cursor routine: redraws the old and new cursor rows and scrolls the new one into
    // view. A negative index leaves no cursor; one past the last event changes nothing
    // more. With notify, the event is sounded and CurrentEventChanged sent.
    void moveCursor(int32_t index, bool notify);
    // Clears the track's selection and selects one event.
    void selectAlone(int32_t index);

    // Up, Down, End, Home, Page Up, Page Down (917-922).
    void cursorKey(int command);
    // The mouse, in rows of the window (may lie outside 0 .. rows - 1 while dragging).
    void pressRow(int row);
    // A drag moved to a row inside the window.
    void dragToRow(int row);
    // One step of the auto-scroll while the pointer is above (-1) or below (1) the window.
    void autoScroll(int direction);
    void release() { m_drag = -1; }

    // The song's notifications and the frame's (SelectTrack, PlayCursor, PositionChanged).
    // running: a pass plays.
    void notify(unsigned message, uint32_t wParam, int32_t lParam, bool running);
    // The events the engine has played on the current track, as its last index.
    void playCursor(int32_t played);
    void positionChanged(int32_t ticks);

private:
    void markEvent(int32_t index);
    song::EventRec event(int32_t index) const;
    void scrollTo(int32_t index);

    song::Song &m_song;
    int32_t m_top = 0;
    int32_t m_cursor = -1;
    int m_rows = 1;
    int32_t m_drag = -1;
    int32_t m_anchor = -1;
    int32_t m_lastPosition = 0;
    // An event-level notice (moved, deleted, inserted) came since the last TrackChanged:
    // that TrackChanged needs no reset of the view.
    bool m_eventNotice = false;
    bool m_repaintAll = true;
    std::set<int32_t> m_dirty;
};

} // namespace windows::eventlist

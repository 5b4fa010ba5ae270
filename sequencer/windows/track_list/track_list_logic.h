// What the Track List decides without drawing anything: its nine columns and their pixel
// positions, the text of every cell, hit tests, how keys, characters and clicks move the
// row and column cursors, what a cell's action is, how an in-place edit is committed,
// mute and solo, and the checks before a patch is assigned. The widget in
// track_list_window.h paints these and routes events to them.
//
// One row per track slot: rows 0 .. trackCount - 1 are the tracks (row 0 the conductor
// track), the row after them is the new-track row (the empty slot that becomes a track
// as soon as anything is written into it). Sequencer thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

namespace windows::tracklist {

// Notification sent to the frame when the user picks a row; the frame makes that track
// current and answers with the same message carrying the new current index.
constexpr unsigned kSelectTrack = 1224;

// Commands of the Track List (besides the Edit menu's 113-119).
constexpr int CMD_MUTE = 911;      // toggle the mute of the selected track
constexpr int CMD_SOLO = 912;      // solo the cursor row's track
constexpr int CMD_PLAY_STOP = 913; // space: play, or stop while running
constexpr int kListId = 9000;
constexpr int kEditId = 9010;
constexpr unsigned kStatusBaseId = 1; // "Press F1 for Help"

enum Column : int {
    COL_INDEX,
    COL_NAME,
    COL_INSTRUMENT,
    COL_CHAN,
    COL_PORT,
    COL_PATCH,
    COL_MUTE,
    COL_TIME,
    COL_EVENTS,
    kColumnCount
};

enum class Editable { No, InPlace, ByDialog, Toggles };
enum class Align { Left, Right };

struct ColumnSpec {
    const char *header;  // the mute column's header is the check mark of the symbol font
    int widthChars;      // in average character widths of the bold font
    Editable editable;
    Align align;
    int editLength;      // characters the in-place edit accepts; 0 when not edited in place
};
extern const ColumnSpec kColumns[kColumnCount];

// The check mark as the symbol font codes it; the widget draws it as a check mark glyph.
constexpr char kCheckMark = char(0xFC);

// Pixel positions of the columns, from the bold font's average character width. Each
// column starts one character after the previous one ends; the vertical line between two
// columns sits half a character after a column's end.
class ColumnLayout {
public:
    explicit ColumnLayout(int charWidth);
    int charWidth() const { return m_cw; }
    int x(int c) const { return m_x[c]; }
    int width(int c) const { return m_w[c]; }
    // x of the vertical line after column c.
    int border(int c) const { return m_x[c] + m_w[c] + m_cw / 2; }
    // Horizontal span of the cursor cell's highlight and focus rectangle: from just right
    // of the previous line to just left of this column's line (inclusive ends).
    int cellLeft(int c) const { return m_x[c] + m_cw / 2 - m_cw + 1; }
    int cellRight(int c) const { return border(c) - 1; }
    // Span of the header panel of column c: from the previous line to this column's line.
    int headerLeft(int c) const { return c == 0 ? 0 : border(c - 1); }
    int headerRight(int c) const { return border(c); }
    // The column whose range x(c) <= px < x(c) + width(c) holds px; -1 in a gap or outside.
    int columnAt(int px) const;
    // Width of the window: both frame borders, the scroll bar, and the columns up to the
    // last line.
    int windowWidth(int frameWidth, int scrollBarWidth) const;
    static int windowHeight(int frameHeight, int captionHeight, int lineHeight)
    {
        return 2 * frameHeight + captionHeight + 11 * lineHeight + 26;
    }

private:
    int m_cw;
    int m_x[kColumnCount];
    int m_w[kColumnCount];
};

// Geometry in rows: the header strip and the row height, from the bold font's line height.
inline int HeaderHeight(int lineHeight) { return lineHeight + 4; }   // the line under it lies here
inline int ListTop(int lineHeight) { return lineHeight + 5; }
inline int RowHeight(int lineHeight) { return lineHeight + 2; }

// Rows of the list: every track and the new-track row. With 64 tracks the table has no
// new-track slot, so there is no row for it.
int RowCount(const song::Song &song);
inline bool RowIsTrack(const song::Song &song, int row) { return row >= 0 && row < song.trackCount; }

// The patch shown for a track: none (255) without channel events, several (254) when the
// events use several channels, else the track's patch.
uint8_t DisplayPatch(const song::TrackRec &track);
// Length of a track: beats rounded up with the beats-only time format; otherwise the
// measure in which the track ends, plus one when it does not end at a measure's start.
std::string TrackLengthText(song::Song &song, int track);

struct Cell {
    std::string text;
    bool symbol = false; // the check mark, drawn in the symbol font
};
Cell CellText(song::Song &song, int row, int column);

// ---- Cursor movement ----------------------------------------------------------------

enum class Key { Right, Tab, Left, Enter, Up, Down, PageUp, PageDown, Home, End, Other };

struct ListCursor {
    int row = -1;   // the list's selection; -1 none
    int column = 1; // column cursor, Name at first
};

struct KeyOutcome {
    bool consumed = false;   // the list does not process the key itself
    bool redrawRow = false;  // the column cursor moved
    bool cellAction = false; // start the cursor cell's action with code 13 (Enter)
};
// A key pressed in the list: Right and Tab move the column cursor right (after the last
// comes the first), Left moves it left; Enter starts the cell action and then goes on to
// the list. Everything else is the list's own.
KeyOutcome ListKeyDown(ListCursor &cursor, Key key);
// The list's own movement of the cursor row (Up, Down, Page Up/Down by pageRows, Home, End),
// kept within 0 .. rowCount - 1; with no cursor row yet, any of them selects row 0.
int MoveCursorRow(Key key, int row, int rowCount, int pageRows);
// A printable character other than space starts the cell action with it.
inline bool CharStartsAction(int ch) { return ch >= 33 && ch <= 126; }
// ... and, except in the mute column, becomes the first character typed into the edit.
inline bool CharGoesToEdit(int column) { return column != COL_MUTE; }
// A button pressed over column range moves the column cursor there; a gap keeps it.
void MouseDown(ListCursor &cursor, const ColumnLayout &layout, int x);

// Codes of the cell action besides a character.
constexpr int kCodeDoubleClick = 0;
constexpr int kCodeRightDoubleClick = 1;
constexpr int kCodeEnter = 13;

enum class CellActionKind { None, Mute, Solo, ActivateEventList, SelectPatch, BeginEdit };
CellActionKind CellAction(int column, int code, bool running);

// ---- Selection and editing ----------------------------------------------------------

// The next existing track after `after` (-1: from the first) whose row is selected, or -1.
int NextSelectedTrack(const song::Song &song, const ListCursor &cursor, int after);
// True when the list has a cursor row and, unless allowNewRow, it is an existing track.
bool CursorRowIsTrack(const song::Song &song, const ListCursor &cursor, bool allowNewRow);

// The text an in-place edit starts with: name, instrument, channel + 1 or port + 1.
std::string EditStartText(const song::TrackRec &track, int column);
// A channel or port as typed: a decimal number (blanks around it allowed); anything else
// reads as 0.
int ParseNumber(const std::string &text);
// Commits an in-place edit of a column (1-4) to a track. Name and instrument are copied
// (32 characters at most) when they differ; the channel (1-16 typed, clamped) moves all of
// the track's channel events there as one undo step; the port is clamped to the output
// ports. Changes go through MarkTrackChanged, so the frame hears TrackChanged.
void CommitEdit(song::Song &song, int track, int column, const std::string &text, int outputPortCount);

// ---- Mute and solo ------------------------------------------------------------------

// Solo: when some track other than soloTrack plays, mute every other track and unmute
// soloTrack; when all others are muted already, unmute every track. soloTrack may be the
// new-track row, which is never written. Returns the tracks whose mute changed.
std::vector<int> Solo(song::Song &song, int soloTrack);

// ---- Patch assignment ---------------------------------------------------------------

// 0 when a patch can be assigned to the selected track, else the message to show:
// 8043 no track selected, 8044 data on several channels, 8045 different patch-name sets.
unsigned CheckPatchAssignment(const song::Song &song, const ListCursor &cursor);

// ---- Track edits --------------------------------------------------------------------

// Makes the track's program changes use its patch and bank: the first one takes them, the
// later ones go, and a track without one gets one at time 0 on its channel, ahead of the
// channel events there. Inside the caller's undo step. Returns 0, or 1 when there was no
// room for the new record (message 8025 shown, track unchanged).
int AssignPatch(song::Song &song, int track);

} // namespace windows::tracklist

// Editing the current track one event at a time: edit, insert, delete, step-time lengths
// and rests, chords, and searching by event type. Each change is one undo step, keeps the
// track's records in time order and sends the song's notifications (EventInserted,
// EventDeleted, EventsMoved, CurrentEventChanged, then TrackChanged from the unlock), so
// every window redraws at once. Questions to the user go through EventDialogs. Headless;
// sequencer thread only.
#pragma once

#include <cstdint>

#include "editing/event_dialogs.h"
#include "song/song.h"

namespace editing {

// The Event menu's note-length commands: Whole (131) to Sixty-fourth (137).
constexpr int kFirstNoteLengthCommand = 131;
constexpr int kLastNoteLengthCommand = 137;

// Message numbers raised by the editing routines.
constexpr unsigned MSG_NO_ROOM_FOR_EVENT = 8025; // "There's no room to insert another event..."
constexpr unsigned MSG_NOT_FOUND = 8026;         // "Not found."

// Length in ticks of note value k (0 whole ... 6 sixty-fourth): 4 beats over 2^k. Dotted
// adds half (12 over 2 * 2^k), Triplet takes two thirds (numerator doubled, divisor
// tripled); the one integer division comes last, so both together give the plain length.
int32_t NoteLength(int k, int32_t timebase, bool dotted, bool triplet);

// Moves the events after the one at `index` (whose time just changed from oldTime) by the
// same amount. When they moved earlier, the whole array is re-sorted (stably: events of one
// time keep their order). Sends EventsMoved (lowest affected index) and
// CurrentEventChanged; returns the moved event's index afterwards.
int32_t ShiftFollowing(song::Song &song, song::EventRec *recs, int32_t count, int32_t index, int32_t oldTime);

// Puts the event at `index` back in time order if it left it: after the last event whose
// time is at or below its own. Sends EventsMoved (wParam 1 when it kept its index) and
// CurrentEventChanged; returns the new index.
int32_t RepositionEvent(song::Song &song, song::EventRec *recs, int32_t count, int32_t index);

// The editing routines on the song's current track. The selection is the selected bit of
// each record (song.selCount counts it).
class EventEditor {
public:
    // dialogs may be null: the routines that must ask then do nothing.
    EventEditor(song::Song &song, EventDialogs *dialogs) : m_song(song), m_dialogs(dialogs) {}
    void setDialogs(EventDialogs *dialogs) { m_dialogs = dialogs; }
    EventDialogs *dialogs() const { return m_dialogs; }

    // Sets a note's length (ticks, at least 1) or, with lengthTicks -1, asks for it. Only
    // notes change. A following event moves to the note's end and the rest of the track
    // with it, so notes entered one after another lie end to end (step time).
    void SetDuration(int32_t index, int32_t lengthTicks);
    // Command 131-137 on the event at index, with the Dotted and Triplet settings.
    void SetNoteValue(int32_t index, int command);
    // Delays the event at index and everything after it by a rest, asked for with the gap
    // to the event before it proposed.
    void InsertRest(int32_t index);
    // One selected event: moved to the time of the one before it (0 for the first), with
    // everything after it. Several: each selected event takes the first one's time.
    void MakeChord();
    // The dialog of the event's type; the event is rewritten on Ok.
    void EditEvent(int32_t index);
    // Asks a type, prepares a new event from the event at index (-1: none), lets the user
    // edit it and inserts it. Returns its index, or -1 when nothing was inserted.
    int32_t InsertEvent(int32_t index);
    void DeleteSelectedEvents();
    // direction 0: Search (asks the type); 1: Next; -1: Previous. Starts beside `from`.
    // Returns the index found, or -1 (8026 shown when nothing matched).
    int32_t SearchEvent(int32_t from, int direction);

    // The type nibble of the last search (program change until a Search).
    int searchType() const { return m_searchType; }
    // The type last chosen in the Insert Event / Search Event dialog.
    int lastChosenType() const { return m_lastChosen; }

    // The types Insert Event offers on the current track (bit n for type nibble n).
    uint16_t insertableTypes() const;

private:
    int track() const { return m_song.currentTrack; }
    int32_t eventCount() const { return m_song.current().events ? m_song.current().eventsUsed : 0; }
    song::EventRec prepareEvent(int type, int32_t index);
    // Replaces the event's data block by data (an empty vector: no block). False when
    // memory is short (the event keeps its old data then).
    bool replaceData(song::EventRec &event, const std::vector<uint8_t> &data, bool hadBlock);
    std::vector<uint8_t> dataOf(const song::EventRec &event);

    song::Song &m_song;
    EventDialogs *m_dialogs;
    int m_searchType = 0xC;
    int m_lastChosen = 0x9;
};

} // namespace editing

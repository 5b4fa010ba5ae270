// What editing one event asks of the user: the dialog of the event's type working on the
// edit buffer, the choice of an event type (Insert Event, Search Event), and a length in
// ticks (Duration, Rest). Headless: the editing routines call these; the windowed program
// implements them with its dialogs, and tests script the answers.
#pragma once

#include <cstdint>
#include <vector>

#include "song/event_rec.h"

namespace editing {

// One event being edited, as the dialogs read and write it.
struct EditBuffer {
    song::EventRec event{};    // the event as the dialog leaves it (time, kind, data, value)
    song::EventRec original{}; // the event as it was before the edit
    // Text and System Exclusive events: the dialog's new data. Text carries its terminating
    // zero; System Exclusive bytes are stored as they are.
    bool hasNewData = false;
    std::vector<uint8_t> newData;
    // The data the event holds now (its DataBlock's bytes), for the dialog to show.
    std::vector<uint8_t> oldData;
    bool inserting = false; // Insert Event: "Shift Following Events" is disabled
    int track = 0;          // the current track (its port chooses the patch names)
};

class EventDialogs {
public:
    virtual ~EventDialogs() = default;
    // Opens the dialog of the buffer's type (high nibble of event.kind: 0 tempo, 1 time
    // signature, 2 text, 9 note, 10 key pressure, 11 controller, 12 program change, 13
    // channel pressure, 14 pitch wheel, 15 System Exclusive). True on Ok.
    virtual bool editEvent(EditBuffer &buffer) = 0;
    // The "EventType" dialog, titled "Insert Event" or "Search Event". enabledTypes has bit n
    // set for each type nibble n that may be chosen; preselected is a type nibble. Returns
    // the chosen type nibble, or -1 on Cancel.
    virtual int chooseEventType(bool searching, uint16_t enabledTypes, int preselected) = 0;
    // The "Duration" (rest false) or "RestLength" (rest true) dialog: shows a length in
    // ticks in the song's length form with "Beat contains %d ticks". Returns the length
    // typed, in ticks, or -1 on Cancel.
    virtual int32_t askLength(bool rest, int32_t lengthTicks, int32_t atTicks) = 0;
};

} // namespace editing

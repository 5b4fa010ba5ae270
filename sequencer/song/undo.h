// The one-level undo buffer. While a command runs, each track slot it touches records the
// state it had before; Undo exchanges the recorded states with the current ones, so a
// second Undo brings the command's result back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/handles.h"
#include "song/event_rec.h"

namespace song {

struct UndoEntry {
    HGLOBAL records = 0;       // copy of the track's records; 0: the track was not touched
    SubHeapHandle subHeap = 0; // private copy of the pool, made once the pool changed
    int32_t count = 0;
    int16_t deleted = 0;       // the step deleted this track: it has no slot now
    int16_t inserted = 0;      // tracks the step inserted in front of this one
    int16_t muted = 0;
    int16_t reserved1 = 0;
    int16_t repeatCount = 1;
    int32_t startOffset = 0;
    uint8_t reserved2 = 0;
    uint8_t reserved3 = 0;
    uint8_t port = 0;
    char name[kNameLength + 1] = {};
    char instrument[kNameLength + 1] = {};
};

struct UndoBuffer {
    std::vector<UndoEntry> entries; // one per slot as the slots were when the step began
    bool open = false;
    bool disabled = false;
    bool available = false;
    bool inserting = false;
    bool deleting = false;
    bool created = false;
};

} // namespace song

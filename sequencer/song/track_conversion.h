// Conversion of a track between its Standard MIDI File body and its EventRec records.
// Decoding folds each note-on and its note-off into one note record with a duration;
// encoding produces the note-offs again (as note-on with velocity 0, which keeps running
// status going) and puts the track's own meta events in front.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "song/event_rec.h"

namespace platform {
class MemoryFile;
}

namespace song {

// The track's values that the encoder writes in front of the events.
struct TrackHeaderInfo {
    const char *name = "";
    const char *instrument = "";
    uint8_t port = 0;
    bool conductor = false; // slot 0: writes the key signature and the General MIDI mark
    int gmMark = 0;
    int songKey = 7;
    int minorKey = 0;
};

class Song;
// The header of track's chunk as the song stands: its name, instrument and port, and for
// slot 0 the song's key and General MIDI mark.
TrackHeaderInfo TrackHeaderOf(const Song &song, int track);

// Decodes the body read from file into records (at most capacity). Text and SysEx data go
// into new blocks of pool. With takeNames set, the track name and instrument events at
// time 0 that the scan took into the TrackRec are left out. Returns the number of records,
// or -1 when the capacity was reached or the file is not open (message 8096).
int32_t ToNote(platform::MemoryFile &file, EventRec *records, int32_t capacity, bool takeNames,
               SubHeapHandle pool);

// Writer state of one conversion.
struct OutputState {
    HGLOBAL block = 0;     // output buffer; grows in 1,024-byte steps
    uint8_t *bytes = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0; // size of the block
    int64_t lastTime = 0;
    uint8_t runningStatus = 0;
    bool failed = false;
    // Show no message: fail where one would be shown.
    bool quiet = false;
};

// Writes one event with its delta time. A text or SysEx record without data is left out.
void OutEvent(OutputState &out, const EventRec &event, int64_t time);

// Encodes count records (which must be in time order) into the global block buffer,
// growing it as needed. Zero-length notes become one tick long in the array. Returns the
// number of bytes written, or 0 on failure (invalid status, no memory, over 64,512 bytes).
int32_t ConvertTrack(EventRec *records, int32_t count, const TrackHeaderInfo &info, HGLOBAL &buffer);
// ConvertTrack without a word, for a thread other than the window's: the same bytes, or 0
// where ConvertTrack would show a message (records out of time order, an invalid status).
// Only the given records, their text and SysEx blocks and the buffer are touched.
int32_t ConvertTrackQuietly(EventRec *records, int32_t count, const TrackHeaderInfo &info, HGLOBAL &buffer);

// Variable-length quantity of a delta time or length: 7 bits a byte, most significant first.
int writeVarLen(uint8_t *out, uint64_t value);

} // namespace song

// The Track menu's operations on whole tracks: channel changes, transposition, quantizing,
// transforming values, clearing and filtering, replicating a section, merging tracks and
// splitting a track into several. Headless, sequencer thread only.
//
// Each engine works on one track and must run inside an open undo step (UndoBegin ...
// UndoEnd): it locks the track with a snapshot, changes its records and unlocks it changed,
// so the statistics, the time map and the windows follow. An engine that cannot finish
// (a record array that would pass 8,000 events, an encoding that would pass the track's
// byte limit) leaves its track as it was and returns the message id to show.
//
// The commands at the end apply an engine to every track selected in the Track List, in
// slot order, as one undo step.
#pragma once

#include <cstdint>
#include <functional>

#include "song/event_rec.h"

namespace song {

class Song;

// Message ids the engines return (0: done).
enum TrackOperationResult : int {
    TRACK_OP_DONE = 0,
    TRACK_OP_TOO_BIG = 8132,      // "The resulting track would be too big ..."
    TRACK_OP_NOTHING_TO_COPY = 8133, // "There are no events in the chosen time interval ..."
};

// Channels 1-16: every channel event whose channel lies in from..through gets channel to.
void ChangeChannel(Song &song, int track, int from, int through, int to);

// Notes and key pressure: note number + n, limited to 0-127.
void TransposeSemitones(Song &song, int track, int semitones);

// Notes and key pressure moved by scale steps of the key (song key index 0-14, 7 = C,
// below 7 flats): whole octaves for every 7 steps, the remainder looked up in the step
// tables by the note's place in the octave counted from the key's tonic.
void TransposeInKey(Song &song, int track, int keyIndex, int steps);
// The semitones that TransposeInKey adds to one note (before limiting to 0-127).
int InKeySemitones(int note, int keyIndex, int steps);

// What Quantize does to note lengths.
enum class NoteLengthMode { Unaffected = 0, Aligned = 1, Equal = 2 };
// Every event time to the nearest multiple of interval (a tie to the later one); note
// durations as the mode says. interval >= 1. Returns 0, or 8132 when the moved note-offs
// and longer delta times would make the encoding too big (the track is then unchanged).
int Quantize(Song &song, int track, int32_t interval, NoteLengthMode mode);

// The value Transform changes, in the order of the dialog's list.
enum class TransformField {
    NoteVelocity = 0,
    KeyPressure = 1,
    ControlChange = 2,
    ChannelPressure = 3,
    PitchWheel = 4,
    SongTempo = 5,   // add in hundredths of a beat per minute
    StartTime = 6,   // add in ticks; the track is re-sorted
    NoteLength = 7,  // add in ticks
};
// new = (old + add) * multiply / divide for each event of the field, limited as the field
// allows; controller is used by ControlChange only. divide >= 1. Returns 0, or 8132 when
// the encoding would become too big (the track is then unchanged).
int Transform(Song &song, int track, TransformField field, int controller, int32_t add, int32_t multiply,
               int32_t divide);

// Deletes every event whose start time lies in from..to inclusive; the others keep their
// times.
void ClearSection(Song &song, int track, int32_t from, int32_t to);
// Deletes every channel event on channels first..last (0-15).
void FilterChannel(Song &song, int track, int first, int last);
// Deletes every event of one type: the high nibble of EventRec::kind (0x00 tempo, 0x10 time
// signature, 0x20 text, 0x90 notes ... 0xE0 pitch wheel, 0xF0 System Exclusive).
void FilterEvents(Song &song, int track, uint8_t typeNibble);

// Appends count copies of the events in from..to inclusive, copy k starting at
// start + k * (to - from). Returns 0, 8133 when there is nothing to copy or 8132 when the
// track would be too big (the track is then unchanged).
int Replicate(Song &song, int track, int32_t from, int32_t to, int32_t start, int count);

// Appends the source's events to the target (text and SysEx copied into the target's own
// storage). Returns 0, or 8132 with both tracks unchanged.
int MergeInto(Song &song, int target, int source);

// How Split groups the current track's events.
enum class SplitMode { Channel = 0, EventType = 1, IndividualNote = 2, AtNote = 3 };
// Moves each group into a new track at the end of the song, while there are fewer than 64;
// the last group stays in the track. Returns 0, or 8132 when a group could not be moved
// (the groups moved before stay moved). splitNote is used by AtNote.
int Split(Song &song, int track, SplitMode mode, int splitNote);

// ---- Commands of the Track menu -----------------------------------------------------------

// Progress while a command runs: (tracks done, tracks to do).
using TrackProgress = std::function<void(int done, int total)>;
// Runs op on every track selected in the Track List, in slot order, as one undo step; the
// first non-zero result is shown as a message and returned (later tracks are still done).
int ApplyToSelectedTracks(Song &song, const std::function<int(int track)> &op, const TrackProgress &progress = {});

// Merge: the chosen source tracks into target (a track, or trackCount for a new track at
// the end), in slot order, skipping the target itself; with deleteSources every source that
// was merged is deleted afterwards. One undo step. Returns 0 or the first message shown.
int MergeTracks(Song &song, const bool (&sources)[kMaxTracks], int target, bool deleteSources,
                const TrackProgress &progress = {});

} // namespace song

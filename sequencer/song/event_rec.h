// The records of the song: one EventRec per event of an expanded track, one TrackRec per
// track slot, and the limits that stored files and the engine rely on.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/handles.h"

namespace song {

// Events while a track is expanded. Times are ticks from the start of the song. A note
// is one record with its duration: note-offs are never stored.
struct EventRec {
    int32_t time;
    uint8_t kind;  // MIDI status with channel for channel events, else an EventKind
    uint8_t data1;
    uint8_t data2;
    uint8_t flags; // bit 7: selected in the editing windows
    int32_t value; // note duration, tempo, or the DataBlock handle of text and SysEx
};
static_assert(sizeof(EventRec) == 12 && std::is_trivially_copyable_v<EventRec>);

enum EventKind : uint8_t {
    KIND_TEMPO = 0x00,    // value: hundredths of a beat per minute, low 16 bits
    KIND_TIME_SIG = 0x10, // data1 numerator, data2 denominator as a power of two
    KIND_TEXT = 0x20,     // data1 meta type 1-7, value: DataBlock with the text and a zero
    KIND_SYSEX = 0xF0,    // data1 lead byte F0 or F7, value: DataBlock with the bytes after it
};

constexpr uint8_t kSelectedFlag = 0x80;
constexpr int32_t kOpenDuration = 0x7FFFFFFF; // a note whose end was never found
constexpr int32_t kEndOfSong = 0x7FFFFFFF;    // the open-ended To time

constexpr inline uint8_t eventType(uint8_t kind) { return kind & 0xF0; }
constexpr inline bool isNote(uint8_t kind) { return eventType(kind) == 0x90; }
constexpr inline bool isChannelKind(uint8_t kind) { return kind >= 0x80 && kind <= 0xEF; }

constexpr int kMaxTracks = 64;
constexpr int32_t kMaxEvents = 8000;          // records per expanded track
constexpr int32_t kMinEventCapacity = 100;    // smallest record array
constexpr int32_t kMaxEncodedSize = 64512;    // bytes per encoded track body
constexpr uint32_t kLargestBlock = 65024;     // first size tried for an encoding buffer
constexpr int kNameLength = 32;

// Bits of TrackRec::contentFlags.
enum ContentFlag : uint16_t {
    CONTENT_TEXT = 1,
    CONTENT_TEMPO_OR_TIMESIG = 2, // in the conductor track also the General MIDI mark
    CONTENT_SYSEX = 4,
    CONTENT_CHANNEL = 8,
};

// TrackRec::channelUse.
enum ChannelUse : uint8_t {
    CHANNELS_NONE = 0,
    CHANNELS_SEVERAL = 1,
    CHANNELS_ONE = 2,
    CHANNELS_ASSIGNED = 3, // no channel events yet, but a channel was chosen in the Track List
};

constexpr uint8_t kNoPatch = 255;
constexpr uint8_t kSeveralPatches = 254;
constexpr uint8_t kNoBank = 255;

using SubHeapHandle = uint32_t;

struct TrackRec {
    HGLOBAL encoded = 0;      // the EncodedTrack: a Standard MIDI File track body
    HGLOBAL events = 0;       // the EventRec array, 0 when not expanded
    HGLOBAL measureMap = 0;   // one byte per measure: 1 where some event starts
    SubHeapHandle subHeap = 0; // pool of the track's text and SysEx data
    int32_t eventCount = 0;
    int32_t endTime = 0;
    int32_t encodedSize = 0;
    int32_t eventsUsed = 0;
    int32_t eventsCapacity = 0;
    int16_t changed = 0;      // the records are newer than the EncodedTrack
    int16_t muted = 0;
    int16_t reserved1 = 0;
    int16_t listSelected = 0;
    uint16_t contentFlags = 0;
    int16_t repeatCount = 1;
    int32_t startOffset = 0;
    uint8_t channelUse = CHANNELS_NONE;
    uint8_t channel = 0;
    uint8_t reserved2 = 0;
    uint8_t reserved3 = 0;
    uint8_t patch = 0;
    uint8_t bank = kNoBank;
    uint8_t lowNote = 0;
    uint8_t highNote = 0;
    uint8_t maxPolyphony = 0;
    uint8_t port = 0;
    char name[kNameLength + 1] = {};
    char instrument[kNameLength + 1] = {};
    // Which state of the records this is: a new number from the song at every change
    // (0: not numbered). Two tracks with the same number hold the same records, so a form
    // made from them (the encoding for playing) stays good while the number is the same.
    uint32_t revision = 0;
};

// Notifications to the frame window: first user message (1024) + 200 + n.
enum SongNotification : unsigned {
    TrackChanged = 1225,
    EventsMoved = 1226,
    EventDeleted = 1227,
    EventInserted = 1228,
    SongChanged = 1229,
    CurrentEventChanged = 1233,
    EventSelectionChanged = 1235,
    TimeSigMapChanged = 1236,
    TrackSelectionChanged = 1237,
    SongReset = 1238,
};

// Receives the model's notifications (the frame window in the program, a recorder in tests).
class SongObserver {
public:
    virtual ~SongObserver() = default;
    virtual void songNotify(unsigned message, uint32_t wParam, int32_t lParam) = 0;
};

} // namespace song

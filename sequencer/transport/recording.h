// What a recording pass collects: the record track (a track record outside the song's
// table whose encoded block grows with each buffer the engine hands back), the two 8192-byte
// buffers lent to the engine, and the steps of the Record dialog that decode, trim and keep
// the take as a new track or merge it into one.
//
// The engine fills one buffer while the other waits as its spare; a full buffer comes back
// (1134), is appended here and lent again. The data are the body of a Standard MIDI File
// track chunk in song ticks, with running status, so the pieces are simply concatenated.
//
// Sequencer thread only; a buffer is touched only after the engine handed it back or the
// pass stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/handles.h"
#include "song/event_rec.h"

namespace song {
class Song;
}

namespace transport {

constexpr uint32_t kRecordBufferBytes = 8192;

// What the decoded take holds.
struct RecordSummary {
    int32_t events = 0;
    int32_t firstTime = 0;
    int32_t endTime = 0;
    // The take held more than one track can (events or encoded bytes): only its start was
    // kept.
    bool truncated = false;
};

class RecordTake {
public:
    RecordTake() = default;
    ~RecordTake();
    RecordTake(const RecordTake &) = delete;
    RecordTake &operator=(const RecordTake &) = delete;

    song::TrackRec &track() { return m_track; }
    const song::TrackRec &track() const { return m_track; }

    // Empties the record track; with freeStorage its blocks are freed, else they belong to
    // someone else now.
    void clear(bool freeStorage);

    // The two zero-filled shareable buffers. False when either cannot be had: nothing stays
    // allocated then.
    bool allocateBuffers();
    void freeBuffers();
    HGLOBAL bufferA() const { return m_a; }
    HGLOBAL bufferB() const { return m_b; }
    // The buffer the engine is filling: A while current is 1, B while it is 0.
    HGLOBAL currentBuffer() const { return m_current ? m_a : m_b; }
    void flip() { m_current = m_current ? 0 : 1; }
    int current() const { return m_current; }
    int32_t lastCount = 0;

    // Appends count bytes of buffer behind the data collected so far. False when memory is
    // short: the take keeps what it had.
    bool append(HGLOBAL buffer, int32_t count);
    // Appends the bytes themselves (what a buffer holds).
    bool appendBytes(const uint8_t *bytes, int32_t count);

    // Decodes the collected data into events, without an undo step and without the song
    // or its windows seeing it. A take too big for one track is cut after the last
    // message that fits.
    RecordSummary decode(song::Song &song);
    // Keeps the events with before <= time < after (an event at exactly after goes).
    void trim(song::Song &song, int32_t before, int32_t after);
    // Makes the take a new track at the end of the song (not undoable): 0, or 1 when even
    // an empty track cannot be added. The track keeps as many events as one track can
    // hold; truncated says whether some had to go.
    int keepAsNewTrack(song::Song &song, bool *truncated = nullptr);
    // Merges the take into track destination as one undoable step; without merge the
    // destination first loses its events with before <= time <= after. 0, or the track
    // operation's message (8132 when the result would be too big: nothing changes).
    int mergeInto(song::Song &song, int destination, bool merge, int32_t before, int32_t after);

private:
    // Runs work with the record track in the song's new-track slot (the slot is counted
    // as a track meanwhile, and the song's observer hears nothing), then takes it back.
    template <typename F> void inSlot(song::Song &song, F work);

    song::TrackRec m_track{};
    HGLOBAL m_a = 0, m_b = 0;
    int m_current = 1;
};

// Byte offsets just behind each whole event of a track body (delta time and message), in
// order; running status is followed. Stops at the end of track or at bytes that are no
// event.
std::vector<int32_t> EventBoundaries(const uint8_t *body, int32_t size);

} // namespace transport

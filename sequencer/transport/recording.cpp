/*
 * Collects the bytes of a recording into one take and turns it into song data. The take grows by
 * appending, decode then expands its bytes into events, trim cuts it to a time span, and it ends
 * either as a new track or merged into an existing one. Song routines work on tracks, so the take
 * is lent to the song in the slot just behind the last track and fetched back afterwards. It owns
 * its memory handles until a new track takes them over.
 */
#include "transport/recording.h"

#include <algorithm>
#include <cstring>

#include "platform/global_memory.h"
#include "song/song.h"
#include "song/sub_heap.h"
#include "song/track_operations.h"

namespace transport {

namespace {

// A variable-length quantity at p (at most four bytes); false when it runs past end.
bool readVlq(const uint8_t *body, int32_t size, int32_t &pos, uint32_t &value)
{
    value = 0;
    // Seven bits per byte, highest first: 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth byte that
    // still has its top bit set is refused, so a value never exceeds 28 bits.
    for (int i = 0; i < 4; ++i) {
        if (pos >= size)
            return false;
        const uint8_t b = body[pos++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

} // namespace

// Returns the offset just past each whole event, so the entry at n - 1 is the byte length of the
// first n events. The walk stops at the first incomplete or unreadable event and at an end of
// track, which gets no entry because the caller adds its own.
std::vector<int32_t> EventBoundaries(const uint8_t *body, int32_t size)
{
    std::vector<int32_t> ends;
    int32_t pos = 0;
    uint8_t status = 0;
    while (pos < size) {
        uint32_t delta = 0, length = 0;
        if (!readVlq(body, size, pos, delta) || pos >= size)
            break;
        uint8_t b = body[pos];
        if (b & 0x80) {
            ++pos;
            if (b < 0xF0)
                status = b;
        } else if (status == 0) {
            break; // data bytes with no status to run on
        } else {
            // Running status: the byte just read is already data, so pos stays on it and the data
            // count below includes it. The bytes 00 90 3C 40 10 3E 40 give the ends 4 and 7.
            b = status;
        }
        if (b == 0xFF) {
            if (pos >= size)
                break;
            const uint8_t type = body[pos++];
            // The sum is made in 64 bits so that a huge length cannot wrap around and pass the
            // test.
            if (!readVlq(body, size, pos, length) || int64_t(pos) + length > size)
                break;
            pos += int32_t(length);
            if (type == 0x2F)
                break;
            // Running status is forgotten after a meta event.
            status = 0;
        } else if (b == 0xF0 || b == 0xF7) {
            if (!readVlq(body, size, pos, length) || int64_t(pos) + length > size)
                break;
            pos += int32_t(length);
            status = 0;
        } else if (b >= 0x80 && b < 0xF0) {
            const int data = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
            if (pos + data > size)
                break;
            pos += data;
        } else {
            break;
        }
        ends.push_back(pos);
    }
    return ends;
}

RecordTake::~RecordTake()
{
    freeBuffers();
    clear(true);
}

void RecordTake::clear(bool freeStorage)
{
    if (freeStorage) {
        GlobalFree(m_track.encoded);
        GlobalFree(m_track.events);
        GlobalFree(m_track.measureMap);
        song::FreeSubHeap(m_track.subHeap);
    }
    m_track = song::TrackRec{};
}

// Leaves either both buffers or none: m_b stays 0 when the first allocation fails too, so one test
// covers both.
bool RecordTake::allocateBuffers()
{
    freeBuffers();
    m_a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kRecordBufferBytes);
    m_b = m_a ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kRecordBufferBytes) : 0;
    if (!m_b) {
        freeBuffers();
        return false;
    }
    m_current = 1;
    lastCount = 0;
    return true;
}

void RecordTake::freeBuffers()
{
    GlobalFree(m_a);
    GlobalFree(m_b);
    m_a = m_b = 0;
}

bool RecordTake::append(HGLOBAL buffer, int32_t count)
{
    if (count <= 0)
        return true;
    const auto *bytes = static_cast<const uint8_t *>(GlobalLock(buffer));
    if (!bytes)
        return false;
    // Never more than the buffer holds, whatever count says.
    const bool ok = appendBytes(bytes, std::min<int32_t>(count, int32_t(GlobalSize(buffer))));
    GlobalUnlock(buffer);
    return ok;
}

// Adds bytes at the end of the encoded block. The size is advanced only after the copy, so when
// memory runs out the take still counts just what it had before.
bool RecordTake::appendBytes(const uint8_t *bytes, int32_t count)
{
    if (count <= 0)
        return true;
    song::TrackRec &t = m_track;
    const int32_t had = t.encoded ? t.encodedSize : 0;
    if (t.encoded) {
        if (!GlobalReAlloc(t.encoded, uint32_t(had) + uint32_t(count), GMEM_MOVEABLE))
            return false;
    } else {
        t.encodedSize = 0;
        t.encoded = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, uint32_t(count));
        if (!t.encoded)
            return false;
    }
    auto *data = static_cast<uint8_t *>(GlobalLock(t.encoded));
    std::memcpy(data + had, bytes, size_t(count));
    GlobalUnlock(t.encoded);
    t.encodedSize = had + count;
    return true;
}

// Runs work on the take as if it were the song's last track, then puts back the slot, the track
// count, the current track and the dirty flag. With the observer detached meanwhile, nobody is
// told of a track that exists only for the duration of the call.
template <typename F> void RecordTake::inSlot(song::Song &song, F work)
{
    const int slot = song.trackCount;
    const song::TrackRec kept = song.tracks[size_t(slot)];
    const int16_t count = song.trackCount, current = song.currentTrack, dirty = song.songDirty;
    song::SongObserver *observer = song.observer();
    song.setObserver(nullptr);
    song.tracks[size_t(slot)] = m_track;
    // Counted as a track, the slot is not promoted to a new track by a change.
    song.trackCount = int16_t(slot + 1);
    song.currentTrack = int16_t(slot);
    work(slot);
    // Copied back because work may have replaced the storage handles and counts.
    m_track = song.tracks[size_t(slot)];
    song.tracks[size_t(slot)] = kept;
    song.trackCount = count;
    song.currentTrack = current;
    song.songDirty = dirty;
    song.setObserver(observer);
}

RecordSummary RecordTake::decode(song::Song &song)
{
    RecordSummary summary;
    if (!m_track.encoded || m_track.encodedSize <= 0)
        return summary;
    GlobalReAlloc(m_track.encoded, uint32_t(m_track.encodedSize), GMEM_MOVEABLE);
    song.UndoBegin(true);
    inSlot(song, [&](int slot) {
        if (song.ExpandTrack(slot) != 0) {
            // More events than one track holds: keep the longest start of the take that
            // expands, cut at a whole event and closed with an end of track.
            std::vector<uint8_t> body = song.EncodedBytes(slot);
            const std::vector<int32_t> ends = EventBoundaries(body.data(), int32_t(body.size()));
            size_t low = 0, high = ends.size();
            // Each try builds its cut from body, a separate copy, since the slot's own block is
            // freed and replaced every time. With ends 4 and 7, n = 1 keeps 4 bytes and adds the 4
            // of the end of track.
            auto tryCut = [&](size_t n) {
                std::vector<uint8_t> cut(body.begin(), body.begin() + (n ? ends[n - 1] : 0));
                cut.insert(cut.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
                song::TrackRec &t = song.tracks[size_t(slot)];
                GlobalFree(t.encoded);
                t.encoded = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, uint32_t(cut.size()));
                if (!t.encoded)
                    return false;
                std::memcpy(GlobalLock(t.encoded), cut.data(), cut.size());
                GlobalUnlock(t.encoded);
                t.encodedSize = int32_t(cut.size());
                return song.ExpandTrack(slot) == 0;
            };
            while (low < high) {
                // Rounded up so that the search ends: with low 3 and high 4 it tries 4, whereas
                // rounding down would try 3 again and again.
                const size_t mid = (low + high + 1) / 2;
                if (tryCut(mid))
                    low = mid;
                else
                    high = mid - 1;
            }
            // The last try may have been one that failed, so the best length is expanded once
            // more; 0 leaves just the end of track.
            tryCut(low);
            summary.truncated = true;
        }
        song::TrackRec &t = song.tracks[size_t(slot)];
        summary.events = t.eventsUsed;
        summary.endTime = t.endTime;
        if (t.eventsUsed > 0) {
            const song::EventRec *r = song.LockTrack(slot, false);
            summary.firstTime = r[0].time;
            song.UnlockTrack(slot, false);
        }
    });
    song.UndoEnd();
    return summary;
}

// Clears what lies outside the wanted span: before 480 and after 1920 clear 0 to 479 and
// everything from 1920 on. With before at 0 there is nothing in front to clear.
void RecordTake::trim(song::Song &song, int32_t before, int32_t after)
{
    song.UndoBegin(true);
    inSlot(song, [&](int slot) {
        if (before > 0)
            song::ClearSection(song, slot, 0, before - 1);
        song::ClearSection(song, slot, after, song::kEndOfSong);
        song.UpdateTrackStats(slot);
    });
    song.UndoEnd();
}

// Returns 1 when no track can be inserted, and the take then remains here. Otherwise it returns 0,
// even for a shortened take, which only truncated reveals.
int RecordTake::keepAsNewTrack(song::Song &song, bool *truncated)
{
    if (truncated)
        *truncated = false;
    song.UndoBegin(true);
    const int slot = song.trackCount;
    if (song.InsertTracks(slot, 1) != 0) {
        song.UndoEnd();
        return 1;
    }
    song.tracks[size_t(slot)] = m_track;
    // The song's track now holds the handles, so they are dropped here without being freed; the
    // destructor would otherwise free the track's storage.
    m_track = song::TrackRec{};
    song::TrackRec &t = song.tracks[size_t(slot)];
    t.changed = 1;
    t.revision = song.nextRevision();
    if (song.EncodeTrack(slot) != 0) {
        // Too many bytes for one track: keep the longest start of the take that encodes.
        const int32_t all = t.eventsUsed;
        int32_t low = 0, high = all;
        // A try only changes how many events count, so a longer length can follow a shorter one.
        auto fits = [&](int32_t n) {
            t.eventsUsed = n;
            t.changed = 1;
            t.revision = song.nextRevision();
            return song.EncodeTrack(slot) == 0;
        };
        while (low < high) {
            const int32_t mid = (low + high + 1) / 2;
            if (fits(mid))
                low = mid;
            else
                high = mid - 1;
        }
        // Repeated for the same reason as in decode: the last length tried need not be the one
        // chosen.
        fits(low);
        if (truncated)
            *truncated = true;
    }
    song.ExpandTrack(slot);
    song.MarkTrackChanged(slot, true);
    song.UndoEnd();
    song.notify(song::SongChanged, 0);
    return 0;
}

// Returns 0 when the take was merged and its storage freed. On any other result the take is kept,
// so the caller still has the recording.
int RecordTake::mergeInto(song::Song &song, int destination, bool merge, int32_t before, int32_t after)
{
    int result = 0;
    // The take sits in the slot behind the tracks while the merge reads it; only the
    // destination's changes are recorded for Undo.
    const int slot = song.trackCount;
    const song::TrackRec kept = song.tracks[size_t(slot)];
    song.tracks[size_t(slot)] = m_track;
    ++song.trackCount;
    song.UndoBegin(false);
    // Without Merge the take replaces what the destination held in its time span.
    if (!merge)
        song::ClearSection(song, destination, before, after);
    result = song::MergeInto(song, destination, slot);
    if (result != 0 && !merge && song.undoAvailable()) {
        // The merge failed: the cleared section comes back.
        song.UndoEnd();
        --song.trackCount;
        // The take leaves the song and the slot gets its old record back before Undo runs, so Undo
        // works on the song without the borrowed track.
        m_track = song.tracks[size_t(slot)];
        song.tracks[size_t(slot)] = kept;
        song.Undo();
        return result;
    }
    song.UndoEnd();
    --song.trackCount;
    m_track = song.tracks[size_t(slot)];
    song.tracks[size_t(slot)] = kept;
    if (result == 0)
        clear(true);
    return result;
}

} // namespace transport

// Writing a track's records as a Standard MIDI File track body: the track's own meta
// events in front, then the records with the note-offs of the notes put back in (as
// note-on with velocity 0, which keeps running status going), then the end of the track.
// ConvertTrack runs it alone; encoding a track runs it with a watcher that sees every
// event as a reader of the bytes would, so that the track's statistics need no second
// walk over them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/global_memory.h"
#include "song/event_rec.h"
#include "song/smf_reader.h"
#include "song/track_conversion.h"

namespace song {

namespace encoding {

// Makes room for n more bytes, growing the block 1,024 bytes at a time.
inline bool grow(OutputState &out, uint32_t n)
{
    if (out.failed)
        return false;
    uint32_t want = out.capacity;
    while (out.used + n > want)
        want += 1024;
    GlobalUnlock(out.block);
    const bool grown = GlobalReAlloc(out.block, want, GMEM_MOVEABLE) != 0;
    out.bytes = static_cast<uint8_t *>(GlobalLock(out.block));
    if (!grown || !out.bytes) {
        out.failed = true;
        return false;
    }
    out.capacity = want;
    return true;
}

inline bool reserve(OutputState &out, uint32_t n)
{
    return (out.used + n <= out.capacity && !out.failed) || grow(out, n);
}

inline void put(OutputState &out, const uint8_t *bytes, uint32_t n)
{
    if (!reserve(out, n))
        return;
    std::memcpy(out.bytes + out.used, bytes, n);
    out.used += n;
}

inline void putVarLen(OutputState &out, uint64_t v)
{
    if (v < 0x80) {
        const uint8_t b = uint8_t(v);
        put(out, &b, 1);
        return;
    }
    uint8_t tmp[10];
    put(out, tmp, static_cast<uint32_t>(writeVarLen(tmp, v)));
}

inline void putMeta(OutputState &out, uint8_t type, const uint8_t *data, uint32_t length)
{
    out.runningStatus = 0;
    const uint8_t head[] = {0x00, 0xFF, type};
    put(out, head, 3);
    putVarLen(out, length);
    if (length)
        put(out, data, length);
}

// A channel event of a record kind (80-EF) at time, as OutEvent writes it: the delta
// time, the status unless running status carries it, and the data bytes. Returns whether
// the status byte was written.
inline bool putChannel(OutputState &out, uint8_t kind, uint8_t data1, uint8_t data2, int64_t time)
{
    // The longest channel event: a delta time of up to 10 bytes, the status, two data bytes.
    constexpr uint32_t kLongest = 13;
    const uint64_t delta = uint64_t(time - out.lastTime);
    const bool status = kind != out.runningStatus;
    const uint8_t type = kind & 0xF0;
    const bool twoDataBytes = type != 0xC0 && type != 0xD0;
    if (out.capacity - out.used < kLongest || out.failed) {
        // Near the end of the block: exactly the room this event needs, so that the
        // block grows only when the event does not fit.
        uint32_t deltaBytes = 1;
        for (uint64_t v = delta >> 7; v; v >>= 7)
            ++deltaBytes;
        if (!reserve(out, deltaBytes + status + 1 + twoDataBytes))
            return status;
    }
    uint8_t *p = out.bytes + out.used;
    if (delta < 0x80)
        *p++ = uint8_t(delta);
    else
        p += writeVarLen(p, delta);
    if (status) {
        *p++ = kind;
        out.runningStatus = kind;
    }
    *p++ = data1 & 0x7F;
    if (twoDataBytes)
        *p++ = data2 & 0x7F;
    out.used = uint32_t(p - out.bytes);
    out.lastTime = time;
    return status;
}

// The notes still sounding while a track is encoded, earliest end first and equal ends in
// the order of their records: a binary heap of one number per note, the end time and the
// record's index packed so that comparing the numbers compares (end, index).
class SoundingNotes {
public:
    SoundingNotes() { m_heap.reserve(64); }
    bool empty() const { return m_heap.empty(); }
    // Whether the earliest end is at or before tick.
    bool endsBy(int64_t tick) const { return !m_heap.empty() && m_heap.front() < key(tick + 1, 0); }
    void add(int64_t end, int32_t index)
    {
        m_heap.push_back(key(end, index));
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<uint64_t>());
    }
    // Removes the earliest; its end time and record index.
    std::pair<int64_t, int32_t> take()
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<uint64_t>());
        const uint64_t k = m_heap.back();
        m_heap.pop_back();
        return {int64_t(k >> kIndexBits) + INT32_MIN, int32_t(k & ((uint64_t(1) << kIndexBits) - 1))};
    }

private:
    // An end is a record's time plus a duration, both int32: from INT32_MIN to under 2^32,
    // 33 bits once moved up by 2^31; an index takes 31 bits.
    static constexpr int kIndexBits = 31;
    static uint64_t key(int64_t end, int32_t index)
    {
        return (uint64_t(end - INT32_MIN) << kIndexBits) | uint32_t(index);
    }
    std::vector<uint64_t> m_heap;
};

} // namespace encoding

// A watcher that looks at nothing: ConvertTrack's. A watcher's kQuiet set means that
// the encoding shows no message: where one would be shown it stops and fails instead.
struct NoEncodeWatcher {
    static constexpr bool kWatches = false;
    static constexpr bool kQuiet = false;
    void event(const TrackEvent &) {}
    void unusual() {}
};

// ConvertTrackQuietly's: nothing watched, nothing shown.
struct QuietEncodeWatcher : NoEncodeWatcher {
    static constexpr bool kQuiet = true;
};

// Encodes count records (in time order) into the global block buffer, growing it as
// needed; see ConvertTrack. The watcher sees each event written, as TrackBodyReader reads
// it back from the bytes (the end of the track excepted), or is told unusual() when an
// event would not read back as one event of its own (a text record of meta type 2F, a
// SysEx record whose lead byte is not F0 or F7).
template <class Watcher>
int32_t EncodeRecords(EventRec *records, int32_t count, const TrackHeaderInfo &info, HGLOBAL &buffer,
                      Watcher &watch)
{
    using namespace encoding;
    OutputState out;
    out.block = buffer;
    out.capacity = GlobalSize(buffer);
    out.bytes = static_cast<uint8_t *>(GlobalLock(buffer));
    out.quiet = Watcher::kQuiet;
    if (!out.bytes)
        return 0;

    // Reads the meta or SysEx event written from at back, as the reader of the whole body
    // would see it.
    auto readBack = [&](uint32_t at) {
        if (!Watcher::kWatches || out.failed || at == out.used)
            return;
        TrackBodyReader r(out.bytes + at, out.used - at);
        TrackEvent ev;
        if (r.next(ev) && r.position() == out.used - at && ev.type != TrackEvent::Channel) {
            ev.time = out.lastTime;
            watch.event(ev);
        } else {
            watch.unusual();
        }
    };
    auto meta = [&](uint8_t type, const uint8_t *data, uint32_t length) {
        const uint32_t at = out.used;
        putMeta(out, type, data, length);
        readBack(at);
    };
    auto channel = [&](uint8_t kind, uint8_t data1, uint8_t data2, int64_t time) {
        if (time < out.lastTime) {
            // Records out of time order: OutEvent reports it and writes the event late.
            const uint32_t at = out.used;
            const uint8_t before = out.runningStatus;
            OutEvent(out, EventRec{0, kind, data1, data2, 0, 0}, time);
            if (Watcher::kWatches && !out.failed && at != out.used) {
                TrackEvent ev;
                ev.type = TrackEvent::Channel;
                ev.time = out.lastTime;
                ev.status = kind;
                ev.newStatus = kind != before;
                ev.data1 = data1 & 0x7F;
                const uint8_t type = kind & 0xF0;
                ev.data2 = (type == 0xC0 || type == 0xD0) ? 0 : data2 & 0x7F;
                watch.event(ev);
            }
            return;
        }
        const bool status = putChannel(out, kind, data1, data2, time);
        if (Watcher::kWatches && !out.failed) {
            TrackEvent ev;
            ev.type = TrackEvent::Channel;
            ev.time = time;
            ev.status = kind;
            ev.newStatus = status;
            ev.data1 = data1 & 0x7F;
            const uint8_t type = kind & 0xF0;
            ev.data2 = (type == 0xC0 || type == 0xD0) ? 0 : data2 & 0x7F;
            watch.event(ev);
        }
    };

    if (info.conductor && info.gmMark) {
        const uint8_t gm[] = {0x00, 0x00, 0x41};
        meta(0x7F, gm, 3);
    }
    if (info.name && info.name[0])
        meta(0x03, reinterpret_cast<const uint8_t *>(info.name), static_cast<uint32_t>(strnlen(info.name, kNameLength)));
    if (info.instrument && info.instrument[0])
        meta(0x04, reinterpret_cast<const uint8_t *>(info.instrument),
             static_cast<uint32_t>(strnlen(info.instrument, kNameLength)));
    if (info.conductor) {
        const uint8_t key[] = {uint8_t(int8_t(info.songKey - 7)), uint8_t(info.minorKey)};
        meta(0x59, key, 2);
    }
    meta(0x21, &info.port, 1);

    SoundingNotes open;
    auto closeUntil = [&](int64_t limit) {
        while (open.endsBy(limit) && !out.failed) {
            const auto [end, index] = open.take();
            channel(records[index].kind, records[index].data1, 0, end);
        }
    };
    for (int32_t i = 0; i < count && !out.failed; ++i) {
        EventRec &e = records[i];
        if (open.endsBy(e.time))
            closeUntil(e.time);
        if (isChannelKind(e.kind)) {
            if (isNote(e.kind) && e.value == 0)
                e.value = 1; // a zero-length note lasts one tick
            channel(e.kind, e.data1, e.data2, e.time);
            if (isNote(e.kind))
                open.add(int64_t(e.time) + std::max(e.value, 0), i);
            continue;
        }
        if (Watcher::kWatches && ((e.kind == KIND_TEXT && e.data1 == 0x2F) ||
                                  (e.kind == KIND_SYSEX && e.data1 != 0xF0 && e.data1 != 0xF7)))
            watch.unusual();
        const uint32_t at = out.used;
        OutEvent(out, e, e.time);
        readBack(at);
    }
    while (!open.empty() && !out.failed) {
        const auto [end, index] = open.take();
        channel(records[index].kind, records[index].data1, 0, end);
    }
    const uint8_t endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
    put(out, endOfTrack, 4);

    GlobalUnlock(buffer);
    if (out.failed || out.used > uint32_t(kMaxEncodedSize))
        return 0;
    return static_cast<int32_t>(out.used);
}

} // namespace song

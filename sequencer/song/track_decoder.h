// The walk that turns a Standard MIDI File track body into EventRec records: each note-on
// and its note-off fold into one note record with a duration, note-offs and All Notes Off
// leave no record, and the meta events that are not kept (port, key signature,
// sequencer-specific) are skipped. ToNote runs it alone; expanding a track runs it with a
// watcher that gathers the track's statistics in the same walk, so the bytes are read once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "song/event_rec.h"
#include "song/smf_reader.h"
#include "song/sub_heap.h"

namespace song {

// What a decoding walk found besides the records.
struct DecodeResult {
    int32_t count = 0;          // records stored
    bool full = false;          // a record did not fit in the capacity
    int64_t latestEnd = 0;      // the latest record time or note end, in ticks
    bool openDuration = false;  // a note's duration came out as kOpenDuration
};

// The notes still sounding while a track is decoded. Notes of one channel and key close
// earliest first, so the open ones of each key form a queue linked through the record
// indices; every note also links to the next note of its key, which ends a note that is
// never closed. One per thread, reused: the per-key heads are all empty between walks,
// and only the keys a walk used are emptied again, so nothing is cleared in bulk.
class OpenNotes {
public:
    static constexpr int32_t kNone = -1;
    static constexpr size_t kKeys = 16 * 128;

    static OpenNotes &forThisThread()
    {
        thread_local OpenNotes notes;
        return notes;
    }

    // Room for record indices below capacity; their links are set as notes are added.
    void reserve(int32_t capacity)
    {
        if (capacity <= m_room)
            return;
        m_next.reset(new int32_t[size_t(capacity)]);
        m_nextSameKey.reset(new int32_t[size_t(capacity)]);
        m_room = capacity;
    }

    void add(size_t key, int32_t index)
    {
        m_next[index] = kNone;
        m_nextSameKey[index] = kNone;
        if (m_last[key] == kNone)
            m_used[m_usedCount++] = uint16_t(key);
        else
            m_nextSameKey[m_last[key]] = index;
        m_last[key] = index;
        if (m_tail[key] == kNone)
            m_head[key] = index;
        else
            m_next[m_tail[key]] = index;
        m_tail[key] = index;
    }

    // Takes the earliest open note of the key off its queue; kNone when none is open.
    int32_t closeEarliest(size_t key)
    {
        const int32_t index = m_head[key];
        if (index == kNone)
            return kNone;
        m_head[key] = m_next[index];
        if (m_head[key] == kNone)
            m_tail[key] = kNone;
        return index;
    }

    // Calls f(index, nextOfSameKey) for every note still open (nextOfSameKey may be kNone).
    template <class F> void forEachOpen(F f) const
    {
        for (int u = 0; u < m_usedCount; ++u)
            for (int32_t index = m_head[m_used[u]]; index != kNone; index = m_next[index])
                f(index, m_nextSameKey[index]);
    }

    // Empties the keys the walk used.
    void clear()
    {
        for (int u = 0; u < m_usedCount; ++u)
            m_head[m_used[u]] = m_tail[m_used[u]] = m_last[m_used[u]] = kNone;
        m_usedCount = 0;
    }

private:
    OpenNotes()
    {
        std::fill(std::begin(m_head), std::end(m_head), kNone);
        std::fill(std::begin(m_tail), std::end(m_tail), kNone);
        std::fill(std::begin(m_last), std::end(m_last), kNone);
    }

    int32_t m_head[kKeys];
    int32_t m_tail[kKeys];
    int32_t m_last[kKeys];          // the latest note of each key
    uint16_t m_used[kKeys];
    int m_usedCount = 0;
    std::unique_ptr<int32_t[]> m_next;        // per record: next open note of its key
    std::unique_ptr<int32_t[]> m_nextSameKey; // per record: next note of its key
    int32_t m_room = 0;
};

inline int32_t clampTicks(int64_t t)
{
    return static_cast<int32_t>(std::clamp<int64_t>(t, 0, INT32_MAX));
}

// 6,000,000,000 / microseconds per quarter: hundredths of a beat per minute, of which
// only the low 16 bits are kept.
inline int32_t tempoValue(uint32_t usPerQuarter)
{
    if (usPerQuarter == 0)
        return 0;
    return static_cast<int32_t>((6000000000ULL / usPerQuarter) & 0xFFFF);
}

// A watcher that looks at nothing: ToNote's.
struct NoDecodeWatcher {
    // Whether the walk goes on to the track's end after the records are full (to finish
    // the watcher's statistics) instead of stopping there.
    static constexpr bool kWalkPastFull = false;
    void event(const TrackEvent &) {}
    void stored(const EventRec &) {}
};

// Decodes the events in into records (at most capacity). Text and SysEx data go into new
// blocks of pool. With takeNames set, the first track name and instrument events at time 0
// are left out (the TrackRec holds them). The watcher sees every event read, before it is
// decoded, and every record as it is stored (a note before its duration is known).
template <class Watcher>
DecodeResult DecodeTrackBody(TrackBodyReader &in, EventRec *records, int32_t capacity, bool takeNames,
                             SubHeapHandle pool, Watcher &watch)
{
    constexpr int32_t kNone = OpenNotes::kNone;
    OpenNotes &open = OpenNotes::forThisThread();
    open.reserve(capacity);
    DecodeResult r;
    int32_t count = 0;
    bool nameEmpty = takeNames, instrumentEmpty = takeNames;
    auto store = [&](const EventRec &rec) {
        if (count >= capacity) {
            r.full = true;
            return false;
        }
        records[count] = rec;
        watch.stored(records[count]);
        ++count;
        return true;
    };
    auto closeNote = [&](size_t key, int64_t now) {
        const int32_t index = open.closeEarliest(key);
        if (index == kNone)
            return false;
        EventRec &n = records[index];
        n.value = clampTicks(now - n.time);
        r.openDuration |= n.value == kOpenDuration;
        r.latestEnd = std::max<int64_t>(r.latestEnd, int64_t(n.time) + n.value);
        return true;
    };

    TrackEvent ev;
    while (in.next(ev)) {
        watch.event(ev);
        // Times only grow from 0: only the upper bound of a record's time can be passed.
        const int32_t now = int32_t(std::min<int64_t>(ev.time, INT32_MAX));
        bool stored = true;
        if (ev.type == TrackEvent::Channel) {
            const uint8_t status = ev.status;
            const uint8_t type = status & 0xF0;
            const size_t channelKeys = size_t(status & 0x0F) << 7;
            if (type == 0x80 || (type == 0x90 && ev.data2 == 0)) {
                closeNote(channelKeys | (ev.data1 & 0x7F), ev.time);
                continue;
            }
            if (type == 0xB0 && ev.data1 == 123) {
                // All Notes Off ends every note still sounding on the channel.
                for (size_t key = channelKeys; key < channelKeys + 128; ++key)
                    while (closeNote(key, ev.time)) {
                    }
                continue;
            }
            if (count < capacity) {
                EventRec &rec = records[count++];
                rec.time = now;
                rec.kind = status;
                rec.data1 = ev.data1;
                rec.data2 = type == 0xC0 ? kNoBank : ev.data2;
                rec.flags = 0;
                rec.value = type == 0x90 ? kOpenDuration : 0;
                watch.stored(rec);
                if (type == 0x90)
                    open.add(channelKeys | (ev.data1 & 0x7F), count - 1);
            } else {
                stored = false;
                r.full = true;
            }
        } else if (ev.type == TrackEvent::Meta) {
            if (ev.metaType >= 1 && ev.metaType <= 7) {
                const bool atZero = ev.time == 0;
                const bool blank = ev.length == 0 || ev.data[0] == 0;
                if (atZero && nameEmpty && (ev.metaType == 1 || ev.metaType == 3)) {
                    nameEmpty = blank;
                    continue;
                }
                if (atZero && instrumentEmpty && ev.metaType == 4) {
                    instrumentEmpty = blank;
                    continue;
                }
                // The text is kept with a terminating zero.
                EventRec rec{now, KIND_TEXT, ev.metaType, 0, 0, 0};
                if (HGLOBAL b = AllocDataBlockFrom(pool, ev.data, ev.length, ev.length + 1))
                    rec.value = blockValue(b);
                stored = store(rec);
            } else if (ev.metaType == 0x51) {
                uint32_t us = 0;
                for (uint32_t i = 0; i < 3; ++i)
                    us = (us << 8) | (i < ev.length ? ev.data[i] : 0);
                stored = store(EventRec{now, KIND_TEMPO, 0, 0, 0, tempoValue(us)});
            } else if (ev.metaType == 0x58) {
                const uint8_t n = ev.length > 0 ? ev.data[0] : 0;
                const uint8_t d = ev.length > 1 ? ev.data[1] : 0;
                stored = store(EventRec{now, KIND_TIME_SIG, n, d, 0, 0});
            }
            // Port, key signature, sequencer-specific and other meta events are not kept
            // as records: the TrackRec and the song hold what matters of them.
        } else {
            EventRec rec{now, KIND_SYSEX, ev.status, 0, 0, 0};
            if (HGLOBAL b = AllocDataBlockFrom(pool, ev.data, ev.length, ev.length))
                rec.value = blockValue(b);
            stored = store(rec);
        }
        if (!stored)
            break;
    }
    // Past the capacity only the watcher still looks.
    if (r.full && Watcher::kWalkPastFull)
        while (in.next(ev))
            watch.event(ev);
    r.count = count;
    if (!r.full) {
        if (count > 0)
            r.latestEnd = std::max<int64_t>(r.latestEnd, records[count - 1].time);
        // A note never closed lasts until the next note of the same key, or the track's end.
        const int64_t end = in.time();
        open.forEachOpen([&](int32_t index, int32_t nextOfKey) {
            EventRec &n = records[index];
            const int64_t until = nextOfKey != kNone ? records[nextOfKey].time : end;
            n.value = clampTicks(until - n.time);
            r.openDuration |= n.value == kOpenDuration;
            r.latestEnd = std::max<int64_t>(r.latestEnd, int64_t(n.time) + n.value);
        });
    }
    open.clear();
    return r;
}

} // namespace song

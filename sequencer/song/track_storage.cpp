// The two forms of a track and the conversions between them: expanding the EncodedTrack
// into records, encoding the records back, the scan that summarises the encoded bytes,
// and the lock protocol through which every reader and writer reaches the records.
#include <algorithm>
#include <cstring>

#include "platform/global_memory.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/channel_tracker.h"
#include "song/smf_reader.h"
#include "song/song.h"
#include "song/sub_heap.h"
#include "song/track_conversion.h"
#include "song/track_decoder.h"
#include "song/track_encoder.h"

namespace song {

namespace {

// Every event marks the measure it starts in, except note-offs and the sequencer's own
// 00 00 5B 11 marker.
bool marksItsMeasure(const TrackEvent &ev)
{
    const uint8_t type = ev.status & 0xF0;
    if (ev.type == TrackEvent::Channel)
        return !(type == 0x80 || (type == 0x90 && ev.data2 == 0));
    return !(ev.type == TrackEvent::Meta && ev.metaType == 0x7F && ev.length >= 4 && ev.data[0] == 0 &&
             ev.data[1] == 0 && ev.data[2] == 0x5B && ev.data[3] == 0x11);
}

// What a walk of a track's encoded bytes learns for its TrackRec: the name and instrument
// at time 0, the port, the counts and ranges the Track List shows, the song's key and
// General MIDI mark, and in the conductor track the time signatures. It sees the events
// one by one (so that expansion can learn it in the walk that decodes the records, and
// encoding as it writes them) and changes the track and the song only in finish().
class EncodedScan {
public:
    EncodedScan(Song &song, int track)
        : m_song(song), m_t(song.tracks[static_cast<size_t>(track)]), m_conductor(track == 0),
          m_timeSigs(song.timeMap.timeFormat()), m_songKey(song.songKey), m_minorKey(song.minorKey),
          m_gmMark(song.gmMark)
    {
    }

    // Events other than channel events are few: they take the longer way. Channel events
    // only mark what they show (status bytes, keys); the statistics are drawn from those
    // marks at the end.
    [[gnu::always_inline]] void see(const TrackEvent &ev)
    {
        m_lastTime = ev.time;
        if (ev.type != TrackEvent::Channel) {
            seeOther(ev);
            return;
        }
        const uint8_t type = ev.status & 0xF0;
        m_statusShown[ev.status] |= ev.newStatus;
        if (type == 0x90 && ev.data2 > 0) {
            ++m_count;
            m_keys[ev.data1] = 1;
            ++m_sounding;
            if (m_sounding > m_polyphony)
                m_polyphony = m_sounding;
        } else if (type == 0x80 || type == 0x90) {
            m_sounding -= m_sounding > 0;
        } else {
            ++m_count;
            if (type == 0xC0) {
                if (m_patch == kNoPatch)
                    m_patch = ev.data1;
                else if (m_patch != ev.data1)
                    m_patch = kSeveralPatches;
            }
        }
    }

    // Events counted for the TrackRec (a note once, note-offs and the events the TrackRec
    // holds itself not at all).
    int32_t count() const { return m_count; }

    // Stores what was learnt, after the walk ended with the reader's stop, bad byte and
    // time: the track's end, its channels, whether its bytes are damaged (with the message
    // for a bad status byte), and the conductor's new time map. The measure map is left
    // to the caller.
    void finish(TrackBodyReader::Stop stop, uint8_t badByte, int64_t readerTime)
    {
        TrackRec &t = m_t;
        t.eventCount = m_count;
        t.patch = m_patch;
        t.bank = kNoBank;
        t.lowNote = 127;
        t.highNote = 0;
        for (int key = 0; key < 256; ++key) {
            if (m_keys[key]) {
                t.lowNote = std::min<uint8_t>(t.lowNote, uint8_t(key));
                t.highNote = std::max<uint8_t>(t.highNote, uint8_t(key));
            }
        }
        t.maxPolyphony = uint8_t(std::min(m_polyphony, 255));
        t.port = m_port;
        std::memcpy(t.name, m_name, sizeof t.name);
        std::memcpy(t.instrument, m_instrument, sizeof t.instrument);
        m_song.songKey = m_songKey;
        m_song.minorKey = m_minorKey;
        m_song.gmMark = m_gmMark;
        // A status byte written out gives the track channel content and its channel.
        ChannelTracker tracker;
        for (int status = 0x80; status < 0xF0; ++status) {
            if (m_statusShown[status]) {
                m_flags |= CONTENT_CHANNEL;
                tracker.see(uint8_t(status));
            }
        }
        t.contentFlags = m_flags;
        m_song.lastScanDamaged = stop == TrackBodyReader::Stop::BadStatus || stop == TrackBodyReader::Stop::NoStatus ||
                                 stop == TrackBodyReader::Stop::Truncated;
        if (stop == TrackBodyReader::Stop::BadStatus)
            platform::ShowMessage(sequencer::MSG_BAD_RUNNING_STATUS, int(badByte));
        const int64_t lastTime = stop == TrackBodyReader::Stop::EndOfTrack ? readerTime : m_lastTime;
        t.endTime = int32_t(std::min<int64_t>(lastTime, INT32_MAX));
        tracker.store(t);
        if (m_conductor && m_song.timeMap.FinishTimeSigMap(std::move(m_timeSigs.entries), m_song.timebase))
            m_song.notify(TimeSigMapChanged);
    }
    void finish(const TrackBodyReader &in) { finish(in.stop(), in.badByte(), in.time()); }

private:
    void seeOther(const TrackEvent &ev);

    Song &m_song;
    TrackRec &m_t;
    const bool m_conductor;
    TimeSigMapBuilder m_timeSigs;
    int64_t m_lastTime = 0;
    int32_t m_count = 0;
    int m_sounding = 0;
    int m_polyphony = 0;
    uint16_t m_flags = 0;
    uint8_t m_patch = kNoPatch;
    uint8_t m_port = 0;
    int16_t m_songKey;
    int16_t m_minorKey;
    int16_t m_gmMark;
    char m_name[kNameLength + 1] = {};
    char m_instrument[kNameLength + 1] = {};
    uint8_t m_statusShown[256] = {}; // channel status bytes present in the bytes
    uint8_t m_keys[256] = {};        // keys of sounding note-ons (data bytes may be 80-FF)
};

void EncodedScan::seeOther(const TrackEvent &ev)
{
    if (ev.type == TrackEvent::SysEx) {
        ++m_count;
        m_flags |= CONTENT_SYSEX;
        return;
    }
    const uint8_t type = ev.metaType;
    if (type >= 1 && type <= 7) {
        auto copyName = [&](char *dest) {
            const size_t n = std::min<size_t>(ev.length, kNameLength);
            std::memcpy(dest, ev.data, n);
            dest[n] = 0;
        };
        if (ev.time == 0 && !m_name[0] && (type == 3 || type == 1)) {
            copyName(m_name);
        } else if (ev.time == 0 && !m_instrument[0] && type == 4) {
            copyName(m_instrument);
        } else {
            ++m_count;
            m_flags |= CONTENT_TEXT;
        }
    } else if (type == 0x21) {
        if (ev.time == 0 && ev.length >= 1)
            m_port = ev.data[0];
    } else if (type == 0x51 || type == 0x58) {
        ++m_count;
        m_flags |= CONTENT_TEMPO_OR_TIMESIG;
        if (type == 0x58 && m_conductor)
            m_timeSigs.add(int32_t(std::min<int64_t>(ev.time, INT32_MAX)), ev.length > 0 ? ev.data[0] : 0,
                           ev.length > 1 ? ev.data[1] : 0);
    } else if (type == 0x59) {
        // The first key signature found while the key is unknown gives the song's key.
        if ((m_songKey < 0 || m_songKey > 14) && ev.length >= 2) {
            m_songKey = int16_t(int8_t(ev.data[0]) + 7);
            m_minorKey = ev.data[1] > 1 ? 0 : ev.data[1];
            if (m_songKey < 0 || m_songKey > 14)
                m_songKey = -1;
        }
    } else if (type == 0x7F) {
        if (m_conductor && m_gmMark == 2 && ev.length == 3 && ev.data[0] == 0 && ev.data[1] == 0 &&
            ev.data[2] == 0x41) {
            m_gmMark = 1;
            m_flags |= CONTENT_TEMPO_OR_TIMESIG;
        }
    }
}

// The record side of an expanding track's statistics, gathered as the decoder stores the
// records: their content flags and channels, and the measures they start in (outside the
// conductor track, whose measures follow from its own records).
class ExpandWatcher {
public:
    static constexpr bool kWalkPastFull = true;

    ExpandWatcher(EncodedScan &scan, const TimeMap &map, int32_t timebase, bool marking)
        : m_scan(scan), m_measures(map, timebase), m_firstMeasure(map.firstMeasure()), m_marking(marking)
    {
    }

    void event(const TrackEvent &ev) { m_scan.see(ev); }

    void stored(const EventRec &e)
    {
        m_kinds[e.kind] = 1;
        // Records come in time order: only a record past the last one's measure looks
        // the measure up.
        if (m_marking && e.time >= m_markedUntil) {
            const size_t m = size_t(std::max(m_measures.measureAt(e.time) - m_firstMeasure, 0));
            if (m >= marks.size())
                marks.resize(m + 1);
            marks[m] = 1;
            m_markedUntil = m_measures.sameUntil();
        }
    }

    // The content flags and channels of the records stored.
    uint16_t flags() const
    {
        uint16_t flags = 0;
        for (int kind = 0; kind < 256; ++kind) {
            if (!m_kinds[kind])
                continue;
            if (kind >= 0x90 && kind <= 0xEF)
                flags |= CONTENT_CHANNEL;
            else if (kind == KIND_TEMPO || kind == KIND_TIME_SIG)
                flags |= CONTENT_TEMPO_OR_TIMESIG;
            else if (kind == KIND_TEXT)
                flags |= CONTENT_TEXT;
            else if (kind == KIND_SYSEX)
                flags |= CONTENT_SYSEX;
        }
        return flags;
    }
    ChannelTracker tracker() const
    {
        ChannelTracker tracker;
        for (int kind = 0x90; kind < 0xF0; ++kind)
            if (m_kinds[kind])
                tracker.see(uint8_t(kind));
        return tracker;
    }
    std::vector<uint8_t> marks;

private:
    EncodedScan &m_scan;
    MeasureWalker m_measures;
    int32_t m_firstMeasure;
    bool m_marking;
    int64_t m_markedUntil = INT64_MIN;
    uint8_t m_kinds[256] = {}; // record kinds stored
};

// The events of a track being encoded, seen as they are written: the statistics of its
// bytes and the measures its events start in. The conductor's measures wait for the
// time map its time signatures make, so there only the times are kept.
class EncodeWatcher {
public:
    static constexpr bool kWatches = true;
    static constexpr bool kQuiet = false;

    EncodeWatcher(EncodedScan &scan, const TimeMap &map, int32_t timebase, bool conductor)
        : m_scan(scan), m_measures(map, timebase), m_firstMeasure(map.firstMeasure()), m_conductor(conductor)
    {
    }

    [[gnu::always_inline]] void event(const TrackEvent &ev)
    {
        m_lastTime = ev.time;
        if (marksItsMeasure(ev)) {
            if (m_conductor) {
                times.push_back(ev.time);
            } else if (ev.time >= m_markedUntil) {
                // Times only grow: an event before the end of the last one's measure is in it.
                const size_t m = size_t(std::max(m_measures.measureAt(ev.time) - m_firstMeasure, 0));
                if (m >= marks.size())
                    marks.resize(m + 1);
                marks[m] = 1;
                m_markedUntil = m_measures.sameUntil();
            }
        }
        m_scan.see(ev);
    }
    void unusual() { m_unusual = true; }

    bool isUnusual() const { return m_unusual; }
    int64_t lastTime() const { return m_lastTime; }
    std::vector<uint8_t> marks;   // outside the conductor
    std::vector<int64_t> times;   // in the conductor: times of the events that mark measures

private:
    EncodedScan &m_scan;
    MeasureWalker m_measures;
    int32_t m_firstMeasure;
    bool m_conductor;
    bool m_unusual = false;
    int64_t m_lastTime = 0;
    int64_t m_markedUntil = INT64_MIN;
};

} // namespace

HGLOBAL AllocEventArray(int32_t n)
{
    if (n < 0)
        n = -n;
    else if (n < kMinEventCapacity)
        n = kMinEventCapacity;
    if (n > kMaxEvents)
        return 0;
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, uint32_t(n) * sizeof(EventRec));
}

HGLOBAL AllocLargestBlock()
{
    for (uint32_t size = kLargestBlock; size > 1024; size -= 1024)
        if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size))
            return h;
    return 0;
}

EventRec *Song::LockTrack(int track, bool snapshot)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (!t.events)
        ExpandTrack(track);
    if (!t.events)
        platform::InternalError(sequencer::MSG_LOCK_NO_TRACK);
    auto *recs = static_cast<EventRec *>(GlobalLock(t.events));
    if (!recs)
        platform::InternalError(sequencer::MSG_LOCK_FAILED);
    if (snapshot)
        UndoLockTrk(track, recs);
    return recs;
}

void Song::UnlockTrack(int track, bool changed)
{
    GlobalUnlock(tracks[static_cast<size_t>(track)].events);
    if (changed)
        MarkTrackChanged(track, true);
}

int Song::ExpandTrack(int track)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    GlobalFree(t.events);
    t.events = 0;
    t.eventsUsed = t.eventsCapacity = 0;
    FreeSubHeap(t.subHeap);
    t.subHeap = NewSubHeap();
    if (!t.encoded) {
        // Nothing to decode: an empty array for the records to come.
        if (!t.subHeap)
            return 1;
        const int32_t capacity = std::max(t.eventCount, kMinEventCapacity);
        if (capacity > kMaxEvents)
            return 1;
        t.events = AllocEventArray(capacity);
        if (!t.events)
            return 1;
        t.eventsCapacity = int32_t(GlobalSize(t.events) / sizeof(EventRec));
        return 0;
    }

    // One walk decodes the records and learns the track's statistics. Every record takes
    // at least two bytes (a delta time and a data byte), which bounds the array before the
    // events are counted; it is cut to the count afterwards. The records are written at
    // once, so the array is not zero-filled first.
    const size_t size = std::min<size_t>(size_t(std::max(t.encodedSize, 0)), GlobalSize(t.encoded));
    const int32_t room = int32_t(std::clamp<size_t>(size / 2, size_t(kMinEventCapacity), size_t(kMaxEvents)));
    HGLOBAL events = t.subHeap ? GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, uint32_t(room) * sizeof(EventRec)) : 0;
    auto *recs = static_cast<EventRec *>(GlobalLock(events));
    const bool conductor = track == 0;
    EncodedScan scan(*this, track);
    ExpandWatcher watcher(scan, timeMap, timebase, !conductor);
    DecodeResult decoded;
    {
        platform::GlobalPtr<uint8_t> bytes(t.encoded);
        TrackBodyReader in(bytes.get(), bytes ? size : 0);
        if (recs) {
            decoded = DecodeTrackBody(in, recs, room, true, t.subHeap, watcher);
        } else {
            // No memory for the records: the statistics are still learnt.
            TrackEvent ev;
            while (in.next(ev))
                scan.see(ev);
        }
        scan.finish(in);
    }
    // The records' measure map replaces the encoded bytes' one.
    GlobalFree(t.measureMap);
    t.measureMap = 0;
    const int32_t capacity = std::max(scan.count(), kMinEventCapacity);
    if (!recs || capacity > kMaxEvents) {
        GlobalUnlock(events);
        GlobalFree(events);
        FreeSubHeap(t.subHeap);
        t.subHeap = NewSubHeap();
        return 1;
    }
    // Records past the count are zero, as in an array allocated empty.
    std::memset(static_cast<void *>(recs + decoded.count), 0, size_t(capacity - decoded.count) * sizeof(EventRec));
    GlobalUnlock(events);
    GlobalReAlloc(events, uint32_t(capacity) * sizeof(EventRec), GMEM_MOVEABLE);
    t.events = events;
    t.eventsCapacity = int32_t(GlobalSize(events) / sizeof(EventRec));
    // Undo keeps the track as it was before its records existed (the statistics of its
    // bytes, no records to copy).
    UndoLockTrk(track, nullptr);
    t.eventsUsed = decoded.count;

    t.changed = 1;
    songDirty = 1;
    // The statistics of the records, unless they need the full walk: no records, a note
    // with no end, or times past what a song may hold (the walk reports those).
    const bool ordinary = decoded.count > 0 && !decoded.openDuration &&
                          decoded.latestEnd / std::max<int64_t>(timebase, 1) <= 32767;
    if (!ordinary) {
        UpdateTrackStats(track);
    } else {
        t.eventCount = decoded.count;
        t.endTime = int32_t(std::min<int64_t>(decoded.latestEnd, INT32_MAX));
        t.contentFlags = watcher.flags();
        watcher.tracker().store(t);
        if (conductor) {
            UpdateTimeSigMap();
            rebuildMeasureMapFromRecords(track);
        } else {
            installMeasureMap(track, watcher.marks);
        }
    }
    announceTrackChange(track);
    return 0;
}

int Song::EncodeTrack(int track)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    // A track just inserted has neither bytes nor changes yet: it is encoded as an empty
    // track (its port and the end of the track), so that it can be saved and played.
    if (!t.changed && t.encoded)
        return 0;
    GlobalFree(t.encoded);
    t.encoded = 0;
    t.encodedSize = 0;
    HGLOBAL buffer = AllocLargestBlock();
    if (buffer) {
        EventRec *recs = LockTrack(track, false);
        const TrackHeaderInfo info = TrackHeaderOf(*this, track);
        // The statistics of the new bytes are learnt as they are written.
        EncodedScan scan(*this, track);
        EncodeWatcher watcher(scan, timeMap, timebase, track == 0);
        const int32_t size = EncodeRecords(recs, t.eventsUsed, info, buffer, watcher);
        UnlockTrack(track, false);
        if (size > 0 && size <= kMaxEncodedSize) {
            GlobalReAlloc(buffer, uint32_t(size), GMEM_MOVEABLE);
            t.encoded = buffer;
            t.encodedSize = size;
            t.changed = 0;
            if (watcher.isUnusual()) {
                // Bytes that read back otherwise than written: the walk reads them.
                ScanEncodedTrack(track);
                return 0;
            }
            scan.finish(TrackBodyReader::Stop::EndOfTrack, 0, watcher.lastTime());
            if (track != 0) {
                installMeasureMap(track, watcher.marks);
            } else {
                std::vector<uint8_t> marks;
                MeasureWalker measures(timeMap, timebase);
                for (const int64_t time : watcher.times) {
                    const size_t m = size_t(std::max(measures.measureAt(time) - timeMap.firstMeasure(), 0));
                    if (m >= marks.size())
                        marks.resize(m + 1);
                    marks[m] = 1;
                }
                installMeasureMap(track, marks);
            }
            return 0;
        }
    }
    GlobalFree(buffer);
    platform::ShowMessage(sequencer::MSG_NO_MEMORY);
    return 1;
}

void Song::ScanEncodedTrack(int track)
{
    scanEncoded(track, true);
}

void Song::scanEncoded(int track, bool buildMeasureMap)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (!t.encoded)
        return;
    EncodedScan scan(*this, track);

    // Outside the conductor track the measures are known already, so the measure map is
    // marked in the same walk; the conductor's waits for its new time map.
    const bool conductor = track == 0;
    const bool marking = buildMeasureMap && !conductor;
    std::vector<uint8_t> marks;
    MeasureWalker measures(timeMap, timebase);
    const int32_t firstMeasure = timeMap.firstMeasure();

    platform::GlobalPtr<uint8_t> bytes(t.encoded);
    const size_t size = std::min<size_t>(size_t(std::max(t.encodedSize, 0)), GlobalSize(t.encoded));
    TrackBodyReader in(bytes.get(), bytes ? size : 0);
    TrackEvent ev;
    while (in.next(ev)) {
        if (marking && marksItsMeasure(ev)) {
            const size_t m = size_t(std::max(measures.measureAt(ev.time) - firstMeasure, 0));
            if (m >= marks.size())
                marks.resize(m + 1);
            marks[m] = 1;
        }
        scan.see(ev);
    }
    scan.finish(in);
    if (marking) {
        installMeasureMap(track, marks);
    } else if (buildMeasureMap) {
        rebuildMeasureMapFromEncoded(track);
    } else {
        GlobalFree(t.measureMap);
        t.measureMap = 0;
    }
}

void Song::rebuildMeasureMapFromEncoded(int track)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    std::vector<uint8_t> marks;
    platform::GlobalPtr<uint8_t> bytes(t.encoded);
    TrackBodyReader in(bytes.get(), bytes ? std::min<size_t>(size_t(t.encodedSize), GlobalSize(t.encoded)) : 0);
    MeasureWalker measures(timeMap, timebase);
    TrackEvent ev;
    while (in.next(ev)) {
        if (!marksItsMeasure(ev))
            continue;
        const size_t m = size_t(std::max(measures.measureAt(ev.time) - timeMap.firstMeasure(), 0));
        if (m >= marks.size())
            marks.resize(m + 1);
        marks[m] = 1;
    }
    installMeasureMap(track, marks);
}

int Song::EnsureCapacity(int track, int32_t n)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    if (!t.events && t.encoded)
        ExpandTrack(track);
    int32_t records;
    if (n >= 0) {
        if (t.events && t.eventsCapacity >= n)
            return 0;
        if (n > kMaxEvents)
            return 1;
        records = std::max(n, kMinEventCapacity);
    } else {
        records = -n;
        if (records > kMaxEvents)
            return 1;
    }
    if (!t.events) {
        t.events = AllocEventArray(-records);
        if (!t.events)
            return 1;
    } else if (!GlobalReAlloc(t.events, uint32_t(records) * sizeof(EventRec), GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        return 1;
    }
    t.eventsCapacity = int32_t(GlobalSize(t.events) / sizeof(EventRec));
    t.eventsUsed = std::min(t.eventsUsed, t.eventsCapacity);
    return 0;
}

HGLOBAL Song::NewDataBlock(int track, uint32_t size)
{
    TrackRec &t = tracks[static_cast<size_t>(track)];
    UndoChgSubHeap(track);
    if (!t.subHeap)
        t.subHeap = NewSubHeap();
    return AllocDataBlock(t.subHeap, size);
}

void Song::FreeDataBlock(int track, HGLOBAL block)
{
    UndoChgSubHeap(track);
    ReleaseDataBlock(tracks[static_cast<size_t>(track)].subHeap, block);
}

int Song::SetEncodedBytes(int track, const uint8_t *bytes, int32_t size)
{
    if (size < 0 || size > kMaxEncodedSize)
        return 1;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, uint32_t(size));
    if (!h)
        return 1;
    if (size)
        std::memcpy(GlobalLock(h), bytes, size_t(size));
    GlobalUnlock(h);
    TrackRec &t = tracks[static_cast<size_t>(track)];
    GlobalFree(t.encoded);
    t.encoded = h;
    t.encodedSize = size;
    return 0;
}

std::vector<uint8_t> Song::EncodedBytes(int track) const
{
    const TrackRec &t = tracks[static_cast<size_t>(track)];
    std::vector<uint8_t> out;
    platform::GlobalPtr<uint8_t> bytes(t.encoded);
    if (bytes)
        out.assign(bytes.get(), bytes.get() + std::min<size_t>(size_t(t.encodedSize), GlobalSize(t.encoded)));
    return out;
}

} // namespace song

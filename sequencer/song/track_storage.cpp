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
    // The records' measure map replaces the encoded bytes' one at the end of expansion.
    scanEncoded(track, false);
    GlobalFree(t.events);
    t.events = 0;
    t.eventsUsed = t.eventsCapacity = 0;
    FreeSubHeap(t.subHeap);
    t.subHeap = NewSubHeap();
    if (!t.subHeap)
        return 1;
    const int32_t capacity = std::max(t.eventCount, kMinEventCapacity);
    if (capacity > kMaxEvents)
        return 1;
    t.events = AllocEventArray(capacity);
    if (!t.events)
        return 1;
    t.eventsCapacity = int32_t(GlobalSize(t.events) / sizeof(EventRec));
    if (!t.encoded)
        return 0;
    EventRec *recs = static_cast<EventRec *>(GlobalLock(t.events));
    UndoLockTrk(track, recs);
    platform::MemoryFile body;
    body.openBlockRead(t.encoded, uint32_t(std::max(t.encodedSize, 0)));
    const int32_t used = ToNote(body, recs, t.eventsCapacity, true, t.subHeap);
    t.eventsUsed = std::max(used, 0);
    // Unlocking as changed already runs the statistics once; a second run would only
    // repeat their messages.
    UnlockTrack(track, true);
    return used < 0 ? 1 : 0;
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
    int32_t size = 0;
    if (buffer) {
        EventRec *recs = LockTrack(track, false);
        TrackHeaderInfo info;
        info.name = t.name;
        info.instrument = t.instrument;
        info.port = t.port;
        info.conductor = track == 0;
        info.gmMark = gmMark;
        info.songKey = songKey;
        info.minorKey = minorKey;
        size = ConvertTrack(recs, t.eventsUsed, info, buffer);
        UnlockTrack(track, false);
    }
    if (size > 0 && size <= kMaxEncodedSize) {
        GlobalReAlloc(buffer, uint32_t(size), GMEM_MOVEABLE);
        t.encoded = buffer;
        t.encodedSize = size;
        t.changed = 0;
        ScanEncodedTrack(track);
        return 0;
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
    t.endTime = 0;
    t.eventCount = 0;
    t.patch = kNoPatch;
    t.bank = kNoBank;
    t.lowNote = 127;
    t.highNote = 0;
    t.maxPolyphony = 0;
    t.port = 0;
    t.contentFlags = 0;
    t.name[0] = 0;
    t.instrument[0] = 0;
    const bool conductor = track == 0;
    TimeSigMapBuilder timeSigs(timeMap.timeFormat());
    ChannelTracker tracker;
    int sounding = 0;
    int64_t lastTime = 0;

    // Outside the conductor track the measures are known already, so the measure map is
    // marked in the same walk; the conductor's waits for its new time map.
    const bool marking = buildMeasureMap && !conductor;
    std::vector<uint8_t> marks;
    MeasureWalker measures(timeMap, timebase);

    platform::GlobalPtr<uint8_t> bytes(t.encoded);
    const size_t size = std::min<size_t>(size_t(std::max(t.encodedSize, 0)), GlobalSize(t.encoded));
    TrackBodyReader in(bytes.get(), bytes ? size : 0);
    TrackEvent ev;
    while (in.next(ev)) {
        lastTime = ev.time;
        if (marking && marksItsMeasure(ev)) {
            const size_t m = size_t(std::max(measures.measureAt(ev.time) - timeMap.firstMeasure(), 0));
            if (m >= marks.size())
                marks.resize(m + 1);
            marks[m] = 1;
        }
        if (ev.type == TrackEvent::Meta) {
            const uint8_t type = ev.metaType;
            if (type >= 1 && type <= 7) {
                auto copyName = [&](char *dest) {
                    const size_t n = std::min<size_t>(ev.length, kNameLength);
                    std::memcpy(dest, ev.data, n);
                    dest[n] = 0;
                };
                if (ev.time == 0 && !t.name[0] && (type == 3 || type == 1)) {
                    copyName(t.name);
                } else if (ev.time == 0 && !t.instrument[0] && type == 4) {
                    copyName(t.instrument);
                } else {
                    ++t.eventCount;
                    t.contentFlags |= CONTENT_TEXT;
                }
            } else if (type == 0x21) {
                if (ev.time == 0 && ev.length >= 1)
                    t.port = ev.data[0];
            } else if (type == 0x51 || type == 0x58) {
                ++t.eventCount;
                t.contentFlags |= CONTENT_TEMPO_OR_TIMESIG;
                if (type == 0x58 && conductor)
                    timeSigs.add(int32_t(std::min<int64_t>(ev.time, INT32_MAX)), ev.length > 0 ? ev.data[0] : 0,
                                 ev.length > 1 ? ev.data[1] : 0);
            } else if (type == 0x59) {
                // The first key signature found while the key is unknown gives the song's key.
                if ((songKey < 0 || songKey > 14) && ev.length >= 2) {
                    songKey = int16_t(int8_t(ev.data[0]) + 7);
                    minorKey = ev.data[1] > 1 ? 0 : ev.data[1];
                    if (songKey < 0 || songKey > 14)
                        songKey = -1;
                }
            } else if (type == 0x7F) {
                if (conductor && gmMark == 2 && ev.length == 3 && ev.data[0] == 0 && ev.data[1] == 0 &&
                    ev.data[2] == 0x41) {
                    gmMark = 1;
                    t.contentFlags |= CONTENT_TEMPO_OR_TIMESIG;
                }
            }
        } else if (ev.type == TrackEvent::SysEx) {
            ++t.eventCount;
            t.contentFlags |= CONTENT_SYSEX;
        } else {
            const uint8_t type = ev.status & 0xF0;
            if (ev.newStatus) {
                t.contentFlags |= CONTENT_CHANNEL;
                tracker.see(ev.status);
            }
            if (type == 0xC0) {
                if (t.patch == kNoPatch)
                    t.patch = ev.data1;
                else if (t.patch != ev.data1)
                    t.patch = kSeveralPatches;
            }
            if (type == 0x90 && ev.data2 > 0) {
                ++t.eventCount;
                t.lowNote = std::min(t.lowNote, ev.data1);
                t.highNote = std::max(t.highNote, ev.data1);
                ++sounding;
                t.maxPolyphony = uint8_t(std::min(std::max<int>(t.maxPolyphony, sounding), 255));
            } else if (type == 0x80 || type == 0x90) {
                sounding = std::max(sounding - 1, 0);
            } else {
                ++t.eventCount;
            }
        }
    }
    lastScanDamaged = in.stop() == TrackBodyReader::Stop::BadStatus || in.stop() == TrackBodyReader::Stop::NoStatus ||
                      in.stop() == TrackBodyReader::Stop::Truncated;
    if (in.stop() == TrackBodyReader::Stop::BadStatus)
        platform::ShowMessage(sequencer::MSG_BAD_RUNNING_STATUS, int(in.badByte()));
    if (in.stop() == TrackBodyReader::Stop::EndOfTrack)
        lastTime = in.time();
    t.endTime = int32_t(std::min<int64_t>(lastTime, INT32_MAX));
    tracker.store(t);
    if (conductor && timeMap.FinishTimeSigMap(std::move(timeSigs.entries), timebase))
        notify(TimeSigMapChanged);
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

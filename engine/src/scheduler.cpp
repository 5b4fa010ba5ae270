#include "scheduler.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "platform/global_memory.h"
#include "tonewire.h"

namespace tonewire {

bool filterPasses(uint32_t filter, uint8_t status, uint8_t data1, uint8_t data2)
{
    uint8_t mask = static_cast<uint8_t>(filter);
    if (status >= 0xF0)
        return !(mask & 0x80);
    int type = (status >> 4) - 8;
    if (type == 1 && data2 == 0)
        type = 0; // a note-on with velocity 0 ends a note
    if (mask & (1u << type))
        return false;
    if (type == 3) {
        uint8_t low = static_cast<uint8_t>(filter >> 16), high = static_cast<uint8_t>(filter >> 24);
        if (data1 < low || data1 > high)
            return false;
    }
    return true;
}

namespace {

uint8_t clamp7(int v, int low) { return static_cast<uint8_t>(std::clamp(v, low, 127)); }

// A variable-length quantity: 7 bits a byte, high bit set on all but the last, at most
// 5 bytes. False when the data ends inside it.
bool readVlq(const uint8_t *&p, const uint8_t *end, uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (p >= end)
            return false;
        uint8_t b = *p++;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

} // namespace

uint64_t Scheduler::ticksToUs(uint64_t ticks) const
{
    // The tempo is in microseconds per quarter note, the timebase in ticks per quarter.
    return ticks * static_cast<uint64_t>(m_tempo) / static_cast<uint64_t>(m_timebase);
}

bool Scheduler::readDelta(PlayTrack &t, uint32_t &delta)
{
    if (t.read >= t.end)
        return false;
    if (!readVlq(t.read, t.end, delta)) {
        t.read = t.end;
        return false;
    }
    return true;
}

void Scheduler::readEvent(int index, PlayTrack &t, Event &ev, bool relocating)
{
    if (t.read >= t.end) {
        ev.ended = true;
        return;
    }
    uint8_t b = *t.read;
    if (b == 0xFF) {
        ++t.read;
        uint32_t len = 0;
        if (t.read >= t.end) {
            ev.ended = true;
            return;
        }
        uint8_t type = *t.read++;
        if (!readVlq(t.read, t.end, len) || len > static_cast<uint32_t>(t.end - t.read)) {
            t.read = t.end;
            ev.ended = true;
            return;
        }
        const uint8_t *d = t.read;
        t.read += len;
        switch (type) {
        case 0x01: case 0x02: case 0x05: case 0x06: case 0x07:
            ++t.eventIndex;
            break;
        case 0x03: case 0x04:
            // Track and instrument names count while playing, not while relocating.
            if (!relocating)
                ++t.eventIndex;
            break;
        case 0x21:
            if (m_portMetaAllowed && len >= 1)
                t.port = d[0] < m_openPorts ? d[0] : 0;
            break;
        case 0x2F:
            t.read = t.end;
            ev.ended = true;
            break;
        case 0x51:
            ++t.eventIndex;
            if (index == 0 && len >= 3) {
                int32_t fileTempo = d[0] << 16 | d[1] << 8 | d[2];
                if (fileTempo > 0) {
                    m_pendingTempo = static_cast<int32_t>(int64_t(fileTempo) * 1000 / m_scale);
                    m_pendingBpm = 60000000 / fileTempo;
                    m_tempoPending = true;
                    ev.hasDisplay = ev.metaDisplay = m_settings.eventDisplay;
                    ev.display = uint32_t(uint8_t(t.id)) << 24 | 0x51u << 16 | (uint32_t(m_pendingBpm) & 0xFFFF);
                }
            }
            break;
        case 0x58:
            ++t.eventIndex;
            if (index == 0 && len >= 2) {
                m_pendingBeats = d[0];
                m_pendingClocksPerBeat = d[1] < 7 ? 96 >> d[1] : 0;
                ev.hasDisplay = ev.metaDisplay = m_settings.eventDisplay;
                ev.display = uint32_t(uint8_t(t.id)) << 24 | 0x58u << 16 | uint32_t(d[0]) << 8 | d[1];
            }
            break;
        case 0x7F:
            if (len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0x5B && d[3] == 0) {
                ++t.eventIndex;
                ev.command = true;
            }
            ev.seqSpecific = true;
            ev.seqOffset = static_cast<uint32_t>(t.read - t.base);
            break;
        default:
            break;
        }
        return;
    }
    if (b == 0xF0 || b == 0xF7) {
        ++t.read;
        uint32_t len = 0;
        if (!readVlq(t.read, t.end, len) || len > static_cast<uint32_t>(t.end - t.read)) {
            t.read = t.end;
            ev.ended = true;
            return;
        }
        ++t.eventIndex;
        if (!(t.filter & 0x80)) {
            ev.sysex = true;
            ev.sysexKind = b;
            ev.sysexData = t.read;
            ev.sysexSize = len;
        }
        t.read += len;
        return;
    }
    uint8_t status;
    if (b >= 0x80) {
        status = b;
        ++t.read;
        if (status < 0xF0 && t.channelOverride != 255)
            status = static_cast<uint8_t>((status & 0xF0) | t.channelOverride);
        t.runningStatus = status;
    } else {
        status = t.runningStatus;
    }
    // A data byte with no channel status before it: the track cannot be read on.
    if (status < 0x80 || status > 0xEF || t.read >= t.end) {
        setLastError(TW_ERR_ILLEGAL_DATA);
        t.read = t.end;
        ev.ended = true;
        return;
    }
    uint8_t d1 = *t.read++ & 0x7F, d2 = 0;
    if (status <= 0xAF)
        d1 = clamp7(d1 + t.transpose, 0);
    if (status < 0xC0 || status >= 0xE0) {
        if (t.read >= t.end) {
            setLastError(TW_ERR_ILLEGAL_DATA);
            ev.ended = true;
            return;
        }
        d2 = *t.read++ & 0x7F;
        if ((status & 0xF0) == 0x90 && d2 > 0)
            d2 = clamp7(d2 + t.velocityOffset, 1);
    }
    ev.status = status;
    ev.data1 = d1;
    ev.data2 = d2;
    if (status >= 0x90 && !((status & 0xF0) == 0x90 && d2 == 0))
        ++t.eventIndex;
    if (!filterPasses(t.filter, status, d1, d2))
        return;
    ev.hasShort = true;
    ev.message = status | uint32_t(d1) << 8 | uint32_t(d2) << 16;
    if (m_settings.eventDisplay) {
        ev.hasDisplay = true;
        ev.display = uint32_t(uint8_t(t.id)) << 24 | uint32_t(status) << 16 | uint32_t(d1) << 8 | d2;
    }
}

void holdNote(uint16_t *held, int slots, uint32_t message)
{
    uint8_t status = message & 0xFF, type = status & 0xF0, ch = status & 0x0F;
    uint8_t d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
    uint16_t note = static_cast<uint16_t>((0x90 | ch) | d1 << 8);
    uint16_t pedal = static_cast<uint16_t>((0xB0 | ch) | 64 << 8);
    auto store = [&](uint16_t v) {
        for (int i = 0; i < slots; ++i)
            if (!held[i]) {
                held[i] = v;
                return;
            }
    };
    auto clear = [&](uint16_t v) {
        for (int i = 0; i < slots; ++i)
            if (held[i] == v) {
                held[i] = 0;
                return;
            }
    };
    if (type == 0x90 && d2 > 0)
        store(note);
    else if (type == 0x80 || type == 0x90)
        clear(note);
    else if (type == 0xB0 && d1 == 64) {
        clear(pedal); // one slot per pedal, however often it is pressed
        if (d2 >= 64)
            store(pedal);
    }
}

void Scheduler::hold(PlayTrack &t, uint32_t message) { holdNote(t.held, kHeldSlots, message); }

void Scheduler::releaseHeld(int port, uint16_t *held)
{
    // Owner's thread only. Each stored value is a note-on (or sustain control) whose
    // third byte 0 ends it; every one goes out, however many tracks hold notes.
    for (int i = 0; i < kHeldSlots; ++i) {
        if (held[i]) {
            m_out.queueWaiting(port, held[i]);
            held[i] = 0;
        }
    }
}

void Scheduler::scanFirstTrack(const uint8_t *data, uint32_t size)
{
    // Walks the first track once: its highest tempo sets the timer period, its last
    // time signature at or before the start position anchors the metronome's measures.
    m_highestBpm = 0;
    m_sigTime = -1;
    const uint8_t *p = data, *end = data + size;
    int64_t time = 0;
    uint8_t running = 0;
    uint32_t delta;
    while (readVlq(p, end, delta)) {
        time += delta;
        if (p >= end)
            break;
        uint8_t b = *p;
        if (b == 0xFF) {
            uint32_t len;
            if (end - p < 2)
                break;
            uint8_t type = p[1];
            p += 2;
            if (!readVlq(p, end, len) || len > static_cast<uint32_t>(end - p))
                break;
            if (type == 0x2F)
                break;
            if (type == 0x51 && len >= 3) {
                int32_t t = p[0] << 16 | p[1] << 8 | p[2];
                if (t > 0)
                    m_highestBpm = std::max(m_highestBpm, int(60000000 / t));
            } else if (type == 0x58 && len >= 2 && time <= m_startPosition) {
                m_sigTime = time;
                m_sigBeats = p[0];
                m_sigClocksPerBeat = p[1] < 7 ? 96 >> p[1] : 0;
            }
            p += len;
        } else if (b == 0xF0 || b == 0xF7) {
            uint32_t len;
            ++p;
            if (!readVlq(p, end, len) || len > static_cast<uint32_t>(end - p))
                break;
            p += len;
        } else {
            if (b >= 0x80) {
                running = b;
                ++p;
            }
            if (running < 0x80 || running > 0xEF)
                break;
            p += (running >= 0xC0 && running <= 0xDF) ? 1 : 2;
        }
    }
}

int Scheduler::addTrack(HGLOBAL handle, const uint8_t *data, uint32_t size, int16_t id, uint32_t filter,
                        int openPorts, const PlaySettings &settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return TW_ERR_BUSY;
    if (m_trackCount == kMaxTracks)
        return TW_ERR_TOO_MANY_TRACKS;
    int index = m_trackCount;
    if (index == 0) {
        m_settings = settings;
        m_timebase = settings.timebase;
        m_scale = settings.tempoScalePerMille;
        m_startPosition = settings.startPositionTicks;
        m_pendingTempo = static_cast<int32_t>(int64_t(settings.tempoUsPerQuarter) * 1000 / m_scale);
        m_pendingBpm = settings.bpm;
        m_tempoPending = false;
        m_pendingBeats = m_pendingClocksPerBeat = 0;
        scanFirstTrack(data, size);
    }
    PlayTrack &t = m_tracks[index];
    t = PlayTrack{};
    t.base = t.read = data;
    t.end = data + size;
    t.handle = handle;
    t.size = size;
    t.id = id;
    t.filter = filter;
    ++m_trackCount;
    chase(index, openPorts);
    return 0;
}

void Scheduler::chase(int index, int openPorts)
{
    PlayTrack &t = m_tracks[index];
    const int32_t start = m_startPosition;
    const bool chaseOn = m_settings.chase;
    struct State {
        int64_t time;
        const uint8_t *read;
        int16_t eventIndex;
        uint8_t runningStatus;
        bool tempoPending;
        int32_t pendingTempo;
        int pendingBpm, pendingBeats, pendingClocksPerBeat;
    };
    auto snapshot = [&](int64_t time) {
        return State{time, t.read, t.eventIndex, t.runningStatus, m_tempoPending, m_pendingTempo,
                     m_pendingBpm, m_pendingBeats, m_pendingClocksPerBeat};
    };
    // Controllers, programs, pressure and bends in force at the start position, sent
    // once each with their last value when the chase ends, in the order they first
    // appeared. slotOf finds an entry by channel and kind at once: 128 controllers, then
    // program, channel pressure and pitch wheel; -1 while the list has none.
    struct ChaseEntry {
        uint16_t statusAndData1;
        uint8_t data2;
    };
    ChaseEntry list[64];
    int listSize = 0;
    int8_t slotOf[16][131];
    std::memset(slotOf, -1, sizeof slotOf);
    // Programs and drum keys of the whole track, per number a mask of channels, marked
    // for patch caching when the port is known (a port event at tick 0 may change it).
    uint16_t programChannels[128] = {}, keyChannels[128] = {};
    // The chase runs on the owner's thread: its messages wait for room in the queue.
    auto sendNow = [&](const Event &ev) { m_out.queueWaiting(t.port, ev.message); };

    m_openPorts = openPorts;
    bool chasing = true;
    bool endedWhileChasing = false;
    uint32_t delta = 0;
    bool more = readDelta(t, delta);
    int64_t time = delta;
    State saved = snapshot(time);
    while (more) {
        State before = snapshot(time);
        Event ev;
        const int portBefore = t.port;
        m_portMetaAllowed = time == 0;
        readEvent(index, t, ev, false);
        m_portMetaAllowed = false;
        if (t.port != portBefore) {
            m_out.markPatches(portBefore, programChannels, keyChannels);
            std::memset(programChannels, 0, sizeof programChannels);
            std::memset(keyChannels, 0, sizeof keyChannels);
        }
        bool chased = chasing && (chaseOn ? time <= start : time < start);
        bool note = ev.status >= 0x80 && ev.status <= 0xAF;
        if (chased && time == start && (note || ev.command || ev.seqSpecific))
            chased = false;
        if (chasing && !chased) {
            // Past the chase only the programs and notes matter: the rest of the track
            // is walked for them alone, from this event on.
            chasing = false;
            saved = before;
            t.read = before.read;
            t.runningStatus = before.runningStatus;
            markRemainingPatches(index, time, programChannels, keyChannels);
            break;
        }
        // Programs and notes of the whole track are marked for patch caching.
        uint8_t type = ev.status & 0xF0, ch = ev.status & 0x0F;
        if (type == 0x90 && ev.data2 > 0)
            keyChannels[ev.data1] |= uint16_t(1u << ch);
        else if (type == 0xC0)
            programChannels[ev.data1] |= uint16_t(1u << ch);
        if (chaseOn && ev.hasShort) {
            uint8_t st = ev.status;
            if (type == 0xB0 && !m_settings.chaseSet[ev.data1]) {
                sendNow(ev); // data entry and (N)RPN selectors keep their order
            } else if (type >= 0xB0 && type != 0xF0) {
                int8_t &slot = slotOf[ch][type == 0xB0 ? ev.data1 : 128 + ((type - 0xC0) >> 4)];
                ChaseEntry e{uint16_t(st | ev.data1 << 8), ev.data2};
                if (slot >= 0)
                    list[slot] = e;
                else if (listSize < 64)
                    list[slot = int8_t(listSize++)] = e;
                else
                    sendNow(ev);
            }
        }
        if (chaseOn && ev.sysex) {
            m_out.sendSysexWaiting(t.port, ev.sysexKind, ev.sysexData, ev.sysexSize);
            m_out.setSysexPort(t.port);
        }
        if (m_settings.chaseDisplay && ev.hasDisplay) {
            uint8_t ds = static_cast<uint8_t>(ev.display >> 16);
            bool passes = ev.metaDisplay || filterPasses(m_settings.displayFilter, ev.status, ev.data1, ev.data2);
            if (passes && (ds < 0x80 || ds > 0xAF))
                m_out.post(TW_MSG_EVENT, static_cast<uint16_t>(t.eventIndex), static_cast<int32_t>(ev.display));
        }
        if (ev.seqSpecific && m_settings.seqSpecificReports)
            m_out.post(TW_MSG_SEQ_SPECIFIC, t.handle, static_cast<int32_t>(ev.seqOffset));
        if (ev.ended)
            break;
        more = readDelta(t, delta);
        time += delta;
    }
    m_out.markPatches(t.port, programChannels, keyChannels);
    if (chasing)
        endedWhileChasing = true; // every event lay before the start: nothing left to play
    if (!endedWhileChasing) {
        t.read = saved.read;
        t.eventIndex = saved.eventIndex;
        t.runningStatus = saved.runningStatus;
        m_tempoPending = saved.tempoPending;
        m_pendingTempo = saved.pendingTempo;
        m_pendingBpm = saved.pendingBpm;
        m_pendingBeats = saved.pendingBeats;
        m_pendingClocksPerBeat = saved.pendingClocksPerBeat;
        int64_t left = saved.time - start;
        t.timeToNext = static_cast<int32_t>(left);
        t.finished = left < 0;
    } else {
        t.read = t.end;
        t.finished = true;
    }
    if (!t.finished)
        ++m_active;
    for (int i = 0; i < listSize; ++i)
        m_out.queueWaiting(t.port, list[i].statusAndData1 | uint32_t(list[i].data2) << 16);
}

void Scheduler::markRemainingPatches(int index, int64_t time, uint16_t *programChannels, uint16_t *keyChannels)
{
    PlayTrack &t = m_tracks[index];
    const uint8_t *p = t.read, *end = t.end;
    uint8_t running = t.runningStatus;
    // Only tick 0 matters (a port event there moves the track): once the time has moved
    // on, delta times are skipped, not added up.
    bool atZero = time == 0;
    // Reads as readEvent() does on a track just handed over (no transposition, velocity
    // offset or channel of its own yet), without building an Event for each.
    for (;;) {
        // The bulk of a track: channel messages, each with its delta time. While a whole one
        // fits in what is left (status, two data bytes and a delta of at most five bytes),
        // no byte needs a bounds check of its own.
        while (!atZero && end - p >= 8) {
            const uint8_t b = *p;
            if (b >= 0x80) {
                if (b >= 0xF0)
                    break;
                running = b;
                ++p;
            } else if (running < 0x80 || running > 0xEF) {
                break;
            }
            const uint8_t d1 = *p++ & 0x7F;
            const uint8_t type = running & 0xF0;
            if (type == 0xC0) {
                programChannels[d1] |= uint16_t(1u << (running & 0x0F));
            } else if (type != 0xD0) {
                if (type == 0x90 && (*p & 0x7F))
                    keyChannels[d1] |= uint16_t(1u << (running & 0x0F));
                ++p;
            }
            for (int n = 0; n < 4 && (*p & 0x80); ++n)
                ++p;
            if (*p & 0x80)
                return;
            ++p;
        }
        if (p >= end)
            return;
        const uint8_t b = *p;
        if (b < 0xF0 && (b >= 0x80 || (running >= 0x80 && running <= 0xEF))) {
            // A channel message, the bulk of a track; a data byte first: running status.
            if (b >= 0x80) {
                running = b;
                ++p;
            }
            if (p >= end) {
                setLastError(TW_ERR_ILLEGAL_DATA);
                return;
            }
            const uint8_t d1 = *p++ & 0x7F;
            const uint8_t type = running & 0xF0;
            if (type == 0xC0) {
                programChannels[d1] |= uint16_t(1u << (running & 0x0F));
            } else if (type != 0xD0) {
                if (p >= end) {
                    setLastError(TW_ERR_ILLEGAL_DATA);
                    return;
                }
                if (type == 0x90 && (*p & 0x7F))
                    keyChannels[d1] |= uint16_t(1u << (running & 0x0F));
                ++p;
            }
        } else if (b == 0xFF) {
            if (end - p < 2)
                return;
            const uint8_t type = p[1];
            p += 2;
            uint32_t len = 0;
            if (!readVlq(p, end, len) || len > static_cast<uint32_t>(end - p) || type == 0x2F)
                return;
            if (type == 0x21 && atZero && len >= 1) {
                const int port = p[0] < m_openPorts ? p[0] : 0;
                if (port != t.port) {
                    m_out.markPatches(t.port, programChannels, keyChannels);
                    std::memset(programChannels, 0, 128 * sizeof(uint16_t));
                    std::memset(keyChannels, 0, 128 * sizeof(uint16_t));
                    t.port = port;
                }
            }
            p += len;
        } else if (b == 0xF0 || b == 0xF7) {
            ++p;
            uint32_t len = 0;
            if (!readVlq(p, end, len) || len > static_cast<uint32_t>(end - p))
                return;
            p += len;
        } else {
            // A data byte with no channel status before it, or a system status byte
            // that a track cannot hold: the track cannot be read on.
            setLastError(TW_ERR_ILLEGAL_DATA);
            return;
        }
        // The delta time before the next event: at most 5 bytes, the last below 0x80.
        if (atZero) {
            uint32_t delta = 0;
            if (!readVlq(p, end, delta))
                return;
            atZero = delta == 0;
        } else {
            int n = 0;
            while (p < end && (*p & 0x80) && n < 4) {
                ++p;
                ++n;
            }
            if (p >= end || (*p & 0x80))
                return;
            ++p;
        }
    }
}

int64_t Scheduler::heapKey(int track) const
{
    // Time first, then index: one comparison orders both.
    return int64_t(m_tracks[track].timeToNext) * 256 + track;
}

void Scheduler::siftDown(int at)
{
    const int64_t key = m_heap[at];
    for (;;) {
        int child = 2 * at + 1;
        if (child >= m_heapSize)
            break;
        if (child + 1 < m_heapSize && m_heap[child + 1] < m_heap[child])
            ++child;
        if (key <= m_heap[child])
            break;
        m_heap[at] = m_heap[child];
        at = child;
    }
    m_heap[at] = key;
}

void Scheduler::pickCurrent()
{
    m_heapSize = 0;
    for (int i = 0; i < m_trackCount; ++i)
        if (!m_tracks[i].finished)
            m_heap[m_heapSize++] = heapKey(i);
    for (int i = m_heapSize / 2 - 1; i >= 0; --i)
        siftDown(i);
    m_current = m_heapSize > 0 ? int(m_heap[0] & 255) : -1;
}

void Scheduler::settlePlayed()
{
    if (m_played == 0)
        return;
    for (int i = 0; i < m_trackCount; ++i)
        if (!m_tracks[i].finished)
            m_tracks[i].timeToNext -= m_played;
    // Every key moves by the same amount: the heap keeps its order.
    for (int i = 0; i < m_heapSize; ++i)
        m_heap[i] -= int64_t(m_played) * 256;
    m_played = 0;
}

int Scheduler::start(uint64_t nowUs, const PlaySettings &s)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return TW_ERR_BUSY;
    for (int i = 0; i < m_trackCount; ++i)
        if (!m_tracks[i].finished && m_tracks[i].timeToNext < 0)
            return TW_ERR_ILLEGAL_DATA;
    bool haveTracks = m_trackCount > 0;
    if (!haveTracks) {
        m_settings = s;
        m_timebase = s.timebase;
        m_scale = s.tempoScalePerMille;
        m_startPosition = s.startPositionTicks;
        m_pendingTempo = static_cast<int32_t>(int64_t(s.tempoUsPerQuarter) * 1000 / m_scale);
        m_pendingBpm = s.bpm;
        m_highestBpm = 0;
        m_sigTime = -1;
    }
    // Settings that may change between the hand-over and the start.
    m_settings.beatReports = s.beatReports;
    m_settings.metronomeMode = s.metronomeMode;
    m_settings.accentNote = s.accentNote;
    m_settings.normalNote = s.normalNote;
    m_settings.clockWaits = s.clockWaits;
    m_settings.followClock = s.followClock;
    m_settings.sendClock = s.sendClock;
    m_settings.sendStartStop = s.sendStartStop;
    m_settings.syncPort = s.syncPort;
    m_settings.metronomePort = s.metronomePort;
    m_settings.displayFilter = s.displayFilter;
    m_clockLength = std::max(1, m_timebase / 24);
    m_clockWaits = s.clockWaits;
    int32_t preRoll = m_clockWaits ? 0 : std::max<int32_t>(0, s.preRollTicks);
    m_songPosition = m_startPosition - preRoll;
    m_segmentBase = m_songPosition;
    m_ticksIntoSegment = 0;
    m_previousTempo = 0;
    for (int i = 0; i < m_trackCount; ++i)
        if (!m_tracks[i].finished)
            m_tracks[i].timeToNext += preRoll;

    placeClock(m_songPosition);
    m_startContinuePosition = m_startPosition;
    m_clocksReceived = 0;
    bool fromSong = m_sigTime >= 0 && m_pendingBeats > 0 && m_pendingClocksPerBeat > 0;
    m_beatsPerMeasure = fromSong ? m_pendingBeats : (s.beatsPerMeasure > 0 ? s.beatsPerMeasure : 4);
    m_clocksPerBeat = fromSong ? m_pendingClocksPerBeat : (s.clocksPerBeat > 0 ? s.clocksPerBeat : 24);
    m_pendingBeats = m_pendingClocksPerBeat = 0;
    // The beat just clicked before the first clock: beats are counted from the last
    // measure start (the song's last signature before the start, else tick 0).
    int64_t beatLength = int64_t(m_clockLength) * m_clocksPerBeat;
    int64_t anchor = fromSong ? m_sigTime : 0;
    int64_t beats = ceilDiv(m_songPosition - anchor, beatLength);
    m_beatCounter = static_cast<int>(((beats % m_beatsPerMeasure) + m_beatsPerMeasure) % m_beatsPerMeasure);
    m_clickPending = false;

    pickCurrent();
    int bpm = haveTracks ? (m_highestBpm ? m_highestBpm : 100) : std::max(1, m_pendingBpm);
    int periodMs = 60000 / std::max(1, bpm * m_timebase);
    m_periodUs = uint64_t(std::max(periodMs, std::max(1, s.minTimerPeriodMs))) * 1000;
    m_lookahead = s.lookaheadUs;
    m_lead = s.leadUs && s.leadUs < s.lookaheadUs ? s.leadUs : s.lookaheadUs;
    m_due = 0;
    m_sysexPending = false;
    m_stopping = false;
    m_endPosted = false;
    m_running = true;
    if (!m_clockWaits) {
        m_bpm = m_pendingBpm;
        m_tempo = m_pendingTempo;
        m_tempoPending = false;
        m_out.post(TW_MSG_TEMPO, 0, m_bpm);
        startClockLocked(nowUs);
    } else {
        m_nextEvent = m_nextClock = kNever;
        if (m_settings.beatReports)
            m_out.post(TW_MSG_BEAT, 0, 0);
    }
    if (m_active == 0 && !m_keepTime)
        m_stopping = true; // nothing to play and nothing records
    return 0;
}

void Scheduler::placeClock(int32_t songPosition)
{
    // The first clock is the first multiple of the clock length at or after the song
    // position, so a pass that starts on a clock sends that clock at once.
    int64_t firstClock = ceilDiv(songPosition, m_clockLength) * m_clockLength;
    m_clockPosition = static_cast<int32_t>(firstClock - m_clockLength);
    m_clockCounter = firstClock - m_segmentBase - m_clockLength;
}

bool Scheduler::relocate(int32_t target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running || !m_clockWaits || target < 0)
        return false;
    for (int i = 0; i < m_trackCount; ++i)
        seekTrack(i, target);
    m_sysexPending = false;
    m_startPosition = m_songPosition = m_segmentBase = target;
    m_ticksIntoSegment = 0;
    m_startContinuePosition = target;
    placeClock(target);
    int64_t beatLength = int64_t(m_clockLength) * m_clocksPerBeat;
    int64_t beats = ceilDiv(target, beatLength);
    m_beatCounter = static_cast<int>(((beats % m_beatsPerMeasure) + m_beatsPerMeasure) % m_beatsPerMeasure);
    pickCurrent();
    return true;
}

void Scheduler::seekTrack(int i, int32_t target)
{
    PlayTrack &t = m_tracks[i];
    t.read = t.base;
    t.eventIndex = -1;
    t.runningStatus = 0;
    if (t.finished)
        ++m_active;
    t.finished = false;
    uint32_t delta = 0;
    bool more = readDelta(t, delta);
    int64_t time = delta;
    // Events before the target are read, not sent; the first track's tempo and
    // signature events still take effect.
    while (more && time < target) {
        Event ev;
        readEvent(i, t, ev, true);
        if (ev.ended)
            more = false;
        else if ((more = readDelta(t, delta)))
            time += delta;
    }
    if (!more) {
        t.finished = true;
        --m_active;
    } else {
        t.timeToNext = static_cast<int32_t>(time - target);
    }
}

int Scheduler::relocateTrack(int16_t id, int32_t target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int i = findTrack(id);
    if (i < 0)
        return TW_ERR_INVALID;
    if (!m_running || !m_clockWaits)
        return TW_ERR_BUSY;
    if (target < 0)
        return TW_ERR_INVALID;
    seekTrack(i, target);
    // Its next event lies target ticks into the track, counted from the song position.
    pickCurrent();
    return 0;
}

void Scheduler::externalClock(uint64_t nowUs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clocksReceived >= 2 && nowUs > m_clockTimes[0]) {
        // Two clock intervals are a twelfth of a quarter note.
        uint64_t tempo = (nowUs - m_clockTimes[0]) * 12;
        m_tempo = static_cast<int32_t>(std::clamp<uint64_t>(tempo, 1, 60000000));
        m_bpm = static_cast<int>(60000000 / uint64_t(m_tempo));
    }
    m_clockTimes[0] = m_clockTimes[1];
    m_clockTimes[1] = nowUs;
    if (m_clocksReceived < 2)
        ++m_clocksReceived;
    if (!m_running || m_clockWaits || !m_settings.followClock)
        return;
    // The song is re-anchored on this clock: it stands at the next clock position now.
    m_segmentStart = nowUs;
    m_segmentBase = m_clockPosition + m_clockLength;
    m_previousTempo = 0;
    m_ticksIntoSegment = int64_t(m_songPosition) - m_segmentBase;
    m_clockCounter = -m_clockLength;
    m_nextClock = nowUs;
    if (m_current >= 0)
        m_nextEvent = m_segmentStart +
                      ticksToUs(uint64_t(std::max<int64_t>(0, m_ticksIntoSegment + m_tracks[m_current].timeToNext)));
}

void Scheduler::startClockLocked(uint64_t whenUs)
{
    m_clockWaits = false;
    m_segmentStart = m_startTime = whenUs;
    m_nextEvent = m_current >= 0 ? whenUs + ticksToUs(uint64_t(m_tracks[m_current].timeToNext)) : kNever;
    // Following incoming clock, each received clock makes the next one due.
    m_nextClock = m_settings.followClock ? kNever : whenUs + ticksToUs(uint64_t(m_clockCounter + m_clockLength));
}

bool Scheduler::startClockAt(uint64_t whenUs, uint64_t nowUs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running || !m_clockWaits || whenUs < nowUs)
        return false;
    m_bpm = m_pendingBpm;
    m_tempo = m_pendingTempo;
    m_tempoPending = false;
    m_out.post(TW_MSG_TEMPO, 0, m_bpm);
    startClockLocked(whenUs);
    return true;
}

bool Scheduler::setMetronomePort(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running && m_clickPending)
        return false;
    m_settings.metronomePort = port;
    return true;
}

void Scheduler::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        m_stopping = true;
}

bool Scheduler::finishStop()
{
    if (m_clickPending) {
        m_out.queue(m_settings.metronomePort, m_click & 0xFFFF, m_due);
        m_clickPending = false;
    }
    if (!m_out.flush())
        return false;
    // A SysEx the devices could not take yet (the last event of the song, say) still
    // goes, after what was queued before it, like them.
    if (m_sysexPending && !sendPendingSysex())
        return false;
    if (!m_endPosted) {
        if (!m_out.post(TW_MSG_END, 1, m_clockPosition))
            return false; // tried again at the next wake-up
        m_endPosted = true;
    }
    m_running = false;
    m_nextEvent = m_nextClock = kNever;
    m_out.setPlaying(false);
    if (m_settings.sendStartStop)
        m_out.queue(m_settings.syncPort, 0xFC, m_due);
    m_out.flush();
    return true;
}

void Scheduler::handleClocks(uint64_t nowUs)
{
    const int tb = m_timebase;
    while (m_nextClock != kNever && nowUs >= m_nextClock) {
        m_due = m_nextClock;
        m_clockCounter += m_clockLength;
        m_clockPosition += m_clockLength;
        if (m_settings.beatReports && m_clockPosition % tb == 0)
            m_out.post(TW_MSG_BEAT, 0, m_clockPosition);
        if (m_settings.sendStartStop && m_clockPosition == m_startContinuePosition)
            m_out.queue(m_settings.syncPort, m_startPosition == 0 ? 0xFA : 0xFB, m_due);
        if (m_settings.sendClock)
            m_out.queue(m_settings.syncPort, 0xF8, m_due);
        if (m_clickPending && m_clockPosition == m_clickOffPosition) {
            m_out.queue(m_settings.metronomePort, m_click & 0xFFFF, m_due);
            m_clickPending = false;
        }
        if (!m_settings.followClock && m_pendingBeats > 0 && m_pendingClocksPerBeat > 0) {
            m_beatsPerMeasure = m_pendingBeats;
            m_clocksPerBeat = m_pendingClocksPerBeat;
            m_pendingBeats = m_pendingClocksPerBeat = 0;
        }
        int inQuarter = ((m_clockPosition % tb) + tb) % tb / m_clockLength;
        if (inQuarter % m_clocksPerBeat == 0) {
            if (++m_beatCounter >= m_beatsPerMeasure)
                m_beatCounter = 0;
            if (m_settings.metronomeMode) {
                if (m_clickPending) // a click still sounding ends before the next
                    m_out.queue(m_settings.metronomePort, m_click & 0xFFFF, m_due);
                bool accent = m_settings.metronomeMode == 2 && m_beatCounter == 1;
                m_click = accent ? m_settings.accentNote : m_settings.normalNote;
                m_out.queue(m_settings.metronomePort, m_click, m_due);
                m_clickPending = true;
                m_clickOffPosition = m_clockPosition + tb / 12;
            }
        }
        m_nextClock = m_settings.followClock
                          ? kNever
                          : m_segmentStart + ticksToUs(uint64_t(std::max<int64_t>(0, m_clockCounter + m_clockLength)));
    }
}

uint64_t Scheduler::process(uint64_t nowUs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    InTick inTick;
    if (!m_running)
        return kNever;
    const uint64_t retry = nowUs + m_periodUs;
    m_due = 0;
    if (m_stopping)
        return finishStop() ? kNever : retry;
    if (!m_out.flush())
        return retry;
    if (m_sysexPending && !sendPendingSysex())
        return retry;
    if (m_clockWaits)
        return retry;
    // Everything due up to the horizon is handed over now, each message with its time,
    // clocks and events in the order of their times (the devices' side keeps the order).
    const uint64_t horizon = nowUs + m_lookahead;
    // Messages due together leave together: the queue is emptied after the loop, or
    // earlier when half of it is used, so that a burst reaches the device as one batch.
    int queued = 0;
    // The tracks' times to their next events are brought up to date once, however this
    // call returns, not at every event (m_played).
    struct Settle {
        Scheduler &s;
        ~Settle() { s.settlePlayed(); }
    } settle{*this};
    while (m_active > 0 && horizon >= m_nextEvent) {
        if (queued >= kFlushAfter) {
            queued = 0;
            if (!m_out.flush()) {
                m_due = 0;
                return retry;
            }
        }
        if (m_sysexPending) {
            m_due = 0;
            return retry;
        }
        PlayTrack &t = m_tracks[m_current];
        handleClocks(m_nextEvent); // a clock at the same time goes first
        m_due = m_nextEvent;
        const int32_t played = t.timeToNext - m_played;
        m_songPosition += played;
        m_ticksIntoSegment += played;
        if (t.filterTime[0] && t.filterTime[0] < m_songPosition) {
            t.filter = t.scheduledFilter[0];
            t.filterTime[0] = t.filterTime[1];
            t.scheduledFilter[0] = t.scheduledFilter[1];
            t.filterTime[1] = 0;
            if ((t.filter & 0xFF) == 0xFF)
                m_out.post(TW_MSG_DEFERRED, TW_WORK_RELEASE_NOTES, static_cast<int32_t>(kNotesCookieBase + m_current));
        }
        Event ev;
        readEvent(m_current, t, ev, false);
        if (ev.hasShort) {
            m_out.queue(t.port, ev.message, m_due);
            hold(t, ev.message);
            ++queued;
        } else if (ev.command) {
            m_out.post(TW_MSG_DEFERRED, TW_WORK_COMMAND, 0);
        } else if (ev.seqSpecific && m_settings.seqSpecificReports) {
            m_out.post(TW_MSG_SEQ_SPECIFIC, t.handle, static_cast<int32_t>(ev.seqOffset));
        }
        if (ev.sysex) {
            // Handed over ahead like the short messages, with its due time, after them.
            m_sysexPending = true;
            m_sysexKind = ev.sysexKind;
            m_sysexPort = t.port;
            m_sysexData = ev.sysexData;
            m_sysexSize = ev.sysexSize;
            m_sysexDue = m_due;
            sendPendingSysex();
        }
        if (ev.hasDisplay &&
            (ev.metaDisplay || filterPasses(m_settings.displayFilter, ev.status, ev.data1, ev.data2)))
            m_out.post(TW_MSG_EVENT, static_cast<uint16_t>(t.eventIndex), static_cast<int32_t>(ev.display));
        if (t.id == m_followId && m_followId >= 0)
            m_out.post(TW_MSG_FOLLOW, static_cast<uint16_t>(t.eventIndex), 0);
        if (m_tempoPending && !m_settings.followClock) {
            // A new tempo segment starts at this event: later times are computed from here.
            const int32_t previousTempo = m_tempo;
            m_bpm = m_pendingBpm;
            m_tempo = m_pendingTempo;
            m_tempoPending = false;
            if (m_nextEvent > nowUs && m_segmentStart <= nowUs) {
                m_previousStart = m_segmentStart;
                m_previousBase = m_segmentBase;
                m_previousTempo = previousTempo;
            }
            m_segmentStart = m_nextEvent;
            m_segmentBase = m_songPosition;
            m_ticksIntoSegment = 0;
            m_clockCounter = int64_t(m_clockPosition) - m_songPosition;
            if (m_nextClock != kNever)
                m_nextClock =
                    m_segmentStart + ticksToUs(uint64_t(std::max<int64_t>(0, m_clockCounter + m_clockLength)));
            m_out.post(TW_MSG_TEMPO, 1, m_bpm);
        }
        // Every track is now played ticks nearer its next event; the stored times keep
        // their order, so the subtraction waits (settlePlayed()), and times stored from
        // here on have m_played added.
        m_played += played;
        uint32_t delta = 0;
        if (!ev.ended && readDelta(t, delta)) {
            t.timeToNext = static_cast<int32_t>(delta) + m_played;
        } else if (t.passes < 2) {
            t.finished = true;
            --m_active;
        } else {
            if (t.chunkPtr) {
                t.previousHandle = t.handle;
                t.handle = t.chunkHandle;
                t.base = t.read = t.chunkPtr;
                t.end = t.chunkPtr + t.chunkSize;
                t.size = t.chunkSize;
                t.chunkPtr = nullptr;
                t.chunkHandle = 0;
                t.chunkUnacknowledged = true;
                m_out.post(TW_MSG_DEFERRED, TW_WORK_CHUNK_TAKEN, static_cast<int32_t>(kChunkCookieBase + m_current));
            } else {
                t.read = t.base;
            }
            t.eventIndex = -1;
            --t.passes;
            if (readDelta(t, delta)) {
                t.timeToNext = static_cast<int32_t>(delta) + m_played;
            } else {
                t.finished = true;
                --m_active;
            }
        }
        if (m_active == 0) {
            if (!m_keepTime) {
                // The pass ends when its last message is due (at once without look-ahead).
                m_stopping = true;
                m_out.flush();
                uint64_t last = m_due;
                m_due = 0;
                return std::max(nowUs, last);
            }
            m_nextEvent = kNever;
            break;
        }
        // The track just played is at the top of the heap: it leaves it when finished,
        // else its later time moves it down to its place.
        m_heap[0] = t.finished ? m_heap[--m_heapSize] : heapKey(m_current);
        siftDown(0);
        m_current = int(m_heap[0] & 255);
        m_nextEvent = m_segmentStart + ticksToUs(uint64_t(std::max<int64_t>(
                                           0, m_ticksIntoSegment + m_tracks[m_current].timeToNext - m_played)));
    }
    // Clocks up to the horizon, but none past a SysEx that could not be handed over yet:
    // the messages after it wait for it.
    handleClocks(m_sysexPending ? m_sysexDue : horizon);
    m_due = 0;
    bool sent = m_out.flush();
    // Woken a lead before the next time. Every time is known in advance, so there is
    // nothing to wake for in between, unless a busy output (or a SysEx it could not take)
    // has to be tried again: then after one timer period.
    auto early = [this](uint64_t t) { return t == kNever ? kNever : t - std::min(t, m_lead); };
    uint64_t next = std::min(early(m_nextEvent), early(m_nextClock));
    return sent && !m_sysexPending ? next : std::min(next, retry);
}

bool Scheduler::sendPendingSysex()
{
    auto r = m_out.sendSysex(m_sysexPort, m_sysexKind, m_sysexData, m_sysexSize, m_sysexDue);
    if (r == PlaybackSysexBuffers::Result::Retry)
        return false;
    m_sysexPending = false;
    return true;
}

void Scheduler::release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return;
    for (int i = m_trackCount - 1; i >= 0; --i) {
        PlayTrack &t = m_tracks[i];
        if (t.handle)
            GlobalUnlock(t.handle);
        if (t.chunkHandle)
            GlobalUnlock(t.chunkHandle);
        if (t.previousHandle)
            GlobalUnlock(t.previousHandle);
        releaseHeld(t.port, t.held);
        t = PlayTrack{};
    }
    m_trackCount = 0;
    m_active = 0;
    m_current = -1;
    m_followId = -1;
}

int Scheduler::findTrack(int16_t id) const
{
    for (int i = 0; i < m_trackCount; ++i)
        if (m_tracks[i].id == id)
            return i;
    return -1;
}

int Scheduler::trackOption(int function, int16_t id, int32_t value, uint32_t stagingFilter)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int i = findTrack(id);
    if (function == 47) {
        m_followId = i >= 0 ? id : -1;
        return 0;
    }
    if (i < 0)
        return TW_ERR_INVALID;
    PlayTrack &t = m_tracks[i];
    switch (function) {
    case 14:
        t.filter = (t.filter & 0xFFFFFF00u) | uint8_t(value);
        t.filterTime[0] = t.filterTime[1] = 0;
        if (m_running && uint8_t(value) == 0xFF)
            releaseHeld(t.port, t.held); // a muted track falls silent at once
        return 0;
    case kCopyFilter:
        t.filter = stagingFilter;
        t.filterTime[0] = t.filterTime[1] = 0;
        if (m_running && uint8_t(stagingFilter) == 0xFF)
            releaseHeld(t.port, t.held);
        return 0;
    case 36: {
        if (m_running && !m_clockWaits)
            return TW_ERR_BUSY;
        if (t.finished)
            return 0;
        int64_t shifted = int64_t(t.timeToNext) + value;
        if (shifted < 0) {
            if (t.timeToNext < 0)
                t.timeToNext = 0;
            return TW_ERR_INVALID;
        }
        t.timeToNext = static_cast<int32_t>(shifted);
        if (m_running)
            pickCurrent(); // the order of the tracks' next events may have changed
        return 0;
    }
    case 37: t.transpose = static_cast<int8_t>(value); return 0;
    case 38:
        if (!(value >= 0 && value <= 15) && value != 255)
            return TW_ERR_INVALID;
        t.channelOverride = static_cast<uint8_t>(value);
        return 0;
    case 39: t.velocityOffset = static_cast<int8_t>(value); return 0;
    case 40:
        if (value < 1 || value > 1000)
            return TW_ERR_INVALID;
        t.passes = value;
        return 0;
    case 43:
        if (m_running)
            return TW_ERR_BUSY;
        if (t.filterTime[1])
            return TW_ERR_INVALID;
        if (t.filterTime[0] && t.filterTime[0] <= value) {
            t.filterTime[1] = value;
            t.scheduledFilter[1] = stagingFilter;
        } else {
            t.filterTime[1] = t.filterTime[0];
            t.scheduledFilter[1] = t.scheduledFilter[0];
            t.filterTime[0] = value;
            t.scheduledFilter[0] = stagingFilter;
        }
        return 0;
    default:
        return TW_ERR_INVALID;
    }
}

int Scheduler::queueChunk(int16_t id, HGLOBAL handle, const uint8_t *data, uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running)
        return TW_ERR_NOT_RUNNING;
    int i = findTrack(id);
    if (i < 0)
        return TW_ERR_INVALID;
    PlayTrack &t = m_tracks[i];
    if (t.chunkUnacknowledged)
        return TW_ERR_ALREADY_RECORDING;
    if (t.chunkHandle)
        GlobalUnlock(t.chunkHandle); // a newer chunk replaces the one still waiting
    t.chunkHandle = handle;
    t.chunkPtr = data;
    t.chunkSize = size;
    return 0;
}

HGLOBAL Scheduler::chunkTaken(intptr_t cookie)
{
    std::lock_guard<std::mutex> guard(m_lock);
    intptr_t i = cookie - kChunkCookieBase;
    if (i < 0 || i >= m_trackCount || !m_tracks[i].chunkUnacknowledged)
        return 0;
    PlayTrack &t = m_tracks[i];
    HGLOBAL previous = t.previousHandle;
    t.previousHandle = 0;
    t.chunkUnacknowledged = false;
    return previous;
}

bool Scheduler::releaseNotes(intptr_t cookie)
{
    std::lock_guard<std::mutex> guard(m_lock);
    intptr_t i = cookie - kNotesCookieBase;
    if (i < 0 || i >= m_trackCount)
        return false;
    releaseHeld(m_tracks[i].port, m_tracks[i].held);
    return true;
}

int Scheduler::eventIndex(int16_t id, int &error) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    error = 0;
    if (!m_running) {
        error = TW_ERR_NOT_RUNNING;
        return -1;
    }
    int i = findTrack(id);
    if (i < 0) {
        error = TW_ERR_INVALID;
        return -1;
    }
    return m_tracks[i].eventIndex;
}

void Scheduler::setTempoScale(int perMille)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running && !m_clockWaits) {
        int64_t unscaled = int64_t(m_tempo) * m_scale / 1000;
        m_pendingTempo = static_cast<int32_t>(unscaled * 1000 / perMille);
        m_pendingBpm = m_bpm;
        m_tempoPending = true;
    } else if (m_trackCount > 0) {
        int64_t unscaled = int64_t(m_pendingTempo) * m_scale / 1000;
        m_pendingTempo = static_cast<int32_t>(unscaled * 1000 / perMille);
    }
    m_scale = perMille;
}

void Scheduler::setPendingTempo(int32_t usPerQuarter, int bpm)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pendingTempo = static_cast<int32_t>(int64_t(usPerQuarter) * 1000 / m_scale);
    m_pendingBpm = bpm;
    if (m_running && !m_clockWaits)
        m_tempoPending = true;
}

int32_t Scheduler::positionAt(uint64_t timeUs) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running || m_clockWaits)
        return std::max<int32_t>(0, m_segmentBase);
    if (timeUs < m_segmentStart) {
        // A tempo change handed over ahead of its time: before it the old tempo holds.
        if (m_previousTempo == 0 || timeUs < m_previousStart)
            return std::max<int32_t>(0, m_segmentBase);
        uint64_t ticks = (timeUs - m_previousStart) * uint64_t(m_timebase) / uint64_t(m_previousTempo);
        return std::max<int32_t>(0, static_cast<int32_t>(std::min<int64_t>(m_previousBase + int64_t(ticks), m_segmentBase)));
    }
    uint64_t ticks = (timeUs - m_segmentStart) * uint64_t(m_timebase) / uint64_t(m_tempo);
    return std::max<int32_t>(0, static_cast<int32_t>(m_segmentBase + int64_t(ticks)));
}

Scheduler::State Scheduler::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return State{m_running, m_trackCount > 0, m_tempo, m_songPosition, m_clockPosition, m_startTime};
}

thread_local bool Scheduler::InTick::active = false;

} // namespace tonewire

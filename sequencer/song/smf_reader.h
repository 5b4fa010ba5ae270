// Walks the events of a Standard MIDI File track body, checking every length against the
// end of the data. Running status carries across meta and System Exclusive events, as
// many files in the wild rely on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace song {

struct TrackEvent {
    enum Type { Meta, SysEx, Channel };
    Type type = Channel;
    int64_t time = 0;        // absolute ticks
    uint8_t status = 0;      // channel status, or F0/F7 for SysEx, FF for meta
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool newStatus = false;  // the status byte was present (not running status)
    uint8_t metaType = 0;
    const uint8_t *data = nullptr; // meta or SysEx data
    uint32_t length = 0;
};

class TrackBodyReader {
public:
    enum class Stop { None, End, EndOfTrack, BadStatus, NoStatus, Truncated };

    TrackBodyReader(const uint8_t *bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    // Reads the next event; false at the end of the track (see stop()).
    inline bool next(TrackEvent &ev);
    Stop stop() const { return m_stop; }
    uint8_t badByte() const { return m_badByte; }
    // Time reached: of the end-of-track event, or of the last delta time read.
    int64_t time() const { return m_time; }
    size_t position() const { return m_pos; }

    // Data bytes that follow a channel status (program change and channel pressure: 1).
    static int dataBytes(uint8_t status) { return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2; }

private:
    inline bool readVarLen(uint32_t &value);
    bool fail(Stop why)
    {
        m_stop = why;
        return false;
    }

    const uint8_t *m_bytes;
    size_t m_size;
    size_t m_pos = 0;
    int64_t m_time = 0;
    uint8_t m_running = 0;
    uint8_t m_badByte = 0;
    Stop m_stop = Stop::None;
};

inline bool TrackBodyReader::readVarLen(uint32_t &value)
{
    // At most 5 bytes of 7 bits; a longer run ends with the fifth byte. Values past 32 bits
    // saturate.
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (m_pos >= m_size)
            return false;
        const uint8_t b = m_bytes[m_pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
    return true;
}

inline bool TrackBodyReader::next(TrackEvent &ev)
{
    if (m_stop != Stop::None)
        return false;
    if (m_pos >= m_size)
        return fail(Stop::End);
    // Most delta times fit in one byte.
    uint32_t delta = m_bytes[m_pos];
    if (delta < 0x80)
        ++m_pos;
    else if (!readVarLen(delta))
        return fail(Stop::Truncated);
    m_time += delta;
    ev.time = m_time;
    if (m_pos >= m_size)
        return fail(Stop::Truncated);
    const uint8_t b = m_bytes[m_pos];
    if (b < 0xF0) {
        ev.type = TrackEvent::Channel;
        ev.newStatus = (b & 0x80) != 0;
        if (ev.newStatus) {
            m_running = b;
            ++m_pos;
        } else if (m_running == 0) {
            return fail(Stop::NoStatus);
        }
        ev.status = m_running;
        if ((m_running & 0xE0) == 0xC0) { // program change, channel pressure: one data byte
            if (m_pos >= m_size)
                return fail(Stop::Truncated);
            ev.data1 = m_bytes[m_pos++];
            ev.data2 = 0;
        } else {
            if (m_size - m_pos < 2)
                return fail(Stop::Truncated);
            ev.data1 = m_bytes[m_pos];
            ev.data2 = m_bytes[m_pos + 1];
            m_pos += 2;
        }
        return true;
    }
    ev.newStatus = false;
    if (b == 0xFF) {
        ++m_pos;
        if (m_pos >= m_size)
            return fail(Stop::Truncated);
        ev.type = TrackEvent::Meta;
        ev.status = 0xFF;
        ev.metaType = m_bytes[m_pos++];
    } else if (b == 0xF0 || b == 0xF7) {
        ++m_pos;
        ev.type = TrackEvent::SysEx;
        ev.status = b;
    } else {
        // System common and real-time bytes have no place in a track.
        m_badByte = b;
        return fail(Stop::BadStatus);
    }
    uint32_t len;
    if (!readVarLen(len) || len > m_size - m_pos)
        return fail(Stop::Truncated);
    ev.data = m_bytes + m_pos;
    ev.length = len;
    m_pos += len;
    if (ev.type == TrackEvent::Meta && ev.metaType == 0x2F)
        return fail(Stop::EndOfTrack);
    return true;
}

} // namespace song

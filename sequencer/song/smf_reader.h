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
    bool next(TrackEvent &ev);
    Stop stop() const { return m_stop; }
    uint8_t badByte() const { return m_badByte; }
    // Time reached: of the end-of-track event, or of the last delta time read.
    int64_t time() const { return m_time; }
    size_t position() const { return m_pos; }

    // Data bytes that follow a channel status (program change and channel pressure: 1).
    static int dataBytes(uint8_t status) { return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2; }

private:
    bool readVarLen(uint32_t &value);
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

} // namespace song

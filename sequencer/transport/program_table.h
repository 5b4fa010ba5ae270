// The last program (patch) played on every channel of every output port, as the engine
// reports the events it plays (and the events it echoes while recording). The Audition
// Patches window shows it, and a patch the user auditions is stored in it too.
// No toolkit; sequencer thread only.
#pragma once

#include <array>
#include <cstdint>

namespace song {
class Song;
}

namespace transport {

class ProgramTable {
public:
    static constexpr uint16_t kUnknown = 0xFFFF;
    static constexpr int kPorts = 16;
    static constexpr int kChannels = 16;

    ProgramTable() { reset(); }

    // Every entry becomes unknown.
    void reset() { m_patches.fill(kUnknown); }
    // The patch value (program | bank << 8, bank 0xFF = none) of a channel (0-15) of a port
    // (0-15); kUnknown when nothing was played there, or for a channel or port out of range.
    uint16_t patch(int channel, int port) const;
    void setPatch(int channel, int port, uint16_t patch);

    // Takes an engine report of an event: message 1127 (played; the identifier byte of the
    // display record is the track that played it) or 1129 (echoed from the recording; the
    // identifier is the record stream, so the current track's port is taken). Only program
    // changes count: the program goes into the entry of the track's port - limited to the
    // last output port, as the engine plays a port it does not have on its last one - and
    // the event's channel; the entry's bank byte is kept. Returns whether it was one.
    bool track(unsigned message, int32_t displayRecord, const song::Song &song, int outputPorts);

private:
    std::array<uint16_t, kPorts * kChannels> m_patches{};
};

} // namespace transport

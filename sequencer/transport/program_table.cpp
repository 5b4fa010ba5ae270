/*
 * Remembers one patch value per channel and port in a flat array, sixteen channels to a port, so
 * channel 9 of port 2 sits at index 41. A reported program change finds its port through the
 * song's track and updates that entry; positions outside the table read as unknown and are not
 * written.
 */
#include "transport/program_table.h"

#include <algorithm>

#include "song/song.h"

namespace transport {

namespace {

constexpr unsigned kEventPlayed = 1127;
constexpr unsigned kRecordEcho = 1129;

bool inRange(int channel, int port)
{
    return channel >= 0 && channel < ProgramTable::kChannels && port >= 0 && port < ProgramTable::kPorts;
}

} // namespace

uint16_t ProgramTable::patch(int channel, int port) const
{
    return inRange(channel, port) ? m_patches[size_t(port * kChannels + channel)] : kUnknown;
}

void ProgramTable::setPatch(int channel, int port, uint16_t patch)
{
    if (inRange(channel, port))
        m_patches[size_t(port * kChannels + channel)] = patch;
}

bool ProgramTable::track(unsigned message, int32_t displayRecord, const song::Song &song, int outputPorts)
{
    // Display record: identifier, status, first and second data byte, high byte first.
    const uint32_t record = uint32_t(displayRecord);
    const uint8_t identifier = uint8_t(record >> 24);
    const uint8_t status = uint8_t(record >> 16);
    const uint8_t program = uint8_t(record >> 8) & 0x7F;
    if ((status & 0xF0) != 0xC0 || (message != kEventPlayed && message != kRecordEcho))
        return false;
    const int track = message == kEventPlayed ? identifier : song.currentTrack;
    if (track < 0 || track >= int(song.tracks.size()))
        return false;
    // A count of 0 still leaves port 0; with two ports, a track on port 5 lands on port 1.
    const int lastPort = std::clamp(outputPorts, 1, kPorts) - 1;
    const int port = std::min<int>(song.tracks[size_t(track)].port, lastPort);
    const int channel = status & 0x0F;
    // An unknown entry, 0xFFFF, becomes 0xFF05 after program 5.
    setPatch(channel, port, uint16_t((patch(channel, port) & 0xFF00) | program));
    return true;
}

} // namespace transport

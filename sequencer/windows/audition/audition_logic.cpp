/*
 * Turns the user's choice of channel, port and patch into program table entries, list selections
 * and channel messages. Channel and port come in counted from 1 and are kept counted from 0. A
 * patch is a 16-bit value with the program in its low seven bits, and the number shown is that
 * program plus PatchBse. Choosing a patch stores it in the table and then sends it, while changing
 * channel or port just shows what the table holds.
 */
#include "windows/audition/audition_logic.h"

#include <algorithm>

#include "settings/settings.h"
#include "song/song.h"

namespace windows::audition {

namespace {

// Read at each call, so a changed setting counts from the next conversion.
int patchBase() { return sequencer::Settings().editor.PatchBse; }

} // namespace

std::optional<int> AuditionLogic::shownNumber(uint16_t patch) const
{
    // Must come before the mask, which would turn the unknown mark into an ordinary number. With a
    // base of 1, patch 0x0105 shows as 5 + 1 = 6.
    if (patch == transport::ProgramTable::kUnknown)
        return std::nullopt;
    return (patch & 0x7F) + patchBase();
}

std::optional<int> AuditionLogic::refresh(sequencer::PatchList &list)
{
    const uint16_t patch = m_programs.patch(m_channel, m_port);
    sequencer::FillPatchList(list, m_port, m_channel, transport::ProgramTable::kUnknown);
    if (patch != transport::ProgramTable::kUnknown)
        sequencer::SelectPatchInList(list, m_port, m_channel, patch);
    return shownNumber(patch);
}

std::optional<int> AuditionLogic::setChannel(int oneBased, sequencer::PatchList &list)
{
    // Out-of-range input goes to the nearest end: 0 gives channel 0 and 20 gives 15. This keeps
    // the channel within the low four bits of a status byte.
    m_channel = std::clamp(oneBased, 1, 16) - 1;
    return refresh(list);
}

std::optional<int> AuditionLogic::setPort(int oneBased, sequencer::PatchList &list)
{
    // The limit is the size of the program table, not the number of ports the engine has now.
    m_port = std::clamp(oneBased, 1, transport::ProgramTable::kPorts) - 1;
    return refresh(list);
}

std::optional<int> AuditionLogic::listChosen(const sequencer::PatchList &list)
{
    const int patch = sequencer::ReadSelectedPatch(list, m_port, m_channel);
    // A negative value means no patch is selected; the table and the engine are then left alone.
    if (patch < 0)
        return std::nullopt;
    m_programs.setPatch(m_channel, m_port, uint16_t(patch));
    send(uint16_t(patch));
    return shownNumber(uint16_t(patch));
}

void AuditionLogic::numberChosen(int shownNumber, sequencer::PatchList &list)
{
    // With a base of 1, 1 gives program 0, 128 gives 127, and 200 is also held at 127.
    const int program = std::clamp(shownNumber - patchBase(), 0, 127);
    // The shift binds tighter than the or, so kNoBank goes above the low byte and the program
    // stays below it.
    const uint16_t patch = uint16_t(program | sequencer::kNoBank << 8);
    m_programs.setPatch(m_channel, m_port, patch);
    sequencer::SelectPatchInList(list, m_port, m_channel, patch);
    send(patch);
}

void AuditionLogic::toggleSort(sequencer::PatchList &list)
{
    auto &settings = sequencer::Settings();
    settings.editor.SortPatch = settings.editor.SortPatch ? 0 : 1;
    settings.SettingsDirty = true;
    // Read before the refill, which needs the old selection to restore it.
    const int selected = sequencer::ReadSelectedPatch(list, m_port, m_channel);
    sequencer::FillPatchList(list, m_port, m_channel,
                             selected < 0 ? transport::ProgramTable::kUnknown : uint16_t(selected));
}

void AuditionLogic::send(uint16_t patch)
{
    // The program alone: the bank is not sent.
    m_engine.sendChannelMessage(m_port, uint8_t(0xC0 + m_channel), uint8_t(patch & 0x7F), 0);
}

void AuditionLogic::chord(bool on)
{
    // Starting depends on the transport, ending just on the flag, so a chord begun before a pass
    // can still be ended during it.
    if (on ? m_engine.running() : !m_chordSounding)
        return;
    const uint8_t velocity = on ? kChordVelocity : 0;
    bool sent = true;
    // The call stands left of &&, so the remaining keys are still sent after one fails. In MIDI a
    // note-on with velocity 0 ends the note.
    for (uint8_t key : kChordKeys)
        sent = m_engine.sendChannelMessage(m_port, uint8_t(0x90 + m_channel), key, velocity) && sent;
    // Without a session nothing sounds, so nothing needs ending.
    m_chordSounding = on && sent;
}

std::optional<int> AuditionLogic::tracked(unsigned message, int32_t displayRecord, int outputPorts,
                                          sequencer::PatchList &list)
{
    // Unsigned, so the shifts bring in no sign bits. A record 0x02C30500 has status 0xC3, a
    // program change on channel 3, and track 2 in its top byte.
    const uint32_t record = uint32_t(displayRecord);
    const uint8_t status = uint8_t(record >> 16);
    if ((status & 0xF0) != 0xC0 || (status & 0x0F) != m_channel)
        return std::nullopt;
    // Played events name their track; echoed ones belong to the current track.
    const int track = message == 1127 ? int(record >> 24) : m_song.currentTrack;
    if (track < 0 || track >= int(m_song.tracks.size()))
        return std::nullopt;
    // A track set to a port beyond the last one counts as using the last: with two outputs, port 5
    // is compared as port 1.
    const int lastPort = std::clamp(outputPorts, 1, transport::ProgramTable::kPorts) - 1;
    if (std::min<int>(m_song.tracks[size_t(track)].port, lastPort) != m_port)
        return std::nullopt;
    // Read from the table and not from the record, so the table must be updated before this call.
    const uint16_t patch = m_programs.patch(m_channel, m_port);
    sequencer::SelectPatchInList(list, m_port, m_channel, patch);
    return shownNumber(patch);
}

} // namespace windows::audition

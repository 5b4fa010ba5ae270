/*
 * Keeps the chosen patch and bank and turns them into a displayed number, which is the program
 * plus PatchBse, and into a list selection, which is looked up by the packed value of bank and
 * patch.
 */
#include "windows/track_list/select_patch_logic.h"

#include <algorithm>

#include "sequencer/settings/settings.h"

namespace windows::tracklist {

SelectPatchChoice::SelectPatchChoice(sequencer::PatchList &list, int port, int channel, uint8_t patch, uint8_t bank)
    : m_list(list), m_port(port), m_channel(channel), m_patch(patch & 0x80 ? 0 : patch), m_bank(bank)
{
    sequencer::FillPatchList(m_list, m_port, m_channel, value());
}

int SelectPatchChoice::numberMinimum() const { return sequencer::Settings().editor.PatchBse; }
int SelectPatchChoice::numberMaximum() const { return numberMinimum() + 127; }
int SelectPatchChoice::number() const { return numberMinimum() + m_patch; }

void SelectPatchChoice::toggleSort()
{
    sequencer::SettingsState &s = sequencer::Settings();
    s.editor.SortPatch = s.editor.SortPatch ? 0 : 1;
    // Marks the settings as changed, since SortPatch is one of them.
    s.SettingsDirty = true;
    sequencer::FillPatchList(m_list, m_port, m_channel, value());
}

bool SelectPatchChoice::nameChosen()
{
    const int chosen = sequencer::ReadSelectedPatch(m_list, m_port, m_channel);
    if (chosen < 0)
        return false;
    // The low byte is the program and the rest the bank: 0x0305 gives patch 5, bank 3.
    m_patch = uint8_t(chosen & 0xFF);
    m_bank = uint8_t(chosen >> 8);
    return true;
}

void SelectPatchChoice::numberChanged(int value)
{
    // With base 1, 74 gives program 73, while 0 and 200 are held to 0 and 127.
    m_patch = uint8_t(std::clamp(value - numberMinimum(), 0, 127));
    sequencer::SelectPatchInList(m_list, m_port, m_channel, this->value());
}

} // namespace windows::tracklist

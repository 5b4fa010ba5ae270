// The choice made in the "Select Patch" dialog, without the dialog: a patch and bank, the
// list of names of the track's patch-name set, and the patch number field whose numbers
// start at the PatchBse setting (0 or 1). The dialog forwards its controls' changes here.
#pragma once

#include <cstdint>

#include "sequencer/patch_names/patch_names.h"

namespace windows::tracklist {

class SelectPatchChoice {
public:
    // Fills the list from the set of the port's channel and selects the patch. A patch
    // of none or several (bit 7 set) starts as program 0.
    SelectPatchChoice(sequencer::PatchList &list, int port, int channel, uint8_t patch, uint8_t bank);

    uint8_t patch() const { return m_patch; }
    uint8_t bank() const { return m_bank; }
    // The number field's range and value.
    int numberMinimum() const;
    int numberMaximum() const;
    int number() const;

    // "Sort by Name": toggles SortPatch (a saved setting), refills the list and selects
    // the current patch again.
    void toggleSort();
    // The user picked a name: patch and bank become that entry's. False when the name is
    // not in the set (nothing changes).
    bool nameChosen();
    // The number field changed: the patch follows, and the list selects the entry of that
    // program with the current bank, or nothing.
    void numberChanged(int value);

private:
    uint16_t value() const { return uint16_t(m_patch | m_bank << 8); }

    sequencer::PatchList &m_list;
    int m_port, m_channel;
    uint8_t m_patch, m_bank;
};

} // namespace windows::tracklist

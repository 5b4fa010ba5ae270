// What the "MIDI Configure" dialog shows and does, without the widgets: the assigned
// ports (list 1000, lines "%2d. <name>" sorted), the available devices (list 1200, names
// sorted), adding and deleting with renumbering, and the input choice (list 1100:
// position 0 "<none>", position k the k-th input device).
#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace tonewire {

class ConfigureModel {
public:
    // tables: output entries carry the port they occupy now (portSlot), or -1.
    ConfigureModel(DeviceTables tables, uint16_t inputDevice);

    std::vector<std::string> assignedLines() const;
    std::vector<std::string> availableNames() const;
    std::vector<std::string> inputChoices() const; // "<none>" first
    int inputChoice() const { return m_input; }
    void setInputChoice(int position) { m_input = position; }

    // Gives each named available device the next free port, in the order given.
    void add(const std::vector<std::string> &names);
    // Takes the ports of the given list-1000 lines away; later ports move down.
    void remove(const std::vector<std::string> &lines);

    // The assignment the dialog stands for when OK is pressed.
    Assignment result() const;
    const DeviceTables &tables() const { return m_tables; }

private:
    DeviceTables m_tables;
    int m_input = 0;
};

} // namespace tonewire

/*
 * Keeps the dialog's state in the portSlot of the output entries and in a 1-based input position,
 * and derives the lists from these on each call. add() appends at the highest slot plus one and
 * remove() closes the gap it leaves, so slots that start out contiguous from 0 stay contiguous.
 * result() turns the state into an Assignment, whose configured ports are counted only up to the
 * first empty slot.
 */
#include "configure_model.h"

#include <algorithm>
#include <cstdio>

namespace tonewire {

ConfigureModel::ConfigureModel(DeviceTables tables, uint16_t inputDevice) : m_tables(std::move(tables))
{
    // Device id 0 means no input, so it matches no entry and the position stays 0; a match at
    // index 2 gives position 3.
    for (size_t i = 0; i < m_tables.inputs.size(); ++i)
        if (inputDevice && m_tables.inputs[i].deviceId == inputDevice)
            m_input = static_cast<int>(i) + 1;
}

std::vector<std::string> ConfigureModel::assignedLines() const
{
    std::vector<std::string> lines;
    for (const auto &e : m_tables.outputs) {
        if (e.portSlot < 0)
            continue;
        char line[48];
        std::snprintf(line, sizeof line, "%2d. %s", e.portSlot + 1, e.name);
        lines.push_back(line);
    }
    // The padded number makes text order equal port order: " 2." sorts before "10." because a
    // space precedes the digits.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> ConfigureModel::availableNames() const
{
    std::vector<std::string> names;
    for (const auto &e : m_tables.outputs)
        if (e.portSlot < 0)
            names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ConfigureModel::inputChoices() const
{
    std::vector<std::string> list{"<none>"};
    for (const auto &e : m_tables.inputs)
        list.push_back(e.name);
    return list;
}

void ConfigureModel::add(const std::vector<std::string> &names)
{
    for (const auto &name : names) {
        int highest = -1;
        for (const auto &e : m_tables.outputs)
            highest = std::max<int>(highest, e.portSlot);
        if (highest + 1 >= kMaxPorts)
            return; // all 16 ports are taken
        for (auto &e : m_tables.outputs) {
            if (e.portSlot < 0 && name == e.name) {
                e.portSlot = static_cast<int16_t>(highest + 1);
                break;
            }
        }
    }
}

void ConfigureModel::remove(const std::vector<std::string> &lines)
{
    for (const auto &line : lines) {
        if (line.size() < 4)
            continue;
        std::string name = line.substr(4); // after "%2d. "
        for (auto &e : m_tables.outputs) {
            if (e.portSlot < 0 || name != e.name)
                continue;
            // With slots 0, 1 and 2 in use and slot 1 removed, the device on 2 moves to 1.
            int16_t gone = e.portSlot;
            for (auto &other : m_tables.outputs)
                if (other.portSlot > gone)
                    --other.portSlot;
            e.portSlot = -1;
            break;
        }
    }
}

Assignment ConfigureModel::result() const
{
    Assignment a;
    for (const auto &e : m_tables.outputs) {
        if (e.portSlot < 0 || e.portSlot >= kMaxPorts)
            continue;
        a.portDevice[e.portSlot] = e.deviceId;
        a.portChecksum[e.portSlot] = e.checksum;
        a.portCache[e.portSlot] = e.cacheFlag;
    }
    // setInputChoice() stores the position unchecked; one outside the table leaves the input
    // device and checksum at 0.
    if (m_input > 0 && static_cast<size_t>(m_input) <= m_tables.inputs.size()) {
        a.inputDevice = m_tables.inputs[static_cast<size_t>(m_input) - 1].deviceId;
        a.inputChecksum = m_tables.inputs[static_cast<size_t>(m_input) - 1].checksum;
    }
    return a;
}

} // namespace tonewire

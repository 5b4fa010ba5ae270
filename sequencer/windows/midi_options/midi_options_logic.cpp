/*
 * Turns the stored editor settings into the working values behind the option dialogs, and back
 * again. A dialog takes a copy, changes it through the rule functions here and hands it back on
 * Ok, so a cancelled dialog has nothing to restore. The filter and clock rules touch only their
 * arguments, while storing the Advanced state also marks the settings dirty. The Record summary
 * depends on the song alone, for its time format.
 */
#include "windows/midi_options/midi_options_logic.h"

#include <cstdio>

#include "settings/settings.h"
#include "song/song.h"

namespace windows::midiopt {

// Bit 7 follows sysExcl alone, inverted: 228 (0xE4) becomes 0x64 with sysExcl 1 and stays 0xE4
// with 0.
uint8_t WorkingFilterMask(int16_t recFltr, int16_t sysExcl)
{
    uint8_t mask = uint8_t(recFltr);
    return sysExcl ? uint8_t(mask & 0x7F) : uint8_t(mask | 0x80);
}

// Splits bit 7 off again: 0x26 stores recFltr 0x26 and sysExcl 1. Marking the settings dirty is
// left to the caller.
void StoreFilterMask(uint8_t mask, int16_t &recFltr, int16_t &sysExcl)
{
    sysExcl = (mask & 0x80) ? 0 : 1;
    recFltr = int16_t(mask & 0x7F);
}

void ChooseInternalClock(AdvancedState &s)
{
    s.SyncMode = 0;
    s.RealTime = 0;
    s.UseSPP = 0;
}

// UseSPP keeps its value here; ChooseInternalClock clears it but leaves the three Send flags
// alone.
void ChooseMidiClock(AdvancedState &s)
{
    s.SyncMode = 1;
    s.RealTime = 1;
    s.SendClk = 0;
    s.SendRT = 0;
    s.SendSPP = 0;
}

void ResetAdvanced(AdvancedState &s)
{
    s.RealTime = s.SendRT = s.SendClk = s.SendSPP = s.UseSPP = 0;
    s.Chase = 1;
    s.SyncMode = 0;
    s.Timer = 3;
}

AdvancedState ReadAdvanced()
{
    const auto &e = sequencer::Settings().editor;
    AdvancedState s;
    s.ThruPort = e.ThruPort;
    s.RTPort = e.RTPort;
    s.Timer = e.Timer;
    s.SyncMode = e.SyncMode;
    s.RealTime = e.RealTime;
    s.SendClk = e.SendClk;
    s.SendRT = e.SendRT;
    s.SendSPP = e.SendSPP;
    s.UseSPP = e.UseSPP;
    s.Chase = e.Chase;
    return s;
}

void StoreAdvanced(const AdvancedState &s)
{
    auto &e = sequencer::Settings().editor;
    e.ThruPort = s.ThruPort;
    e.RTPort = s.RTPort;
    e.Timer = s.Timer;
    e.SyncMode = s.SyncMode;
    e.RealTime = s.RealTime;
    e.SendClk = s.SendClk;
    e.SendRT = s.SendRT;
    e.SendSPP = s.SendSPP;
    e.UseSPP = s.UseSPP;
    e.Chase = s.Chase;
    sequencer::Settings().SettingsDirty = true;
}

std::string RecordSummaryText(song::Song &song, int32_t events, int32_t first, int32_t end)
{
    // FormatTime returns a shared buffer: the first time is copied before the second.
    const std::string from = song.FormatTime(first, true);
    const std::string to = song.FormatTime(end, true);
    char text[160];
    std::snprintf(text, sizeof text, "%lu events were recorded, starting at %s and ending at %s",
                  static_cast<unsigned long>(events), from.c_str(), to.c_str());
    return text;
}

} // namespace windows::midiopt

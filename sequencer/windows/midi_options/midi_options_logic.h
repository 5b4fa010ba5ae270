// The rules of the MIDI options dialogs and the Record dialog that need no screen: the
// record filter's check boxes, the clock-source choices of the Advanced dialog, the
// metronome mode the engine is given, and the Record dialog's summary and track list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {
class Song;
}

namespace windows::midiopt {

// ---- Record Filter -----------------------------------------------------------------------
// The mask: bit n set keeps events of status 0x80 + 16n out of a recording. The dialog's
// boxes 0..6 stand for bits 1..7 (note events ... System Exclusive); bit 0 (note-off) is
// never set by it. System Exclusive is kept as its own on/off setting.
uint8_t WorkingFilterMask(int16_t recFltr, int16_t sysExcl);
inline bool FilterBoxChecked(uint8_t mask, int box) { return (mask & (2u << box)) == 0; }
inline uint8_t ToggleFilterBox(uint8_t mask, int box) { return uint8_t(mask ^ (2u << box)); }
void StoreFilterMask(uint8_t mask, int16_t &recFltr, int16_t &sysExcl);

// ---- Advanced ----------------------------------------------------------------------------
struct AdvancedState {
    int16_t ThruPort = 0, RTPort = 0, Timer = 3, SyncMode = 0;
    int16_t RealTime = 0, SendClk = 0, SendRT = 0, SendSPP = 0, UseSPP = 0, Chase = 1;
};
// "Internal": the song's own clock; nothing external is waited for or obeyed.
void ChooseInternalClock(AdvancedState &s);
// "MIDI": the clock comes in, so the program waits for MIDI Start and sends no clock,
// Start/Stop or Song Position Pointer of its own.
void ChooseMidiClock(AdvancedState &s);
// "Reset to Defaults": everything but the two ports.
void ResetAdvanced(AdvancedState &s);
AdvancedState ReadAdvanced();   // from the settings
void StoreAdvanced(const AdvancedState &s);

// ---- Metronome ---------------------------------------------------------------------------
// The mode the engine clicks in: none when Record Only is set and nothing is recorded.
inline int MetronomeEngineMode(int mode, bool recordOnly, bool recording)
{
    return recordOnly && !recording ? 0 : mode;
}
// The largest port number a port spin offers (at least port 1).
inline int PortSpinMaximum(int ports) { return ports < 1 ? 1 : ports; }

// ---- Record dialog -----------------------------------------------------------------------
// "%lu events were recorded, starting at %s and ending at %s".
std::string RecordSummaryText(song::Song &song, int32_t events, int32_t first, int32_t end);

} // namespace windows::midiopt

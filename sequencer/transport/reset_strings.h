// The reset strings: what the sequencer sends to put every connected instrument back into
// a known state. Two sets, "auto" (sent after every pass when `AReset` is on) and "reset"
// (the MIDI menu's Reset), each a row of channel-message templates and an optional System
// Exclusive message, kept as hexadecimal text in the "Reset Strings" section of the
// settings file. No toolkit and no engine here: the walk over the templates hands each
// message to a sender, so it can be checked without devices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace transport {

constexpr size_t kResetAreaBytes = 140;

struct ResetSet {
    // Channel messages with channel nibble 0, one after the other, zero-filled behind.
    std::array<uint8_t, kResetAreaBytes> templates{};
    // Bytes sent as they are, on every port.
    std::array<uint8_t, kResetAreaBytes> sysEx{};
    // Bytes read into sysEx; 0 = not loaded yet (a load leaves at least 1, and fewer than
    // 3 bytes are never sent).
    uint16_t sysExLength = 0;
};

struct ResetStrings {
    ResetSet autoSet;  // `ChannelAuto`, `SysExAuto`
    ResetSet resetSet; // `ChannelReset`, `SysExReset`
};

constexpr const char *kResetSection = "Reset Strings";
// The default templates: B0 7B 00 all notes off, B0 01 00 modulation wheel 0, B0 79 00
// reset all controllers, B0 40 00 sustain pedal off, E0 00 40 pitch wheel centred; the
// reset set also releases every key one by one (90 00 00), for instruments that ignore
// all-notes-off.
constexpr const char *kDefaultChannelAuto = "B07B00B00100B07900B04000E00040";
constexpr const char *kDefaultChannelReset = "B07B00B00100B07900B04000E00040900000";

// Reads `ChannelAuto`, `ChannelReset`, `SysExAuto` and `SysExReset` (values of up to 255
// characters) from the settings file into both sets. A value that is not valid
// hexadecimal text leaves its area empty: nothing of it is sent. Returns the names of the
// keys whose values were invalid, in that order.
std::vector<std::string> LoadResetStrings(ResetStrings &strings, const std::string &settingsFile);

// Where the walk sends each channel message.
class ResetSender {
public:
    virtual ~ResetSender() = default;
    virtual void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

// Sends the templates for one channel (0..15): from the start, while the byte is a status
// byte with channel nibble 0 inside the area. 0x8n and 0x9n release all 128 keys with
// note-on velocity 0 (their data bytes are not used); 0xCn and 0xDn take one data byte;
// the others two. The first byte that is not such a status byte (normally the zero fill)
// ends the walk. A data byte beyond the end of the area reads as 0.
void WalkResetTemplates(const std::array<uint8_t, kResetAreaBytes> &templates, int channel, ResetSender &sender);

} // namespace transport

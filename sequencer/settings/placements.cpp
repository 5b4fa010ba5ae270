/*
 * Carries window placements between the live windows and the settings file as hexadecimal text.
 * Saving asks each window for its record, encodes it and writes it under the window's name, then
 * stores which window is active. Restoring takes the reverse path, but drops malformed text and
 * adjusts the decoded record before handing it over. Both directions depend on the same window
 * names and the same field order.
 */
#include "sequencer/settings/placements.h"

#include <string>

#include "platform/hex_text.h"
#include "platform/profile.h"

namespace sequencer {

namespace {

constexpr MdiWindow kWindows[] = {MdiWindow::TrackList, MdiWindow::EventList, MdiWindow::PianoRoll,
                                  MdiWindow::AuditionPatches};
constexpr const char *kSection = "Placements";

void put(uint8_t *&p, int16_t v)
{
    *p++ = static_cast<uint8_t>(v & 0xFF);
    *p++ = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

// Advances the caller's pointer past the two bytes read, so successive calls walk the record. The
// cast restores the sign: bytes FF FF combine to 65535 and become -1.
int16_t get(const uint8_t *&p)
{
    const int16_t v = static_cast<int16_t>(p[0] | p[1] << 8);
    p += 2;
    return v;
}

} // namespace

std::array<uint8_t, kPlacementBytes> EncodePlacement(const WindowPlacement &w)
{
    std::array<uint8_t, kPlacementBytes> out{};
    uint8_t *p = out.data();
    // The order must match the list in DecodePlacement. Eleven fields of two bytes fill the
    // 22-byte array exactly, so another field needs a larger kPlacementBytes.
    for (int16_t v : {w.length, w.flags, w.showCmd, w.minX, w.minY, w.maxX, w.maxY, w.left, w.top, w.right, w.bottom})
        put(p, v);
    return out;
}

WindowPlacement DecodePlacement(const uint8_t *bytes)
{
    WindowPlacement w;
    const uint8_t *p = bytes;
    for (int16_t *f : {&w.length, &w.flags, &w.showCmd, &w.minX, &w.minY, &w.maxX, &w.maxY, &w.left, &w.top,
                       &w.right, &w.bottom})
        *f = get(p);
    return w;
}

// These texts are also keys in the settings file; changing one would orphan the placements already
// saved under it.
const char *MdiWindowName(MdiWindow w)
{
    switch (w) {
    case MdiWindow::TrackList:
        return "Track List";
    case MdiWindow::EventList:
        return "Event List";
    case MdiWindow::PianoRoll:
        return "Piano Roll";
    case MdiWindow::AuditionPatches:
        return "Audition Patches";
    }
    return "";
}

void SavePlacements(PlacementWindows &windows)
{
    const std::string file = platform::SettingsFilePath();
    platform::ProfileBatch batch(file.c_str());
    for (MdiWindow w : kWindows) {
        WindowPlacement p;
        if (!windows.getPlacement(w, p))
            continue;
        // An old layout kept a whole section under the window's name: it goes.
        WritePrivateProfileString(MdiWindowName(w), nullptr, nullptr, file.c_str());
        const auto bytes = EncodePlacement(p);
        WritePrivateProfileString(kSection, MdiWindowName(w), platform::FormatHexText(bytes.data(), bytes.size()).c_str(),
                                  file.c_str());
    }
    const int active = windows.activeChild();
    // Any other number is stored as 0, which matches no window, so restoring then moves no focus.
    const int curWnd = (active == 1 || active == 2 || active == 3 || active == 5) ? active : 0;
    WritePrivateProfileString("Editor", "CurWnd", std::to_string(curWnd).c_str(), file.c_str());
}

void RestorePlacements(PlacementWindows &windows)
{
    const std::string file = platform::SettingsFilePath();
    for (MdiWindow w : kWindows) {
        const std::string text = platform::GetProfileText(kSection, MdiWindowName(w), "", file.c_str());
        if (text.empty())
            continue;
        uint8_t bytes[64];
        const platform::HexTextResult r = platform::ParseHexTextEx(text, bytes, sizeof bytes);
        // Exactly 22 bytes of two digits each: a value one digit short would still give 22
        // bytes (the last of one digit) and must not move the window.
        if (r.count != kPlacementBytes || r.singleDigitBytes != 0)
            continue;
        WindowPlacement p = DecodePlacement(bytes);
        // The stored length and flags are overridden, whatever the file says.
        p.length = kPlacementBytes;
        p.flags = 0;
        // The stored right and bottom are replaced here: with left 100 and a current width of 300,
        // right becomes 400.
        if (!windows.hasSizingBorder(w)) {
            int width = 0, height = 0;
            windows.currentSize(w, width, height);
            p.right = static_cast<int16_t>(p.left + width);
            p.bottom = static_cast<int16_t>(p.top + height);
        }
        windows.setPlacement(w, p);
    }
    // Read after the placements are applied; a missing key gives 0 and focuses nothing.
    const int curWnd = GetPrivateProfileInt("Editor", "CurWnd", 0, file.c_str());
    for (MdiWindow w : kWindows)
        if (static_cast<int>(w) == curWnd)
            windows.focusWindow(w);
}

} // namespace sequencer

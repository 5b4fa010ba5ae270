// Window placements of the four MDI windows in section Placements of the settings file,
// each written as 44 upper-case hexadecimal digits: the 22 bytes of the placement record
// in memory order. Saved by "Save Settings Now" (and at exit when asked), restored by
// "Restore Settings" and once at start-up.
#pragma once

#include <array>
#include <cstdint>

namespace sequencer {

// A window's placement: every field 16-bit signed, stored little-endian in this order.
struct WindowPlacement {
    int16_t length = 22;
    int16_t flags = 0;
    int16_t showCmd = 0;
    int16_t minX = 0, minY = 0; // minimised position
    int16_t maxX = 0, maxY = 0; // maximised position
    int16_t left = 0, top = 0, right = 0, bottom = 0; // normal rectangle
};

constexpr int kPlacementBytes = 22;
std::array<uint8_t, kPlacementBytes> EncodePlacement(const WindowPlacement &p);
WindowPlacement DecodePlacement(const uint8_t *bytes);

// The four windows, numbered as CurWnd names the active one.
enum class MdiWindow : int { TrackList = 1, EventList = 2, PianoRoll = 3, AuditionPatches = 5 };
const char *MdiWindowName(MdiWindow w); // "Track List", ...

// What the windows provide.
class PlacementWindows {
public:
    virtual ~PlacementWindows() = default;
    virtual bool getPlacement(MdiWindow w, WindowPlacement &p) = 0;
    virtual void setPlacement(MdiWindow w, const WindowPlacement &p) = 0;
    // A window without a sizing border keeps its size: only its position is restored.
    virtual bool hasSizingBorder(MdiWindow w) = 0;
    virtual void currentSize(MdiWindow w, int &width, int &height) = 0;
    // The CurWnd number of the active child: 1, 2, 3, 5, or 0 for none.
    virtual int activeChild() = 0;
    virtual void focusWindow(MdiWindow w) = 0;
};

void SavePlacements(PlacementWindows &windows);
void RestorePlacements(PlacementWindows &windows);

} // namespace sequencer

// Dialog templates kept as data: the window's caption, style and size and each control's
// place, id, class, style and text, all in dialog units. A dialog unit is a quarter of the
// font's average letter width across and an eighth of its height down, so a template keeps
// its proportions in any font. No toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace windows {

// Window and control style bits that the templates use, as the classic dialog manager
// numbers them.
enum : uint32_t {
    DS_SETFONT = 0x40, // the template names its own font
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_BORDER = 0x00800000,
    WS_THICKFRAME = 0x00040000,
    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_AUTOCHECKBOX = 0x3,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_OWNERDRAW = 0xB,
    SS_LEFT = 0x0,
    SS_RIGHT = 0x2,
    SS_ICON = 0x3,
    ES_RIGHT = 0x2,
    LBS_SORT = 0x2,
    LBS_MULTICOLUMN = 0x200,
};

// One control: its rectangle in dialog units, id, class ("BUTTON", "EDIT", "STATIC",
// "LISTBOX" or a registered class such as "QVSpinButton"), style and text.
struct DialogItem {
    int x, y, cx, cy;
    int id;
    std::string className;
    uint32_t style;
    std::string text;
};

struct DialogTemplate {
    std::string name;    // the template's name, also the window's object name
    uint32_t style = 0;  // with DS_SETFONT the face and point size below apply
    int cx = 0, cy = 0;  // client size in dialog units
    std::string caption;
    int pointSize = 0;
    std::string face;
    bool bold = true; // dialog fonts are bold
    std::vector<DialogItem> items;
};

// Pixels per four horizontal and per eight vertical dialog units.
struct DialogBaseUnits {
    int x = 1, y = 1;
};

// The base units of a font: across, (the width of the 52 letters A-Z a-z / 26 + 1) / 2,
// which rounds the average letter width to the nearest pixel; down, the character height.
DialogBaseUnits BaseUnitsOf(int extentOf52Letters, int charHeight);
// The 52 letters measured for the horizontal base unit.
inline constexpr const char *kBaseUnitLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct PixelRect {
    int x, y, width, height;
    bool operator==(const PixelRect &) const = default;
};
// A rectangle in dialog units in pixels (truncating, as the dialog manager does).
PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);

} // namespace windows

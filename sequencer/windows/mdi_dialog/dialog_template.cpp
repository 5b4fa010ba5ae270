#include "windows/mdi_dialog/dialog_template.h"

#include <algorithm>

namespace windows {

DialogBaseUnits BaseUnitsOf(int extentOf52Letters, int charHeight)
{
    return {std::max((extentOf52Letters / 26 + 1) / 2, 1), std::max(charHeight, 1)};
}

PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits u)
{
    return {x * u.x / 4, y * u.y / 8, cx * u.x / 4, cy * u.y / 8};
}

} // namespace windows

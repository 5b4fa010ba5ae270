// The frame's menu "Quaverly": its popups and items with their command ids, texts and keys.
#pragma once

#include <vector>

namespace windows {

struct MenuItemDef {
    int id;               // 0: separator
    const char *text;     // with '&' before the mnemonic
    const char *shortcut; // shown and bound when not null ("Ctrl+N")
};

struct MenuPopupDef {
    const char *title;
    std::vector<MenuItemDef> items;
};

const std::vector<MenuPopupDef> &FrameMenu();

} // namespace windows

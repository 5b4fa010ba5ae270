// The player's dialogs: Options Delay, Advanced Options, About, and the help window.
#pragma once

#include <QString>

class QWidget;

namespace player {

struct PlayerSettings;

// Range check of a number field: the value brought into lo..hi, and whether it had to be.
struct RangeCheck {
    int value;
    bool clamped;
};
RangeCheck ClampToRange(const QString &text, int lo, int hi);

// "Options Delay": the seconds between songs. True (and delaySeconds set) on OK with a
// value of 0..300; other values are ignored.
bool RunDelayDialog(QWidget *parent, int &delaySeconds);
// "Advanced Options": thru port and thru, chase, timer resolution. True on OK, with the
// four values stored into settings.
bool RunAdvancedDialog(QWidget *parent, PlayerSettings &settings);
// The About window with the versions of the player and the engine.
void ShowAbout(QWidget *parent);
// The help window at the topic of a Help menu command (300 Quick Start, 301 Index,
// 302 Keyboard, 303 Commands, 305 Using Help). The commands' topic lists the menus of
// parent as they stand.
void ShowHelp(QWidget *parent, int command);

} // namespace player

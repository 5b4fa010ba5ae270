// The accelerator tables of the frame and its windows: which key gives which command.
// The windows bind their keys from these tables and the Keys help topic is written from
// them, so the two cannot disagree.
#pragma once

#include <QKeyCombination>
#include <QString>

#include <vector>

class QKeyEvent;

namespace windows {

struct AccelEntry {
    QKeyCombination key; // Qt::KeypadModifier marks a key of the numeric keypad
    int command;
};

struct AccelTable {
    const char *name;  // the table's resource name, "GlobalAccel"
    const char *where; // where the keys work, as the help says it
    std::vector<AccelEntry> entries;
};

const AccelTable &GlobalAccel();
const AccelTable &TrackListAccel();
const AccelTable &PianoRollAccel();
const AccelTable &EventListAccel();

// All four, in the order the help lists them.
std::vector<const AccelTable *> AccelTables();

// The command of a pressed key in a table, 0 when the table has none. Enter on the keypad
// counts as Enter, Backtab as Shift+Tab; the keypad flag of the table is not required.
int CommandForKey(const AccelTable &table, const QKeyEvent *event);

// The key as the help and the menus write it: "Ctrl+Z", "Shift+Page Down", "Ctrl+.".
QString KeyText(QKeyCombination key);

} // namespace windows

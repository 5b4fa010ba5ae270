/*
 * Pairs key combinations with command numbers in four fixed tables, finds the command of a pressed
 * key and writes a key as text. Each table is a function-local static, built on the first call and
 * then handed out by reference, so references and pointers to it stay good while the program runs.
 * A lookup reduces the event to a key and its Shift, Ctrl and Alt state, then takes the first
 * entry that equals both. The same key may have different commands in different tables, so the
 * caller chooses the table.
 */
#include "windows/accel_tables.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace windows {

namespace {

// Modifiers outside this mask are dropped on both sides of the comparison. The keypad flag is one
// of them, so Ctrl with either period key reaches an entry marked with Qt::KeypadModifier.
constexpr Qt::KeyboardModifiers kMods = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// Ctrl+1 ... Ctrl+7 give the note lengths 131 (whole) ... 137 (sixty-fourth).
void addNoteLengths(std::vector<AccelEntry> &entries)
{
    // The digit keys have consecutive codes in Qt, so adding i walks them: i = 2 gives Ctrl+3 and
    // command 133.
    for (int i = 0; i < 7; ++i)
        entries.push_back({Qt::CTRL | Qt::Key(Qt::Key_1 + i), 131 + i});
}

// Takes the entries by value, so the note lengths can be appended before the vector is moved into
// the table. The two strings are kept as bare pointers and must outlive the table, as string
// literals do.
AccelTable makeTable(const char *name, const char *where, std::vector<AccelEntry> entries, bool noteLengths)
{
    if (noteLengths)
        addNoteLengths(entries);
    return AccelTable{name, where, std::move(entries)};
}

} // namespace

const AccelTable &GlobalAccel()
{
    // Initialised once, on the first call; C++ makes that initialisation thread-safe.
    static const AccelTable table = makeTable("GlobalAccel", "Everywhere",
                                              {{Qt::CTRL | Qt::Key_N, 100},
                                               {Qt::CTRL | Qt::Key_O, 101},
                                               {Qt::CTRL | Qt::Key_S, 102},
                                               {Qt::CTRL | Qt::Key_A, 103},
                                               {Qt::CTRL | Qt::Key_R, 158},
                                               {QKeyCombination(Qt::Key_F9), 916}},
                                              false);
    return table;
}

const AccelTable &TrackListAccel()
{
    // Two keys may share a command, as Ctrl+Z and Alt+Backspace both give 113. Insert appears
    // three times and is told apart by its modifiers: 115 with Ctrl, 116 with Shift, 117 alone.
    static const AccelTable table = makeTable("TrackListAccel", "In the Track List",
                                              {{Qt::CTRL | Qt::Key_Z, 113},
                                               {Qt::ALT | Qt::Key_Backspace, 113},
                                               {Qt::CTRL | Qt::Key_X, 114},
                                               {Qt::SHIFT | Qt::Key_Delete, 114},
                                               {Qt::CTRL | Qt::Key_C, 115},
                                               {Qt::CTRL | Qt::Key_Insert, 115},
                                               {Qt::CTRL | Qt::Key_V, 116},
                                               {Qt::SHIFT | Qt::Key_Insert, 116},
                                               {QKeyCombination(Qt::Key_Insert), 117}},
                                              false);
    return table;
}

const AccelTable &PianoRollAccel()
{
    // Tab and Shift+Tab are separate commands, 904 and 905, which works because CommandForKey
    // turns Backtab back into Shift+Tab. The final true adds Ctrl+1 to Ctrl+7.
    static const AccelTable table = makeTable("PianoRollAccel", "In the Piano Roll",
                                              {{QKeyCombination(Qt::Key_Return), 120},
                                               {QKeyCombination(Qt::Key_Insert), 121},
                                               {QKeyCombination(Qt::Key_Delete), 122},
                                               {QKeyCombination(Qt::Key_PageUp), 900},
                                               {QKeyCombination(Qt::Key_PageDown), 901},
                                               {QKeyCombination(Qt::Key_Up), 902},
                                               {QKeyCombination(Qt::Key_Down), 903},
                                               {QKeyCombination(Qt::Key_Tab), 904},
                                               {Qt::SHIFT | Qt::Key_Tab, 905},
                                               {Qt::CTRL | Qt::Key_D, 123},
                                               {Qt::CTRL | Qt::Key_H, 125},
                                               {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Period), 129},
                                               {Qt::CTRL | Qt::Key_T, 130},
                                               {Qt::CTRL | Qt::Key_Z, 113},
                                               {Qt::ALT | Qt::Key_Backspace, 113},
                                               {QKeyCombination(Qt::Key_Space), 913}},
                                              true);
    return table;
}

const AccelTable &EventListAccel()
{
    // The lambda runs once, as the initialiser of the static, and allows loops to add entries
    // before the table becomes const.
    static const AccelTable table = [] {
        std::vector<AccelEntry> e = {{QKeyCombination(Qt::Key_Return), 120},
                                     {QKeyCombination(Qt::Key_Delete), 122},
                                     {QKeyCombination(Qt::Key_Insert), 121},
                                     {Qt::CTRL | Qt::Key_D, 123},
                                     {Qt::CTRL | Qt::Key_H, 125},
                                     {Qt::CTRL | Qt::Key_F, 127},
                                     {Qt::CTRL | Qt::Key_P, 128},
                                     {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Period), 129},
                                     {Qt::CTRL | Qt::Key_T, 130},
                                     {Qt::CTRL | Qt::Key_Z, 113},
                                     {Qt::ALT | Qt::Key_Backspace, 113}};
        addNoteLengths(e);
        // The cursor keys move the cursor row; with Shift they extend the selection.
        const Qt::Key moves[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_End, Qt::Key_Home, Qt::Key_PageUp, Qt::Key_PageDown};
        // The order of moves fixes the numbers: Up 917, Down 918, End 919, Home 920, Page Up 921,
        // Page Down 922. Reordering the array would change the commands.
        for (int i = 0; i < 6; ++i)
            e.push_back({QKeyCombination(moves[i]), 917 + i});
        // The Shift forms reuse the same numbers, so Home and Shift+Home both give 920. The
        // command number alone does not tell whether Shift was held.
        for (int i = 0; i < 6; ++i)
            e.push_back({Qt::SHIFT | moves[i], 917 + i});
        e.push_back({QKeyCombination(Qt::Key_Space), 929});
        return AccelTable{"EventListAccel", "In the Event List", std::move(e)};
    }();
    return table;
}

std::vector<const AccelTable *> AccelTables()
{
    // Calling this builds whichever tables do not exist yet. The pointers refer to the statics, so
    // the caller must not delete them.
    return {&GlobalAccel(), &TrackListAccel(), &EventListAccel(), &PianoRollAccel()};
}

// Searches the entries from first to last. Since 0 means no command, no entry may use 0 as its
// number; the event must not be null.
int CommandForKey(const AccelTable &table, const QKeyEvent *event)
{
    Qt::KeyboardModifiers mods = event->modifiers() & kMods;
    int key = event->key();
    // Qt reports the main key as Key_Return and the keypad key as Key_Enter; the tables hold
    // Key_Return.
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // Qt usually delivers Shift+Tab as Key_Backtab. Setting Shift here makes it match the table
    // even if the event does not carry the modifier: in the piano roll it gives 905, not 904.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        mods |= Qt::ShiftModifier;
    }
    // The modifiers must be equal, not merely included: Ctrl+Shift+Z finds nothing although Ctrl+Z
    // is 113.
    for (const AccelEntry &e : table.entries)
        if (e.key.key() == key && (e.key.keyboardModifiers() & kMods) == mods)
            return e.command;
    return 0;
}

// The prefixes come in the fixed order Ctrl, Alt, Shift. The keypad flag leaves no trace in the
// text.
QString KeyText(QKeyCombination key)
{
    QString text;
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (mods & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (mods & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    // These keys are spelled out because the portable text of QKeySequence differs or is shorter,
    // such as "Return", "Ins" and "PgUp".
    switch (key.key()) {
    case Qt::Key_Return: return text + QStringLiteral("Enter");
    case Qt::Key_Insert: return text + QStringLiteral("Insert");
    case Qt::Key_Delete: return text + QStringLiteral("Delete");
    case Qt::Key_PageUp: return text + QStringLiteral("Page Up");
    case Qt::Key_PageDown: return text + QStringLiteral("Page Down");
    case Qt::Key_Space: return text + QStringLiteral("Space");
    case Qt::Key_Period: return text + QStringLiteral(".");
    // Passes the key without its modifiers, since those are already in text. Portable text does
    // not change with the user's language; Key_F9 gives "F9".
    default: return text + QKeySequence(key.key()).toString(QKeySequence::PortableText);
    }
}

} // namespace windows

/*
 * Puts the engine's error messages on screen and lets the user edit the port assignment in a modal
 * dialog. Button clicks, double clicks and WM_COMMAND messages that arrive through receive() meet
 * in command(), which changes the dialog's own model and then rebuilds both lists from it. The
 * caller's assignment is overwritten only after the dialog was accepted. configureProcedure()
 * finds the open dialog through s_open, which the constructor sets and the destructor clears.
 * installQtPart() must have run before the engine can reach any of this.
 */
#include "engine_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "engine.h"

namespace tonewire {

ConfigureDialog *ConfigureDialog::s_open = nullptr;

namespace {

// False without an application object and also for a plain QCoreApplication, since the cast gives
// null in both cases. Qt cannot create widgets without a QApplication, so both entry points test
// this first.
bool haveWidgets() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

// Places a control given in dialog units: horizontal units are a quarter of the font's
// average character width, vertical units an eighth of its height.
struct DialogUnits {
    double x, y;
    // Averages the width over the 52 letters of both cases. If they take 312 pixels together, the
    // average is 6 and x is 1.5, so a control 48 units wide becomes 72 pixels.
    explicit DialogUnits(const QFont &font)
    {
        QFontMetrics fm(font);
        x = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
        y = fm.height() / 8.0;
    }
    void place(QWidget *w, int l, int t, int width, int height) const
    {
        // Adding 0.5 before the truncating cast rounds to the nearest pixel, as no coordinate here
        // is negative.
        w->setGeometry(int(l * x + 0.5), int(t * y + 0.5), int(width * x + 0.5), int(height * y + 0.5));
    }
};

// Blocks until the user closes the box; without widgets the text goes to standard error and the
// call returns at once.
void showMessageBox(const char *text)
{
    if (!haveWidgets()) {
        std::fprintf(stderr, "Tonewire: %s\n", text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, "Tonewire", QString::fromLocal8Bit(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

// Returns -1 when no dialog can be shown, 0 when it was cancelled and 1 when it was accepted. The
// assignment changes only in the last case.
int runConfigureDialog(DeviceTables &tables, Assignment &assignment)
{
    if (!haveWidgets())
        return -1;
    ConfigureDialog dialog(tables, assignment.inputDevice, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    assignment = dialog.model().result();
    return 1;
}

int16_t configureProcedure(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam)
{
    ConfigureDialog *d = ConfigureDialog::current();
    // A handle other than the open dialog's is refused, so a message meant for a dialog that has
    // closed does not work a newer one.
    if (!d || d->hwnd() != dialog)
        return 0;
    return static_cast<int16_t>(d->receive(dialog, message, wParam, lParam));
}

} // namespace

ConfigureDialog::ConfigureDialog(const DeviceTables &tables, uint16_t inputDevice, QWidget *parent)
    : QDialog(parent), m_model(tables, inputDevice)
{
    setWindowTitle("MIDI Configure");
    setObjectName("MIDICONFIGURE");
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    setFont(font);
    DialogUnits du(font);
    setFixedSize(int(316 * du.x + 0.5), int(106 * du.y + 0.5));

    auto *outLabel = new QLabel("&Output Ports:", this);
    du.place(outLabel, 6, 4, 120, 9);
    m_assigned = new QListWidget(this);
    m_assigned->setObjectName("1000");
    m_assigned->setSelectionMode(QAbstractItemView::MultiSelection);
    // Sorting makes row numbers differ from the model's order, which is why selected() hands over
    // the text of the lines and not their indexes.
    m_assigned->setSortingEnabled(true);
    du.place(m_assigned, 6, 14, 124, 68);
    outLabel->setBuddy(m_assigned);

    auto *availLabel = new QLabel("A&vailable Output Ports", this);
    du.place(availLabel, 186, 4, 124, 9);
    m_available = new QListWidget(this);
    m_available->setObjectName("1200");
    m_available->setSelectionMode(QAbstractItemView::MultiSelection);
    m_available->setSortingEnabled(true);
    du.place(m_available, 186, 14, 124, 68);
    availLabel->setBuddy(m_available);

    m_add = new QPushButton("<- &Add", this);
    m_add->setObjectName("1300");
    du.place(m_add, 134, 24, 48, 14);
    m_delete = new QPushButton("&Delete", this);
    m_delete->setObjectName("1400");
    du.place(m_delete, 134, 44, 48, 14);

    auto *inLabel = new QLabel("&Input Port:", this);
    du.place(inLabel, 6, 89, 44, 9);
    m_input = new QComboBox(this);
    m_input->setObjectName("1100");
    du.place(m_input, 52, 87, 124, 13);
    inLabel->setBuddy(m_input);

    m_ok = new QPushButton("Ok", this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    du.place(m_ok, 200, 87, 50, 14);
    auto *cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    du.place(cancel, 260, 87, 50, 14);

    connect(m_add, &QPushButton::clicked, this, [this] { command(IdAdd, CodeClicked); });
    connect(m_delete, &QPushButton::clicked, this, [this] { command(IdDelete, CodeClicked); });
    connect(m_ok, &QPushButton::clicked, this, [this] { command(IdOk, CodeClicked); });
    connect(cancel, &QPushButton::clicked, this, [this] { command(IdCancel, CodeClicked); });
    connect(m_assigned, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_available, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // In multi-selection mode a click toggles the item, so a double click can leave it unselected.
    // Selecting it again makes sure that command() includes it. The item must not be used after
    // that call, because refill() deletes it.
    connect(m_available, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        item->setSelected(true);
        command(IdAvailable, CodeDoubleClick);
    });
    connect(m_assigned, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        item->setSelected(true);
        command(IdAssigned, CodeDoubleClick);
    });

    for (const auto &name : m_model.inputChoices())
        m_input->addItem(QString::fromLocal8Bit(name.c_str()));
    // The choices must be in the box before an index can be selected.
    m_input->setCurrentIndex(m_model.inputChoice());
    refill();
    // The handle and s_open come last, so a message can reach the dialog only when its controls
    // exist and are filled.
    m_hwnd = platform::CreateWindowHandle(this);
    s_open = this;
}

ConfigureDialog::~ConfigureDialog()
{
    // Clears the pointer only if it still refers to this dialog; one opened later keeps its entry.
    if (s_open == this)
        s_open = nullptr;
    platform::DestroyWindowHandle(m_hwnd);
}

// Rebuilds both lists from the model after each change, which also drops the user's selection.
void ConfigureDialog::refill()
{
    m_assigned->clear();
    for (const auto &line : m_model.assignedLines())
        m_assigned->addItem(QString::fromLocal8Bit(line.c_str()));
    m_available->clear();
    for (const auto &name : m_model.availableNames())
        m_available->addItem(QString::fromLocal8Bit(name.c_str()));
    m_assigned->clearSelection();
    m_available->clearSelection();
    // A disabled button must not keep the focus.
    if (m_add->hasFocus() || m_delete->hasFocus())
        m_ok->setFocus();
    // Nothing is selected at this point, so both buttons end up disabled.
    updateButtons();
}

void ConfigureDialog::updateButtons()
{
    m_add->setEnabled(!m_available->selectedItems().isEmpty());
    m_delete->setEnabled(!m_assigned->selectedItems().isEmpty());
}

// Converts back to the local 8-bit encoding from which refill() decoded the lines, so that the
// model gets its own strings again.
std::vector<std::string> ConfigureDialog::selected(QListWidget *list) const
{
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) // in list order
        if (list->item(i)->isSelected())
            lines.push_back(list->item(i)->text().toLocal8Bit().toStdString());
    return lines;
}

// The code matters only for the two lists; buttons act on any code. Add or Delete with nothing
// selected passes an empty list to the model.
bool ConfigureDialog::command(int id, int code)
{
    switch (id) {
    case IdAdd:
        m_model.add(selected(m_available));
        refill();
        return true;
    case IdDelete:
        m_model.remove(selected(m_assigned));
        refill();
        return true;
    case IdAvailable:
    case IdAssigned:
        // A double click in a list acts like the button that moves its lines: Add for the
        // available ports, Delete for the assigned ones.
        if (code == CodeDoubleClick)
            return command(id == IdAvailable ? IdAdd : IdDelete, CodeClicked);
        updateButtons();
        return true;
    // Nothing is stored yet; the choice is read from the box when Ok is pressed.
    case IdInput:
        return true;
    case IdOk:
        // Must precede done(), because runConfigureDialog() takes the model's result as soon as
        // exec() returns.
        m_model.setInputChoice(m_input->currentIndex());
        done(QDialog::Accepted);
        return true;
    case IdCancel:
        done(QDialog::Rejected);
        return true;
    default:
        return false;
    }
}

intptr_t ConfigureDialog::receive(HWND, uint32_t message, uint32_t wParam, intptr_t lParam)
{
    if (message != kWmCommand)
        return 0;
    // The id is the low word of wParam, the code the high word of lParam: 0x00020000 gives 2, a
    // double click. The cast to 32 bits drops the sign extension of a negative lParam.
    return command(static_cast<int>(wParam & 0xFFFF), static_cast<int>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF))
               ? 1
               : 0;
}

void installQtPart()
{
    setEngineMessageHandler(&showMessageBox);
    setConfigureDialogRunner(&runConfigureDialog);
    setConfigureDialogProcedure(&configureProcedure);
}

} // namespace tonewire

/*
 * Puts AuditionLogic on the screen as an MDI dialog. The spins, the list and the buttons pass the
 * user's actions to the logic, and the number it returns goes back into the patch field. While
 * m_filling is set, the list's selection signal is ignored, so a selection made by the program is
 * not taken for a choice and played. Reports of program changes arrive through notify and move the
 * selection in the same guarded way. The Test chord follows the button, and cancelMode and the
 * destructor end it when no release comes.
 */
#include "windows/audition/audition_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "qvlylib/control_codes.h"
#include "qvlylib/spin_button.h"
#include "settings/settings.h"
#include "song/song.h"
#include "windows/qt_adapters.h"
#include "windows/track_list/select_patch_dialog.h"

namespace windows {

using namespace audition;

namespace {

// Shared by the three spins. The patch spin adds SPS_ALLOWEMPTY, because its field is emptied when
// the channel's program is unknown.
constexpr uint32_t kSpin = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;

} // namespace

QIcon AuditionIcon()
{
    // "AudPatch": a keyboard of white keys with black ones between, and a note above.
    return SheetIcon([](QPainter &p, qreal u) {
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0 / u));
        p.drawRect(QRectF(2, 8, 12, 6));
        // The lines cut the 12-unit outline into four white keys, each 3 units wide.
        for (qreal x : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(x, 8), QPointF(x, 14));
        // Each black key is 2 units wide and starts 1 unit left of a dividing line, so it sits
        // centred on it: 4 to 6 around 5.
        for (qreal x : {4.0, 7.0, 10.0})
            p.fillRect(QRectF(x, 8, 2, 3.5), QColor(0x1C, 0x2A, 0x6E));
        p.setBrush(QColor(0xE4, 0xA4, 0x1C));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(6, 4, 3, 2.5));
        // The stem runs from 8.2 to 9 and so ends flush with the right edge of the note head,
        // which spans 6 to 9.
        p.fillRect(QRectF(8.2, 1.5, 0.8, 4), QColor(0xE4, 0xA4, 0x1C));
    });
}

const DialogTemplate &AuditionPatchesTemplate()
{
    // In dialog units: the list of names on the left, the choices beside it in the order
    // Tab walks them.
    static const DialogTemplate t{
        "AuditionPatches",
        DS_SETFONT,
        318,
        128,
        "Audition Patches",
        8,
        "Helv",
        true,
        {
            {6, 5, 90, 9, -1, "STATIC", SS_LEFT, "Patch &Name:"},
            {6, 16, 206, 106, ID_PATCH_LIST, "LISTBOX", LBS_SORT | LBS_MULTICOLUMN | WS_TABSTOP, ""},
            {220, 18, 44, 9, -1, "STATIC", SS_LEFT, "&Channel:"},
            {266, 16, 26, 12, ID_CHANNEL, "EDIT", WS_TABSTOP, ""},
            {292, 16, 9, 12, ID_CHANNEL_SPIN, "QVSpinButton", kSpin, ""},
            {220, 34, 44, 9, -1, "STATIC", SS_LEFT, "&Port:"},
            {266, 32, 26, 12, ID_PORT, "EDIT", WS_TABSTOP, ""},
            {292, 32, 9, 12, ID_PORT_SPIN, "QVSpinButton", kSpin, ""},
            {220, 50, 94, 11, ID_SORT, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "&Sort by Name"},
            {220, 68, 44, 9, -1, "STATIC", SS_LEFT, "P&atch #:"},
            {266, 66, 26, 12, ID_PATCH, "EDIT", WS_TABSTOP, ""},
            {292, 66, 9, 12, ID_PATCH_SPIN, "QVSpinButton", kSpin | SPS_ALLOWEMPTY, ""},
            {220, 84, 94, 11, ID_IGNORE, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "&Ignore Patches in Song"},
            {220, 104, 50, 17, ID_TEST, "BUTTON", BS_OWNERDRAW | WS_TABSTOP, "&Test"},
        }};
    return t;
}

// The logic keeps references to programs, engine and song, so these must outlive the window; even
// the destructor may still send through the engine.
AuditionPatchesWindow::AuditionPatchesWindow(transport::ProgramTable &programs, AuditionEngine &engine,
                                             const song::Song &song, std::function<int()> outputPorts,
                                             std::function<void(bool)> ignoreSongPatches, QWidget *parent)
    : QVMDIDialog(AuditionPatchesTemplate(), parent), m_logic(programs, engine, song),
      m_outputPorts(std::move(outputPorts)), m_ignoreSongPatches(std::move(ignoreSongPatches))
{
    m_list = control<QListWidget>(ID_PATCH_LIST);
    // The adapter wraps the list widget, so m_list must be fetched first.
    m_patchList = std::make_unique<QtPatchList>(m_list);
    m_patch = control<QLineEdit>(ID_PATCH);
    m_channelSpin = control<QVSpinButton>(ID_CHANNEL_SPIN);
    m_portSpin = control<QVSpinButton>(ID_PORT_SPIN);
    m_patchSpin = control<QVSpinButton>(ID_PATCH_SPIN);
    m_sort = control<QCheckBox>(ID_SORT);
    m_ignore = control<QCheckBox>(ID_IGNORE);
    auto *test = control<QPushButton>(ID_TEST);
    setIcon(AuditionIcon());

    // Opening: the spins tied to their fields and set to the state; then the list.
    m_channelSpin->setBuddy(control<QLineEdit>(ID_CHANNEL));
    m_channelSpin->setRange(1, 16);
    m_channelSpin->setPosition(m_logic.channel() + 1);
    m_portSpin->setBuddy(control<QLineEdit>(ID_PORT));
    m_portSpin->setRange(1, AuditionLogic::PortCount(m_outputPorts()));
    m_portSpin->setPosition(m_logic.port() + 1);
    m_patchSpin->setBuddy(m_patch);
    const int base = sequencer::Settings().editor.PatchBse;
    // Covers the 128 programs: a base of 1 gives 1 to 128, a base of 0 gives 0 to 127.
    m_patchSpin->setRange(base, base + 127);
    m_ignore->setChecked(false);

    // The handlers are connected after the ranges and positions are set, so that set-up cannot
    // reach them. The spin counts from 1, as setChannel and setPort expect.
    connect(m_channelSpin, &QVSpinButton::commandNotify, this, [this](int code) {
        if (code == SPN_VALUECHANGED)
            showNumber(m_logic.setChannel(m_channelSpin->storedPosition(), *m_patchList));
    });
    connect(m_portSpin, &QVSpinButton::commandNotify, this, [this](int code) {
        if (code == SPN_VALUECHANGED)
            showNumber(m_logic.setPort(m_portSpin->storedPosition(), *m_patchList));
    });
    connect(m_patchSpin, &QVSpinButton::commandNotify, this, [this](int code) {
        // An empty field holds no number, so nothing is stored or sent for it.
        if (code != SPN_VALUECHANGED || m_patchSpin->isEmpty())
            return;
        // numberChosen selects the patch in the list, which can raise itemSelectionChanged.
        // Without the flag that handler would call listChosen and send a program a second time.
        m_filling = true;
        m_logic.numberChosen(m_patchSpin->storedPosition(), *m_patchList);
        m_filling = false;
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_filling)
            return;
        // When the selection names no patch, the field keeps its number.
        if (std::optional<int> number = m_logic.listChosen(*m_patchList))
            m_patchSpin->setPosition(*number);
    });
    onCommand = [this](int id, int) {
        if (id == ID_SORT) {
            // Refilling the list disturbs its selection; the flag keeps sorting from sounding a
            // patch.
            m_filling = true;
            m_logic.toggleSort(*m_patchList);
            m_filling = false;
            // The box is set from the setting, not from the click, so it shows the order that the
            // list really uses.
            m_sort->setChecked(sequencer::Settings().editor.SortPatch != 0);
        } else if (id == ID_IGNORE && m_ignoreSongPatches) {
            // The callback may be empty, and calling an empty std::function throws, hence the test
            // in the condition above.
            m_ignoreSongPatches(m_ignore->isChecked());
        }
    };
    // The chord sounds as long as Test is held down.
    connect(test, &QPushButton::pressed, this, [this] { m_logic.chord(true); });
    connect(test, &QPushButton::released, this, [this] { m_logic.chord(false); });
    // Comes last because it uses the widgets, the adapter and the logic set up above.
    refresh();
}

// Closing the window with Test held would otherwise leave the chord sounding. The logic is a
// member and still exists here; the call does nothing when no chord sounds.
AuditionPatchesWindow::~AuditionPatchesWindow() { m_logic.chord(false); }

// An unknown program empties the field instead of showing 0, which is a real patch number when the
// base is 0.
void AuditionPatchesWindow::showNumber(std::optional<int> number)
{
    if (number)
        m_patchSpin->setPosition(*number);
    else
        m_patchSpin->setEmpty();
}

void AuditionPatchesWindow::refresh()
{
    // The port count, the number base and the sort setting can change while the window is open, so
    // they are read again here.
    m_portSpin->setRange(1, AuditionLogic::PortCount(m_outputPorts()));
    const int base = sequencer::Settings().editor.PatchBse;
    m_patchSpin->setRange(base, base + 127);
    m_filling = true;
    showNumber(m_logic.refresh(*m_patchList));
    m_filling = false;
    m_sort->setChecked(sequencer::Settings().editor.SortPatch != 0);
    // Follows the refill, because the column width depends on the names now in the list.
    layOutColumns();
}

void AuditionPatchesWindow::cancelMode()
{
    auto *test = control<QPushButton>(ID_TEST);
    // In Qt, setDown does not emit released, so raising the button does not end the chord; the
    // call below does.
    if (test->isDown())
        test->setDown(false);
    m_logic.chord(false);
}

void AuditionPatchesWindow::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    (void)wParam;
    if (message == 1229) { // SongChanged
        refresh();
    } else if (message == 1127 || message == 1129) {
        m_filling = true;
        const std::optional<int> number = m_logic.tracked(message, lParam, m_outputPorts(), *m_patchList);
        m_filling = false;
        // No number leaves the field as it stands. showNumber would empty it, although the report
        // may merely concern another channel or port.
        if (number)
            m_patchSpin->setPosition(*number);
    }
}

void AuditionPatchesWindow::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first; the columns are then worked out from the list's
    // width.
    QVMDIDialog::resizeEvent(event);
    layOutColumns();
}

// Qt sends ActivationChange both when a window gains and when it loses activation, so
// isActiveWindow must be asked as well.
void AuditionPatchesWindow::changeEvent(QEvent *event)
{
    // Losing the keyboard to another window cancels a press on Test.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        cancelMode();
    QVMDIDialog::changeEvent(event);
}

void AuditionPatchesWindow::layOutColumns()
{
    // Two columns of names, each half the list's width, or wider when a name needs it (the
    // list then scrolls sideways rather than cut a name).
    const QFontMetrics metrics = m_list->fontMetrics();
    // Stays 0 for an empty list; the column then depends on the list's width and the padding.
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
    // Allows for the style's margin on both sides of the text and 8 pixels more.
    const int padding = 2 * m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 8;
    // With 400 pixels inside the list, half gives 199. If the widest name plus padding is 192, the
    // column stays 199; if it is 242, the column becomes 242. The 1 keeps the width positive
    // whatever the other two values are.
    const int column = std::max({m_list->contentsRect().width() / 2 - 1, widest + padding, 1});
    m_list->setGridSize(QSize(column, metrics.height() + 2));
}

} // namespace windows

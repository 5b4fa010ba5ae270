/*
 * Builds the patch picker and keeps its list, number and sort box in step with one
 * SelectPatchChoice, which holds the patch and bank. A pick in the list goes to the choice and
 * then to the spin button. A spin change goes to the choice and then to the list, with
 * m_fillingList raised so the resulting selection signal is not taken for a pick. QtPatchList is
 * the adapter through which the choice fills and selects rows in the widget. The adapter has to
 * exist before the choice, and the controls are given their starting values before their signals
 * are connected.
 */
#include "windows/track_list/select_patch_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "qvlylib/spin_button.h"
#include "sequencer/settings/settings.h"
#include "windows/qt_adapters.h"

namespace windows {

void QtPatchList::addSorted(const std::string &text)
{
    // Inserts before the first item that compares greater, or at the end when there is none. Equal
    // names therefore keep the order in which they were added. The scan is right only while the
    // items already present are sorted.
    const QString t = QString::fromStdString(text);
    int at = m_list->count();
    for (int i = 0; i < m_list->count(); ++i)
        if (QString::compare(t, m_list->item(i)->text(), Qt::CaseInsensitive) < 0) {
            at = i;
            break;
        }
    m_list->insertItem(at, t);
}

void QtPatchList::append(const std::string &text) { m_list->addItem(QString::fromStdString(text)); }

void QtPatchList::setCurrent(int index)
{
    if (index < 0) {
        // Both calls matter: the first drops the current item, the second the highlighted
        // selection, which is what current() reads.
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
        return;
    }
    m_list->setCurrentRow(index);
}

int QtPatchList::current() const
{
    // Reads the selection and not the current row, since a Qt list can have a current item that is
    // not selected.
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->row(selected.first());
}

SelectPatchDialog::SelectPatchDialog(int port, int channel, uint8_t patch, uint8_t bank, int charWidth,
                                     std::function<void()> help, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectPatch"));
    setWindowTitle(QStringLiteral("Select Patch"));
    // The program's icon rather than the Track List's, which it would inherit.
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    // The floor of 4 pixels keeps the whole layout usable when the caller passes zero or a
    // negative width, as nearly every position below is a multiple of cw.
    const int cw = std::max(charWidth, 4);
    const int line = fontMetrics().height();

    auto *nameLabel = new QLabel(QStringLiteral("&Patch Name:"), this);
    nameLabel->setGeometry(cw, cw, 40 * cw, line);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1035"));
    m_list->setGeometry(cw, cw + line + 2, 56 * cw, 12 * line);
    // Two columns of names, flowing top to bottom and scrolling sideways.
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    nameLabel->setBuddy(m_list);

    // QRect::bottom() is the top plus the height minus one, so the gap under the list is one pixel
    // less than cw.
    const int row2 = m_list->geometry().bottom() + cw;
    auto *numberLabel = new QLabel(QStringLiteral("P&atch #:"), this);
    numberLabel->setGeometry(cw, row2 + 3, 9 * cw, line);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("1135"));
    m_number->setGeometry(10 * cw, row2, 6 * cw, line + 6);
    numberLabel->setBuddy(m_number);
    // Vertical, quiet at the limits, the upper half increases, shown in the buddy field,
    // attached to it.
    m_spin = new QVSpinButton(SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH,
                              QRect(16 * cw, row2, 2 * cw + 1, line + 6), this, ID_SPIN);
    m_spin->setBuddy(m_number);

    m_sort = new QCheckBox(QStringLiteral("&Sort by Name"), this);
    m_sort->setGeometry(22 * cw, row2 + 2, 18 * cw, line + 2);
    // Set before toggled is connected; otherwise showing the stored state would itself flip the
    // setting.
    m_sort->setChecked(sequencer::Settings().editor.SortPatch != 0);

    const int row3 = row2 + line + 6 + cw;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *helpButton = new QPushButton(QStringLiteral("&Help"), this);
    ok->setDefault(true);
    ok->setGeometry(cw, row3, 12 * cw, line + 8);
    cancel->setGeometry(14 * cw, row3, 12 * cw, line + 8);
    helpButton->setGeometry(27 * cw, row3, 12 * cw, line + 8);
    setFixedSize(58 * cw, row3 + line + 8 + cw);

    // The choice keeps a reference to this adapter. Declared before m_choice in the class, it is
    // also destroyed after it.
    m_patchList = std::make_unique<QtPatchList>(m_list);
    // The list's selection changes that the dialog makes itself (filling, following the
    // number) are not the user's picks and must not feed back into the number.
    m_fillingList = true;
    m_choice = std::make_unique<tracklist::SelectPatchChoice>(*m_patchList, port, channel, patch, bank);
    m_fillingList = false;
    // Needs the filled list, because the column width depends on the longest name.
    layOutColumns();
    m_spin->setRange(m_choice->numberMinimum(), m_choice->numberMaximum());
    m_spin->setPosition(m_choice->number());

    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_fillingList && m_choice->nameChosen())
            m_spin->setPosition(m_choice->number());
    });
    connect(m_spin, &QVSpinButton::commandNotify, this, [this](int code) {
        // Only code 2 changes the patch; notifications with other codes are dropped.
        if (code != 2)
            return;
        m_fillingList = true;
        m_choice->numberChanged(m_spin->storedPosition());
        m_fillingList = false;
    });
    // The box's new state is ignored because toggleSort() flips the stored setting itself. The two
    // agree because the box started from that setting.
    connect(m_sort, &QCheckBox::toggled, this, [this](bool) {
        m_fillingList = true;
        m_choice->toggleSort();
        m_fillingList = false;
        layOutColumns();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel only sets the dialog's result. A sort change made before it is already in the
    // settings and stays there.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, [help] {
        if (help)
            help();
    });
}

SelectPatchDialog::~SelectPatchDialog() = default;

void SelectPatchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

void SelectPatchDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutColumns();
}

void SelectPatchDialog::layOutColumns()
{
    // Each column of names takes half the list's inside width (known from the list's own
    // geometry even before its viewport is laid out), or more when a name needs it: the
    // list then scrolls sideways rather than cut a name.
    const QFontMetrics metrics = m_list->fontMetrics();
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
    const int padding = 2 * m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 8;
    // With an inside width of 400 and padding of 12, a widest name of 150 gives max(200, 162, 1) =
    // 200, two columns. A name of 230 gives 242 and sideways scrolling. The 1 keeps the grid size
    // from being empty, which would switch the grid off in Qt.
    const int column = std::max({m_list->contentsRect().width() / 2, widest + padding, 1});
    m_list->setGridSize(QSize(column, metrics.height() + 2));
}

} // namespace windows

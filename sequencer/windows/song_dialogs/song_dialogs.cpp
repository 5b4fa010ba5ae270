/*
 * Builds the two Song menu dialogs from the tables in song_dialog_logic, so that a list row is
 * also an index into its table. Each constructor selects the song's present value, and the getters
 * read the choice back from the widgets. Nothing here changes the song. When a dialog is shown,
 * its size is fixed first and it is centred afterwards.
 */
#include "windows/song_dialogs/song_dialogs.h"

#include <QButtonGroup>
#include <QLayout>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "windows/qt_adapters.h"
#include "windows/song_dialogs/song_dialog_logic.h"

namespace windows {

using namespace songdlg;

namespace {

// Ok (the default, so Enter accepts) and Cancel (Escape) on the right of a row.
void addButtons(QDialog *dialog, QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), dialog);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// A list tall enough for rows rows of its font, wide enough for its longest text.
void sizeList(QListWidget *list, int rows)
{
    const QFontMetrics m(list->font());
    int width = 0;
    for (int i = 0; i < list->count(); ++i)
        width = std::max(width, m.horizontalAdvance(list->item(i)->text()));
    // sizeHintForRow() gives -1 for an empty list, so the font height takes over in that case.
    const int rowHeight = std::max(list->sizeHintForRow(0), m.height());
    list->setFixedSize(width + m.averageCharWidth() * 4 + 20, rows * rowHeight + 2 * list->frameWidth());
}

// A narrow dialog would have its caption cut by the window manager: leave room for the
// caption in a bold title font beside the frame's icon and its three buttons.
void fitCaption(QDialog *dialog)
{
    QFont bold = dialog->font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 140;
    const QSize hint = dialog->sizeHint();
    // The constructors give the layout SetFixedSize, which would keep setting the dialog back to
    // its size hint and undo the wider size below. The constraint is therefore dropped before the
    // new size is fixed.
    dialog->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    dialog->setFixedSize(std::max(hint.width(), wanted), hint.height());
}

} // namespace

TimebaseDialog::TimebaseDialog(uint16_t current, QWidget *parent) : QDialog(parent), m_current(current)
{
    setObjectName(QStringLiteral("TimeBase"));
    setWindowTitle(QStringLiteral("Song Time Base"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("&Ticks per Beat:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(ID_TIMEBASE_LIST));
    for (uint16_t tb : kTimebases)
        m_list->addItem(QString::number(tb));
    // A timebase of 120 selects row 3, while 100 is not in the table and leaves the list without a
    // selection.
    const int row = TimebaseRow(current);
    if (row >= 0)
        m_list->setCurrentRow(row);
    else
        m_list->setCurrentRow(-1);
    sizeList(m_list, 8);
    label->setBuddy(m_list);
    layout->addWidget(label);
    layout->addWidget(m_list);
    auto *currentLine = new QLabel(QString::fromStdString(CurrentTimebaseText(current)), this);
    currentLine->setObjectName(QString::number(ID_CURRENT_TIMEBASE));
    layout->addWidget(currentLine);
    addButtons(this, layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    m_list->setFocus();
}

uint16_t TimebaseDialog::timebase() const
{
    // Qt can make a row current without selecting it, for instance when a list without a current
    // row gets the focus. Testing the selection as well keeps a timebase of 100 at 100 instead of
    // turning it into the 48 of row 0.
    const int row = m_list->currentRow();
    return row >= 0 && m_list->currentItem()->isSelected() ? kTimebases[size_t(row)] : m_current;
}

void TimebaseDialog::showEvent(QShowEvent *event)
{
    // The size has to be final before CentreWindow() runs, or the dialog would be centred by its
    // old width.
    fitCaption(this);
    QDialog::showEvent(event);
    CentreWindow(this);
}

SongKeyDialog::SongKeyDialog(int songKey, bool minor, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SongKey"));
    setWindowTitle(QStringLiteral("Song Key"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("&Song Key:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(ID_SONG_KEY_LIST));
    for (const char *name : kSongKeyNames)
        m_list->addItem(QString::fromLatin1(name));
    // A key outside 0-14 selects nothing, and songKey() then returns -1 until the user picks a
    // row.
    m_list->setCurrentRow(songKey >= 0 && songKey < int(kSongKeyNames.size()) ? songKey : -1);
    sizeList(m_list, 8);
    label->setBuddy(m_list);
    layout->addWidget(label);
    layout->addWidget(m_list);
    auto *box = new QGroupBox(QStringLiteral("Scale:"), this);
    auto *radios = new QHBoxLayout(box);
    auto *major = new QRadioButton(QStringLiteral("&Major"), box);
    auto *minorButton = new QRadioButton(QStringLiteral("Mi&nor"), box);
    major->setObjectName(QString::number(ID_MAJOR));
    minorButton->setObjectName(QString::number(ID_MINOR));
    m_scale = new QButtonGroup(this);
    // These ids are what minor() tests: 0 for Major, 1 for Minor.
    m_scale->addButton(major, 0);
    m_scale->addButton(minorButton, 1);
    (minor ? minorButton : major)->setChecked(true);
    radios->addWidget(major);
    radios->addWidget(minorButton);
    layout->addWidget(box);
    addButtons(this, layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    m_list->setFocus();
}

// The list is filled in the order of kSongKeyNames, so the row is the key index itself. As in
// timebase(), a row that is current but not selected does not count as a choice.
int SongKeyDialog::songKey() const
{
    const int row = m_list->currentRow();
    return row >= 0 && m_list->currentItem()->isSelected() ? row : -1;
}

bool SongKeyDialog::minor() const { return m_scale->checkedId() == 1; }

void SongKeyDialog::showEvent(QShowEvent *event)
{
    fitCaption(this);
    QDialog::showEvent(event);
    CentreWindow(this);
}

} // namespace windows

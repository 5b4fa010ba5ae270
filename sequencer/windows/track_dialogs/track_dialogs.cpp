/*
 * Builds the Track menu's dialogs on one shared base that lays out rows, makes fields and buttons,
 * and decides when Ok may be pressed. A derived constructor fills its controls from the song and
 * the TrackDialogMemory, adds its rows and calls finish last. A change in a spin field, list or
 * box leads through updateOk to the dialog's valid(), which switches Ok on or off. accept() then
 * runs valid() and store(); store() copies the entries into result members and, where they are to
 * be offered again, into the memory, so a cancelled dialog leaves the memory as it was.
 */
#include "windows/track_dialogs/track_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "qvlylib/spin_button.h"
#include "sequencer/settings/settings.h"
#include "song/song.h"
#include "windows/event_dialogs/event_dialog_logic.h"
#include "windows/qt_adapters.h"
#include "windows/song_dialogs/song_dialog_logic.h"
#include "windows/song_text.h"

namespace windows {

using namespace trackdlg;

namespace {

constexpr quint32 kSpinStyle = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;

QString fromStd(const std::string &s) { return QString::fromStdString(s); }
QString idName(int id) { return QString::number(id); }

// A list box tall enough for rows rows, wide enough for its longest entry and a scroll bar.
void sizeList(QListWidget *list, int rows)
{
    // Measures the entries present now, so a list must be filled before it is passed here.
    const QFontMetrics m(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, m.horizontalAdvance(list->item(i)->text()));
    list->setFixedWidth(widest + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16 +
                        2 * list->frameWidth());
    // An empty list has no row to measure and sizeHintForRow gives -1, so the font height stands
    // in, and the height of one row is kept. A list longer than rows is cut to rows and scrolls.
    const int rowHeight = std::max(list->sizeHintForRow(0), m.height());
    list->setFixedHeight(std::min(rows, std::max(list->count(), 1)) * rowHeight + 2 * list->frameWidth() + 2);
}

// The ticks a position field stands for: those it was opened with while its text is
// unchanged (a time the measure form cannot show exactly, such as the open end of the song,
// is kept), else the text read as a position.
int32_t readPosition(song::Song &song, QLineEdit *edit)
{
    // isModified() turns true with the user's edits but is reset by setText, so the comparison
    // with "shown" is what catches a text set by code. Both must hold before the stored ticks are
    // used.
    if (!edit->isModified() && edit->property("shown").toString() == edit->text())
        return edit->property("ticks").toInt();
    return song.ParseTime(edit->text().toStdString().c_str(), true);
}

} // namespace

// ---- The shared part ---------------------------------------------------------------------

TrackDialog::TrackDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help,
                         const QString &templateName, const QString &caption)
    : QDialog(parent), m_song(song), m_memory(memory), m_help(std::move(help))
{
    setObjectName(templateName);
    setWindowTitle(caption);
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    m_outer = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    m_grid->setColumnStretch(1, 1);
    m_outer->addLayout(m_grid);
}

// The child widgets are deleted only after this body, in QWidget's destructor, when the derived
// dialog's members are already gone; the connections must be cut before that.
TrackDialog::~TrackDialog() { detach(); }

void TrackDialog::detach()
{
    // Deleting the fields moves the focus and ends their edits; nothing of a dialog that is
    // going away may answer that.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Finds a control by its id written as the object name, at any depth, so fields inside nested row
// widgets are found too; null when the dialog has no such control.
QWidget *TrackDialog::control(int id) const { return findChild<QWidget *>(idName(id)); }

QLabel *TrackDialog::addRow(const QString &label, QWidget *field, QVSpinButton *spin, QWidget *buddy)
{
    QLabel *text = nullptr;
    if (!label.isEmpty()) {
        text = new QLabel(label, this);
        text->setBuddy(buddy ? buddy : field);
        // Beside a list the label stands at its first line.
        if (qobject_cast<QAbstractScrollArea *>(field)) {
            text->setContentsMargins(0, 3, 0, 0);
            m_grid->addWidget(text, m_row, 0, Qt::AlignTop);
        } else {
            m_grid->addWidget(text, m_row, 0);
        }
    }
    auto *pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(field);
    if (spin)
        pair->addWidget(spin);
    pair->addStretch(1);
    m_grid->addLayout(pair, m_row, 1);
    ++m_row;
    return text;
}

void TrackDialog::addWide(QWidget *widget)
{
    m_grid->addWidget(widget, m_row, 0, 1, 2);
    ++m_row;
}

QVSpinButton *TrackDialog::makeSpin(int fieldId, int spinId, Range range, int value, quint32 extraStyle)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(idName(fieldId));
    // The longer bound sets the width, its minus sign counted: -9999 to 9999 gives 5 characters,
    // plus room for 3 more.
    const int digits = int(std::max(QString::number(range.minimum).size(), QString::number(range.maximum).size()));
    edit->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 3) + 8);
    const int height = edit->sizeHint().height();
    auto *spin = new QVSpinButton(kSpinStyle | extraStyle, QRect(0, 0, 15, height), this, spinId);
    spin->setObjectName(idName(spinId));
    spin->setFixedSize(15, height);
    // The edit gets no text of its own here; it relies on the spin's position for that, so buddy
    // and range are in place first. A remembered value outside the range is clamped.
    spin->setBuddy(edit);
    spin->setRange(range.minimum, range.maximum);
    spin->setPosition(range.clamp(value));
    connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    // Lets eventFilter see Enter before the field does.
    edit->installEventFilter(this);
    return spin;
}

QLineEdit *TrackDialog::makePosition(int id, int32_t ticks)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(idName(id));
    edit->setMaxLength(24);
    const QString shown = QString::fromLatin1(m_song.FormatTime(ticks, true));
    edit->setText(shown);
    // The opening ticks and text stay with the field, so that readPosition can return the exact
    // ticks as long as the text is untouched.
    edit->setProperty("ticks", ticks);
    edit->setProperty("shown", shown);
    edit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999.99:999")) + 16);
    return edit;
}

std::optional<int> TrackDialog::spinValue(QVSpinButton *spin)
{
    // Judges the text as it stands, not the spin's position, so a half-typed or out-of-range entry
    // gives nothing and valid() can switch Ok off.
    return ParseWhole(spin->buddy()->text().toStdString(), {spin->minimum(), spin->maximum()});
}

// Has to be the constructor's last call: it makes m_ok, which updateOk waits for, and its closing
// updateOk runs valid() on fields that must all exist by then.
void TrackDialog::finish(bool withCancel)
{
    auto *buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(idName(ID_OK));
    m_ok->setDefault(true);
    // A push button in a QDialog is auto-default unless told otherwise and would take over Enter
    // when focused; switching this off for all the buttons keeps Ok the default.
    m_ok->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    connect(m_ok, &QPushButton::clicked, this, &TrackDialog::accept);
    if (withCancel) {
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(idName(ID_CANCEL));
        cancel->setAutoDefault(false);
        buttons->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    auto *help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(idName(ID_HELP));
    help->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    // m_help may be empty, and calling an empty std::function throws.
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_help)
            m_help();
    });
    m_outer->addSpacing(4);
    m_outer->addLayout(buttons);
    m_outer->setSizeConstraint(QLayout::SetFixedSize);
    updateOk();
}

bool TrackDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Notes at Enter whether the entries were valid before the field reacts to the key, because
    // the field's own reaction may change its text. The key is not held back here.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            m_validAtEnter = valid();
    }
    return QDialog::eventFilter(watched, event);
}

void TrackDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A line edit passes Enter on to its dialog. If the entries were invalid when the key went
    // down, it is swallowed once; a field that turns 99 into 16 on Enter must not have that
    // accepted in the same stroke. The next Enter is judged anew.
    if (enter && !m_validAtEnter) {
        m_validAtEnter = true;
        event->accept();
        return;
    }
    // Enter from a control without the filter, such as a list, must not meet a leftover false.
    m_validAtEnter = true;
    QDialog::keyPressEvent(event);
}

void TrackDialog::updateOk()
{
    // m_ok is null until finish has run, while fields may already report changes.
    if (m_ok)
        m_ok->setEnabled(valid());
}

void TrackDialog::accept()
{
    // Checked again because accept() can also be called without the button. store() runs only for
    // valid entries, and a false from it keeps the dialog open.
    if (!valid() || !store())
        return;
    QDialog::accept();
}

void TrackDialog::showEvent(QShowEvent *event)
{
    // A narrow dialog would have its caption cut by the window manager: leave room for the
    // caption in a bold title font beside the frame's icon and its buttons.
    QFont bold = font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(windowTitle()) + 140;
    const QSize hint = sizeHint();
    // The hint is read first, then the fixed-size constraint set in finish is lifted; otherwise
    // the layout would force the dialog back to its own hint and undo the wider size.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setFixedSize(std::max(hint.width(), wanted), hint.height());
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- Change Channel -------------------------------------------------------------------------

ChangeChannelDialog::ChangeChannelDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                         std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("ChangeChannel"),
                  QStringLiteral("Track Change Channel")),
      m_result(memory.changeChannel)
{
    // m_result was filled from the memory above, so the fields open with the values last accepted,
    // or 1, 1 and 16 the first time.
    m_to = makeSpin(ID_FIELD1, ID_SPIN1, kChannelRange, m_result.to);
    addRow(QStringLiteral("&Set the channel to:"), m_to->buddy(), m_to);
    m_from = makeSpin(ID_FIELD2, ID_SPIN2, kChannelRange, m_result.from);
    addRow(QStringLiteral("&For events on channel:"), m_from->buddy(), m_from);
    m_through = makeSpin(ID_FIELD3, ID_SPIN3, kChannelRange, m_result.through);
    addRow(QStringLiteral("&Through channel:"), m_through->buddy(), m_through);
    finish();
}

bool ChangeChannelDialog::valid() const
{
    const auto to = spinValue(m_to), from = spinValue(m_from), through = spinValue(m_through);
    // The three optionals are tested before two of them are compared. From 5 through 5 is one
    // channel and passes; from 5 through 3 switches Ok off.
    return to && from && through && *through >= *from;
}

bool ChangeChannelDialog::store()
{
    m_result = {m_to->position(), m_from->position(), m_through->position()};
    m_memory.changeChannel = m_result;
    return true;
}

// ---- Clear Section --------------------------------------------------------------------------

ClearSectionDialog::ClearSectionDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                       std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("DeleteSection"),
                  QStringLiteral("Track Clear Section"))
{
    addWide(new QLabel(QStringLiteral("Delete all events in the selected track that occur between:"), this));
    // Both fields open with the song's from and to times; this dialog puts nothing into the
    // memory.
    m_from = makePosition(ID_FROM, song.fromTime);
    addRow(QStringLiteral("&From:"), m_from);
    m_to = makePosition(ID_TO, song.toTime);
    addRow(QStringLiteral("&To:"), m_to);
    finish();
}

bool ClearSectionDialog::store()
{
    const int32_t from = readPosition(m_song, m_from), to = readPosition(m_song, m_to);
    // An empty or reversed section clears nothing: the dialog stays for a correction.
    if (to <= from) {
        m_to->setFocus();
        m_to->selectAll();
        return false;
    }
    // Set only once the section is known to have a length, so after an accepted dialog m_toTicks
    // is greater than m_fromTicks.
    m_fromTicks = from;
    m_toTicks = to;
    return true;
}

// ---- Filter Channel -------------------------------------------------------------------------

FilterChannelDialog::FilterChannelDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                         std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("FilterChannel"),
                  QStringLiteral("Track Filter Channel")),
      m_result(memory.filterChannel)
{
    m_first = makeSpin(ID_FIELD1, ID_SPIN1, kChannelRange, m_result.first);
    addRow(QStringLiteral("&Delete all events on channel:"), m_first->buddy(), m_first);
    m_last = makeSpin(ID_FIELD2, ID_SPIN2, kChannelRange, m_result.last);
    addRow(QStringLiteral("&Through to channel:"), m_last->buddy(), m_last);
    finish();
}

bool FilterChannelDialog::valid() const
{
    const auto first = spinValue(m_first), last = spinValue(m_last);
    // Equal numbers stand for a single channel; a last channel below the first switches Ok off.
    return first && last && *last >= *first;
}

bool FilterChannelDialog::store()
{
    m_result = {m_first->position(), m_last->position()};
    m_memory.filterChannel = m_result;
    return true;
}

// ---- Filter Events --------------------------------------------------------------------------

FilterEventsDialog::FilterEventsDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                       std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("FilterEvents"),
                  QStringLiteral("Track Filter Events"))
{
    for (const EventTypeBox &b : kEventTypeBoxes) {
        auto *box = new QCheckBox(QString::fromLatin1(b.text), this);
        box->setObjectName(idName(b.id));
        // The id gives the bit: Note On, id 1209, is bit 9, mask 0x0200. The box is set before it
        // is connected, so restoring the memory does not call updateOk.
        box->setChecked(memory.filterEvents.mask & (1u << (b.id - ID_FILTER_FIRST_BOX)));
        connect(box, &QCheckBox::toggled, this, [this] { updateOk(); });
        m_boxes.push_back(box);
        addWide(box);
    }
    finish();
}

uint16_t FilterEventsDialog::checkedMask() const
{
    // Reads each bit back from the object name given in the constructor, so the names must stay
    // the plain ids.
    uint16_t mask = 0;
    for (QCheckBox *box : m_boxes)
        if (box->isChecked())
            mask |= uint16_t(1u << (box->objectName().toInt() - ID_FILTER_FIRST_BOX));
    return mask;
}

// With no box ticked there is nothing to filter. A fresh memory has mask 0, so the first time Ok
// starts out disabled.
bool FilterEventsDialog::valid() const { return checkedMask() != 0; }

bool FilterEventsDialog::store()
{
    m_mask = checkedMask();
    m_memory.filterEvents.mask = m_mask;
    return true;
}

// ---- Information ----------------------------------------------------------------------------

TrackInfoDialog::TrackInfoDialog(song::Song &song, TrackDialogMemory &memory, int track, QWidget *parent,
                                 std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("TrackInfo"),
                  fromStd(TrackInfoCaption(track)))
{
    const auto &editor = sequencer::Settings().editor;
    // The lines are made once, here, and TrackInfoLines encodes the track as it does so; later
    // changes to the track do not show in an open dialog.
    const std::array<std::string, 6> lines = TrackInfoLines(song, track, editor.MiddleC, editor.PatchBse);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Patch names come from the song's devices: shown as song texts are.
        auto *line = new QLabel(SongText(lines[i]), this);
        line->setObjectName(idName(ID_INFO_FIRST + int(i)));
        // A name holding something like <b> would otherwise be taken for rich text by QLabel's
        // automatic detection.
        line->setTextFormat(Qt::PlainText);
        addWide(line);
    }
    finish(false);
}

// ---- Merge ----------------------------------------------------------------------------------

MergeTracksDialog::MergeTracksDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                     std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("MergeTrack"), QStringLiteral("Track Merge"))
{
    m_sourceList = new QListWidget(this);
    m_sourceList->setObjectName(idName(ID_MERGE_SOURCES));
    m_sourceList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_targetList = new QListWidget(this);
    m_targetList->setObjectName(idName(ID_MERGE_TARGET));
    // Row numbers equal track numbers in both lists, and store() relies on it. The sources start
    // with the tracks marked as selected in the song.
    for (int i = 0; i < song.trackCount; ++i) {
        m_sourceList->addItem(SongText(MergeEntry(song, i)));
        m_targetList->addItem(SongText(MergeEntry(song, i)));
        m_sourceList->item(i)->setSelected(song.tracks[size_t(i)].listSelected != 0);
    }
    // The extra row stands for a new track and has index trackCount. It is offered only while the
    // song has room, and only as a target.
    if (song.trackCount < song::kMaxTracks)
        m_targetList->addItem(fromStd(MergeEntry(song, song.trackCount)));
    // At least one row exists here, a track or the new-track entry, so the upper bound is not
    // below 0, as std::clamp requires.
    m_targetList->setCurrentRow(std::clamp<int>(song.currentTrack, 0, m_targetList->count() - 1));
    sizeList(m_sourceList, 8);
    sizeList(m_targetList, 8);
    addRow(QStringLiteral("&Merge Tracks:"), m_sourceList);
    addRow(QStringLiteral("&Into Track:"), m_targetList);
    m_delete = new QCheckBox(QStringLiteral("&Delete Source Tracks"), this);
    m_delete->setObjectName(idName(ID_DELETE_SOURCES));
    m_delete->setChecked(memory.merge.deleteSources);
    addWide(m_delete);
    connect(m_sourceList, &QListWidget::itemSelectionChanged, this, [this] { updateOk(); });
    connect(m_targetList, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
    finish();
}

bool MergeTracksDialog::valid() const
{
    return !m_sourceList->selectedItems().isEmpty() && m_targetList->currentRow() >= 0;
}

bool MergeTracksDialog::store()
{
    m_sources.assign(size_t(m_song.trackCount), false);
    for (int i = 0; i < m_sourceList->count(); ++i)
        m_sources[size_t(i)] = m_sourceList->item(i)->isSelected();
    m_target = m_targetList->currentRow();
    m_deleteSources = m_delete->isChecked();
    m_memory.merge.deleteSources = m_deleteSources;
    return true;
}

void MergeTracksDialog::sources(bool (&out)[song::kMaxTracks]) const
{
    // Spreads the flags over the fixed array; slots beyond the stored ones, and all of them before
    // store() has run, read false.
    for (int i = 0; i < song::kMaxTracks; ++i)
        out[i] = size_t(i) < m_sources.size() && m_sources[size_t(i)];
}

// ---- Quantize -------------------------------------------------------------------------------

QuantizeDialog::QuantizeDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                               std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("Quantise"), QStringLiteral("Track Quantize"))
{
    const int timebase = song.timebase;
    m_list = new QListWidget(this);
    m_list->setObjectName(idName(ID_QUANTIZE_LIST));
    for (const char *name : kQuantizeNames)
        m_list->addItem(QString::fromLatin1(name));
    sizeList(m_list, int(kQuantizeNames.size()));
    addRow(QStringLiteral("&Quantize to:"), m_list);
    // 0 in the memory means no interval was accepted yet. A remembered one is clamped by makeSpin
    // to this song's range: 1920 ticks kept from a timebase of 480 become 480 at a timebase of
    // 120.
    const int32_t ticks = memory.quantize.ticks > 0 ? memory.quantize.ticks : DefaultQuantizeTicks(timebase);
    m_ticks = makeSpin(ID_FIELD1, ID_SPIN1, QuantizeRange(timebase), ticks, SPS_NOTIFYSET);
    addRow(QStringLiteral("or (ticks):"), m_ticks->buddy(), m_ticks);
    auto *perBeat = new QLabel(fromStd(TicksPerBeatText(timebase)), this);
    perBeat->setObjectName(idName(ID_TICKS_PER_BEAT));
    addWide(perBeat);
    m_modes = new QButtonGroup(this);
    const struct {
        int id;
        const char *text;
        song::NoteLengthMode mode;
    } modes[] = {{ID_LENGTH_UNAFFECTED, "&Unaffected", song::NoteLengthMode::Unaffected},
                 {ID_LENGTH_ALIGNED, "&Aligned (quantized too)", song::NoteLengthMode::Aligned},
                 {ID_LENGTH_EQUAL, "&Equal to Time Interval", song::NoteLengthMode::Equal}};
    for (const auto &m : modes) {
        auto *radio = new QRadioButton(QString::fromLatin1(m.text), this);
        radio->setObjectName(idName(m.id));
        // The button id is the enum value, so store() can turn checkedId() straight back into a
        // mode.
        m_modes->addButton(radio, int(m.mode));
        radio->setChecked(m.mode == memory.quantize.mode);
        addWide(radio);
    }
    // Selects the note that fits the opening ticks, before the list is connected and could answer.
    followTicks();
    // A note chosen puts its ticks into the field; ticks that equal a note select it.
    // Only a row the user selects counts: a list that takes the focus without a current row
    // makes its first row current (unselected), which must not replace the ticks shown.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // m_following marks changes made by code. Without it a row chosen here would set the
        // ticks, their textChanged would run followTicks, and that would change the list again
        // from inside its own signal.
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        if (chosen.isEmpty() || m_following)
            return;
        const int row = m_list->row(chosen.front());
        m_following = true;
        m_ticks->setPosition(QuantizeRowTicks(m_song.timebase, row));
        m_following = false;
    });
    connect(m_ticks->buddy(), &QLineEdit::textChanged, this, [this] { followTicks(); });
    finish();
}

void QuantizeDialog::followTicks()
{
    if (m_following)
        return;
    const std::optional<int> ticks = spinValue(m_ticks);
    // Text that is no valid number counts as no row. At a timebase of 480, 240 ticks select row 3
    // and 250 select none.
    const int row = ticks ? QuantizeRowOf(m_song.timebase, *ticks) : -1;
    m_following = true;
    if (row >= 0) {
        m_list->setCurrentRow(row);
    } else {
        // Selection and current row are separate things in Qt: the first call removes the
        // highlight, the second sees to it that no row stays current.
        m_list->clearSelection();
        m_list->setCurrentRow(-1);
    }
    m_following = false;
}

bool QuantizeDialog::valid() const { return spinValue(m_ticks).has_value(); }

bool QuantizeDialog::store()
{
    m_interval = m_ticks->position();
    // checkedId() is -1 when no button is checked; that is taken as mode value 0.
    m_mode = song::NoteLengthMode(std::max(0, m_modes->checkedId()));
    m_memory.quantize.ticks = m_interval;
    m_memory.quantize.mode = m_mode;
    return true;
}

// ---- Replicate ------------------------------------------------------------------------------

ReplicateDialog::ReplicateDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                 std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("Replicate"),
                  QStringLiteral("Track Replicate"))
{
    m_from = makePosition(ID_FROM, song.fromTime);
    addRow(QStringLiteral("Replicate &From:"), m_from);
    m_to = makePosition(ID_TO, song.toTime);
    addRow(QStringLiteral("&To:"), m_to);
    // The copies are offered from the end of the section, right behind what they repeat.
    m_start = makePosition(ID_START, song.toTime);
    addRow(QStringLiteral("&Starting Time:"), m_start);
    m_countSpin = makeSpin(ID_FIELD1, ID_SPIN1, kReplicateCountRange, memory.replicate.count);
    addRow(QStringLiteral("&Number to Replicate:"), m_countSpin->buddy(), m_countSpin);
    finish();
}

bool ReplicateDialog::valid() const { return spinValue(m_countSpin).has_value(); }

bool ReplicateDialog::store()
{
    m_fromTicks = readPosition(m_song, m_from);
    m_toTicks = readPosition(m_song, m_to);
    m_startTicks = readPosition(m_song, m_start);
    m_count = m_countSpin->position();
    // Only the count is remembered; the times come from the song at each opening.
    m_memory.replicate.count = m_count;
    return true;
}

// ---- Split ----------------------------------------------------------------------------------

SplitTrackDialog::SplitTrackDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                   std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("SplitTrack"), QStringLiteral("Track Split"))
{
    m_middleC = sequencer::Settings().editor.MiddleC;
    // Song keys 0-6 show the note in flats. The same flag goes to ParseNoteName, so the field is
    // read under the setting it was written with.
    m_flats = song.songKey >= 0 && song.songKey < 7;
    addWide(new QLabel(QStringLiteral("Split Track by:"), this));
    m_modes = new QButtonGroup(this);
    const struct {
        int id;
        const char *text;
        song::SplitMode mode;
    } modes[] = {{ID_SPLIT_CHANNEL, "&Channel", song::SplitMode::Channel},
                 {ID_SPLIT_TYPE, "&Event Type", song::SplitMode::EventType},
                 {ID_SPLIT_NOTE, "Individual &Note", song::SplitMode::IndividualNote},
                 {ID_SPLIT_AT, "&At Note:", song::SplitMode::AtNote}};
    for (const auto &m : modes) {
        auto *radio = new QRadioButton(QString::fromLatin1(m.text), this);
        radio->setObjectName(idName(m.id));
        m_modes->addButton(radio, int(m.mode));
        radio->setChecked(m.mode == memory.split.mode);
        if (m.mode == song::SplitMode::AtNote) {
            // The note stands beside its choice and is typed only with it.
            auto *row = new QWidget(this);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addWidget(radio);
            // Made after the radios, so that Tab reaches it after its choice.
            m_noteEdit = new QLineEdit(row);
            m_noteEdit->setObjectName(idName(ID_SPLIT_AT_NOTE));
            m_noteEdit->setMaxLength(8);
            m_noteEdit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("C# -10")) + 16);
            m_noteEdit->setText(fromStd(eventdlg::NoteName(memory.split.note, m_flats, m_middleC)));
            rowLayout->addWidget(m_noteEdit);
            rowLayout->addStretch(1);
            addWide(row);
        } else {
            addWide(radio);
        }
    }
    // Made after the loop because m_noteEdit is created in it. The note field is open only under
    // its own choice.
    const auto follow = [this] {
        m_noteEdit->setEnabled(m_modes->checkedId() == int(song::SplitMode::AtNote));
        updateOk();
    };
    follow();
    // A change of choice fires twice, for the button going off and the one going on; follow reads
    // the current state, so the extra run changes nothing.
    connect(m_modes, &QButtonGroup::idToggled, this, follow);
    connect(m_noteEdit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    finish();
}

std::optional<int> SplitTrackDialog::typedNote() const
{
    return eventdlg::ParseNoteName(m_noteEdit->text().toStdString(), m_middleC, m_flats);
}

bool SplitTrackDialog::valid() const
{
    return m_modes->checkedId() != int(song::SplitMode::AtNote) || typedNote().has_value();
}

bool SplitTrackDialog::store()
{
    m_mode = song::SplitMode(std::max(0, m_modes->checkedId()));
    // Under the other modes the disabled field may hold unreadable text; the remembered note is
    // then kept, so the memory does not lose its last readable one.
    if (const std::optional<int> note = typedNote())
        m_note = *note;
    else
        m_note = m_memory.split.note;
    m_memory.split.mode = m_mode;
    m_memory.split.note = m_note;
    return true;
}

// ---- Transform ------------------------------------------------------------------------------

TransformDialog::TransformDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                 std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("Transform"),
                  QStringLiteral("Track Transform")),
      m_shownField(memory.transform.field), m_result(memory.transform)
{
    m_fieldList = new QListWidget(this);
    m_fieldList->setObjectName(idName(ID_TRANSFORM_FIELD));
    for (const char *name : kTransformFieldNames)
        m_fieldList->addItem(QString::fromLatin1(name));
    // Rows follow the values of TransformField, so row and enum convert into each other here and
    // in chosenField().
    m_fieldList->setCurrentRow(int(m_result.field));
    sizeList(m_fieldList, int(kTransformFieldNames.size()));
    addRow(QStringLiteral("&Transform:"), m_fieldList);

    m_controllers = new QListWidget(this);
    m_controllers->setObjectName(idName(ID_CONTROLLER));
    for (int n = 0; n < 128; ++n)
        m_controllers->addItem(fromStd(eventdlg::ControllerEntry(n)));
    m_controllers->setCurrentRow(std::clamp(m_result.controller, 0, 127));
    sizeList(m_controllers, 6);
    m_controllerLabel = addRow(QStringLiteral("&Controller:"), m_controllers);

    // The amount counts in the chosen field's units; its spin steps whole beats per minute,
    // whole beats or ones, and the text keeps what was typed until a step rewrites it.
    m_addSpin = makeSpin(ID_FIELD1, ID_SPIN1, kAddRange, 0, SPS_PARENTTEXT);
    m_addEdit = m_addSpin->buddy();
    // makeSpin sized the field by its range of -9999 to 9999, too narrow for a tempo with
    // hundredths or a length with ticks.
    m_addEdit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("-9999.99:999")) + 12);
    m_addEdit->setText(fromStd(FormatAdd(song, m_shownField, 0)));
    // The spin asks here for the meaning of the text. "10.5" under Song Tempo is 1050 hundredths
    // and is reported as step 10; a stored position of 11 is written back as "11.00", so a step
    // drops the fraction. Unreadable text is reported as no value.
    connect(m_addSpin, &QVSpinButton::commandNotify, this, [this](int code) {
        if (code == SPN_GETVALUE) {
            const std::optional<int32_t> amount = ParseAdd(m_song, m_shownField, m_addEdit->text().toStdString());
            m_addSpin->setValue(amount.has_value(), amount ? AddSteps(m_song, m_shownField, *amount) : 0);
        } else if (code == SPN_SETTEXT) {
            m_addEdit->setText(
                fromStd(FormatAdd(m_song, m_shownField, AddFromSteps(m_song, m_shownField, m_addSpin->storedPosition()))));
        }
    });
    addRow(QStringLiteral("&Adding/Subtracting:"), m_addEdit, m_addSpin);
    m_multiply = makeSpin(ID_FIELD2, ID_SPIN2, kMultiplyRange, m_result.multiply);
    addRow(QStringLiteral("&Multiplying by:"), m_multiply->buddy(), m_multiply);
    m_divide = makeSpin(ID_FIELD3, ID_SPIN3, kDivideRange, m_result.divide);
    addRow(QStringLiteral("then &Dividing by:"), m_divide->buddy(), m_divide);

    connect(m_fieldList, &QListWidget::currentRowChanged, this, [this] { fieldChosen(); });
    // m_shownField already equals the chosen row, so this first call only sets up the controller
    // list and leaves the amount alone.
    fieldChosen();
    finish();
}

song::TransformField TransformDialog::chosenField() const
{
    // The current row can be -1, which is no field; it counts as row 0.
    return song::TransformField(std::clamp(m_fieldList->currentRow(), 0, int(kTransformFieldNames.size()) - 1));
}

void TransformDialog::fieldChosen()
{
    const song::TransformField field = chosenField();
    const bool controllers = field == song::TransformField::ControlChange;
    m_controllers->setEnabled(controllers);
    m_controllerLabel->setVisible(controllers);
    if (field != m_shownField) {
        // Another field counts in other units: the amount starts again at nothing.
        m_shownField = field;
        // m_shownField has changed by now, so the commandNotify handler, if called, already works
        // in the new units. The old number would mislead: 1050 is 10.50 beats per minute in one
        // field and 1050 ticks in another.
        m_addSpin->setPosition(0);
        m_addEdit->setText(fromStd(FormatAdd(m_song, field, 0)));
    }
    updateOk();
}

bool TransformDialog::valid() const
{
    // The amount is read in the units of the chosen field, so "1.5" passes for Song Tempo and
    // fails for Note Velocity.
    return ParseAdd(m_song, chosenField(), m_addEdit->text().toStdString()).has_value() &&
           spinValue(m_multiply).has_value() && spinValue(m_divide).has_value();
}

bool TransformDialog::store()
{
    m_result.field = chosenField();
    m_result.controller = std::max(0, m_controllers->currentRow());
    m_result.multiply = m_multiply->position();
    m_result.divide = m_divide->position();
    // Stays in the field's units and goes only into m_add, not into the memory, so the next
    // opening starts at zero. accept() has already seen this text parse; the 0 is a mere fallback.
    m_add = ParseAdd(m_song, m_result.field, m_addEdit->text().toStdString()).value_or(0);
    m_memory.transform = m_result;
    return true;
}

// ---- Transpose ------------------------------------------------------------------------------

TransposeDialog::TransposeDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent,
                                 std::function<void()> help)
    : TrackDialog(song, memory, parent, std::move(help), QStringLiteral("Transpose"),
                  QStringLiteral("Track Transpose"))
{
    m_bySemitones = new QRadioButton(QStringLiteral("&Number of Semitones:"), this);
    m_bySemitones->setObjectName(idName(ID_SEMITONES_RADIO));
    m_semitoneSpin = makeSpin(ID_FIELD1, ID_SPIN1, kSemitoneRange, memory.transpose.semitones);
    auto *first = new QWidget(this);
    auto *firstLayout = new QHBoxLayout(first);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->setSpacing(0);
    firstLayout->addWidget(m_bySemitones);
    firstLayout->addSpacing(6);
    firstLayout->addWidget(m_semitoneSpin->buddy());
    firstLayout->addWidget(m_semitoneSpin);
    firstLayout->addStretch(1);
    addWide(first);

    m_byKey = new QRadioButton(QStringLiteral("In &Key"), this);
    m_byKey->setObjectName(idName(ID_IN_KEY_RADIO));
    addWide(m_byKey);
    m_keys = new QListWidget(this);
    m_keys->setObjectName(idName(ID_KEY_LIST));
    for (const char *name : songdlg::kSongKeyNames)
        m_keys->addItem(QString::fromLatin1(name));
    // A songKey outside 0-14 opens on row 7.
    m_keys->setCurrentRow(song.songKey >= 0 && song.songKey < 15 ? song.songKey : 7);
    sizeList(m_keys, 6);
    m_keyLabel = addRow(QStringLiteral("&Song Key:"), m_keys);
    m_stepSpin = makeSpin(ID_FIELD2, ID_SPIN2, kToneRange, memory.transpose.steps);
    m_stepLabel = addRow(QStringLiteral("Number of &Tones:"), m_stepSpin->buddy(), m_stepSpin);

    // Radio buttons exclude each other by themselves only under the same parent, and m_bySemitones
    // now sits inside first. The group joins the two.
    auto *choice = new QButtonGroup(this);
    choice->addButton(m_bySemitones);
    choice->addButton(m_byKey);
    (memory.transpose.inKey ? m_byKey : m_bySemitones)->setChecked(true);
    choiceChanged();
    // One signal is enough: with two exclusive buttons, m_byKey toggles whenever the choice
    // changes.
    connect(m_byKey, &QRadioButton::toggled, this, [this] { choiceChanged(); });
    finish();
}

void TransposeDialog::choiceChanged()
{
    const bool inKey = m_byKey->isChecked();
    m_semitoneSpin->setEnabled(!inKey);
    m_keys->setEnabled(inKey);
    m_keyLabel->setEnabled(inKey);
    m_stepSpin->setEnabled(inKey);
    m_stepLabel->setEnabled(inKey);
    updateOk();
}

bool TransposeDialog::valid() const
{
    // Only the fields of the active choice count, so bad text under the other one does not block
    // Ok.
    if (m_byKey->isChecked())
        return spinValue(m_stepSpin).has_value() && m_keys->currentRow() >= 0;
    return spinValue(m_semitoneSpin).has_value();
}

bool TransposeDialog::store()
{
    // The values of both choices are kept, so switching over next time finds the last ones. The
    // key row goes only into m_keyIndex, since the list opens on the song's own key.
    m_inKey = m_byKey->isChecked();
    m_semitones = m_semitoneSpin->position();
    m_steps = m_stepSpin->position();
    m_keyIndex = m_keys->currentRow();
    m_memory.transpose = {m_inKey, m_semitones, m_steps};
    return true;
}

} // namespace windows

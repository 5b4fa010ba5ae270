/*
 * Shows the modal Qt dialogs that edit one song event, pick an event type or ask for a length.
 * MakeEventDialog chooses the EventEditDialog subclass from the high four bits of the event's
 * kind. The base constructor adds the time row, the subclass adds its own rows and then calls
 * finish for the shift box and buttons, so call order is also screen order. On Ok, accept fills a
 * local event record, lets the subclass's commit add its fields, and writes the result to the
 * shared EditBuffer only if commit agrees. Text and system exclusive bytes travel in the buffer's
 * oldData and newData, beside the event record.
 */
#include "windows/event_dialogs/event_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/messages.h"
#include "qvlylib/spin_button.h"
#include "sequencer/settings/settings.h"
#include "song/song.h"
#include "windows/event_dialogs/event_dialog_logic.h"
#include "windows/qt_adapters.h"
#include "windows/song_text.h"
#include "windows/track_list/select_patch_dialog.h"
#include "windows/track_list/select_patch_logic.h"

namespace windows {

using namespace eventdlg;

namespace {

// Common to every spin that makeSpin builds. A caller adds flags through extraStyle, as the key
// field does with SPS_PARENTTEXT to supply its own text.
constexpr quint32 kSpinStyle = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;

QString fromStd(const std::string &s) { return QString::fromStdString(s); }

// A text event's bytes as the song keeps them, without the terminating zero, shown as every
// song text is (UTF-8 when valid, else Windows-1252).
QString decodeText(const std::vector<uint8_t> &bytes)
{
    // All trailing zeros are dropped, not just one: 41 62 00 00 leaves n at 2. Zeros inside the
    // text stay, and an empty vector gives an empty view.
    size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    return SongText(std::string_view(reinterpret_cast<const char *>(bytes.data()), n));
}

} // namespace

// ---- The shared part ---------------------------------------------------------------------

EventEditDialog::EventEditDialog(const EventDialogContext &context, editing::EditBuffer &buffer,
                                 const QString &caption, QWidget *parent)
    : QDialog(parent), m_context(context), m_buffer(buffer), m_event(buffer.event)
{
    setWindowTitle(caption);
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    m_outer = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    m_grid->setColumnStretch(1, 1);
    m_outer->addLayout(m_grid);

    m_time = new QLineEdit(this);
    // Controls carry their decimal id as object name, and control() finds them by it, so an id
    // must be unique within one dialog.
    m_time->setObjectName(QString::number(ID_TIME));
    m_time->setMaxLength(24);
    // m_shownTime must stay equal to the text last put in the field by code, because eventTime
    // compares against it to detect a change.
    m_shownTime = fromStd(FormatPosition(*m_context.song, m_event.time));
    m_time->setText(m_shownTime);
    addRow(QStringLiteral("&Time:"), m_time);
    // A position typed is read when the field is left and shown again in normal form.
    connect(m_time, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when the focus leaves an untouched field. Only a user's edit
        // sets the modified flag, so the text is not read again without one.
        if (!m_time->isModified())
            return;
        // eventTime looks at the modified flag, so it has to run before the flag is cleared on the
        // next line.
        m_event.time = eventTime();
        m_time->setModified(false);
        m_shownTime = fromStd(FormatPosition(*m_context.song, m_event.time));
        m_time->setText(m_shownTime);
    });
}

// Each subclass destructor calls detach as well, because subclass members are already gone when
// this one runs and the connected lambdas use them. A second call finds nothing left to
// disconnect.
EventEditDialog::~EventEditDialog() { detach(); }

// Reaches all descendants, not just direct children, so fields inside a host widget such as the
// patch row are covered. It cuts only connections whose receiver is this dialog, so new handlers
// that touch its members should be connected with the dialog as their context.
void EventEditDialog::detach()
{
    // Deleting the fields moves the focus and ends their edits; nothing of a dialog that is
    // going away may answer that.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Gives null when this kind of dialog has no control with that id.
QWidget *EventEditDialog::control(int id) const { return findChild<QWidget *>(QString::number(id)); }

// Adds a label and its field as the next grid row and returns the label so that the caller can
// name it. The label's shortcut key goes to buddy when given, otherwise to field. The patch row
// needs the former, since its field is a plain container and the number edit sits inside it.
QLabel *EventEditDialog::addRow(const QString &label, QWidget *field, QVSpinButton *spin, QWidget *buddy)
{
    auto *text = new QLabel(label, this);
    text->setBuddy(buddy ? buddy : field);
    // Beside a list or a text box the label stands at its first line.
    if (qobject_cast<QAbstractScrollArea *>(field)) {
        text->setContentsMargins(0, 3, 0, 0);
        m_grid->addWidget(text, m_row, 0, Qt::AlignTop);
    } else {
        m_grid->addWidget(text, m_row, 0);
    }
    // Field and spin are packed without a gap, and the stretch takes the leftover width so that
    // they stay together at the left of the column.
    if (spin) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(field);
        pair->addWidget(spin);
        pair->addStretch(1);
        m_grid->addLayout(pair, m_row, 1);
    } else {
        m_grid->addWidget(field, m_row, 1);
    }
    // m_row is the next free grid row, shared with addWide. Without this step the next row would
    // land on top of this one.
    ++m_row;
    return text;
}

void EventEditDialog::addWide(QWidget *widget)
{
    m_grid->addWidget(widget, m_row, 0, 1, 2);
    ++m_row;
}

// Creates an edit and its spin as siblings inside host, or inside the dialog when host is null,
// and returns the spin. The edit is reached through buddy(). Neither is put in a layout here, so
// the caller has to place both, usually through addRow.
QVSpinButton *EventEditDialog::makeSpin(int fieldId, int spinId, int minimum, int maximum, int value,
                                        quint32 extraStyle, QWidget *host)
{
    if (!host)
        host = this;
    auto *edit = new QLineEdit(host);
    edit->setObjectName(QString::number(fieldId));
    // Both limits are measured because a negative minimum can be longer than the maximum. For 0 to
    // 127 this gives 3, so the field is six digits wide plus 8 pixels.
    const int digits = std::max(QString::number(minimum).size(), QString::number(maximum).size());
    edit->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 3) + 8);
    auto *spin = new QVSpinButton(kSpinStyle | extraStyle, QRect(0, 0, 15, edit->sizeHint().height()), host, spinId);
    spin->setObjectName(QString::number(spinId));
    spin->setFixedSize(15, edit->sizeHint().height());
    spin->setBuddy(edit);
    spin->setRange(minimum, maximum);
    // A stored value outside the range opens at the nearest limit. A note with velocity 0
    // therefore shows 1, as its range starts there.
    spin->setPosition(std::clamp(value, minimum, maximum));
    return spin;
}

// The low four bits of kind hold the channel as 0-15 and the field shows 1-16, so kind 0x93 shows
// 4. channel() takes the 1 off again.
void EventEditDialog::addChannel()
{
    m_channelSpin = makeSpin(ID_CHANNEL, ID_CHANNEL_SPIN, 1, 16, (m_event.kind & 0x0F) + 1);
    m_channel = m_channelSpin->buddy();
    addRow(QStringLiteral("Cha&nnel:"), m_channel, m_channelSpin);
}

// Must come after the subclass has added its rows, because the shift box takes the next free one.
// It also creates m_ok, so code that uses that button has to run after this call.
void EventEditDialog::finish()
{
    m_shift = new QCheckBox(QStringLiteral("Shift &Following Events"), this);
    m_shift->setObjectName(QString::number(ID_RELSTART));
    m_shift->setChecked(sequencer::Settings().editor.RelStart != 0);
    // The box is disabled while inserting, and accept then skips it, so an insertion leaves the
    // saved RelStart setting as it was.
    m_shift->setEnabled(!m_buffer.inserting);
    addWide(m_shift);

    auto *buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *help = new QPushButton(QStringLiteral("&Help"), this);
    m_ok->setDefault(true);
    // Buttons in a QDialog are auto-default, so one that gets the focus would take over the Enter
    // key. With this off on all three, Enter stays with Ok.
    m_ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    help->setAutoDefault(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    m_outer->addSpacing(4);
    m_outer->addLayout(buttons);
    // The layout sets the dialog's size from its contents, and the user cannot resize the window.
    m_outer->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_ok, &QPushButton::clicked, this, &EventEditDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each event type has its own help page, numbered by the high four bits of kind: 0x93 asks for
    // kHelpContextBase + 9. If no help callback was supplied, the button does nothing.
    const int context = kHelpContextBase + (m_event.kind >> 4);
    connect(help, &QPushButton::clicked, this, [this, context] {
        if (m_context.help)
            m_context.help(context);
    });
}

// The result is zero-based, 0-15, ready to be combined with a status nibble. Dialogs without a
// channel row fall back to the low bits of the event's kind.
int EventEditDialog::channel() const { return m_channelSpin ? m_channelSpin->position() - 1 : m_event.kind & 0x0F; }

// Both tests matter. Text set by code clears the modified flag, so the comparison catches a field
// changed that way, while the flag catches text the user retyped to the same characters. In either
// case the text is parsed; otherwise the stored time is returned.
int32_t EventEditDialog::eventTime() const
{
    if (m_time->text() == m_shownTime && !m_time->isModified())
        return m_event.time;
    return ParsePosition(*m_context.song, m_time->text().toStdString());
}

// Overrides the plain close so that a subclass can refuse. When commit returns false, neither the
// event in the buffer nor the RelStart setting is touched, and the dialog stays open unless commit
// closed it itself.
void EventEditDialog::accept()
{
    song::EventRec event = m_event;
    // The Time field is read only when it was changed, so that a time the position form
    // cannot show exactly is kept as it was.
    event.time = eventTime();
    // Only the channel bits are replaced: kind 0x93 with channel 6 on screen becomes 0x95. Types
    // without a channel row keep their kind whole.
    if (m_channelSpin)
        event.kind = uint8_t((event.kind & 0xF0) | channel());
    // commit gets the record with its new time already filled in. The note dialog relies on this
    // when it converts a length typed in beats.
    if (!commit(event))
        return;
    m_buffer.event = event;
    if (m_shift->isEnabled()) {
        sequencer::SettingsState &s = sequencer::Settings();
        const int16_t relStart = m_shift->isChecked() ? 1 : 0;
        // The settings are marked dirty only when the choice really differs from the saved one.
        if (s.editor.RelStart != relStart) {
            s.editor.RelStart = relStart;
            s.SettingsDirty = true;
        }
    }
    QDialog::accept();
}

void EventEditDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- The dialogs of each type --------------------------------------------------------------

namespace {

// A key field: a spin over 0-127 whose text is the note name.
QVSpinButton *makeKeySpin(EventEditDialog *dialog, QVSpinButton *spin, const EventDialogContext &context)
{
    // The naming settings are read once and captured, so an open dialog keeps one spelling
    // throughout. An empty flatNames callback counts as false.
    const int middleC = sequencer::Settings().editor.MiddleC;
    const bool flats = context.flatNames && context.flatNames();
    QObject::connect(spin, &QVSpinButton::commandNotify, dialog, [spin, middleC, flats](int code) {
        if (code == SPN_GETVALUE) {
            // The spin asks for the number behind the text. The first argument of setValue tells
            // whether the text was a note name; the 0 is just a filler for when it was not.
            const std::optional<int> note = ParseNoteName(spin->buddy()->text().toStdString(), middleC, flats);
            spin->setValue(note.has_value(), note.value_or(0));
        } else if (code == SPN_SETTEXT) {
            spin->buddy()->setText(fromStd(NoteName(spin->storedPosition(), flats, middleC)));
        }
    });
    // The spin got its position inside makeSpin, before the handler above was connected, so the
    // first note name has to be written here.
    spin->buddy()->setText(fromStd(NoteName(spin->storedPosition(), flats, middleC)));
    return spin;
}

// Edits both note events and key pressure, which share channel, key and a second value. Velocity
// starts at 1, because in MIDI a note-on with velocity 0 means note off, while pressure may be 0.
// Key pressure has no length, so m_length stays null and commit must test it.
class NoteDialog : public EventEditDialog {
public:
    ~NoteDialog() override { detach(); }
    NoteDialog(const EventDialogContext &c, editing::EditBuffer &b, bool pressure, QWidget *parent)
        : EventEditDialog(c, b, pressure ? QStringLiteral("Key Pressure") : QStringLiteral("Note Event"), parent),
          m_pressure(pressure)
    {
        addChannel();
        m_key = makeKeySpin(this, makeSpin(ID_FIELD1, ID_SPIN1, 0, 127, m_event.data1, SPS_PARENTTEXT), c);
        addRow(QStringLiteral("&Key:"), m_key->buddy(), m_key);
        m_second = makeSpin(ID_FIELD2, ID_SPIN2, pressure ? 0 : 1, 127, m_event.data2);
        addRow(pressure ? QStringLiteral("P&ressure:") : QStringLiteral("&Velocity:"), m_second->buddy(), m_second);
        if (!pressure) {
            m_length = new QLineEdit(this);
            m_length->setObjectName(QString::number(ID_LENGTH));
            m_length->setMaxLength(24);
            // Kept so that commit can tell whether the length was edited. If not, the event's
            // value stays exactly as it was, even when the note has moved to a place where beats
            // have another length.
            m_shownLength = fromStd(FormatNoteLength(*c.song, m_event.time, m_event.value));
            m_length->setText(m_shownLength);
            addRow(QStringLiteral("&Length:"), m_length);
        }
        finish();
    }

private:
    bool commit(song::EventRec &e) override
    {
        // The whole status byte is rebuilt from the type and the zero-based channel: key pressure
        // on channel 5 gives 0xA4.
        e.kind = uint8_t((m_pressure ? 0xA0 : 0x90) | channel());
        e.data1 = uint8_t(m_key->position());
        e.data2 = uint8_t(m_second->position());
        // The length counts in beats at the note's time: its new time when that changed.
        if (m_length && m_length->text() != m_shownLength)
            e.value = ParseNoteLength(*m_context.song, e.time, m_length->text().toStdString());
        return true;
    }

    bool m_pressure;
    QVSpinButton *m_key, *m_second;
    QLineEdit *m_length = nullptr;
    QString m_shownLength;
};

// Offers the controller both as a number and as a list of names. The list has one entry for each
// number 0-127 in order, so a row index is the controller number and needs no conversion.
class ControllerDialog : public EventEditDialog {
public:
    ~ControllerDialog() override { detach(); }
    ControllerDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("Controller Change"), parent)
    {
        addChannel();
        m_number = makeSpin(ID_FIELD1, ID_SPIN1, 0, 127, m_event.data1 & 0x7F);
        addRow(QStringLiteral("&Controller #:"), m_number->buddy(), m_number);
        m_list = new QListWidget(this);
        m_list->setObjectName(QString::number(ID_CONTROLLER_LIST));
        int widest = 0;
        for (int n = 0; n < 128; ++n) {
            m_list->addItem(fromStd(ControllerEntry(n)));
            widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(m_list->item(n)->text()));
        }
        // Room for the longest name plus the vertical scroll bar, so that the bar does not cover
        // the text.
        m_list->setMinimumWidth(widest + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
        m_list->setFixedHeight(8 * (m_list->fontMetrics().height() + 2) + 4);
        // The first row is selected before the signals are connected, so it does not set off the
        // handlers below.
        m_list->setCurrentRow(m_number->storedPosition());
        addRow(QStringLiteral("&or:"), m_list);
        m_value = makeSpin(ID_FIELD2, ID_SPIN2, 0, 127, m_event.data2 & 0x7F);
        addRow(QStringLiteral("&Value:"), m_value->buddy(), m_value);
        finish();

        // The list and the number follow each other.
        connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
            // Each side updates the other only when they differ, which ends the exchange after one
            // round trip. Row is -1 when the list has no current item, and that must not reach the
            // spin.
            if (row >= 0 && row != m_number->storedPosition())
                m_number->setPosition(row);
        });
        connect(m_number, &QVSpinButton::commandNotify, this, [this](int code) {
            if (code == SPN_VALUECHANGED && m_list->currentRow() != m_number->storedPosition())
                m_list->setCurrentRow(m_number->storedPosition());
        });
    }

private:
    bool commit(song::EventRec &e) override
    {
        e.kind = uint8_t(0xB0 | channel());
        // Reading the number alone is enough, since a choice in the list has already been copied
        // to it.
        e.data1 = uint8_t(m_number->position());
        e.data2 = uint8_t(m_value->position());
        return true;
    }
    QVSpinButton *m_number, *m_value;
    QListWidget *m_list;
};

// Edits a program change through a SelectPatchChoice, which ties the name list to the patch number
// and also carries the bank. Every step in which code changes the list or its selection is wrapped
// in m_filling, so that the selection handler reacts to the user's choices and does not write back
// to the number field.
class PatchDialog : public EventEditDialog {
public:
    ~PatchDialog() override { detach(); }
    PatchDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("Edit Patch"), parent)
    {
        // The track only serves to find the port, which together with the channel selects the
        // names. Clamping keeps the index inside the tracks array, so a track of -1 uses track 0.
        const int track = std::clamp(b.track, 0, song::kMaxTracks - 1);
        m_port = c.song->tracks[size_t(track)].port;
        addChannel();
        m_list = new QListWidget(this);
        m_list->setObjectName(QString::number(ID_PATCH_LIST));
        // Two columns of names, flowing top to bottom and scrolling sideways.
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(true);
        m_list->setResizeMode(QListView::Adjust);
        m_list->setUniformItemSizes(true);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        const int cw = fontMetrics().horizontalAdvance(QLatin1Char('x'));
        m_list->setFixedSize(56 * cw, 12 * (fontMetrics().height() + 2) + 4);
        addRow(QStringLiteral("&Patch Name:"), m_list);
        m_patchList = std::make_unique<QtPatchList>(m_list);
        const int base = sequencer::Settings().editor.PatchBse;
        // Patch #, its spin and "Sort by Name" share one row.
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        // The number is shown shifted by the PatchBse setting: with a base of 1, a stored 5
        // appears as 6 and the range is 1-128. m_choice takes and returns numbers in this shifted
        // form, and its patch() gives the value to store.
        m_number = makeSpin(ID_FIELD1, ID_SPIN1, base, base + 127, base + (m_event.data1 & 0x7F), 0, row);
        m_sort = new QCheckBox(QStringLiteral("&Sort by Name"), row);
        m_sort->setObjectName(QString::number(ID_SORT));
        m_sort->setChecked(sequencer::Settings().editor.SortPatch != 0);
        rowLayout->addWidget(m_number->buddy());
        rowLayout->addWidget(m_number);
        rowLayout->addSpacing(2 * cw);
        rowLayout->addWidget(m_sort);
        rowLayout->addStretch(1);
        addRow(QStringLiteral("P&atch #:"), row, nullptr, m_number->buddy());
        // Needs the port, the list adapter and the channel spin made above. It runs before the
        // connections below, so the first fill cannot alter the number field.
        fill(false);
        finish();

        connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
            // m_filling is set while code rebuilds or reselects the list. Without the test, those
            // changes would come back here and overwrite the number that caused them.
            if (!m_filling && m_choice->nameChosen())
                m_number->setPosition(m_choice->number());
        });
        connect(m_number, &QVSpinButton::commandNotify, this, [this](int code) {
            if (code != SPN_VALUECHANGED)
                return;
            m_filling = true;
            m_choice->numberChanged(m_number->storedPosition());
            m_filling = false;
        });
        connect(m_sort, &QCheckBox::toggled, this, [this](bool) {
            m_filling = true;
            m_choice->toggleSort();
            m_filling = false;
            // Sorting changes the order of the entries, so the column width is worked out again
            // for the list as it now stands.
            layOutColumns();
        });
        // Another channel may have another patch-name set.
        connect(m_channelSpin, &QVSpinButton::commandNotify, this, [this](int code) {
            if (code == SPN_VALUECHANGED)
                fill(true);
        });
    }

private:
    // Rebuilds the name list for the current port and channel. With keepChoice the patch and bank
    // come from the existing m_choice, so the first call has to pass false, as there is none yet.
    void fill(bool keepChoice)
    {
        const uint8_t patch = keepChoice ? m_choice->patch() : uint8_t(m_event.data1 & 0x7F);
        const uint8_t bank = keepChoice ? m_choice->bank() : m_event.data2;
        m_filling = true;
        // The new object is built before the old one is destroyed, and patch and bank were copied
        // out above, so nothing is read from the old choice after it is gone.
        m_choice = std::make_unique<tracklist::SelectPatchChoice>(*m_patchList, m_port, channel(), patch, bank);
        m_filling = false;
        layOutColumns();
    }
    void layOutColumns()
    {
        const QFontMetrics metrics = m_list->fontMetrics();
        int widest = 0;
        for (int i = 0; i < m_list->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
        const int padding = 2 * m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 8;
        // Half the list's width gives two columns, but a column grows when the longest name needs
        // more. With 400 pixels inside and 12 of padding, a widest name of 150 gives 200, and one
        // of 250 gives 262. The 1 keeps the grid size positive.
        const int column = std::max({m_list->contentsRect().width() / 2, widest + padding, 1});
        m_list->setGridSize(QSize(column, metrics.height() + 2));
    }
    bool commit(song::EventRec &e) override
    {
        e.kind = uint8_t(0xC0 | channel());
        m_filling = true;
        // The choice is first brought to the number now in the field, and patch and bank are read
        // afterwards. In the other order they could belong to an earlier number.
        m_choice->numberChanged(m_number->position());
        m_filling = false;
        e.data1 = m_choice->patch();
        // For a program change, data2 holds the bank, which is also where fill reads it from.
        e.data2 = m_choice->bank();
        return true;
    }

    int m_port;
    QListWidget *m_list;
    QVSpinButton *m_number;
    QCheckBox *m_sort;
    // Declared before m_choice on purpose of lifetime: members are destroyed in reverse order, so
    // the choice goes before the list adapter it was built on.
    std::unique_ptr<QtPatchList> m_patchList;
    std::unique_ptr<tracklist::SelectPatchChoice> m_choice;
    bool m_filling = false;
};

// Channel pressure and pitch wheel share one layout: a value with its spin.
class ValueDialog : public EventEditDialog {
public:
    ~ValueDialog() override { detach(); }
    ValueDialog(const EventDialogContext &c, editing::EditBuffer &b, bool pitch, QWidget *parent)
        : EventEditDialog(c, b, pitch ? QStringLiteral("Pitch Wheel") : QStringLiteral("Channel After Touch"), parent),
          m_pitch(pitch)
    {
        addChannel();
        // PitchValue joins the two data bytes into one number for the spin, and PitchBytes splits
        // it again in commit. Channel pressure uses data1 alone.
        m_value = pitch ? makeSpin(ID_FIELD1, ID_SPIN1, kMinPitch, kMaxPitch, PitchValue(m_event.data1, m_event.data2))
                        : makeSpin(ID_FIELD1, ID_SPIN1, 0, 127, m_event.data1 & 0x7F);
        addRow(pitch ? QStringLiteral("&Pitch Wheel:") : QStringLiteral("&After Touch:"), m_value->buddy(), m_value)
            ->setObjectName(QString::number(ID_VALUE_LABEL));
        // The pitch check below switches m_ok on and off, and that button exists only after this
        // call. Ok stays disabled while the text cannot be read as a pitch.
        finish();
        if (pitch)
            connect(m_value->buddy(), &QLineEdit::textChanged, this,
                    [this](const QString &text) { m_ok->setEnabled(ParsePitch(text.toStdString()).has_value()); });
    }

private:
    bool commit(song::EventRec &e) override
    {
        e.kind = uint8_t((m_pitch ? 0xE0 : 0xD0) | channel());
        if (m_pitch) {
            const DataBytes bytes = PitchBytes(m_value->position());
            e.data1 = bytes.data1;
            e.data2 = bytes.data2;
        } else {
            // Channel pressure has a single data byte, so data2 passes through unchanged.
            e.data1 = uint8_t(m_value->position());
        }
        return true;
    }
    bool m_pitch;
    QVSpinButton *m_value;
};

// Edits the tempo, which is kept in the event's value field. Text that cannot be read does not
// block Ok: the last good tempo is used instead.
class TempoDialog : public EventEditDialog {
public:
    ~TempoDialog() override { detach(); }
    TempoDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("Tempo Change"), parent)
    {
        m_tempo = new QLineEdit(this);
        m_tempo->setObjectName(QString::number(ID_FIELD1));
        m_tempo->setMaxLength(16);
        m_tempo->setText(fromStd(FormatTempo(m_event.value)));
        addRow(QStringLiteral("T&empo:"), m_tempo);
        finish();
        connect(m_tempo, &QLineEdit::editingFinished, this, [this] { readField(); });
    }

private:
    // Takes over an edited tempo and shows it again in normal form. When the text cannot be
    // parsed, m_event.value stays as it was and the field goes back to showing it. An unedited
    // field is left alone, so its value is not changed by a trip through text.
    void readField()
    {
        if (!m_tempo->isModified())
            return;
        m_tempo->setModified(false);
        if (const std::optional<int32_t> v = ParseTempo(m_tempo->text().toStdString()))
            m_event.value = *v;
        m_tempo->setText(fromStd(FormatTempoField(m_event.value)));
    }
    bool commit(song::EventRec &e) override
    {
        // Ok can arrive before the field has reported the end of its edit, so it is read here too.
        // If it was read already, the modified flag is clear and the call returns at once.
        readField();
        e.value = m_event.value;
        return true;
    }
    QLineEdit *m_tempo;
};

// Edits the numerator in data1 and the base in data2, which is an index into TimeSigBaseNames and
// not the note value itself. The numerator borrows the channel ids as names only: addChannel is
// not called, so accept leaves the low bits of kind alone.
class TimeSigDialog : public EventEditDialog {
public:
    ~TimeSigDialog() override { detach(); }
    TimeSigDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("Time Signature"), parent)
    {
        m_numerator = makeSpin(ID_CHANNEL, ID_CHANNEL_SPIN, 1, 128, m_event.data1);
        addRow(QStringLiteral("&Numerator:"), m_numerator->buddy(), m_numerator);
        m_base = new QComboBox(this);
        m_base->setObjectName(QString::number(ID_SPIN1));
        for (const std::string &name : TimeSigBaseNames())
            m_base->addItem(fromStd(name));
        // An index past the end of the list opens on the last base.
        m_base->setCurrentIndex(std::min<int>(m_event.data2, kTimeSigBases - 1));
        addRow(QStringLiteral("&Base:"), m_base);
        finish();
    }

private:
    bool commit(song::EventRec &e) override
    {
        e.data1 = uint8_t(m_numerator->position());
        // A combo box with nothing selected reports -1, which would turn into 255 as a byte. The
        // lower limit makes it 0.
        e.data2 = uint8_t(std::max(m_base->currentIndex(), 0));
        return true;
    }
    QVSpinButton *m_numerator;
    QComboBox *m_base;
};

QPlainTextEdit *makeTextField(QWidget *parent, int lines, int columns, bool fixedPitch)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::number(ID_FIELD1));
    // Tab moves on to the next control, as in the other fields, and does not type a tab character.
    edit->setTabChangesFocus(true);
    if (fixedPitch)
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after the font is set, so the requested lines and columns fit the fixed-pitch font
    // too.
    const QFontMetrics m(edit->font());
    edit->setMinimumSize(columns * m.horizontalAdvance(QLatin1Char('0')) + 24, lines * m.lineSpacing() + 12);
    return edit;
}

// Edits a text event, whose type is in data1 while the characters are in the buffer's byte
// vectors. The text is taken from oldData and commit hands the result back in newData.
class TextDialog : public EventEditDialog {
public:
    ~TextDialog() override { detach(); }
    TextDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("Edit Text"), parent)
    {
        m_type = new QComboBox(this);
        m_type->setObjectName(QString::number(ID_TYPE_LIST));
        for (const char *name : kTextTypeNames)
            m_type->addItem(QString::fromUtf8(name).trimmed());
        // Types 1-7 map to rows 0-6, so type 3 selects row 2, and commit adds the 1 back. A type
        // outside that range opens on the first row and is stored as 1 on Ok.
        m_type->setCurrentIndex(m_event.data1 >= 1 && m_event.data1 <= 7 ? m_event.data1 - 1 : 0);
        addRow(QStringLiteral("T&ype:"), m_type);
        m_text = makeTextField(this, 5, 40, false);
        m_shown = decodeText(b.oldData);
        m_text->setPlainText(m_shown);
        addRow(QStringLiteral("Te&xt:"), m_text);
        finish();
    }

private:
    bool commit(song::EventRec &e) override
    {
        e.data1 = uint8_t(m_type->currentIndex() + 1);
        const QString text = m_text->toPlainText();
        std::vector<uint8_t> bytes;
        if (text == m_shown) {
            // Unchanged: the same bytes, whatever their character set.
            bytes = m_buffer.oldData;
            while (!bytes.empty() && bytes.back() == 0)
                bytes.pop_back();
        } else {
            // Edited text is stored as UTF-8, even if the old bytes were in Windows-1252.
            const QByteArray utf8 = text.toUtf8();
            bytes.assign(utf8.begin(), utf8.end());
        }
        // Both branches arrive without a terminator and get a single one here. Unchanged bytes 41
        // 00 00 are therefore stored as 41 00, and empty text becomes one zero byte.
        bytes.push_back(0);
        m_buffer.newData = std::move(bytes);
        m_buffer.hasNewData = true;
        return true;
    }
    QComboBox *m_type;
    QPlainTextEdit *m_text;
    QString m_shown;
};

// Edits a system exclusive event as text in a wide field, with a running count of the bytes it
// stands for. data1 holds one of two lead bytes, chosen by the type box, and the data itself goes
// through the buffer.
class SysExDialog : public EventEditDialog {
public:
    ~SysExDialog() override { detach(); }
    SysExDialog(const EventDialogContext &c, editing::EditBuffer &b, QWidget *parent)
        : EventEditDialog(c, b, QStringLiteral("System Exclusive"), parent)
    {
        m_type = new QComboBox(this);
        m_type->setObjectName(QString::number(ID_TYPE_LIST));
        for (const char *name : kSysExTypeNames)
            m_type->addItem(QString::fromLatin1(name));
        // Anything but the second lead byte is shown as the first type.
        m_type->setCurrentIndex(m_event.data1 == kSysExLeadBytes[1] ? 1 : 0);
        addRow(QStringLiteral("T&ype:"), m_type);
        m_data = makeTextField(this, 8, 48, true);
        m_data->setPlainText(fromStd(FormatSysExData(b.oldData)));
        addRow(QStringLiteral("&Data:"), m_data);
        m_length = new QLabel(this);
        m_length->setObjectName(QString::number(ID_SPIN2));
        showLength(b.oldData.size());
        addRow(QString(), m_length);
        finish();
        connect(m_data, &QPlainTextEdit::textChanged, this, [this] {
            std::vector<uint8_t> bytes;
            // The verdict is ignored while typing; only the number of bytes read so far is shown.
            // Faulty input is reported in commit.
            ReadSysExData(m_data->toPlainText().toStdString(), bytes);
            showLength(bytes.size());
        });
    }

private:
    void showLength(size_t n) { m_length->setText(QStringLiteral("Length: %1").arg(n)); }
    bool commit(song::EventRec &e) override
    {
        std::vector<uint8_t> bytes;
        switch (ReadSysExData(m_data->toPlainText().toStdString(), bytes)) {
        case SysExVerdict::Cancel:
            // Nothing usable was typed: the edit ends as if cancelled.
            reject();
            return false;
        case SysExVerdict::Invalid:
            platform::ShowMessage(kMsgSysExInvalid);
            // The dialog stays open with the text in place, so that it can be corrected.
            return false;
        case SysExVerdict::AskNoF7:
            // Yes goes back to the dialog to continue editing, while No stores the bytes without
            // the closing F7.
            if (platform::AskYesNo(kMsgSysExNoF7))
                return false;
            break;
        case SysExVerdict::Ok:
            break;
        }
        // Comparing with 1 keeps the index at 0 or 1 even if the box has no selection and reports
        // -1.
        e.data1 = kSysExLeadBytes[m_type->currentIndex() == 1 ? 1 : 0];
        m_buffer.newData = std::move(bytes);
        m_buffer.hasNewData = true;
        return true;
    }
    QComboBox *m_type;
    QPlainTextEdit *m_data;
    QLabel *m_length;
};

} // namespace

// The dialog writes into buffer on Ok, so buffer must outlive it. The caller owns the dialog
// although it also has a Qt parent, and has to release it before that parent is destroyed.
std::unique_ptr<EventEditDialog> MakeEventDialog(const EventDialogContext &context, editing::EditBuffer &buffer)
{
    QWidget *parent = context.owner;
    switch (buffer.event.kind >> 4) {
    case 0x0:
        return std::make_unique<TempoDialog>(context, buffer, parent);
    case 0x1:
        return std::make_unique<TimeSigDialog>(context, buffer, parent);
    case 0x2:
        return std::make_unique<TextDialog>(context, buffer, parent);
    case 0x9:
        return std::make_unique<NoteDialog>(context, buffer, false, parent);
    case 0xA:
        return std::make_unique<NoteDialog>(context, buffer, true, parent);
    case 0xB:
        return std::make_unique<ControllerDialog>(context, buffer, parent);
    case 0xC:
        return std::make_unique<PatchDialog>(context, buffer, parent);
    case 0xD:
        return std::make_unique<ValueDialog>(context, buffer, false, parent);
    case 0xE:
        return std::make_unique<ValueDialog>(context, buffer, true, parent);
    case 0xF:
        return std::make_unique<SysExDialog>(context, buffer, parent);
    default:
        // Kinds 0x3 to 0x8 have no dialog, so callers must check for null.
        return nullptr;
    }
}

// ---- EventType ------------------------------------------------------------------------------

EventTypeDialog::EventTypeDialog(bool searching, uint16_t enabledTypes, int preselected, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EventType"));
    setWindowTitle(searching ? QStringLiteral("Search Event") : QStringLiteral("Insert Event"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(searching ? QStringLiteral("Select the type of event to search for:")
                                           : QStringLiteral("Select the type of event to insert:"),
                                 this));
    // Each type number does three jobs: it is the high half of an event's kind, the button's id in
    // the group and the bit tested in enabledTypes. The order matters as well, because the first
    // six entries fill the left column and the rest start again at the top of the right one.
    static constexpr struct {
        int type;
        const char *text;
    } kTypes[] = {{9, "&Note On"},         {10, "&Key Pressure"},         {11, "&Control Change"},
                  {12, "&Program Change"}, {13, "Channel &After Touch"}, {14, "Pitch W&heel"},
                  {0, "&Tempo Change"},    {1, "T&ime Signature"},       {2, "Te&xt Event"},
                  {15, "&System Exclusive"}};
    m_group = new QButtonGroup(this);
    auto *grid = new QGridLayout;
    int index = 0;
    for (const auto &t : kTypes) {
        auto *button = new QRadioButton(QString::fromLatin1(t.text), this);
        button->setObjectName(QString::number(1200 + t.type));
        // Type 9 is tested with bit 0x200, for example. Types that are not allowed stay visible
        // but cannot be picked.
        button->setEnabled(enabledTypes & (1u << t.type));
        m_group->addButton(button, t.type);
        // Channel types in the first column, the others in the second.
        grid->addWidget(button, index < 6 ? index : index - 6, index < 6 ? 0 : 1);
        ++index;
    }
    layout->addLayout(grid);
    // An unknown id gives null here. In that case, or when the wanted type is disabled, the first
    // enabled button in table order is taken instead.
    QAbstractButton *chosen = m_group->button(preselected);
    if (!chosen || !chosen->isEnabled()) {
        chosen = nullptr;
        for (QAbstractButton *b : m_group->buttons())
            if (b->isEnabled()) {
                chosen = b;
                break;
            }
    }
    if (chosen) {
        chosen->setChecked(true);
        chosen->setFocus();
    }
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    // With no type enabled there is nothing to accept, so only Cancel can be used.
    ok->setEnabled(chosen != nullptr);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_group, &QButtonGroup::idClicked, this, [ok](int) { ok->setEnabled(true); });
}

// Gives the type number, or -1 when no enabled button is checked.
int EventTypeDialog::chosenType() const
{
    QAbstractButton *b = m_group->checkedButton();
    return b && b->isEnabled() ? m_group->id(b) : -1;
}

void EventTypeDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- Duration / RestLength -----------------------------------------------------------------

LengthDialog::LengthDialog(song::Song &song, bool rest, int32_t lengthTicks, int32_t atTicks, QWidget *parent)
    : QDialog(parent), m_song(song), m_length(std::max(lengthTicks, 0)), m_at(atTicks)
{
    setObjectName(rest ? QStringLiteral("RestLength") : QStringLiteral("Duration"));
    setWindowTitle(rest ? QStringLiteral("Rest") : QStringLiteral("Duration"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(rest ? QStringLiteral("&Rest Length:") : QStringLiteral("&Length:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("1139"));
    m_edit->setMaxLength(24);
    // m_length was raised to at least 0 in the initializer list, so a negative length opens as
    // zero. The text is kept so that lengthTicks can tell whether it was changed.
    m_shown = fromStd(FormatLength(song, atTicks, m_length));
    m_edit->setText(m_shown);
    m_edit->selectAll();
    label->setBuddy(m_edit);
    row->addWidget(label);
    row->addWidget(m_edit);
    layout->addLayout(row);
    // The field counts in beats of the signature at that time: tell how long one is.
    layout->addWidget(new QLabel(QStringLiteral("Beat contains %1 ticks").arg(BeatLengthAt(song, atTicks)), this));
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An untouched field returns the original ticks and not a value parsed from the text, so
// formatting cannot shift the length. Edited text is read at the same song position that was used
// to show it.
int32_t LengthDialog::lengthTicks() const
{
    if (m_edit->text() == m_shown)
        return m_length;
    return ParseLength(m_song, m_at, m_edit->text().toStdString());
}

void LengthDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- The interface -------------------------------------------------------------------------

bool QtEventDialogs::editEvent(editing::EditBuffer &buffer)
{
    std::unique_ptr<EventEditDialog> dialog = MakeEventDialog(m_context, buffer);
    // False covers both a cancelled dialog and a kind that has no dialog. The buffer's new event
    // counts only when this returns true.
    return dialog && dialog->exec() == QDialog::Accepted;
}

int QtEventDialogs::chooseEventType(bool searching, uint16_t enabledTypes, int preselected)
{
    EventTypeDialog dialog(searching, enabledTypes, preselected, m_context.owner);
    // Cancelling gives the same -1 as having no type chosen, so the caller needs one test. Type 0
    // is a valid answer, the tempo change.
    return dialog.exec() == QDialog::Accepted ? dialog.chosenType() : -1;
}

int32_t QtEventDialogs::askLength(bool rest, int32_t lengthTicks, int32_t atTicks)
{
    LengthDialog dialog(*m_context.song, rest, lengthTicks, atTicks, m_context.owner);
    // Zero is a possible length, so cancelling is reported as -1 and callers must not treat 0 as a
    // cancel.
    return dialog.exec() == QDialog::Accepted ? dialog.lengthTicks() : -1;
}

} // namespace windows

#include "windows/midi_options/midi_options_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "qvlylib/control_codes.h"
#include "qvlylib/spin_button.h"
#include "settings/settings.h"
#include "song/song.h"
#include "transport/recording.h"
#include "windows/event_dialogs/event_dialog_logic.h"
#include "windows/qt_adapters.h"
#include "windows/song_text.h"

namespace windows {

namespace {

constexpr quint32 kSpinStyle = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;
QString idName(int id) { return QString::number(id); }

// The last state of "Merge into Track", kept for the program's lifetime.
int g_mergeChoice = 0;

} // namespace

// ---- The shared part ---------------------------------------------------------------------

MidiOptionsDialog::MidiOptionsDialog(const QString &templateName, const QString &caption,
                                     std::function<void()> help, QWidget *parent)
    : QDialog(parent), m_help(std::move(help))
{
    setObjectName(templateName);
    setWindowTitle(caption);
    setModal(true);
}

QWidget *MidiOptionsDialog::control(int id) const { return findChild<QWidget *>(idName(id)); }

QVSpinButton *MidiOptionsDialog::makeSpin(int editId, int spinId, int minimum, int maximum, int value)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(idName(editId));
    const int digits = int(std::max(QString::number(minimum).size(), QString::number(maximum).size()));
    edit->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 3) + 8);
    const int height = edit->sizeHint().height();
    auto *spin = new QVSpinButton(kSpinStyle, QRect(0, 0, 15, height), this, spinId);
    spin->setObjectName(idName(spinId));
    spin->setFixedSize(15, height);
    spin->setBuddy(edit);
    spin->setRange(minimum, maximum);
    spin->setPosition(std::clamp(value, minimum, maximum));
    return spin;
}

QCheckBox *MidiOptionsDialog::makeCheck(int id, const QString &text, bool checked)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(idName(id));
    box->setChecked(checked);
    return box;
}

QPushButton *MidiOptionsDialog::addButtons(QLayout *into, bool withRetry)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    if (withRetry) {
        auto *retry = new QPushButton(QStringLiteral("Retry"), this);
        retry->setObjectName(idName(RecordDialog::kRetry));
        retry->setAutoDefault(false);
        row->addWidget(retry);
    }
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(idName(1));
    ok->setDefault(true);
    ok->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(idName(2));
    cancel->setAutoDefault(false);
    auto *help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(idName(999));
    help->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    row->addStretch(1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_help)
            m_help();
    });
    if (auto *box = qobject_cast<QBoxLayout *>(into))
        box->addLayout(row);
    return ok;
}

void MidiOptionsDialog::showEvent(QShowEvent *event)
{
    // Room for the caption in a bold title font beside the frame's icon and buttons.
    QFont bold = font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(windowTitle()) + 140;
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), wanted), hint.height());
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- Record Filter -----------------------------------------------------------------------

RecordFilterDialog::RecordFilterDialog(std::function<void()> help, QWidget *parent)
    : MidiOptionsDialog(QStringLiteral("RecordFilter"), QStringLiteral("MIDI Record Filter"), std::move(help),
                        parent)
{
    const auto &e = sequencer::Settings().editor;
    m_mask = midiopt::WorkingFilterMask(e.RecFltr, e.SysExcl);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Record the following events:"), this));
    static const char *const kBoxes[] = {"&Note Events",          "&Key Pressure", "&Control Change",
                                         "&Program Change",       "Channel &After Touch",
                                         "Pitch &Wheel",          "System E&xclusive"};
    for (int i = 0; i < 7; ++i) {
        QCheckBox *box = makeCheck(1209 + i, QString::fromLatin1(kBoxes[i]), midiopt::FilterBoxChecked(m_mask, i));
        outer->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, box, i] {
            m_mask = midiopt::ToggleFilterBox(m_mask, i);
            box->setChecked(midiopt::FilterBoxChecked(m_mask, i));
        });
    }
    outer->addSpacing(4);
    addButtons(outer);
}

void RecordFilterDialog::accept()
{
    auto &e = sequencer::Settings().editor;
    midiopt::StoreFilterMask(m_mask, e.RecFltr, e.SysExcl);
    sequencer::Settings().SettingsDirty = true;
    QDialog::accept();
}

// ---- Metronome ---------------------------------------------------------------------------

MetronomeDialog::MetronomeDialog(MetronomeHooks hooks, std::function<void()> help, QWidget *parent)
    : MidiOptionsDialog(QStringLiteral("Metronome"), QStringLiteral("MIDI Metronome"), std::move(help), parent),
      m_hooks(std::move(hooks))
{
    const auto &e = sequencer::Settings().editor;
    m_note1 = e.MetNt1;
    m_note2 = e.MetNt2;
    m_mode = std::clamp<int16_t>(e.Metro, 0, 2);
    m_recOnly = e.RecOnly;
    auto *outer = new QVBoxLayout(this);
    auto *beats = new QHBoxLayout;
    outer->addLayout(beats);
    auto beatGroup = [&](const QString &title, int noteId, int chEdit, int chSpin, int vcEdit, int vcSpin,
                         int16_t note, int16_t channel, int16_t velocity, QLineEdit *&noteEdit, QVSpinButton *&ch,
                         QVSpinButton *&vc) {
        auto *group = new QGroupBox(title, this);
        auto *grid = new QGridLayout(group);
        noteEdit = new QLineEdit(group);
        noteEdit->setObjectName(idName(noteId));
        noteEdit->setText(QString::fromStdString(eventdlg::NoteName(note & 0x7F, false, e.MiddleC)));
        noteEdit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("C# 10")) + 16);
        ch = makeSpin(chEdit, chSpin, 1, 16, channel + 1);
        vc = makeSpin(vcEdit, vcSpin, 1, 127, velocity);
        int row = 0;
        for (auto [label, field, spin] : {std::tuple<const char *, QWidget *, QWidget *>{"Note:", noteEdit, nullptr},
                                          {"Channel:", ch->buddy(), ch},
                                          {"Velocity:", vc->buddy(), vc}}) {
            auto *text = new QLabel(QString::fromLatin1(label), group);
            grid->addWidget(text, row, 0);
            auto *pair = new QHBoxLayout;
            pair->setSpacing(0);
            pair->addWidget(field);
            if (spin)
                pair->addWidget(spin);
            pair->addStretch(1);
            grid->addLayout(pair, row, 1);
            ++row;
        }
        // The group's mnemonic leads to its first field.
        auto *buddyLabel = new QLabel(group);
        buddyLabel->hide();
        group->setFocusProxy(noteEdit);
        beats->addWidget(group);
    };
    beatGroup(QStringLiteral("&First Beat:"), 1135, 1137, 1136, 1139, 1138, e.MetNt1, e.MetCh1, e.MetVc1,
              m_noteEdit1, m_ch1, m_vc1);
    beatGroup(QStringLiteral("&Other Beats:"), 1141, 1143, 1142, 1145, 1144, e.MetNt2, e.MetCh2, e.MetVc2,
              m_noteEdit2, m_ch2, m_vc2);
    connect(m_noteEdit1, &QLineEdit::editingFinished, this, [this] { noteLeft(m_noteEdit1, m_note1); });
    connect(m_noteEdit2, &QLineEdit::editingFinished, this, [this] { noteLeft(m_noteEdit2, m_note2); });

    auto *lower = new QHBoxLayout;
    outer->addLayout(lower);
    auto *modeBox = new QGroupBox(QStringLiteral("&Metronome"), this);
    auto *modeLayout = new QVBoxLayout(modeBox);
    auto *modes = new QButtonGroup(this);
    static const char *const kModes[] = {"Off", "On", "Accented"};
    for (int m = 0; m < 3; ++m) {
        auto *radio = new QRadioButton(QString::fromLatin1(kModes[m]), modeBox);
        radio->setObjectName(idName(1120 + m));
        radio->setChecked(m == m_mode);
        modes->addButton(radio, m);
        modeLayout->addWidget(radio);
        if (m == m_mode)
            modeBox->setFocusProxy(radio);
    }
    QCheckBox *recOnly = makeCheck(1124, QStringLiteral("Record Only"), m_recOnly != 0);
    modeLayout->addWidget(recOnly);
    connect(modes, &QButtonGroup::idClicked, this, [this](int m) {
        m_mode = int16_t(m);
        modeChanged();
    });
    connect(recOnly, &QCheckBox::clicked, this, [this](bool on) {
        m_recOnly = on ? 1 : 0;
        modeChanged();
    });
    lower->addWidget(modeBox);

    auto *fields = new QGridLayout;
    m_port = makeSpin(1049, 1048, 1, midiopt::PortSpinMaximum(m_hooks.ports), e.MetPort + 1);
    m_countIn = makeSpin(1123, 1109, 0, 20, e.CountIn);
    int row = 0;
    for (auto [label, spin] : {std::pair<const char *, QVSpinButton *>{"&Port:", m_port},
                               {"&Count In (Beats):", m_countIn}}) {
        auto *text = new QLabel(QString::fromLatin1(label), this);
        text->setBuddy(spin->buddy());
        fields->addWidget(text, row, 0);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(spin->buddy());
        pair->addWidget(spin);
        pair->addStretch(1);
        fields->addLayout(pair, row, 1);
        ++row;
    }
    fields->setRowStretch(row, 1);
    lower->addLayout(fields);
    outer->addSpacing(4);
    addButtons(outer);
}

void MetronomeDialog::modeChanged()
{
    // Heard at once while the devices are held; Cancel leaves it until the next pass.
    if (m_hooks.sessionOpen && m_hooks.sessionOpen() && m_hooks.setMode)
        m_hooks.setMode(midiopt::MetronomeEngineMode(m_mode, m_recOnly != 0,
                                                     m_hooks.recording && m_hooks.recording()));
}

void MetronomeDialog::noteLeft(QLineEdit *edit, int16_t &note)
{
    if (!edit->isModified())
        return;
    const int middleC = sequencer::Settings().editor.MiddleC;
    // Anything that is no note keeps the previous one.
    if (auto parsed = eventdlg::ParseNoteName(edit->text().toStdString(), middleC, false))
        note = int16_t(*parsed);
    edit->setText(QString::fromStdString(eventdlg::NoteName(note, false, middleC)));
    edit->setModified(false);
}

void MetronomeDialog::accept()
{
    noteLeft(m_noteEdit1, m_note1);
    noteLeft(m_noteEdit2, m_note2);
    auto &e = sequencer::Settings().editor;
    e.MetNt1 = m_note1;
    e.MetNt2 = m_note2;
    e.MetCh1 = int16_t(m_ch1->position() - 1);
    e.MetVc1 = int16_t(m_vc1->position());
    e.MetCh2 = int16_t(m_ch2->position() - 1);
    e.MetVc2 = int16_t(m_vc2->position());
    e.MetPort = int16_t(m_port->position() - 1);
    e.CountIn = int16_t(m_countIn->position());
    e.Metro = m_mode;
    e.RecOnly = m_recOnly;
    sequencer::Settings().SettingsDirty = true;
    if (m_hooks.sessionOpen && m_hooks.sessionOpen() && m_hooks.applyClicks)
        m_hooks.applyClicks();
    QDialog::accept();
}

// ---- Advanced ----------------------------------------------------------------------------

AdvancedDialog::AdvancedDialog(int ports, std::function<void()> help, QWidget *parent)
    : MidiOptionsDialog(QStringLiteral("Advanced"), QStringLiteral("Advanced Options"), std::move(help), parent),
      m_state(midiopt::ReadAdvanced())
{
    const int maxPort = midiopt::PortSpinMaximum(ports);
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);
    auto *portBox = new QGroupBox(QStringLiteral("Select the &Port for:"), this);
    auto *portGrid = new QGridLayout(portBox);
    m_thru = makeSpin(1135, 1134, 1, maxPort, m_state.ThruPort + 1);
    m_rt = makeSpin(1137, 1136, 1, maxPort, m_state.RTPort + 1);
    portBox->setFocusProxy(m_thru->buddy());
    int row = 0;
    for (auto [label, spin] : {std::pair<const char *, QVSpinButton *>{"Thru Events:", m_thru},
                               {"Real Time Events:", m_rt}}) {
        portGrid->addWidget(new QLabel(QString::fromLatin1(label), portBox), row, 0);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(spin->buddy());
        pair->addWidget(spin);
        pair->addStretch(1);
        portGrid->addLayout(pair, row, 1);
        ++row;
    }
    top->addWidget(portBox);
    auto *clockBox = new QGroupBox(QStringLiteral("&Clock Source"), this);
    auto *clockLayout = new QVBoxLayout(clockBox);
    auto *internal = new QRadioButton(QStringLiteral("Internal"), clockBox);
    internal->setObjectName(idName(1005));
    auto *midi = new QRadioButton(QStringLiteral("MIDI"), clockBox);
    midi->setObjectName(idName(1006));
    // Radio buttons that may both be off (time code, chosen in the settings file only).
    internal->setAutoExclusive(false);
    midi->setAutoExclusive(false);
    clockLayout->addWidget(internal);
    clockLayout->addWidget(midi);
    clockBox->setFocusProxy(internal);
    top->addWidget(clockBox);

    auto *timerRow = new QHBoxLayout;
    m_timer = makeSpin(1139, 1138, 1, 20, m_state.Timer);
    auto *timerLabel = new QLabel(QStringLiteral("&Timer Resolution (msec):"), this);
    timerLabel->setBuddy(m_timer->buddy());
    timerRow->addWidget(timerLabel);
    timerRow->setSpacing(0);
    timerRow->addSpacing(6);
    timerRow->addWidget(m_timer->buddy());
    timerRow->addWidget(m_timer);
    timerRow->addStretch(1);
    outer->addLayout(timerRow);

    struct Box {
        int id;
        const char *text;
        int16_t midiopt::AdvancedState::*field;
    };
    static const Box kBoxes[] = {{1000, "Wait for MIDI Start", &midiopt::AdvancedState::RealTime},
                                 {1001, "Send MIDI Clocks", &midiopt::AdvancedState::SendClk},
                                 {1002, "Send MIDI Start/Stop", &midiopt::AdvancedState::SendRT},
                                 {1003, "Send Song Position Pointer", &midiopt::AdvancedState::SendSPP},
                                 {1004, "Respond to SPP", &midiopt::AdvancedState::UseSPP},
                                 {1072, "Chase Controllers", &midiopt::AdvancedState::Chase}};
    auto *boxes = new QGridLayout;
    int i = 0;
    for (const Box &b : kBoxes) {
        QCheckBox *box = makeCheck(b.id, QString::fromLatin1(b.text), m_state.*(b.field) != 0);
        boxes->addWidget(box, i % 3, i / 3);
        ++i;
        connect(box, &QCheckBox::clicked, this, [this, b](bool) {
            m_state.*(b.field) = m_state.*(b.field) ? 0 : 1;
            showState(m_state);
        });
    }
    outer->addLayout(boxes);
    auto *reset = new QPushButton(QStringLiteral("&Reset to Defaults"), this);
    reset->setObjectName(idName(1008));
    reset->setAutoDefault(false);
    auto *resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    outer->addLayout(resetRow);
    connect(internal, &QRadioButton::clicked, this, [this] {
        midiopt::ChooseInternalClock(m_state);
        showState(m_state);
    });
    connect(midi, &QRadioButton::clicked, this, [this] {
        midiopt::ChooseMidiClock(m_state);
        showState(m_state);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        midiopt::ResetAdvanced(m_state);
        showState(m_state);
        m_timer->setPosition(m_state.Timer);
    });
    outer->addSpacing(4);
    addButtons(outer);
    showState(m_state);
}

void AdvancedDialog::showState(const midiopt::AdvancedState &s)
{
    static_cast<QRadioButton *>(control(1005))->setChecked(s.SyncMode == 0);
    static_cast<QRadioButton *>(control(1006))->setChecked(s.SyncMode == 1);
    const std::pair<int, int16_t> boxes[] = {{1000, s.RealTime}, {1001, s.SendClk}, {1002, s.SendRT},
                                             {1003, s.SendSPP},  {1004, s.UseSPP},  {1072, s.Chase}};
    for (auto [id, on] : boxes)
        static_cast<QCheckBox *>(control(id))->setChecked(on != 0);
}

void AdvancedDialog::accept()
{
    m_state.ThruPort = int16_t(m_thru->position() - 1);
    m_state.RTPort = int16_t(m_rt->position() - 1);
    m_state.Timer = int16_t(m_timer->position());
    midiopt::StoreAdvanced(m_state);
    QDialog::accept();
}

// ---- Record ------------------------------------------------------------------------------

RecordDialog::RecordDialog(song::Song &song, transport::RecordTake &take, std::function<void()> help,
                           QWidget *parent)
    : MidiOptionsDialog(QStringLiteral("Record"), QStringLiteral("Record"), std::move(help), parent), m_song(song),
      m_take(take)
{
    const transport::RecordSummary summary = take.decode(song);
    m_events = summary.events;
    if (m_events == 0) {
        take.clear(true);
        platform::ShowMessage(8128);
    } else if (summary.truncated) {
        platform::ShowMessage("The recording holds more than one track can: only its first %d events were kept.",
                              int(summary.events));
    }
    auto *outer = new QVBoxLayout(this);
    auto *text = new QLabel(
        QString::fromStdString(midiopt::RecordSummaryText(song, summary.events, summary.firstTime, summary.endTime)),
        this);
    text->setObjectName(idName(1040));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("99999 events were recorded, starting")) + 16);
    text->setAutoFillBackground(true);
    QPalette white = text->palette();
    white.setColor(QPalette::Window, Qt::white);
    text->setPalette(white);
    text->setFrameShape(QFrame::Box);
    text->setMargin(6);
    outer->addWidget(text);

    // An unset From/To range becomes the whole song.
    if (song.fromTime >= song.toTime) {
        song.fromTime = 0;
        song.toTime = song::kEndOfSong;
    }
    auto *grid = new QGridLayout;
    auto timeField = [&](int id, int32_t ticks) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(idName(id));
        const QString shown = QString::fromLatin1(song.FormatTime(ticks, true));
        edit->setText(shown);
        edit->setProperty("ticks", ticks);
        edit->setProperty("shown", shown);
        edit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999.99:999")) + 16);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { timeLeft(edit); });
        connect(edit, &QLineEdit::textEdited, this, [this] { updateOk(); });
        return edit;
    };
    m_before = timeField(1050, song.fromTime);
    m_after = timeField(1051, song.toTime);
    m_destination = new QComboBox(this);
    m_destination->setObjectName(idName(1070));
    for (int i = 0; i < song.trackCount; ++i)
        m_destination->addItem(QString::asprintf("%2d: ", i) + SongText(song.tracks[size_t(i)].name));
    m_destination->addItem(QString::asprintf("%2d: <New Track>", int(song.trackCount)));
    m_destination->setCurrentIndex(std::clamp<int>(song.currentTrack, 0, song.trackCount));
    int row = 0;
    for (auto [label, field] : {std::pair<const char *, QWidget *>{"Trim all Events &Before:", m_before},
                                {"Trim all Events &After:", m_after},
                                {"Destination &Track:", m_destination}}) {
        auto *l = new QLabel(QString::fromLatin1(label), this);
        l->setBuddy(field);
        grid->addWidget(l, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    outer->addLayout(grid);
    m_merge = makeCheck(1010, QStringLiteral("&Merge into Track"), g_mergeChoice != 0);
    outer->addWidget(m_merge);
    outer->addSpacing(4);
    m_ok = addButtons(outer, true);
    connect(static_cast<QPushButton *>(control(kRetry)), &QPushButton::clicked, this, &RecordDialog::retry);
}

int32_t RecordDialog::readTime(QLineEdit *edit) const
{
    // A time the position form cannot show exactly (the open end of the song) is kept
    // while its text is unchanged.
    if (edit->property("shown").toString() == edit->text())
        return edit->property("ticks").toInt();
    return m_song.ParseTime(edit->text().toStdString().c_str(), true);
}

void RecordDialog::timeLeft(QLineEdit *edit)
{
    if (!edit->isModified())
        return;
    const int32_t ticks = readTime(edit);
    const QString shown = QString::fromLatin1(m_song.FormatTime(ticks, true));
    edit->setText(shown);
    edit->setProperty("ticks", ticks);
    edit->setProperty("shown", shown);
    edit->setModified(false);
    edit->selectAll();
    updateOk();
}

void RecordDialog::updateOk()
{
    m_ok->setEnabled(readTime(m_after) >= readTime(m_before));
}

void RecordDialog::accept()
{
    m_ok->setFocus();
    timeLeft(m_before);
    timeLeft(m_after);
    const int32_t before = readTime(m_before), after = readTime(m_after);
    if (after < before) {
        platform::ShowMessage(8131);
        return;
    }
    g_mergeChoice = m_merge->isChecked() ? 1 : 0;
    m_take.trim(m_song, before, after);
    const int destination = m_destination->currentIndex();
    if (destination >= m_song.trackCount) {
        bool truncated = false;
        if (m_take.keepAsNewTrack(m_song, &truncated) != 0) {
            platform::ShowMessage(8120);
            return;
        }
        if (truncated)
            platform::ShowMessage("The recording holds more than one track can: only its start was kept.");
    } else {
        const int result = m_take.mergeInto(m_song, destination, g_mergeChoice != 0, before, after);
        if (result != 0) {
            // Nothing changed: another destination may be chosen.
            platform::ShowMessage(result);
            return;
        }
    }
    QDialog::accept();
}

void RecordDialog::reject()
{
    m_take.clear(true);
    QDialog::reject();
}

void RecordDialog::retry()
{
    m_take.clear(true);
    done(kRetry);
}

} // namespace windows

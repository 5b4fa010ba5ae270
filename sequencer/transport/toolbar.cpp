#include "transport/toolbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <map>

#include "platform/messages.h"
#include "platform/window.h"
#include "qvlylib/control_codes.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "song/song.h"
#include "tonewire.h"
#include "settings/settings.h"
#include "transport/engine_check.h"
#include "windows/midi_options/midi_options_dialogs.h"
#include "windows/song_text.h"

namespace transport {

namespace {

constexpr int kReset = 158;
constexpr int kRecord = 1104, kPlay = 1105, kRewind = 1106, kFast = 1107, kFileOpen = 1021, kSaveAs = 1129,
              kHelp = 1130;
constexpr int kThru = 154, kRecordFilter = 155, kMetronome = 157, kAdvanced = 164, kFocusSwitch = 916;
constexpr unsigned kSelectTrack = 1224;
// How soon the position and time display are first polled when a song starts to play; then
// at the next beat (so that it shows within a few milliseconds) or the clock's next
// refresh, whichever comes first: a few wake-ups a beat, whatever the song holds.
constexpr int kPollMs = 15;
// How long after a song arrives its tracks start to be encoded for playing: after its
// windows have been painted.
constexpr int kPrepareAfterMs = 250;

// Wakes the Qt event loop to run the platform's window messages (the engine's 1135).
void wakeQt(void *)
{
    QMetaObject::invokeMethod(qApp, [] { platform::PumpMessages(); }, Qt::QueuedConnection);
}

} // namespace

QString ButtonToolTip(const QString &caption)
{
    static const std::map<QString, QString> names = {
        {QStringLiteral("Record"), QStringLiteral("Record")},
        {QStringLiteral("Play"), QStringLiteral("Play")},
        {QStringLiteral("Stop"), QStringLiteral("Stop")},
        {QStringLiteral("Rewind"), QStringLiteral("Rewind")},
        // The fast-forward caption names the speed the next press selects while playing.
        {QStringLiteral("Ff2"), QStringLiteral("Fast Forward")},
        {QStringLiteral("Ff4"), QStringLiteral("Fast Forward: Four Times the Speed")},
        {QStringLiteral("Ff1"), QStringLiteral("Normal Speed")},
        {QStringLiteral("FileOpen"), QStringLiteral("Open")},
        {QStringLiteral("FileSaveAs"), QStringLiteral("Save As")},
        {QStringLiteral("Help"), QStringLiteral("Help")},
    };
    auto it = names.find(caption);
    return it == names.end() ? caption : it->second;
}

QPixmap ButtonIcon(const QString &caption, bool disabled)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = disabled ? QColor(128, 128, 128) : QColor(0, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    auto triangle = [&](qreal x, bool right) {
        QPainterPath path;
        path.moveTo(x, 8);
        path.lineTo(right ? x + 10 : x - 10, 16);
        path.lineTo(x, 24);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (caption == "Record") {
        p.setBrush(disabled ? QColor(150, 110, 110) : QColor(200, 0, 0));
        p.drawEllipse(QPointF(16, 16), 8, 8);
    } else if (caption == "Play") {
        triangle(11, true);
        p.drawRect(QRectF(21, 8, 0.1, 0.1));
    } else if (caption == "Stop") {
        p.drawRect(QRectF(9, 9, 14, 14));
    } else if (caption == "Rewind") {
        p.drawRect(QRectF(6, 8, 3, 16));
        triangle(19, false);
        triangle(27, false);
    } else if (caption.startsWith("Ff")) {
        triangle(5, true);
        triangle(14, true);
        p.setPen(ink);
        QFont f = p.font();
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(22, 18, 10, 12), Qt::AlignCenter, caption.mid(2));
    } else if (caption == "FileOpen") {
        p.setBrush(disabled ? QColor(170, 170, 170) : QColor(220, 180, 60));
        p.drawRect(QRectF(6, 11, 20, 13));
        p.drawRect(QRectF(6, 8, 9, 4));
    } else if (caption == "FileSaveAs") {
        p.setBrush(disabled ? QColor(150, 150, 150) : QColor(40, 60, 140));
        p.drawRect(QRectF(7, 7, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 8, 12, 7));
    } else if (caption == "Help") {
        p.setPen(ink);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pixmap;
}

ToolBar::ToolBar(song::Song &song, windows::MainFrame &frame, QWidget *parent)
    : QWidget(parent), m_song(song), m_frame(frame)
{
    setObjectName(QStringLiteral("QVToolBar"));
    m_transport = std::make_unique<Transport>(song, *this);
    platform::SetQueueWakeHook(&wakeQt, nullptr);

    const QFontMetrics metrics(font());
    const int cw = std::max(metrics.averageCharWidth(), 6);
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16;
    const int tempoLabelWidth = metrics.horizontalAdvance(QStringLiteral("Tempo:")) + 6;
    int x = 4;
    for (auto [id, caption] : {std::pair{kRecord, "Record"}, std::pair{kPlay, "Play"}, std::pair{kRewind, "Rewind"},
                               std::pair{kFast, "Ff2"}}) {
        addButton(id, caption, x);
        x += 36;
    }
    x += 8;
    m_position = new QLineEdit(this);
    m_position->setMaxLength(10);
    m_position->setGeometry(x, 8, 11 * cw, 22);
    m_positionSpin = new QVSpinButton(SPS_VERTICAL | SPS_KEEPFOCUS, QRect(x + 11 * cw, 8, 13, 22), this, 1109);
    x += 11 * cw + 20;
    m_time = new QVStatusControl(STS_CENTER, QRect(x, 8, timeWidth, 22), this, 1111);
    m_time->setText(QStringLiteral("00:00:00.00"));
    m_time->setToolTip(QStringLiteral("Song Time"));
    m_position->setToolTip(QStringLiteral("Song Position"));
    x += timeWidth + 8;
    m_trackSpin = new QVSpinButton(SPS_VERTICAL | SPS_UPINCREASES | SPS_KEEPFOCUS, QRect(x, 8, 13, 22), this, 1114);
    m_trackLabel = new QVStatusControl(STS_LEFT, QRect(x + 15, 8, 24 * cw, 22), this, 1115);
    m_trackLabel->setText(QStringLiteral("1: Track"));
    x += 15 + 24 * cw + 8;
    m_tempo = new QLineEdit(this);
    m_tempo->setGeometry(x + tempoLabelWidth, 8, 5 * cw, 22);
    m_tempoSpin =
        new QVSpinButton(SPS_VERTICAL | SPS_BUDDY | SPS_ATTACH | SPS_UPINCREASES | SPS_KEEPFOCUS,
                         QRect(x + tempoLabelWidth + 5 * cw, 8, 13, 22), this, 1112);
    m_tempoSpin->setBuddy(m_tempo);
    m_tempoSpin->setRange(8, 350);
    m_tempoSpin->setPosition(120);
    auto *tempoLabel = new QVStatusControl(STS_RIGHT | STS_FLAT, QRect(x, 8, tempoLabelWidth - 2, 22), this, 1200);
    tempoLabel->setText(QStringLiteral("Tempo:"));
    x += tempoLabelWidth + 5 * cw + 24;
    for (auto [id, caption] : {std::pair{kFileOpen, "FileOpen"}, std::pair{kSaveAs, "FileSaveAs"},
                               std::pair{kHelp, "Help"}}) {
        addButton(id, caption, x);
        x += 36;
    }
    setMinimumWidth(x);
    setFixedHeight(38);
    m_tabOrder = {m_buttons[kRecord], m_buttons[kPlay],     m_buttons[kRewind], m_buttons[kFast], m_position,
                  m_tempo,            m_buttons[kFileOpen], m_buttons[kSaveAs], m_buttons[kHelp]};

    connect(m_position, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_transport->PositionTyped(text.toStdString(), false); });
    connect(m_position, &QLineEdit::editingFinished, this, [this] {
        if (m_position->isModified())
            m_transport->PositionTyped(m_position->text().toStdString(), true);
        m_position->setModified(false);
    });
    connect(m_positionSpin, &QVSpinButton::scrollNotify, this, [this](int code, int) {
        if (code == SPN_SCROLL_UPPER || code == SPN_SCROLL_LOWER)
            m_transport->PositionSpin(code == SPN_SCROLL_UPPER);
    });
    connect(m_trackSpin, &QVSpinButton::scrollNotify, this, [this](int code, int position) {
        if (code == SPN_SCROLL_UPPER || code == SPN_SCROLL_LOWER)
            m_frame.songNotify(kSelectTrack, 0, position);
        else
            updateTrackLabel();
    });
    connect(m_tempoSpin, &QVSpinButton::commandNotify, this, [this](int code) {
        if (code == SPN_VALUECHANGED)
            m_transport->TempoChanged(m_tempoSpin->position());
    });
    // The devices are held while this program is in front or playing; in the background and
    // idle, other programs may use them.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_transport->EnsureOpen();
        else if (!m_transport->midiBusy())
            m_transport->CloseSession();
    });
    // The end of a note sounded while editing goes out through this program's session.
    m_frame.sendNoteOff = [this](uint8_t status, uint8_t key, uint8_t port) {
        m_transport->SoundNoteOff(status, key, port);
    };
    m_poll = new QTimer(this);
    m_poll->setSingleShot(true);
    m_poll->setTimerType(Qt::PreciseTimer);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] {
        m_transport->IdleUpdate();
        if (m_transport->running())
            m_poll->start(m_transport->nextUpdateMs());
    });
    // Once a song has been opened and shown, its tracks are encoded for playing one at a
    // time between events, so that Play starts at once; the song itself does not change.
    m_prepare = new QTimer(this);
    m_prepare->setSingleShot(true);
    connect(m_prepare, &QTimer::timeout, this, [this] {
        if (m_transport->PrepareNextTrack())
            m_prepare->start(0);
    });
}

ToolBar::~ToolBar()
{
    m_frame.sendNoteOff = nullptr;
    platform::SetQueueWakeHook(nullptr, nullptr);
}

QToolButton *ToolBar::addButton(int id, const char *caption, int x)
{
    auto *b = new QToolButton(this);
    b->setGeometry(x, 3, 34, 32);
    b->setIconSize(QSize(32, 32));
    // Reached by Tab once F9 has brought the keyboard to the toolbar (Space presses it);
    // a click does not take the keyboard from the windows.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoRaise(false);
    m_buttons[id] = b;
    setCaption(id, caption);
    // A click leaves the keyboard with the windows, so that Space still plays and stops.
    connect(b, &QToolButton::clicked, this, [this, id] {
        handleCommand(id, 0);
        focusWindows();
    });
    return b;
}

QToolButton *ToolBar::button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void ToolBar::setCaption(int id, const char *caption)
{
    QToolButton *b = button(id);
    if (!b)
        return;
    const QString text = QString::fromLatin1(caption);
    b->setText(text);
    b->setToolTip(ButtonToolTip(text));
    QIcon icon;
    icon.addPixmap(ButtonIcon(text, false), QIcon::Normal);
    icon.addPixmap(ButtonIcon(text, true), QIcon::Disabled);
    b->setIcon(icon);
}

void ToolBar::setRunningPoll(bool on)
{
    if (on && !m_poll->isActive())
        m_poll->start(kPollMs);
    else if (!on && m_poll->isActive())
        m_poll->stop();
}

bool ToolBar::handleCommand(int id, int32_t lParam)
{
    switch (id) {
    case kReset:
        // Not while a pass holds the devices.
        if (!m_transport->midiBusy() && !m_transport->running())
            m_transport->MidiReset(Transport::ResetSetId::Reset);
        break;
    case kRecord:
        m_transport->Record();
        break;
    case kPlay:
        m_transport->Play();
        break;
    case kThru:
    case kRecordFilter:
    case kMetronome:
    case kAdvanced:
        midiOption(id);
        break;
    case kFocusSwitch:
        // F9: into the toolbar's position field, or back to the windows from there.
        if (isAncestorOf(QApplication::focusWidget())) {
            focusWindows();
        } else {
            m_position->setFocus(Qt::ShortcutFocusReason);
            m_position->selectAll();
        }
        break;
    case 909:
        m_transport->Stop();
        break;
    case kRewind:
        m_transport->Rewind();
        break;
    case kFast:
        m_transport->FastForward();
        break;
    case 911:
        m_transport->MuteChanged(lParam >> 16);
        break;
    case 912:
        m_transport->MuteChanged(-1);
        break;
    case kFileOpen:
        m_frame.dispatch(101);
        break;
    case kSaveAs:
        m_frame.dispatch(103);
        break;
    case kHelp:
        m_frame.dispatch(194);
        break;
    default:
        return false;
    }
    m_frame.busy = m_transport->midiBusy();
    m_frame.running = m_transport->running();
    setRunningPoll(m_transport->running());
    return true;
}

void ToolBar::updateTrackLabel()
{
    const int t = m_song.currentTrack;
    const QString whole = QStringLiteral("%1: %2").arg(t).arg(windows::SongText(m_song.tracks[size_t(t)].name));
    // A long name is cut at a whole letter with "…", and shown whole in the tooltip.
    const QString shown =
        m_trackLabel->fontMetrics().elidedText(whole, Qt::ElideRight, m_trackLabel->textRect().width());
    m_trackLabel->setText(shown);
    m_trackLabel->setToolTip(shown == whole ? QString() : whole);
}

void ToolBar::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    m_transport->notify(message, wParam, lParam);
    if (message == song::SongChanged && wParam == 1)
        m_prepare->start(kPrepareAfterMs);
    if (message == kSelectTrack || message == song::SongChanged || message == song::TrackChanged) {
        m_trackSpin->setRange(0, m_song.trackCount);
        m_trackSpin->setPosition(m_song.currentTrack);
        // The label names the current track: a change to another track (each track of a
        // song being read, say) leaves it as it is.
        if (message != song::TrackChanged || lParam == m_song.currentTrack)
            updateTrackLabel();
    }
    m_frame.busy = m_transport->midiBusy();
    m_frame.running = m_transport->running();
    setRunningPoll(m_transport->running());
}

void ToolBar::sendToFrame(unsigned message, uint32_t wParam, int32_t lParam)
{
    m_frame.songNotify(message, wParam, lParam);
}

void ToolBar::setPlayCaption(const char *caption)
{
    setCaption(kPlay, caption);
}

void ToolBar::setFastCaption(const char *caption)
{
    setCaption(kFast, caption);
}

void ToolBar::setIdleButtonsEnabled(bool enabled)
{
    button(kRecord)->setEnabled(enabled);
    button(kFileOpen)->setEnabled(enabled);
    button(kSaveAs)->setEnabled(enabled);
}

void ToolBar::setFastEnabled(bool enabled)
{
    button(kFast)->setEnabled(enabled);
}

void ToolBar::setTimeDisplay(const std::string &text)
{
    m_time->setText(QString::fromStdString(text));
}

void ToolBar::setPositionText(const std::string &text)
{
    // While playing the position is said at every beat: an unchanged text draws nothing.
    const QString shown = QString::fromStdString(text);
    if (shown != m_position->text())
        m_position->setText(shown);
    m_position->setModified(false);
}

void ToolBar::setTimeSignature(const std::string &text)
{
    m_frame.timeSignatureField()->setText(QString::fromStdString(text));
}

void ToolBar::setTempo(int bpm)
{
    // A song's tempo changes are reported as they play: the same tempo draws nothing.
    if (m_tempoSpin->storedPosition() == bpm && !m_tempoSpin->isEmpty() && m_tempo->text() == QString::number(bpm) &&
        !m_tempo->isModified())
        return;
    m_tempoSpin->setPosition(bpm);
}

void ToolBar::setStatusText(const std::string &text)
{
    std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", text.c_str());
    m_frame.SetStatusText(999, false);
}

void ToolBar::showProgress(uint16_t position, int32_t maximum, bool remember)
{
    m_frame.ShowProgress(position, maximum, remember);
}

void ToolBar::transportStateChanged(bool midiBusy, bool running)
{
    m_frame.busy = midiBusy;
    m_frame.running = running;
    // The menu items and their keys (Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+A) follow at once.
    m_frame.updateMenuState();
    setRunningPoll(running);
}

void ToolBar::setBusyCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ToolBar::yieldToSystem()
{
    // Keys and clicks wait: a second Reset or a Play must not start inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ToolBar::endSoundedNote()
{
    m_frame.endSoundingNote();
}

bool ToolBar::startNoteOffTimer(uint8_t status, uint8_t key, uint8_t port)
{
    m_frame.soundNoteStarted(status, key, port);
    return true;
}

void ToolBar::midiOption(int id)
{
    auto &settings = sequencer::Settings();
    Transport &t = *m_transport;
    auto help = [this, id] { m_frame.showHelp(id); };
    // The options that need the devices wait until no pass holds them; the metronome may
    // change while one runs.
    if (id != kMetronome && t.midiBusy())
        return;
    switch (id) {
    case kThru:
        settings.editor.Thru = settings.editor.Thru ? 0 : 1;
        settings.SettingsDirty = true;
        t.ApplyMidiOptions(true);
        break;
    case kRecordFilter: {
        windows::RecordFilterDialog dialog(help, &m_frame);
        dialog.exec();
        break;
    }
    case kMetronome: {
        windows::MetronomeHooks hooks;
        hooks.ports = CurrentEngineInfo().outputPorts();
        hooks.sessionOpen = [&t] { return t.engineOpen(); };
        hooks.recording = [&t] { return t.recording(); };
        hooks.setMode = [this](int mode) {
            X23(int32_t(sequencer::Settings().editor.CountIn) * m_song.timebase, int16_t(mode), 0, 0);
        };
        hooks.applyClicks = [] {
            const auto &o = sequencer::Settings().editor;
            X22(19, o.MetPort);
            X33(0, o.MetCh1, o.MetNt1, o.MetVc1);
            X33(1, o.MetCh2, o.MetNt2, o.MetVc2);
            X13(nullptr, 0);
        };
        windows::MetronomeDialog dialog(std::move(hooks), help, &m_frame);
        dialog.exec();
        break;
    }
    case kAdvanced: {
        windows::AdvancedDialog dialog(CurrentEngineInfo().outputPorts(), help, &m_frame);
        if (dialog.exec() == QDialog::Accepted) {
            m_frame.songNotify(song::SongChanged, 0, 0);
            t.ApplyMidiOptions(true);
        }
        break;
    }
    default:
        break;
    }
    m_frame.updateMenuState();
}

void ToolBar::runRecordDialog(RecordTake &take)
{
    windows::RecordDialog dialog(m_song, take, [this] { m_frame.showHelp(kRecord); }, &m_frame);
    if (!dialog.hasEvents())
        return;
    const int result = dialog.exec();
    if (result == windows::RecordDialog::kRetry) {
        // Back to where the last pass began, and record again, once this dialog has gone.
        QMetaObject::invokeMethod(
            this,
            [this] {
                handleCommand(kRewind, 0);
                handleCommand(kRecord, 0);
            },
            Qt::QueuedConnection);
    }
}

void ToolBar::focusWindows()
{
    QWidget *target = nullptr;
    if (QMdiSubWindow *sub = m_frame.mdiArea()->currentSubWindow(); sub && !sub->isMinimized())
        target = sub->widget();
    if (!target)
        target = m_frame.mdiArea();
    target->setFocus(Qt::OtherFocusReason);
}

void ToolBar::keyPressEvent(QKeyEvent *event)
{
    // Enter or Escape in the toolbar's fields: back to the windows (a field checks its text
    // as it loses the focus).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        focusWindows();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool ToolBar::focusNextPrevChild(bool next)
{
    // The frame's own chain would run on into the windows (and, backwards, stop in the
    // first window it meets): the toolbar keeps Tab to itself.
    const auto at = std::find(m_tabOrder.begin(), m_tabOrder.end(), QApplication::focusWidget());
    if (at == m_tabOrder.end())
        return QWidget::focusNextPrevChild(next);
    const size_t n = m_tabOrder.size();
    size_t i = size_t(at - m_tabOrder.begin());
    for (size_t step = 0; step + 1 < n; ++step) {
        i = (i + (next ? 1 : n - 1)) % n;
        QWidget *w = m_tabOrder[i];
        if (w->isVisible() && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void ToolBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DRAWBUTTON(&p, rect().adjusted(0, 0, -1, -1), 1, 0, 0, 0);
}

} // namespace transport

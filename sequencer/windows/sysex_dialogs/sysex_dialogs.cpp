/*
 * Runs the two dialogs for MIDI System Exclusive data: one transfers, loads, saves and copies it,
 * the other edits the stored requests and the transfer settings. RunSysExCommand() chooses between
 * them. In the first, clicks go to a sysex::Librarian, which is given the dialog so that status,
 * button states and the display timer can follow the transfer. In the second, typed text goes into
 * m_list and refresh() copies its state back to the widgets; accept() writes the requests to the
 * settings file, and RunSysExCommand() then takes over the other values.
 */
#include "windows/sysex_dialogs/sysex_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "files/song_files.h"
#include "platform/profile.h"
#include "qvlylib/meter.h"
#include "qvlylib/spin_button.h"
#include "settings/settings.h"
#include "transport/engine_check.h"
#include "transport/transport.h"
#include "windows/qt_adapters.h"

namespace windows {

namespace {

// Widgets are named by their control id in decimal, so that they can be found by that number with
// findChild().
QString idName(int id) { return QString::number(id); }

// The file name that Load or Save used last, for the program's lifetime.
std::string &rememberedPath()
{
    // The path is returned by reference, so loadClicked() and saveClicked() assign to it and
    // fileSpec() proposes it the next time, even in a new dialog. It is empty until a file has
    // been chosen.
    static std::string path;
    return path;
}

files::FileDialogSpec fileSpec(const char *title, const std::string &extension)
{
    files::FileDialogSpec request;
    request.title = title;
    // File names keep their case here: "*.SYX" would hide "bank.syx", so both cases are
    // offered.
    std::string upper = extension, lower = extension;
    // The lambdas take unsigned char because toupper() and tolower() are undefined for negative
    // values, which a plain char may hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string patterns = "*." + upper;
    // "syx" gives "*.SYX;*.syx", whereas an extension without letters, such as "123", is the same
    // in both cases and is listed once.
    if (lower != upper)
        patterns += ";*." + lower;
    request.filters = {{"System Exclusive", patterns}};
    request.defaultExtension = extension;
    request.proposedPath = rememberedPath();
    return request;
}

constexpr quint32 kSpinStyle = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;

// A dialog narrower than its caption would have it cut by the window manager.
void fitCaption(QDialog *dialog)
{
    QFont bold = dialog->font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 140;
    dialog->setMinimumWidth(std::max(dialog->sizeHint().width(), wanted));
}

} // namespace

// Success is read from the transport after the call, so both ways of reopening are judged by the
// same test: whether the engine is open now.
bool TransportLibrarianSession::reopen(HWND target, bool report)
{
    if (report)
        m_transport.ReopenReport(target);
    else
        m_transport.Reopen(target);
    return m_transport.engineOpen();
}

void TransportLibrarianSession::setTransferBusy(bool busy) { m_transport.SetTransferBusy(busy); }

int TransportLibrarianSession::outputPorts() { return transport::CurrentEngineInfo().outputPorts(); }

// ---------------------------------------------------------------------------------------
// The librarian

SysExLibrarianDialog::SysExLibrarianDialog(QWidget *parent, sysex::LibrarianSession &session,
                                           files::FileChooser &chooser, std::string settingsFile)
    : QDialog(parent), m_settingsFile(std::move(settingsFile)), m_chooser(chooser)
{
    // At this point the dialog has no widgets yet. The librarian may keep the reference, but must
    // not call back before the constructor is done, since setStatus() and transferChanged() use
    // the label, the meter and the buttons.
    m_librarian = std::make_unique<sysex::Librarian>(session, *this);
    setObjectName(QStringLiteral("SysExec"));
    setWindowTitle(QStringLiteral("MIDI System Exclusive"));
    auto *layout = new QVBoxLayout(this);

    auto *requestRow = new QHBoxLayout;
    auto *requestLabel = new QLabel(QStringLiteral("Re&quest:"), this);
    m_requests = new QComboBox(this);
    m_requests->setObjectName(idName(ID_SX_REQUEST_LIST));
    // The front panel entry has to stay in row 0, with the stored requests after it in file order:
    // receiveClicked() uses the row number both to tell the two apart and to look up the request's
    // bytes.
    m_requests->addItem(QString::fromLatin1(sysex::kFrontPanel));
    for (const sysex::RequestEntry &e : sysex::ReadRequests(m_settingsFile))
        m_requests->addItem(QString::fromStdString(e.name));
    m_requests->setCurrentIndex(0);
    m_requests->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    requestLabel->setBuddy(m_requests);
    requestRow->addWidget(requestLabel);
    requestRow->addWidget(m_requests, 1);
    layout->addLayout(requestRow);

    m_status = new QLabel(QStringLiteral("0 bytes used"), this);
    m_status->setObjectName(idName(ID_SX_STATUS));
    m_status->setAlignment(Qt::AlignCenter);
    // Wide enough for the longest count it will show.
    m_status->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("4294967295 of 4294967295 bytes sent")) + 8);
    layout->addWidget(m_status);
    // How far a send has gone, or how full the buffer is.
    m_meter = new QVMeter(MTS_SUNKEN, QRect(0, 0, 200, 18), this);
    m_meter->setObjectName(QStringLiteral("meter"));
    m_meter->setFixedHeight(fontMetrics().height() + 6);
    // setStatus() gives the position in thousandths, so this range and its factor of 1000 have to
    // change together.
    m_meter->setRange(1000);
    m_meter->setPosition(0);
    layout->addWidget(m_meter);

    auto *grid = new QGridLayout;
    grid->addWidget(button(ID_SX_RECEIVE, QStringLiteral("&Receive")), 0, 0);
    grid->addWidget(button(ID_SX_SEND, QStringLiteral("&Send")), 0, 1);
    grid->addWidget(button(ID_SX_FILTER, QStringLiteral("&Filter")), 0, 2);
    grid->addWidget(button(ID_SX_LOAD, QStringLiteral("&Load...")), 1, 0);
    grid->addWidget(button(ID_SX_SAVE, QStringLiteral("Sa&ve...")), 1, 1);
    grid->addWidget(button(ID_SX_COPY, QStringLiteral("&Copy")), 1, 2);
    grid->addWidget(button(ID_SX_PASTE, QStringLiteral("&Paste")), 2, 2);
    QPushButton *doneButton = button(ID_SX_DONE, QStringLiteral("&Done"));
    // Done is the only default button; button() switches off auto-default for the rest, so Enter
    // does not start a transfer just because Send or Receive has the focus.
    doneButton->setDefault(true);
    grid->addWidget(doneButton, 2, 0, 1, 2);
    layout->addLayout(grid);
    // Wide enough for "S&top" and the longest caption.
    for (auto &[id, b] : m_buttons)
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Receive...")) + 24);

    connect(m_buttons[ID_SX_RECEIVE], &QPushButton::clicked, this, [this] { receiveClicked(); });
    connect(m_buttons[ID_SX_SEND], &QPushButton::clicked, this, [this] { sendClicked(); });
    connect(m_buttons[ID_SX_LOAD], &QPushButton::clicked, this, [this] { loadClicked(); });
    connect(m_buttons[ID_SX_SAVE], &QPushButton::clicked, this, [this] { saveClicked(); });
    connect(m_buttons[ID_SX_FILTER], &QPushButton::clicked, this, [this] { m_librarian->filter(); });
    connect(m_buttons[ID_SX_COPY], &QPushButton::clicked, this, [this] { copyClicked(); });
    connect(m_buttons[ID_SX_PASTE], &QPushButton::clicked, this, [this] { pasteClicked(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    // The timer is only set up here. It runs between startDisplayTimer() and stopDisplayTimer(),
    // and gives the librarian a tick every half second.
    m_displayTimer = new QTimer(this);
    m_displayTimer->setInterval(500);
    connect(m_displayTimer, &QTimer::timeout, this, [this] { m_librarian->displayTick(); });
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Deleting through the unique_ptr needs the complete sysex::Librarian type, which is known here.
SysExLibrarianDialog::~SysExLibrarianDialog() = default;

// Creates a button and enters it in m_buttons under its id. The constructor's connections and
// transferChanged() find buttons through that map, so a button made in another way would stay
// enabled during a transfer.
QPushButton *SysExLibrarianDialog::button(int id, const QString &text)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(idName(id));
    b->setAutoDefault(false);
    m_buttons[id] = b;
    return b;
}

// Has to succeed before the dialog is run; RunSysExCommand() gives up without showing it when this
// returns false.
bool SysExLibrarianDialog::openBuffer(const sysex::LibrarianSettings &settings)
{
    return m_librarian->open(settings);
}

void SysExLibrarianDialog::setStatus(const std::string &text)
{
    m_status->setText(QString::fromStdString(text));
    const sysex::Librarian &l = *m_librarian;
    // Normally the meter shows how full the buffer is, and during a send how much of its content
    // has gone out. The 64-bit type leaves room for the multiplication by 1000 below even with
    // counts near 4294967295.
    uint64_t done = l.count(), total = l.capacity();
    if (l.sending()) {
        done = l.sendPointer();
        total = l.count();
    }
    // 2048 of 8192 bytes gives position 250. A total of 0 gives an empty meter instead of a
    // division by zero.
    m_meter->setPosition(quint16(total ? done * 1000 / total : 0));
}

void SysExLibrarianDialog::transferChanged()
{
    // While a transfer runs, its own button becomes Stop and is the only one left enabled, so no
    // second transfer, load or paste can be started from the dialog. When idle, both captions go
    // back and everything is enabled again.
    const bool receiving = m_librarian->receiving(), sending = m_librarian->sending();
    const bool idle = !receiving && !sending;
    m_buttons[ID_SX_RECEIVE]->setText(receiving ? QStringLiteral("S&top") : QStringLiteral("&Receive"));
    m_buttons[ID_SX_SEND]->setText(sending ? QStringLiteral("S&top") : QStringLiteral("&Send"));
    for (auto &[id, b] : m_buttons)
        b->setEnabled(idle || (id == ID_SX_RECEIVE && receiving) || (id == ID_SX_SEND && sending));
    m_requests->setEnabled(idle);
    // The button that started or ended the transfer keeps the focus.
    m_buttons[receiving ? ID_SX_RECEIVE : sending ? ID_SX_SEND : m_lastTransfer]->setFocus();
}

bool SysExLibrarianDialog::startDisplayTimer()
{
    m_displayTimer->start();
    return m_displayTimer->isActive();
}

bool SysExLibrarianDialog::stopDisplayTimer()
{
    // The state has to be read before stop(), because afterwards the timer is always inactive and
    // the caller could not learn whether it had been running.
    const bool wasActive = m_displayTimer->isActive();
    m_displayTimer->stop();
    return wasActive;
}

// Done, Escape and the window's close button all end up here, so this one test keeps the dialog,
// and the librarian it owns, alive until the transfer is over. The user has to stop the transfer
// first.
void SysExLibrarianDialog::done(int result)
{
    if (m_librarian->transferActive())
        return;
    QDialog::done(result);
}

void SysExLibrarianDialog::showEvent(QShowEvent *event)
{
    fitCaption(this);
    QDialog::showEvent(event);
    CentreWindow(this);
}

void SysExLibrarianDialog::receiveClicked()
{
    // The same button starts and stops, so a click during a receive ends it and must not go on to
    // start another.
    if (m_librarian->receiving()) {
        m_librarian->stopReceive();
        return;
    }
    // Row 0, the front panel, gives an empty request. For any other row the bytes are looked up in
    // the settings file at the time of the click.
    const int entry = m_requests->currentIndex();
    const std::vector<uint8_t> request =
        entry > 0 ? sysex::StoredRequestBytes(m_settingsFile, entry) : std::vector<uint8_t>{};
    // Set before the transfer starts, because transferChanged() uses it to put the focus back on
    // this button once nothing is running.
    m_lastTransfer = ID_SX_RECEIVE;
    m_librarian->startReceive(request);
}

void SysExLibrarianDialog::sendClicked()
{
    if (m_librarian->sending()) {
        m_librarian->stopSend();
        return;
    }
    m_lastTransfer = ID_SX_SEND;
    m_librarian->startSend();
}

void SysExLibrarianDialog::loadClicked()
{
    const auto path = m_chooser.openFile(fileSpec("Load System Exclusive", sequencer::Settings().editor.SXExt));
    if (!path)
        return;
    // Only the first 120 bytes are remembered for the next proposal, while load() gets the whole
    // path. The path is remembered before the load, so it is proposed again even if the load
    // fails.
    rememberedPath() = path->substr(0, 120);
    m_librarian->load(*path);
}

void SysExLibrarianDialog::saveClicked()
{
    const auto path = m_chooser.saveFile(fileSpec("Save System Exclusive", sequencer::Settings().editor.SXExt));
    if (!path)
        return;
    rememberedPath() = path->substr(0, 120);
    m_librarian->save(*path);
}

void SysExLibrarianDialog::copyClicked()
{
    // An empty text leaves the clipboard as it was. Latin-1 turns each byte into exactly one
    // character, so no byte is joined with another or dropped.
    const std::string text = m_librarian->copyText();
    if (!text.empty())
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

void SysExLibrarianDialog::pasteClicked()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // The flag tells the librarian a clipboard without text from one holding an empty text, since
    // both arrive as an empty string.
    const bool hasText = mime && mime->hasText();
    const std::string text = hasText ? mime->text().toStdString() : std::string();
    m_librarian->paste(hasText, text);
}

// ---------------------------------------------------------------------------------------
// Customize

SysExCustomizeDialog::SysExCustomizeDialog(QWidget *parent, std::string settingsFile,
                                           const SysExCustomizeValues &values, int ports,
                                           std::function<void()> help)
    : QDialog(parent), m_settingsFile(std::move(settingsFile)), m_values(values)
{
    setObjectName(QStringLiteral("SysExecCust"));
    setWindowTitle(QStringLiteral("MIDI System Exclusive Customize"));
    auto *layout = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    auto *listLabel = new QLabel(QStringLiteral("&List:"), this);
    m_listBox = new QListWidget(this);
    m_listBox->setObjectName(idName(ID_SX_REQUEST_LIST));
    m_listBox->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * (sysex::kTitleChars * 2 / 3) + 24);
    m_listBox->setMinimumHeight(fontMetrics().height() * 10);
    listLabel->setBuddy(m_listBox);
    left->addWidget(listLabel);
    left->addWidget(m_listBox, 1);
    layout->addLayout(left, 1);

    auto *form = new QGridLayout;
    int row = 0;
    // Adds a labelled row and moves row on by one. The label's buddy makes its mnemonic jump to
    // the field, and a spin button is placed right against its edit field.
    auto addRow = [&](const QString &text, QWidget *field, QWidget *spin = nullptr) {
        auto *label = new QLabel(text, this);
        label->setBuddy(field);
        form->addWidget(label, row, 0);
        if (spin) {
            auto *pair = new QHBoxLayout;
            pair->setSpacing(0);
            pair->addWidget(field);
            pair->addWidget(spin);
            pair->addStretch(1);
            form->addLayout(pair, row, 1);
        } else {
            form->addWidget(field, row, 1);
        }
        ++row;
    };
    m_title = new QLineEdit(this);
    m_title->setObjectName(idName(ID_SXC_TITLE));
    m_title->setMaxLength(sysex::kTitleChars);
    m_title->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("FM MIDI Synth All Banks")) + 16);
    addRow(QStringLiteral("&Title:"), m_title);
    m_request = new QLineEdit(this);
    m_request->setObjectName(idName(ID_SXC_REQUEST));
    m_request->setMaxLength(sysex::kTypedRequestChars);
    m_request->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("F0 41 10 42 11 48 00 00 00 1D 10 0B F7 ")) + 16);
    addRow(QStringLiteral("&Sys Exec:"), m_request);

    auto *buttons = new QHBoxLayout;
    auto *newButton = new QPushButton(QStringLiteral("&New"), this);
    newButton->setObjectName(idName(ID_SXC_NEW));
    auto *deleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    deleteButton->setObjectName(idName(ID_SXC_DELETE));
    for (QPushButton *b : {newButton, deleteButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    // This row is added without addRow(), so it has to advance the counter itself, or the
    // extension row would land on top of it.
    form->addLayout(buttons, row++, 1);

    m_extension = new QLineEdit(QString::fromStdString(values.extension), this);
    m_extension->setObjectName(idName(ID_SXC_EXTENSION));
    m_extension->setMaxLength(3);
    m_extension->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("WWWW")) + 12);
    addRow(QStringLiteral("&File Extension:"), m_extension);

    // Returns the spin button only; its edit field is reached through buddy(), as the addRow()
    // calls below do. The stored value is brought into the range first, so a delay of 5000 appears
    // as 1000, and that is also what accept() takes over.
    auto makeSpin = [this](int editId, int spinId, int minimum, int maximum, int value) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(idName(editId));
        edit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        const int height = edit->sizeHint().height();
        auto *spin = new QVSpinButton(kSpinStyle, QRect(0, 0, 15, height), this, spinId);
        spin->setObjectName(idName(spinId));
        spin->setFixedSize(15, height);
        spin->setBuddy(edit);
        spin->setRange(minimum, maximum);
        spin->setPosition(std::clamp(value, minimum, maximum));
        return spin;
    };
    m_delay = makeSpin(ID_SXC_DELAY, ID_SXC_DELAY_SPIN, 0, 1000, values.delayMs);
    addRow(QStringLiteral("D&elay Time (msec):"), m_delay->buddy(), m_delay);
    // Ports are stored from 0 and shown from 1, so a stored 2 appears as 3, and accept() takes the
    // 1 off again. With no output ports the upper limit is still 1, which keeps the range valid.
    m_port = makeSpin(ID_SXC_PORT, ID_SXC_PORT_SPIN, 1, std::max(ports, 1), values.port + 1);
    addRow(QStringLiteral("&Port:"), m_port->buddy(), m_port);
    form->setRowStretch(row, 1);
    layout->addLayout(form);

    auto *right = new QVBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(idName(1));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(idName(2));
    cancel->setAutoDefault(false);
    auto *helpButton = new QPushButton(QStringLiteral("&Help"), this);
    helpButton->setObjectName(idName(ID_SXC_HELP));
    helpButton->setAutoDefault(false);
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addWidget(helpButton);
    right->addStretch(1);
    layout->addLayout(right);

    connect(ok, &QPushButton::clicked, this, &SysExCustomizeDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The function is captured by value because the constructor's parameter is gone by the time of
    // a click. Calling an empty std::function would throw, hence the test.
    connect(helpButton, &QPushButton::clicked, this, [help] {
        if (help)
            help();
    });
    // textEdited, unlike textChanged, is not emitted for setText(), so refresh() can fill the two
    // fields without its text coming back into m_list as typing.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &t) { m_list.typeTitle(t.toStdString()); });
    connect(m_request, &QLineEdit::textEdited, this, [this](const QString &t) { m_list.typeRequest(t.toStdString()); });
    // refresh() also moves the current row, and clearing the list reports row -1. Neither is a
    // choice by the user, so both are ignored; otherwise refresh() would select and call itself
    // again.
    connect(m_listBox, &QListWidget::currentRowChanged, this, [this](int rowNow) {
        if (m_refreshing || rowNow < 0)
            return;
        // select() can refuse to leave the entry being edited. The refresh that follows then moves
        // the highlight back to the row m_list still holds as its selection.
        if (!m_list.select(rowNow))
            refused();
        refresh();
    });
    connect(newButton, &QPushButton::clicked, this, [this] {
        if (!m_list.newEntry()) {
            refused();
            refresh();
            return;
        }
        refresh();
        m_title->setFocus();
    });
    // When nothing was deleted, the widgets still match m_list and need no refresh.
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (m_list.deleteEntry())
            refresh();
    });

    m_list.open(m_settingsFile);
    refresh();
    m_listBox->setFocus();
}

void SysExCustomizeDialog::refresh()
{
    m_refreshing = true;
    const auto &entries = m_list.entries();
    // Only the titles show: the request stays behind the tab, far to the right.
    bool same = m_listBox->count() == int(entries.size());
    for (int i = 0; same && i < m_listBox->count(); ++i)
        same = m_listBox->item(i)->data(Qt::UserRole).toString().toStdString() == entries[size_t(i)];
    if (!same) {
        m_listBox->clear();
        for (const std::string &e : entries) {
            auto *item = new QListWidgetItem(QString::fromStdString(sysex::CustomizeList::split(e).name), m_listBox);
            item->setData(Qt::UserRole, QString::fromStdString(e));
        }
    }
    // This has to happen while m_refreshing is set, since it emits currentRowChanged.
    m_listBox->setCurrentRow(m_list.selection());
    m_title->setText(QString::fromStdString(m_list.titleField()));
    m_request->setText(QString::fromStdString(m_list.requestField()));
    m_refreshing = false;
}

void SysExCustomizeDialog::refused()
{
    QApplication::beep();
    refresh();
    // m_list knows which of its two fields was at fault, so the focus goes there. It is set after
    // refresh(), once the widgets show the entry that was refused.
    QLineEdit *field = m_list.focus() == sysex::CustomizeList::Focus::Request ? m_request : m_title;
    // The text the user typed stays in the field to be corrected.
    field->setFocus();
}

void SysExCustomizeDialog::accept()
{
    std::vector<sysex::RequestEntry> entries;
    // finish() hands over the entries only if it accepts the one being edited. On refusal the
    // dialog stays open, and neither the file nor m_values has been touched.
    if (!m_list.finish(entries)) {
        refused();
        return;
    }
    // Override cursors are stacked, so this one needs its matching restore after the write, or the
    // wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sysex::WriteRequests(m_settingsFile, entries);
    QApplication::restoreOverrideCursor();
    // m_values changes only on this path, and RunSysExCommand() reads it only after Accepted, so
    // Cancel leaves the settings as they were.
    m_values.extension = m_extension->text().left(3).toStdString();
    m_values.delayMs = m_delay->position();
    m_values.port = m_port->position() - 1;
    QDialog::accept();
}

void SysExCustomizeDialog::showEvent(QShowEvent *event)
{
    fitCaption(this);
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---------------------------------------------------------------------------------------

void RunSysExCommand(int command, QWidget *parent, transport::Transport &transport, files::FileChooser &chooser,
                     const std::function<void(int)> &help)
{
    sequencer::SettingsState &settings = sequencer::Settings();
    auto &e = settings.editor;
    const std::string file = platform::SettingsFilePath();
    // Command 162 opens the librarian, and any other value goes on to Customize.
    if (command == 162) {
        // Declared before the dialog so that it is destroyed after it: the dialog's librarian
        // works through this session.
        TransportLibrarianSession session(transport);
        SysExLibrarianDialog dialog(parent, session, chooser, file);
        // The order here is size, port, delay, whereas SysExCustomizeValues below takes extension,
        // delay, port, size. Several of these are plain numbers, so a mix-up could compile
        // unnoticed.
        if (!dialog.openBuffer({e.SysExSize, e.SysXPort, e.SXDelay}))
            return;
        dialog.exec();
        return;
    }
    const SysExCustomizeValues values{e.SXExt, e.SXDelay, e.SysXPort, e.SysExSize};
    SysExCustomizeDialog dialog(parent, file, values, transport::CurrentEngineInfo().outputPorts(),
                                [help] { help(163); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const SysExCustomizeValues &v = dialog.values();
    // Each setting is compared before it is stored, so that pressing Ok without a change does not
    // mark the settings as dirty.
    if (v.extension != e.SXExt) {
        // SXExt is a fixed array; snprintf cuts the text to fit and always ends it with a zero
        // byte.
        std::snprintf(e.SXExt, sizeof e.SXExt, "%s", v.extension.c_str());
        settings.SettingsDirty = true;
    }
    if (v.delayMs != e.SXDelay) {
        // The spin button's range ends at 1000, which fits easily into 16 bits.
        e.SXDelay = int16_t(v.delayMs);
        settings.SettingsDirty = true;
    }
    if (v.port != e.SysXPort) {
        e.SysXPort = int16_t(v.port);
        settings.SettingsDirty = true;
    }
}

} // namespace windows

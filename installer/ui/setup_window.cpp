/*
 * Runs the installer as one fixed sequence of modal dialogs over a full-screen gradient
 * background. SetupWindow::run drives it: read the description, welcome, choose a directory and
 * create its tree, copy files, add the menu, report. The window passes itself to the directory and
 * file steps as their InstallUi, so they report progress and ask questions through the same
 * object. Progress calls reach the screen only while m_progress points at the dialog living on
 * run's stack, so run clears that pointer before it returns. The work shares the GUI thread, and
 * cancelRequested is where pending clicks and repaints get handled during it.
 */
#include "setup_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace setup {

namespace {

constexpr int kDirectoryChars = 255; // a full path; the file system's own limit applies

// Decodes the string as UTF-8, the encoding toStdString produces, so a path survives the trip into
// an edit field and back.
QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Used for both measuring and painting the title. titleRect would no longer match the drawn text
// if the two used different fonts.
QFont titleFont()
{
    QFont font(QStringLiteral("Times New Roman"), 44);
    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    return font;
}

// The click ends the dialog's exec() with Accepted or Rejected, which is how the callers tell Ok
// from Cancel. The dialog owns the button as its parent.
QPushButton *button(const QString &text, QDialog *dialog, bool accept)
{
    auto *b = new QPushButton(text, dialog);
    QObject::connect(b, &QPushButton::clicked, dialog, accept ? &QDialog::accept : &QDialog::reject);
    return b;
}

// The stretch on either side keeps the buttons centred. The row has no parent until the caller
// passes it to addLayout, which takes ownership.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *b : buttons)
        row->addWidget(b);
    row->addStretch();
    return row;
}

// A word-wrapping label has no single natural width, so the minimum of 48 average characters gives
// the dialogs a steady shape. It is measured in the label's own font and so follows the user's
// font size.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 48);
    return label;
}

} // namespace

// ---- Meter ---------------------------------------------------------------------------

SetupMeter::SetupMeter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QVSetupMeter"));
}

// update() only queues a repaint. During a running step the new value appears when events are next
// processed, and a range and position set together cost one paint.
void SetupMeter::setRange(int range)
{
    m_range = range;
    update();
}

void SetupMeter::setPosition(int position)
{
    m_position = position;
    update();
}

// The product is formed in 64 bits because position x 100 can exceed an int: 30,000,000 x 100 is
// 3,000,000,000. The division truncates, so 2 of 3 gives 66. A position beyond the range gives
// more than 100.
int SetupMeter::percent() const
{
    return int(qint64(m_position) * 100 / (m_range == 0 ? 1 : m_range));
}

// Wide enough for six copies of the longest usual text, with 8 pixels of height beyond the text
// line.
QSize SetupMeter::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 6, fontMetrics().height() + 8);
}

void SetupMeter::paintEvent(QPaintEvent *)
{
    // Blue text on white; the filled part in blue with the text in white over it.
    QPainter p(this);
    const QRect r = rect();
    // Clamped because percent() itself has no upper or lower limit. At 37% a meter 200 pixels wide
    // fills 74 of them.
    const int filled = std::clamp(r.width() * percent() / 100, 0, r.width());
    const QString text = QStringLiteral("%1%").arg(percent());
    p.fillRect(r, Qt::white);
    p.setPen(Qt::blue);
    p.drawText(r, Qt::AlignCenter, text);
    // Everything is drawn a second time in the opposite colours, clipped to the filled part. A
    // digit that straddles the edge therefore changes colour exactly there, and both passes must
    // use the same rectangle and alignment.
    p.setClipRect(QRect(0, 0, filled, r.height()));
    p.fillRect(r, Qt::blue);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
    p.setClipping(false);
    p.setPen(Qt::black);
    // A one-pixel outline extends one pixel past the given width and height, so the rectangle is
    // shrunk to keep the right and bottom edges inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// ---- Background ------------------------------------------------------------------------

SetupBackground::SetupBackground(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QVSetupMainClass"));
}

// Computed from the current window size on each call, so painting and dialog placement agree after
// a resize. A height of 1080 puts the top at 45.
QRect SetupBackground::titleRect() const
{
    const QFontMetrics fm(titleFont());
    const int w = fm.horizontalAdvance(QStringLiteral("Quaverly"));
    return QRect((width() - w) / 2, height() / 24, w, fm.height());
}

void SetupBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int band = 0; band < 64; ++band) {
        // Each band ends where the next begins, since both edges come from the same formula;
        // rounding leaves no gaps. With a height of 100, band 0 covers row 0 and band 1 covers
        // rows 1 and 2. The blue falls from 255 in band 0 to 3 in band 63.
        const int top = height() * band / 64, bottom = height() * (band + 1) / 64;
        p.fillRect(QRect(0, top, width(), bottom - top), QColor(0, 0, bandBlue(band)));
    }
    p.setFont(titleFont());
    const QRect title = titleRect();
    p.setPen(Qt::black);
    // The black copy, shifted up and left, must come first so that the white title covers it and
    // leaves only a shadow edge.
    p.drawText(title.translated(-3, -3), Qt::AlignCenter, QStringLiteral("Quaverly"));
    p.setPen(Qt::white);
    p.drawText(title, Qt::AlignCenter, QStringLiteral("Quaverly"));
}

// ---- Progress ----------------------------------------------------------------------------

ProgressDialog::ProgressDialog(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("progress"));
    setWindowTitle(caption);
    m_step = new QLabel(this);
    m_item = new QLabel(this);
    // Reserves room for 48 average characters, so the dialog is not sized to the empty label it
    // starts with.
    m_item->setMinimumWidth(m_item->fontMetrics().averageCharWidth() * 48);
    m_meter = new SetupMeter(this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_step);
    layout->addWidget(m_item);
    layout->addWidget(m_meter);
    layout->addLayout(buttonRow({m_cancel}));
    // The button's enabled state doubles as the cancel flag. The question runs its own event loop
    // inside this handler, so a step that is processing events waits here until it is answered.
    // Answering No leaves the button enabled and the step carries on.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        const auto answer = QMessageBox::question(this, windowTitle(), QString::fromUtf8(text::kConfirmCancel),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            m_cancel->setEnabled(false); // the running step reads this as the request to stop
    });
}

bool ProgressDialog::cancelled() const
{
    return !m_cancel->isEnabled();
}

// ---- The steps ------------------------------------------------------------------------------

SetupWindow::SetupWindow(const QString &sourceRoot, const DesktopFolders &folders)
    : m_sourceRoot(sourceRoot.toStdString()), m_folders(folders)
{
    // The window covers the screen as a backdrop, so it has no frame. The caption stays "Setup"
    // until run has read an application name.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Setup"));
    m_caption = QStringLiteral("Setup");
}

// Call this once the dialog's contents are complete, because the position depends on its final
// size. In a window 1080 high, a dialog 300 high goes to y = 390. One 900 high would start at 90,
// so with a title ending at 130 it moves down to 138.
void SetupWindow::place(QWidget *dialog)
{
    // Centred across, below the title (centred up and down when that leaves the title free).
    dialog->adjustSize();
    const QRect title = titleRect();
    // Dialogs are top-level windows and move() takes screen coordinates for them, so the offsets
    // within this window are added to its own screen origin.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int y = (height() - dialog->height()) / 2;
    if (y < title.bottom() + 8)
        y = title.bottom() + 8;
    dialog->move(origin.x() + (width() - dialog->width()) / 2, origin.y() + y);
}

void SetupWindow::message(const QString &text)
{
    // The parameter named text does not hide the namespace text here, since a name before :: is
    // looked up only among namespaces and types.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(text::kCaption), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("message"));
    box.exec();
}

// No is the default button, so pressing Enter without reading continues the installation. Only an
// explicit Yes returns true.
bool SetupWindow::confirmCancel(QWidget *over)
{
    return QMessageBox::question(over, m_caption, QString::fromUtf8(text::kConfirmCancel),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Returns false for Cancel and for closing the dialog alike; run then ends without a further
// question, as nothing has been installed yet.
bool SetupWindow::welcome()
{
    QDialog d(this);
    d.setObjectName(QStringLiteral("welcome"));
    d.setWindowTitle(m_caption);
    auto *layout = new QVBoxLayout(&d);
    auto *heading = new QLabel(QStringLiteral("Quaverly Setup"), &d);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(wrapped(QStringLiteral("Welcome to Quaverly Setup!"), &d));
    layout->addWidget(wrapped(QStringLiteral("Setup will install Quaverly onto your disk.  A program group will also "
                                             "be created for you."),
                              &d));
    QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
    ok->setDefault(true);
    layout->addLayout(buttonRow({ok, button(QStringLiteral("Cancel"), &d, false)}));
    place(&d);
    return d.exec() == QDialog::Accepted;
}

// Returns the trimmed text as typed, not expanded, or nothing when the dialog is cancelled. The
// caller expands it and keeps the typed form as the preset for another round.
std::optional<QString> SetupWindow::askDirectory(const QString &preset)
{
    QDialog d(this);
    d.setObjectName(QStringLiteral("directory"));
    d.setWindowTitle(m_caption);
    auto *layout = new QVBoxLayout(&d);
    layout->addWidget(wrapped(QStringLiteral("Setup will install Quaverly into the following directory."), &d));
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Directory:"), &d);
    auto *edit = new QLineEdit(preset, &d);
    edit->setObjectName(QStringLiteral("path"));
    edit->setMaxLength(kDirectoryChars);
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit);
    layout->addLayout(row);
    QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
    ok->setDefault(true);
    // textChanged fires only on later edits, so the state for the preset has to be set here. Text
    // made only of blanks counts as empty, matching the trim on return.
    ok->setEnabled(!preset.trimmed().isEmpty());
    connect(edit, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.trimmed().isEmpty()); });
    layout->addLayout(buttonRow({ok, button(QStringLiteral("Cancel"), &d, false)}));
    place(&d);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text().trimmed();
}

// Asks until a path is accepted or cancelling is confirmed. Declining the confirmation builds a
// new dialog, which starts again from root and not from what was typed. The returned path has been
// through ExpandDirectory; an empty optional means the user gave up.
std::optional<std::string> SetupWindow::askDisk(const std::string &label, const std::string &root)
{
    for (;;) {
        QDialog d(this);
        d.setObjectName(QStringLiteral("disk"));
        d.setWindowTitle(m_caption);
        auto *layout = new QVBoxLayout(&d);
        layout->addWidget(wrapped(QStringLiteral("Setup needs the following disk:"), &d));
        auto *name = new QLabel(qs(label), &d);
        name->setObjectName(QStringLiteral("label"));
        layout->addWidget(name);
        auto *edit = new QLineEdit(qs(root), &d);
        edit->setObjectName(QStringLiteral("path"));
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
        layout->addWidget(edit);
        QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
        ok->setDefault(true);
        layout->addLayout(buttonRow({ok, button(QStringLiteral("Cancel"), &d, false)}));
        place(&d);
        QApplication::beep();
        if (d.exec() == QDialog::Accepted)
            return ExpandDirectory(edit->text().trimmed().toStdString());
        if (confirmCancel(this))
            return std::nullopt;
    }
}

// Loops only for Abort: if the confirmation is declined, a new dialog appears with the default
// choice selected again. Install and Skip return at once.
InstallUi::Conflict SetupWindow::askConflict(const std::string &file, const char *reason)
{
    for (;;) {
        QDialog d(this);
        d.setObjectName(QStringLiteral("conflict"));
        d.setWindowTitle(m_caption);
        auto *layout = new QVBoxLayout(&d);
        layout->addWidget(wrapped(QStringLiteral("Setup cannot install the following file:"), &d));
        auto *name = new QLabel(qs(file), &d);
        name->setObjectName(QStringLiteral("file"));
        layout->addWidget(name);
        auto *why = wrapped(QString::fromUtf8(reason), &d);
        why->setObjectName(QStringLiteral("reason"));
        layout->addWidget(why);
        auto *group = new QButtonGroup(&d);
        // The index serves as the button id, so the order here must match the tests on choice
        // below: 0 installs, 1 skips, 2 aborts.
        const char *choices[] = {"&Install the file anyway.", "&Do not install this file.", "&Abort Setup."};
        for (int i = 0; i < 3; ++i) {
            auto *radio = new QRadioButton(QString::fromUtf8(choices[i]), &d);
            radio->setObjectName(QStringLiteral("choice%1").arg(i));
            group->addButton(radio, i);
            layout->addWidget(radio);
        }
        // Skipping is the preset, so accepting the dialog unread leaves the existing situation
        // alone. A preset also means checkedId() is never -1.
        group->button(1)->setChecked(true);
        QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
        ok->setDefault(true);
        layout->addLayout(buttonRow({ok}));
        place(&d);
        // The result is ignored because the selected radio button carries the answer. Closing the
        // dialog with Escape therefore counts as the choice selected at that moment.
        d.exec();
        const int choice = group->checkedId();
        if (choice == 0)
            return Conflict::Install;
        if (choice == 1)
            return Conflict::Skip;
        if (confirmCancel(this))
            return Conflict::Abort;
    }
}

// Works like askConflict, but presets another attempt, since the user may close the program that
// holds the file while this dialog is open.
InstallUi::InUse SetupWindow::askInUse(const std::string &file)
{
    for (;;) {
        QDialog d(this);
        d.setObjectName(QStringLiteral("inuse"));
        d.setWindowTitle(m_caption);
        auto *layout = new QVBoxLayout(&d);
        layout->addWidget(wrapped(QStringLiteral("Setup cannot install the following file because it is in use:"), &d));
        auto *name = new QLabel(qs(file), &d);
        name->setObjectName(QStringLiteral("file"));
        layout->addWidget(name);
        auto *group = new QButtonGroup(&d);
        const char *choices[] = {"A&ttempt to install the file again.", "&Do not install this file", "&Abort Setup."};
        for (int i = 0; i < 3; ++i) {
            auto *radio = new QRadioButton(QString::fromUtf8(choices[i]), &d);
            radio->setObjectName(QStringLiteral("choice%1").arg(i));
            group->addButton(radio, i);
            layout->addWidget(radio);
        }
        group->button(0)->setChecked(true);
        QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
        ok->setDefault(true);
        layout->addLayout(buttonRow({ok}));
        place(&d);
        d.exec();
        const int choice = group->checkedId();
        if (choice == 0)
            return InUse::Retry;
        if (choice == 1)
            return InUse::Skip;
        if (confirmCancel(this))
            return InUse::Abort;
    }
}

// Unlike the radio button dialogs, Abort takes effect here without a confirmation. Any answer
// other than Retry or Ignore is treated as Abort.
InstallUi::Error SetupWindow::askError(const std::string &text)
{
    QMessageBox box(QMessageBox::Warning, m_caption, qs(text), QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                    this);
    box.setObjectName(QStringLiteral("error"));
    const int answer = box.exec();
    if (answer == QMessageBox::Retry)
        return Error::Retry;
    if (answer == QMessageBox::Ignore)
        return Error::Ignore;
    return Error::Abort;
}

// Text sent while no progress dialog is registered is dropped; the same holds for setItem and
// setMeter.
void SetupWindow::setStep(const std::string &text)
{
    if (m_progress)
        m_progress->step()->setText(qs(text));
}

void SetupWindow::setItem(const std::string &text)
{
    if (m_progress)
        m_progress->item()->setText(qs(text));
}

void SetupWindow::setMeter(int position, int range)
{
    if (m_progress) {
        m_progress->meter()->setRange(range);
        m_progress->meter()->setPosition(position);
    }
}

// Processing events here delivers the click on Cancel and repaints the labels and meter. A step
// that went long without calling this would look frozen and could not be stopped. Once cancelling
// is confirmed the answer stays true, because nothing enables the button again.
bool SetupWindow::cancelRequested()
{
    QApplication::processEvents();
    return m_progress && m_progress->cancelled();
}

// Creates the group first, then its items in order, and stops at the first failure without
// removing what was already added. Needs m_inf and m_dest filled in, and m_progress still set for
// its progress to show.
bool SetupWindow::addToMenu()
{
    setStep(text::kAddingGroup);
    setItem(text::kCreatingGroup);
    if (!CreateGroup(m_inf, m_folders))
        return false;
    setItem(text::kAddingIcons);
    int position = 0;
    setMeter(0, int(m_inf.menuItems.size()));
    for (const MenuItem &item : m_inf.menuItems) {
        if (!AddItem(item, m_inf, m_dest, m_folders))
            return false;
        // Counts an item only after it was added: four items show 25, 50, 75 and 100%. An empty
        // list leaves the meter at 0 of 0, which percent() shows as 0%.
        setMeter(++position, int(m_inf.menuItems.size()));
    }
    // Done once after the last item instead of per item, and not reached when an item fails.
    RefreshDesktopDatabases(m_folders);
    return true;
}

// A failure to add the icons changes only the first sentence; the installation still counts as
// complete.
void SetupWindow::finalMessage(bool iconsAdded)
{
    QDialog d(this);
    d.setObjectName(QStringLiteral("final"));
    d.setWindowTitle(m_caption);
    auto *layout = new QVBoxLayout(&d);
    auto *result = wrapped(QString::fromUtf8(iconsAdded ? text::kInstalled : text::kInstalledNoIcons), &d);
    result->setObjectName(QStringLiteral("result"));
    layout->addWidget(result);
    layout->addWidget(wrapped(QString::fromUtf8(text::kConfigure), &d));
    layout->addWidget(wrapped(QString::fromUtf8(text::kEnjoy), &d));
    QPushButton *ok = button(QStringLiteral("Ok"), &d, true);
    ok->setDefault(true);
    layout->addLayout(buttonRow({ok}));
    place(&d);
    d.exec();
}

// Returns 1 for every early end and 0 once the files are in place, even if the menu entries
// failed.
int SetupWindow::run()
{
    // Step 1: the first dialog while the description is read.
    QDialog init(this);
    init.setObjectName(QStringLiteral("initializing"));
    init.setWindowTitle(m_caption);
    auto *initLayout = new QVBoxLayout(&init);
    initLayout->addWidget(new QLabel(QStringLiteral("Initializing Setup\nPlease wait..."), &init));
    place(&init);
    init.show();
    // show() alone paints nothing until events are processed, and reading the description blocks
    // the thread, so the dialog gets its chance to appear here.
    QApplication::processEvents();

    // Step 2: the description.
    const auto inf = ReadSetupInf(m_sourceRoot);
    init.hide();
    if (!inf) {
        message(QString::fromStdString(Format(text::kInfMissing, "SETUP.INF")));
        return 1;
    }
    m_inf = *inf;
    // Every dialog built from here on carries the application's name; with an empty name the
    // caption remains "Setup".
    if (!m_inf.appName.empty())
        m_caption = qs(m_inf.appName);

    // Step 3: welcome.
    if (!welcome())
        return 1;

    // Step 4: the destination, its free space and its directory tree.
    ProgressDialog progress(m_caption, this);
    // Registers a stack object, so each return below first sets the pointer back to null.
    // Otherwise the window would keep an address that is no longer valid.
    m_progress = &progress;
    QString typed = qs(ExpandDirectory(m_inf.defDir));
    // Repeats until the directory tree exists. Too little space or a directory that cannot be
    // created leads back to the question, while cancelling ends the run.
    for (;;) {
        const auto chosen = askDirectory(typed);
        if (!chosen) {
            m_progress = nullptr;
            return 1;
        }
        // The next round offers the path as the user typed it, while m_dest takes the expanded
        // form used for the work.
        typed = *chosen;
        m_dest = ExpandDirectory(chosen->toStdString());
        const auto free = FreeSpaceOf(m_dest);
        // When the free space cannot be determined, the check is skipped and the installation goes
        // on. Having exactly the needed amount passes: with 5000 needed, 4999 is refused and 5000
        // accepted.
        if (free && free->kilobytes < (unsigned long long)m_inf.spaceNeededK) {
            message(qs(LowSpaceMessage(*free, m_inf.spaceNeededK)));
            continue;
        }
        // Controls only whether the dialog is visible. The step's progress calls go to it either
        // way, since m_progress is already set.
        if (m_inf.showSubDirCreateStats) {
            place(&progress);
            progress.show();
        }
        std::string failed;
        const StepResult tree = CreateDirectoryTree(m_inf, m_dest, *this, &failed);
        progress.hide();
        if (tree == StepResult::Cancelled) {
            message(QString::fromUtf8(text::kNotInstalled));
            m_progress = nullptr;
            return 1;
        }
        if (tree == StepResult::Done)
            break;
        // Reached for any result other than Cancelled or Done; failed names the directory shown in
        // the message.
        message(qs(Format(text::kCannotCreateDir, failed)));
    }

    // Step 5: the files, then the menu.
    place(&progress);
    progress.show();
    // Anything but Done ends the run with the same message, so the menu is not touched unless the
    // file step finished.
    const StepResult files = InstallFiles(m_inf, m_sourceRoot, m_dest, *this);
    if (files != StepResult::Done) {
        progress.hide();
        message(QString::fromUtf8(text::kNotInstalled));
        m_progress = nullptr;
        return 1;
    }
    // Runs before the progress dialog is hidden and unregistered, so that the group and icon steps
    // still appear in it.
    const bool iconsAdded = addToMenu();
    progress.hide();
    m_progress = nullptr;
    finalMessage(iconsAdded);
    return 0;
}

} // namespace setup

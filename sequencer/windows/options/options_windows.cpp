/*
 * Builds the Preferences, Note Colours and Welcome dialogs and the logo window, and runs the first
 * two and About modally. A dialog fills its fields from the settings in its constructor; the Run
 * functions write them back after Ok, so Cancel leaves the settings as they were. The logo window
 * serves both start-up and About: relayout computes its geometry, which paintEvent then draws
 * from, so a change to its texts needs a new relayout first. Control ids are kept as decimal
 * object names on the widgets.
 */
#include "windows/options/options_windows.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "qvlylib/bitmap.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "qvlylib/spin_button.h"
#include "song/song.h"
#include "transport/engine_check.h"
#include "windows/qt_adapters.h"

namespace windows {

using namespace options;

namespace {

constexpr quint32 kSpinStyle = SPS_VERTICAL | SPS_QUIETLIMIT | SPS_UPINCREASES | SPS_BUDDY | SPS_ATTACH;

// A number field with its spin button, range and value; the pair sits in one row.
QVSpinButton *spinField(QWidget *parent, int fieldId, int spinId, int minimum, int maximum, int value,
                        QHBoxLayout *row)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(fieldId));
    // The width follows the largest value: a maximum of 255 gives room for six zeros plus 8
    // pixels, a maximum of 8 for four zeros plus 8.
    const int digits = int(QString::number(maximum).size());
    edit->setFixedWidth(parent->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 3) + 8);
    const int height = edit->sizeHint().height();
    auto *spin = new QVSpinButton(kSpinStyle, QRect(0, 0, 15, height), parent, spinId);
    spin->setObjectName(QString::number(spinId));
    spin->setFixedSize(15, height);
    spin->setBuddy(edit);
    spin->setRange(minimum, maximum);
    // The range is set first and the start value clamped to it, so a stored value outside the
    // range starts at the nearer end.
    spin->setPosition(std::clamp(value, minimum, maximum));
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(spin);
    row->addStretch(1);
    // Only the spin button is returned; callers reach the edit field through its buddy().
    return spin;
}

// Ok (default), Cancel and Help on one row at the bottom.
void addButtons(QDialog *dialog, QBoxLayout *layout, std::function<void()> help)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Ok"), dialog);
    ok->setObjectName(QString::number(ID_OK));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QString::number(ID_CANCEL));
    auto *helpButton = new QPushButton(QStringLiteral("&Help"), dialog);
    helpButton->setObjectName(QString::number(ID_HELP));
    for (QPushButton *b : {ok, cancel, helpButton})
        row->addWidget(b);
    layout->addLayout(row);
    // Ok and Cancel only end the dialog with a result. Storing is left to the code that called
    // exec().
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The callback is captured by value because the lambda outlives this function. It may be
    // empty, and calling an empty std::function throws, hence the test.
    QObject::connect(helpButton, &QPushButton::clicked, dialog, [help] {
        if (help)
            help();
    });
}

// The value comes from the spin button's position, not from the text of the edit field.
int spinValue(QVSpinButton *spin) { return spin->position(); }

} // namespace

// ---- Preferences ----------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(std::function<void()> help, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Options Preferences"));
    // These values are already clamped, so they can be used directly as a combo index and as spin
    // positions.
    const Preferences p = PreferencesOf(sequencer::Settings().editor);
    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);

    auto *patchLabel = new QLabel(QStringLiteral("&Patches start at:"), this);
    // Only this button is kept as a member. Both radio buttons have the same parent, which makes
    // them exclusive, so values() can take "0 not checked" to mean 1.
    m_zero = new QRadioButton(QStringLiteral("0"), this);
    m_zero->setObjectName(QString::number(ID_PATCH_BASE_0));
    auto *one = new QRadioButton(QStringLiteral("1"), this);
    one->setObjectName(QString::number(ID_PATCH_BASE_1));
    (p.patchBase == 0 ? m_zero : one)->setChecked(true);
    // The label's shortcut leads to the button that is checked now, so using it does not switch
    // the choice.
    patchLabel->setBuddy(p.patchBase == 0 ? m_zero : one);
    auto *radios = new QHBoxLayout;
    radios->addWidget(m_zero);
    radios->addWidget(one);
    radios->addStretch(1);
    grid->addWidget(patchLabel, 0, 0);
    grid->addLayout(radios, 0, 1);

    auto *octaveRow = new QHBoxLayout;
    m_octave = spinField(this, ID_OCTAVE, ID_OCTAVE_SPIN, kOctaveMin, kOctaveMax, p.octave, octaveRow);
    auto *octaveLabel = new QLabel(QStringLiteral("&Middle C Octave:"), this);
    octaveLabel->setBuddy(m_octave->buddy());
    grid->addWidget(octaveLabel, 1, 0);
    grid->addLayout(octaveRow, 1, 1);

    auto *velocityRow = new QHBoxLayout;
    m_velocity = spinField(this, ID_VELOCITY, ID_VELOCITY_SPIN, kVelocityScaleMin, kVelocityScaleMax,
                           p.velocityScale, velocityRow);
    auto *velocityLabel = new QLabel(QStringLiteral("&Velocity Scale:"), this);
    velocityLabel->setBuddy(m_velocity->buddy());
    grid->addWidget(velocityLabel, 2, 0);
    grid->addLayout(velocityRow, 2, 1);

    m_format = new QComboBox(this);
    m_format->setObjectName(QString::number(ID_TIME_FORMAT));
    // The index of an entry is the TimeFmt value that gets stored, so the order of
    // kTimeFormatTexts must not change.
    for (const char *text : kTimeFormatTexts)
        m_format->addItem(QString::fromLatin1(text));
    m_format->setCurrentIndex(p.timeFormat);
    auto *formatLabel = new QLabel(QStringLiteral("&Time Format:"), this);
    formatLabel->setBuddy(m_format);
    grid->addWidget(formatLabel, 3, 0);
    grid->addWidget(m_format, 3, 1, Qt::AlignLeft);

    addButtons(this, outer, std::move(help));
    // Ties the dialog to the size its layout asks for, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
}

Preferences PreferencesDialog::values() const
{
    // The order is that of the fields of Preferences: patch base, octave, velocity scale, time
    // format.
    return {m_zero->isChecked() ? 0 : 1, spinValue(m_octave), spinValue(m_velocity), m_format->currentIndex()};
}

// Writes the settings but does not tell the song; the caller has to act on the returned flags, as
// RunPreferences does.
PreferencesChange PreferencesDialog::store() const { return StorePreferences(sequencer::Settings(), values()); }

void PreferencesDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centring waits until the dialog is shown, since its layout has not yet given it its final
    // size in the constructor.
    CentreWindow(this);
}

bool RunPreferences(song::Song &song, std::function<void()> help, QWidget *parent)
{
    PreferencesDialog dialog(std::move(help), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // From here on the result is true even if nothing was changed: it says that the dialog ended
    // with Ok.
    const PreferencesChange change = dialog.store();
    // A new velocity scale also refreshes the song's windows, with the time format as it stands. A
    // new patch base or octave alone is stored without a notification.
    if (change.timeFormat || change.velocityScale)
        ShowTimesInFormat(song, sequencer::Settings().editor.TimeFmt);
    return true;
}

// ---- Note Colours -----------------------------------------------------------------------

NoteColoursDialog::NoteColoursDialog(std::function<void()> help, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NoteColour"));
    setWindowTitle(QStringLiteral("Note Colours"));
    const std::array<sequencer::Rgb, 4> colours = NoteColoursOf(sequencer::Settings().editor);
    auto *outer = new QVBoxLayout(this);
    // Field ids run 1135, 1137, ... and spin ids 1134, 1136, ... row by row.
    int id = 1134;
    for (int group = 0; group < 2; ++group) {
        auto *box = new QGroupBox(group == 0 ? QStringLiteral("Normal Notes:") : QStringLiteral("Accidentals:"), this);
        auto *grid = new QGridLayout(box);
        const char *heads[] = {"Red:", "Green:", "Blue:"};
        for (int c = 0; c < 3; ++c)
            grid->addWidget(new QLabel(QString::fromLatin1(heads[c]), box), 0, c + 1);
        for (int loud = 0; loud < 2; ++loud) {
            // Gives the NoteColour order: 0 normal soft, 1 normal loud, 2 accidental soft, 3
            // accidental loud. colours() returns the same order, so the store writes each colour
            // back where it came from.
            const int which = group * 2 + loud;
            grid->addWidget(new QLabel(loud ? QStringLiteral("Loud:") : QStringLiteral("Soft:"), box), loud + 1, 0);
            const sequencer::Rgb rgb = colours[size_t(which)];
            const int parts[] = {rgb.red, rgb.green, rgb.blue};
            // The id runs on through all rows and both groups without a restart. The first
            // accidental field has spin id 1146 and edit id 1147, the last one 1156 and 1157.
            for (int c = 0; c < 3; ++c, id += 2) {
                auto *row = new QHBoxLayout;
                m_spins[size_t(which)][size_t(c)] = spinField(box, id + 1, id, 0, 255, parts[c], row);
                grid->addLayout(row, loud + 1, c + 1);
            }
        }
        outer->addWidget(box);
    }
    addButtons(this, outer, std::move(help));
    outer->setSizeConstraint(QLayout::SetFixedSize);
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
}

std::array<sequencer::Rgb, 4> NoteColoursDialog::colours() const
{
    std::array<sequencer::Rgb, 4> out;
    // The inner index is the colour part in the order the constructor used: red, green, blue.
    for (size_t i = 0; i < 4; ++i)
        out[i] = {spinValue(m_spins[i][0]), spinValue(m_spins[i][1]), spinValue(m_spins[i][2])};
    return out;
}

void NoteColoursDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

bool RunNoteColours(std::function<void()> help, QWidget *parent)
{
    NoteColoursDialog dialog(std::move(help), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The result is not needed, because the flag is set below in either case.
    StoreNoteColours(sequencer::Settings(), dialog.colours());
    // Stored even when unchanged: the dialog ended with Ok.
    sequencer::Settings().SettingsDirty = true;
    return true;
}

// ---- Welcome ----------------------------------------------------------------------------

WelcomeBox::WelcomeBox(Welcome kind, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WelcomeBox"));
    setWindowTitle(QStringLiteral("Welcome to Quaverly"));
    auto *outer = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(QVLogoIcon().pixmap(32, 32));
    auto *title = new QLabel(QStringLiteral("Quaverly"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch(1);
    outer->addLayout(head);
    auto *version = new QLabel(QString::fromStdString(ProgramVersionLine()), this);
    version->setObjectName(QString::number(ID_VERSION_LINE));
    outer->addWidget(version);
    const std::array<const char *, 3> lines = WelcomeLines(kind);
    // Two of these numbers are also spin ids in the Preferences dialog, so an id identifies a
    // control only within its own window.
    const int ids[] = {ID_MESSAGE_1, ID_MESSAGE_2, ID_MESSAGE_3};
    for (int i = 0; i < 3; ++i) {
        auto *line = new QLabel(QString::fromLatin1(lines[size_t(i)]), this);
        line->setObjectName(QString::number(ids[i]));
        outer->addWidget(line);
    }
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QString::number(ID_OK));
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    outer->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void WelcomeBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreWindow(this);
}

// ---- Logo and About ---------------------------------------------------------------------

QString EngineAboutLine()
{
    // The version and build date are asked for at each call, so the line reflects the engine
    // information current at that moment.
    return QString::fromStdString(
        EngineVersionLine(transport::CurrentEngineInfo().engineVersion(), transport::EngineBuildDate()));
}

LogoWindow *LogoWindow::Create(Mode mode, int lineHeight, const QString &engineLine)
{
    size_t size = 0;
    const uint8_t *dib = QVFindResourceByName(QVPLIBGETINSTANCE(), QV_RT_BITMAP, QV_LOGO_NAME, &size);
    // A missing resource and a picture that cannot be decoded both end as a null image, and then
    // no window is made. Callers must be ready for nullptr.
    QImage picture = dib ? QVBitmapImage(dib, size) : QImage();
    if (picture.isNull())
        return nullptr;
    return new LogoWindow(mode, std::move(picture), lineHeight, engineLine);
}

LogoWindow::LogoWindow(Mode mode, QImage picture, int lineHeight, const QString &engineLine)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint |
                           (mode == Mode::StartUp ? Qt::WindowStaysOnTopHint | Qt::SplashScreen : Qt::Dialog)),
      m_mode(mode), m_picture(std::move(picture)), m_programLine(QString::fromStdString(ProgramVersionLine())),
      m_engineLine(engineLine)
{
    setObjectName(QStringLiteral("QVLogoClass"));
    setWindowTitle(QStringLiteral("Quaverly"));
    // Closing deletes the window, so it has to live on the heap and a pointer to it is stale after
    // close(). ShowAbout relies on this to learn that the window has gone.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont normal = QApplication::font();
    normal.setPointSize(8);
    setFont(normal);
    // The font, line height, picture and both texts must be in place before relayout, which
    // measures all of them.
    m_lineHeight = lineHeight;
    relayout();
    if (mode == Mode::About) {
        // Without a focus policy the window would not get the keys that close it.
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A message that start-up asks the user (a song opened from the command line that
        // loads with a warning, say) would stand behind the logo, which stays on top.
        qApp->installEventFilter(this);
    }
}

bool LogoWindow::eventFilter(QObject *watched, QEvent *event)
{
    // As a filter on the application this sees the events of every object, so the cheap tests come
    // first. Only another top-level modal window being shown hides the logo; tooltips and ordinary
    // windows do not. It is hidden rather than closed, because closing would delete it while
    // others may still hold a pointer. The event itself is passed on.
    if (event->type() == QEvent::Show && watched != this && isVisible())
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() && w->isModal())
            hide();
    return QWidget::eventFilter(watched, event);
}

void LogoWindow::setEngineLine(const QString &line)
{
    m_engineLine = line;
    // A longer line can widen the window, so the geometry is renewed before painting. repaint()
    // draws at once, without waiting for the event loop, which matters while start-up is still
    // busy.
    relayout();
    repaint();
}

void LogoWindow::relayout()
{
    // The caption buttons' size frames the picture.
    const int caption = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), 16);
    const QFontMetrics lines(font());
    const QFontMetrics title(titleFont());
    // The extra 4 matches the title's shadow, which paintEvent draws four pixels to the right.
    const int widest = std::max({title.horizontalAdvance(QStringLiteral("Quaverly")) + 4,
                                 lines.horizontalAdvance(m_programLine), lines.horizontalAdvance(m_engineLine)});
    // The line height is at least the font's own height, the step paintEvent uses between the two
    // lines, so the space reserved is enough for both.
    m_layout = LogoGeometry(caption, caption, m_picture.width(), m_picture.height(),
                            std::max(m_lineHeight, lines.height()), widest, title.height());
    // The size must be set before the move, which reads width() and height().
    setFixedSize(m_layout.width, m_layout.height);
    // Centred across the screen, a third of the free height from the top.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        // On a free area of 1920 by 1080 at the origin, a window of 240 by 252 goes to x 840 and y
        // 276.
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 3);
    }
}

QFont LogoWindow::titleFont() const
{
    QFont f(QStringLiteral("Times New Roman"));
    // Asks for another serif font where Times New Roman is not installed.
    f.setStyleHint(QFont::Serif);
    f.setBold(true);
    f.setItalic(true);
    // A picture less than four pixels high would give 0, which Qt does not accept as a pixel size.
    f.setPixelSize(std::max(m_picture.height() / 4, 1));
    return f;
}

void LogoWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The button face fills the whole window, so it has to be drawn before everything else.
    DRAWBUTTON(&p, rect(), 1, 1, 0, 0);
    const options::LogoLayout &l = m_layout;
    p.drawImage(l.bitmapX, l.bitmapY, m_picture);
    // A shadow four pixels wide along the picture's right side and bottom.
    const QColor shadow = palette().color(QPalette::Dark);
    // Both are the first pixel past the picture. For a 200 by 100 picture at 20, 20 they are 220
    // and 120: the right strip then covers x 220 to 223 and y 26 to 121, the bottom strip x 26 to
    // 223 and y 120 to 123, so the two meet in the corner.
    const int right = l.bitmapX + m_picture.width(), bottom = l.bitmapY + m_picture.height();
    p.fillRect(QRect(right, l.bitmapY + 6, 4, bottom + 2 - (l.bitmapY + 6)), shadow);
    p.fillRect(QRect(l.bitmapX + 6, bottom, right + 4 - (l.bitmapX + 6), 4), shadow);
    // The title, in the shadow colour four pixels right and down, then in the text colour.
    p.setFont(titleFont());
    // Uses the full height of the font rather than titleHeight, so that descenders fit in the
    // rectangle.
    const QRect titleRect(0, l.titleTop, width(), QFontMetrics(titleFont()).height());
    p.setPen(shadow);
    // The shadow goes first, so that the title covers it where they overlap.
    p.drawText(titleRect.translated(4, 4), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Quaverly"));
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Quaverly"));
    p.setFont(font());
    // The same font height that relayout measured as its minimum; a larger lineHeight passed to
    // Create adds space to the window, not between these lines.
    const int lineHeight = QFontMetrics(font()).height();
    p.drawText(QRect(0, l.linesTop, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, m_programLine);
    p.drawText(QRect(0, l.linesTop + lineHeight, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
               m_engineLine);
}

void LogoWindow::mousePressEvent(QMouseEvent *event)
{
    // A click anywhere closes the About window; at start-up the event goes to the base class and
    // the logo stays.
    if (m_mode == Mode::About)
        close();
    else
        QWidget::mousePressEvent(event);
}

void LogoWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Return and Enter on the number pad are separate keys in Qt, so both are tested.
    if (m_mode == Mode::About && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape))
        close();
    else
        QWidget::keyPressEvent(event);
}

void ShowAbout(QWidget *frame, int lineHeight)
{
    // The guarded pointer turns null when the window deletes itself, so it does not dangle after
    // the loop.
    QPointer<LogoWindow> logo = LogoWindow::Create(LogoWindow::Mode::About, lineHeight, EngineAboutLine());
    if (!logo)
        return;
    // Disabling the frame takes the keyboard from the widget that had it: it goes back there
    // afterwards, so that the keys work on as before.
    QPointer<QWidget> focused = frame->focusWidget();
    // The logo has no parent, so it stays enabled while the frame is disabled.
    frame->setEnabled(false);
    QEventLoop loop;
    // Connected before the window is shown, so that its end cannot be missed. The loop keeps this
    // function waiting until the logo is destroyed, not merely hidden.
    QObject::connect(logo, &QObject::destroyed, &loop, &QEventLoop::quit);
    logo->show();
    logo->activateWindow();
    logo->setFocus();
    loop.exec();
    // The frame must be enabled again before the focus is set, as a disabled widget cannot take
    // it.
    frame->setEnabled(true);
    frame->activateWindow();
    // The widget may have been deleted, hidden or disabled while the loop ran; the frame then
    // takes the focus instead.
    if (focused && focused->isVisible() && focused->isEnabled())
        focused->setFocus();
    else
        frame->setFocus();
}

} // namespace windows

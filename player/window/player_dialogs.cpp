/*
 * Builds the player's modal dialogs and its help window in code; the two option dialogs are laid
 * out in units measured from their own font. Those two start from the caller's values and write
 * back after an accepted OK, so Cancel leaves the caller's data as it was. The advanced dialog's
 * number fields go through ClampToRange when focus leaves them and again on OK, while the delay
 * dialog judges its value after closing. The help window is not modal: ShowHelp keeps one browser
 * for repeated calls and fills it from helpTopic by command number.
 */
#include "player/window/player_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "platform/messages.h"
#include "player/core/player_settings.h"
#include "qvlylib/bitmap.h"
#include "tonewire.h"

namespace player {

namespace {

// Places controls given in dialog units: a quarter of the average character width across,
// an eighth of the font's height down.
struct Units {
    // Pixels per dialog unit, kept as fractions so that rounding happens once, on the finished
    // coordinate.
    double x, y;
    // The width is averaged over the 52 letters: if they take 312 pixels, the average is 6 and x
    // is 1.5. A height of 16 gives y = 2.
    explicit Units(const QFont &font)
    {
        const QFontMetrics fm(font);
        x = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0 / 4.0;
        y = fm.height() / 8.0;
    }
    // Adding 0.5 before the cut rounds to the nearest pixel: with x = 1.5, unit 5 lands on 8.
    // Positions count from the parent's corner, so controls inside a group box are given relative
    // to that box.
    void place(QWidget *w, int l, int t, int width, int height) const
    {
        w->setGeometry(int(l * x + 0.5), int(t * y + 0.5), int(width * x + 0.5), int(height * y + 0.5));
    }
    QSize size(int w, int h) const { return {int(w * x + 0.5), int(h * y + 0.5)}; }
};

// Has to be set on a dialog before Units is made from it, or the controls are placed by the
// measures of another font.
QFont dialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

// Push buttons in a dialog are auto-default by nature and would take Enter while focused. Turning
// that off for Cancel leaves Enter with the default button. The dialog owns the button.
QPushButton *button(QDialog *d, const QString &text, bool isDefault)
{
    auto *b = new QPushButton(text, d);
    b->setDefault(isDefault);
    b->setAutoDefault(isDefault);
    return b;
}

// Checks a number field when it is left or on OK: out of range, it is clamped and the
// user told.
bool checkField(QLineEdit *edit, int lo, int hi)
{
    const RangeCheck r = ClampToRange(edit->text(), lo, hi);
    if (!r.clamped)
        return true;
    // The corrected text goes in before the message opens, so a further check of the field finds a
    // value in range and does not complain again.
    edit->setText(QString::number(r.value));
    platform::ShowMessage("Value must be between %d and %d", lo, hi);
    return false;
}

// A number field that checks itself when focus moves on to another control of the same dialog. The
// OK handler must still check, because Enter can press OK without the focus leaving the field.
class RangeEdit : public QLineEdit {
public:
    RangeEdit(int lo, int hi, QWidget *parent) : QLineEdit(parent), m_lo(lo), m_hi(hi) {}
    int lo() const { return m_lo; }
    int hi() const { return m_hi; }

protected:
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        // Leaving for the Cancel button or another window checks nothing.
        QWidget *to = QApplication::focusWidget();
        // Qt already reports the new focus widget here, or null when focus left the application.
        // Cancel is recognised by its object name, so a dialog using this field must name that
        // button exactly so.
        if (to && to->window() == window() && to->objectName() != QLatin1String("Cancel"))
            checkField(this, m_lo, m_hi);
    }

private:
    int m_lo, m_hi;
};

// Returns the page for a Help command. The links inside the pages carry the same numbers, so a
// click comes back here through ShowHelp's handler.
QString helpTopic(QWidget *parent, int command)
{
    switch (command) {
    case 300:
        return QStringLiteral(
            "<h2>Quick Start</h2>"
            "<p>The player plays Standard MIDI Files one after another from its song list.</p>"
            "<ol><li>Press <b>Add</b> (or Edit, Insert Song), choose one or more MIDI files, or drop files or a "
            "folder on the window.</li>"
            "<li>Press <b>Play</b>. The selected song plays first; the others follow in list order, or in random "
            "order with <b>Shuffle</b> (each song once per pass).</li>"
            "<li><b>Loop</b> starts the list again after the last song. Options, Delay sets a pause between songs "
            "(0 to 300 seconds).</li>"
            "<li>File, Save keeps the list as an album (.ABM). Start the player with an album's path to open "
            "it at once.</li></ol>"
            "<p>Options, Auto Reset sends the reset strings to every port after each song; the <b>Reset</b> "
            "button sends the manual reset strings.</p>");
    case 302:
        return QStringLiteral(
            "<h2>Keyboard</h2><table>"
            "<tr><td>Ctrl+O</td><td>Open an album</td></tr>"
            "<tr><td>Ctrl+S</td><td>Save the album</td></tr>"
            "<tr><td>Ctrl+A</td><td>Save the album under a new name</td></tr>"
            "<tr><td>Insert</td><td>Insert songs</td></tr>"
            "<tr><td>Delete</td><td>Delete the selected songs</td></tr>"
            "<tr><td>F1</td><td>Help index</td></tr>"
            "<tr><td>Shift+F10, Menu</td><td>Prev Song, Play, Next Song, Stop, Pause</td></tr>"
            "<tr><td>Tab</td><td>Move between the buttons, the list and the boxes; Space presses a "
            "button</td></tr>"
            "<tr><td>Alt+A, Alt+L, Alt+R</td><td>Add, Loop, Reset</td></tr>"
            "<tr><td>Alt+S</td><td>The song list and Shuffle, in turn (press again to move on)</td></tr>"
            "</table>");
    case 303: {
        QString html = QStringLiteral("<h2>Commands</h2>");
        // The menus can be listed only when the parent is a main window; otherwise the page has
        // just its Buttons section. Each entry on the menu bar must open a menu, as its action
        // list is read directly.
        if (auto *main = qobject_cast<QMainWindow *>(parent)) {
            for (QAction *menuAction : main->menuBar()->actions()) {
                QString title = menuAction->text();
                title.remove('&');
                html += QStringLiteral("<h3>%1</h3><ul>").arg(title.toHtmlEscaped());
                for (QAction *a : menuAction->menu()->actions()) {
                    if (a->isSeparator())
                        continue;
                    QString text = a->text();
                    text.remove('&');
                    const QString key = a->shortcut().toString(QKeySequence::NativeText);
                    // Both values go in with one arg call, so a percent sign in a menu text is not
                    // taken for a place marker.
                    html += QStringLiteral("<li>%1 %2</li>")
                                .arg(text.toHtmlEscaped(), key.isEmpty() ? QString() : "(" + key + ")");
                }
                html += QStringLiteral("</ul>");
            }
        }
        html += QStringLiteral("<h3>Buttons</h3><ul><li>Rewind: the previous song</li><li>Play</li><li>Stop</li>"
                               "<li>Pause: the next Play goes on from here</li><li>Next: the next song</li></ul>");
        return html;
    }
    case 305:
        return QStringLiteral("<h2>Using Help</h2><p>Follow a link to open its topic (Tab moves to a link, "
                              "Enter opens it). Escape closes the help window.</p>"
                              "<p><a href=\"300\">Quick Start</a></p>");
    // Command 301 lands here, as does any unknown number, including the 0 that a link without a
    // number turns into.
    default:
        return QStringLiteral("<h2>Quaverly Player Help</h2><ul>"
                              "<li><a href=\"300\">Quick Start</a></li>"
                              "<li><a href=\"302\">Keyboard</a></li>"
                              "<li><a href=\"303\">Commands</a></li>"
                              "<li><a href=\"305\">Using Help</a></li></ul>");
    }
}

} // namespace

// Text that is no number, or does not fit 64 bits, becomes lo and counts as clamped. For 1..10,
// "25" gives 10 and true, "abc" gives 1 and true, " 7 " gives 7 and false. lo must not exceed hi.
RangeCheck ClampToRange(const QString &text, int lo, int hi)
{
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return {lo, true};
    const long long c = std::clamp<long long>(v, lo, hi);
    return {int(c), c != v};
}

bool RunDelayDialog(QWidget *parent, int &delaySeconds)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("Options Delay"));
    d.setWindowTitle(QStringLiteral("Options Delay"));
    d.setFont(dialogFont());
    const Units u(d.font());
    d.setFixedSize(u.size(160, 50));
    auto *label = new QLabel(QStringLiteral("&Delay between songs (sec):"), &d);
    u.place(label, 6, 8, 112, 10);
    auto *edit = new QLineEdit(QString::number(delaySeconds), &d);
    edit->setObjectName(QStringLiteral("43"));
    edit->setMaxLength(5);
    u.place(edit, 120, 6, 32, 13);
    // The buddy makes Alt+D in the label move to the field.
    label->setBuddy(edit);
    auto *ok = button(&d, QStringLiteral("Ok"), true);
    u.place(ok, 36, 28, 40, 15);
    auto *cancel = button(&d, QStringLiteral("Cancel"), false);
    cancel->setObjectName(QStringLiteral("Cancel"));
    u.place(cancel, 84, 28, 40, 15);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    edit->selectAll();
    if (d.exec() != QDialog::Accepted)
        return false;
    bool valid = false;
    const int v = edit->text().trimmed().toInt(&valid);
    // An unusable value ends like Cancel, without a message: delaySeconds keeps its old value and
    // the caller sees false.
    if (!valid || v < 0 || v > kMaxDelaySeconds)
        return false;
    delaySeconds = v;
    return true;
}

bool RunAdvancedDialog(QWidget *parent, PlayerSettings &settings)
{
    uint8_t info[TW_INFO_SIZE] = {};
    MIDIVERSION(info, TW_INFO_SIZE);
    // The port count is read low byte first. The floor of 1 keeps the range 1..ports valid for
    // clamping even when the engine reports none.
    const int ports = std::max(1, info[20] | info[21] << 8);

    QDialog d(parent);
    d.setObjectName(QStringLiteral("Advanced Options"));
    d.setWindowTitle(QStringLiteral("Advanced Options"));
    d.setFont(dialogFont());
    const Units u(d.font());
    d.setFixedSize(u.size(172, 96));
    auto *group = new QGroupBox(QStringLiteral("Thr&u Mode:"), &d);
    u.place(group, 6, 4, 110, 42);
    auto *portLabel = new QLabel(QStringLiteral("&Port:"), group);
    u.place(portLabel, 6, 12, 30, 10);
    auto *port = new RangeEdit(1, ports, group);
    port->setObjectName(QStringLiteral("1010"));
    // Ports are stored from 0 and shown from 1. A stored port beyond those present is pulled in:
    // ThruPort 3 with 2 ports shows 2, and OK then stores 1.
    port->setText(QString::number(std::clamp(settings.ThruPort + 1, 1, ports)));
    u.place(port, 38, 10, 24, 13);
    portLabel->setBuddy(port);
    auto *thru = new QCheckBox(QStringLiteral("&Enable Thru"), group);
    thru->setObjectName(QStringLiteral("1011"));
    thru->setChecked(settings.Thru != 0);
    u.place(thru, 6, 27, 96, 12);
    auto *chase = new QCheckBox(QStringLiteral("&Chase Controllers"), &d);
    chase->setObjectName(QStringLiteral("1013"));
    chase->setChecked(settings.Chase != 0);
    u.place(chase, 6, 52, 110, 12);
    auto *timerLabel = new QLabel(QStringLiteral("&Timer Resolution (msec):"), &d);
    u.place(timerLabel, 6, 72, 104, 10);
    auto *timer = new RangeEdit(1, 10, &d);
    timer->setObjectName(QStringLiteral("1012"));
    timer->setText(QString::number(settings.Timer));
    u.place(timer, 112, 70, 24, 13);
    timerLabel->setBuddy(timer);
    auto *ok = button(&d, QStringLiteral("OK"), true);
    u.place(ok, 124, 6, 42, 15);
    auto *cancel = button(&d, QStringLiteral("Cancel"), false);
    cancel->setObjectName(QStringLiteral("Cancel"));
    u.place(cancel, 124, 24, 42, 15);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        // Each field once: a value out of range is clamped, shown, and OK waits.
        if (checkField(port, port->lo(), port->hi()) && checkField(timer, 1, 10))
            d.accept();
    });
    if (d.exec() != QDialog::Accepted)
        return false;
    // Both fields passed their checks before the dialog accepted, so the clamp here merely turns
    // text into a number; the port goes back to counting from 0.
    settings.ThruPort = ClampToRange(port->text(), 1, ports).value - 1;
    settings.Thru = thru->isChecked() ? 1 : 0;
    settings.Chase = chase->isChecked() ? 1 : 0;
    settings.Timer = ClampToRange(timer->text(), 1, 10).value;
    return true;
}

void ShowAbout(QWidget *parent)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("QVLogoClass"));
    d.setWindowTitle(QStringLiteral("About Quaverly Player"));
    auto *layout = new QVBoxLayout(&d);
    auto *logo = new QLabel(&d);
    logo->setPixmap(QVLogoIcon().pixmap(96, 96));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    // Called without a buffer, for the return value: major version in the high byte, minor in the
    // low one, so 0x0205 is shown as 2.05. kVersion is decimal instead, 205 for the same text.
    const int engine = MIDIVERSION(nullptr, 0);
    char text[128];
    std::snprintf(text, sizeof text, "Quaverly Player version %d.%02d\nTONEWIRE engine version %d.%02d", kVersion / 100,
                  kVersion % 100, (engine >> 8) & 0xFF, engine & 0xFF);
    auto *label = new QLabel(QString::fromLatin1(text), &d);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto *ok = button(&d, QStringLiteral("OK"), true);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    // Wide enough for the title beside a title bar's buttons, too.
    d.setMinimumWidth(std::max(label->sizeHint().width(), d.fontMetrics().horizontalAdvance(d.windowTitle()) + 140));
    d.exec();
}

void ShowHelp(QWidget *parent, int command)
{
    // Closing deletes the browser, and the QPointer then turns null by itself, so the next call
    // builds a new window instead of using a dead one.
    static QPointer<QTextBrowser> browser;
    if (!browser) {
        browser = new QTextBrowser(parent);
        // Makes the child a window of its own. It still belongs to parent and goes with it, which
        // keeps the parent pointer captured below valid for as long as the handler can run.
        browser->setWindowFlag(Qt::Window);
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->setObjectName(QStringLiteral("QuaverlyPlayerHelp"));
        browser->setWindowTitle(QStringLiteral("Quaverly Player Help"));
        // The links are bare topic numbers, not documents. Without this the browser would try to
        // load them itself instead of leaving them to the handler below.
        browser->setOpenLinks(false);
        browser->resize(460, 420);
        auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), browser);
        QObject::connect(close, &QShortcut::activated, browser, &QWidget::close);
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [parent](const QUrl &url) {
            browser->setHtml(helpTopic(parent, url.toString().toInt()));
        });
    }
    // Runs for an open window too, so a second Help command changes the topic and brings the same
    // window forward.
    browser->setHtml(helpTopic(parent, command));
    browser->show();
    browser->raise();
    browser->activateWindow();
}

} // namespace player

/*
 * Builds the player's main window and connects it with the album, the settings and the playback.
 * Menu actions, buttons, boxes and the context menu end in command(), which does the work and then
 * calls updateStates so that the enabled states follow. The rows of the list stand for the album's
 * entries by position: a change in the entries needs rebuildList, while a change in their texts
 * needs just listChanged. Playback gets the window by reference to report to, and is therefore
 * ended before the window goes. Questions about files and unsaved changes go through prompts,
 * whose functions can be replaced.
 */
#include "player/window/player_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "platform/messages.h"
#include "platform/window.h"
#include "player/core/player_strings.h"
#include "player/window/player_dialogs.h"
#include "qvlylib/bitmap.h"
#include "qvlylib/qvlylib.h"
#include "tonewire.h"

namespace player {

namespace {

// The item role holding an entry's full text, which the delegate paints from. The item's ordinary
// text is the display name alone.
constexpr int kEntryRole = Qt::UserRole + 1;

// Queued, so the messages are pumped later from Qt's event loop on the application's thread and
// not inside the call that woke it. This also makes the hook usable from another thread.
void wakeQt(void *)
{
    QMetaObject::invokeMethod(qApp, [] { platform::PumpMessages(); }, Qt::QueuedConnection);
}

// Horizontal dialog units are a quarter of the font's average character width, vertical
// ones an eighth of its height.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QFont &font)
    {
        const QFontMetrics fm(font);
        x = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0 / 4.0;
        y = fm.height() / 8.0;
    }
    // Each value is rounded by itself. With an average width of 6 and a height of 13 the units are
    // 1.5 and 1.625 pixels, and rect(6, 28, 40, 10) becomes 9, 46, 60, 16.
    QRect rect(int l, int t, int w, int h) const
    {
        return QRect(int(l * x + 0.5), int(t * y + 0.5), int(w * x + 0.5), int(h * y + 0.5));
    }
};

// A list entry: the file name on the left, the length on the right; the played songs of
// this pass in a softer ink.
class SongListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString entry = index.data(kEntryRole).toString();
        // An entry is the path, a tab, then the length in milliseconds and possibly further marks,
        // a closing P meaning played: after the tab, "61500 P" is a played song of 61.5 seconds.
        // Without a tab the whole text is the path and the length is 0.
        const int tab = entry.indexOf('\t');
        const QString path = tab < 0 ? entry : entry.left(tab);
        const QString rest = tab < 0 ? QString() : entry.mid(tab + 1);
        const QString name = QString::fromStdString(DisplayName(path.toStdString()));
        const uint32_t ms = rest.section(' ', 0, 0).toUInt();
        const bool played = rest.endsWith('P');
        const QString length = QString::fromStdString(FormatSeconds(RoundedSeconds(ms)));
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        // The painter is shared with the other rows, so the pen set here must not outlive this
        // one.
        p->save();
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        QColor ink = selected ? pal.highlightedText().color() : pal.text().color();
        if (played && !selected)
            ink = QColor(96, 96, 96);
        p->setPen(ink);
        const QRect r = option.rect.adjusted(2, 0, -2, 0);
        // The length is measured first and keeps its full width; the name is shortened to what is
        // left. In a row of 200 usable pixels with a length of 30, the name gets 166.
        const int lengthWidth = option.fontMetrics.horizontalAdvance(length);
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, length);
        const QString shown =
            option.fontMetrics.elidedText(name, Qt::ElideRight, std::max(0, r.width() - lengthWidth - 4));
        p->drawText(r.adjusted(0, 0, -lengthWidth - 4, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(ink, 1, Qt::DotLine));
            // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
            // smaller rectangle to stay inside the row.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The font's height and its external leading.
        return {100, option.fontMetrics.height() + std::max(0, option.fontMetrics.leading())};
    }
};

// The icons of the transport buttons, drawn in a 16 x 12 box.
void drawTransportIcon(QPainter &p, const QString &caption, QPointF at, const QColor &ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(at);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // x0 is the left edge and x1 the right one in both directions; right decides which of them
    // carries the tip, at half the height.
    auto triangle = [&p](double x0, double x1, bool right) {
        QPainterPath path;
        path.moveTo(right ? x0 : x1, 0);
        path.lineTo(right ? x1 : x0, 6);
        path.lineTo(right ? x0 : x1, 12);
        path.closeSubpath();
        p.drawPath(path);
    };
    // The caption picks the shape, so these words must match those given in buildControls. An
    // unknown caption draws nothing.
    if (caption == "Play") {
        triangle(3, 13, true);
    } else if (caption == "Stop") {
        p.drawRect(QRectF(2, 0, 12, 12));
    } else if (caption == "Pause") {
        p.drawRect(QRectF(3, 0, 4, 12));
        p.drawRect(QRectF(9, 0, 4, 12));
    } else if (caption == "Next") {
        triangle(0, 7, true);
        triangle(7, 14, true);
        p.drawRect(QRectF(14, 0, 2, 12));
    } else if (caption == "Rewind") {
        p.drawRect(QRectF(0, 0, 2, 12));
        triangle(2, 9, false);
        triangle(9, 16, false);
    }
    p.restore();
}

std::optional<QStringList> defaultChooseSongs(QWidget *parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(parent, QStringLiteral("Add Songs"), QDir::currentPath(),
                                                            QStringLiteral("MIDI File (*.MID *.mid *.midi)"));
    // Cancelling yields an empty list, which is passed on as no answer, so the caller need not
    // tell the two apart.
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

std::optional<QString> defaultChooseAlbumToOpen(QWidget *parent)
{
    QFileDialog d(parent, QStringLiteral("Open Album"), QDir::currentPath(), QStringLiteral("Albums (*.ABM *.abm)"));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setDefaultSuffix(QStringLiteral("abm"));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    return d.selectedFiles().front();
}

std::optional<QString> defaultChooseAlbumToSave(QWidget *parent)
{
    QFileDialog d(parent, QStringLiteral("Save Album"), QDir::currentPath(), QStringLiteral("Albums (*.ABM *.abm)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("abm"));
    // Leaves the dialog's own question before replacing a file switched on; saveAlbum does not ask
    // again.
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    return d.selectedFiles().front();
}

// Gives 1 for Yes, 0 for No and -1 for Cancel, the values mayClose decides on. Closing the box
// with Escape counts as Cancel.
int defaultAskSaveChanges(QWidget *parent)
{
    char text[256] = {};
    platform::LoadString(MSG_SAVE_CHANGES, text, int(sizeof text));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Quaverly Player"), QString::fromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return 1;
    case QMessageBox::No:
        return 0;
    default:
        return -1;
    }
}

// Ignores case. It filters the contents of a dropped folder; files named directly are not held to
// it.
bool isMidiName(const QString &name)
{
    const QString l = name.toLower();
    return l.endsWith(QLatin1String(".mid")) || l.endsWith(QLatin1String(".midi"));
}

} // namespace

PlayerPrompts DefaultPrompts()
{
    // Filled by position, so the order has to follow the members of PlayerPrompts.
    return {defaultChooseSongs, defaultChooseAlbumToOpen, defaultChooseAlbumToSave, defaultAskSaveChanges};
}

// The caption is not painted as text: paintEvent reads it to choose the icon. The tool tip and the
// accessible name carry the word to the user instead.
DrawnButton::DrawnButton(const QString &caption, int id, QWidget *parent) : QAbstractButton(parent), m_id(id)
{
    setText(caption);
    setAccessibleName(caption);
    setToolTip(caption);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QString::number(id));
}

void DrawnButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool down = isDown();
    DRAWBUTTON(&p, rect(), !down, 1, 0, 0);
    const QColor ink = isEnabled() ? QColor(0, 0, 0) : QColor(128, 128, 128);
    // Centres the 16 x 12 icon and moves it one pixel right and down while pressed: on a 48 x 30
    // button it sits at 16, 9 and then at 17, 10.
    const QPointF at((width() - 16) / 2.0 + (down ? 1 : 0), (height() - 12) / 2.0 + (down ? 1 : 0));
    drawTransportIcon(p, text(), at, ink);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
        // Without this a brush left from the drawing above could fill the focus rectangle.
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(4, 4, -5, -5));
    }
}

PlayerWindow::PlayerWindow(PlayerSettings &settings, QWidget *parent)
    : QMainWindow(parent), m_settings(settings)
{
    prompts = DefaultPrompts();
    setObjectName(QStringLiteral("QVLYPlayWClass"));
    setWindowTitle(QStringLiteral("Quaverly Player"));
    setWindowIcon(QVLogoIcon());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    // Must come before buildControls, which measures this font to place the controls.
    setFont(font);
    m_playback = std::make_unique<Playback>(m_album, m_settings, *this);
    platform::SetQueueWakeHook(&wakeQt, nullptr);
    m_delayTimer = new QTimer(this);
    m_delayTimer->setInterval(1000);
    // One tick per second while the timer runs. The time is passed along, so the playback can go
    // by the clock and need not count ticks, which may come late.
    connect(m_delayTimer, &QTimer::timeout, this, [this] { m_playback->DelayTick(timeGetTime()); });
    // Menus and controls both have to exist before settingsChanged and updateStates, which use the
    // actions and boxes without checking them. The playback must exist too, as updateStates asks
    // whether it is playing.
    buildMenus();
    buildControls();
    setAcceptDrops(true);
    settingsChanged();
    updateTotal();
    updateStates();
}

PlayerWindow::~PlayerWindow()
{
    // The playing ends while the window it reports to is still whole.
    m_playback.reset();
    // A call already queued by the hook is bound to qApp and not to this window.
    platform::SetQueueWakeHook(nullptr, nullptr);
}

void PlayerWindow::buildMenus()
{
    // The id serves three times: as the object name, as the key in m_actions and as the number
    // command() gets. An action added here thus takes part in updateStates without further work.
    auto add = [this](QMenu *menu, int id, const QString &text, QKeySequence key = {}, bool checkable = false) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::number(id));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setCheckable(checkable);
        // A checkable action has already flipped its mark when this fires. command() flips the
        // setting and settingsChanged sets the mark from it, so the setting has the last word.
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
        m_actions[id] = a;
        return a;
    };
    // Menu texts carry their keys after a tab; Qt shows the shortcut itself.
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, CMD_NEW, QStringLiteral("&New"));
    add(file, CMD_OPEN, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    add(file, CMD_SAVE, QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, CMD_SAVE_AS, QStringLiteral("Save &As..."), QKeySequence(Qt::CTRL | Qt::Key_A));
    file->addSeparator();
    add(file, CMD_CONFIGURE, QStringLiteral("&Configure..."));
    file->addSeparator();
    add(file, CMD_EXIT, QStringLiteral("E&xit"));
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    add(edit, CMD_INSERT_SONG, QStringLiteral("&Insert Song..."), QKeySequence(Qt::Key_Insert));
    add(edit, CMD_DELETE_SONG, QStringLiteral("&Delete Song"), QKeySequence(Qt::Key_Delete));
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    add(options, CMD_AUTO_RESET, QStringLiteral("Auto &Reset"), {}, true);
    add(options, CMD_MINIMIZE, QStringLiteral("&Minimize"), {}, true);
    add(options, CMD_DELAY, QStringLiteral("&Delay..."));
    add(options, CMD_ADVANCED, QStringLiteral("&Advanced..."));
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, CMD_QUICK_START, QStringLiteral("&Quick Start..."));
    add(help, CMD_HELP_INDEX, QStringLiteral("&Index..."), QKeySequence(Qt::Key_F1));
    add(help, CMD_KEYBOARD, QStringLiteral("&Keyboard..."));
    add(help, CMD_COMMANDS, QStringLiteral("&Commands..."));
    help->addSeparator();
    add(help, CMD_USING_HELP, QStringLiteral("&Using Help..."));
    help->addSeparator();
    add(help, CMD_ABOUT, QStringLiteral("&About Quaverly Player..."));

    // The transport commands as a menu of their own, where a desktop's window menu cannot
    // take them: the context menu (right button, the Menu key, Shift+F10).
    for (QKeySequence key : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto *shortcut = new QShortcut(key, this);
        // The keyboard gives no position, so the menu opens at a fixed place just below the menu
        // bar.
        connect(shortcut, &QShortcut::activated, this, [this] { showSystemMenu(QPoint(8, menuBar()->height() + 8)); });
    }
}

void PlayerWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // showSystemMenu takes window coordinates and converts them back to the screen, which lets the
    // mouse and the shortcuts share it.
    showSystemMenu(mapFromGlobal(event->globalPos()));
}

void PlayerWindow::showSystemMenu(QPoint at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("SystemMenu"));
    const std::pair<int, const char *> items[] = {
        {ID_PREVIOUS, "Pre&v Song"}, {ID_PLAY, "&Play"},   {ID_NEXT, "N&ext Song"},
        {ID_STOP, "S&top"},          {ID_PAUSE, "Pa&use"}};
    // Taken once as the menu opens; the entries do not follow if playing starts or ends while it
    // is up.
    const WindowState state{m_playback->playing(), m_album.entries.empty(), selectedIndex() >= 0};
    for (auto [id, text] : items) {
        QAction *a = menu.addAction(QString::fromLatin1(text));
        a->setEnabled(CommandEnabled(id, state));
        // id comes from a structured binding and is copied into a capture of its own, since older
        // C++ standards do not allow capturing the binding by name.
        connect(a, &QAction::triggered, this, [this, id = id] { command(id); });
    }
    menu.exec(mapToGlobal(at));
}

void PlayerWindow::buildControls()
{
    auto *central = new QWidget(this);
    const DialogUnits du(font());
    const QRect whole = du.rect(0, 0, 162, 164);
    central->setFixedSize(whole.size());
    setCentralWidget(central);

    const std::pair<int, const char *> transport[] = {
        {ID_PREVIOUS, "Rewind"}, {ID_PLAY, "Play"}, {ID_STOP, "Stop"}, {ID_PAUSE, "Pause"}, {ID_NEXT, "Next"}};
    int x = 6;
    for (auto [id, caption] : transport) {
        auto *b = new DrawnButton(QString::fromLatin1(caption), id, central);
        b->setGeometry(du.rect(x, 5, 28, 18));
        b->setEnabled(false);
        connect(b, &QAbstractButton::clicked, this, [this, id = id] { command(id); });
        m_buttons[id] = b;
        // Steps of 30 units for buttons 28 wide leave gaps of 2: they start at 6, 36, 66, 96 and
        // 126.
        x += 30;
    }

    auto *songsLabel = new QLabel(QStringLiteral("&Songs"), central);
    songsLabel->setGeometry(du.rect(6, 28, 40, 10));
    m_total = new QLabel(central);
    m_total->setObjectName(QString::number(ID_TOTAL_TIME));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setGeometry(du.rect(48, 28, 108, 10));

    m_list = new QListWidget(central);
    m_list->setObjectName(QString::number(ID_SONG_LIST));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view does not take ownership of a delegate; giving it the list as parent does.
    m_list->setItemDelegate(new SongListDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setGeometry(du.rect(6, 39, 150, 97));
    songsLabel->setBuddy(m_list);
    // The selection decides, together with playing and an empty album, which commands are enabled.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &PlayerWindow::updateStates);

    m_add = new QPushButton(QStringLiteral("&Add"), central);
    m_add->setObjectName(QString::number(ID_ADD));
    m_add->setDefault(true);
    m_add->setAutoDefault(true);
    m_add->setGeometry(du.rect(6, 142, 34, 16));
    connect(m_add, &QPushButton::clicked, this, [this] { command(ID_ADD); });

    m_loop = new QCheckBox(QStringLiteral("&Loop"), central);
    m_loop->setObjectName(QString::number(ID_LOOP));
    m_loop->setGeometry(du.rect(46, 144, 34, 12));
    // Listens to clicked because setChecked does not emit it. settingsChanged can therefore set
    // the box without running the command again and flipping the setting back.
    connect(m_loop, &QCheckBox::clicked, this, [this] { command(ID_LOOP); });
    m_shuffle = new QCheckBox(QStringLiteral("&Shuffle"), central);
    m_shuffle->setObjectName(QString::number(ID_SHUFFLE));
    m_shuffle->setGeometry(du.rect(82, 144, 40, 12));
    connect(m_shuffle, &QCheckBox::clicked, this, [this] { command(ID_SHUFFLE); });

    m_reset = new QPushButton(QStringLiteral("&Reset"), central);
    m_reset->setObjectName(QString::number(ID_RESET));
    m_reset->setAutoDefault(false);
    m_reset->setGeometry(du.rect(122, 142, 34, 16));
    connect(m_reset, &QPushButton::clicked, this, [this] { command(ID_RESET); });

    // Tab order: the transport, the list, then the buttons and boxes below.
    QWidget *order[] = {m_buttons[ID_PREVIOUS], m_buttons[ID_PLAY], m_buttons[ID_STOP], m_buttons[ID_PAUSE],
                        m_buttons[ID_NEXT],     m_list,            m_add,              m_loop,
                        m_shuffle,              m_reset};
    // Each call places a widget directly after the one before it, so the chain has to be built
    // from front to back.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Comes last, when the menu bar and the fixed central area are both there to be counted in the
    // size.
    setFixedSize(sizeHint());
}

QAction *PlayerWindow::action(int id) const
{
    // Looks up without operator[], which would add an empty entry for an unknown id and leave
    // updateStates with a null action.
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// The transport buttons are found in their map, the other controls by the switch; an unknown id
// gives null.
QWidget *PlayerWindow::control(int id) const
{
    if (const auto it = m_buttons.find(id); it != m_buttons.end())
        return it->second;
    switch (id) {
    case ID_ADD:
        return m_add;
    case ID_RESET:
        return m_reset;
    case ID_LOOP:
        return m_loop;
    case ID_SHUFFLE:
        return m_shuffle;
    case ID_SONG_LIST:
        return m_list;
    case ID_TOTAL_TIME:
        return m_total;
    default:
        return nullptr;
    }
}

void PlayerWindow::command(int id)
{
    // The one place where ids turn into work. Several cases ask again whether a song is playing,
    // although the menus are disabled then, so a call by another route has the same limits.
    switch (id) {
    case ID_PLAY:
        m_playback->Play();
        break;
    case ID_STOP:
        m_playback->Stop();
        break;
    case ID_PAUSE:
        m_playback->Pause();
        break;
    case ID_NEXT:
        m_playback->Next();
        break;
    case ID_PREVIOUS:
        m_playback->Previous();
        break;
    case ID_RESET:
        // The cursor change is a stack in Qt: each override needs its restore, or the wait cursor
        // stays.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_playback->ManualReset();
        QApplication::restoreOverrideCursor();
        break;
    case ID_LOOP:
        m_settings.Loop = m_settings.Loop ? 0 : 1;
        settingsChanged();
        break;
    case ID_SHUFFLE:
        m_settings.Shuffle = m_settings.Shuffle ? 0 : 1;
        settingsChanged();
        break;
    case CMD_AUTO_RESET:
        m_settings.Reset = m_settings.Reset ? 0 : 1;
        settingsChanged();
        break;
    case CMD_MINIMIZE:
        m_settings.Icon = m_settings.Icon ? 0 : 1;
        settingsChanged();
        break;
    case ID_ADD:
    case CMD_INSERT_SONG:
        if (!m_playback->playing())
            addSongs();
        break;
    case CMD_DELETE_SONG:
        deleteSongs();
        break;
    case CMD_NEW:
        if (!m_playback->playing())
            newAlbum();
        break;
    case CMD_OPEN:
        if (!m_playback->playing())
            openAlbum();
        break;
    case CMD_SAVE:
        // An album without a path has not been named yet, so Save behaves like Save As for it.
        saveAlbum(m_album.path.empty());
        break;
    case CMD_SAVE_AS:
        saveAlbum(true);
        break;
    case CMD_CONFIGURE:
        if (!m_playback->playing())
            configure();
        break;
    case CMD_EXIT:
        // Passes through closeEvent, where the user can still keep the window open.
        close();
        break;
    case CMD_DELAY:
        // The dialog works on a copy, so a cancelled one leaves the setting alone. The total is
        // renewed because it includes the pauses between songs.
        if (int delay = m_settings.Delay; RunDelayDialog(this, delay)) {
            m_settings.Delay = delay;
            updateTotal();
        }
        break;
    case CMD_ADVANCED:
        // The left side is tested first, so the dialog does not open during play. ApplyAdvanced
        // follows once the new values are in m_settings.
        if (!m_playback->playing() && RunAdvancedDialog(this, m_settings))
            m_playback->ApplyAdvanced();
        break;
    case CMD_QUICK_START:
    case CMD_HELP_INDEX:
    case CMD_KEYBOARD:
    case CMD_COMMANDS:
    case CMD_USING_HELP:
        // The id is passed on as the topic, so these command numbers have to stay equal to those
        // helpTopic knows.
        ShowHelp(this, id);
        break;
    case CMD_ABOUT:
        ShowAbout(this);
        break;
    default:
        break;
    }
    updateStates();
}

// Brings the boxes, check marks and total in line with m_settings. Needed after any change to
// these settings, because the controls hold no state of their own that counts.
void PlayerWindow::settingsChanged()
{
    m_loop->setChecked(m_settings.Loop != 0);
    m_shuffle->setChecked(m_settings.Shuffle != 0);
    m_actions[CMD_AUTO_RESET]->setChecked(m_settings.Reset != 0);
    m_actions[CMD_MINIMIZE]->setChecked(m_settings.Icon != 0);
    updateTotal();
}

void PlayerWindow::rebuildList()
{
    // Holds back painting while the list is emptied and refilled, so the user does not see it half
    // built.
    m_list->setUpdatesEnabled(false);
    // The selection goes with the items. Callers that want one, such as AddFiles and OpenAlbum,
    // set it after this method returns.
    m_list->clear();
    // One row per entry in the same order; deleteSongs and listChanged use the row number as the
    // index into the entries.
    for (const SongEntry &e : m_album.entries) {
        auto *item = new QListWidgetItem(QString::fromStdString(DisplayName(e.path)));
        item->setData(kEntryRole, QString::fromStdString(EntryText(e)));
        item->setToolTip(QString::fromStdString(e.path));
        m_list->addItem(item);
    }
    m_list->setUpdatesEnabled(true);
    updateTotal();
    updateStates();
}

void PlayerWindow::updateTotal()
{
    m_total->setText(QString::fromStdString(TotalTimeText(m_album.entries, m_settings.Delay)));
}

void PlayerWindow::updateStates()
{
    const WindowState state{m_playback->playing(), m_album.entries.empty(), !m_list->selectedItems().isEmpty()};
    for (auto &[id, a] : m_actions)
        a->setEnabled(CommandEnabled(id, state));
    for (auto &[id, b] : m_buttons)
        b->setEnabled(CommandEnabled(id, state));
    // Add is a plain push button outside m_buttons, so the loop above does not reach it.
    m_add->setEnabled(CommandEnabled(ID_ADD, state));
}

int PlayerWindow::selectedIndex()
{
    int first = -1;
    // Qt gives the rows in no promised order, so the lowest is searched for: a selection of 5, 2
    // and 7 gives 2. Without a selection the result is -1.
    for (const QModelIndex &i : m_list->selectionModel()->selectedRows())
        if (first < 0 || i.row() < first)
            first = i.row();
    return first;
}

void PlayerWindow::selectOnly(int index)
{
    // An index without a row is ignored and the present selection stays.
    if (index < 0 || index >= m_list->count())
        return;
    m_list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollToItem(m_list->item(index));
}

void PlayerWindow::listChanged()
{
    // Stops at the shorter of the two, so a list that has not been rebuilt since the entries
    // changed is not read past its end.
    const int n = std::min<int>(m_list->count(), int(m_album.entries.size()));
    for (int i = 0; i < n; ++i) {
        const QString text = QString::fromStdString(EntryText(m_album.entries[size_t(i)]));
        // Unchanged rows are left alone, which spares their repainting.
        if (m_list->item(i)->data(kEntryRole).toString() != text)
            m_list->item(i)->setData(kEntryRole, text);
    }
}

void PlayerWindow::playingChanged(bool playing)
{
    // The window's focus, also while it is minimised.
    QWidget *focused = focusWidget();
    // Comes after the focus was noted, because disabling a focused button makes Qt move the focus
    // elsewhere, and before setFocus, because a disabled button cannot take it.
    updateStates();
    if (playing) {
        m_buttons[ID_STOP]->setFocus();
    } else if (focused == m_buttons[ID_STOP] || focused == m_buttons[ID_PAUSE] || !focusWidget()) {
        // Play gets the focus when it was on Stop or Pause or has been lost altogether. A user who
        // moved to the list meanwhile stays there.
        m_buttons[ID_PLAY]->setFocus();
    }
}

void PlayerWindow::setTitle(const std::string &title)
{
    setWindowTitle(QString::fromStdString(title));
}

void PlayerWindow::startDelayTimer()
{
    m_delayTimer->start();
}

void PlayerWindow::stopDelayTimer()
{
    m_delayTimer->stop();
}

void PlayerWindow::minimize()
{
    showMinimized();
}

void PlayerWindow::reportLater(const std::vector<std::string> &texts)
{
    // Runs after the caller has returned to the event loop, so no message box opens in the middle
    // of its work. The texts are copied into the lambda, and the timer is dropped if the window
    // goes first.
    QTimer::singleShot(0, this, [texts] {
        for (const std::string &t : texts) {
            // A text longer than the shared buffer is cut to fit and still ends in a zero.
            std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", t.c_str());
            platform::ShowMessage(platform::TextBuffer());
        }
    });
}

// Answers whether the present album may be dropped. It stands before closing, New and Open, and
// has to be asked before anything is cleared or loaded.
bool PlayerWindow::mayClose()
{
    if (!m_album.changed)
        return true;
    switch (prompts.askSaveChanges(this)) {
    case 1:
        // Yes alone is not enough: if the file dialog is cancelled or the saving fails, the result
        // is false and the album stays.
        return saveAlbum(m_album.path.empty());
    case 0:
        return true;
    default:
        return false;
    }
}

void PlayerWindow::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // Reached only once the user has agreed, so a refused close does not disturb the playing.
    m_playback->Shutdown();
    event->accept();
}

void PlayerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PlayerWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    // Addresses that are not files on this machine are left out without a message.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // The drop ends before any message box opens.
    QTimer::singleShot(0, this, [this, paths] { AddFiles(paths, MSG_DROPPED_NOT_PLAYABLE); });
}

// Folders are replaced by the MIDI files directly inside them, by name and without subfolders.
// Other paths go to AddSong whatever their ending, with failMessage as the message for those that
// cannot be added.
void PlayerWindow::AddFiles(const QStringList &paths, unsigned failMessage)
{
    QStringList files;
    for (const QString &p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            const QDir dir(p);
            for (const QFileInfo &f : dir.entryInfoList(QDir::Files, QDir::Name))
                if (isMidiName(f.fileName()))
                    files << f.filePath();
        } else {
            files << p;
        }
    }
    // Remembers where the new entries begin. Songs may be refused, so the count afterwards and not
    // the number of files tells what was added.
    const size_t before = m_album.entries.size();
    for (const QString &f : files)
        m_album.AddSong(f.toStdString(), failMessage);
    rebuildList();
    // The songs added are the selection.
    if (m_album.entries.size() > before) {
        m_list->clearSelection();
        for (size_t i = before; i < m_album.entries.size(); ++i)
            m_list->item(int(i))->setSelected(true);
        // The Select flag adds the current row to the selection; the plain call would replace it
        // with that single row. With 3 entries before and 2 added, rows 3 and 4 end up selected
        // and 4 is current.
        m_list->setCurrentRow(int(m_album.entries.size() - 1), QItemSelectionModel::Select);
        m_list->scrollToItem(m_list->item(int(m_album.entries.size() - 1)));
    }
    updateStates();
}

void PlayerWindow::addSongs()
{
    if (const auto files = prompts.chooseSongs(this))
        AddFiles(*files, MSG_SONG_HAS_ERROR);
}

void PlayerWindow::deleteSongs()
{
    // command() does not test this for deleting, so the test has to be here.
    if (m_playback->playing())
        return;
    std::vector<int> rows;
    for (const QModelIndex &i : m_list->selectionModel()->selectedRows())
        rows.push_back(i.row());
    if (rows.empty())
        return;
    // The rows are handed over together, since they are positions in the list as it stands now and
    // removing one shifts those behind it.
    m_album.Remove(rows);
    rebuildList();
}

void PlayerWindow::newAlbum()
{
    if (!mayClose())
        return;
    m_album.Clear();
    rebuildList();
    setTitle(IdleTitle(m_album));
}

void PlayerWindow::openAlbum()
{
    // The question about changes comes before the choice of a file, so a cancelled question opens
    // no dialog.
    if (!mayClose())
        return;
    if (const auto file = prompts.chooseAlbumToOpen(this))
        OpenAlbum(file->toStdString());
}

// Loads without asking about unsaved changes; openAlbum asks first. A path that cannot be resolved
// goes to Load as it was given.
void PlayerWindow::OpenAlbum(const std::string &path)
{
    const std::string resolved = ResolvePath(path, ".ABM").value_or(path);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_album.Load(resolved);
    QApplication::restoreOverrideCursor();
    // Runs whatever came of the loading, so the list shows what the album now holds.
    rebuildList();
    setTitle(IdleTitle(m_album));
    updateStates();
    // Ready to play: Space starts the first song.
    if (!m_album.entries.empty()) {
        selectOnly(0);
        // Works because updateStates has run before: a button still disabled would not take the
        // focus.
        m_buttons[ID_PLAY]->setFocus();
    }
}

// True only when the album was written. An empty album, a cancelled dialog and a failed write all
// give false, which mayClose takes as a reason to stay.
bool PlayerWindow::saveAlbum(bool askName)
{
    if (m_album.entries.empty())
        return false;
    std::string target = m_album.path;
    if (askName || target.empty()) {
        const auto file = prompts.chooseAlbumToSave(this);
        if (!file)
            return false;
        target = file->toStdString();
    }
    if (!m_album.Save(target))
        return false;
    // During play the title is left as it is.
    if (!m_playback->playing())
        setTitle(IdleTitle(m_album));
    return true;
}

void PlayerWindow::configure()
{
    X13(nullptr, 0);
    if (X11()) {
        uint8_t info[TW_INFO_SIZE] = {};
        MIDIVERSION(info, TW_INFO_SIZE);
        const char *text = reinterpret_cast<const char *>(info + 42);
        // The text may fill its 128 bytes without a closing zero, so its length is measured with
        // that limit and passed along.
        m_settings.Config.assign(text, strnlen(text, 128));
        return;
    }
    char text[256] = {};
    // This one result brings up the text the call filled in; any other ends without a message
    // here.
    if (X13(text, int16_t(sizeof text)) == TW_ERR_IN_USE) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", text);
        platform::ShowMessage(platform::TextBuffer());
    }
}

} // namespace player

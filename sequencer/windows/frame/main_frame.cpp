/*
 * Builds the main window and passes commands and song messages between its parts. A command enters
 * at dispatch, which gives it to the toolbar or offers it to the active view and then to
 * frameCommand. Changes to the song travel the other way: the frame is the song's observer, and
 * songNotify adjusts title, track and position before forward hands the message to the views and
 * the toolbar. Menu states are worked out from a snapshot when a menu opens. Views and toolbar are
 * added after construction, and the busy and running flags are read here but not set.
 */
#include "windows/frame/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QFontMetrics>
#include <QMdiArea>
#include <QShortcut>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/bitmap.h"
#include "qvlylib/control_codes.h"
#include "qvlylib/meter.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/status_control.h"
#include "settings/settings.h"
#include "song/song_settings.h"
#include "tonewire.h"
#include "transport/engine_check.h"
#include "windows/frame/help_topics.h"
#include "windows/frame/menu_table.h"
#include "windows/options/options_windows.h"
#include "windows/rol_dialog/rol_assignment_dialog.h"
#include "windows/song_dialogs/song_dialogs.h"
#include "windows/track_dialogs/track_dialogs.h"

namespace windows {

namespace {

// Carries the wanted track in lParam, 0 being the conductor. songNotify sets the track in the song
// first and then passes on the number the song holds.
constexpr unsigned kSelectTrack = 1224;
// Carries a song position in lParam. songNotify clamps it to the song; frameCommand sends position
// 0 straight through forward after a new, opened or imported song.
constexpr unsigned kPositionChanged = 1234;

// Commands whose windows and dialogs exist in this build; the others stay grayed.
bool available(int id)
{
    // Read by updateMenuState: an item whose id is missing here is disabled whatever
    // MenuItemGrayed says, so a new menu command needs an entry here as well as in the menu table.
    // dispatch does not look at the set, so ids that come from keys, such as 913 and 916, do
    // without one.
    static const std::set<int> ids = {100, 101, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 113, 114,
                                      115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                                      128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139, 140, 142, 143, 145, 146, 147, 148, 150, 152, 153, 154, 155, 157, 158, 159, 162, 163, 164, 165, 167, 168, 169, 177, 178, 179, 181, 183,
                                      184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196,
                                      197, 199, 175, 200};
    return ids.count(id) != 0;
}

// Hooks one window's events: a resize callback, or a filter that may eat an event.
class ResizeHook : public QObject {
public:
    // The hook does nothing until the caller passes it to installEventFilter. parent owns it, so
    // the parent must not outlive what the callback captures.
    ResizeHook(QObject *parent, std::function<void()> onResize) : QObject(parent), m_onResize(std::move(onResize)) {}
    // The nullptr argument just selects this overload. m_onResize stays empty here, and
    // eventFilter does not reach it, because a filter that is set answers for every event.
    ResizeHook(QObject *parent, std::nullptr_t, std::function<bool(QEvent *)> filter)
        : QObject(parent), m_filter(std::move(filter)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_filter)
            return m_filter(event);
        if (event->type() == QEvent::Resize)
            m_onResize();
        // Returning false lets the widget handle its own resize as well.
        return false;
    }

private:
    std::function<void()> m_onResize;
    std::function<bool(QEvent *)> m_filter;
};

// The separator row between the toolbar area, the MDI area and the status row.
class FrameBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        p.setPen(Qt::black);
        // The constructor fixes the widget's height at 1, so height() - 1 is 0 and the black line
        // covers the whole widget. The background would show only if the height were made larger.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

// song, files and clipboard belong to the caller and must outlive the frame; the destructor still
// calls the song. The order of steps matters: buildMenus sets m_fileMenu, which loadRecentFiles
// needs, and the frame becomes the song's observer after the widgets that the messages reach have
// been made.
MainFrame::MainFrame(song::Song &song, files::SongFiles &files, files::Clipboard &clipboard)
    : m_song(song), m_files(files), m_clipboard(clipboard), m_trackDialogs(std::make_unique<TrackDialogMemory>())
{
    setObjectName(QStringLiteral("QVFrameClass"));
    // The program's own icon on the frame, and on every dialog and message box it opens.
    setWindowIcon(QVLogoIcon());
    QApplication::setWindowIcon(windowIcon());
    QFont bold = QApplication::font();
    bold.setPointSize(8);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Kept at 1 or more, because layoutStatusRow multiplies by it and 0 would give the time
    // signature and the meter no width. It is measured in the bold font, while the status row
    // shows the normal weight.
    m_charWidth = std::max(metrics.averageCharWidth(), 1);
    m_lineHeight = metrics.height() + metrics.leading();

    auto *body = m_body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *line = new FrameBody(body);
    line->setFixedHeight(1);
    layout->addWidget(line);
    m_mdi = new QMdiArea(body);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Stretch 1 gives the MDI area the height that the fixed rows leave over. The toolbar is not
    // in the layout yet; setToolBar puts it at index 0, above the line.
    layout->addWidget(m_mdi, 1);
    m_statusRow = new QWidget(body);
    layout->addWidget(m_statusRow);
    setCentralWidget(body);

    QFont normal = bold;
    normal.setBold(false);
    // These three controls start with empty rectangles and belong to no layout. layoutStatusRow
    // gives them their places whenever the row is resized.
    m_statusLine = new QVStatusControl(0, QRect(), m_statusRow, 3);
    m_timeSig = new QVStatusControl(STS_CENTER | STS_CLIPTEXT, QRect(), m_statusRow, 9001);
    m_meter = new QVMeter(MTS_SUNKEN, QRect(), m_statusRow, 9003);
    for (QWidget *w : {static_cast<QWidget *>(m_statusLine), static_cast<QWidget *>(m_timeSig),
                       static_cast<QWidget *>(m_meter)})
        w->setFont(normal);
    m_timeSig->setText(QStringLiteral("4/4"));
    m_meter->setRange(1);
    m_meter->setPosition(0);
    connect(m_timeSig, &QVStatusControl::commandNotify, this, [this](int code) {
        // A double click on the time signature opens the conductor track's events.
        if (code == 2) {
            // The track is chosen before the window, so the Event List comes forward with track 0
            // already current.
            songNotify(kSelectTrack, 0, 0);
            focusWindow(sequencer::MdiWindow::EventList);
        }
    });
    // The row has to hold the status control's own height and also a text line with 6 pixels to
    // spare: with a line height of 14 it is at least 20.
    m_statusRow->setFixedHeight(std::max(STATUSGETHEIGHT(m_statusLine), m_lineHeight + 6));
    m_statusRow->installEventFilter(new ResizeHook(this, [this] { layoutStatusRow(); }));

    buildMenus();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        // w is null when no window is active any more. It is then not found in m_views, and the
        // base text of the last view stays.
        auto it = m_views.find(w);
        if (it != m_views.end())
            SetStatusText(it->second->statusBaseId(), true);
    });
    // AskSaveChanges calls this and treats an answer other than Yes or No as Cancel, so a
    // replacement has to return one of these button values.
    askSaveBox = [this] {
        return QMessageBox::warning(this, QStringLiteral("Quaverly"), QStringLiteral("Save Changes to Song?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    };
    loadRecentFiles();
    m_song.setObserver(this);
    updateTitle();
    resize(760, 520);
    // Timer 10: the end of a note sounded while editing.
    m_noteOffTimer = new QTimer(this);
    m_noteOffTimer->setSingleShot(true);
    // 250 ms is the quarter of a second named in the help note of command 177; the two belong
    // together.
    m_noteOffTimer->setInterval(250);
    connect(m_noteOffTimer, &QTimer::timeout, this, &MainFrame::endSoundingNote);
    // F1 anywhere: the help at the command whose dialog is open, else the index.
    qApp->installEventFilter(this);
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Key events also pass through objects that are not widgets, such as the native window object,
    // so isWidgetType has to be tested before the cast. F1 inside the help window is let through.
    // Until the first help page is shown m_help is null, which differs from every widget's window.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->window() != m_help) {
        // m_currentCommand is the id of the dispatch call that is still running the dialog: with
        // Preferences open it is 175, and that entry is shown.
        showHelp(QApplication::activeModalWidget() ? m_currentCommand : 0);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::soundNoteStarted(uint8_t status, uint8_t key, uint8_t port)
{
    // Just one sounding note is remembered. An earlier one is ended before its key and port are
    // overwritten, or its note-off could no longer be sent. Status 0 means that no note is
    // sounding, so callers must pass a nonzero status.
    if (m_soundingStatus)
        endSoundingNote();
    m_soundingStatus = status;
    m_soundingKey = key;
    m_soundingPort = port;
    m_noteOffTimer->start();
}

void MainFrame::endSoundingNote()
{
    // Runs from the timer or early from soundNoteStarted, so the timer is stopped in either case.
    // Clearing the status afterwards makes a second call send nothing. Without a sendNoteOff
    // callback the note is simply forgotten.
    m_noteOffTimer->stop();
    if (m_soundingStatus && sendNoteOff)
        sendNoteOff(m_soundingStatus, m_soundingKey, m_soundingPort);
    m_soundingStatus = 0;
}

MainFrame::~MainFrame()
{
    // Taken out first, so that no key event can reach eventFilter while the members it reads are
    // being destroyed.
    qApp->removeEventFilter(this);
    // The windows go after the frame's own members: they must not call back into it.
    disconnect(m_mdi, nullptr, this, nullptr);
    m_views.clear();
    // The song lives on after the frame and must not notify a destroyed observer.
    m_song.setObserver(nullptr);
}

void MainFrame::buildMenus()
{
    const auto &popups = FrameMenu();
    for (size_t p = 0; p < popups.size(); ++p) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf8(popups[p].title));
        // The first popup of the table is taken as the File menu, where the recent files go, and
        // the one titled exactly "&Window" gets the window list. Reordering or renaming these
        // popups in the table has to be matched here.
        if (p == 0)
            m_fileMenu = menu;
        if (std::string(popups[p].title) == "&Window")
            m_windowMenu = menu;
        for (const MenuItemDef &item : popups[p].items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction *a = menu->addAction(QString::fromUtf8(item.text));
            a->setData(item.id);
            if (item.shortcut)
                a->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
            // Items from the table are registered by id for action() and updateMenuState. Entries
            // made later for recent files and open windows stay out of this map, because they are
            // deleted and made again.
            m_actions[item.id] = a;
            // The id is copied into the handler, so the handler does not depend on the loop's
            // variables.
            connect(a, &QAction::triggered, this, [this, id = item.id] { dispatch(id); });
            connect(a, &QAction::hovered, this, [this, id = item.id] { SetStatusText(unsigned(id), false); });
        }
        connect(menu, &QMenu::aboutToShow, this, &MainFrame::updateMenuState);
        connect(menu, &QMenu::aboutToHide, this, [this] { SetStatusText(0, false); });
    }
    // Connected after updateMenuState, so for the Window menu the states of the fixed items are
    // set first and the window list is rebuilt second.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainFrame::rebuildWindowList);
    // F9 moves the keyboard between the toolbar and the windows.
    auto *focusSwitch = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(focusSwitch, &QShortcut::activated, this, [this] { dispatch(916); });
}

QAction *MainFrame::action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

FrameView *MainFrame::activeView() const
{
    // Gives null when no subwindow is active or the active one was not added through addView;
    // callers have to test for it.
    auto it = m_views.find(m_mdi->activeSubWindow());
    return it == m_views.end() ? nullptr : it->second;
}

QMdiSubWindow *MainFrame::addView(QWidget *widget, FrameView *view, sequencer::MdiWindow kind)
{
    QMdiSubWindow *sub = m_mdi->addSubWindow(widget);
    sub->setWindowIcon(widget->windowIcon()); // the window's own icon in its title bar
    // Registered before show(), so that the activation that follows finds the view and can set its
    // base status text. The view pointer is stored as given and must stay valid as long as it is
    // in the map. A second window of the same kind would replace the first in m_windowsByKind.
    m_views[sub] = view;
    m_windowsByKind[kind] = sub;
    // Closing one of the song's windows only minimises it.
    sub->installEventFilter(new ResizeHook(sub, nullptr, [sub](QEvent *e) {
        // The hook is a child of the subwindow it captures, so it goes when the window goes. The
        // close event is marked as ignored and also eaten, which keeps the window's own close
        // handling from running.
        if (e->type() != QEvent::Close)
            return false;
        e->ignore();
        sub->showMinimized();
        return true;
    }));
    sub->show();
    return sub;
}

QMdiSubWindow *MainFrame::window(sequencer::MdiWindow w) const
{
    auto it = m_windowsByKind.find(w);
    return it == m_windowsByKind.end() ? nullptr : it->second;
}

bool MainFrame::getPlacement(sequencer::MdiWindow w, sequencer::WindowPlacement &p)
{
    QMdiSubWindow *sub = window(w);
    if (!sub)
        return false;
    // A minimised or maximised window reports the rectangle it will return to, not its present
    // size, so that size survives saving and restoring.
    const QRect r = sub->isMinimized() || sub->isMaximized() ? sub->normalGeometry() : sub->geometry();
    p.showCmd = sub->isMinimized() ? 2 : sub->isMaximized() ? 3 : 1;
    p.left = int16_t(r.left());
    p.top = int16_t(r.top());
    // QRect::right() is left + width - 1, so 1 is added to store the edge just past the window.
    // With left 10 and width 200 it returns 209 and 210 is stored; setPlacement gets the width
    // back as 210 - 10 = 200.
    p.right = int16_t(r.right() + 1);
    p.bottom = int16_t(r.bottom() + 1);
    return true;
}

void MainFrame::setPlacement(sequencer::MdiWindow w, const sequencer::WindowPlacement &p)
{
    QMdiSubWindow *sub = window(w);
    if (!sub)
        return;
    // Made normal first, so that the rectangle becomes the one the window returns to, and only
    // then minimised or maximised. Sizes below 50 by 30 are raised to that, which also covers a
    // rectangle that is empty or reversed.
    sub->showNormal();
    sub->setGeometry(p.left, p.top, std::max(p.right - p.left, 50), std::max(p.bottom - p.top, 30));
    // 2, 6 and 7 are all read as minimised, although getPlacement writes just 2. Values other than
    // these and 3 leave the window normal.
    if (p.showCmd == 2 || p.showCmd == 6 || p.showCmd == 7)
        sub->showMinimized();
    else if (p.showCmd == 3)
        sub->showMaximized();
}

void MainFrame::currentSize(sequencer::MdiWindow w, int &width, int &height)
{
    QMdiSubWindow *sub = window(w);
    // A kind without a window gives 0 by 0.
    width = sub ? sub->width() : 0;
    height = sub ? sub->height() : 0;
}

int MainFrame::activeChild()
{
    // Returns the number of the active window's kind, or 0 when none of the registered windows is
    // active.
    for (auto &[kind, sub] : m_windowsByKind)
        if (sub == m_mdi->activeSubWindow())
            return int(kind);
    return 0;
}

void MainFrame::focusWindow(sequencer::MdiWindow w)
{
    if (QMdiSubWindow *sub = window(w)) {
        // Restored before it is activated; otherwise a minimised window would get the focus while
        // staying an icon.
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
    }
}

void MainFrame::configure()
{
    // The devices are chosen in the engine's own dialog, which refuses while any program
    // (this one included) holds an engine session: ours is closed for the dialog and
    // opened again after it, whatever the answer.
    if (engineSession)
        engineSession(EngineSessionStep::CloseForConfigure);
    X13(nullptr, 0);
    // A nonzero result is taken as an accepted configuration. The engine information is refreshed
    // and the session reopened before the windows are told, so they redraw from the new state.
    if (X11() != 0) {
        transport::RefreshEngineInfo();
        sequencer::Settings().SettingsDirty = true;
        if (engineSession)
            engineSession(EngineSessionStep::ReopenConfigured);
        songNotify(song::SongChanged, 0, 0);
        return;
    }
    char text[256] = {};
    // A message is shown just for result 3; with other results the old session comes back without
    // a word.
    if (X13(text, int16_t(sizeof text)) == 3) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", text);
        platform::ShowMessage(platform::TextBuffer());
    }
    // Reached whenever no new configuration was accepted. Together with ReopenConfigured above,
    // this makes both ways out reopen the session that was closed at the start.
    if (engineSession)
        engineSession(EngineSessionStep::Reopen);
}

void MainFrame::showHelp(int context)
{
    // The browser is made on first use and then kept, so later calls only change its text. It is a
    // child of the frame, which deletes it, but the Window flag gives it a window of its own.
    if (!m_help) {
        auto *browser = new QTextBrowser(this);
        browser->setWindowFlag(Qt::Window);
        browser->setWindowTitle(QStringLiteral("Quaverly Help"));
        // Without this the browser would try to load "help:195" as a document. Clicks arrive in
        // the handler below instead: a help link opens its topic, and a link with just a fragment
        // scrolls within the page.
        browser->setOpenLinks(false);
        browser->resize(560, 480);
        connect(browser, &QTextBrowser::anchorClicked, this, [this, browser](const QUrl &url) {
            if (const int linked = HelpLinkContext(url.toString()))
                showHelp(linked);
            else if (url.hasFragment())
                browser->scrollToAnchor(url.fragment());
        });
        m_help = browser;
    }
    static_cast<QTextBrowser *>(m_help)->setHtml(HelpTopic(context));
    m_help->show();
    m_help->raise();
}

MenuState MainFrame::menuState() const
{
    MenuState s;
    s.busy = busy;
    s.running = running;
    // With no active view the state says None and has no cursor row, so items that depend on a
    // window see a definite value.
    const FrameView *view = activeView();
    s.active = view ? view->kind() : ActiveWindow::None;
    s.hasCursorRow = view ? view->hasCursorRow() : false;
    s.cursorRowIsTrack = view ? view->cursorRowIsTrack() : false;
    s.trackCount = m_song.trackCount;
    s.currentTrack = m_song.currentTrack;
    s.undoAvailable = m_song.undoAvailable();
    s.clipboardHasTracks = m_clipboard.has(files::kSmfClipboardFormat);
    s.clipboardHasSection = m_clipboard.has("Quaverly Section");
    s.selectedEvents = m_song.selCount;
    const auto &e = sequencer::Settings().editor;
    s.dotted = e.Dotted;
    s.triplet = e.Triplet;
    s.thru = e.Thru;
    s.autoReset = e.AReset;
    s.gmMark = m_song.gmMark != 0;
    s.soundEvent = e.SoundIt;
    s.warnSysEx = e.WarnSysEx;
    s.useBak = e.UseBAK;
    s.warnCache = e.WarnCache;
    s.rolPitchWheel = e.ROLPWhl;
    s.rolSavePatches = e.ROLSvPat;
    s.saveSettingsOnExit = e.SvSetting;
    return s;
}

void MainFrame::updateMenuState()
{
    const MenuState state = menuState();
    // Runs as a menu opens. A shortcut can fire without that, which is why many cases of
    // frameCommand test busy again for themselves.
    for (auto &[id, a] : m_actions) {
        a->setEnabled(available(id) && !MenuItemGrayed(id, state));
        const bool checked = MenuItemChecked(id, state) || (id == CMD_WARN_FILE && sequencer::Settings().editor.WarnFile);
        // An action becomes checkable the first time it is checked and stays so, while plain
        // commands do not turn into check items. setCheckable has to come before setChecked, which
        // has no effect on an action that is not checkable.
        a->setCheckable(checked || a->isCheckable());
        a->setChecked(checked);
    }
    // The recent files are not in m_actions, so they are found by id in the menu itself. They are
    // disabled while busy.
    for (QAction *a : m_fileMenu->actions())
        if (a->data().toInt() >= CMD_RECENT_FIRST && a->data().toInt() <= CMD_RECENT_LAST)
            a->setEnabled(!state.busy);
}

void MainFrame::rebuildRecentFiles()
{
    // Entries 109-112 and the separator in front of them come after "Exit".
    for (QAction *a : m_fileMenu->actions()) {
        const int id = a->data().toInt();
        if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST) {
            m_fileMenu->removeAction(a);
            delete a;
        }
    }
    // The list is fetched again because the loop above removed entries. If a separator is now
    // last, it is the one that preceded the recent files; leaving it would add one more at each
    // rebuild. This relies on the table's File menu not ending with a separator.
    QList<QAction *> items = m_fileMenu->actions();
    if (!items.isEmpty() && items.last()->isSeparator()) {
        m_fileMenu->removeAction(items.last());
        delete items.last();
    }
    const auto entries = m_recent.menuItems();
    if (entries.empty())
        return;
    m_fileMenu->addSeparator();
    for (const auto &[id, text] : entries) {
        QAction *a = m_fileMenu->addAction(QString::fromStdString(text));
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id = id] { dispatch(id); });
        connect(a, &QAction::hovered, this, [this, id = id] { SetStatusText(unsigned(id), false); });
    }
}

void MainFrame::loadRecentFiles()
{
    // Copies the settings slot by slot, so the stored order is kept. add would treat each path as
    // newly used.
    for (int i = 0; i < RecentFiles::kCount; ++i)
        m_recent.setEntry(i, sequencer::Settings().RecentFiles[size_t(i)]);
    rebuildRecentFiles();
}

void MainFrame::UpdateRecentFiles(const std::string &path)
{
    m_recent.add(path);
    // All slots are written back, as adding one path can move the others.
    for (int i = 0; i < RecentFiles::kCount; ++i)
        sequencer::Settings().RecentFiles[size_t(i)] = m_recent.entries()[size_t(i)];
    rebuildRecentFiles();
}

void MainFrame::rebuildWindowList()
{
    for (QAction *a : m_windowMenu->actions())
        if (a->data().toInt() >= 201 || a->property("windowList").toBool()) {
            m_windowMenu->removeAction(a);
            delete a;
        }
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    if (windows.isEmpty())
        return;
    QAction *sep = m_windowMenu->addSeparator();
    sep->setProperty("windowList", true);
    int n = 0;
    for (QMdiSubWindow *w : windows) {
        ++n;
        // The third window gets "&3", its title and the number 203. The title is filled in last,
        // so a percent sign in it is not taken for a place marker. Creation order keeps the
        // numbers steady while the active window changes.
        QAction *a = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle()));
        a->setData(200 + n);
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] {
            if (w->isMinimized())
                w->showNormal();
            m_mdi->setActiveSubWindow(w);
        });
    }
}

void MainFrame::updateTitle()
{
    // A star after the name: the song holds changes that are not in its file.
    QString title = QString::fromStdString(FrameTitle(m_song.songFileName));
    if (m_song.songDirty)
        title += QStringLiteral(" *");
    // Called after nearly every song message, so the title is set only when its text differs.
    if (title != windowTitle())
        setWindowTitle(title);
}

bool MainFrame::ShowProgress(uint16_t position, int32_t maximum, bool remember)
{
    // m_progress decides whether the meter has to move; on false the meter is left as it is.
    if (!m_progress.ShowProgress(position, maximum, remember))
        return false;
    m_meter->setRange(m_progress.range());
    m_meter->setPosition(m_progress.position());
    return true;
}

void MainFrame::SetStatusText(unsigned id, bool base)
{
    if (std::optional<std::string> text = m_status.SetStatusText(id, base))
        m_statusLine->setText(QString::fromStdString(*text));
}

bool MainFrame::AskSaveChanges()
{
    // Returns true when the caller has to stop, false when it may replace or close the song.
    if (!m_song.songDirty)
        return false;
    switch (askSaveBox()) {
    case QMessageBox::Yes:
        dispatch(CMD_SAVE);
        // A song still marked as changed was not saved: the name dialog was cancelled, writing
        // failed, or CMD_SAVE did nothing because the frame was busy. That counts as Cancel, so
        // the changes are not lost.
        if (m_song.songDirty)
            return true;
        break;
    case QMessageBox::No:
        break;
    default:
        return true;
    }
    // After No the mark is cleared as well, so the same changes are not asked about twice.
    m_song.songDirty = 0;
    return false;
}

void MainFrame::setToolBar(QWidget *widget, FrameView *view)
{
    // Index 0 puts the toolbar above the separator line. The same object is also passed as a
    // FrameView, through which dispatch and forward reach it.
    static_cast<QVBoxLayout *>(m_body->layout())->insertWidget(0, widget);
    m_toolbar = view;
}

void MainFrame::dispatch(int id)
{
    // Calls can nest, for example when closing asks to save and that dispatches CMD_SAVE. The
    // outer id is put back at the end, so F1 in a dialog of the outer command still finds its own
    // help.
    const int saved = m_currentCommand;
    m_currentCommand = id;
    // Space plays, or stops while playing; the transport's commands (and MIDI Reset, which
    // the transport sends) go to the toolbar.
    if (id == 913)
        id = running ? 909 : 1105;
    const bool toolbarCommand = id == CMD_RESET || id == 909 || id == 911 || id == 912 || id == 916 || (id >= 1104 && id <= 1107);
    FrameView *view = activeView();
    if (toolbarCommand) {
        if (m_toolbar)
            m_toolbar->handleCommand(id);
    } else if (!(view && view->handleCommand(id))) {
        // The active view has the first say, and the frame sees just what the view did not handle.
        // A view can thus give a command a meaning of its own.
        frameCommand(id);
    }
    m_currentCommand = saved;
}

void MainFrame::openCommandLine(const std::string &name)
{
    if (!name.empty()) {
        std::string path = name;
        if (files::SongFiles::ResolveSongFileName(path, "*.MID")) {
            m_song.songFileName = path;
            m_files.OpenSongFile(false);
        } else {
            platform::ShowMessage(8001, name);
            // Clearing the name makes the test below start a new song, as it does when no name was
            // given or opening left the name empty.
            m_song.songFileName.clear();
        }
    }
    if (m_song.songFileName.empty())
        dispatch(CMD_NEW);
    updateTitle();
    UpdateRecentFiles(m_song.songFileName);
}

void MainFrame::openRecent(int index)
{
    // Copied before AskSaveChanges, because saving calls UpdateRecentFiles, which can reorder the
    // list and leave index pointing at another file. An empty slot is tested before the question,
    // so it does not ask for nothing.
    const std::string path = m_recent.entries()[size_t(index)];
    if (running || path.empty() || AskSaveChanges())
        return;
    m_song.songFileName = path;
    if (m_files.OpenSongFile(false) && !m_song.songFileName.empty()) {
        updateTitle();
        UpdateRecentFiles(m_song.songFileName);
    }
}

bool MainFrame::frameCommand(int id)
{
    // Returns true when the id belongs to the frame, even if busy or a cancelled dialog kept it
    // from doing anything; false means unknown.
    auto &editor = sequencer::Settings().editor;
    auto toggle = [](int16_t &value) {
        value = value ? 0 : 1;
        sequencer::Settings().SettingsDirty = true;
    };
    // Event commands get this far only when no active view took them, so the user is told by a
    // message.
    if (id >= CMD_EVENT_FIRST && id <= CMD_EVENT_LAST) {
        platform::ShowMessage(8101);
        return true;
    }
    if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST) {
        openRecent(id - CMD_RECENT_FIRST);
        return true;
    }
    if (trackCommand(id))
        return true;
    switch (id) {
    case CMD_NEW:
        // busy is tested first, so the question about saving does not appear when the command
        // could not run anyway.
        if (busy || AskSaveChanges())
            return true;
        m_song.NewSong();
        forward(kPositionChanged, 0, 0);
        return true;
    case CMD_OPEN:
        if (busy || AskSaveChanges())
            return true;
        if (m_files.OpenSongFile(true)) {
            forward(kPositionChanged, 0, 0);
            UpdateRecentFiles(m_song.songFileName);
        }
        return true;
    case CMD_SAVE:
    case CMD_SAVE_AS:
        if (busy)
            return true;
        // m_files works from its own copy of this option, so the copy is refreshed from the
        // settings just before saving. A result of 0 means the song was written; otherwise title
        // and recent files stay as they were.
        m_files.settings.useBak = editor.UseBAK;
        if (m_files.SaveSong(id == CMD_SAVE_AS, false) == 0) {
            updateTitle();
            UpdateRecentFiles(m_song.songFileName);
        }
        return true;
    case CMD_MERGE:
        if (!busy)
            m_files.MergeSongFile();
        return true;
    case CMD_IMPORT_ROL:
        if (busy || AskSaveChanges())
            return true;
        {
            m_files.settings.rolPitchWheel = editor.ROLPWhl;
            m_files.settings.rolSavePatches = editor.ROLSvPat;
            QtRolAssignmentDialog dialog(this, [this] { showHelp(CMD_IMPORT_ROL); });
            files::ProfileRolAssignmentStore store;
            m_files.ImportRolFile(dialog, store);
            forward(kPositionChanged, 0, 0);
            updateTitle();
        }
        return true;
    case CMD_IMPORT_SYSEX:
        if (!busy) {
            m_files.ImportSysExFile();
            songNotify(song::SongChanged, 0, 0);
        }
        return true;
    case CMD_EXIT:
        close();
        return true;
    case CMD_UNDO:
        if (!busy && m_song.undoAvailable())
            m_song.Undo();
        return true;
    case CMD_AUTO_RESET:
        toggle(editor.AReset);
        return true;
    case 154: // Thru, Record Filter, Metronome, Advanced: the transport's options
    case 155:
    case 157:
    case 164:
        if (m_toolbar)
            m_toolbar->handleCommand(id);
        return true;
    case CMD_TIMEBASE:
        if (!busy) {
            TimebaseDialog dialog(m_song.timebase, this);
            if (dialog.exec() == QDialog::Accepted) {
                // The status-row meter counts the tracks, then shows the song position again.
                song::ChangeTimebase(m_song, dialog.timebase(),
                                     [this](int track, int count) { ShowProgress(uint16_t(track), count, false); });
                // The conversion used the meter to count tracks; this call ends that use.
                ShowProgress(0, 0, false);
            }
        }
        return true;
    case CMD_SONG_KEY:
        if (!busy) {
            SongKeyDialog dialog(m_song.songKey, m_song.minorKey != 0, this);
            if (dialog.exec() == QDialog::Accepted) {
                song::SetSongKey(m_song, dialog.songKey(), dialog.minor());
                // Note names follow the key: flat keys spell with flats.
                m_files.ChooseSpelling();
                songNotify(song::TrackChanged, 0, m_song.currentTrack);
            }
        }
        return true;
    case CMD_GENERAL_MIDI:
        m_song.gmMark = m_song.gmMark ? 0 : 1;
        m_song.MarkTrackChanged(0, false);
        return true;
    case CMD_SOUND_EVENT:
        toggle(editor.SoundIt);
        return true;
    case 175: // Preferences: every window shows its texts again, changed or not
        RunPreferences(m_song, [this] { showHelp(175); }, this);
        songNotify(song::SongChanged, 0, 0);
        return true;
    case 200: // About
        ShowAbout(this, m_lineHeight);
        return true;
    case 230: // Note Colours (the Piano Roll's): the windows paint in the new colours
        if (RunNoteColours([this] { showHelp(230); }, this))
            for (QMdiSubWindow *w : m_mdi->subWindowList()) {
                w->widget()->update();
                for (QWidget *child : w->widget()->findChildren<QWidget *>())
                    child->update();
            }
        return true;
    case CMD_WARN_SYSEX:
        toggle(editor.WarnSysEx);
        // The new value has to be copied to m_files after the toggle. Options without such a line,
        // such as AReset or SoundIt, are read from the settings.
        m_files.settings.warnSysEx = editor.WarnSysEx;
        return true;
    case CMD_USE_BAK:
        toggle(editor.UseBAK);
        m_files.settings.useBak = editor.UseBAK;
        return true;
    case CMD_WARN_CACHE:
        toggle(editor.WarnCache);
        return true;
    case CMD_ROL_PITCH_WHEEL:
        toggle(editor.ROLPWhl);
        m_files.settings.rolPitchWheel = editor.ROLPWhl;
        return true;
    case CMD_ROL_SAVE_PATCHES:
        toggle(editor.ROLSvPat);
        m_files.settings.rolSavePatches = editor.ROLSvPat;
        return true;
    case CMD_SAVE_SETTINGS_ON_EXIT:
        toggle(editor.SvSetting);
        return true;
    case CMD_CONFIGURE:
        if (!busy)
            configure();
        return true;
    case CMD_SYSEX:
    case CMD_SYSEX_CUSTOMIZE:
        if (!busy && sysExCommand)
            sysExCommand(id);
        return true;
    case CMD_RESTORE_SETTINGS:
        sequencer::RestorePlacements(*this);
        return true;
    case CMD_SAVE_SETTINGS:
        sequencer::SavePlacements(*this);
        return true;
    case 193:
    case 195:
    case 196:
    case 197:
    case 199:
        showHelp(id);
        return true;
    case CMD_HELP_INDEX:
        showHelp(0);
        return true;
    case CMD_CASCADE:
        m_mdi->cascadeSubWindows();
        return true;
    case CMD_TILE_VERTICAL:
    case CMD_TILE_HORIZONTAL: {
        // Vertical tiling puts the windows side by side, horizontal one above the other.
        QList<QMdiSubWindow *> shown;
        // Minimised windows keep their place as icons and are not counted in the division. With
        // none left, shown is empty and the loop below, with its division by the count, does not
        // run.
        for (QMdiSubWindow *w : m_mdi->subWindowList(QMdiArea::CreationOrder))
            if (!w->isMinimized())
                shown << w;
        const QRect area = m_mdi->viewport()->rect();
        for (int i = 0; i < shown.size(); ++i) {
            shown[i]->showNormal();
            if (id == CMD_TILE_VERTICAL) {
                // Whole-number division: three windows in a width of 1000 get 333 each, and one
                // pixel at the right stays free.
                const int w = area.width() / int(shown.size());
                shown[i]->setGeometry(i * w, 0, w, area.height());
            } else {
                const int h = area.height() / int(shown.size());
                shown[i]->setGeometry(0, i * h, area.width(), h);
            }
        }
        return true;
    }
    case CMD_ARRANGE_ICONS: {
        int x = 0;
        const int bottom = m_mdi->viewport()->height();
        for (QMdiSubWindow *w : m_mdi->subWindowList(QMdiArea::CreationOrder))
            if (w->isMinimized()) {
                // Lines the icons up along the bottom edge from the left, each starting where the
                // one before it ends: widths of 160 give 0, 160 and 320.
                w->move(x, bottom - w->height());
                x += w->width();
            }
        return true;
    }
    default:
        return false;
    }
}

void MainFrame::forward(unsigned message, uint32_t wParam, int32_t lParam)
{
    // Passes the message on unchanged, views first and the toolbar last. Track and position are
    // not checked here; that is done in songNotify.
    for (auto &[sub, view] : m_views)
        view->notify(message, wParam, lParam);
    if (m_toolbar)
        m_toolbar->notify(message, wParam, lParam);
}

void MainFrame::songNotify(unsigned message, uint32_t wParam, int32_t lParam)
{
    // Edits mark the song changed; the title follows at once.
    if (message != kPositionChanged && message != 1235 && message != 1236)
        updateTitle();
    switch (message) {
    case kSelectTrack:
        m_song.SetCurrentTrack(lParam);
        // The song's own number is forwarded instead of lParam, so the windows follow what
        // SetCurrentTrack made of the request.
        forward(kSelectTrack, 0, m_song.currentTrack);
        return;
    case song::SongChanged:
        if (wParam == 1) {
            // Another song: nothing of the old one can be undone, and the conductor is current.
            m_song.UndoBegin(true);
            m_song.UndoEnd();
            m_song.SetCurrentTrack(0);
            updateTitle();
        }
        // The song may have become shorter: with track 5 current and 3 tracks left, track 3 is
        // chosen. This happens before forwarding, so no view is told of a change while the current
        // track lies beyond the end.
        if (m_song.currentTrack > m_song.trackCount)
            m_song.SetCurrentTrack(m_song.trackCount);
        forward(message, wParam, lParam);
        return;
    case kPositionChanged:
        // The views get the clamped position, and wParam is replaced by 0.
        forward(message, 0, ClampPosition(m_song, lParam));
        return;
    case 1237: // TrackSelectionChanged is not passed on
        return;
    default:
        forward(message, wParam, lParam);
        return;
    }
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    // The question comes before the settings are saved, so a cancelled close leaves the stored
    // placements alone.
    if (AskSaveChanges()) {
        event->ignore();
        return;
    }
    if (sequencer::Settings().editor.SvSetting)
        dispatch(CMD_SAVE_SETTINGS);
    event->accept();
}

void MainFrame::layoutStatusRow()
{
    // Status line, then the time-signature field (10 characters) and the meter (12).
    const int w = m_statusRow->width(), h = m_statusRow->height();
    // With a character width of 6 and a row of 760, the status line gets 760 - 132 = 628, the time
    // signature 60 from there and the meter the last 72. In a row narrower than the two fields the
    // status line shrinks to 0 and the fields run past the right edge.
    const int lineWidth = std::max(w - 22 * m_charWidth, 0);
    m_statusLine->setGeometry(0, 0, lineWidth, h);
    m_timeSig->setGeometry(lineWidth, 0, 10 * m_charWidth, h);
    m_meter->setGeometry(lineWidth + 10 * m_charWidth, 0, 12 * m_charWidth, h);
}

} // namespace windows

// The main frame: the menu "Quaverly", the MDI area that holds the Track List and the
// other windows, the status row (status line, time-signature field, meter), the command
// dispatcher, and the hub of the notifications that keep the windows in step with the song.
#pragma once

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "settings/placements.h"
#include "song/song.h"
#include "windows/frame_logic.h"

class QMdiArea;
class QMdiSubWindow;
class QTimer;
class QMenu;
class QVMeter;
class QVStatusControl;

namespace files {
class SongFiles;
class Clipboard;
} // namespace files

namespace windows {

struct TrackDialogMemory;

// A window in the MDI area: it carries out its own commands and hears the notifications.
class FrameView {
public:
    virtual ~FrameView() = default;
    // True when the window carried the command out.
    virtual bool handleCommand(int id) = 0;
    virtual void notify(unsigned message, uint32_t wParam, int32_t lParam) = 0;
    // Base status text id of the window (shown while it is active).
    virtual unsigned statusBaseId() const = 0;
    // What the Edit and Track menus ask of the Track List.
    virtual bool hasCursorRow() const { return false; }
    virtual bool cursorRowIsTrack() const { return false; }
    // Which window this is, for the menu rules.
    virtual ActiveWindow kind() const { return ActiveWindow::TrackList; }
};

class MainFrame : public QMainWindow, public song::SongObserver, public sequencer::PlacementWindows {
    Q_OBJECT
public:
    MainFrame(song::Song &song, files::SongFiles &files, files::Clipboard &clipboard);
    ~MainFrame() override;

    // A command from a menu, a key or a control: first the active window, then the frame.
    void dispatch(int id);
    int CurrentCommand() const { return m_currentCommand; }

    // Asks "Save Changes to Song?" when the song has unsaved changes. True: abandon.
    bool AskSaveChanges();
    void UpdateRecentFiles(const std::string &path);
    // Takes the recent files from the settings (once they are loaded).
    void loadRecentFiles();
    void updateTitle();
    bool ShowProgress(uint16_t position, int32_t maximum, bool remember);
    void SetStatusText(unsigned id, bool base);

    // Opens the file named on the command line: as given, else with ".MID" or ".mid"
    // appended; a missing file is reported (8001) and leaves an untitled song. Ends with a
    // new song when nothing was opened, and the name in the recent files.
    void openCommandLine(const std::string &name);

    // Puts a window into the MDI area; kind names it in the saved placements.
    QMdiSubWindow *addView(QWidget *widget, FrameView *view,
                           sequencer::MdiWindow kind = sequencer::MdiWindow::TrackList);

    // The toolbar: docked under the menu, it takes the transport commands and hears the
    // notifications like the windows do.
    void setToolBar(QWidget *widget, FrameView *view);

    // A note sounded while editing (Sound Event): it is ended 250 ms later, or at once when
    // another note is sounded. sendNoteOff does the sending (the transport sets it).
    void soundNoteStarted(uint8_t status, uint8_t key, uint8_t port);
    // Ends the sounded note at once, if one is sounding.
    void endSoundingNote();
    std::function<void(uint8_t status, uint8_t key, uint8_t port)> sendNoteOff;

    // The engine session around MIDI Configure (the transport sets it): closed before the
    // dialog, opened again after it; after a new configuration the MIDI options are
    // applied again and the patch names read from the new ports.
    enum class EngineSessionStep { CloseForConfigure, Reopen, ReopenConfigured };
    std::function<void(EngineSessionStep)> engineSession;

    // The MIDI menu's System Exclusive librarian (162) and its Customize dialog (163); the
    // application runs them (they need the transport).
    std::function<void(int command)> sysExCommand;

    // The help window at a command's topic (0: the index).
    void showHelp(int context);

    // Window placements, saved and restored by the settings file.
    bool getPlacement(sequencer::MdiWindow w, sequencer::WindowPlacement &p) override;
    void setPlacement(sequencer::MdiWindow w, const sequencer::WindowPlacement &p) override;
    // Audition Patches keeps its template's size: only its place is restored.
    bool hasSizingBorder(sequencer::MdiWindow w) override { return w != sequencer::MdiWindow::AuditionPatches; }
    void currentSize(sequencer::MdiWindow w, int &width, int &height) override;
    int activeChild() override;
    void focusWindow(sequencer::MdiWindow w) override;

    // The transport's flags, until the transport drives them.
    bool busy = false;
    bool running = false;

    // The Yes/No/Cancel box of AskSaveChanges; tests answer it themselves.
    std::function<QMessageBox::StandardButton()> askSaveBox;

    QAction *action(int id) const;
    QMenu *fileMenu() const { return m_fileMenu; }
    QMdiArea *mdiArea() const { return m_mdi; }
    QVStatusControl *statusLine() const { return m_statusLine; }
    QVStatusControl *timeSignatureField() const { return m_timeSig; }
    QVMeter *meter() const { return m_meter; }
    int charWidth() const { return m_charWidth; }
    int lineHeight() const { return m_lineHeight; }

    // Sets the grayed and checked states as they are when a menu opens.
    void updateMenuState();
    // The song observer: the model's notifications, forwarded to the windows.
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void layoutStatusRow();
    void forward(unsigned message, uint32_t wParam, int32_t lParam);
    FrameView *activeView() const;
    MenuState menuState() const;
    void rebuildRecentFiles();
    void rebuildWindowList();
    bool frameCommand(int id);
    // The Track menu's commands (track_menu.cpp); false for other ids.
    bool trackCommand(int id);
    void openRecent(int index);
    void configure();
    QMdiSubWindow *window(sequencer::MdiWindow w) const;

    song::Song &m_song;
    files::SongFiles &m_files;
    files::Clipboard &m_clipboard;
    QMdiArea *m_mdi = nullptr;
    QWidget *m_statusRow = nullptr;
    QVStatusControl *m_statusLine = nullptr;
    QVStatusControl *m_timeSig = nullptr;
    QVMeter *m_meter = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    std::map<int, QAction *> m_actions;
    std::map<QMdiSubWindow *, FrameView *> m_views;
    std::map<sequencer::MdiWindow, QMdiSubWindow *> m_windowsByKind;
    QWidget *m_help = nullptr;
    FrameView *m_toolbar = nullptr;
    QTimer *m_noteOffTimer = nullptr;
    uint8_t m_soundingStatus = 0, m_soundingKey = 0, m_soundingPort = 0;
    QWidget *m_body = nullptr;
    RecentFiles m_recent;
    ProgressMeter m_progress;
    StatusLine m_status;
    int m_currentCommand = 0;
    // What the Track menu's dialogs remember from one use to the next.
    std::unique_ptr<TrackDialogMemory> m_trackDialogs;
    int m_charWidth = 8;
    int m_lineHeight = 16;
};

} // namespace windows

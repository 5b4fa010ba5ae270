// The sequencer as a whole: the song, its files, the frame with its toolbar and Track List,
// wired together and started in the order the program needs (settings before the windows
// read them, the engine configured before the patch names are read from its ports), and
// ended with the settings written back. main() runs one; tests run several in turn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "editing/event_dialogs.h"
#include "files/song_files.h"
#include "settings/settings.h"
#include "song/song.h"
#include "transport/engine_check.h"
#include "windows/options/options_logic.h"
#include "windows/qt_adapters.h"

class QMdiSubWindow;

namespace windows {
class AuditionPatchesWindow;
class EventListWindow;
class MainFrame;
class PianoRollWindow;
class TrackListWindow;
} // namespace windows

namespace transport {
class ToolBar;
}

namespace app {

class AuditionHost;
class EventListHost;
class PianoRollHost;
class TrackListHost;

class Application {
public:
    Application();
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Loads the settings, configures the engine, builds and shows the windows and opens
    // the song named on the command line (empty: a new song). False when the program
    // cannot start (an incompatible engine).
    bool start(const std::string &commandLine);
    // Writes the settings back. Call once, after the event loop ended.
    void finish();

    // Shows the Welcome box of the start (first start or new version) over the frame; a
    // test may look at the kind instead.
    std::function<void(windows::options::Welcome)> welcome;

    song::Song &song() { return m_song; }
    files::SongFiles &files() { return m_files; }
    windows::MainFrame &frame() { return *m_frame; }
    transport::ToolBar &toolbar() { return *m_toolbar; }
    windows::TrackListWindow &trackList() { return *m_trackList; }
    windows::QtFileChooser &chooser() { return m_chooser; }
    QMdiSubWindow *trackListWindow() const { return m_trackListWindow; }
    // The Event List: its questions to the user go to the dialogs set on it
    // (EventListWindow::setDialogs), its chosen events to its soundEvent hook.
    windows::EventListWindow &eventList() { return *m_eventList; }
    QMdiSubWindow *eventListWindow() const { return m_eventListWindow; }
    // The Piano Roll, set up as the Event List is.
    windows::PianoRollWindow &pianoRoll() { return *m_pianoRoll; }
    QMdiSubWindow *pianoRollWindow() const { return m_pianoRollWindow; }
    // The Audition Patches window (created minimised).
    windows::AuditionPatchesWindow &audition() { return *m_audition; }
    QMdiSubWindow *auditionWindow() const { return m_auditionWindow; }

private:
    void applySettings();
    void loadPatchNames();

    song::Song m_song;
    windows::QtClipboard m_clipboard;
    windows::QtFileChooser m_chooser{nullptr};
    files::SongFiles m_files;
    std::unique_ptr<windows::MainFrame> m_frame;
    transport::ToolBar *m_toolbar = nullptr;
    std::unique_ptr<TrackListHost> m_trackListHost;
    windows::TrackListWindow *m_trackList = nullptr;
    QMdiSubWindow *m_trackListWindow = nullptr;
    std::unique_ptr<EventListHost> m_eventListHost;
    std::unique_ptr<editing::EventDialogs> m_eventDialogs;
    windows::EventListWindow *m_eventList = nullptr;
    QMdiSubWindow *m_eventListWindow = nullptr;
    std::unique_ptr<PianoRollHost> m_pianoRollHost;
    windows::PianoRollWindow *m_pianoRoll = nullptr;
    QMdiSubWindow *m_pianoRollWindow = nullptr;
    std::unique_ptr<AuditionHost> m_auditionHost;
    windows::AuditionPatchesWindow *m_audition = nullptr;
    QMdiSubWindow *m_auditionWindow = nullptr;
    transport::StartupEngineCheck m_engine;
    sequencer::SystemSettingsEnvironment m_environment;
    bool m_finished = true;
};

} // namespace app

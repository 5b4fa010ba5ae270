// The sequencer's window as the benchmarks start it: the string table, a quiet message
// presenter, the controls library and the engine, then the frame with its toolbar and a
// Track List, as the program builds them at start. Make one after the QApplication.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QMdiSubWindow>
#include <QObject>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/track_list_host.h"
#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "sequencer/resources/strings.h"
#include "tonewire.h"
#include "transport/toolbar.h"
#include "windows/qt_adapters.h"

namespace bench {

// Notes the first paint of a widget once armed (install it as the widget's event filter):
// whether it came and, with a clock, when.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool seen = false;
    const QElapsedTimer *clock = nullptr;
    qint64 atNs = -1; // on clock
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (armed && !seen && e->type() == QEvent::Paint) {
            seen = true;
            if (clock)
                atNs = clock->nsecsElapsed();
        }
        return false;
    }
};

// A private folder under the temporary folder for the engine's runtime files and the
// program's settings, with one loopback output for a device and offscreen windows unless
// asked otherwise. Call before the QApplication is made.
inline std::filesystem::path useScratchFolder(const std::string &name, bool empty = false)
{
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / name;
    if (empty)
        std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TONEWIRE_DEVICES", "loopback:1", 1);
    setenv("TONEWIRE_RUNTIME_DIR", scratch.c_str(), 1);
    setenv("QUAVERLY_HOME", scratch.c_str(), 1);
    return scratch;
}

// The libraries the window needs, started before it exists.
struct StartedLibraries {
    BenchMessages quiet;
    StartedLibraries()
    {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&quiet);
        QVPLIBINIT(QVPLIB_VERSION, 0);
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        X04(nullptr);
    }
    ~StartedLibraries() { platform::SetMessagePresenter(nullptr); }
    StartedLibraries(const StartedLibraries &) = delete;
    StartedLibraries &operator=(const StartedLibraries &) = delete;
};

struct BenchWindow : StartedLibraries {
    song::Song song;
    windows::QtClipboard clipboard;
    files::SongFiles files{song, nullptr, &clipboard};
    windows::MainFrame frame{song, files, clipboard};
    transport::ToolBar *toolbar = nullptr;
    app::TrackListHost *host = nullptr;
    windows::TrackListWindow *list = nullptr;
    QMdiSubWindow *sub = nullptr;

    BenchWindow()
    {
        files.settings.warnFile = false;
        toolbar = new transport::ToolBar(song, frame);
        frame.setToolBar(toolbar, toolbar);
        host = new app::TrackListHost(frame, *toolbar);
        list = new windows::TrackListWindow(song, files, clipboard, *host);
        host->window = list;
        sub = frame.addView(list, host);
    }
    ~BenchWindow()
    {
        delete sub;
        delete host;
    }
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;
};

} // namespace bench

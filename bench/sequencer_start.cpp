// The sequencer's window with a big song: time from start to the first painted Track List
// for a 64-track song of about 8,000 events a track, peak memory, and the CPU that the
// sequencer's process uses per second while the song plays with nothing else happening.
//
//   sequencer_start SONG.mid [SECONDS]   (make one with: smf_io --generate SONG.mid)
// Runs offscreen on loopback devices with a device server of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench_messages.h"
#include "app/track_list_host.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qvlylib/qvlylib.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "tonewire.h"
#include "transport/toolbar.h"
#include "windows/qt_adapters.h"

namespace {


// Notes when a widget first paints.
class FirstPaint : public QObject {
public:
    qint64 at = -1;
    QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && at < 0)
            at = clock->nsecsElapsed();
        return false;
    }
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sequencer_start SONG.mid [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "qv_sequencer_start";
    std::filesystem::create_directories(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TONEWIRE_DEVICES", "loopback:1", 1);
    setenv("TONEWIRE_RUNTIME_DIR", scratch.c_str(), 1);
    setenv("QUAVERLY_HOME", scratch.c_str(), 1);

    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    sequencer::InstallStringTable();
    bench::BenchMessages quiet;
    platform::SetMessagePresenter(&quiet);
    QVPLIBINIT(QVPLIB_VERSION, 0);
    uint8_t info[TW_INFO_SIZE];
    MIDIVERSION(info, TW_INFO_SIZE);
    X04(nullptr);

    song::Song song;
    windows::QtClipboard clipboard;
    files::SongFiles files(song, nullptr, &clipboard);
    files.settings.warnFile = false;
    windows::MainFrame frame(song, files, clipboard);
    auto *toolbar = new transport::ToolBar(song, frame);
    frame.setToolBar(toolbar, toolbar);
    app::TrackListHost host(frame, *toolbar);
    auto *list = new windows::TrackListWindow(song, files, clipboard, host);
    host.window = list;
    QMdiSubWindow *sub = frame.addView(list, &host);
    FirstPaint painted;
    painted.clock = &clock;
    list->listBox()->viewport()->installEventFilter(&painted);
    frame.resize(1000, 700);
    frame.openCommandLine(argv[1]);
    frame.show();
    while (painted.at < 0 && clock.elapsed() < 30000)
        QApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("tracks %d, events %ld\n", song.trackCount, [&] {
        long n = 0;
        for (int i = 0; i < song.trackCount; ++i)
            n += song.tracks[size_t(i)].eventCount;
        return n;
    }());
    std::printf("start to first painted Track List: %.1f ms\n", double(painted.at) / 1e6);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);

    // Play, and count the CPU this process spends per second of playing.
    frame.dispatch(1105);
    const double cpu0 = cpuSeconds();
    QElapsedTimer playing;
    playing.start();
    {
        // The program's own event loop, as it runs while a song plays.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = cpuSeconds() - cpu0;
    std::printf("while playing %.1f s: %.1f%% of a core (sequencer process; the engine's timer thread "
                "runs in this process too)\n",
                double(playing.elapsed()) / 1000.0, 100.0 * cpu / (double(playing.elapsed()) / 1000.0));
    frame.dispatch(909);
    {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    delete sub;
    platform::SetMessagePresenter(nullptr);
    return 0;
}

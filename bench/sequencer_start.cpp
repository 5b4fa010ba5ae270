// The sequencer's window with a big song: time from start to the first painted Track List
// for a 64-track song of about 8,000 events a track, peak memory, and the CPU that the
// sequencer's process uses per second while the song plays with nothing else happening,
// with its window's thread apart, and the CPU of its device server (with the loopback
// device's log when TONEWIRE_LOG names a file for it).
//
//   sequencer_start SONG.mid [SECONDS]   (make one with: smf_io --generate SONG.mid)
// Runs offscreen on loopback devices with a device server of its own.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_callgrind.h"
#include "bench_cpu.h"
#include "bench_window.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "settings/settings.h"

namespace {

// ---- CPU while playing: the sequencer's process, its window's thread, its device server.

struct PlayCpu {
    double process = 0; // the sequencer's process: window, engine timer thread and the rest
    double window = 0;  // its main thread: the window and the event loop
    double server = 0;  // the device server started for this run
};

PlayCpu playCpu()
{
    PlayCpu c;
    c.process = bench::processCpuSeconds();
    c.window = bench::taskSeconds("/proc/self/task/" + std::to_string(getpid()));
    c.server = bench::deviceServerCpuSeconds();
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sequencer_start SONG.mid [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    bench::useScratchFolder("qv_sequencer_start");

    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    bench::BenchWindow window;
    song::Song &song = window.song;
    windows::MainFrame &frame = window.frame;
    windows::TrackListWindow *list = window.list;
    bench::PaintWatch painted;
    painted.armed = true;
    painted.clock = &clock;
    list->listBox()->viewport()->installEventFilter(&painted);
    frame.resize(1000, 700);
    frame.openCommandLine(argv[1]);
    frame.show();
    while (!painted.seen && clock.elapsed() < 30000)
        QApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("tracks %d, events %ld\n", song.trackCount, [&] {
        long n = 0;
        for (int i = 0; i < song.trackCount; ++i)
            n += song.tracks[size_t(i)].eventCount;
        return n;
    }());
    std::printf("start to first painted Track List: %.1f ms\n", double(painted.atNs) / 1e6);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);

    // Play, and count the CPU this process spends per second of playing.
    frame.dispatch(1105);
    const PlayCpu before = playCpu();
    QElapsedTimer playing;
    playing.start();
    {
        // The program's own event loop, as it runs while a song plays.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        CALLGRIND_START_INSTRUMENTATION; // under callgrind --instr-atstart=no: the playing alone
        loop.exec();
        CALLGRIND_STOP_INSTRUMENTATION;
    }
    const PlayCpu after = playCpu();
    const double wall = double(playing.elapsed()) / 1000.0;
    auto percent = [wall](double seconds) { return 100.0 * seconds / wall; };
    const double process = after.process - before.process, server = after.server - before.server;
    std::printf("while playing %.1f s: %.1f%% of a core (sequencer process; the engine's timer thread "
                "runs in this process too)\n",
                wall, percent(process));
    std::printf("  the window's thread %.2f%%, the device server %.2f%% (device log %s), together %.2f%%\n",
                percent(after.window - before.window), percent(server),
                std::getenv("TONEWIRE_LOG") ? "on" : "off", percent(process + server));
    frame.dispatch(909);
    {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return 0;
}

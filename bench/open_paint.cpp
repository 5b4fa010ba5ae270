// Opening a big song in the sequencer's window against loading it headless, in one run.
// Each round loads the file with the headless core alone (no window, no observer), then
// builds the program's window as it starts, opens the song in it as when it is named on
// the command line, shows it and waits for the Track List's first paint: the time from
// the open to that paint against the headless load. Rounds alternate the two, so that a
// busy machine slows both alike; medians are printed, in wall time and in the CPU time
// of the thread (which includes the kernel's page faults), with their ratios.
//
//   open_paint SONG.mid [ROUNDS]   (make one with: smf_io --generate SONG.mid; 7 rounds)
//   open_paint --measure open|load SONG.mid
//                                   one round, with callgrind instrumentation on only for
//                                   the open to first paint, or the headless load
//                                   (valgrind --tool=callgrind --instr-atstart=no)
// Runs offscreen on loopback devices with a device server of its own.
#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "app/track_list_host.h"
#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "sequencer/resources/strings.h"
#include "tonewire.h"
#include "transport/toolbar.h"
#include "windows/qt_adapters.h"

namespace {

// Notes the first paint of a widget after it is armed.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool seen = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (armed && e->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

// Wall and thread CPU time of a stretch, in milliseconds.
struct Stopwatch {
    QElapsedTimer wall;
    timespec cpu0{};
    Stopwatch()
    {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        wall.start();
    }
    double wallMs() const { return double(wall.nsecsElapsed()) / 1e6; }
    double cpuMs() const
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - cpu0.tv_sec) * 1e3 + double(now.tv_nsec - cpu0.tv_nsec) / 1e6;
    }
};

struct Times {
    std::vector<double> wall, cpu;
    void add(const Stopwatch &w)
    {
        cpu.push_back(w.cpuMs());
        wall.push_back(w.wallMs());
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One headless File Open of path.
void headlessLoad(const std::string &path, bool measure, Times &times)
{
    song::Song s;
    files::SongFiles io(s, nullptr, nullptr);
    io.settings.warnFile = false;
    s.songFileName = path;
    if (measure)
        CALLGRIND_START_INSTRUMENTATION;
    Stopwatch w;
    io.OpenSongFile(false);
    times.add(w);
    if (measure)
        CALLGRIND_STOP_INSTRUMENTATION;
}

// The program's window as it starts with a song named on the command line: built, then
// the song opened, shown and painted. Times the open to the first paint.
int openInNewWindow(const std::string &path, bool measure, Times &times)
{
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
    PaintWatch painted;
    list->listBox()->viewport()->installEventFilter(&painted);
    frame.resize(1000, 700);
    painted.armed = true;
    if (measure)
        CALLGRIND_START_INSTRUMENTATION;
    Stopwatch w;
    frame.openCommandLine(path);
    frame.show();
    while (!painted.seen && w.wallMs() < 30000)
        QApplication::processEvents();
    times.add(w);
    if (measure)
        CALLGRIND_STOP_INSTRUMENTATION;
    delete sub;
    return song.trackCount;
}

} // namespace

int main(int argc, char **argv)
{
    std::string measure;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--measure") == 0 && i + 1 < argc)
            measure = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: open_paint SONG.mid [ROUNDS] | --measure open|load SONG.mid\n");
        return 2;
    }
    const std::string path = std::filesystem::absolute(args[0]).string();
    const int rounds = measure.empty() ? std::max(1, args.size() > 1 ? std::atoi(args[1].c_str()) : 7) : 1;
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "qv_open_paint";
    std::filesystem::create_directories(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TONEWIRE_DEVICES", "loopback:1", 1);
    setenv("TONEWIRE_RUNTIME_DIR", scratch.c_str(), 1);
    setenv("QUAVERLY_HOME", scratch.c_str(), 1);

    QApplication app(argc, argv);
    sequencer::InstallStringTable();
    bench::BenchMessages quiet;
    platform::SetMessagePresenter(&quiet);
    QVPLIBINIT(QVPLIB_VERSION, 0);
    uint8_t info[TW_INFO_SIZE];
    MIDIVERSION(info, TW_INFO_SIZE);
    X04(nullptr);

    // A first load and window, unmeasured: the file in the page cache, the fonts loaded.
    Times warm, loads, opens;
    headlessLoad(path, false, warm);
    const int tracks = openInNewWindow(path, false, warm);
    for (int r = 0; r < rounds; ++r) {
        headlessLoad(path, measure == "load", loads);
        openInNewWindow(path, measure == "open", opens);
    }
    if (measure.empty()) {
        const double load = median(loads.wall), open = median(opens.wall);
        const double loadCpu = median(loads.cpu), openCpu = median(opens.cpu);
        std::printf("%d tracks; medians of %d rounds: headless load %.1f ms (CPU %.1f ms), open to first painted "
                    "Track List %.1f ms (CPU %.1f ms)\n",
                    tracks, rounds, load, loadCpu, open, openCpu);
        // The unmeasured first round, in a process that had neither loaded nor painted yet.
        std::printf("first round (cold process): headless load %.1f ms, open to first painted Track List %.1f ms "
                    "(%.2f)\n",
                    warm.wall[0], warm.wall[1], warm.wall[1] / warm.wall[0]);
        std::printf("open_to_paint_over_load=%.2f cpu_ratio=%.2f\n", open / load, openCpu / loadCpu);
    }
    platform::SetMessagePresenter(nullptr);
    return 0;
}

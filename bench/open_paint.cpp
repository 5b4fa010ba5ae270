// Starting the sequencer with a big song against loading the song headless, in one run.
// Each round is a process of its own: it loads the file with the headless core alone (no
// window, no observer; the median of three loads), then starts as the program does with
// the song named on the command line (the application, the controls library, the
// engine, the window, File Open, show) and waits for the Track List's first paint. It
// prints the start to that paint and, within it, the open to that paint, against the
// headless load; medians over the rounds, in wall time. Each round also starts a process
// that opens the song in the window first thing, so that both sides meet fresh memory: its
// open to first paint against the first headless load of the other process. After the
// first paint the window opens the song three times more over the open one, as a recent
// file is opened (median). Each figure comes with its page faults: every first touch of a
// page of memory new to the process is one, and on a virtual machine one costs several
// microseconds. Both sides set up the heap as the program does at start.
//
//   open_paint SONG.mid [ROUNDS]   (make one with: smf_io --generate SONG.mid; 5 rounds)
//   open_paint --once SONG.mid     one round, printing its own figures
//   open_paint --once --cold SONG.mid  one round without the headless loads before the window
//   open_paint --measure open|load SONG.mid
//                                   one round, with callgrind instrumentation on only for
//                                   the start to first paint, or the headless loads
//                                   (valgrind --tool=callgrind --instr-atstart=no)
// Runs offscreen on loopback devices with a device server of its own.
#include <sys/resource.h>

#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_callgrind.h"

#include "bench_window.h"
#include "platform/heap.h"
#include "platform/messages.h"

namespace {

// The minor page faults of the whole process so far: each is a first touch of a page.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Wall and thread CPU time of a stretch, in milliseconds, and its page faults.
struct Stopwatch {
    QElapsedTimer wall;
    timespec cpu0{};
    long faults0 = minorFaults();
    Stopwatch()
    {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        wall.start();
    }
    long faults() const { return minorFaults() - faults0; }
    double wallMs() const { return double(wall.nsecsElapsed()) / 1e6; }
    double cpuMs() const
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - cpu0.tv_sec) * 1e3 + double(now.tv_nsec - cpu0.tv_nsec) / 1e6;
    }
};

struct Times {
    std::vector<double> wall, cpu, faults;
    void add(const Stopwatch &w)
    {
        cpu.push_back(w.cpuMs());
        wall.push_back(w.wallMs());
        faults.push_back(double(w.faults()));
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

// Runs the event loop until the watched widget has painted.
void waitForPaint(bench::PaintWatch &painted, const Stopwatch &since)
{
    while (!painted.seen && since.wallMs() < 30000)
        QApplication::processEvents();
}

// One round in this process: prints its figures as "name value" pairs on one line.
int once(int argc, char **argv, const std::string &path, const std::string &measure, bool cold)
{
    // The program's process sets up its heap first thing; so does this one, for both sides.
    platform::PrepareHeap();
    bench::useScratchFolder("qv_open_paint");

    Times loads;
    for (int i = 0; i < (cold ? 0 : 3); ++i)
        headlessLoad(path, measure == "load", loads);

    // The program's start with a song named on the command line.
    if (measure == "open")
        CALLGRIND_START_INSTRUMENTATION;
    Stopwatch start;
    QApplication app(argc, argv);
    bench::BenchWindow window;
    song::Song &song = window.song;
    windows::MainFrame &frame = window.frame;
    windows::TrackListWindow *list = window.list;
    bench::PaintWatch painted;
    list->listBox()->viewport()->installEventFilter(&painted);
    frame.resize(1000, 700);
    painted.armed = true;
    Stopwatch open;
    frame.openCommandLine(path);
    frame.show();
    waitForPaint(painted, start);
    const double startMs = start.wallMs(), openMs = open.wallMs();
    const long openFaults = open.faults();
    if (measure == "open")
        CALLGRIND_STOP_INSTRUMENTATION;

    // The same song opened again over the one now open, as a recent file is: the old song
    // goes, the new one is read, the Track List repainted.
    Times reopens;
    for (int i = 0; i < 3 && measure.empty(); ++i) {
        painted.seen = false;
        Stopwatch again;
        frame.openCommandLine(path);
        waitForPaint(painted, again);
        reopens.add(again);
    }
    std::printf("load %.3f first %.3f start %.3f open %.3f reopen %.3f tracks %d faults_load %.0f faults_first %.0f "
                "faults_open %ld faults_reopen %.0f\n",
                median(loads.wall), loads.wall.empty() ? 0.0 : loads.wall.front(), startMs, openMs,
                median(reopens.wall), song.trackCount, median(loads.faults),
                loads.faults.empty() ? 0.0 : loads.faults.front(), openFaults, median(reopens.faults));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string measure;
    bool single = false, cold = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--measure") == 0 && i + 1 < argc)
            measure = argv[++i];
        else if (std::strcmp(argv[i], "--once") == 0)
            single = true;
        else if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: open_paint SONG.mid [ROUNDS] | --once SONG.mid | --measure open|load SONG.mid\n");
        return 2;
    }
    const std::string path = std::filesystem::absolute(args[0]).string();
    if (single || !measure.empty())
        return once(argc, argv, path, measure, cold);

    // Rounds in processes of their own: a program starts only once. Each child prints one
    // line of "name value" pairs; the warm rounds' and the fresh rounds' figures are kept
    // apart.
    const int rounds = std::max(1, args.size() > 1 ? std::atoi(args[1].c_str()) : 5);
    std::map<std::string, std::vector<double>> warm, fresh;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool coldRound = r % 2 == 1;
        std::string command = "'";
        command.append(argv[0]).append(coldRound ? "' --once --cold '" : "' --once '").append(path).append("' 2>/dev/null");
        FILE *child = popen(command.c_str(), "r");
        if (!child)
            return 1;
        char line[512];
        while (std::fgets(line, sizeof line, child)) {
            if (std::strncmp(line, "load ", 5) != 0)
                continue;
            std::istringstream pairs(line);
            std::string name;
            double value = 0;
            while (pairs >> name >> value)
                (coldRound ? fresh : warm)[name].push_back(value);
        }
        pclose(child);
    }
    auto figure = [](std::map<std::string, std::vector<double>> &side, const char *name) { return median(side[name]); };
    if (warm["load"].empty() || fresh["open"].empty())
        return 1;
    const double load = figure(warm, "load"), first = figure(warm, "first"), start = figure(warm, "start"),
                 open = figure(warm, "open"), reopen = figure(warm, "reopen"), coldOpen = figure(fresh, "open");
    std::printf("%d tracks; medians of %zu runs: headless load %.1f ms, start to first painted Track List %.1f ms, "
                "open to that paint %.1f ms\n",
                int(figure(warm, "tracks")), warm["load"].size(), load, start, open);
    std::printf("fresh memory on both sides: the first headless load of a process %.1f ms, the open to first paint "
                "of a process that opens it first thing %.1f ms\n",
                first, coldOpen);
    std::printf("the song opened again over the open one (as a recent file is): %.1f ms to the repainted Track List\n",
                reopen);
    std::printf("page faults: headless load %.0f (first of a process %.0f), open to first paint %.0f (in a process that "
                "opens it first thing %.0f), opened again %.0f\n",
                figure(warm, "faults_load"), figure(warm, "faults_first"), figure(warm, "faults_open"),
                figure(fresh, "faults_open"), figure(warm, "faults_reopen"));
    std::printf("start_to_paint_over_load=%.2f open_to_paint_over_load=%.2f fresh_open_to_paint_over_fresh_load=%.2f "
                "reopen_to_paint_over_load=%.2f\n",
                start / load, open / load, coldOpen / first, reopen / load);
    return 0;
}

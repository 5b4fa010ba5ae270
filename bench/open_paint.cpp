// Starting the sequencer with a big song against loading the song headless, in one run.
// Each round is a process of its own: it loads the file with the headless core alone (no
// window, no observer; the median of three loads), then starts as the program does with
// the song named on the command line (the application, the controls library, the
// engine, the window, File Open, show) and waits for the Track List's first paint. It
// prints the start to that paint and, within it, the open to that paint, against the
// headless load; medians over the rounds, in wall time. Each round also starts a process
// that opens the song in the window first thing, so that both sides meet fresh memory: its
// open to first paint against the first headless load of the other process.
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
#include <string>
#include <vector>

#include "bench_callgrind.h"

#include "bench_window.h"
#include "platform/heap.h"
#include "platform/messages.h"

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

// One round in this process: prints "load <ms> start <ms> open <ms>".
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
    PaintWatch painted;
    list->listBox()->viewport()->installEventFilter(&painted);
    frame.resize(1000, 700);
    painted.armed = true;
    Stopwatch open;
    frame.openCommandLine(path);
    frame.show();
    while (!painted.seen && start.wallMs() < 30000)
        QApplication::processEvents();
    const double startMs = start.wallMs(), openMs = open.wallMs();
    const long openFaults = open.faults();
    if (measure == "open")
        CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("load %.3f first %.3f start %.3f open %.3f tracks %d faults load %.0f first %.0f open %ld\n",
                median(loads.wall), loads.wall.empty() ? 0.0 : loads.wall.front(), startMs, openMs, song.trackCount,
                median(loads.faults), loads.faults.empty() ? 0.0 : loads.faults.front(), openFaults);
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

    // Rounds in processes of their own: a program starts only once.
    const int rounds = std::max(1, args.size() > 1 ? std::atoi(args[1].c_str()) : 5);
    std::vector<double> loads, firsts, starts, opens, coldOpens;
    int tracks = 0;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool coldRound = r % 2 == 1;
        std::string command = "'";
        command.append(argv[0]).append(coldRound ? "' --once --cold '" : "' --once '").append(path).append("' 2>/dev/null");
        FILE *child = popen(command.c_str(), "r");
        if (!child)
            return 1;
        char line[256];
        while (std::fgets(line, sizeof line, child)) {
            double load = 0, first = 0, start = 0, open = 0;
            if (std::sscanf(line, "load %lf first %lf start %lf open %lf tracks %d", &load, &first, &start, &open,
                            &tracks) != 5)
                continue;
            if (coldRound) {
                coldOpens.push_back(open);
                continue;
            }
            loads.push_back(load);
            firsts.push_back(first);
            starts.push_back(start);
            opens.push_back(open);
        }
        pclose(child);
    }
    if (loads.empty() || coldOpens.empty())
        return 1;
    const double load = median(loads), first = median(firsts), start = median(starts), open = median(opens),
                 coldOpen = median(coldOpens);
    std::printf("%d tracks; medians of %zu runs: headless load %.1f ms, start to first painted Track List %.1f ms, "
                "open to that paint %.1f ms\n",
                tracks, loads.size(), load, start, open);
    std::printf("fresh memory on both sides: the first headless load of a process %.1f ms, the open to first paint "
                "of a process that opens it first thing %.1f ms\n",
                first, coldOpen);
    std::printf("start_to_paint_over_load=%.2f open_to_paint_over_load=%.2f fresh_open_to_paint_over_fresh_load=%.2f\n",
                start / load, open / load, coldOpen / first);
    return 0;
}

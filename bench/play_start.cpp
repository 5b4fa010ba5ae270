// Press Play to the first message out: the sequencer's window with a big song, on loopback
// devices with a device server of its own, whose device log stamps every message in
// microseconds on the monotonic clock as the device is handed it.
//
//   play_start SONG.mid [PRESSES]        (make one with: smf_io --generate SONG.mid)
//   play_start --measure first|again SONG.mid   one press from the start with callgrind
//                                        instrumentation on only for the press itself: the
//                                        first after opening, or a second one
//                                        (see play_start_instructions.sh)
//
// Prints the time from pressing Play to the first message in the device log for the
// first press after the song was opened (at once, before its tracks were encoded for
// playing), the median and maximum of the later presses from the start of the song and
// from its middle (where the chase has the most to do), and a first press one second
// after opening the song again.
// Between presses the pass is stopped and allowed to end.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_callgrind.h"

#include "bench_window.h"
#include "platform/messages.h"
#include "song/song.h"

namespace {

constexpr int kPlay = 1105;
constexpr int kStop = 909;
constexpr unsigned kPositionChanged = 1234;

// Microseconds on the monotonic clock, the clock of the device log's stamps.
uint64_t nowUs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The stamp of the first line of the device log at or after sinceUs; 0 while none.
uint64_t firstMessageSince(const std::string &path, uint64_t sinceUs)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const uint64_t us = std::strtoull(line.c_str(), nullptr, 10);
        if (us >= sinceUs)
            return us;
    }
    return 0;
}

// Runs the event loop until done() or timeoutMs pass; false on the timeout.
template <typename Done> bool waitFor(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(200);
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    bool measure = false, measureAgain = false;
    int argi = 1;
    if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) {
        measure = true;
        measureAgain = std::strcmp(argv[2], "again") == 0;
        argi += 2;
    }
    if (argi >= argc) {
        std::fprintf(stderr, "usage: play_start [--measure first|again] SONG.mid [PRESSES]\n");
        return 2;
    }
    const char *songPath = argv[argi];
    const int presses = argi + 1 < argc ? std::max(1, std::atoi(argv[argi + 1])) : 8;
    const std::filesystem::path scratch = bench::useScratchFolder("qv_play_start", true);
    // The log in memory when the machine has a memory file system (no disk write-back).
    const std::string logPath =
        (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm") : scratch.string()) + "/qv_play_start.log";
    std::ofstream(logPath, std::ios::trunc);
    setenv("TONEWIRE_LOG", logPath.c_str(), 1);

    QApplication app(argc, argv);
    bench::BenchWindow window;
    song::Song &song = window.song;
    windows::MainFrame &frame = window.frame;
    transport::ToolBar *toolbar = window.toolbar;
    frame.resize(1000, 700);
    frame.openCommandLine(songPath);
    frame.show();
    // The first press comes as soon as the song is in, before the event loop has run: no
    // track has been encoded for playing yet (the toolbar does that while the program
    // idles, from a quarter of a second after a song arrives).
    transport::Transport &transport = toolbar->transport();
    const int32_t middle = windows::SongLength(song) / 2;
    // A pass from the start begins with a pre-roll of one MIDI clock (a 24th of a quarter
    // note) at the song's opening tempo before its first event: music, not set-up time.
    int32_t openingHundredths = 12000;
    {
        const song::EventRec *r = song.LockTrack(0, false);
        for (int32_t i = 0; i < song.tracks[0].eventsUsed && r[i].time == 0; ++i)
            if (r[i].kind == song::KIND_TEMPO && (r[i].value & 0xFFFF) > 0)
                openingHundredths = r[i].value & 0xFFFF;
        song.UnlockTrack(0, false);
    }
    const double preRollMs = double(song.timebase / 24) * 6000000.0 / (double(openingHundredths) * song.timebase);

    std::vector<double> commandMs; // the Play command itself, every press
    // One press at tick `at`: milliseconds to the first message out (negative: none came).
    auto press = [&](int32_t at, bool instrument) {
        frame.songNotify(kPositionChanged, 0, at);
        const uint64_t t0 = nowUs();
        if (instrument)
            CALLGRIND_START_INSTRUMENTATION;
        frame.dispatch(kPlay);
        if (instrument)
            CALLGRIND_STOP_INSTRUMENTATION;
        commandMs.push_back(double(nowUs() - t0) / 1000.0);
        uint64_t first = 0;
        waitFor([&] { return (first = firstMessageSince(logPath, t0)) != 0; }, 10000);
        frame.dispatch(kStop);
        waitFor([&] { return !transport.running(); }, 10000);
        waitFor([] { return false; }, 100);
        return first ? double(first - t0) / 1000.0 : -1.0;
    };

    if (measure) {
        if (measureAgain)
            press(0, false);
        press(0, true);
    } else {
        std::printf("tracks %d, song length %d ticks\n", int(song.trackCount), windows::SongLength(song));
        const double firstPress = press(0, false);
        std::vector<double> fromStart, fromMiddle;
        for (int i = 0; i < presses; ++i) {
            fromStart.push_back(press(0, false));
            fromMiddle.push_back(press(middle, false));
        }
        std::printf("press Play to first message out (from the start: less the pre-roll of %.1f ms)\n", preRollMs);
        std::printf("  first press after opening: %.1f ms (%.1f ms with the pre-roll)\n", firstPress - preRollMs,
                    firstPress);
        std::printf("  later presses from the start: median %.1f ms, max %.1f ms (%d presses)\n",
                    median(fromStart) - preRollMs, *std::max_element(fromStart.begin(), fromStart.end()) - preRollMs,
                    presses);
        // After the first press, the presses alternate: from the start, from the middle.
        std::vector<double> commandFromStart, commandFromMiddle;
        for (size_t i = 1; i + 1 < commandMs.size() && i < size_t(1 + 2 * presses); i += 2) {
            commandFromStart.push_back(commandMs[i]);
            commandFromMiddle.push_back(commandMs[i + 1]);
        }
        std::printf("  the Play command itself: first press %.1f ms, later presses median %.1f ms from the start, "
                    "%.1f ms from the middle (its chase sent)\n",
                    commandMs[0], median(commandFromStart), median(commandFromMiddle));
        std::printf("  later presses from tick %d (a chased controller comes first): median %.1f ms, max %.1f ms\n",
                    middle, median(fromMiddle), *std::max_element(fromMiddle.begin(), fromMiddle.end()));

        // The song opened again, left idle for a second (its tracks are encoded for playing
        // meanwhile), then played.
        frame.openCommandLine(songPath);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        waitFor([] { return false; }, 1000);
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const rusage &u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double idlePress = press(0, false);
        std::printf("  first press 1 s after opening, the window shown: %.1f ms (%.1f ms of CPU in the idle second "
                    "before it)\n",
                    idlePress - preRollMs, (seconds(after) - seconds(before)) * 1000.0);
    }
    if (!std::getenv("PLAY_START_KEEP_LOG"))
        std::filesystem::remove(logPath);
    return 0;
}

// Shows the Piano Roll of the densest track of a song (the generated 64-track song of
// `make bench`) on the offscreen platform and prints the time of the first paint, of a
// full repaint of the window, of a page scroll, and the CPU time spent following the play
// position beat by beat across the whole song, as a share of the song's playing time at
// its tempo map's first tempo.
// Run: QT_QPA_PLATFORM=offscreen build/release/bin/piano_roll_paint build/release/gen64.mid
#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/global_memory.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "sequencer/resources/strings.h"
#include "windows/frame_logic.h"
#include "windows/piano_roll/piano_roll_window.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double cpuMs() { return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC; }

class Context : public windows::PianoRollContext, public song::SongObserver {
public:
    windows::PianoRollWindow *window = nullptr;
    bool playing = false;
    Context()
    {
        m_bold.setFamily(QStringLiteral("DejaVu Sans"));
        m_bold.setPointSize(8);
        m_bold.setBold(true);
        const QFontMetrics fm(m_bold);
        m_cw = fm.averageCharWidth();
        m_lh = fm.height() + fm.leading();
    }
    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override { songNotify(message, wParam, lParam); }
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        if (window)
            window->notify(message, wParam, lParam);
    }
    void frameCommand(int id) override
    {
        if (window)
            window->handleCommand(id);
    }
    bool running() const override { return playing; }
    int charWidth() const override { return m_cw; }
    int lineHeight() const override { return m_lh; }
    QFont boldFont() const override { return m_bold; }

private:
    QFont m_bold;
    int m_cw = 0, m_lh = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: piano_roll_paint song.mid\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QVPLIBINIT(QVPLIB_VERSION, 0);
    sequencer::InstallStringTable();
    bench::BenchMessages presenter;
    platform::SetMessagePresenter(&presenter);

    song::Song song;
    files::SongFiles io(song, nullptr, nullptr);
    song.songFileName = argv[1];
    io.OpenSongFile(false);
    int densest = 1;
    for (int t = 1; t < song.trackCount; ++t)
        if (song.tracks[size_t(t)].eventCount > song.tracks[size_t(densest)].eventCount)
            densest = t;
    song.SetCurrentTrack(densest);
    int32_t notes = 0;
    {
        song::EventRec *r = song.LockTrack(densest, false);
        for (int32_t i = 0; i < song.tracks[size_t(densest)].eventsUsed; ++i)
            notes += song::isNote(r[i].kind);
        song.UnlockTrack(densest, false);
    }
    Context context;
    song.setObserver(&context);

    windows::PianoRollWindow window(song, context, nullptr);
    context.window = &window;
    window.resize(1024, 700);
    window.show();
    // Eight beats across, so a window holds many notes.
    window.horizontalZoomCode(5, 8);
    const Clock::time_point first = Clock::now();
    window.notify(1224, 0, densest);
    QImage image = window.grab().toImage();
    const double firstMs = msSince(first);
    const int firstNotes = window.control().paintedNotes();

    const int repaints = 50;
    const Clock::time_point full = Clock::now();
    for (int i = 0; i < repaints; ++i)
        image = window.control().viewport()->grab().toImage();
    const double fullMs = msSince(full) / repaints;

    // Scroll through the song a measure at a time, each step painted whole.
    const int32_t lastMeasure = window.control().measureRange();
    int pages = 0;
    const Clock::time_point paging = Clock::now();
    while (window.control().leftMeasure() < lastMeasure && pages < 2000) {
        const int32_t before = window.control().leftMeasure();
        window.control().scrollToMeasure(before + 1, false);
        image = window.control().viewport()->grab().toImage();
        ++pages;
    }
    const double pageMs = msSince(paging) / std::max(pages, 1);
    window.control().scrollToMeasure(0, true);

    // Following the play position: one PlayCursor a beat through the whole song, each
    // handled, and the whole drawing area painted (more than the window repaints: the
    // ruler cell, or the area after a scroll).
    context.playing = true;
    const int32_t end = windows::SongLength(song);
    const int32_t beat = std::max<int32_t>(song.timebase, 1);
    int updates = 0;
    const double cpuStart = cpuMs();
    const Clock::time_point following = Clock::now();
    for (int32_t t = 0; t <= end; t += beat) {
        window.notify(1230, 1, t);
        image = window.control().viewport()->grab().toImage();
        ++updates;
    }
    const double followWall = msSince(following);
    const double followCpu = cpuMs() - cpuStart;
    window.notify(1230, 0, -1);
    // The song's length in milliseconds at its first tempo (the generated song keeps one).
    double usPerQuarter = 500000.0;
    {
        song::EventRec *r = song.LockTrack(0, false);
        for (int32_t i = 0; i < song.tracks[0].eventsUsed; ++i)
            if (r[i].kind == song::KIND_TEMPO && (r[i].value & 0xFFFF) > 0) {
                usPerQuarter = 60.0e6 * 100.0 / double(r[i].value & 0xFFFF);
                break;
            }
        song.UnlockTrack(0, false);
    }
    const double songMs = double(end) / beat * usPerQuarter / 1000.0;

    std::printf("Piano Roll of track %d (%d events, %d notes) of a %d-track song, window 1024 x 700, 8 beats across\n",
                densest, song.tracks[size_t(densest)].eventCount, notes, song.trackCount);
    std::printf("  first paint:                 %8.2f ms (%d notes drawn)\n", firstMs, firstNotes);
    std::printf("  full repaint:                %8.3f ms\n", fullMs);
    std::printf("  scroll a measure and paint:  %8.3f ms a step (%d steps)\n", pageMs, pages);
    std::printf("  follow %d beats:           %8.2f ms wall, %.2f ms CPU (%.3f ms a beat)\n", updates, followWall,
                followCpu, followCpu / std::max(updates, 1));
    std::printf("  CPU while following:         %8.3f %% of the song's %.1f s at its tempo\n", 100.0 * followCpu / songMs,
                songMs / 1000.0);
    song.setObserver(nullptr);
    return 0;
}

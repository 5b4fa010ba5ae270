// Shows the Event List of one track of a 64-track song of 8,000 events per track on the
// offscreen platform and prints the time of the first paint, of a paint after each Page
// Down through the whole track, and of following the play position event by event (each
// step a cursor move and the paint it causes), with the rows each paint drew.
// Run: QT_QPA_PLATFORM=offscreen build/release/bin/event_list_paint
#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <chrono>
#include <cstdio>

#include "bench_messages.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/resources/strings.h"
#include "windows/event_list/event_list_window.h"

namespace {

using Clock = std::chrono::steady_clock;
// Counts in floating-point milliseconds, so a stretch of 250 microseconds comes out as 0.25 rather
// than being cut to 0.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Reports zero output ports and refuses the cache table, so the patch names are loaded without
// asking a MIDI device for anything.
class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

// Stands in for both the frame and the song's observer: whatever either side sends is handed
// straight back to the one window under test.
class Context : public windows::EventListContext, public song::SongObserver {
public:
    windows::EventListWindow *window = nullptr;
    bool playing = false;
    Context()
    {
        // Font metrics need a running QApplication, so a Context can only be built after it.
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
        // The pointer is null until main sets it after the window is built, so messages sent
        // during construction are dropped.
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

// Fills a track with a repeating pattern of 16 events, 30 ticks apart and so already in time
// order: one program change, one controller 7 and 14 notes. For slot 17 the channel is 1, so event
// 1 is a note-on 0x91 at tick 30 with key 37.
void fillTrack(song::Song &s, int slot)
{
    // Room comes first, because the loop writes kMaxEvents records straight through the locked
    // pointer.
    s.EnsureCapacity(slot, song::kMaxEvents);
    song::EventRec *r = s.LockTrack(slot, true);
    const uint8_t channel = uint8_t(slot % 16);
    for (int32_t i = 0; i < song::kMaxEvents; ++i) {
        if (i % 16 == 0)
            r[i] = {i * 30, uint8_t(0xC0 | channel), uint8_t(i % 128), 255, 0, 0};
        else if (i % 16 == 8)
            r[i] = {i * 30, uint8_t(0xB0 | channel), 7, uint8_t(i % 128), 0, 0};
        else
            r[i] = {i * 30, uint8_t(0x90 | channel), uint8_t(36 + i % 60), 90, 0, 45};
    }
    // The records bypass the song's own editing calls, so the count in use is set by hand.
    s.tracks[size_t(slot)].eventsUsed = song::kMaxEvents;
    s.UnlockTrack(slot, true);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform; a platform chosen by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QVPLIBINIT(QVPLIB_VERSION, 0);
    sequencer::InstallStringTable();
    bench::BenchMessages presenter;
    platform::SetMessagePresenter(&presenter);
    NoPorts engine;
    sequencer::LoadPatchNames(
        [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
        engine);

    song::Song song;
    song.UndoBegin(true);
    for (int t = 0; t < song::kMaxTracks; ++t)
        fillTrack(song, t);
    song.UndoEnd();
    song.SetCurrentTrack(1);
    Context context;
    song.setObserver(&context);

    // Started before the window is constructed, so the first figure covers construction, sizing
    // and showing as well as the paint.
    const Clock::time_point start = Clock::now();
    windows::EventListWindow window(song, context, nullptr);
    context.window = &window;
    window.resize(window.sizeHint());
    window.show();
    // The last argument is the track, the same 1 given to SetCurrentTrack.
    window.notify(1224, 0, 1);
    // grab() renders at once, so no event loop has to run; the conversion to an image is timed
    // too.
    QImage image = window.grab().toImage();
    const double firstMs = msSince(start);
    const int firstRows = window.paintedRows();

    // Page Down through the whole track, each page painted.
    int pages = 0, mostRows = 0;
    const Clock::time_point paging = Clock::now();
    // The cursor reaching the last event is the only way out, so this relies on command 922 moving
    // it forward.
    while (window.view().cursor() < song::kMaxEvents - 1) {
        window.handleCommand(922);
        image = window.grab().toImage();
        mostRows = std::max(mostRows, window.paintedRows());
        ++pages;
    }
    const double pageMs = msSince(paging) / std::max(pages, 1);

    // Following the play position: one PlayCursor per event, each painted.
    context.playing = true;
    const Clock::time_point following = Clock::now();
    for (int32_t i = 0; i < song::kMaxEvents; ++i) {
        window.notify(1230, 0, i);
        // Grabs at 0, 8, 16 and so on, so the time per position spreads one paint over eight
        // cursor moves.
        if (i % 8 == 0)
            image = window.grab().toImage();
        mostRows = std::max(mostRows, window.paintedRows());
    }
    const double followMs = msSince(following);

    std::printf("Event List of a track of %d events (64-track song), %d rows shown\n", song::kMaxEvents,
                window.view().rows());
    std::printf("  first paint:                 %8.2f ms (%d rows drawn)\n", firstMs, firstRows);
    std::printf("  Page Down and paint:         %8.3f ms a page (%d pages)\n", pageMs, pages);
    std::printf("  follow %d play positions:  %8.2f ms (%.3f ms each, a paint every 8th)\n", song::kMaxEvents,
                followMs, followMs / song::kMaxEvents);
    // Covers paging and following only; the first paint's rows are printed on their own line.
    std::printf("  most rows drawn by a paint:  %d\n", mostRows);
    // The context is destroyed before the song, which was declared earlier, so the song must let
    // go of it here.
    song.setObserver(nullptr);
    return 0;
}

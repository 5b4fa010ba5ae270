// Shows a 64-track song of 8,000 events per track in the Track List on the offscreen
// platform and prints the time to the first painted list, the time of a full repaint after
// the song changed (what every track command costs the list), and the peak memory.
// Run: build/release/bin/track_list_paint
#include <sys/resource.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/resources/strings.h"
#include "windows/qt_adapters.h"
#include "windows/track_list/track_list_window.h"

namespace {

using Clock = std::chrono::steady_clock;
// Takes the difference in floating-point milliseconds, so a repaint shorter than 1 ms still shows
// its fraction.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }


class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

// The frame's part: fonts and forwarding of the list's own notifications.
class Context : public windows::TrackListContext {
public:
    // Stays null while the window is being built, because the window's constructor already takes
    // this context; main sets it afterwards, and notifications before that are dropped.
    windows::TrackListWindow *window = nullptr;
    // Measures fonts, so a QApplication must already exist. The line height has to be known before
    // the symbol font is sized, since that font copies the bold one and replaces its point size
    // with this pixel height.
    Context()
    {
        m_bold.setFamily(QStringLiteral("DejaVu Sans"));
        m_bold.setPointSize(8);
        m_bold.setBold(true);
        const QFontMetrics fm(m_bold);
        m_cw = fm.averageCharWidth();
        m_lh = fm.height() + fm.leading();
        m_symbol = m_bold;
        m_symbol.setPixelSize(m_lh);
    }
    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        // Every message except a selection change goes straight back into the window, within the
        // same call.
        if (window && message != song::TrackSelectionChanged)
            window->notify(message, wParam, lParam);
    }
    void frameCommand(int) override {}
    void toolbarCommand(int, int32_t) override {}
    void activateEventList() override {}
    void showHelp() override {}
    bool midiBusy() const override { return false; }
    bool running() const override { return false; }
    int outputPortCount() const override { return 1; }
    int charWidth() const override { return m_cw; }
    int lineHeight() const override { return m_lh; }
    QFont boldFont() const override { return m_bold; }
    QFont symbolFont() const override { return m_symbol; }

private:
    QFont m_bold, m_symbol;
    int m_cw = 0, m_lh = 0;
};

// Fills the slot to its limit with events 30 time units apart: each eighth is a MIDI program
// change, the others are note-ons with keys 36 to 95. For i = 8 the time is 240 and the program 8;
// for i = 9 the time is 270 and the key 45.
void fillTrack(song::Song &s, int slot)
{
    // Must come before the loop, which writes kMaxEvents records through a raw pointer with no
    // bounds check.
    s.EnsureCapacity(slot, song::kMaxEvents);
    song::EventRec *r = s.LockTrack(slot, true);
    // Channels repeat after 16 slots: slot 17 gets channel 1, so its note-on status is 0x91.
    const uint8_t channel = uint8_t(slot % 16);
    for (int32_t i = 0; i < song::kMaxEvents; ++i)
        r[i] = i % 8 == 0 ? song::EventRec{i * 30, uint8_t(0xC0 | channel), uint8_t(i % 128), 255, 0, 0}
                          : song::EventRec{i * 30, uint8_t(0x90 | channel), uint8_t(36 + i % 60), 90, 0, 45};
    s.tracks[size_t(slot)].eventsUsed = song::kMaxEvents;
    std::snprintf(s.tracks[size_t(slot)].name, sizeof s.tracks[0].name, "Part %d", slot);
    s.UnlockTrack(slot, true);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while QApplication is constructed, so it is set first; a platform
    // already chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Needs the running application, as it measures a font on the screen.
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
    windows::QtClipboard clipboard;
    files::SongFiles files(song, nullptr, &clipboard);
    // Declared before the window, so it is destroyed after the window that refers to it.
    Context context;

    // The first-paint time includes building, sizing and showing the window, but not filling the
    // song.
    const Clock::time_point start = Clock::now();
    windows::TrackListWindow window(song, files, clipboard, context);
    context.window = &window;
    window.resize(window.sizeHint());
    window.show();
    // Renders the widget at once, without an event loop.
    QImage first = window.grab().toImage();
    const double firstMs = msSince(start);

    std::vector<double> repaints;
    for (int i = 0; i < 50; ++i) {
        const Clock::time_point t = Clock::now();
        window.notify(song::SongChanged, 0, 0);
        QImage img = window.grab().toImage();
        repaints.push_back(msSince(t));
    }
    // Sorting puts the median at index 25 of 50, the upper of the two middle samples, and the
    // maximum last.
    std::sort(repaints.begin(), repaints.end());
    rusage usage{};
    // Linux gives ru_maxrss in KiB, hence the division by 1024 below; the peak covers the whole
    // process, including filling the song.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("Track List, %d tracks of %d events: first paint %.1f ms, repaint after SongChanged median %.2f ms "
                "(max %.2f), peak memory %ld MiB (%dx%d)\n",
                int(song.trackCount), int(song::kMaxEvents), firstMs, repaints[repaints.size() / 2], repaints.back(),
                usage.ru_maxrss / 1024, first.width(), first.height());
    return 0;
}

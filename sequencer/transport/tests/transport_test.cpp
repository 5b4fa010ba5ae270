// The transport driving the real engine and device server, through loopback devices whose
// log shows every message sent, with its time.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_app.h"
#include <QLineEdit>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "files/song_files.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "tonewire.h"
#include "app/track_list_host.h"
#include "transport/toolbar.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include "windows/qt_adapters.h"

namespace fs = std::filesystem;

namespace {

const fs::path &scratch()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qv_transport_" + std::to_string(::getpid()));
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all);
        return d;
    }();
    return dir;
}

QApplication &app()
{
    // Loopback devices and a device server of this test process alone, before the engine
    // starts.
    static bool environment = [] {
        setenv("TONEWIRE_DEVICES", "loopback:1", 1);
        setenv("TONEWIRE_LOG", (scratch() / "midi.log").c_str(), 1);
        setenv("TONEWIRE_RUNTIME_DIR", scratch().c_str(), 1);
        setenv("QUAVERLY_HOME", scratch().c_str(), 1);
        return true;
    }();
    (void)environment;
    return *testing_support::app();
}

class Silent : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
};

struct LogLine {
    int64_t us;
    std::string bytes;
};

// The log of the messages sent since `from` (its size when the test began): the device
// server keeps the file open for appending.
std::vector<LogLine> readLog(std::streamoff from)
{
    std::vector<LogLine> lines;
    std::ifstream in(scratch() / "midi.log");
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        lines.push_back({std::stoll(line.substr(0, line.find(' '))), line.substr(bar + 1)});
    }
    return lines;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        sequencer::ResetSettings();
        sequencer::Settings().editor.AReset = 0;
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        X04(nullptr);
        frame = std::make_unique<windows::MainFrame>(song, files, clipboard);
        toolbar = new transport::ToolBar(song, *frame);
        frame->setToolBar(toolbar, toolbar);
        std::error_code ec;
        logStart = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
        if (ec)
            logStart = 0;
    }
    void TearDown() override
    {
        frame.reset();
        platform::SetMessagePresenter(nullptr);
    }

    // A conductor at 120 beats per minute and one track of quarter notes C4, D4, E4 (each
    // a half beat long), at timebase 120.
    void threeNotes()
    {
        song.NewSong();
        song.UndoBegin(true);
        song.EnsureCapacity(1, 3);
        song::EventRec *r = song.LockTrack(1, true);
        for (int i = 0; i < 3; ++i)
            r[i] = {i * 120, 0x90, uint8_t(60 + 2 * i), 100, 0, 60};
        song.tracks[1].eventsUsed = 3;
        song.UnlockTrack(1, true);
        song.UndoEnd();
        song.notify(song::SongChanged, 1);
    }

    // Runs the event loop until the pass has ended (at most a few seconds).
    void playToTheEnd()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (toolbar->transport().running() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Silent messages;
    song::Song song;
    windows::QtClipboard clipboard;
    files::SongFiles files{song, nullptr, &clipboard};
    std::unique_ptr<windows::MainFrame> frame;
    transport::ToolBar *toolbar = nullptr;
    std::streamoff logStart = 0;
};

} // namespace

TEST_F(TransportTest, PlayedNotesReachTheDeviceInOrderAndOnTheBeat)
{
    threeNotes();
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running()) << (messages.texts.empty() ? "" : messages.texts.back());
    EXPECT_EQ(toolbar->button(1105)->text(), "Stop");
    EXPECT_TRUE(frame->busy);
    playToTheEnd();
    EXPECT_FALSE(toolbar->transport().running());
    EXPECT_EQ(toolbar->button(1105)->text(), "Play");
    EXPECT_FALSE(frame->busy);

    std::vector<LogLine> notes;
    for (const LogLine &l : readLog(logStart))
        if (l.bytes.rfind("90 ", 0) == 0)
            notes.push_back(l);
    ASSERT_EQ(notes.size(), 6u);
    const char *expected[] = {"90 3C 64", "90 3C 00", "90 3E 64", "90 3E 00", "90 40 64", "90 40 00"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(notes[i].bytes, expected[i]) << i;
    // 120 ticks = one beat = 500 ms at 120 beats per minute; half a beat between on and off.
    for (size_t i = 1; i < 6; ++i) {
        const double ms = double(notes[i].us - notes[0].us) / 1000.0;
        EXPECT_NEAR(ms, 250.0 * double(i), 60.0) << i;
    }
    // The position stops at the end of the song.
    EXPECT_EQ(toolbar->transport().position(), 300);
}

TEST_F(TransportTest, RewindTwiceAndFastForwardWhileStopped)
{
    threeNotes();
    frame->songNotify(1234, 0, 120); // measure 1, beat 2
    frame->dispatch(1105);
    playToTheEnd();
    ASSERT_EQ(toolbar->transport().playStart(), 120);
    frame->dispatch(1106);
    EXPECT_EQ(toolbar->transport().position(), 120) << "first back to where the pass began";
    frame->dispatch(1106);
    EXPECT_EQ(toolbar->transport().position(), 0) << "then to the start";
    frame->dispatch(1107);
    EXPECT_EQ(toolbar->transport().position(), 120) << "forward to the last start";
    frame->dispatch(1107);
    EXPECT_EQ(toolbar->transport().position(), 300) << "then to the song end";
}

TEST_F(TransportTest, FastForwardThreeTimesWhilePlayingComesBackToNormal)
{
    threeNotes();
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    const char *captions[] = {"Ff4", "Ff1", "Ff2"};
    const int speeds[] = {2000, 4000, 1000};
    for (int i = 0; i < 3; ++i) {
        frame->dispatch(1107);
        EXPECT_EQ(toolbar->button(1107)->text(), captions[i]);
        EXPECT_EQ(toolbar->transport().speedState(), speeds[i]);
    }
    frame->dispatch(909);
    playToTheEnd();
    EXPECT_FALSE(toolbar->transport().running());
}

TEST_F(TransportTest, PositionFieldAndTempoSpin)
{
    threeNotes();
    toolbar->transport().PositionTyped("99.1:000", true);
    EXPECT_EQ(toolbar->transport().position(), 300) << "a position past the end is clamped to it";
    EXPECT_EQ(toolbar->positionField()->text(), "1.3:060");

    // Before the first tempo event's position the tempo at time 0 changes; here the
    // conductor's own tempo at 0 is the one in force.
    toolbar->transport().PositionTyped("1.1:000", true);
    toolbar->transport().TempoChanged(90);
    song::EventRec *c = song.LockTrack(0, false);
    EXPECT_EQ(c[0].kind, song::KIND_TEMPO);
    EXPECT_EQ(c[0].value, 9000);
    song.UnlockTrack(0, false);
    EXPECT_EQ(toolbar->transport().tempoBpm(), 90);
    EXPECT_TRUE(song.undoAvailable()) << "a tempo change can be undone";

    // Without any tempo event, one is inserted at the front.
    song.UndoBegin(true);
    c = song.LockTrack(0, true);
    c[0] = c[1];
    song.tracks[0].eventsUsed = 1;
    song.UnlockTrack(0, true);
    song.UndoEnd();
    toolbar->transport().TempoChanged(100);
    c = song.LockTrack(0, false);
    EXPECT_EQ(song.tracks[0].eventsUsed, 2);
    EXPECT_EQ((std::tuple{c[0].time, c[0].kind, c[0].value}), (std::tuple{0, uint8_t(song::KIND_TEMPO), 10000}));
    song.UnlockTrack(0, false);
}

TEST_F(TransportTest, ScreenshotOfTheFrameWithItsToolbar)
{
    threeNotes();
    frame->resize(900, 500);
    frame->show();
    frame->songNotify(1234, 0, 120);
    QApplication::processEvents();
    EXPECT_EQ(toolbar->positionField()->text(), "1.2:000");
    EXPECT_EQ(frame->timeSignatureField()->text(), "4/4");
    const fs::path shots = fs::current_path() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((shots / "frame_toolbar.png").string())));
}

TEST_F(TransportTest, TheWholeWindowWithTheTrackListPlaysAndShowsTheSong)
{
    app::TrackListHost host(*frame, *toolbar);
    auto *list = new windows::TrackListWindow(song, files, clipboard, host);
    list->setWindowTitle("Track List");
    host.window = list;
    QMdiSubWindow *sub = frame->addView(list, &host);
    sub->resize(list->sizeHint() + QSize(8, 30));
    threeNotes();
    std::snprintf(song.tracks[1].name, sizeof song.tracks[1].name, "Melody");
    song.notify(song::SongChanged, 0);
    frame->resize(980, 520);
    frame->show();
    frame->mdiArea()->setActiveSubWindow(sub);
    QApplication::processEvents();
    EXPECT_EQ(list->rowCount(), 3) << "two tracks and the new-track row";

    // Space in the Track List plays through the frame and the toolbar.
    frame->dispatch(913);
    EXPECT_TRUE(toolbar->transport().running());
    frame->updateMenuState();
    EXPECT_FALSE(frame->action(101)->isEnabled()) << "Open is grayed while playing";
    playToTheEnd();
    EXPECT_FALSE(toolbar->transport().running());
    QApplication::processEvents();

    const fs::path shots = fs::current_path() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((shots / "sequencer.png").string())));
    delete sub; // the window goes before the host it talks to
}

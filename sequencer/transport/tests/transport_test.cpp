// The transport driving the real engine and device server, through loopback devices whose
// log shows every message sent, with its time.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_app.h"
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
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
#include <QMenu>
#include <QTest>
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
        if (trackListSub)
            closeTrackList();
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

    // The frame shown with the Track List in its MDI area, active and holding the keyboard,
    // as a user has it.
    windows::TrackListWindow *showWithTrackList()
    {
        host = std::make_unique<app::TrackListHost>(*frame, *toolbar);
        auto *list = new windows::TrackListWindow(song, files, clipboard, *host);
        list->setWindowTitle("Track List");
        host->window = list;
        trackListSub = frame->addView(list, host.get());
        trackListSub->resize(list->sizeHint() + QSize(8, 30));
        song.notify(song::SongChanged, 1);
        frame->resize(980, 520);
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->mdiArea()->setActiveSubWindow(trackListSub);
        list->setFocus();
        QApplication::processEvents();
        return list;
    }
    void closeTrackList()
    {
        delete trackListSub; // the window goes before the host it talks to
        trackListSub = nullptr;
    }

    // Messages that reached the device since `from`, as their hex bytes.
    std::vector<std::string> sent(std::streamoff from)
    {
        std::vector<std::string> bytes;
        for (const LogLine &l : readLog(from))
            bytes.push_back(l.bytes);
        return bytes;
    }

    Silent messages;
    std::unique_ptr<app::TrackListHost> host;
    QMdiSubWindow *trackListSub = nullptr;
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

// A pass that ends gives the file keys back at once, even when a menu was opened while it
// played; a click on a toolbar button leaves the keyboard with the windows.
TEST_F(TransportTest, FileKeysAndTheKeyboardFollowThePass)
{
    threeNotes();
    windows::TrackListWindow *list = showWithTrackList();
    frame->askSaveBox = [] { return QMessageBox::No; };

    // The user was in the Tempo field, then clicked Play.
    toolbar->tempoField()->setFocus();
    QTest::mouseClick(toolbar->button(1105), Qt::LeftButton);
    ASSERT_TRUE(toolbar->transport().running());
    ASSERT_TRUE(list->isAncestorOf(QApplication::focusWidget()))
        << "the keyboard is back in the Track List, not in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    emit frame->fileMenu()->aboutToShow(); // the File menu opened while playing
    for (int id : {100, 101, 102, 103})
        EXPECT_FALSE(frame->action(id)->isEnabled()) << id;

    // Space stops the song: it reaches the Track List, not the Tempo field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    playToTheEnd();
    ASSERT_FALSE(toolbar->transport().running());
    EXPECT_EQ(toolbar->tempoField()->text(), "120");
    for (int id : {100, 101, 102, 103})
        EXPECT_TRUE(frame->action(id)->isEnabled()) << id << " without opening a menu";

    // Ctrl+N works at once: a new song has only its conductor track.
    ASSERT_EQ(song.trackCount, 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(song.trackCount, 1);

    // A click on Open (cancelled) also gives the keyboard back.
    toolbar->positionField()->setFocus();
    QTest::mouseClick(toolbar->button(1021), Qt::LeftButton);
    EXPECT_TRUE(list->isAncestorOf(QApplication::focusWidget()));
    closeTrackList();
}

// Typing a tempo: digits are not checked one by one; Enter or leaving the field takes the
// value (clamped to 8..350) and gives the keyboard back to the windows. A click on the
// spin while the field holds a typed number steps from that number and shows what it
// stores.
TEST_F(TransportTest, TheTempoFieldTakesATypedTempo)
{
    threeNotes();
    windows::TrackListWindow *list = showWithTrackList();
    QLineEdit *field = toolbar->tempoField();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_9);
    EXPECT_EQ(field->text(), "9") << "the first digit is not clamped to 8";
    QTest::keyClick(field, Qt::Key_6);
    EXPECT_EQ(field->text(), "96");
    EXPECT_EQ(toolbar->transport().tempoBpm(), 120) << "nothing is taken before Enter";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(toolbar->transport().tempoBpm(), 96);
    EXPECT_EQ(field->text(), "96");
    EXPECT_TRUE(list->isAncestorOf(QApplication::focusWidget())) << "Enter gives the keyboard back";
    song::EventRec *c = song.LockTrack(0, false);
    EXPECT_EQ((std::pair{int(c[0].kind), c[0].value}), (std::pair{int(song::KIND_TEMPO), 9600}));
    song.UnlockTrack(0, false);

    struct Row {
        const char *name;
        const char *typed;
        bool click;       // then a click on the upper half (up) instead of leaving the field
        const char *shown;
        int tempo;
    } rows[] = {
        {"above the range, left", "400", false, "350", 350},
        {"below the range, left", "5", false, "8", 8},
        {"not a number, left: the old tempo again", "fast", false, "8", 8},
        {"above the range, clicked up", "400", true, "350", 350},
        {"in range, clicked up", "99", true, "100", 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, r.typed);
        EXPECT_EQ(field->text(), r.typed);
        if (r.click)
            QTest::mouseClick(toolbar->tempoSpin(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 4));
        else
            list->setFocus();
        EXPECT_EQ(field->text(), r.shown);
        EXPECT_EQ(toolbar->tempoSpin()->storedPosition(), r.tempo);
        EXPECT_EQ(toolbar->transport().tempoBpm(), r.tempo);
    }
    closeTrackList();
}

namespace {

// A song at timebase 120 in 4/4: 90 beats per minute from the start, 150 from measure 3
// (tick 960); notes at ticks 0, 480 and 960.
std::string writeTwoTempoSong()
{
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120, //
        'M', 'T', 'r', 'k', 0, 0, 0, 27,                    //
        0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B,           // 666667 us per quarter: 90 bpm
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,     // 4/4
        0x87, 0x40, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,     // at 960: 400000 us, 150 bpm
        0x00, 0xFF, 0x2F, 0x00,                             //
        'M', 'T', 'r', 'k', 0, 0, 0, 22,                    //
        0x00, 0x90, 0x3C, 0x64,                             // C4 at 0
        0x83, 0x60, 0x80, 0x3C, 0x40,                       // off at 480
        0x83, 0x60, 0x90, 0x3E, 0x64,                       // D4 at 960
        0x78, 0x80, 0x3E, 0x40,                             // off at 1080
        0x00, 0xFF, 0x2F, 0x00,
    };
    const fs::path path = scratch() / "two_tempos.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), sizeof bytes);
    return path.string();
}

} // namespace

// The Tempo field and the clock show the song's tempo and song time at the position: after
// opening a song, when the position moves, when a pass starts in mid-song and after a
// rewind.
TEST_F(TransportTest, TempoAndClockShowTheSongAtThePosition)
{
    toolbar->tempoSpin()->setPosition(200); // left over from another song
    frame->openCommandLine(writeTwoTempoSong());
    ASSERT_EQ(song.trackCount, 2) << (messages.texts.empty() ? "" : messages.texts.back());
    EXPECT_EQ(toolbar->tempoField()->text(), "90");
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:00.000");

    // Measure 3: eight beats at 90 are 5333 ms.
    frame->songNotify(1234, 0, 960);
    EXPECT_EQ(toolbar->tempoField()->text(), "150");
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:05.333");
    frame->songNotify(1234, 0, 480);
    EXPECT_EQ(toolbar->tempoField()->text(), "90");
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:02.666");

    frame->songNotify(1234, 0, 960);
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:05.333") << "a pass from measure 3 starts at its song time";
    playToTheEnd();
    ASSERT_FALSE(toolbar->transport().running());
    // The end of the song, 1080: 120 ticks at 150 beats per minute after measure 3.
    EXPECT_EQ(toolbar->transport().position(), 1080);
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:05.733");
    frame->dispatch(1106);
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:05.333") << "rewound to where the pass began";
    frame->dispatch(1106);
    EXPECT_EQ(toolbar->timeDisplay()->text(), "0:00:00.000") << "rewound to the start";
    EXPECT_EQ(toolbar->tempoField()->text(), "90");
}

// MIDI clock and Start/Stop go to the real-time port only when the settings ask for them,
// whatever the engine was left with.
TEST_F(TransportTest, ClocksAndStartGoOutOnlyWhenAsked)
{
    auto realTime = [](const std::vector<std::string> &bytes) {
        int clocks = 0, startStop = 0;
        for (const std::string &b : bytes) {
            clocks += b == "F8";
            startStop += b == "FA" || b == "FB" || b == "FC";
        }
        return std::pair{clocks, startStop};
    };
    threeNotes();
    auto &o = sequencer::Settings().editor;
    o.SendClk = 1;
    o.SendRT = 1;
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    playToTheEnd();
    const auto [clocks, startStop] = realTime(sent(logStart));
    EXPECT_GT(clocks, 24) << "a beat and more of clocks";
    EXPECT_GT(startStop, 0);

    o.SendClk = 0;
    o.SendRT = 0;
    std::error_code ec;
    const std::streamoff second = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
    frame->songNotify(1234, 0, 0);
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    playToTheEnd();
    const std::vector<std::string> bytes = sent(second);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), "90 3C 64"), 1) << "the song itself played";
    EXPECT_EQ(realTime(bytes), (std::pair{0, 0}));
}

// Every toolbar button says in words what it does; the frame, and the dialogs and message
// boxes it opens, carry the program's logo rather than the toolkit's icon.
TEST_F(TransportTest, ToolbarTooltipsAndTheProgramsIcon)
{
    for (const QIcon &icon : {frame->windowIcon(), QApplication::windowIcon()}) {
        ASSERT_FALSE(icon.isNull());
        // The logo: a navy "Q" on white; somewhere in its middle the navy shows.
        const QImage image = icon.pixmap(64, 64).toImage();
        int navy = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QColor c = image.pixelColor(x, y);
                navy += c.blue() > 80 && c.red() < 80 && c.green() < 80;
            }
        EXPECT_GT(navy, 64);
    }
    threeNotes();

    const std::pair<int, const char *> rows[] = {{1104, "Record"}, {1105, "Play"},     {1106, "Rewind"},
                                                 {1107, "Fast Forward"}, {1021, "Open"}, {1129, "Save As"},
                                                 {1130, "Help"}};
    for (const auto &[id, tip] : rows)
        EXPECT_EQ(toolbar->button(id)->toolTip(), tip) << id;
    frame->songNotify(1234, 0, 0);
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    EXPECT_EQ(toolbar->button(1105)->toolTip(), "Stop");
    frame->dispatch(1107);
    EXPECT_EQ(toolbar->button(1107)->toolTip(), "Fast Forward: Four Times the Speed");
    frame->dispatch(1107);
    EXPECT_EQ(toolbar->button(1107)->toolTip(), "Normal Speed");
    frame->dispatch(909);
    playToTheEnd();
    showWithTrackList();
    EXPECT_EQ(trackListSub->windowIcon().pixmap(32, 32).toImage(), windows::TrackListIcon().pixmap(32, 32).toImage())
        << "the Track List has its own icon";

    // The current-track label: a name too long for it is cut with "…" and shown whole in
    // its tooltip.
    const char *longName = "Grand Piano and Warm Strings Pad";
    std::snprintf(song.tracks[1].name, sizeof song.tracks[1].name, "%s", longName);
    frame->songNotify(1224, 0, 1);
    const QString label = toolbar->trackLabel()->text();
    EXPECT_TRUE(label.endsWith(QChar(0x2026))) << label.toStdString();
    EXPECT_LE(toolbar->trackLabel()->fontMetrics().horizontalAdvance(label), toolbar->trackLabel()->textRect().width());
    EXPECT_EQ(toolbar->trackLabel()->toolTip(), QStringLiteral("1: ") + longName);
    closeTrackList();
}

// The transport driving the real engine and device server, through loopback devices whose
// log shows every message sent, with its time.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_app.h"
#include "tests/loopback_engine.h"
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstring>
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
#include "song/sub_heap.h"
#include "song/track_operations.h"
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
    static const fs::path dir = testing_support::ScratchFolder("qv_transport_");
    return dir;
}

QApplication &app()
{
    // Loopback devices and a device server of this test process alone, before the engine
    // starts.
    static bool environment = [] {
        testing_support::UseLoopbackEngine(scratch(), 1);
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

    // Plays a pass from the start to its end; tells what reached the device meanwhile.
    std::vector<std::string> playAPassFromTheStart()
    {
        std::error_code ec;
        const std::streamoff from = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
        toolbar->transport().Rewind();
        frame->dispatch(1105);
        EXPECT_TRUE(toolbar->transport().running());
        playToTheEnd();
        return sent(ec ? 0 : from);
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

TEST_F(TransportTest, EachPassPlaysTheSongAsItIsWhenPlayIsPressed)
{
    // A track is encoded for the engine again only when it changed: an edit of a record,
    // its undo, a track operation and tracks moving to other slots between passes are
    // each heard in the next pass.
    threeNotes();
    auto notesOfAPass = [&] {
        std::vector<std::string> on;
        for (const std::string &b : playAPassFromTheStart())
            if (b.rfind("90 ", 0) == 0 && b.substr(6) != "00")
                on.push_back(b);
        return on;
    };
    using Notes = std::vector<std::string>;
    EXPECT_EQ(notesOfAPass(), (Notes{"90 3C 64", "90 3E 64", "90 40 64"}));
    EXPECT_EQ(notesOfAPass(), (Notes{"90 3C 64", "90 3E 64", "90 40 64"})) << "played again unchanged";

    song.UndoBegin(false);
    song.LockTrack(1, true)[1].data1 = 0x45;
    song.UnlockTrack(1, true);
    song.UndoEnd();
    EXPECT_EQ(notesOfAPass(), (Notes{"90 3C 64", "90 45 64", "90 40 64"})) << "an edited note";

    song.Undo();
    EXPECT_EQ(notesOfAPass(), (Notes{"90 3C 64", "90 3E 64", "90 40 64"})) << "the edit undone";

    song.UndoBegin(false);
    song::TransposeSemitones(song, 1, 12);
    song.UndoEnd();
    EXPECT_EQ(notesOfAPass(), (Notes{"90 48 64", "90 4A 64", "90 4C 64"})) << "transposed an octave";

    // The track moves to slot 2 behind a new, empty one: each slot plays what it holds now.
    song.UndoBegin(false);
    ASSERT_EQ(song.InsertTracks(1, 1), 0);
    song.UndoEnd();
    EXPECT_EQ(notesOfAPass(), (Notes{"90 48 64", "90 4A 64", "90 4C 64"})) << "a track in front of it";
    song.Undo();
    ASSERT_EQ(song.trackCount, 2);
    EXPECT_EQ(notesOfAPass(), (Notes{"90 48 64", "90 4A 64", "90 4C 64"})) << "back in slot 1";
}

TEST_F(TransportTest, ManyChangedTracksPlayAsTheSongWouldSaveThem)
{
    // Enough changed records that the press encodes them on two threads. Each track has
    // notes of several lengths (some of none, which last one tick), overlapping notes
    // ending together, controllers, a program, a text and a SysEx event; track 3 also
    // holds a SysEx event too long for a track, which is reported once, and the pass
    // plays without that track. The pass must play what it plays once the song's own
    // bytes are encoded from the same records, byte for byte.
    constexpr int kTracks = 5, kRecords = 900;
    song.NewSong();
    song.UndoBegin(true);
    auto dataBlock = [&](int track, const std::string &bytes) {
        const HGLOBAL h = song.NewDataBlock(track, uint32_t(bytes.size()));
        std::memcpy(song::LockDataBlock(h), bytes.data(), bytes.size());
        song::UnlockDataBlock(h);
        return song::blockValue(h);
    };
    for (int track = 1; track <= kTracks; ++track) {
        ASSERT_EQ(song.EnsureCapacity(track, kRecords), 0);
        const int32_t text = dataBlock(track, std::string("Verse ") + char('0' + track) + '\0');
        const int32_t sysex = dataBlock(track, track == 3 ? std::string(64000, '\x01') + "\xF7"
                                                          : std::string("\x41\x10\x42\x12\xF7"));
        song::EventRec *r = song.LockTrack(track, true);
        const uint8_t channel = uint8_t(track - 1);
        for (int i = 0; i < kRecords; ++i) {
            const int32_t time = i / 4;
            if (i == 1)
                r[i] = {time, uint8_t(0xC0 | channel), uint8_t(track), 0, 0, 0};
            else if (i == 2)
                r[i] = {time, song::KIND_TEXT, 6, 0, 0, text};
            else if (i == 3)
                r[i] = {time, song::KIND_SYSEX, 0xF0, 0, 0, sysex};
            else if (i % 9 == 4)
                r[i] = {time, uint8_t(0xB0 | channel), 7, uint8_t(i % 128), 0, 0};
            else
                r[i] = {time, uint8_t(0x90 | channel), uint8_t(40 + (i * 7) % 40), uint8_t(1 + i % 120), 0,
                        int32_t((i * 5) % 11)};
        }
        song.tracks[size_t(track)].eventsUsed = kRecords;
        song.UnlockTrack(track, true);
    }
    song.UndoEnd();
    song.notify(song::SongChanged, 1);
    ASSERT_TRUE(messages.texts.empty()) << messages.texts[0];

    const std::vector<std::string> pressed = playAPassFromTheStart();
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"There isn't enough memory available."}));
    // A note of no length was made one tick long in the records, whichever thread met it.
    for (int track = 1; track <= kTracks; ++track) {
        const song::EventRec *r = song.LockTrack(track, false);
        EXPECT_EQ(r[0].value, 1) << track;
        song.UnlockTrack(track, false);
    }

    for (int track = 0; track <= kTracks; ++track)
        EXPECT_EQ(song.EncodeTrack(track), track == 3 ? 1 : 0) << track;
    const std::vector<std::string> saved = playAPassFromTheStart();
    EXPECT_GT(pressed.size(), size_t(2 * (kTracks - 1) * kRecords * 3 / 4));
    EXPECT_EQ(pressed, saved);
}

TEST_F(TransportTest, AMutedTrackIsSilentAndIgnoredPatchesAreNotSent)
{
    // Four tracks, each a program change and a note on its own channel; track 2 muted. A
    // track after the muted one plays again, and ignoring the song's patches drops only the
    // program changes.
    song.NewSong();
    song.UndoBegin(true);
    for (int track = 1; track <= 4; ++track) {
        const uint8_t channel = uint8_t(track - 1);
        ASSERT_EQ(song.EnsureCapacity(track, 2), 0);
        song::EventRec *r = song.LockTrack(track, true);
        r[0] = {0, uint8_t(0xC0 | channel), uint8_t(10 + track), 0, 0, 0};
        r[1] = {0, uint8_t(0x90 | channel), 60, 100, 0, 30};
        song.tracks[size_t(track)].eventsUsed = 2;
        song.UnlockTrack(track, true);
    }
    song.tracks[2].muted = 1;
    song.UndoEnd();
    song.notify(song::SongChanged, 1);

    struct Case {
        const char *name;
        bool ignorePatches;
        std::vector<std::string> expected; // program changes and note-ons, in order
    } cases[] = {
        {"muted track 2", false, {"C0 0B", "C2 0D", "C3 0E", "90 3C 64", "92 3C 64", "93 3C 64"}},
        {"and the song's patches ignored", true, {"90 3C 64", "92 3C 64", "93 3C 64"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toolbar->transport().SetIgnoreSongPatches(c.ignorePatches);
        std::vector<std::string> heard;
        for (const std::string &b : playAPassFromTheStart())
            if (b[0] == 'C' || (b[0] == '9' && b.substr(6) != "00"))
                heard.push_back(b);
        EXPECT_EQ(heard, c.expected);
    }
    toolbar->transport().SetIgnoreSongPatches(false);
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

// From the keyboard: F9 brings it to the toolbar, Tab and Shift+Tab walk the fields and
// buttons, Space presses a button (Record among them), and the keyboard goes back to the
// windows.
TEST_F(TransportTest, TheToolbarButtonsAreReachedByTabAndPressedBySpace)
{
    threeNotes();
    windows::TrackListWindow *list = showWithTrackList();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    ASSERT_EQ(QApplication::focusWidget(), toolbar->positionField());
    std::vector<QWidget *> back;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        back.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(back, (std::vector<QWidget *>{toolbar->button(1107), toolbar->button(1106), toolbar->button(1105),
                                            toolbar->button(1104)}));
    // Round the toolbar, never into the windows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), toolbar->button(1130));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), toolbar->button(1104));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), toolbar->button(1105));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(toolbar->transport().running()) << "Space on Play plays";
    EXPECT_TRUE(list->isAncestorOf(QApplication::focusWidget())) << "the keyboard is back with the windows";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    playToTheEnd();
    EXPECT_FALSE(toolbar->transport().running());
    closeTrackList();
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
    // A change to another track leaves the label; one to the current track shows in it.
    std::snprintf(song.tracks[2].name, sizeof song.tracks[2].name, "%s", "Bass");
    frame->songNotify(1225, 0, 2);
    EXPECT_EQ(toolbar->trackLabel()->toolTip(), QStringLiteral("1: ") + longName);
    std::snprintf(song.tracks[1].name, sizeof song.tracks[1].name, "%s", "Flute");
    frame->songNotify(1225, 0, 1);
    EXPECT_EQ(toolbar->trackLabel()->text(), QStringLiteral("1: Flute"));
    EXPECT_TRUE(toolbar->trackLabel()->toolTip().isEmpty());
    closeTrackList();
}

namespace {

// The reset strings and sounded events on the loopback device. Each reset or sound ends
// with a marker message sent after it, so the log holds everything before the marker
// once the marker is there.
class ResetAndSoundTest : public TransportTest {
protected:
    void TearDown() override
    {
        fs::remove(scratch() / "quaverly.ini");
        TransportTest::TearDown();
    }
    // The settings file with these lines in [Reset Strings] (null: no file), and a frame
    // that has not read the reset strings yet, as after a start.
    void startWith(const char *resetStrings)
    {
        frame.reset();
        fs::remove(scratch() / "quaverly.ini");
        if (resetStrings)
            std::ofstream(scratch() / "quaverly.ini") << "[Reset Strings]\n" << resetStrings << "\n";
        frame = std::make_unique<windows::MainFrame>(song, files, clipboard);
        toolbar = new transport::ToolBar(song, *frame);
        frame->setToolBar(toolbar, toolbar);
        messages.texts.clear();
    }
    std::streamoff logSize()
    {
        std::error_code ec;
        const auto size = fs::file_size(scratch() / "midi.log", ec);
        return ec ? 0 : std::streamoff(size);
    }
    // What reached the device from `from` up to the marker.
    std::vector<std::string> sentBeforeMarker(std::streamoff from)
    {
        transport::Transport &t = toolbar->transport();
        t.EnsureOpen();
        EXPECT_TRUE(t.engineOpen());
        X22(20, 0);
        X28(0xBF, 0x77, 0x55);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> bytes;
        while (std::chrono::steady_clock::now() < until) {
            bytes = sent(from);
            auto marker = std::find(bytes.begin(), bytes.end(), "BF 77 55");
            if (marker != bytes.end()) {
                bytes.erase(marker, bytes.end());
                return bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the marker never reached the device";
        return bytes;
    }
};

std::string hex(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> b(bytes.begin(), bytes.end());
    std::string text;
    for (uint8_t v : b) {
        char two[4];
        std::snprintf(two, sizeof two, text.empty() ? "%02X" : " %02X", v);
        text += two;
    }
    return text;
}

// The same messages on each of the 16 channels in turn.
std::vector<std::string> everyChannel(const std::function<std::vector<std::string>(int)> &perChannel)
{
    std::vector<std::string> all;
    for (int c = 0; c < 16; ++c) {
        const auto some = perChannel(c);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

std::vector<std::string> keysOff(int c)
{
    std::vector<std::string> out;
    for (int k = 0; k < 128; ++k)
        out.push_back(hex({0x90 | c, k, 0}));
    return out;
}

std::vector<std::string> autoDefaults(int c)
{
    return {hex({0xB0 | c, 0x7B, 0}), hex({0xB0 | c, 1, 0}), hex({0xB0 | c, 0x79, 0}), hex({0xB0 | c, 0x40, 0}),
            hex({0xE0 | c, 0, 0x40})};
}

} // namespace

// MIDI Reset (158) sends the strings of the settings file, read once per run: a second
// Reset sends the same, and an invalid string is reported once and never sent.
TEST_F(ResetAndSoundTest, MidiResetSendsTheStringsOfTheSettingsFile)
{
    const std::vector<std::string> sysEx = {"F0 41 10 42 12 40 00 7F 00 41 F7"};
    const struct {
        const char *name;
        const char *lines;
        std::vector<std::string> expected;
        const char *message; // a text the user is shown, or null
    } rows[] = {
        {"no settings: the defaults", nullptr,
         everyChannel([](int c) {
             auto m = autoDefaults(c);
             const auto off = keysOff(c);
             m.insert(m.end(), off.begin(), off.end());
             return m;
         }),
         nullptr},
        {"a note-off template releases every key", "ChannelReset=80 12 34", everyChannel(keysOff), nullptr},
        {"a program change on every channel, then all notes off", "ChannelReset=C0 05 B0 7B 00",
         everyChannel([](int c) { return std::vector<std::string>{hex({0xC0 | c, 5}), hex({0xB0 | c, 0x7B, 0})}; }),
         nullptr},
        {"a remark, and two bytes of System Exclusive are not sent",
         "ChannelReset=B0 7B 00 ; all notes off\nSysExReset=F0 7E",
         everyChannel([](int c) { return std::vector<std::string>{hex({0xB0 | c, 0x7B, 0})}; }), nullptr},
        {"System Exclusive alone", "ChannelReset=\nSysExReset=F0 41 10 42 12 40 00 7F 00 41 F7", sysEx, nullptr},
        {"a data byte first sends nothing", "ChannelReset=7B 00", {}, nullptr},
        {"0x7B is no hexadecimal text", "ChannelReset=0x7B\nSysExReset=F0 41 10 42 12 40 00 7F 00 41 F7", sysEx,
         "ChannelReset"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        startWith(row.lines);
        for (int pass = 0; pass < 2; ++pass) {
            const std::streamoff from = logSize();
            frame->dispatch(158);
            EXPECT_EQ(sentBeforeMarker(from), row.expected) << "reset " << pass + 1;
        }
        if (row.message) {
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_NE(messages.texts[0].find(row.message), std::string::npos) << messages.texts[0];
            EXPECT_NE(messages.texts[0].find("not sent"), std::string::npos) << messages.texts[0];
        } else {
            EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
        }
    }
}

// At the end of every pass the auto-reset strings follow the song when Auto Reset is on,
// and nothing does when it is off.
TEST_F(ResetAndSoundTest, AutoResetAfterAPass)
{
    for (int on : {1, 0}) {
        SCOPED_TRACE(on ? "Auto Reset on" : "Auto Reset off");
        startWith("SysExAuto=F0 7E 7F 09 01 F7");
        sequencer::Settings().editor.AReset = int16_t(on);
        threeNotes();
        const std::streamoff from = logSize();
        frame->dispatch(1105);
        ASSERT_TRUE(toolbar->transport().running());
        playToTheEnd();
        std::vector<std::string> bytes = sentBeforeMarker(from);
        const auto lastNote = std::find(bytes.begin(), bytes.end(), "90 40 00");
        ASSERT_NE(lastNote, bytes.end()) << "the song played";
        const std::vector<std::string> after(lastNote + 1, bytes.end());
        std::vector<std::string> expected;
        if (on) {
            expected = everyChannel(autoDefaults);
            expected.push_back("F0 7E 7F 09 01 F7");
        }
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    }
}

// Sounding one event while editing: what goes out for each kind, on the track's port.
TEST_F(ResetAndSoundTest, SoundEventSendsTheEventAndEndsANote)
{
    const struct {
        const char *name;
        song::EventRec event;
        int port;
        std::vector<std::string> expected;
    } rows[] = {
        {"a note, ended by the note-off timer", {0, 0x92, 0x3C, 0x64, 0, 120}, 0, {"92 3C 64", "92 3C 00"}},
        {"a program change with a bank", {0, 0xC2, 5, 3, 0, 0}, 0, {"B2 20 00", "B2 00 03", "C2 05"}},
        {"a program change with bank 255: the program alone", {0, 0xC2, 5, 255, 0, 0}, 0, {"C2 05"}},
        {"a controller", {0, 0xB4, 7, 100, 0, 0}, 0, {"B4 07 64"}},
        {"channel pressure", {0, 0xD1, 0x40, 0, 0, 0}, 0, {"D1 40"}},
        {"pitch wheel", {0, 0xEF, 0x00, 0x40, 0, 0}, 0, {"EF 00 40"}},
        {"a note-off record is not sounded", {0, 0x82, 0x3C, 0x40, 0, 0}, 0, {}},
        {"a tempo is not sounded", {0, song::KIND_TEMPO, 0, 0, 0, 12000}, 0, {}},
        {"System Exclusive is not sounded", {0, song::KIND_SYSEX, 0xF0, 0, 0, 0}, 0, {}},
        {"a port the engine does not have", {0, 0xC2, 5, 255, 0, 0}, 5, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::streamoff from = logSize();
        toolbar->transport().SoundEvent(row.event, row.port);
        frame->endSoundingNote(); // as the timer does 250 ms later
        EXPECT_EQ(sentBeforeMarker(from), row.expected);
    }

    // Two notes quickly: the first note's note-off goes before the second note.
    std::streamoff from = logSize();
    toolbar->transport().SoundEvent({0, 0x90, 60, 90, 0, 120}, 0);
    toolbar->transport().SoundEvent({0, 0x90, 62, 91, 0, 120}, 0);
    frame->endSoundingNote();
    EXPECT_EQ(sentBeforeMarker(from), (std::vector<std::string>{"90 3C 5A", "90 3C 00", "90 3E 5B", "90 3E 00"}));

    // A program change while a note sounds ends the note first.
    from = logSize();
    toolbar->transport().SoundEvent({0, 0x90, 60, 90, 0, 120}, 0);
    toolbar->transport().SoundEvent({0, 0xC0, 7, 255, 0, 0}, 0);
    EXPECT_EQ(sentBeforeMarker(from), (std::vector<std::string>{"90 3C 5A", "90 3C 00", "C0 07"}));

    // Left alone, a sounded note ends by itself: the frame's timer sends its note-off.
    from = logSize();
    toolbar->transport().SoundEvent({0, 0x93, 64, 80, 0, 120}, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> bytes;
    while (std::find(bytes.begin(), bytes.end(), "93 40 00") == bytes.end() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        bytes = sent(from);
    }
    EXPECT_EQ(bytes, (std::vector<std::string>{"93 40 50", "93 40 00"}));
}

// The event at an index of the current track, or an event being edited, on the current
// track's port; nothing for an index outside the track or while a pass plays.
TEST_F(ResetAndSoundTest, SoundEventAtAnIndexAndNotWhilePlaying)
{
    threeNotes();
    frame->songNotify(1224, 0, 1);
    ASSERT_EQ(song.currentTrack, 1);
    std::streamoff from = logSize();
    for (int32_t index : {-1, 3, 1})
        toolbar->transport().SoundEventAt(index);
    frame->endSoundingNote();
    EXPECT_EQ(sentBeforeMarker(from), (std::vector<std::string>{"90 3E 64", "90 3E 00"}));

    // The edited event goes to its track's port: one the engine does not have hears nothing.
    song.tracks[1].port = 5;
    from = logSize();
    toolbar->transport().SoundEvent({0, 0xC1, 9, 255, 0, 0});
    toolbar->transport().SoundEventAt(0);
    frame->endSoundingNote();
    EXPECT_EQ(sentBeforeMarker(from), std::vector<std::string>{});
    song.tracks[1].port = 0;

    from = logSize();
    frame->dispatch(1105);
    ASSERT_TRUE(toolbar->transport().running());
    toolbar->transport().SoundEvent({0, 0xC5, 7, 255, 0, 0}, 0);
    playToTheEnd();
    const std::vector<std::string> bytes = sentBeforeMarker(from);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), "C5 07"), 0);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), "90 3C 64"), 1) << "the song played";
}

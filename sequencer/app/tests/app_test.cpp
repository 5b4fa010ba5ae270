// The whole sequencer, started and ended as main() does it, offscreen, on the real engine
// and device server with loopback devices: what a user meets from the first start on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <csignal>
#include <set>
#include <tuple>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "rol_builder.h"
#include "platform/messages.h"
#include "qvlylib/status_control.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "test_app.h"
#include "tests/loopback_engine.h"
#include "tonewire.h"
#include "transport/engine_check.h"
#include "transport/toolbar.h"
#include "windows/audition/audition_window.h"
#include "windows/event_list/event_list_window.h"
#include "windows/piano_roll/piano_roll_window.h"
#include "windows/frame/main_frame.h"
#include "windows/track_list/track_list_window.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const fs::path &scratch()
{
    static const fs::path dir = testing_support::ScratchFolder("qv_app_");
    return dir;
}

QApplication &app()
{
    // Loopback devices and a device server of this test process alone, before the engine
    // starts.
    static bool environment = [] {
        testing_support::UseLoopbackEngine(scratch(), 2);
        // Lines of hex bytes appended here arrive at "Loopback In".
        setenv("TONEWIRE_INPUT", (scratch() / "input.txt").c_str(), 1);
        std::ofstream(scratch() / "input.txt", std::ios::trunc);
        return true;
    }();
    (void)environment;
    return *testing_support::app();
}

// Records every message; questions get the scripted answers (then OK/Yes).
class Messages : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    std::deque<bool> agree;
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        bool yes = true;
        if (kind != platform::MessageKind::Information && !agree.empty()) {
            yes = agree.front();
            agree.pop_front();
        }
        if (kind == platform::MessageKind::YesNo)
            return yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
        return yes ? platform::MessageAnswer::Ok : platform::MessageAnswer::Cancel;
    }
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
};

void writeFile(const fs::path &p, const Bytes &b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

Bytes readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put32(Bytes &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A format-1 file of a conductor and tracks - 1 more chunks, each a note of key 40 + i on
// channel i % 16. declared: the number of tracks that the header names.
Bytes songFile(int tracks, int declared = -1)
{
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    const int n = declared < 0 ? tracks : declared;
    b.push_back(uint8_t(n >> 8));
    b.push_back(uint8_t(n));
    b.push_back(0);
    b.push_back(120);
    for (int i = 0; i < tracks; ++i) {
        const uint8_t ch = uint8_t(i % 16);
        Bytes body = {0x00, uint8_t(0x90 | ch), uint8_t(40 + i % 60), 0x40, 0x78, uint8_t(0x80 | ch),
                      uint8_t(40 + i % 60), 0x00, 0x00, 0xFF, 0x2F, 0x00};
        if (i == 0) // the conductor: 120 beats per minute
            body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        put32(b, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    }
    return b;
}

int declaredTracks(const Bytes &file) { return file.size() > 12 ? file[10] << 8 | file[11] : -1; }

// Runs action on the next modal window (a dialog opened by what the test does next).
void onNextModal(std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        home = scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("QUAVERLY_HOME", home.c_str(), 1);
        sequencer::ResetSettings();
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
    }
    void TearDown() override
    {
        sequencer.reset();
        platform::SetMessagePresenter(nullptr);
    }

    // Starts the program as main() does, on a song named on the command line (or none).
    app::Application &start(const std::string &commandLine = "")
    {
        sequencer.reset();
        sequencer::ResetSettings();
        sequencer = std::make_unique<app::Application>();
        sequencer->welcome = [this](windows::options::Welcome kind) { welcomes.push_back(kind); };
        EXPECT_TRUE(sequencer->start(commandLine));
        sequencer->frame().resize(900, 600);
        QApplication::setActiveWindow(&sequencer->frame());
        QApplication::processEvents();
        return *sequencer;
    }
    // Ends it as main() does after its event loop.
    void stop()
    {
        sequencer->finish();
        sequencer.reset();
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A window manager gives the frame back the keyboard when a dialog closes.
        if (!QApplication::activeWindow())
            QApplication::setActiveWindow(&sequencer->frame());
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &sequencer->frame();
        QTest::keyClick(target, Qt::Key(k), mods);
        QApplication::processEvents();
    }
    void playToTheEnd()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sequencer->toolbar().transport().running() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::string settingsText() { return readText(home / "quaverly.ini"); }

    Messages messages;
    std::vector<windows::options::Welcome> welcomes; // the Welcome boxes the starts showed
    fs::path home;
    std::unique_ptr<app::Application> sequencer;
};

} // namespace

TEST_F(AppTest, AFirstStartPlaysThroughTheBuiltInSynthesizerAndRemembersIt)
{
    // No settings file at all, as on a new user's machine.
    std::error_code ec;
    const auto logStart = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
    const fs::path song = home / "tune.mid";
    writeFile(song, songFile(2));
    start(song.string());
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    EXPECT_EQ(transport::CurrentEngineInfo().configuration(), "D0,65535");

    key(Qt::Key_Space); // plays
    ASSERT_TRUE(sequencer->toolbar().transport().running()) << (messages.texts.empty() ? "" : messages.texts.back());
    playToTheEnd();
    std::ifstream log(scratch() / "midi.log");
    log.seekg(ec ? 0 : logStart);
    std::string line;
    int notes = 0;
    while (std::getline(log, line))
        if (line.find("Built-in Synth (MIDI Mapper)|91 29 40") != std::string::npos)
            ++notes;
    EXPECT_EQ(notes, 1) << "the song's note reached the built-in synthesizer";

    stop();
    EXPECT_NE(settingsText().find("Config=D0,65535"), std::string::npos) << settingsText();

    // A settings file spoiled by an earlier version ("D0": no port at all) is mended silently.
    writeFile(home / "quaverly.ini", Bytes{});
    std::ofstream(home / "quaverly.ini") << "[Editor]\nClef=3\nVersion=560\n[Tonewire]\nConfig=D0\n";
    start();
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    stop();
    EXPECT_NE(settingsText().find("Config=D0,65535"), std::string::npos) << settingsText();
}

TEST_F(AppTest, TheRecentFilesSurviveARestart)
{
    const fs::path song = home / "first.mid";
    writeFile(song, songFile(2));
    start(song.string());
    stop();
    EXPECT_NE(settingsText().find("File1=" + song.string()), std::string::npos) << settingsText();

    start();
    QStringList recent;
    for (QAction *a : sequencer->frame().fileMenu()->actions())
        if (a->data().toInt() == windows::CMD_RECENT_FIRST)
            recent << a->text();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_TRUE(recent.front().endsWith("first.mid")) << recent.front().toStdString();
    stop();
    EXPECT_NE(settingsText().find("File1=" + song.string()), std::string::npos) << settingsText();
}

TEST_F(AppTest, MidiConfigureOpensWhileTheProgramHoldsTheEngine)
{
    start();
    transport::Transport &t = sequencer->toolbar().transport();
    t.EnsureOpen();
    ASSERT_TRUE(t.engineOpen());
    QString title;
    onNextModal([&](QWidget *d) {
        title = d->windowTitle();
        // Port 0 stays on the built-in synthesizer; Loopback Out 1 becomes port 1.
        auto *available = d->findChild<QListWidget *>("1200");
        for (QListWidgetItem *item : available->findItems("Loopback Out 1", Qt::MatchExactly))
            item->setSelected(true);
        d->findChild<QPushButton *>("1300")->click();
        d->findChild<QPushButton *>("1")->click();
    });
    sequencer->frame().dispatch(165);
    EXPECT_EQ(title, "MIDI Configure");
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    EXPECT_TRUE(t.engineOpen()) << "the session is open again after the dialog";
    EXPECT_EQ(transport::CurrentEngineInfo().outputPorts(), 2);
    stop();
    const std::string ini = settingsText();
    EXPECT_NE(ini.find("Config=D0,65535,"), std::string::npos) << ini;
}

TEST_F(AppTest, SavingAfterInsertingATrackWritesTheEmptyTrack)
{
    const fs::path song = home / "three.mid";
    writeFile(song, songFile(3));
    start(song.string());
    windows::TrackListWindow &list = sequencer->trackList();
    sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
    list.setFocus();
    QApplication::processEvents();
    key(Qt::Key_Down);
    key(Qt::Key_Down); // row 2
    key(Qt::Key_Insert);
    ASSERT_EQ(sequencer->song().trackCount, 4);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    const Bytes saved = readFile(song);
    EXPECT_EQ(declaredTracks(saved), 4);
    stop();

    // Read back: the empty track is where it was inserted, the others keep their notes.
    start(song.string());
    EXPECT_EQ(sequencer->song().trackCount, 4);
    EXPECT_EQ(sequencer->song().tracks[2].eventsUsed, 0);
    EXPECT_EQ(sequencer->song().tracks[3].eventsUsed, 1);
}

TEST_F(AppTest, AnOpenedBackupIsSavedInPlace)
{
    const fs::path take = home / "take.bak";
    writeFile(take, songFile(2));
    start(take.string());
    sequencer->song().songDirty = 1;
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    EXPECT_EQ(declaredTracks(readFile(take)), 2) << "the backup is still there, saved over itself";
    EXPECT_FALSE(fs::exists(home / "take.bak.bak"));
}

TEST_F(AppTest, ASongLoadedWithoutSomeTracksIsNotSavedOverItsFile)
{
    const fs::path big = home / "big.mid";
    const Bytes original = songFile(70);
    writeFile(big, original);
    start(big.string());
    ASSERT_EQ(sequencer->song().trackCount, 64);
    EXPECT_EQ(messages.texts.front(), "Only the first 64 of 70 tracks will be loaded. Continue?");
    EXPECT_TRUE(sequencer->frame().windowTitle().endsWith(" *")) << "the song is not what its file holds";

    // Ctrl+S asks for the name, offering the same one; keeping it asks again, and Cancel
    // there writes nothing.
    QStringList offered;
    messages.texts.clear();
    messages.agree = {false};
    onNextModal([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_TRUE(d);
        offered = d->selectedFiles();
        d->setOption(QFileDialog::DontConfirmOverwrite);
        static_cast<QDialog *>(d)->accept();
    });
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(offered, QStringList{QString::fromStdString(big.string())});
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("could not be loaded whole"), std::string::npos);
    EXPECT_EQ(readFile(big), original);
    EXPECT_FALSE(fs::exists(home / "big.bak"));

    // Another name: the song goes there, and from then on Save saves without asking.
    const fs::path other = home / "big64.mid";
    onNextModal([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_TRUE(d);
        d->selectFile(QString::fromStdString(other.string()));
        static_cast<QDialog *>(d)->accept();
    });
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(declaredTracks(readFile(other)), 64);
    EXPECT_EQ(readFile(big), original);
    EXPECT_EQ(sequencer->frame().windowTitle(), "Quaverly - big64.mid");
    sequencer->song().songDirty = 1;
    messages.texts.clear();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(fs::exists(home / "big64.bak"));
}

TEST_F(AppTest, ANameInLatin1IsShownAsWrittenAndSavedByteForByte)
{
    // Track 1 named "Spår 1" in Windows-1252, as older programs wrote it.
    Bytes file = songFile(2);
    const Bytes name = {0x00, 0xFF, 0x03, 0x06, 'S', 'p', 0xE5, 'r', ' ', '1'};
    Bytes withName(file.begin(), file.end());
    const size_t secondChunk = 14 + 8 + 11; // header, the conductor's chunk
    withName.insert(withName.begin() + long(secondChunk + 8), name.begin(), name.end());
    withName[secondChunk + 7] = uint8_t(withName[secondChunk + 7] + name.size());
    const fs::path song = home / "latin.mid";
    writeFile(song, withName);
    start(song.string());
    ASSERT_STREQ(sequencer->song().tracks[1].name, "Sp\xE5r 1");

    windows::TrackListWindow &list = sequencer->trackList();
    list.listBox()->setFocus();
    key(Qt::Key_Down); // track 1, its name
    ASSERT_EQ(list.cursor().column, windows::tracklist::COL_NAME);
    key(Qt::Key_Return);
    ASSERT_TRUE(list.isEditing());
    EXPECT_EQ(list.editControl()->text(), QString::fromUtf8("Spår 1"));
    key(Qt::Key_Escape);

    sequencer->song().MarkTrackChanged(1, true);
    key(Qt::Key_S, Qt::ControlModifier);
    const Bytes saved = readFile(song);
    EXPECT_NE(std::search(saved.begin(), saved.end(), name.begin() + 1, name.end()), saved.end())
        << "the name's bytes are written back as they were read";
}

TEST_F(AppTest, ALostDeviceServerEndsThePassAndTheFileCommandsStillWork)
{
    // Forty beats of notes: the pass is still playing when the server goes.
    Bytes body;
    for (int i = 0; i < 40; ++i)
        body.insert(body.end(), {0x00, 0x90, uint8_t(48 + i % 24), 0x50, 0x78, 0x80, uint8_t(48 + i % 24), 0x00});
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = songFile(1);
    file[11] = 2;
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const fs::path song = home / "long.mid";
    writeFile(song, file);
    start(song.string());
    transport::Transport &t = sequencer->toolbar().transport();
    auto pump = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            platform::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // A server killed, and one that stops answering (stopped): the same for the user.
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
        key(Qt::Key_Space);
        ASSERT_TRUE(t.running());
        pump([&] { return t.position() > 0; });

        int server = 0;
        std::ifstream(scratch() / "tonehost.lock") >> server;
        ASSERT_GT(server, 0);
        QStringList told;
        onNextModal([&](QWidget *box) {
            told << static_cast<QMessageBox *>(box)->text();
            static_cast<QDialog *>(box)->accept();
        });
        ASSERT_EQ(::kill(server, signal), 0);
        pump([&] { return !t.running() && !told.isEmpty(); });
        EXPECT_FALSE(t.running()) << "the pass ended";
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("device server")) << told[0].toStdString();

        // Nothing is left gray, Save saves, and the song plays again on the new server.
        sequencer->frame().updateMenuState();
        for (int id : {100, 101, 102, 103})
            EXPECT_TRUE(sequencer->frame().action(id)->isEnabled()) << id;
        sequencer->song().songDirty = 1;
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(sequencer->song().songDirty, 0);
        key(Qt::Key_Space);
        EXPECT_TRUE(t.running()) << (messages.texts.empty() ? "" : messages.texts.back());
        key(Qt::Key_Space);
        pump([&] { return !t.running(); });
        EXPECT_FALSE(t.running());
    }
}

// Ctrl+R resets the instruments on every port, System Exclusive string included; while a
// song plays it is grayed and refused, and the end of the pass sends the auto-reset strings
// on every port (Auto Reset is on by default).
TEST_F(AppTest, CtrlRResetsEveryPortAndIsRefusedWhilePlaying)
{
    const fs::path song = home / "tune.mid";
    writeFile(song, songFile(2));
    std::ofstream(home / "quaverly.ini") << "[Reset Strings]\nSysExReset=F0 41 10 42 12 40 00 7F 00 41 F7\n";
    start(song.string());
    onNextModal([&](QWidget *d) {
        auto *available = d->findChild<QListWidget *>("1200");
        for (QListWidgetItem *item : available->findItems("Loopback Out 1", Qt::MatchExactly))
            item->setSelected(true);
        d->findChild<QPushButton *>("1300")->click();
        d->findChild<QPushButton *>("1")->click();
    });
    sequencer->frame().dispatch(165);
    ASSERT_EQ(transport::CurrentEngineInfo().outputPorts(), 2);

    std::error_code ec;
    const auto logStart = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
    const std::string ports[] = {"Built-in Synth (MIDI Mapper)", "Loopback Out 1"};
    // How often each port received these bytes since the test began, once both ports have
    // received them at least `atLeast` times (or a generous while has passed).
    auto countPerPort = [&](const std::string &bytes, int atLeast) {
        std::vector<int> counts;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            QApplication::processEvents();
            counts.assign(2, 0);
            std::ifstream log(scratch() / "midi.log");
            log.seekg(ec ? 0 : logStart);
            std::string line;
            while (std::getline(log, line))
                for (int p = 0; p < 2; ++p)
                    counts[size_t(p)] += line.find(" " + ports[p] + "|" + bytes) != std::string::npos &&
                                         line.size() == line.find('|') + 1 + bytes.size();
        } while ((counts[0] < atLeast || counts[1] < atLeast) && std::chrono::steady_clock::now() < until);
        return counts;
    };

    QAction *reset = sequencer->frame().action(158);
    ASSERT_NE(reset, nullptr);
    sequencer->frame().updateMenuState();
    EXPECT_TRUE(reset->isEnabled());
    key(Qt::Key_R, Qt::ControlModifier);
    // The last messages of the reset set on each port: the last key of channel 16 released,
    // after reset-all-controllers.
    EXPECT_EQ(countPerPort("9F 7F 00", 1), (std::vector<int>{1, 1}));
    EXPECT_EQ(countPerPort("BF 79 00", 1), (std::vector<int>{1, 1}));
    EXPECT_EQ(countPerPort("F0 41 10 42 12 40 00 7F 00 41 F7", 1), (std::vector<int>{1, 1}));

    key(Qt::Key_Space);
    ASSERT_TRUE(sequencer->toolbar().transport().running());
    EXPECT_FALSE(reset->isEnabled()) << "grayed while the song plays";
    key(Qt::Key_R, Qt::ControlModifier);
    sequencer->frame().dispatch(158);
    playToTheEnd();
    // The auto reset after the pass; no second reset set.
    EXPECT_EQ(countPerPort("BF 79 00", 2), (std::vector<int>{2, 2}));
    EXPECT_EQ(countPerPort("9F 7F 00", 1), (std::vector<int>{1, 1}));
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
}

namespace {

// A note as a Standard MIDI File holds it: note-on and the matching note-off.
struct FileNote {
    int64_t time, length;
    int channel, key;
    bool operator<(const FileNote &o) const
    {
        return std::tie(time, channel, key, length) < std::tie(o.time, o.channel, o.key, o.length);
    }
    bool operator==(const FileNote &o) const = default;
    friend void PrintTo(const FileNote &n, std::ostream *os)
    {
        *os << "{" << n.time << " +" << n.length << " ch" << n.channel << " key" << n.key << "}";
    }
};

// The notes of every track chunk, read straight from the file's bytes (running status,
// meta and System Exclusive events skipped; a note-on of velocity 0 ends a note), in the
// order of their note-ons.
std::vector<std::vector<FileNote>> fileNotes(const Bytes &b, int &division)
{
    std::vector<std::vector<FileNote>> tracks;
    size_t p = 14;
    division = b.size() > 13 ? b[12] << 8 | b[13] : 0;
    auto be32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
    while (p + 8 <= b.size()) {
        const bool isTrack = std::equal(b.begin() + long(p), b.begin() + long(p) + 4, "MTrk");
        const size_t end = std::min<size_t>(p + 8 + be32(p + 4), b.size());
        if (!isTrack) {
            p = end;
            continue;
        }
        std::vector<FileNote> notes;
        std::vector<size_t> open;
        size_t q = p + 8;
        int64_t t = 0;
        uint8_t status = 0;
        auto varlen = [&] {
            uint32_t v = 0;
            while (q < end) {
                const uint8_t c = b[q++];
                v = v << 7 | (c & 0x7F);
                if (!(c & 0x80))
                    break;
            }
            return v;
        };
        while (q < end) {
            t += varlen();
            if (q >= end)
                break;
            if (b[q] == 0xFF) {
                q += 2;
                q += varlen();
                continue;
            }
            if (b[q] == 0xF0 || b[q] == 0xF7) {
                ++q;
                q += varlen();
                status = 0;
                continue;
            }
            if (b[q] & 0x80)
                status = b[q++];
            const int type = status & 0xF0, channel = status & 0x0F;
            const int size = type == 0xC0 || type == 0xD0 ? 1 : 2;
            if (q + size > end)
                break;
            const int key = b[q], velocity = size == 2 ? b[q + 1] : 0;
            q += size;
            if (type == 0x90 && velocity > 0) {
                open.push_back(notes.size());
                notes.push_back({t, -1, channel, key});
            } else if (type == 0x80 || type == 0x90) {
                for (auto it = open.begin(); it != open.end(); ++it)
                    if (notes[*it].channel == channel && notes[*it].key == key) {
                        notes[*it].length = t - notes[*it].time;
                        open.erase(it);
                        break;
                    }
            }
        }
        tracks.push_back(notes);
        p = end;
    }
    return tracks;
}

} // namespace

// A song no one here wrote: opened, one note shortened and one event deleted and brought
// back with the Event List's keys, saved, and read back from the file's bytes.
// Notes in the order of their times, so that notes of one time compare whatever their order.
std::vector<FileNote> sorted(std::vector<FileNote> notes)
{
    std::sort(notes.begin(), notes.end());
    return notes;
}

TEST_F(AppTest, EditingACorpusSongInTheEventListIsSaved)
{
    const fs::path source = fs::path(QV_CORPUS_DIR) / "nfroidure" / "MIDIOkFormat1.mid";
    if (!fs::exists(source))
        GTEST_SKIP() << "no corpus at " << source;
    const fs::path path = home / "corpus.mid";
    fs::copy_file(source, path);
    int division = 0;
    const auto before = fileNotes(readFile(path), division);
    start(path.string());
    song::Song &song = sequencer->song();
    ASSERT_EQ(song.timebase, division);

    // The first track with a note that another event follows.
    int track = -1;
    int32_t k = -1;
    std::vector<song::EventRec> recs;
    for (int t = 1; t < song.trackCount && track < 0; ++t) {
        song::EventRec *r = song.LockTrack(t, false);
        recs.assign(r, r + song.tracks[size_t(t)].eventsUsed);
        song.UnlockTrack(t, false);
        for (int32_t i = 0; i + 1 < int32_t(recs.size()) && track < 0; ++i)
            if (song::isNote(recs[size_t(i)].kind)) {
                track = t;
                k = i;
            }
    }
    ASSERT_GE(track, 1) << "the song has no note followed by another event";

    // The track from the Track List, then the Event List from the Window menu.
    sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
    sequencer->trackList().setFocus();
    QApplication::processEvents();
    for (int t = 0; t < track; ++t)
        key(Qt::Key_Down);
    ASSERT_EQ(song.currentTrack, track);
    key(Qt::Key_W, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_2);
    QApplication::processEvents();
    windows::EventListWindow &list = sequencer->eventList();
    ASSERT_EQ(sequencer->frame().mdiArea()->activeSubWindow(), sequencer->eventListWindow());
    ASSERT_TRUE(list.hasFocus());
    EXPECT_TRUE(list.rowText(k).contains(QStringLiteral("Note On")));

    // Ctrl+4: an eighth note; the next event follows it at once, the rest with it.
    key(Qt::Key_Home);
    for (int32_t i = 0; i < k; ++i)
        key(Qt::Key_Down);
    ASSERT_EQ(list.view().cursor(), k);
    // The Event menu follows the Event List: one selected event enables the lengths, and
    // Dotted shows its check mark while it is on.
    windows::MainFrame &frame = sequencer->frame();
    frame.updateMenuState();
    EXPECT_TRUE(frame.action(134)->isEnabled());
    EXPECT_TRUE(frame.action(123)->isEnabled());
    EXPECT_FALSE(frame.action(129)->isChecked());
    key(Qt::Key_Period, Qt::ControlModifier);
    frame.updateMenuState();
    EXPECT_TRUE(frame.action(129)->isChecked());
    key(Qt::Key_Period, Qt::ControlModifier);
    key(Qt::Key_4, Qt::ControlModifier);
    const int64_t eighth = division / 2;
    const int64_t shift = recs[size_t(k)].time + eighth - recs[size_t(k) + 1].time;
    EXPECT_EQ(song.tracks[size_t(track)].eventCount, int32_t(recs.size()));

    // Delete the last event and take it back.
    key(Qt::Key_End);
    key(Qt::Key_Delete);
    EXPECT_EQ(song.tracks[size_t(track)].eventCount, int32_t(recs.size()) - 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(song.tracks[size_t(track)].eventCount, int32_t(recs.size()));
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();

    // Read back: the note holds an eighth (its note-off one tick before the eighth's end,
    // as a note's stored duration is its length less one), the notes after it moved by the
    // same amount as the next event.
    const auto after = fileNotes(readFile(path), division);
    ASSERT_EQ(after.size(), before.size());
    int32_t notesBefore = 0;
    for (int32_t i = 0; i < k; ++i)
        notesBefore += song::isNote(recs[size_t(i)].kind);
    for (size_t t = 0; t < before.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "track " << t);
        std::vector<FileNote> expected = before[t];
        if (int(t) == track) {
            ASSERT_GT(expected.size(), size_t(notesBefore));
            expected[size_t(notesBefore)].length = eighth - 1;
            for (size_t n = size_t(notesBefore) + 1; n < expected.size(); ++n)
                expected[n].time += shift;
        }
        EXPECT_EQ(sorted(after[t]), sorted(expected));
    }
}

TEST_F(AppTest, EventsAreEditedAndInsertedThroughTheirDialogsFromTheKeyboard)
{
    const fs::path song = home / "two.mid";
    writeFile(song, songFile(2));
    start(song.string());
    song::Song &s = sequencer->song();
    // Track 1 from the Track List, then its events with Alt+W, 2.
    sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
    sequencer->trackList().setFocus();
    key(Qt::Key_Down);
    ASSERT_EQ(s.currentTrack, 1);
    key(Qt::Key_W, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_2);
    QApplication::processEvents();
    ASSERT_TRUE(sequencer->eventList().hasFocus());
    key(Qt::Key_Home); // the cursor on the note, which selects it
    ASSERT_EQ(s.selCount, 1);

    // Enter opens the Note Event dialog on the note: Tab to the velocity, type, Enter.
    QString caption;
    onNextModal([&](QWidget *d) {
        QApplication::setActiveWindow(d); // as a window manager does
        caption = d->windowTitle();
        QWidget *field = d->focusWidget();
        for (int i = 0; i < 8 && field && field->objectName() != "1137"; ++i) {
            QTest::keyClick(field, Qt::Key_Tab);
            field = d->focusWidget();
        }
        ASSERT_TRUE(field && field->objectName() == "1137") << "the velocity field is reached by Tab";
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "90");
        QTest::keyClick(field, Qt::Key_Return);
    });
    key(Qt::Key_Return);
    EXPECT_EQ(caption, "Note Event");
    ASSERT_EQ(s.tracks[1].eventsUsed, 1);
    const song::EventRec edited = s.LockTrack(1, false)[0];
    s.UnlockTrack(1, false);
    EXPECT_EQ((std::tuple{int(edited.kind), int(edited.data1), int(edited.data2)}), (std::tuple{0x91, 41, 90}));

    // Insert: the type (Enter keeps Note On), then the note's dialog (Enter): one more event,
    // and Ctrl+Z takes it away again.
    std::vector<QString> captions;
    onNextModal([&](QWidget *d) {
        QApplication::setActiveWindow(d);
        captions.push_back(d->windowTitle());
        onNextModal([&](QWidget *n) {
            QApplication::setActiveWindow(n);
            captions.push_back(n->windowTitle());
            QTest::keyClick(n->focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    key(Qt::Key_Insert);

    EXPECT_EQ(captions, (std::vector<QString>{"Insert Event", "Note Event"}));
    EXPECT_EQ(s.tracks[1].eventsUsed, 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.tracks[1].eventsUsed, 1);
}

TEST_F(AppTest, TimebaseSongKeyAndGeneralMidiFromTheSongMenuAreSaved)
{
    const fs::path path = home / "two.mid";
    writeFile(path, songFile(2));
    start(path.string());
    song::Song &s = sequencer->song();
    ASSERT_EQ(s.timebase, 120);
    // Chooses a Song menu item by its mnemonic, after Alt+S.
    auto songMenu = [&](Qt::Key item) {
        key(Qt::Key_S, Qt::AltModifier);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, item);
        QApplication::processEvents();
    };
    // Presses keys in the next dialog, remembering its caption.
    QString caption;
    auto inDialog = [&](std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys) {
        onNextModal([&caption, keys](QWidget *d) {
            QApplication::setActiveWindow(d);
            caption = d->windowTitle();
            for (auto [k, mods] : keys) {
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k, mods);
                // A radio button's mnemonic clicks it a moment later.
                if (mods & Qt::AltModifier)
                    QTest::qWaitFor([d] {
                        auto *b = qobject_cast<QAbstractButton *>(d->focusWidget());
                        return b && b->isChecked();
                    });
            }
        });
    };

    // Timebase: from 120, End goes to 768, three rows up is 480.
    inDialog({{Qt::Key_End, {}}, {Qt::Key_Up, {}}, {Qt::Key_Up, {}}, {Qt::Key_Up, {}}, {Qt::Key_Return, {}}});
    songMenu(Qt::Key_T);
    EXPECT_EQ(caption, "Song Time Base");
    EXPECT_EQ(s.timebase, 480);
    EXPECT_EQ(s.tracks[1].endTime, 480) << "the note of 120 ticks now lasts 480";
    EXPECT_FALSE(s.undoAvailable());

    // Song Key: from C two rows up is Bb, whose names are spelled with flats.
    inDialog({{Qt::Key_Up, {}}, {Qt::Key_Up, {}}, {Qt::Key_Return, {}}});
    songMenu(Qt::Key_S);
    EXPECT_EQ(caption, "Song Key");
    EXPECT_EQ(s.songKey, 5);
    EXPECT_TRUE(sequencer->files().flatNames);
    // Then D major / B minor: four rows down, Minor, Enter.
    inDialog({{Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Down, {}},
              {Qt::Key_N, Qt::AltModifier}, {Qt::Key_Return, {}}});
    songMenu(Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ((std::pair{int(s.songKey), int(s.minorKey)}), (std::pair{9, 1}));
    EXPECT_FALSE(sequencer->files().flatNames);

    // General MIDI on and off again: the conductor is marked changed each time.
    for (bool expected : {true, false}) {
        s.tracks[0].changed = 0;
        songMenu(Qt::Key_G);
        EXPECT_EQ(s.gmMark != 0, expected);
        EXPECT_EQ(s.tracks[0].changed, 1);
    }

    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    const Bytes saved = readFile(path);
    ASSERT_GT(saved.size(), 14u);
    EXPECT_EQ(saved[12] << 8 | saved[13], 480) << "the division";
    const Bytes keySig = {0xFF, 0x59, 0x02, 0x02, 0x01};
    EXPECT_NE(std::search(saved.begin(), saved.end(), keySig.begin(), keySig.end()), saved.end());
    const Bytes gm = {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41};
    EXPECT_EQ(std::search(saved.begin(), saved.end(), gm.begin(), gm.end()), saved.end()) << "the mark is off";
    stop();

    start(path.string());
    EXPECT_EQ(sequencer->song().timebase, 480);
    EXPECT_EQ(sequencer->song().tracks[1].endTime, 480);
    EXPECT_EQ((std::pair{int(sequencer->song().songKey), int(sequencer->song().minorKey)}), (std::pair{9, 1}));
}

TEST_F(AppTest, ImportRolAssignsPatchesInItsDialogAndRemembersThem)
{
    roltest::RolBuilder rol(4, 4);
    rol.tempo(120.0f, {{0, 1.0f}});
    rol.voice({{60, 4}, {62, 4}}, {{0, "piano1"}}, {}, {});
    rol.voice({{64, 8}}, {{0, "strings"}}, {}, {});
    for (int v = 2; v < 11; ++v)
        rol.voice({}, {}, {}, {});
    const fs::path tune = home / "tune.rol";
    writeFile(tune, rol.bytes);
    start();
    const std::string ini = (home / "quaverly.ini").string();
    WritePrivateProfileString("ROLImport", "strings", "48", ini.c_str());
    song::Song &s = sequencer->song();

    // File > Import ROL: the file, then the assignments; piano1 gets patch 11 (program 10).
    auto importRol = [&](const fs::path &file, std::function<void(QWidget *)> inAssignments) {
        onNextModal([&, file, inAssignments](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            ASSERT_TRUE(d);
            if (inAssignments)
                onNextModal(inAssignments);
            d->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog *>(d)->accept();
        });
        key(Qt::Key_F, Qt::AltModifier);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_I);
        QApplication::processEvents();
    };
    QString caption;
    std::vector<QString> shown;
    importRol(tune, [&](QWidget *d) {
        QApplication::setActiveWindow(d);
        caption = d->windowTitle();
        auto *list = d->findChild<QTreeWidget *>("1035");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown.push_back(list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1));
        QTest::keyClick(d->focusWidget(), Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(d->focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d->focusWidget(), "11");
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(caption, "ROL Patch Assignments");
    EXPECT_EQ(shown, (std::vector<QString>{"piano1 1", "strings 49"})) << "programs shown from 1";
    ASSERT_EQ(s.trackCount, 12);
    EXPECT_EQ(s.timebase, 4);
    auto programOf = [&](int track) {
        const song::EventRec *r = s.LockTrack(track, false);
        int program = -1;
        for (int32_t i = 0; i < s.tracks[size_t(track)].eventsUsed; ++i)
            if (r[i].kind == 0xC0)
                program = r[i].data1;
        s.UnlockTrack(track, false);
        return program;
    };
    EXPECT_EQ(programOf(1), 10);
    EXPECT_EQ(programOf(2), 48);
    EXPECT_EQ(GetPrivateProfileInt("ROLImport", "piano1", -1, ini.c_str()), 10) << "the assignment is remembered";
    EXPECT_EQ(sequencer->frame().windowTitle().contains("tune"), false) << "an import is a new, unnamed song";

    // Cancel in the assignments: a new, empty song.
    s.songDirty = 0;
    importRol(tune, [](QWidget *d) {
        QApplication::setActiveWindow(d);
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(s.trackCount, 1);
    EXPECT_EQ(s.timebase, 120);

    // A damaged file says so and leaves a new song too.
    const fs::path broken = home / "broken.rol";
    writeFile(broken, Bytes(rol.bytes.begin(), rol.bytes.begin() + 200));
    s.songDirty = 0;
    messages.texts.clear();
    messages.agree = {false};
    importRol(broken, nullptr);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), "An error occured while importing the ROL file.");
    EXPECT_EQ(s.trackCount, 1);
}

// ---- The Track menu, through the window on corpus songs ------------------------------------

namespace {

// A corpus song copied into the test's folder, or an empty path when the corpus is absent.
fs::path corpusCopy(const fs::path &home, const char *folder, const char *name)
{
    const fs::path source = fs::path(QV_CORPUS_DIR) / folder / name;
    if (!fs::exists(source))
        return {};
    const fs::path path = home / name;
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

// The notes of all tracks together, sorted.
std::vector<FileNote> allNotes(const std::vector<std::vector<FileNote>> &tracks)
{
    std::vector<FileNote> all;
    for (const auto &t : tracks)
        all.insert(all.end(), t.begin(), t.end());
    return sorted(all);
}

} // namespace

class TrackMenuTest : public AppTest {
protected:
    // A corpus song copied and opened as openOnNotes does; false when the corpus is absent.
    bool openCorpusSong(const char *name)
    {
        path = corpusCopy(home, "jazz-soft", name);
        if (path.empty())
            return false;
        track = openOnNotes(path, before, division);
        return true;
    }
    fs::path path;
    std::vector<std::vector<FileNote>> before; // the notes of the file as it was opened
    int division = 0;
    int track = -1;

    // Opens the song and moves the Track List's cursor to the first track that holds notes
    // (in a format-0 file the conductor track); returns its index.
    int openOnNotes(const fs::path &path, std::vector<std::vector<FileNote>> &notes, int &division)
    {
        notes = fileNotes(readFile(path), division);
        start(path.string());
        song::Song &s = sequencer->song();
        EXPECT_EQ(s.timebase, division);
        sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
        sequencer->trackList().setFocus();
        QApplication::processEvents();
        messages.texts.clear(); // what the loading said of the file
        // Format-0 songs keep their notes in the conductor track: no warning when saved.
        sequencer->files().settings.warnFile = false;
        for (int t = 0; t < s.trackCount; ++t) {
            if (t > 0)
                key(Qt::Key_Down);
            if (t < int(notes.size()) && !notes[size_t(t)].empty())
                return t;
        }
        return -1;
    }
    // A Track menu item by its mnemonic, after Alt+T; inDialog answers the dialog it opens.
    QString trackMenu(Qt::Key item, std::function<void(QWidget *)> inDialog)
    {
        QString caption;
        onNextModal([&caption, inDialog](QWidget *d) {
            QApplication::setActiveWindow(d);
            caption = d->windowTitle();
            inDialog(d);
        });
        key(Qt::Key_T, Qt::AltModifier);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (menu)
            QTest::keyClick(menu, item);
        QApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }));
        return caption;
    }
    // Types text into the field with the control id, replacing what it held.
    static void type(QWidget *d, const char *id, const QString &text)
    {
        auto *field = d->findChild<QLineEdit *>(id);
        ASSERT_NE(field, nullptr) << id;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    static void ok(QWidget *d)
    {
        auto *button = d->findChild<QPushButton *>("1");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }
    std::vector<std::vector<FileNote>> saveAndRead(const fs::path &path, int &division)
    {
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
        return fileNotes(readFile(path), division);
    }
};

TEST_F(TrackMenuTest, QuantizeMovesEveryNoteToTheGridAndAlignsTheirLengths)
{
    if (!openCorpusSong("test-all-gm-sounds.mid"))
        GTEST_SKIP() << "no corpus";
    ASSERT_GE(track, 0);
    // 50 ticks: not a note length of the list, so nearly every note moves. Ctrl+Z takes
    // the change back as one step (a save would forget the step).
    const QString caption = trackMenu(Qt::Key_Q, [](QWidget *d) {
        type(d, "1135", "50");
        d->findChild<QAbstractButton *>("1061")->click(); // Aligned
        ok(d);
    });
    EXPECT_EQ(caption, "Track Quantize");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(allNotes(saveAndRead(path, division)), allNotes(before));

    // Again: the dialog remembers 50 ticks and Aligned.
    trackMenu(Qt::Key_Q, [](QWidget *d) {
        EXPECT_EQ(d->findChild<QLineEdit *>("1135")->text(), "50");
        EXPECT_TRUE(d->findChild<QAbstractButton *>("1061")->isChecked());
        ok(d);
    });
    const auto after = saveAndRead(path, division);
    ASSERT_EQ(after.size(), before.size());
    const int64_t q = 50;
    std::vector<FileNote> expected = before[size_t(track)];
    for (FileNote &n : expected) {
        n.time = q * ((n.time + (q + 1) / 2) / q);
        n.length = n.length >= q ? q * ((n.length + (q + 1) / 2) / q) - 1 : q - 1;
    }
    EXPECT_EQ(sorted(after[size_t(track)]), sorted(expected));
}

TEST_F(TrackMenuTest, TransposeInKeyStepsAlongTheScale)
{
    if (!openCorpusSong("test-c-major-scale.mid"))
        GTEST_SKIP() << "no corpus";
    ASSERT_GE(track, 0);
    ASSERT_EQ(sequencer->song().songKey, 7) << "C major";
    // In Key, two tones up: C to E, D to F, E to G ... B to D.
    const QString caption = trackMenu(Qt::Key_T, [](QWidget *d) {
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_K, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->findChild<QAbstractButton *>("1083")->isChecked(); }));
        type(d, "1137", "2");
        ok(d);
    });
    EXPECT_EQ(caption, "Track Transpose");
    const auto after = saveAndRead(path, division);
    ASSERT_EQ(after.size(), before.size());
    const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<FileNote> expected = before[size_t(track)];
    for (FileNote &n : expected) {
        const int *degree = std::find(std::begin(scale), std::end(scale), n.key % 12);
        ASSERT_NE(degree, std::end(scale)) << "the song holds only notes of C major";
        const int d = int(degree - scale) + 2;
        n.key = (n.key / 12 + d / 7) * 12 + scale[d % 7];
    }
    EXPECT_EQ(after[size_t(track)], expected);
}

TEST_F(TrackMenuTest, TransformDoublesEveryStartingTime)
{
    if (!openCorpusSong("test-multichannel-chords-1.mid"))
        GTEST_SKIP() << "no corpus";
    ASSERT_GE(track, 0);
    const QString caption = trackMenu(Qt::Key_R, [](QWidget *d) {
        auto *fields = d->findChild<QListWidget *>("1071");
        ASSERT_NE(fields, nullptr);
        fields->setFocus();
        QTest::keyClick(fields, Qt::Key_E); // Event Starting Time
        ASSERT_EQ(fields->currentItem()->text(), "Event Starting Time");
        type(d, "1137", "2");
        ok(d);
    });
    EXPECT_EQ(caption, "Track Transform");
    const auto after = saveAndRead(path, division);
    ASSERT_EQ(after.size(), before.size());
    std::vector<FileNote> expected = before[size_t(track)];
    for (FileNote &n : expected)
        n.time *= 2;
    EXPECT_EQ(sorted(after[size_t(track)]), sorted(expected));
}

TEST_F(TrackMenuTest, SplitByChannelGivesEachChannelATrack)
{
    if (!openCorpusSong("test-multichannel-chords-0.mid"))
        GTEST_SKIP() << "no corpus";
    ASSERT_GE(track, 0);
    std::set<int> channels;
    for (const FileNote &n : before[size_t(track)])
        channels.insert(n.channel);
    ASSERT_GT(channels.size(), 1u) << "the song plays on several channels";
    const int tracksBefore = sequencer->song().trackCount;
    const QString caption = trackMenu(Qt::Key_S, [](QWidget *d) { ok(d); }); // by channel, the default
    EXPECT_EQ(caption, "Track Split");
    // The song's texts stay in the track, so every channel moves to a track of its own at
    // the end of the song, in channel order.
    ASSERT_EQ(sequencer->song().trackCount, tracksBefore + int(channels.size()));
    // One step: Ctrl+Z takes the new tracks away, a second Ctrl+Z brings them back.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(sequencer->song().trackCount, tracksBefore);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(sequencer->song().trackCount, tracksBefore + int(channels.size()));
    const auto after = saveAndRead(path, division);
    EXPECT_EQ(allNotes(after), allNotes(before)) << "every note is kept";
    EXPECT_TRUE(after[size_t(track)].empty());
    auto channel = channels.begin();
    for (size_t t = size_t(tracksBefore); t < after.size(); ++t, ++channel) {
        ASSERT_FALSE(after[t].empty());
        for (const FileNote &n : after[t])
            EXPECT_EQ(n.channel, *channel) << "track " << t;
    }
}

// The Piano Roll on a song no one here wrote: chosen from the Window menu, a note drawn
// with the mouse is inserted in time order, the Event List's cursor goes to it, Up moves it
// a semitone, and the saved file holds it.
TEST_F(AppTest, ANoteDrawnInThePianoRollIsSaved)
{
    const fs::path source = fs::path(QV_CORPUS_DIR) / "nfroidure" / "MIDIOkFormat1.mid";
    if (!fs::exists(source))
        GTEST_SKIP() << "no corpus at " << source;
    const fs::path path = home / "corpus.mid";
    fs::copy_file(source, path);
    int division = 0;
    const auto before = fileNotes(readFile(path), division);
    start(path.string());
    song::Song &song = sequencer->song();
    sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
    sequencer->trackList().setFocus();
    key(Qt::Key_Down);
    ASSERT_EQ(song.currentTrack, 1);
    const int32_t count = song.tracks[1].eventsUsed;

    key(Qt::Key_W, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    bool listed = false;
    for (QAction *a : menu->actions())
        listed |= a->text() == QStringLiteral("&3 Piano Roll");
    EXPECT_TRUE(listed);
    QTest::keyClick(menu, Qt::Key_3);
    QApplication::processEvents();
    ASSERT_EQ(sequencer->frame().mdiArea()->activeSubWindow(), sequencer->pianoRollWindow());
    windows::PianoRollControl &roll = sequencer->pianoRoll().control();
    ASSERT_TRUE(roll.hasFocus());

    // Draw: E above middle C (key 64), one beat into the first measure.
    roll.popupCommand(windows::pianoroll::CMD_TOOL_DRAW);
    const auto &layout = roll.layout();
    const int y = layout.middleCLine() - 2 * layout.stepHeight();
    const int x = layout.xOfTime(division) + 1;
    ASSERT_TRUE(layout.staff().contains(x, y));
    QTest::mouseClick(roll.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QApplication::processEvents();
    ASSERT_EQ(song.tracks[1].eventsUsed, count + 1);
    const int32_t drawn = roll.currentNote();
    ASSERT_GE(drawn, 0);
    EXPECT_EQ(sequencer->eventList().view().cursor(), drawn) << "the Event List follows";
    song::EventRec e = song.LockTrack(1, false)[drawn];
    song.UnlockTrack(1, false);
    EXPECT_EQ(e.time, division);
    EXPECT_EQ(e.data1, 64);
    // Up: a semitone higher, as its own undo step.
    key(Qt::Key_Up);
    e = song.LockTrack(1, false)[drawn];
    song.UnlockTrack(1, false);
    EXPECT_EQ(e.data1, 65);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();

    const auto after = fileNotes(readFile(path), division);
    ASSERT_EQ(after.size(), before.size());
    std::vector<FileNote> expected = before[1];
    expected.push_back({division, int64_t(e.value), e.kind & 0x0F, 65});
    EXPECT_EQ(sorted(after[1]), sorted(expected));
}

namespace {

// The lines the loopback devices logged since offset that hold the bytes on the built-in
// synthesizer, once there are at least atLeast of them (or a generous while has passed).
int synthLines(const fs::path &log, std::streamoff offset, const std::string &bytes, int atLeast)
{
    int count = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        QApplication::processEvents();
        count = 0;
        std::ifstream in(log);
        in.seekg(offset);
        std::string line;
        while (std::getline(in, line))
            count += line.size() > bytes.size() && line.compare(line.size() - bytes.size(), bytes.size(), bytes) == 0 &&
                     line.find(" Built-in Synth (MIDI Mapper)|" + bytes) != std::string::npos;
    } while (count < atLeast && std::chrono::steady_clock::now() < until);
    return count;
}

} // namespace

TEST_F(AppTest, AuditionPatchesSoundsEveryPatchAndFollowsTheProgramsOfThePlayingSong)
{
    // Track 1 changes channel 1 to String Ensemble 1 (program 48) and plays a note.
    Bytes file = songFile(1);
    const Bytes body = {0x00, 0xC0, 48, 0x00, 0x90, 0x40, 0x40, 0x78, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    file[11] = 2;
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const fs::path song = home / "strings.mid";
    writeFile(song, file);
    start(song.string());
    QMdiSubWindow *sub = sequencer->auditionWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isMinimized()) << "created minimised";
    EXPECT_EQ(sub->windowTitle(), "Audition Patches");
    windows::AuditionPatchesWindow &audition = sequencer->audition();

    // Every General MIDI name chosen in turn goes out as its program change.
    std::error_code ec;
    const auto logStart = std::streamoff(fs::file_size(scratch() / "midi.log", ec));
    sequencer->frame().focusWindow(sequencer::MdiWindow::AuditionPatches);
    ASSERT_EQ(audition.list()->count(), 128);
    for (int row = 0; row < 128; ++row)
        audition.list()->setCurrentRow(row);
    EXPECT_EQ(audition.patchField()->text(), "128");
    char last[8];
    for (int program : {0, 11, 127}) {
        std::snprintf(last, sizeof last, "C0 %02X", program);
        EXPECT_EQ(synthLines(scratch() / "midi.log", logStart, last, 1), 1) << last;
    }
    // Test held and let go: the chord sounds on the chosen patch and ends.
    auto *test = audition.control<QPushButton>(windows::audition::ID_TEST);
    QTest::mousePress(test, Qt::LeftButton);
    QTest::mouseRelease(test, Qt::LeftButton);
    EXPECT_EQ(synthLines(scratch() / "midi.log", logStart, "90 56 64", 1), 1);
    EXPECT_EQ(synthLines(scratch() / "midi.log", logStart, "90 56 00", 1), 1);

    // The song plays: its program change shows on channel 1 of port 1.
    sequencer->frame().dispatch(1105);
    ASSERT_TRUE(sequencer->toolbar().transport().running());
    EXPECT_NE(sequencer->toolbar().transport().programs().patch(0, 0), 0xFF7F)
        << "a pass starts from the song's own programs, not the auditioned one";
    playToTheEnd();
    EXPECT_EQ(sequencer->toolbar().transport().programs().patch(0, 0), 0xFF30);
    EXPECT_EQ(audition.patchField()->text(), "49");
    ASSERT_EQ(audition.list()->selectedItems().size(), 1);
    EXPECT_EQ(audition.list()->selectedItems().front()->text(), "String Ensemble 1");
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
}

TEST_F(AppTest, PreferencesChangeTheTextsOfTheTrackListAndTheEventList)
{
    // Track 1: String Ensemble 1 (program 48) and the note E above middle C (64).
    Bytes file = songFile(1);
    const Bytes body = {0x00, 0xC0, 48, 0x00, 0x90, 0x40, 0x40, 0x78, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    file[11] = 2;
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const fs::path song = home / "strings.mid";
    writeFile(song, file);
    start(song.string());
    sequencer->frame().songNotify(1224, 0, 1); // track 1 current: its events in the Event List
    windows::EventListWindow &events = sequencer->eventList();
    windows::TrackListBox *tracks = sequencer->trackList().listBox();
    int row = 1;
    auto show = [&] {
        return events.rowText(0).toStdString() + " / " + events.rowText(1).toStdString() + " / " +
               tracks->fullText(row, windows::tracklist::COL_PATCH).toStdString() + " / " +
               tracks->fullText(row, windows::tracklist::COL_TIME).toStdString();
    };
    const std::string before = show();
    // An edit to undo later: a new track in front of track 1.
    sequencer->frame().mdiArea()->setActiveSubWindow(sequencer->trackListWindow());
    sequencer->trackList().setFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Insert);
    ASSERT_EQ(sequencer->song().trackCount, 3);
    row = sequencer->song().tracks[1].eventsUsed ? 1 : 2;
    sequencer->frame().songNotify(1224, 0, row);

    sequencer->frame().updateMenuState();
    for (int id : {175, 200}) // Preferences, About
        EXPECT_TRUE(sequencer->frame().action(id)->isEnabled()) << id;
    // Patches from 0, middle C in octave 4, times as beats and ticks: chosen by keys.
    onNextModal([&](QWidget *d) {
        QApplication::setActiveWindow(d); // as a window manager does
        EXPECT_EQ(d->windowTitle(), "Options Preferences");
        auto keys = [d](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k, m);
        };
        keys(Qt::Key_P, Qt::AltModifier);
        d->findChild<QAbstractButton *>("1076")->click();
        keys(Qt::Key_M, Qt::AltModifier);
        QLabel *octave = nullptr;
        for (QLabel *label : d->findChildren<QLabel *>())
            if (label->text() == "&Middle C Octave:")
                octave = label;
        ASSERT_NE(octave, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->focusWidget() == octave->buddy(); }));
        QTest::keyClicks(d->focusWidget(), "4");
        keys(Qt::Key_T, Qt::AltModifier);
        keys(Qt::Key_Home);
        d->findChild<QPushButton *>("1")->click();
    });
    sequencer->frame().dispatch(175);
    EXPECT_EQ(before, "     1.1:000   1 Pgm Chg   49      String Ensemble 1 /      1.1:000   1 Note On  E   5   64 "
                      "      1:001 / String Ensemble 1 / 2");
    EXPECT_EQ(show(), "       0:000   1 Pgm Chg   48      String Ensemble 1 /        0:000   1 Note On  E   4   64 "
                      "      1:001 / String Ensemble 1 / 1");
    const auto &e = sequencer::Settings().editor;
    EXPECT_EQ(std::make_tuple(e.PatchBse, e.MiddleC, e.TimeFmt), std::make_tuple(int16_t(0), int16_t(-1), int16_t(0)));
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    // Showing times in another way changed nothing of the song: the new track is still the
    // step that Undo takes back.
    ASSERT_TRUE(sequencer->song().undoAvailable());
    sequencer->frame().dispatch(113);
    EXPECT_EQ(sequencer->song().trackCount, 2);
    stop();
    EXPECT_NE(settingsText().find("PatchBse=0"), std::string::npos);
    EXPECT_NE(settingsText().find("TimeFmt=0"), std::string::npos);
}

TEST_F(AppTest, TheWelcomeBoxGreetsTheFirstStartAndANewVersionOnly)
{
    struct Case {
        const char *name;
        const char *settings; // null: no settings file
        std::vector<windows::options::Welcome> shown;
    } cases[] = {
        {"no settings file", nullptr, {windows::options::Welcome::FirstStart}},
        {"written by this version", "[Editor]\nClef=3\nVersion=560\n", {}},
        {"written by an older version", "[Editor]\nClef=3\nVersion=544\n", {windows::options::Welcome::NewVersion}},
        {"a clef value of 7 reads as a first start", "[Editor]\nClef=7\nVersion=560\n",
         {windows::options::Welcome::FirstStart}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home / "quaverly.ini");
        if (c.settings)
            std::ofstream(home / "quaverly.ini") << c.settings;
        welcomes.clear();
        start();
        EXPECT_EQ(welcomes, c.shown);
        stop();
    }
    // After the first start the file is this version's: the next start greets no one.
    fs::remove(home / "quaverly.ini");
    start();
    stop();
    welcomes.clear();
    start();
    EXPECT_TRUE(welcomes.empty());
}

namespace {

// A device's checksum in a configuration string: the sum of its name's (signed) bytes.
std::string deviceChecksum(const char *name)
{
    uint16_t sum = 0;
    for (const char *p = name; *p; ++p)
        sum = uint16_t(sum + int8_t(*p));
    return std::to_string(sum);
}

// Lines of the device log written since offset on device (the hex bytes only).
std::vector<std::string> loggedSince(std::streamoff offset, const std::string &device)
{
    std::vector<std::string> out;
    std::ifstream log(scratch() / "midi.log");
    log.seekg(offset);
    std::string line;
    while (std::getline(log, line)) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos && line.compare(line.find(' ') + 1, bar - line.find(' ') - 1, device) == 0)
            out.push_back(line.substr(bar + 1));
    }
    return out;
}

void feedInput(const std::string &hexLine)
{
    std::ofstream(scratch() / "input.txt", std::ios::app) << hexLine << "\n";
}

// Sessions with the loopback input and the first loopback output configured, on a song of
// two tracks.
class RecordingTest : public AppTest {
protected:
    // Starts with the given [Editor] settings; returns where the device log stood then.
    std::streamoff startWithInput(const std::string &editor)
    {
        // The device server outlives a program in this process, and keeps the configuration
        // an earlier test gave it; this test's devices (the input among them) are set on a
        // server of its own.
        X34();
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(scratch() / "tonehost.sock") && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const fs::path song = home / "tune.mid";
        writeFile(song, songFile(2));
        std::ofstream(home / "quaverly.ini")
            << "[Editor]\n" << editor << "[Tonewire]\nConfig=D" << deviceChecksum("Loopback In") << ","
            << deviceChecksum("Loopback Out 1") << "\n";
        start(song.string());
        std::error_code ec;
        const auto size = fs::file_size(scratch() / "midi.log", ec);
        return ec ? 0 : std::streamoff(size);
    }
    // Runs the event loop until done() or ms have passed; tells done()'s last answer.
    bool pumpUntil(const std::function<bool()> &done, int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
};

} // namespace

TEST_F(RecordingTest, RecordingAPhraseWithThruAndMetronomeGivesANewTrackAtTheTicksItWasPlayed)
{
    const std::streamoff logStart =
        startWithInput("Thru=1\nThruPort=0\nSysExcl=1\nRecFltr=0\nMetro=2\nCountIn=1\nMetPort=0\nAReset=0\n");
    ASSERT_TRUE(messages.texts.empty()) << messages.texts.front();
    transport::Transport &t = sequencer->toolbar().transport();

    std::string summary;
    onNextModal([&](QWidget *d) {
        summary = d->findChild<QLabel *>("1040")->text().toStdString();
        auto *dest = d->findChild<QComboBox *>("1070");
        dest->setCurrentIndex(dest->count() - 1); // <New Track>
        d->findChild<QPushButton *>("1")->click();
    });
    sequencer->frame().dispatch(1104);
    ASSERT_TRUE(t.running() && t.recording()) << (messages.texts.empty() ? "" : messages.texts.back());
    // After the count-in, a chord in running status, a SysEx, and the chord's release.
    // The song plays at 120 beats per minute, 120 ticks a beat, from a count-in of a beat
    // and a clock (125 ticks) before tick 0: a moment's tick follows from the milliseconds
    // since the pass started. (The engine's reported position runs ahead of the moment by
    // the messages it has handed over early.)
    auto tickAt = [](int32_t ms) { return int32_t(int64_t(ms) * 240 / 1000) - 125; };
    ASSERT_TRUE(pumpUntil([&] { return tickAt(X50(2)) > 0; }));
    const int32_t before = tickAt(X50(2));
    feedInput("90 3C 64 3E 64");
    feedInput("F0 43 10 4C 00 F7");
    ASSERT_TRUE(pumpUntil([&] {
        const auto out = loggedSince(logStart, "Loopback Out 1");
        return std::find(out.begin(), out.end(), "90 3E 64") != out.end();
    })) << "the input is echoed to the thru port";
    const int32_t after = tickAt(X50(2)) + 1;
    feedInput("80 3C 00 3E 00");
    feedInput("90 3C"); // cut short: dropped, never recorded half
    ASSERT_TRUE(pumpUntil([&] {
        const auto out = loggedSince(logStart, "Loopback Out 1");
        return std::find(out.begin(), out.end(), "80 3E 00") != out.end();
    }));
    sequencer->frame().dispatch(909);
    ASSERT_TRUE(pumpUntil([&] { return !t.running() && !summary.empty(); })) << "the Record dialog was shown";
    QApplication::processEvents();
    EXPECT_EQ(summary.rfind("3 events were recorded, starting at ", 0), 0u) << summary;

    song::Song &s = sequencer->song();
    ASSERT_EQ(s.trackCount, 3);
    const song::EventRec *r = s.LockTrack(2, false);
    std::vector<song::EventRec> got(r, r + s.tracks[2].eventsUsed);
    s.UnlockTrack(2, false);
    ASSERT_EQ(got.size(), 3u);
    // The chord's notes carry the tick of the moment they came in: not before it was fed
    // and no later than when the thru port had echoed them.
    EXPECT_EQ(got[0].kind & 0xF0, 0x90);
    EXPECT_EQ(got[1].kind & 0xF0, 0x90);
    EXPECT_GT(before, 0);
    EXPECT_EQ(got[0].time, got[1].time);
    EXPECT_GE(got[0].time, before);
    EXPECT_LE(got[0].time, after);
    EXPECT_EQ(std::set<int>({got[0].data1, got[1].data1}), (std::set<int>{0x3C, 0x3E}));
    // Each note found its release (a note never released would keep the open duration).
    for (int i : {0, 1})
        EXPECT_TRUE(got[size_t(i)].value > 0 && got[size_t(i)].value < song::kOpenDuration) << i;
    const auto sysex = std::find_if(got.begin(), got.end(), [](auto &e) { return e.kind == song::KIND_SYSEX; });
    ASSERT_NE(sysex, got.end());
    EXPECT_GE(sysex->time, got[0].time);

    // The metronome clicked on its port and channel: the accent (channel 10, key 36) at the
    // count-in's first beat, the other beats (key 56) after it.
    const auto out = loggedSince(logStart, "Loopback Out 1");
    EXPECT_NE(std::find_if(out.begin(), out.end(), [](auto &l) { return l.rfind("99 24", 0) == 0; }), out.end());
    EXPECT_NE(std::find_if(out.begin(), out.end(), [](auto &l) { return l.rfind("99 38", 0) == 0; }), out.end());
    // No clock and no Song Position Pointer went out: they were not asked for.
    for (const std::string &l : out)
        EXPECT_TRUE(l != "F8" && l.rfind("F2", 0) != 0) << l;
}

TEST_F(RecordingTest, RetryRecordsAgainAndATakeMergedIntoATrackKeepsOutWhatTheFilterRefusesAndIsUndoable)
{
    // Thru off; program changes (status 0xC0, bit 4) are kept out of the take.
    const std::streamoff logStart =
        startWithInput("Thru=0\nThruPort=0\nSysExcl=1\nRecFltr=16\nMetro=0\nCountIn=0\nMetPort=0\nAReset=0\n");
    ASSERT_TRUE(messages.texts.empty()) << messages.texts.front();
    transport::Transport &t = sequencer->toolbar().transport();
    song::Song &s = sequencer->song();
    auto notesOf = [&](int track) {
        std::vector<std::pair<int, int>> out; // (kind, key or controller)
        const song::EventRec *r = s.LockTrack(track, false);
        for (int i = 0; i < s.tracks[size_t(track)].eventsUsed; ++i)
            out.emplace_back(r[i].kind & 0xF0, r[i].data1);
        s.UnlockTrack(track, false);
        return out;
    };
    // Feeds a phrase once the pass has run a moment, and waits until the engine took it in.
    auto recordPhrase = [&](const std::vector<std::string> &lines) {
        const int32_t before = X50(2);
        ASSERT_TRUE(pumpUntil([&] { return X50(2) > before + 100; }));
        for (const std::string &l : lines)
            feedInput(l);
        // The loopback input follows its file every few milliseconds.
        const int32_t fed = X50(2);
        ASSERT_TRUE(pumpUntil([&] { return X50(2) > fed + 300; }));
    };
    const auto track1 = notesOf(1);

    // The first take is thrown away with Retry: a new pass starts recording at once.
    bool retried = false;
    onNextModal([&](QWidget *d) {
        d->findChild<QPushButton *>("4")->click();
        retried = true;
    });
    sequencer->frame().dispatch(1104);
    ASSERT_TRUE(t.running() && t.recording());
    recordPhrase({"90 30 50", "80 30 00"});
    sequencer->frame().dispatch(909);
    ASSERT_TRUE(pumpUntil([&] { return retried && t.running() && t.recording(); })) << "Retry recorded again";

    // The second take goes into track 1, on top of what is there.
    std::string summary;
    onNextModal([&](QWidget *d) {
        summary = d->findChild<QLabel *>("1040")->text().toStdString();
        d->findChild<QComboBox *>("1070")->setCurrentIndex(1);
        d->findChild<QCheckBox *>("1010")->setChecked(true);
        d->findChild<QPushButton *>("1")->click();
    });
    recordPhrase({"C0 05", "B0 07 64", "90 48 64", "80 48 00"});
    sequencer->frame().dispatch(909);
    ASSERT_TRUE(pumpUntil([&] { return !t.running() && !summary.empty(); })) << "the Record dialog was shown";
    QApplication::processEvents();
    EXPECT_EQ(summary.rfind("2 events were recorded", 0), 0u) << summary << ": a controller and a note; the program change stayed out";
    EXPECT_EQ(s.trackCount, 2) << "no new track";
    auto merged = notesOf(1);
    EXPECT_EQ(merged.size(), track1.size() + 2) << "the controller and the note (its end joins it)";
    EXPECT_NE(std::find(merged.begin(), merged.end(), std::make_pair(0x90, 0x48)), merged.end());
    EXPECT_NE(std::find(merged.begin(), merged.end(), std::make_pair(0xB0, 7)), merged.end());
    EXPECT_EQ(std::find(merged.begin(), merged.end(), std::make_pair(0x90, 0x30)), merged.end())
        << "the take thrown away by Retry is not in the song";
    for (const auto &e : merged)
        EXPECT_NE(e.first, 0xC0);

    // With thru off, nothing played in came out on the thru port.
    for (const std::string &l : loggedSince(logStart, "Loopback Out 1"))
        EXPECT_TRUE(l.rfind("90 48", 0) != 0 && l.rfind("90 30", 0) != 0 && l.rfind("B0 07", 0) != 0) << l;

    // The merge is one undo step.
    ASSERT_TRUE(s.undoAvailable());
    sequencer->frame().dispatch(113);
    EXPECT_EQ(notesOf(1), track1);
}

TEST_F(RecordingTest, FollowingMidiClockThePassWaitsForStartPlaysOnTheClocksAndStopsOnStop)
{
    // Clock source MIDI, waiting for MIDI Start.
    const std::streamoff logStart =
        startWithInput("SyncMode=1\nRealTime=1\nThru=0\nMetro=0\nAReset=0\n");
    ASSERT_TRUE(messages.texts.empty()) << messages.texts.front();
    transport::Transport &t = sequencer->toolbar().transport();
    auto played = [&](const char *message) {
        const auto out = loggedSince(logStart, "Loopback Out 1");
        return std::find(out.begin(), out.end(), message) != out.end();
    };
    // Track 1 holds one note on channel 2 (key 41) from tick 0 to tick 120.
    sequencer->frame().dispatch(1105);
    ASSERT_TRUE(t.running());
    EXPECT_EQ(sequencer->toolbar().timeDisplay()->text(), "Waiting...");
    EXPECT_FALSE(pumpUntil([&] { return played("91 29 40"); }, 400)) << "nothing plays before MIDI Start";
    ASSERT_TRUE(t.running());

    // Start and clocks at 120 beats per minute, 24 a beat: the note plays and ends after
    // its beat of clocks.
    std::atomic<bool> feeding{true};
    std::thread master([&] {
        feedInput("FA");
        for (int i = 0; i < 60 && feeding.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(20833));
            feedInput("F8");
        }
    });
    EXPECT_TRUE(pumpUntil([&] { return played("91 29 40"); }));
    EXPECT_TRUE(pumpUntil([&] { return played("91 29 00"); })) << "the note's end (a note-on of velocity 0)";
    feeding = false;
    master.join();
    EXPECT_NE(sequencer->toolbar().timeDisplay()->text(), "Waiting...");
    // MIDI Stop from the master ends the pass.
    feedInput("FC");
    EXPECT_TRUE(pumpUntil([&] { return !t.running(); })) << "Stop ended the pass";
}

TEST_F(RecordingTest, RecordIsReachedFromTheKeyboardThroughTheToolbar)
{
    startWithInput("Metro=0\nAReset=0\n");
    ASSERT_TRUE(messages.texts.empty()) << messages.texts.front();
    key(Qt::Key_F9);
    ASSERT_EQ(QApplication::focusWidget(), sequencer->toolbar().positionField());
    // Backwards from the position field: Fast Forward, Rewind, Play, Record.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(sequencer->toolbar().button(1104)))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    onNextModal([](QWidget *d) { d->findChild<QPushButton *>("2")->click(); }); // the Record dialog: Cancel
    key(Qt::Key_Space);
    transport::Transport &t = sequencer->toolbar().transport();
    EXPECT_TRUE(t.running() && t.recording());
    key(Qt::Key_Space); // back with the windows, Space stops
    playToTheEnd();
    EXPECT_FALSE(t.running());
}

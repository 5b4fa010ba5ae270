// The System Exclusive librarian in the whole program, offscreen, on the real engine and
// device server with loopback devices: banks sent with their pauses, dumps received after
// a request, saved, filtered and copied, the request list customised.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "test_app.h"
#include "tests/loopback_engine.h"
#include "transport/engine_check.h"
#include "transport/toolbar.h"
#include "windows/frame/main_frame.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Being a function-local static, the folder is set up on the first call and shared by every test
// in the process, so midi.in, midi.log and the homes of the tests all lie side by side in it.
const fs::path &scratch()
{
    static const fs::path dir = testing_support::ScratchFolder("qv_librarian_app_");
    return dir;
}

fs::path inputFile() { return scratch() / "midi.in"; }

QApplication &app()
{
    // Loopback devices, an input fed from a file, a device server of this process alone.
    static bool environment = [] {
        // The lambda initialises a static, so this runs once, before the application is asked for.
        // The input file is created empty before its path is put in the environment, and tests
        // later append to it what an instrument would send.
        testing_support::UseLoopbackEngine(scratch(), 2);
        std::ofstream(inputFile()).flush();
        setenv("TONEWIRE_INPUT", inputFile().c_str(), 1);
        return true;
    }();
    (void)environment;
    return *testing_support::app();
}

// The engine's DeviceChecksum of a device name.
std::string checksumOf(const char *name)
{
    // Characters are added as signed bytes and the sum wraps at 16 bits. "Loopback In" gives 1026
    // and "Loopback Out 1" gives 1236; a byte of 0xFF would subtract one.
    uint16_t sum = 0;
    for (const char *p = name; *p; ++p)
        sum = uint16_t(sum + int8_t(*p));
    return std::to_string(sum);
}

// Stands in for message boxes: each text is recorded and answered with Ok at once, so the program
// goes on without a user and a test can check which messages came and in what order.
class Messages : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return platform::MessageAnswer::Ok;
    }
    // This must not return, so it throws instead of ending the test process.
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
};

Bytes readFile(const fs::path &p)
{
    // A file that can't be opened gives an empty result, not an error, so callers must check for
    // that where it matters.
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const Bytes &b, size_t from, size_t to)
{
    // Formats the half-open range from..to as upper-case pairs with a space between them and none
    // after the last. This is the form of the bytes in midi.log, so the two can be compared as
    // strings. The caller keeps to within the size of b.
    std::string s;
    char pair[4];
    for (size_t i = from; i < to; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < to ? "%02X " : "%02X", b[i]);
        s += pair;
    }
    return s;
}

// Runs action on the next modal window (a dialog opened by what the test does next).
void onNextModal(std::function<void(QWidget *)> action)
{
    // Must be called before the step that opens the dialog, because a modal dialog runs its own
    // event loop and that step doesn't return until it closes. The timer keeps firing inside that
    // loop, which is how action gets to run while the caller is blocked.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before action runs, since action may open further dialogs whose event loops
            // would otherwise fire this timer again. Deletion is deferred because the timer is
            // still in the middle of its own signal here.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

// Lets the program run (its timers, the engine's messages) until done() or 20 seconds.
bool waitFor(const std::function<bool()> &done)
{
    // A steady clock keeps the limit unaffected by changes of the system time. The condition is
    // tested before the limit, so one that already holds returns true without waiting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Both queues need serving: Qt's events and the platform layer's own messages. The short
        // sleep afterwards keeps the loop from using a whole processor.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lines "<microseconds> <device>|<hex>" logged for one device since a point of the log.
struct LogLine {
    int64_t us;
    std::string bytes;
};
std::vector<LogLine> logged(std::streamoff from, const std::string &device)
{
    // The marker includes the space before the name and the bar after it, so "Loopback Out 1"
    // doesn't match a device whose name merely begins that way. For "1500 Loopback Out 1|F0 F7"
    // the marker is found at 4, which leaves 1500 as the time and "F0 F7" as the bytes. A log that
    // doesn't exist yet gives no lines.
    std::vector<LogLine> lines;
    std::ifstream log(scratch() / "midi.log");
    log.seekg(from);
    std::string line;
    const std::string marker = " " + device + "|";
    while (std::getline(log, line)) {
        const size_t at = line.find(marker);
        if (at != std::string::npos)
            lines.push_back({std::stoll(line.substr(0, at)), line.substr(at + marker.size())});
    }
    return lines;
}

std::streamoff logSize()
{
    // The log is shared by the tests, so a test notes its size first and later reads only what was
    // added. Before anything has been logged there may be no file, which counts as size 0.
    std::error_code ec;
    const auto size = fs::file_size(scratch() / "midi.log", ec);
    return ec ? 0 : std::streamoff(size);
}

// Dialog controls carry their numeric id as object name. The same id can mean different controls
// in different dialogs: 1027 is the status label in the librarian but a line edit in Customize.
QPushButton *button(QWidget *d, int id) { return d->findChild<QPushButton *>(QString::number(id)); }
QString status(QWidget *d) { return d->findChild<QLabel *>("1027")->text(); }

// Answers the next file dialog with a path.
void chooseFile(const fs::path &path)
{
    // The path is captured by value because the action runs after chooseFile has returned. Like
    // onNextModal, this has to be called before the click that opens the file dialog.
    onNextModal([path](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_TRUE(d);
        d->setOption(QFileDialog::DontConfirmOverwrite);
        d->selectFile(QString::fromStdString(path.string()));
        // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
        // call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(d)->accept();
    });
}

class LibrarianApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // Each test has its own home, named after it and emptied first, so settings saved by an
        // earlier run can't influence this one.
        home = scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("QUAVERLY_HOME", home.c_str(), 1);
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
    }
    void TearDown() override
    {
        // The program goes first, while the presenter is still installed, so that a message during
        // shutdown is recorded here. The presenter is then removed because it is a member of this
        // fixture and dies with it.
        program.reset();
        platform::SetMessagePresenter(nullptr);
    }
    // Starts the program with the loopback input, the built-in synth on port 0 and
    // Loopback Out 1 on port 1, and these lines in its Editor section.
    void start(const std::string &editor)
    {
        // The caller's lines land in [Editor] because they are written before the next section
        // header. The Config line comes out as "D1026,65535,1236": the input, then port 0, then
        // port 1. The temporary stream closes at the end of the statement, so the file is complete
        // before the settings are reset and the program is built.
        std::ofstream(home / "quaverly.ini") << "[Editor]\nClef=3\nVersion=560\n"
                                             << editor << "[Tonewire]\nConfig=D" << checksumOf("Loopback In")
                                             << ",65535," << checksumOf("Loopback Out 1") << "\n";
        sequencer::ResetSettings();
        program = std::make_unique<app::Application>();
        ASSERT_TRUE(program->start(""));
        program->frame().resize(900, 600);
        QApplication::setActiveWindow(&program->frame());
        QApplication::processEvents();
        ASSERT_EQ(transport::CurrentEngineInfo().outputPorts(), 2);
    }
    // Opens the librarian as a user does, Alt+M then S, and runs body in it.
    void inLibrarian(const std::function<void(QWidget *)> &body)
    {
        // The dialog is opened and closed within the key press and event processing below, so body
        // and ran can be captured by reference. The flag catches the case where no dialog appeared
        // and body, with all its checks, was never run.
        bool ran = false;
        onNextModal([&](QWidget *d) {
            ran = true;
            body(d);
            // A test that failed during a transfer ends it, so that Done closes the dialog.
            for (int id : {1029, 1030})
                if (button(d, id)->text() == "S&top")
                    button(d, id)->click();
            // Button 1 is Done; without this click the modal loop would not end and the test would
            // hang.
            button(d, 1)->click();
        });
        // A window manager gives the frame back the keyboard when a dialog closes.
        QApplication::setActiveWindow(&program->frame());
        QTest::keyClick(&program->frame(), Qt::Key_M, Qt::AltModifier);
        QApplication::processEvents();
        QWidget *menu = QApplication::activePopupWidget();
        ASSERT_TRUE(menu) << "Alt+M opens the Midi menu";
        QTest::keyClick(menu, Qt::Key_S);
        QApplication::processEvents();
        EXPECT_TRUE(ran);
    }
    transport::Transport &transport() { return program->toolbar().transport(); }

    Messages messages;
    fs::path home;
    std::unique_ptr<app::Application> program;
};

} // namespace

TEST_F(LibrarianApp, ABankFromTheCorpusIsSentOneMessageAtATimeWithItsPauses)
{
    // A bank of three dumps from makers' sites, one after the other in one file.
    const fs::path corpus = fs::path(QV_CORPUS_DIR) / "sysex";
    if (!fs::exists(corpus))
        GTEST_SKIP() << corpus << " is not there";
    Bytes dump;
    for (const char *name : {"two_layer.syx", "KawaiK1.iD8.RimSnare.syx", "MorpheusEffects.syx"}) {
        const Bytes one = readFile(corpus / name);
        ASSERT_FALSE(one.empty()) << name;
        dump.insert(dump.end(), one.begin(), one.end());
    }
    const fs::path bank = home / "bank.syx";
    std::ofstream(bank, std::ios::binary).write(reinterpret_cast<const char *>(dump.data()), std::streamsize(dump.size()));
    std::vector<std::string> expected;
    // Cuts the bank after each F7 to get the messages expected in the log. For F0 01 F7 F0 02 F7
    // the ranges are 0..3 and 3..6. The min() keeps a last message without F7 inside the data.
    for (size_t from = 0; from < dump.size();) {
        size_t end = from;
        while (end < dump.size() && dump[end] != 0xF7)
            ++end;
        end = std::min(end + 1, dump.size());
        expected.push_back(hex(dump, from, end));
        from = end;
    }
    // Guards the test data: each of the three files must hold a single message, or the comparison
    // with the log below would mean something else.
    ASSERT_EQ(expected.size(), 3u);

    // SysXPort counts from 0, so 1 is the second port, Loopback Out 1. SXDelay is the pause in
    // milliseconds.
    start("SysXPort=1\nSXDelay=40\n");
    // Taken after the start, so anything sent while the program was opening its devices isn't
    // counted.
    const std::streamoff logStart = logSize();
    QString title;
    inLibrarian([&](QWidget *d) {
        title = d->windowTitle();
        EXPECT_EQ(status(d), "0 bytes used");
        EXPECT_EQ(d->findChild<QComboBox *>("1035")->currentText(), "<Front Panel>");
        chooseFile(bank);
        button(d, 1031)->click();
        EXPECT_EQ(status(d), QString("%1 bytes in buffer").arg(dump.size()));

        // The click returns while the transfer is still under way, so the state of the buttons can
        // be checked before waitFor lets it go on.
        button(d, 1030)->click();
        EXPECT_TRUE(program->frame().busy) << "the transfer holds the devices";
        EXPECT_EQ(button(d, 1030)->text(), "S&top");
        EXPECT_FALSE(button(d, 1029)->isEnabled());
        EXPECT_FALSE(button(d, 1031)->isEnabled());
        button(d, 1)->click(); // Done does nothing while sending
        EXPECT_TRUE(d->isVisible());
        // A failed ASSERT leaves only this lambda. inLibrarian then still stops the transfer and
        // closes the dialog.
        ASSERT_TRUE(waitFor([&] { return !program->frame().busy; }));
        EXPECT_EQ(status(d), QString("%1 of %1 bytes sent").arg(dump.size()));
        EXPECT_EQ(button(d, 1030)->text(), "&Send");
        EXPECT_TRUE(button(d, 1031)->isEnabled());
    });
    EXPECT_EQ(title, "MIDI System Exclusive");
    // The streamed text is evaluated only when the check fails, and then the list isn't empty, so
    // front() is valid.
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();

    const auto lines = logged(logStart, "Loopback Out 1");
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].bytes, expected[i]);
        // The pause before each message after the first (the log's clock ticks in
        // microseconds, the engine's timer in milliseconds).
        if (i > 0) {
            // The millisecond of tolerance covers the coarser timer: a 40 ms pause may show as
            // little as 39000 microseconds in the log.
            EXPECT_GE(lines[i].us - lines[i - 1].us, 40000 - 1000);
        }
    }
    EXPECT_TRUE(logged(logStart, "Built-in Synth (MIDI Mapper)").empty()) << "only the System Exclusive port";
}

TEST_F(LibrarianApp, ADumpAskedForWithARequestIsReceivedFilteredSavedAndCopied)
{
    start("SysXPort=1\n");
    const std::streamoff logStart = logSize();
    const Bytes first = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0x00, 0x00, 0x01, 0x02, 0x03, 0x71, 0xF7};
    const Bytes second = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0x00, 0x01, 0x04, 0x05, 0x06, 0x6B, 0xF7};
    const fs::path saved = home / "dump.syx";
    inLibrarian([&](QWidget *d) {
        auto *requests = d->findChild<QComboBox *>("1035");
        ASSERT_EQ(requests->count(), 23) << "<Front Panel> and the 22 built-in requests";
        requests->setCurrentIndex(requests->findText("MT-32 Patch Memory"));
        button(d, 1029)->click();
        EXPECT_EQ(button(d, 1029)->text(), "S&top");
        EXPECT_TRUE(program->frame().busy);
        EXPECT_FALSE(requests->isEnabled());
        // The answer is written only once the request has reached the log, as a real instrument
        // would reply only after being asked.
        ASSERT_TRUE(waitFor([&] { return !logged(logStart, "Loopback Out 1").empty(); }))
            << (messages.texts.empty() ? "" : messages.texts.back());
        EXPECT_EQ(logged(logStart, "Loopback Out 1").front().bytes, "F0 41 10 16 11 05 00 00 03 00 00 78 F7");

        // The instrument answers; a note and a clock byte come in between.
        std::ofstream(inputFile(), std::ios::app) << hex(first, 0, first.size()) << "\n90 3C 40\nF8\n"
                                                  << hex(second, 0, second.size()) << "\n";
        // The two dumps have 13 bytes each, the note 3 and the clock 1, which makes 30: everything
        // is kept as it arrives, not just System Exclusive.
        ASSERT_TRUE(waitFor([&] { return status(d) == "30 bytes in buffer"; })) << status(d).toStdString();
        button(d, 1029)->click();
        EXPECT_FALSE(program->frame().busy);
        EXPECT_EQ(status(d), "30 bytes in buffer");
        EXPECT_EQ(button(d, 1029)->text(), "&Receive");

        // Filtering drops the 3 bytes of the note and the clock byte, leaving 2 x 13 = 26.
        button(d, 1128)->click(); // Filter
        EXPECT_EQ(status(d), "26 bytes in buffer");
        chooseFile(saved);
        button(d, 1032)->click();

        // Lines are broken after 16 bytes regardless of message ends: the first line holds the
        // whole first dump and 3 bytes of the second, the next line the other 10.
        button(d, 1011)->click(); // Copy
        const QString text = QGuiApplication::clipboard()->text();
        EXPECT_EQ(text.toStdString(), "F0 41 10 16 12 05 00 00 01 02 03 71 F7 F0 41 10\r\n"
                                      "16 12 05 00 01 04 05 06 6B F7\r\n");
        // Back from a text editor with a comment added.
        QGuiApplication::clipboard()->setText("; from the editor\n" + text);
        // Pasting skips the comment line and replaces the buffer; had it appended, the count would
        // be 52.
        button(d, 1012)->click();
        EXPECT_EQ(status(d), "26 bytes in buffer");
        // A text spoiled by the editor is refused and the buffer stays.
        QGuiApplication::clipboard()->setText("F0 41 10, 16");
        button(d, 1012)->click();
        // Saved a second time because the byte count alone wouldn't show whether the refused paste
        // had changed the contents.
        chooseFile(home / "again.syx");
        button(d, 1032)->click();
    });
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readFile(saved), expected);
    EXPECT_EQ(readFile(home / "again.syx"), expected);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "The data in the clipboard is invalid - an illegal character was seen while reading it.");
    // The engine's notifications reach the toolbar again.
    EXPECT_TRUE(transport().engineOpen());
}

TEST_F(LibrarianApp, BadInputIsReportedAndTheBufferKept)
{
    // With SysExSize=1 the buffer holds 1024 bytes, so the file of 1025 written below is too big
    // by one. SysXPort=5 lies beyond the two ports, 0 and 1, that start() configures.
    start("SysXPort=5\nSysExSize=1\n");
    const fs::path big = home / "big.syx";
    std::ofstream(big, std::ios::binary) << std::string(1025, '\xF0');
    const fs::path good = home / "good.syx";
    std::ofstream(good, std::ios::binary) << std::string("\xF0\x7E\x7F\x06\x01\xF7", 6);
    inLibrarian([&](QWidget *d) {
        // The good file is loaded first so that the refused one has something it could have
        // destroyed.
        chooseFile(good);
        button(d, 1031)->click();
        chooseFile(big);
        button(d, 1031)->click();
        // Port 6 is not configured: nothing is sent, nothing lost.
        button(d, 1030)->click();
        EXPECT_FALSE(program->frame().busy);
        EXPECT_EQ(button(d, 1030)->text(), "&Send");
        EXPECT_EQ(status(d), "6 bytes in buffer");
        button(d, 1011)->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "F0 7E 7F 06 01 F7\r\n");
    });
    // One message for the refused file, then one for the refused send. The second names port 6
    // because ports are shown to the user counting from 1.
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], "Sysex file " + big.string() +
                                     " is too big to load.  Increase the size of the buffer using the MIDI System "
                                     "Exclusive Customize command and try again.");
    EXPECT_NE(messages.texts[1].find("port 6 is not one of the 2 configured output ports"), std::string::npos)
        << messages.texts[1];
}

TEST_F(LibrarianApp, CustomizeEditsTheRequestListAndTheLibrarianSettings)
{
    start("");
    // Cleared so that finding it set at the end proves that Customize set it.
    sequencer::Settings().SettingsDirty = false;
    onNextModal([&](QWidget *d) {
        EXPECT_EQ(d->windowTitle(), "MIDI System Exclusive Customize");
        auto *list = d->findChild<QListWidget *>("1035");
        ASSERT_EQ(list->count(), 22);
        EXPECT_EQ(list->item(0)->text(), "FM MIDI Synth All Banks") << "in title order";
        button(d, 1052)->click(); // New
        auto *title = d->findChild<QLineEdit *>("1026");
        auto *request = d->findChild<QLineEdit *>("1027");
        EXPECT_EQ(d->focusWidget(), title);
        QTest::keyClicks(title, "Identity");
        QTest::keyClicks(request, "f0 7e 7f 06 01 f7");
        // Moving to another row is what stores the typed entry. The list then has the new entry
        // selected, and its request is shown again in upper case with a space after each byte.
        list->setCurrentRow(3);
        EXPECT_EQ(list->currentItem()->text(), "Identity") << "stored and shown again";
        EXPECT_EQ(request->text(), "F0 7E 7F 06 01 F7 ");
        auto *delay = d->findChild<QLineEdit *>("1066");
        delay->setText("250");
        auto *extension = d->findChild<QLineEdit *>("1135");
        extension->setText("MID");
        auto *port = d->findChild<QLineEdit *>("1137");
        // The field counts ports from 1 and the setting from 0: the default 0 is shown as 1, and
        // the 2 entered here is stored as 1.
        EXPECT_EQ(port->text(), "1");
        port->setText("2");
        button(d, 1)->click();
    });
    // Opens the Customize dialog and returns after the action above has closed it, so the settings
    // can be checked straight away.
    program->frame().dispatch(163);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    const auto &e = sequencer::Settings().editor;
    EXPECT_EQ(e.SXDelay, 250);
    EXPECT_EQ(std::string(e.SXExt), "MID");
    EXPECT_EQ(e.SysXPort, 1);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    const std::string ini = (home / "quaverly.ini").string();
    // The 22 built-in requests and the new one, already in the file before the program finishes.
    EXPECT_EQ(GetPrivateProfileInt("SysExecs", "NumSysExec", 0, ini.c_str()), 23);

    // The librarian lists the entries in their new order.
    inLibrarian([&](QWidget *d) {
        auto *requests = d->findChild<QComboBox *>("1035");
        // The 23 requests follow <Front Panel>, which keeps index 0, so the first title is at 1.
        ASSERT_EQ(requests->count(), 24);
        EXPECT_EQ(requests->itemText(1), "FM MIDI Synth All Banks");
        EXPECT_NE(requests->findText("Identity"), -1);
    });
    // The librarian settings are looked for in the file only after the program has finished, so
    // the file is read afresh from here on.
    program->finish();
    const std::string text = [&] {
        std::ifstream in(ini);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    EXPECT_NE(text.find("SXDelay=250"), std::string::npos) << text;
    EXPECT_NE(text.find("SysXPort=1"), std::string::npos);
    EXPECT_NE(text.find("SXExt=MID"), std::string::npos);
    // After the ten "FM MIDI Synth" entries, in title order.
    EXPECT_NE(text.find("Name011=Identity\nSend011=F07E7F0601F7\n"), std::string::npos) << text;
}

TEST_F(LibrarianApp, AReceiveThatOverflowsTheBufferKeepsWhatFitsAndSaysSo)
{
    start("SysExSize=1\n");
    // One message of 1100 bytes against a buffer of 1024: the last 76, including the closing F7,
    // don't fit.
    Bytes dump(1100, 0x01);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    inLibrarian([&](QWidget *d) {
        button(d, 1029)->click();
        ASSERT_EQ(button(d, 1029)->text(), "S&top") << (messages.texts.empty() ? "" : messages.texts.back());
        std::ofstream(inputFile(), std::ios::app) << hex(dump, 0, dump.size()) << "\n";
        // The full buffer is reported in the status while the receive is still on; the byte count
        // returns once it is stopped.
        ASSERT_TRUE(waitFor([&] { return status(d) == "Buffer Full!"; })) << status(d).toStdString();
        button(d, 1029)->click();
        EXPECT_EQ(status(d), "1024 bytes in buffer");
        button(d, 1011)->click();
    });
    const QString text = QGuiApplication::clipboard()->text();
    // The start of the dump is what must survive, so bytes that come after the buffer is full
    // don't push out earlier ones.
    EXPECT_TRUE(text.startsWith("F0 01 01")) << text.left(20).toStdString();
    EXPECT_EQ(text.count("\r\n"), 64) << "1024 bytes, 16 to a line";
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
}

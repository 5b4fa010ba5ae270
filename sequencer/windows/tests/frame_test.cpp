// The main frame, offscreen: title, recent files, save prompt, dispatch and menu state.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_app.h"
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTextBrowser>
#include <QStandardPaths>

#include <deque>
#include <filesystem>
#include <fstream>

#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/meter.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/status_control.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "windows/frame/main_frame.h"
#include "windows/qt_adapters.h"

namespace fs = std::filesystem;

namespace {

// Qt widgets need a QApplication before they are constructed, so SetUp calls this first.
QApplication &app()
{
    return *testing_support::app();
}

// Collects message texts and answers at once, so no message box waits for a user. Yes/No questions
// get Yes and everything else gets Ok.
class Messages : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return kind == platform::MessageKind::YesNo ? platform::MessageAnswer::Yes : platform::MessageAnswer::Ok;
    }
    // A function marked noreturn must not come back to its caller. Throwing satisfies that and
    // lets the test fail instead of ending the process.
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
};

// Stands in for the file dialogs. An empty path acts as a cancelled dialog, and Save As gives the
// same answer as Open.
class GivenPath : public files::FileChooser {
public:
    std::string path;
    std::optional<std::string> openFile(const files::FileDialogSpec &) override
    {
        return path.empty() ? std::nullopt : std::optional(path);
    }
    std::optional<std::string> saveFile(const files::FileDialogSpec &s) override { return openFile(s); }
};

// A one-track format-0 file with one note.
void writeSong(const fs::path &p)
{
    // The track length of 12 must match the number of bytes in the second row, so adding an event
    // there means raising it too.
    const uint8_t bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                             0x00, 0x90, 0x3C, 0x40, 0x81, 0x70, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before a test opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// Gives each test a new song, a new frame and a scratch folder that is removed afterwards.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("qv_frame_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Set before the settings are reset and the frame is built, so code that reads the
        // variable from then on gets the scratch folder.
        qputenv("QUAVERLY_HOME", QByteArray::fromStdString(dir.string()));
        sequencer::ResetSettings();
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
        frame = std::make_unique<windows::MainFrame>(song, files, clipboard);
    }
    void TearDown() override
    {
        // The frame goes first, while the message presenter and the folder it may still use are
        // there.
        frame.reset();
        platform::SetMessagePresenter(nullptr);
        fs::remove_all(dir);
    }
    std::vector<QString> recentItems() const
    {
        std::vector<QString> out;
        // Picks the recent files out of the menu by their command ids, 109 to 112, and keeps the
        // menu's order.
        for (QAction *a : frame->fileMenu()->actions())
            if (a->data().toInt() >= 109 && a->data().toInt() <= 112)
                out.push_back(a->text());
        return out;
    }

    Messages messages;
    song::Song song;
    windows::QtClipboard clipboard;
    GivenPath chooser;
    // Holds pointers to the chooser and the clipboard, so both are declared above it and outlive
    // it. A test can therefore change chooser.path at any time and the next dialog call sees it.
    files::SongFiles files{song, &chooser, &clipboard};
    std::unique_ptr<windows::MainFrame> frame;
    fs::path dir;
};

} // namespace

TEST_F(Frame, CommandLineFileTitleAndMissingFile)
{
    writeSong(dir / "Tune.MID");
    // The name is given without its extension. The file is still found, and the title and the
    // recent list show the name with the extension it has on disk.
    frame->openCommandLine((dir / "Tune").string());
    EXPECT_EQ(frame->windowTitle(), "Quaverly - Tune.MID");
    EXPECT_EQ(song.trackCount, 1);
    EXPECT_EQ(recentItems(), (std::vector<QString>{QString::fromStdString("&1 " + (dir / "Tune.MID").string())}));

    // Marks the song as unchanged, so opening the next file has no changes to ask about.
    song.songDirty = 0;
    frame->openCommandLine((dir / "absent").string());
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), "Cannot find the file " + (dir / "absent").string() + " to load.");
    EXPECT_EQ(frame->windowTitle(), "Quaverly - Untitled");
    EXPECT_STREQ(song.tracks[0].name, "Conductor Track") << "a new song instead";
}

TEST_F(Frame, RecentFilesInTheFileMenu)
{
    EXPECT_TRUE(recentItems().empty());
    EXPECT_FALSE(frame->fileMenu()->actions().last()->isSeparator()) << "no trailing separator";
    for (int i = 1; i <= 5; ++i)
        frame->UpdateRecentFiles("/songs/s" + std::to_string(i) + ".mid");
    // After five additions the list is s5, s4, s3, s2, with s1 dropped. Naming s3 again moves it
    // to the front and drops nothing.
    frame->UpdateRecentFiles("/songs/s3.mid");
    EXPECT_EQ(recentItems(), (std::vector<QString>{"&1 /songs/s3.mid", "&2 /songs/s5.mid", "&3 /songs/s4.mid",
                                                   "&4 /songs/s2.mid"}));
    // The stored settings follow the menu at once, without a separate save step.
    EXPECT_EQ(sequencer::Settings().RecentFiles[0], "/songs/s3.mid");
}

TEST_F(Frame, SaveChangesCancelNoYes)
{
    song.NewSong();
    song.songDirty = 1;
    frame->askSaveBox = [] { return QMessageBox::Cancel; };
    // True means that the command which asked must be abandoned. Cancel also leaves the song
    // marked as changed.
    EXPECT_TRUE(frame->AskSaveChanges());
    EXPECT_EQ(song.songDirty, 1);
    frame->askSaveBox = [] { return QMessageBox::No; };
    // No lets the command go on and clears the mark, so the discarded changes are not asked about
    // again.
    EXPECT_FALSE(frame->AskSaveChanges());
    EXPECT_EQ(song.songDirty, 0);

    // Yes saves first; a cancelled Save As abandons the command.
    song.songDirty = 1;
    frame->askSaveBox = [] { return QMessageBox::Yes; };
    // The new song has no file name yet, so Yes leads to Save As. The chooser's path is still
    // empty, which counts as a cancelled dialog.
    EXPECT_TRUE(frame->AskSaveChanges());
    chooser.path = (dir / "saved.mid").string();
    // The mark is not set again here: the cancelled save left the song changed, so this call asks
    // and saves.
    EXPECT_FALSE(frame->AskSaveChanges());
    EXPECT_TRUE(fs::exists(dir / "saved.mid"));
    EXPECT_EQ(frame->windowTitle(), "Quaverly - saved.mid");
}

TEST_F(Frame, EventCommandsReachingTheFrameAreInvalid)
{
    for (int id : {120, 129, 137}) {
        // Cleared for each id, so that the count of one below belongs to this command alone.
        messages.texts.clear();
        frame->dispatch(id);
        ASSERT_EQ(messages.texts.size(), 1u) << id;
        EXPECT_EQ(messages.texts[0], "Invalid command.");
    }
    messages.texts.clear();
    frame->dispatch(138);
    EXPECT_TRUE(messages.texts.empty()) << "other ids are ignored";
}

TEST_F(Frame, MenuStateAndToggles)
{
    song.NewSong();
    frame->updateMenuState();
    EXPECT_TRUE(frame->action(101)->isEnabled());
    EXPECT_FALSE(frame->action(113)->isEnabled()) << "nothing to undo";
    frame->busy = frame->running = true;
    // The menu items do not follow the flags by themselves. This call works out their state from
    // busy and running.
    frame->updateMenuState();
    for (int id : {100, 101, 102, 104})
        EXPECT_FALSE(frame->action(id)->isEnabled()) << id;
    frame->dispatch(100);
    EXPECT_EQ(song.trackCount, 1) << "New is ignored while busy";
    frame->busy = frame->running = false;

    // The setting is compared with its value before the command, so the test does not depend on
    // the default.
    const bool before = sequencer::Settings().editor.UseBAK;
    frame->dispatch(181);
    EXPECT_NE(sequencer::Settings().editor.UseBAK, before);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    // The check mark is refreshed here, in the same way as the graying.
    frame->updateMenuState();
    EXPECT_EQ(frame->action(181)->isChecked(), !before);
    frame->dispatch(169);
    EXPECT_EQ(song.gmMark, 1);
}

TEST_F(Frame, StatusRowAndScreenshot)
{
    writeSong(dir / "Shot.mid");
    frame->openCommandLine((dir / "Shot.mid").string());
    frame->resize(800, 500);
    frame->show();
    // Lets Qt handle the pending show and layout events, since the widths below are only final
    // after that.
    QApplication::processEvents();
    EXPECT_EQ(frame->timeSignatureField()->text(), "4/4");
    const int cw = frame->charWidth();
    EXPECT_EQ(frame->meter()->width(), 12 * cw);
    EXPECT_EQ(frame->timeSignatureField()->width(), 10 * cw);
    // The meter's 12 and the time signature's 10 character widths make 22. The status line takes
    // whatever the frame's width leaves.
    EXPECT_EQ(frame->statusLine()->width() + 22 * cw, frame->centralWidget()->width());
    frame->SetStatusText(1, true);
    EXPECT_EQ(frame->statusLine()->text(), "Press F1 for Help");
    // Lies under the working directory and not in the scratch folder, so the picture is still
    // there after TearDown.
    const fs::path shots = fs::current_path() / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString((shots / "frame.png").string())));
}

namespace {

// A window of the MDI area that only records what reaches it.
class RecordingView : public QWidget, public windows::FrameView {
public:
    std::vector<int> commands;
    std::vector<unsigned> notices;
    bool handleCommand(int id) override
    {
        commands.push_back(id);
        // Claims only command 117. False for any other id lets the command go on to the frame.
        return id == 117;
    }
    void notify(unsigned message, uint32_t, int32_t) override { notices.push_back(message); }
    unsigned statusBaseId() const override { return 1; }
};

} // namespace

TEST_F(Frame, ViewsGetCommandsNoticesAndKeepTheirPlaces)
{
    auto *view = new RecordingView;
    view->setWindowTitle("Track List");
    // The same object is passed twice, once as the widget to show and once as the FrameView that
    // receives commands and notices.
    QMdiSubWindow *sub = frame->addView(view, view);
    frame->resize(800, 600);
    frame->show();
    // Commands are offered to the active window, so the view is activated before anything is
    // dispatched.
    frame->mdiArea()->setActiveSubWindow(sub);
    QApplication::processEvents();

    frame->dispatch(117);
    frame->dispatch(120);
    EXPECT_EQ(view->commands, (std::vector<int>{117, 120})) << "the active window is asked first";
    EXPECT_EQ(messages.texts.back(), "Invalid command.") << "120 then reaches the frame";
    song.NewSong();
    // Searches all notices, because the view may have received others before or after this one.
    EXPECT_NE(std::find(view->notices.begin(), view->notices.end(), unsigned(song::SongChanged)), view->notices.end());

    sub->setGeometry(10, 20, 300, 200);
    // Command 188 stores the window's place and 187 brings it back. The move in between makes the
    // return visible.
    frame->dispatch(188);
    sub->setGeometry(50, 60, 200, 100);
    frame->dispatch(187);
    EXPECT_EQ(sub->geometry(), QRect(10, 20, 300, 200)) << "Restore Settings puts the window back";

    sub->close();
    QApplication::processEvents();
    EXPECT_TRUE(sub->isMinimized()) << "closing a song window only minimises it";
    EXPECT_TRUE(sub->isVisible());

    frame->dispatch(196);
    auto *help = frame->findChild<QTextBrowser *>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toPlainText().contains("Help on particular commands"));
    // The same browser gets the new text, so the pointer found above stays usable.
    frame->dispatch(194);
    EXPECT_TRUE(help->toPlainText().contains("Open an existing song")) << "the index lists the commands";
}

TEST_F(Frame, SoundedNotesEndAfter250msOrWhenTheNextOneSounds)
{
    std::vector<std::tuple<int, int, int>> offs;
    // Replaces the real note-off output with a list of status, key and port.
    frame->sendNoteOff = [&](uint8_t status, uint8_t key, uint8_t port) { offs.emplace_back(status, key, port); };
    frame->soundNoteStarted(0x90, 60, 1);
    frame->soundNoteStarted(0x91, 62, 2);
    ASSERT_EQ(offs.size(), 1u) << "the next note ends the sounding one at once";
    EXPECT_EQ(offs[0], (std::tuple{0x90, 60, 1}));
    QElapsedTimer waited;
    waited.start();
    // The end of the second note comes from a timer, which needs the event loop to run. The 3000
    // ms limit keeps a timer that never fires from hanging the test.
    while (offs.size() < 2 && waited.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[1], (std::tuple{0x91, 62, 2}));
    // The clock starts slightly after the note and Qt timers may fire a little early, so the bound
    // is 50 ms below the nominal time.
    EXPECT_GE(waited.elapsed(), 200) << "the timer is 250 ms";
}

TEST_F(Frame, F1OpensTheHelpIndex)
{
    frame->show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // The key goes to the MDI area and not to the frame, so F1 has to work from inside the frame
    // too. sendEvent returns after delivery, so the help can be looked for at once.
    QApplication::sendEvent(frame->mdiArea(), &press);
    auto *help = frame->findChild<QTextBrowser *>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toPlainText().contains("Quaverly Help"));
}

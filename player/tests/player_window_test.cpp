// The player's window driven offscreen: its controls and their states, adding, deleting,
// dropping, saving and opening, the drawn list, the dialogs, and playing from the keyboard
// through the real engine.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "platform/window.h"
#include "player/core/player_strings.h"
#include "player/window/player_window.h"
#include "player/window/single_instance.h"
#include "player_test_support.h"
#include "test_app.h"
#include "tests/loopback_engine.h"
#include "tonewire.h"

namespace fs = std::filesystem;
using namespace player;
using player_test::MessageText;
using player_test::SmfBuilder;

namespace {

// The lambda initialises a function-local static, so the engine setup runs once per process
// however many tests call app(). QUAVERLY_HOME points at a scratch folder before the calls below
// it are made.
QApplication &app()
{
    static bool engine = [] {
        const fs::path d = testing_support::ScratchFolder("qv_player_window_");
        testing_support::UseLoopbackEngine(d, 1);
        setenv("QUAVERLY_HOME", d.c_str(), 1);
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        X04(nullptr);
        X13(nullptr, 0);
        return true;
    }();
    (void)engine;
    return *testing_support::app();
}

// Gives each test its own folder, settings, message recorder and shown window. Tests change
// settings after the window is built and read them back after clicks, so window and fixture must
// share one PlayerSettings object.
class PlayerWindowTest : public ::testing::Test {
protected:
    PlayerWindowTest()
    {
        app();
        InstallStringTable();
        // The folder carries the name of the running test and is emptied first, so files left by
        // another test cannot reach this one.
        dir = player_test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // With Icon at 0 the window stays up while playing; the keyboard test sets it to 1 and
        // expects a minimized window. Reset starts at 0 so that the options test can see it turn
        // to 1.
        settings.Icon = 0;
        settings.Reset = 0;
        window = std::make_unique<PlayerWindow>(settings);
        // Replaces the save question with a counter and a scripted answer, because a real modal
        // dialog would block the test.
        window->prompts.askSaveChanges = [this](QWidget *) {
            ++saveQuestions;
            return saveAnswer;
        };
        window->show();
        window->activateWindow();
        // Focus and key events depend on an active window. EXPECT is used because the ASSERT
        // macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The window goes first, while the settings it was given and the recording presenter still
    // exist.
    ~PlayerWindowTest() override { window.reset(); }

    // Writes a one-note file and returns its path; name may contain subfolders, which are created.
    // The builder's 96 ticks per quarter and MIDI's default of 500 ms per quarter make the default
    // 48 ticks last 0.25 s.
    QString song(const std::string &name, uint8_t key = 60, uint32_t ticks = 48)
    {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        player_test::WriteBytes(p, SmfBuilder().track().note(0, key, ticks).end().bytes());
        return QString::fromStdString(p.string());
    }
    void addByDialog(const QStringList &files)
    {
        // The list is captured by value because the hook stays installed after this function has
        // returned.
        window->prompts.chooseSongs = [files](QWidget *) { return std::optional<QStringList>(files); };
        window->command(ID_ADD);
    }
    // Menu commands are looked up first; an id without an action is taken to be a control of the
    // window.
    bool enabled(int id) const
    {
        if (QAction *a = window->action(id))
            return a->isEnabled();
        return window->control(id)->isEnabled();
    }
    // Waits for done while keeping both event sources alive. A condition already true returns at
    // once without handling events, and passing the limit returns false, so a stuck player fails
    // the test instead of hanging it.
    bool runUntil(const std::function<bool()> &done, int limitMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs)
                return false;
            // Qt events and the platform layer's messages are separate queues. Serving one alone
            // would leave the window or the playback waiting.
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            platform::WaitForMessage(5);
            platform::PumpMessages();
        }
        return true;
    }

    fs::path dir;
    PlayerSettings settings;
    // Its constructor makes it the current presenter. It is declared before window, so it is in
    // place before the window is built.
    player_test::RecordingPresenter messages;
    std::unique_ptr<PlayerWindow> window;
    int saveQuestions = 0;
    // What the save question returns: with 0 the command goes on and the changes are dropped, with
    // -1 it is called off.
    int saveAnswer = 0;
};

// With an empty list there is nothing to play, save or delete, while adding, opening and resetting
// are possible. The rest checks the layout and the menus of the same untouched window.
TEST_F(PlayerWindowTest, AFreshWindowShowsItsControlsWholeAndOnlyWhatCanBeDone)
{
    EXPECT_EQ(window->windowTitle(), "Quaverly Player");
    EXPECT_EQ(window->objectName(), "QVLYPlayWClass");
    EXPECT_EQ(window->totalTime()->text(), "Total Time: 0:00 ");
    const struct {
        int id;
        bool on;
    } states[] = {{ID_PLAY, false},  {ID_STOP, false},        {ID_PAUSE, false},      {ID_NEXT, false},
                  {ID_PREVIOUS, false}, {ID_ADD, true},       {ID_RESET, true},       {CMD_SAVE, false},
                  {CMD_SAVE_AS, false}, {CMD_DELETE_SONG, false}, {CMD_INSERT_SONG, true}, {CMD_OPEN, true}};
    for (const auto &s : states)
        EXPECT_EQ(enabled(s.id), s.on) << s.id;
    // Every text fits its control at the window's font.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QString text;
        // Widgets of other kinds leave text empty and are skipped below, so needed matters for
        // labels, check boxes and push buttons.
        int needed = 0;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            needed = l->sizeHint().width();
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            text = c->text();
            needed = c->sizeHint().width();
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            // The caption and a frame of a few pixels each side.
            text = b->text();
            // The mnemonic's ampersand is not drawn, so it is removed from a copy before
            // measuring. A button's size hint would include the style's own padding, hence the
            // text width plus 8 pixels.
            needed = b->fontMetrics().horizontalAdvance(QString(text).remove('&')) + 8;
        }
        if (text.isEmpty() || !w->isVisible())
            continue;
        SCOPED_TRACE(text.toStdString());
        EXPECT_LE(needed, w->width());
        EXPECT_LE(w->fontMetrics().height(), w->height());
    }
    // A long total time fits too.
    const QFontMetrics fm(window->totalTime()->font());
    // Measured from the text alone, since the fresh window shows 0:00 and its label would not
    // reveal a width too small for hours.
    EXPECT_LE(fm.horizontalAdvance("Total Time: 100:00:00 "), window->totalTime()->width());
    // The menus: every item has its mnemonic, the keys are those of the accelerators.
    for (QAction *menu : window->menuBar()->actions()) {
        EXPECT_TRUE(menu->text().contains('&')) << menu->text().toStdString();
        for (QAction *a : menu->menu()->actions())
            if (!a->isSeparator()) {
                EXPECT_TRUE(a->text().contains('&')) << a->text().toStdString();
            }
    }
    const struct {
        int id;
        QKeySequence key;
    } keys[] = {{CMD_OPEN, QKeySequence("Ctrl+O")}, {CMD_SAVE, QKeySequence("Ctrl+S")},
                {CMD_SAVE_AS, QKeySequence("Ctrl+A")}, {CMD_HELP_INDEX, QKeySequence("F1")},
                {CMD_DELETE_SONG, QKeySequence("Del")}, {CMD_INSERT_SONG, QKeySequence("Ins")}};
    for (const auto &k : keys)
        EXPECT_EQ(window->action(k.id)->shortcut(), k.key) << k.id;
}

// Follows one album through its life: filled with a bad file among good ones, saved, shortened,
// discarded with New, reopened and saved again. Later steps rely on the file and counters left by
// earlier ones.
TEST_F(PlayerWindowTest, AddingDeletingSavingAndOpeningAnAlbum)
{
    // The second path has a space and a non-ASCII letter, to be carried through the list and the
    // album file. Its 192 ticks are two quarters, so 1 s.
    const QString one = song("one.mid"), two = song("my songs/zwei ü.mid", 62, 192);
    player_test::WriteText(dir / "bad.mid", "MThd but not really");
    addByDialog({one, QString::fromStdString((dir / "bad.mid").string()), two});
    ASSERT_EQ(window->songList()->count(), 2);
    // The unreadable file is reported and left out, and the good song after it is still added.
    EXPECT_EQ(messages.texts.back(), MessageText(MSG_SONG_HAS_ERROR, (dir / "bad.mid").string()));
    // 0.25 s rounds to nothing, 1 s stays.
    EXPECT_EQ(window->totalTime()->text(), "Total Time: 0:01 ");
    for (int id : {ID_PLAY, ID_NEXT, ID_PREVIOUS, CMD_SAVE, CMD_SAVE_AS, CMD_DELETE_SONG})
        EXPECT_TRUE(enabled(id)) << id;

    // Save asks for a name while the album is untitled.
    const fs::path albumPath = dir / "mine.abm";
    int asked = 0;
    // Captures locals of the test by reference, so the hook may run only while this body does.
    // asked shows whether a save needed a name.
    window->prompts.chooseAlbumToSave = [&](QWidget *) {
        ++asked;
        return std::optional<QString>(QString::fromStdString(albumPath.string()));
    };
    window->action(CMD_SAVE)->trigger();
    EXPECT_EQ(asked, 1);
    // An album is one path per line in list order, each ended by CR LF. ReadText opens the file in
    // binary mode, so the line ends are compared as stored.
    EXPECT_EQ(player_test::ReadText(albumPath), one.toStdString() + "\r\n" + two.toStdString() + "\r\n");
    EXPECT_EQ(window->windowTitle(), "Quaverly Player - mine.abm");

    // Delete removes the selection; New asks about the change.
    // The songs added are selected; the user picks the first alone.
    EXPECT_EQ(window->songList()->selectedItems().size(), 2);
    // ClearAndSelect drops the old selection. Otherwise both added songs would still be selected
    // and Delete would take both.
    window->songList()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    window->songList()->setFocus();
    QTest::keyClick(window->songList(), Qt::Key_Delete);
    ASSERT_EQ(window->songList()->count(), 1);
    EXPECT_EQ(window->album().entries[0].path, two.toStdString());
    // New empties the list without saving, so the album file still holds both songs for the Open
    // below.
    saveAnswer = 0;
    window->command(CMD_NEW);
    EXPECT_EQ(saveQuestions, 1);
    EXPECT_EQ(window->songList()->count(), 0);
    EXPECT_EQ(window->windowTitle(), "Quaverly Player - (Untitled)");
    EXPECT_FALSE(enabled(ID_PLAY));

    // Open brings the saved album back; a titled album saves without asking.
    window->prompts.chooseAlbumToOpen = [&](QWidget *) {
        return std::optional<QString>(QString::fromStdString(albumPath.string()));
    };
    window->command(CMD_OPEN);
    ASSERT_EQ(window->songList()->count(), 2);
    // After opening, the focus is on Play, so the keyboard can start the album directly.
    EXPECT_EQ(window->focusWidget(), window->control(ID_PLAY));
    EXPECT_EQ(window->windowTitle(), "Quaverly Player - mine.abm");
    // Changes the album behind the window's back, then saves. The file must follow the album's
    // entries, and asked stays at 1 because the album already has a name.
    window->album().Remove({0});
    window->command(CMD_SAVE);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(player_test::ReadText(albumPath), two.toStdString() + "\r\n");
}

// b.mid is written before a.MID, yet a.MID must come first, so the order follows the names and not
// the creation. The upper-case extension counts as a song too.
TEST_F(PlayerWindowTest, DroppedFilesAndFoldersJoinTheListUnplayableOnesAreReported)
{
    song("folder/b.mid", 62);
    song("folder/a.MID", 60);
    player_test::WriteText(dir / "folder" / "notes.txt", "not a song");
    player_test::WriteText(dir / "broken.mid", "MThd");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "folder").string())),
                  QUrl::fromLocalFile(QString::fromStdString((dir / "broken.mid").string()))});
    const QPoint at = window->songList()->geometry().center();
    // Qt delivers a drop to a widget that accepted the drag, so the enter event is sent and
    // checked before the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Waits for the songs because the drop may be worked off after sendEvent has returned.
    ASSERT_TRUE(runUntil([this] { return window->songList()->count() == 2; }, 5000));
    EXPECT_EQ(window->album().entries[0].path, (dir / "folder/a.MID").string());
    EXPECT_EQ(window->album().entries[1].path, (dir / "folder/b.mid").string());
    // Why the song cannot be read, then that it was not added.
    const std::string broken = (dir / "broken.mid").string();
    // Comparing the whole list proves the order of the two messages and also that notes.txt was
    // passed over without one.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{MessageText(MSG_HEADER_TOO_SHORT),
                                                        MessageText(MSG_DROPPED_NOT_PLAYABLE, broken)}));
    EXPECT_TRUE(window->album().changed);
}

TEST_F(PlayerWindowTest, TheListShowsNamesLeftLengthsRightAndTheSelectionHighlighted)
{
    // 3,900 seconds: shown as 1:05:00.
    const QString longSong = song("long.mid", 60, 96 * 2 * 3900);
    addByDialog({song("short.mid"), longSong});
    QListWidget *list = window->songList();
    list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    // Lets the pending layout and repaint happen before the picture is taken.
    QApplication::processEvents();
    const QImage img = testing_support::grab(list->viewport());
    const QRect row0 = list->visualItemRect(list->item(0));
    const QRect row1 = list->visualItemRect(list->item(1));
    // A font may report a negative leading; it then counts as 0 and does not shrink the row.
    const int height = list->fontMetrics().height() + std::max(0, list->fontMetrics().leading());
    EXPECT_EQ(row0.height(), height);
    const QColor highlight = list->palette().color(QPalette::Highlight);
    // The selected row is filled with the highlight colour at its far left and right ends.
    EXPECT_EQ(testing_support::pixel(img, row1.left() + 1, row1.top() + 1), highlight);
    EXPECT_EQ(testing_support::pixel(img, row1.right() - 1, row1.bottom() - 1), highlight);
    EXPECT_NE(testing_support::pixel(img, row0.left() + 1, row0.top() + 1), highlight);
    // Ink of the length at the right end of the row, of the name at the left.
    auto inkIn = [&img](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (QColor(img.pixel(x, y)).lightness() < 100)
                    return true;
        return false;
    };
    // The width of the longer text is used as the search area, so the short length of row 0 falls
    // inside it.
    const int lengthWidth = list->fontMetrics().horizontalAdvance("1:05:00 ");
    EXPECT_TRUE(inkIn(QRect(row0.right() - lengthWidth, row0.top(), lengthWidth - 2, row0.height())));
    EXPECT_TRUE(inkIn(QRect(row0.left() + 2, row0.top(), 20, row0.height())));
    EXPECT_TRUE(window->album().entries[1].lengthMs >= 3900000u);
    // The 0.25 s of the short song does not show in the total.
    EXPECT_EQ(window->totalTime()->text(), "Total Time: 1:05:00 ");
}

// Checks three moments of one song: just after Space, during play, and after it ends by itself.
// The 96 ticks last half a second, so the state checks come straight after the key.
TEST_F(PlayerWindowTest, PlayingFromTheKeyboardAndBackToIdle)
{
    // Takes effect although the window already exists, because it works on this same settings
    // object.
    settings.Icon = 1;
    addByDialog({song("tune.mid", 60, 96)});
    window->songList()->setCurrentRow(0);
    QWidget *play = window->control(ID_PLAY);
    play->setFocus();
    QTest::keyClick(play, Qt::Key_Space);
    ASSERT_TRUE(window->playback().playing());
    EXPECT_EQ(window->windowTitle(), "tune.mid - Quaverly Player");
    EXPECT_TRUE(window->isMinimized());
    const struct {
        int id;
        bool on;
    } playing[] = {{ID_PLAY, false}, {ID_STOP, true},       {ID_PAUSE, true},       {ID_ADD, false},
                   {CMD_NEW, false}, {CMD_OPEN, false},     {CMD_CONFIGURE, false}, {CMD_INSERT_SONG, false},
                   {CMD_ADVANCED, false}, {CMD_DELETE_SONG, false}, {CMD_SAVE, true}};
    // Commands that would change the list or the setup are off during play, while Save stays
    // available.
    for (const auto &s : playing)
        EXPECT_EQ(enabled(s.id), s.on) << s.id;
    // Play is disabled now, so the focus moves to Stop; it returns to Play at the end.
    EXPECT_EQ(window->focusWidget(), window->control(ID_STOP));
    ASSERT_TRUE(runUntil([this] { return !window->playback().playing(); }));
    EXPECT_EQ(window->windowTitle(), "Quaverly Player - (Untitled)");
    EXPECT_TRUE(enabled(ID_PLAY));
    EXPECT_FALSE(enabled(ID_STOP));
    EXPECT_EQ(window->focusWidget(), window->control(ID_PLAY));
}

// Plays three songs of which the middle one has vanished. With a delay of 1 s the player must step
// over it and carry on with the last.
TEST_F(PlayerWindowTest, AfterThePauseTheNextPlayableSongFollowsAndTheSkippedOneIsReported)
{
    settings.Delay = 1;
    const QString gone = song("gone.mid", 62);
    addByDialog({song("first.mid", 60), gone, song("last.mid", 64)});
    // Removed after adding, so the list still holds an entry whose file can no longer be opened.
    fs::remove(gone.toStdString());
    window->songList()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    window->command(ID_PLAY);
    ASSERT_TRUE(runUntil([this] { return window->windowTitle() == "last.mid - Quaverly Player"; }));
    // The message waits until the next song plays.
    ASSERT_TRUE(runUntil([this] { return !messages.texts.empty(); }));
    EXPECT_TRUE(window->playback().playing());
    // Exactly one message is expected: the skipped song is reported once and the played ones not
    // at all.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{MessageText(MSG_FILE_NOT_FOUND, gone.toStdString())}));
    ASSERT_TRUE(runUntil([this] { return !window->playback().playing(); }));
    // The list's current row has moved along with playback, from 0 past the skipped 1 to 2.
    EXPECT_EQ(window->songList()->currentRow(), 2);
}

// Drives the options as a user would and reads the results from the shared settings object.
TEST_F(PlayerWindowTest, OptionsAndTheirDialogs)
{
    addByDialog({song("a.mid"), song("b.mid")});
    // Loop and Shuffle: the boxes and the settings go together.
    QTest::mouseClick(static_cast<QCheckBox *>(window->control(ID_LOOP)), Qt::LeftButton);
    EXPECT_EQ(settings.Loop, 1);
    window->action(CMD_AUTO_RESET)->trigger();
    EXPECT_EQ(settings.Reset, 1);
    EXPECT_TRUE(window->action(CMD_AUTO_RESET)->isChecked());

    // Delay: 0..300 is taken and the total follows; other values are ignored.
    auto delayDialog = [this](const char *text) {
        // command() does not return while the modal dialog is open. The timer is therefore set
        // first and fires inside the dialog's own event loop, where it fills in the field and
        // presses Return.
        QTimer::singleShot(0, [text] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            EXPECT_EQ(d->windowTitle(), "Options Delay");
            d->findChild<QLineEdit *>("43")->setText(text);
            QTest::keyClick(d, Qt::Key_Return);
        });
        window->command(CMD_DELAY);
    };
    delayDialog("300");
    EXPECT_EQ(settings.Delay, 300);
    // Two songs have one pause between them, so the 300 s count once: 5:00 and not 10:00. The
    // songs' own 0.25 s each do not show.
    EXPECT_EQ(window->totalTime()->text(), "Total Time: 5:00 ");
    delayDialog("301");
    EXPECT_EQ(settings.Delay, 300);

    // Advanced: a timer resolution out of range is brought into range and said.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->findChild<QLineEdit *>("1012")->setText("25");
        d->findChild<QCheckBox *>("1013")->setChecked(false);
        QTest::keyClick(d, Qt::Key_Return); // refused: clamped to 10 and said
        EXPECT_EQ(d->findChild<QLineEdit *>("1012")->text(), "10");
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->command(CMD_ADVANCED);
    EXPECT_EQ(settings.Timer, 10);
    EXPECT_EQ(settings.Chase, 0);
    // The message comes from the first Return, as the 10 entered for the second is within range.
    EXPECT_EQ(messages.texts.back(), "Value must be between 1 and 10");
}

// The answer -1 keeps the window open and the album changed, so the second close has to ask again.
// The answer 0 lets it close, which makes two questions in all.
TEST_F(PlayerWindowTest, ClosingAsksAboutAChangedAlbum)
{
    addByDialog({song("a.mid")});
    saveAnswer = -1;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    saveAnswer = 0;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(saveQuestions, 2);
}

} // namespace

namespace {

// The first object claims the name, so the second claim with the same name must fail and make the
// first emit raiseRequested. Both live in one process here.
TEST(SingleInstanceTest, ASecondPlayerRaisesTheFirstAndEnds)
{
    app();
    // A socket in a fresh folder keeps the test apart from a player that may be running on the
    // machine.
    const QString name = QString::fromStdString((player_test::FreshFolder("single") / "player.sock").string());
    SingleInstance first(name);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(first.claim());
    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    QElapsedTimer t;
    t.start();
    // The request reaches the first instance through the event loop, so events are handled until
    // it arrives or 5 s have passed.
    while (raised == 0 && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(raised, 1);
}

} // namespace

// The Track List window on the offscreen platform, driven by real clicks and keys, with a
// frame stand-in that forwards notifications as the frame's table says.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "qvlylib/resources.h"
#include "qvlylib/spin_button.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "no_ports.h"
#include "song_fixture.h"
#include "test_app.h"
#include "windows/frame_logic.h"
#include "windows/qt_adapters.h"
#include "windows/track_list/select_patch_dialog.h"
#include "windows/track_list/track_list_window.h"

using namespace windows;
using namespace windows::tracklist;
using songtest::channelEvent;
using songtest::note;
using songtest::tempo;
using songtest::timeSig;
namespace fs = std::filesystem;

namespace {

using tracklisttest::NoPorts;

// Does for the Track List what the frame does: makes a picked track current and answers
// with SelectTrack, forwards the model's notifications, dispatches the Track List's
// accelerators to it, and records what reaches the toolbar and the Event List.
class FrameStandIn : public TrackListContext, public song::SongObserver {
public:
    explicit FrameStandIn(song::Song &song) : m_song(song)
    {
        m_bold.setFamily(QStringLiteral("DejaVu Sans"));
        m_bold.setPointSize(8);
        m_bold.setBold(true);
        const QFontMetrics fm(m_bold);
        m_charWidth = fm.averageCharWidth();
        m_lineHeight = fm.height() + fm.leading();
        m_symbol = m_bold;
        m_symbol.setBold(false);
        m_symbol.setPixelSize(m_lineHeight);
    }
    TrackListWindow *window = nullptr;
    bool busy = false, isRunning = false;
    std::vector<int> commands;                    // through the dispatcher
    std::vector<std::pair<int, int32_t>> toolbar; // straight to the toolbar
    int eventListActivations = 0, helps = 0, selectionChanges = 0;

    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        songNotify(message, wParam, lParam);
    }
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        if (!window)
            return;
        switch (message) {
        case kSelectTrack:
            m_song.SetCurrentTrack(lParam);
            window->notify(kSelectTrack, 0, m_song.currentTrack);
            break;
        case song::SongChanged:
            if (m_song.currentTrack > m_song.trackCount)
                m_song.SetCurrentTrack(m_song.trackCount);
            window->notify(message, wParam, lParam);
            break;
        case song::TrackSelectionChanged:
            ++selectionChanges;
            break;
        default:
            window->notify(message, wParam, lParam);
        }
    }
    void frameCommand(int id) override
    {
        commands.push_back(id);
        if (window && id >= CMD_UNDO && id <= CMD_DELETE_TRACK)
            window->handleCommand(id);
    }
    void toolbarCommand(int id, int32_t lParam) override { toolbar.emplace_back(id, lParam); }
    void activateEventList() override { ++eventListActivations; }
    void showHelp() override { ++helps; }
    bool midiBusy() const override { return busy; }
    bool running() const override { return isRunning; }
    int outputPortCount() const override { return 4; }
    int charWidth() const override { return m_charWidth; }
    int lineHeight() const override { return m_lineHeight; }
    QFont boldFont() const override { return m_bold; }
    QFont symbolFont() const override { return m_symbol; }

private:
    song::Song &m_song;
    QFont m_bold, m_symbol;
    int m_charWidth = 0, m_lineHeight = 0;
};

class TrackListWindowTest : public songtest::SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
        song.setObserver(&frame);
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        addTrack({channelEvent(0, 0xC0, 0, 255), note(0, 60, 100, 240), note(240, 64, 100, 240),
                  note(480, 67, 100, 480)},
                 "Melody");
        addTrack({note(0, 36, 90, 480, 1), note(480, 38, 90, 480, 2)}, "Drums");
        song.SetCurrentTrack(1);
        window = std::make_unique<TrackListWindow>(song, files, clipboard, frame);
        frame.window = window.get();
        window->resize(window->sizeHint());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->listBox()->setFocus();
    }
    void TearDown() override
    {
        frame.window = nullptr;
        window.reset();
        song.setObserver(nullptr);
        sequencer::ResetPatchNames();
        sequencer::ResetSettings();
        SongTest::TearDown();
    }

    QWidget *viewport() { return window->listBox()->viewport(); }
    // A point inside a cell, from the column table: two pixels into the column's range,
    // in the middle of the row.
    QPoint cellPoint(int row, int column)
    {
        const int rowHeight = frame.lineHeight() + 2;
        return QPoint(window->layout().x(column) + 2, row * rowHeight + rowHeight / 2);
    }
    void click(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(viewport(), button, {}, cellPoint(row, column));
    }
    void type(const QString &text)
    {
        for (QChar ch : text) {
            QWidget *target = window->isEditing() ? static_cast<QWidget *>(window->editControl())
                                                  : static_cast<QWidget *>(window->listBox());
            QTest::keyClick(target, ch.toLatin1());
        }
    }
    std::string cell(int row, int column) { return CellText(song, row, column).text; }

    bool m_appReady = testing_support::app() != nullptr; // before any member that measures fonts
    FrameStandIn frame{song};
    QtClipboard clipboard;
    files::SongFiles files{song, nullptr, &clipboard};
    std::unique_ptr<TrackListWindow> window;
};

} // namespace

TEST_F(TrackListWindowTest, ShowsEveryTrackAndTheNewTrackRow)
{
    EXPECT_EQ(window->rowCount(), 4);
    EXPECT_EQ(window->cursor().row, 1);
    EXPECT_EQ(window->cursor().column, COL_NAME);
    EXPECT_EQ(song.tracks[1].listSelected, 1);
    EXPECT_EQ(cell(3, COL_INDEX), "3");
    EXPECT_EQ(cell(3, COL_CHAN), "none");
    EXPECT_EQ(cell(3, COL_PATCH), "none");
    EXPECT_TRUE(window->CursorRowIsTrack(false));

    // Delete Track through the Edit menu: one row less, the next track is current.
    EXPECT_TRUE(window->handleCommand(CMD_DELETE_TRACK));
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(window->rowCount(), 3);
    EXPECT_EQ(window->cursor().row, 1);
    EXPECT_EQ(std::string(song.tracks[1].name), "Drums");
    EXPECT_EQ(song.tracks[1].listSelected, 1);
    // Undo puts it back.
    EXPECT_TRUE(window->handleCommand(CMD_UNDO));
    EXPECT_EQ(window->rowCount(), 4);
    EXPECT_EQ(std::string(song.tracks[1].name), "Melody");
    EXPECT_FALSE(window->handleCommand(120)) << "event commands are the dispatcher's";
}

TEST_F(TrackListWindowTest, TypingFiveThenEnterInChanMovesTheTrack)
{
    click(2, COL_CHAN);
    EXPECT_EQ(window->cursor().row, 2);
    EXPECT_EQ(window->cursor().column, COL_CHAN);
    EXPECT_EQ(song.currentTrack, 2) << "the frame made the picked track current";
    EXPECT_EQ(cell(2, COL_CHAN), "Mult");

    type(QStringLiteral("5"));
    ASSERT_TRUE(window->isEditing());
    EXPECT_EQ(window->editControl()->text(), QStringLiteral("5"));
    EXPECT_EQ(window->editControl()->maxLength(), 2);
    // The edit lies over the cursor cell of the row.
    const QRect where = window->editControl()->geometry();
    EXPECT_EQ(where.left(), window->layout().x(COL_CHAN));
    EXPECT_EQ(where.width(), window->layout().width(COL_CHAN));
    EXPECT_EQ(where.height(), frame.lineHeight() + 2);

    QTest::keyClick(window->editControl(), Qt::Key_Return);
    EXPECT_FALSE(window->isEditing());
    EXPECT_TRUE(window->listBox()->hasFocus());
    EXPECT_EQ(song.tracks[2].channel, 4);
    for (const song::EventRec &e : records(2))
        EXPECT_EQ(e.kind, 0x94);
    EXPECT_EQ(cell(2, COL_CHAN), "5");
}

TEST_F(TrackListWindowTest, ClampEscapeAndClickingElsewhere)
{
    click(1, COL_CHAN);
    type(QStringLiteral("99"));
    QTest::keyClick(window->editControl(), Qt::Key_Return);
    EXPECT_EQ(song.tracks[1].channel, 15);
    EXPECT_EQ(cell(1, COL_CHAN), "16");

    // Escape throws the typing away.
    type(QStringLiteral("3"));
    ASSERT_TRUE(window->isEditing());
    QTest::keyClick(window->editControl(), Qt::Key_Escape);
    EXPECT_FALSE(window->isEditing());
    EXPECT_EQ(song.tracks[1].channel, 15);

    // Clicking another row commits to the row that was edited.
    type(QStringLiteral("7"));
    click(2, COL_NAME);
    EXPECT_FALSE(window->isEditing());
    EXPECT_EQ(song.tracks[1].channel, 6);
    EXPECT_EQ(window->cursor().row, 2);

    // A name typed in place; Tab commits and moves the column cursor on.
    type(QStringLiteral("Kit"));
    QTest::keyClick(window->editControl(), Qt::Key_Tab);
    EXPECT_STREQ(song.tracks[2].name, "Kit");
    EXPECT_EQ(window->cursor().column, COL_INSTRUMENT);

    // On the new-track row the edit opens, but nothing is written into the empty slot.
    click(3, COL_NAME);
    type(QStringLiteral("New"));
    QTest::keyClick(window->editControl(), Qt::Key_Return);
    EXPECT_EQ(song.trackCount, 3);
    EXPECT_EQ(song.tracks[3].name[0], 0);
}

TEST_F(TrackListWindowTest, MuteColumnKeysMuteAndSolo)
{
    click(1, COL_MUTE);
    QTest::keyClick(window->listBox(), 'm');
    EXPECT_EQ(song.tracks[1].muted, 1);
    EXPECT_EQ(cell(1, COL_MUTE), "m");
    EXPECT_FALSE(window->isEditing()) << "no edit opens in the mute column";
    EXPECT_TRUE(frame.toolbar.empty()) << "nothing to tell the toolbar while stopped";

    // "s": others still play, so only track 1 stays audible.
    QTest::keyClick(window->listBox(), 's');
    EXPECT_EQ(song.tracks[0].muted, 1);
    EXPECT_EQ(song.tracks[1].muted, 0);
    EXPECT_EQ(song.tracks[2].muted, 1);
    // "s" again with all others muted: everything plays.
    QTest::keyClick(window->listBox(), 'S');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(song.tracks[size_t(i)].muted, 0) << i;

    // While running the toolbar hears of each change, the track in the high word.
    frame.isRunning = true;
    QTest::keyClick(window->listBox(), 'M');
    QTest::keyClick(window->listBox(), 'o');
    ASSERT_EQ(frame.toolbar.size(), 2u);
    EXPECT_EQ(frame.toolbar[0], std::make_pair(CMD_MUTE, int32_t(1 << 16)));
    EXPECT_EQ(frame.toolbar[1].first, CMD_SOLO);
}

TEST_F(TrackListWindowTest, KeysAndMouseMoveTheCursors)
{
    QTest::keyClick(window->listBox(), Qt::Key_Right);
    EXPECT_EQ(window->cursor().column, COL_INSTRUMENT);
    QTest::keyClick(window->listBox(), Qt::Key_Tab);
    EXPECT_EQ(window->cursor().column, COL_CHAN);
    EXPECT_TRUE(window->listBox()->hasFocus()) << "Tab stays in the list";
    QTest::keyClick(window->listBox(), Qt::Key_Down);
    EXPECT_EQ(window->cursor().row, 2);
    EXPECT_EQ(song.currentTrack, 2);
    QTest::keyClick(window->listBox(), Qt::Key_End);
    EXPECT_EQ(window->cursor().row, 3);
    EXPECT_EQ(song.currentTrack, 3);
    EXPECT_FALSE(window->CursorRowIsTrack(false));
    EXPECT_TRUE(window->CursorRowIsTrack(true));

    // A right click selects a row and moves the column cursor like a left click.
    click(0, COL_PORT, Qt::RightButton);
    EXPECT_EQ(window->cursor().row, 0);
    EXPECT_EQ(window->cursor().column, COL_PORT);
    EXPECT_EQ(song.tracks[0].listSelected, 1);
    EXPECT_EQ(song.tracks[3].listSelected, 0);

    // Double-clicking "#" activates the Event List; Space plays or stops.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellPoint(2, COL_INDEX));
    EXPECT_EQ(frame.eventListActivations, 1);
    EXPECT_EQ(window->cursor().row, 2);
    QTest::keyClick(window->listBox(), Qt::Key_Space);
    EXPECT_EQ(frame.commands, std::vector<int>{CMD_PLAY_STOP});
    // While running nothing is edited in place.
    frame.isRunning = true;
    click(2, COL_NAME);
    type(QStringLiteral("x"));
    EXPECT_FALSE(window->isEditing());
}

TEST_F(TrackListWindowTest, EditKeysCopyPasteAndNewTrack)
{
    // Ctrl+C copies the current track to the clipboard as a MIDI file; moving to the
    // first track and pasting puts the copy in front of it.
    click(2, COL_NAME);
    QTest::keyClick(window->listBox(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(clipboard.has(files::kSmfClipboardFormat));
    click(1, COL_NAME);
    QTest::keyClick(window->listBox(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(song.trackCount, 4);
    EXPECT_EQ(window->rowCount(), 5);
    EXPECT_STREQ(song.tracks[1].name, "Drums");
    EXPECT_STREQ(song.tracks[2].name, "Melody");

    // Insert: a new empty track in front of the current one.
    QTest::keyClick(window->listBox(), Qt::Key_Insert);
    EXPECT_EQ(song.trackCount, 5);
    EXPECT_EQ(song.tracks[1].name[0], 0);
    EXPECT_EQ((std::vector<int>(frame.commands.begin(), frame.commands.end())),
              (std::vector<int>{CMD_COPY_TRACK, CMD_PASTE_TRACK, CMD_NEW_TRACK}));

    // While an edit is open its own Ctrl+V pastes text, not a track.
    type(QStringLiteral("a"));
    ASSERT_TRUE(window->isEditing());
    QTest::keyClick(window->editControl(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(song.trackCount, 5);
    QTest::keyClick(window->editControl(), Qt::Key_Escape);

    // Busy: the track commands are refused.
    frame.busy = true;
    const int count = song.trackCount;
    for (int id : {CMD_CUT_TRACK, CMD_PASTE_TRACK, CMD_NEW_TRACK, CMD_CLEAR_TRACK, CMD_DELETE_TRACK, CMD_UNDO})
        EXPECT_TRUE(window->handleCommand(id));
    EXPECT_EQ(song.trackCount, count);
}

TEST_F(TrackListWindowTest, SelectPatchAssignsTheChosenProgram)
{
    // Drums play on two channels: no patch can be given.
    click(2, COL_PATCH);
    QTest::keyClick(window->listBox(), Qt::Key_Return);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], songtest::MessageLog::text(8044));
    EXPECT_EQ(records(2).size(), 2u);

    // Melody: the dialog starts at its program, Sort by Name refills the list, a number
    // typed into the field picks the name, Ok assigns it.
    click(1, COL_PATCH);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<SelectPatchDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Patch"));
        EXPECT_EQ(dialog->numberEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(dialog->list()->currentItem()->text(), QStringLiteral("Acoustic Grand Piano"));
        dialog->sortBox()->click();
        EXPECT_EQ(dialog->list()->item(0)->text(), QStringLiteral("Accordion"));
        EXPECT_TRUE(sequencer::Settings().SettingsDirty);
        // A name clicked in the list: the number follows (PatchBse 1).
        dialog->list()->setFocus();
        const QList<QListWidgetItem *> violin = dialog->list()->findItems(QStringLiteral("Violin"), Qt::MatchExactly);
        ASSERT_EQ(violin.size(), 1);
        dialog->list()->scrollToItem(violin[0]);
        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {},
                          dialog->list()->visualItemRect(violin[0]).center());
        EXPECT_EQ(dialog->list()->currentItem(), violin[0]);
        EXPECT_EQ(dialog->numberEdit()->text(), QStringLiteral("41"));
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("&Help"))
                b->click();
        EXPECT_EQ(frame.helps, 1);
        dialog->numberEdit()->setFocus();
        dialog->numberEdit()->selectAll();
        QTest::keyClicks(dialog->numberEdit(), QStringLiteral("74"));
        EXPECT_EQ(dialog->list()->currentItem()->text(), QStringLiteral("Violin")) << "taken on Enter, not per digit";
        QTest::keyClick(dialog->numberEdit(), Qt::Key_Return); // takes the number, then Ok
        EXPECT_EQ(dialog->list()->currentItem()->text(), QStringLiteral("Flute"));
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Ok"))
                b->click();
    });
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellPoint(1, COL_PATCH));
    EXPECT_TRUE(seen);
    EXPECT_EQ(cell(1, COL_PATCH), "Flute");
    const std::vector<song::EventRec> r = records(1);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].kind, 0xC0);
    EXPECT_EQ(r[0].data1, 73);
    EXPECT_TRUE(song.undoAvailable());

    // The new-track row has no track to give a patch.
    messages.texts.clear();
    click(3, COL_PATCH);
    QTest::keyClick(window->listBox(), Qt::Key_Return);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], songtest::MessageLog::text(8043));
}

TEST_F(TrackListWindowTest, ALongSongScrollsToTheCursorRow)
{
    for (int i = 0; i < 25; ++i)
        addTrack({note(0, 60, 90, 120, 0)}, "Part");
    window->notify(song::SongChanged, 0, 0);
    ASSERT_EQ(window->rowCount(), 29);
    QScrollBar *bar = window->listBox()->verticalScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    const int visible = window->listBox()->viewport()->height() / (frame.lineHeight() + 2);
    ASSERT_LT(visible, 29);

    // End: the new-track row, scrolled so that it is the last one seen.
    QTest::keyClick(window->listBox(), Qt::Key_End);
    EXPECT_EQ(window->cursor().row, 28);
    EXPECT_EQ(bar->value(), 29 - visible);
    // A click lands on the row drawn there, counted from the first one shown.
    click(2, COL_NAME);
    EXPECT_EQ(window->cursor().row, 29 - visible + 2);
    // An edit opened there lies over that row on the screen, and scrolling commits it.
    type(QStringLiteral("Lead"));
    EXPECT_EQ(window->editControl()->y(), 2 * (frame.lineHeight() + 2));
    bar->setValue(0);
    EXPECT_FALSE(window->isEditing());
    EXPECT_STREQ(song.tracks[size_t(29 - visible + 2)].name, "Lead");
    // Page Down moves a page less one row; Home goes back to the top.
    QTest::keyClick(window->listBox(), Qt::Key_Home);
    QTest::keyClick(window->listBox(), Qt::Key_PageDown);
    EXPECT_EQ(window->cursor().row, visible - 1);
    EXPECT_EQ(bar->value(), 0);

    // Another song (here: the same tracks after a reload) starts at the top with the
    // current track's row selected; a SelectTrack beyond the rows lands on the last one.
    QTest::keyClick(window->listBox(), Qt::Key_End);
    song.SetCurrentTrack(0);
    window->notify(song::SongChanged, 1, 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(window->cursor().row, 0);
    EXPECT_EQ(song.tracks[0].listSelected, 1);
    EXPECT_EQ(song.tracks[28].listSelected, 0);
    window->notify(kSelectTrack, 0, 40);
    EXPECT_EQ(window->cursor().row, 28);
}

TEST_F(TrackListWindowTest, ScreenshotOfASmallSong)
{
    song.tracks[2].muted = 1;
    click(1, COL_CHAN);
    QApplication::processEvents();
    const QImage img = testing_support::grab(window.get());
    QDir().mkpath(QStringLiteral(QV_SCREENSHOT_DIR));
    const QString file = QStringLiteral(QV_SCREENSHOT_DIR "/track_list.png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));

    // Positions from the column table and the font: header LineHeight + 4 high with a
    // black line under it, rows of LineHeight + 2 from LineHeight + 5 down.
    const int cw = frame.charWidth(), lh = frame.lineHeight();
    const int listTop = lh + 5, rowHeight = lh + 2;
    auto border = [&](int c) {
        int x = 0;
        for (int i = 0; i < c; ++i)
            x += kColumns[i].widthChars * cw + cw;
        return x + kColumns[c].widthChars * cw + cw / 2;
    };
    const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    const QColor highlight = window->palette().color(QPalette::Highlight);
    const QColor base = window->palette().color(QPalette::Base);
    // Header: the face colour near a panel's left end (inside its raised edge), the black
    // line under it across the window.
    EXPECT_EQ(testing_support::pixel(img, border(COL_NAME) + 3, 3), face);
    EXPECT_EQ(testing_support::pixel(img, 10, lh + 4), QColor(Qt::black));
    EXPECT_EQ(testing_support::pixel(img, window->width() - 30, lh + 4), QColor(Qt::black));
    // A column line through the rows and below them; white beside it.
    const int belowRows = listTop + 4 * rowHeight + 5;
    EXPECT_EQ(testing_support::pixel(img, border(COL_NAME), listTop + rowHeight / 2), QColor(Qt::black));
    EXPECT_EQ(testing_support::pixel(img, border(COL_NAME), belowRows), QColor(Qt::black));
    EXPECT_EQ(testing_support::pixel(img, border(COL_NAME) + 1, belowRows), base);
    // The selected row's Chan cell is highlighted from just right of the Instrument line
    // to just left of its own line (sampled in the gaps between the columns, away from the
    // text and the dotted focus frame); the next cell and the next row are not.
    const int y1 = listTop + rowHeight + rowHeight / 2;
    EXPECT_EQ(testing_support::pixel(img, border(COL_INSTRUMENT) + 2, y1), highlight);
    EXPECT_EQ(testing_support::pixel(img, border(COL_CHAN) - 2, y1), highlight);
    EXPECT_EQ(testing_support::pixel(img, border(COL_CHAN) + 2, y1), base);
    EXPECT_EQ(testing_support::pixel(img, border(COL_INSTRUMENT) + 2, y1 + rowHeight), base);
}

// A name wider than its column is painted cut at a whole letter with "…", and its tooltip
// shows it whole; a name that fits is left alone and has no tooltip. The window carries
// its own icon.
TEST_F(TrackListWindowTest, LongNamesAreElidedAndShownWholeInTheirTooltip)
{
    const std::string longName = "Grand Piano and Warm Strings Pad"; // 32 characters
    std::snprintf(song.tracks[2].name, sizeof song.tracks[2].name, "%s", longName.c_str());
    song.notify(song::SongChanged, 0);
    TrackListBox *box = window->listBox();
    const QFontMetrics metrics(frame.boldFont());
    const int columnWidth = frame.charWidth() * kColumns[COL_NAME].widthChars;
    ASSERT_GT(metrics.horizontalAdvance(QString::fromStdString(longName)), columnWidth) << "the fixture must not fit";

    const QString shown = box->shownText(2, COL_NAME);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(shown.chopped(1)));
    EXPECT_LE(metrics.horizontalAdvance(shown), columnWidth);
    EXPECT_EQ(box->shownText(1, COL_NAME), "Melody");

    QHelpEvent over(QEvent::ToolTip, cellPoint(2, COL_NAME), viewport()->mapToGlobal(cellPoint(2, COL_NAME)));
    QApplication::sendEvent(viewport(), &over);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), longName);
    QHelpEvent short_(QEvent::ToolTip, cellPoint(1, COL_NAME), viewport()->mapToGlobal(cellPoint(1, COL_NAME)));
    QApplication::sendEvent(viewport(), &short_);
    EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == "Melody");

    EXPECT_FALSE(window->windowIcon().isNull());
    const QImage icon = window->windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(icon.pixelColor(16, 4), QColor(0x1C, 0x2A, 0x6E)) << "the heading of the drawn sheet";

    const fs::path shots = fs::current_path() / "screenshots";
    fs::create_directories(shots);
    window->grab().save(QString::fromStdString((shots / "track_list_long_name.png").string()));
}

// Every patch name of the Select Patch dialog is shown whole, in both orders.
TEST_F(TrackListWindowTest, SelectPatchShowsEveryNameWhole)
{
    click(1, COL_PATCH);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<SelectPatchDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QListWidget *list = dialog->list();
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "program order" : "sorted by name");
            ASSERT_EQ(list->count(), 128);
            const QFontMetrics metrics = list->fontMetrics();
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                const int need = metrics.horizontalAdvance(item->text());
                EXPECT_GE(list->visualItemRect(item).width(), need) << item->text().toStdString();
            }
            if (pass == 0) {
                const fs::path shots = fs::current_path() / "screenshots";
                fs::create_directories(shots);
                dialog->grab().save(QString::fromStdString((shots / "select_patch.png").string()));
                dialog->sortBox()->click();
            }
        }
        dialog->reject();
    });
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellPoint(1, COL_PATCH));
    EXPECT_TRUE(seen);
}

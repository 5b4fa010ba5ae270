// The Event List window on the offscreen platform, driven by real keys and clicks, with a
// frame stand-in that dispatches its commands and forwards the song's notifications.
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "scripted_dialogs.h"
#include "sequencer/settings/settings.h"
#include "song_fixture.h"
#include "test_app.h"
#include "windows/event_list/event_list_window.h"

using namespace windows;
using namespace windows::eventlist;
using song::EventRec;
using songtest::channelEvent;
using songtest::note;

namespace {

// Does for the Event List what the frame does: its commands come back to it through the
// dispatcher (Undo to the song), and the song's notifications reach it.
class FrameStandIn : public EventListContext, public song::SongObserver {
public:
    explicit FrameStandIn(song::Song &song) : m_song(song)
    {
        m_bold.setFamily(QStringLiteral("DejaVu Sans"));
        m_bold.setPointSize(8);
        m_bold.setBold(true);
        const QFontMetrics fm(m_bold);
        m_charWidth = fm.averageCharWidth();
        m_lineHeight = fm.height() + fm.leading();
    }
    EventListWindow *window = nullptr;
    bool isRunning = false;
    std::vector<int> commands;
    std::vector<int32_t> currentEvents; // CurrentEventChanged sent by the window

    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        if (message == song::CurrentEventChanged)
            currentEvents.push_back(lParam);
        songNotify(message, wParam, lParam);
    }
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        if (window)
            window->notify(message, wParam, lParam);
    }
    void frameCommand(int id) override
    {
        commands.push_back(id);
        if (window && !window->handleCommand(id) && id == 113 && m_song.undoAvailable())
            m_song.Undo();
    }
    bool running() const override { return isRunning; }
    int charWidth() const override { return m_charWidth; }
    int lineHeight() const override { return m_lineHeight; }
    QFont boldFont() const override { return m_bold; }

private:
    song::Song &m_song;
    QFont m_bold;
    int m_charWidth = 0, m_lineHeight = 0;
};

class EventListWindowTest : public songtest::SongTest {
protected:
    void SetUp() override
    {
        testing_support::app();
        SongTest::SetUp();
        sequencer::ResetSettings();
        song.timebase = 120;
        song.setObserver(&frame);
    }
    void TearDown() override
    {
        window.reset();
        song.setObserver(nullptr);
        sequencer::ResetSettings();
        SongTest::TearDown();
    }
    // A conductor and one track of the records, made current, in a shown window.
    int open(const std::vector<EventRec> &recs, int rows = 15)
    {
        addTrack({songtest::tempo(0, 12000), songtest::timeSig(0, 4, 2)});
        const int slot = addTrack(recs);
        song.SetCurrentTrack(slot);
        window = std::make_unique<EventListWindow>(song, frame, &dialogs);
        frame.window = window.get();
        const QSize hint = window->sizeHint();
        window->resize(hint.width(), hint.height() - 15 * frame.lineHeight() + rows * frame.lineHeight());
        window->show();
        window->setFocus();
        QApplication::setActiveWindow(window.get());
        window->notify(kSelectTrack, 0, slot);
        QApplication::processEvents();
        return slot;
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window.get(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
    std::vector<int32_t> selection()
    {
        std::vector<int32_t> out;
        const auto recs = records(song.currentTrack);
        for (size_t i = 0; i < recs.size(); ++i)
            if (recs[i].flags & song::kSelectedFlag)
                out.push_back(int32_t(i));
        return out;
    }
    QImage grab()
    {
        QApplication::processEvents();
        return window->viewport()->grab().toImage();
    }

    // The application exists before the stand-in measures its font.
    struct AppFirst {
        AppFirst() { testing_support::app(); }
    } appFirst;
    FrameStandIn frame{song};
    editingtest::ScriptedDialogs dialogs;
    std::unique_ptr<EventListWindow> window;
};

// Ctrl+3 on a selected note, with Ctrl+. and Ctrl+T toggling Dotted and Triplet.
TEST_F(EventListWindowTest, NoteLengthKeysFollowDottedAndTriplet)
{
    struct Case {
        std::vector<Qt::Key> toggles;
        int32_t length;
    } cases[] = {
        {{}, 120},
        {{Qt::Key_Period}, 180},
        {{Qt::Key_T}, 80},
        {{Qt::Key_Period, Qt::Key_T}, 120},
    };
    const int slot = open({note(0, 60, 90, 479), note(480, 62, 90, 479), note(960, 64, 90, 479)});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.toggles.size() << " toggles, length " << c.length);
        key(Qt::Key_Home);
        for (Qt::Key k : c.toggles)
            key(k, Qt::ControlModifier);
        key(Qt::Key_3, Qt::ControlModifier);
        const auto recs = records(slot);
        EXPECT_EQ(recs[0].value + 1, c.length);
        EXPECT_EQ(recs[1].time, c.length); // step time: the next note follows at once
        EXPECT_EQ(recs[2].time, c.length + 480);
        EXPECT_EQ(window->rowText(0).mid(kValueColumn).trimmed().right(5),
                  QString::fromLatin1(song.FormatTime(c.length, false)).right(5));
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(records(slot)[0].value, 479);
        EXPECT_EQ(records(slot)[1].time, 480);
        for (Qt::Key k : c.toggles) // back to plain lengths
            key(k, Qt::ControlModifier);
    }
    EXPECT_FALSE(sequencer::Settings().editor.Dotted);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
}

TEST_F(EventListWindowTest, EditingKeysChangeTheTrackAndTheRows)
{
    const int slot = open({note(0, 60, 90, 59), channelEvent(60, 0xC0, 4), note(120, 62, 90, 59), note(240, 64, 90, 59)});
    // Delete: the selected event goes, the one now at the cursor is selected.
    key(Qt::Key_Down);
    EXPECT_EQ(frame.currentEvents.back(), 1);
    key(Qt::Key_Delete);
    ASSERT_EQ(records(slot).size(), 3u);
    EXPECT_EQ(selection(), std::vector<int32_t>{1});
    EXPECT_TRUE(window->rowText(1).contains(QStringLiteral("Note On")));
    key(Qt::Key_Backspace, Qt::AltModifier); // undo
    ASSERT_EQ(records(slot).size(), 4u);
    EXPECT_TRUE(window->rowText(1).contains(QStringLiteral("Pgm Chg")));

    // Insert: a program change typed into the scripted dialog lands before the cursor row.
    key(Qt::Key_End);
    dialogs.typeAnswer = 0xC;
    dialogs.edit = [](editing::EditBuffer &b) { b.event.data1 = 40; };
    key(Qt::Key_Insert);
    ASSERT_EQ(records(slot).size(), 5u);
    EXPECT_EQ(window->view().cursor(), 3);
    EXPECT_EQ(selection(), std::vector<int32_t>{3});
    EXPECT_EQ(records(slot)[3].kind, 0xC0);
    EXPECT_EQ(records(slot)[3].time, 240);

    // Search Next and Previous find program changes (the search type before any Search).
    key(Qt::Key_Home);
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->view().cursor(), 1);
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->view().cursor(), 3);
    EXPECT_EQ(selection(), std::vector<int32_t>{3});
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Not found."});
    EXPECT_EQ(window->view().cursor(), 3);
    key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(window->view().cursor(), 1);

    // Enter edits the cursor event; Ctrl+H makes a chord; Ctrl+D asks a duration.
    key(Qt::Key_Down); // the note at 120
    dialogs.edit = [](editing::EditBuffer &b) { b.event.data2 = 11; };
    key(Qt::Key_Return);
    EXPECT_EQ(records(slot)[2].data2, 11);
    key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(records(slot)[2].time, 60);
    dialogs.lengthAnswer = 30;
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(records(slot)[2].value, 29);
    EXPECT_EQ(dialogs.lengthQuestions.back().proposed, 60);
    EXPECT_EQ(frame.commands, (std::vector<int>{122, 113, 121, 127, 127, 127, 128, 120, 125, 123}));
}

TEST_F(EventListWindowTest, WhilePlayingOnlyTheTogglesAndSpaceWork)
{
    const int slot = open({note(0, 60, 90, 59), note(60, 62, 90, 59)});
    key(Qt::Key_Home);
    frame.isRunning = true;
    key(Qt::Key_Delete);
    key(Qt::Key_4, Qt::ControlModifier);
    key(Qt::Key_Down);
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->rowRect(1).center());
    EXPECT_EQ(records(slot).size(), 2u);
    EXPECT_EQ(records(slot)[0].value, 59);
    EXPECT_EQ(selection(), std::vector<int32_t>{0});
    key(Qt::Key_Period, Qt::ControlModifier);
    EXPECT_TRUE(sequencer::Settings().editor.Dotted);
    key(Qt::Key_Space);
    EXPECT_EQ(frame.commands.back(), 913);
    // The play position of the track moves the cursor and the selection.
    window->notify(kPlayCursor, 0, 1);
    EXPECT_EQ(window->view().cursor(), 1);
    EXPECT_EQ(selection(), std::vector<int32_t>{1});
}

TEST_F(EventListWindowTest, ClicksSelectAndDoubleClicksEdit)
{
    const int slot = open({note(0, 60, 90, 59), note(60, 62, 90, 59), note(120, 64, 90, 59)});
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->rowRect(2).center());
    EXPECT_EQ(selection(), std::vector<int32_t>{2});
    EXPECT_EQ(window->view().cursor(), 2);
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->rowRect(6).center()); // no event there
    EXPECT_EQ(selection(), std::vector<int32_t>{2});
    dialogs.edit = [](editing::EditBuffer &b) { b.event.data1 = 70; };
    QTest::mouseDClick(window->viewport(), Qt::LeftButton, {}, window->rowRect(1).center());
    EXPECT_EQ(records(slot)[1].data1, 70);
    // Shift with the arrows moves the single selection too.
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selection(), std::vector<int32_t>{0});
}

// A full track: the paint draws the rows in view only, and scrolling follows the keys.
TEST_F(EventListWindowTest, PaintsOnlyTheRowsInView)
{
    std::vector<EventRec> recs;
    for (int32_t i = 0; i < song::kMaxEvents; ++i)
        recs.push_back(note(i * 30, uint8_t(36 + i % 48), 90, 29));
    open(recs, 20);
    QImage image = grab();
    const int rows = window->view().rows();
    EXPECT_EQ(rows, 20);
    EXPECT_GE(window->paintedRows(), rows);
    EXPECT_LE(window->paintedRows(), rows + 1);
    EXPECT_EQ(window->verticalScrollBar()->maximum(), song::kMaxEvents - rows);

    key(Qt::Key_End);
    EXPECT_EQ(window->view().top(), song::kMaxEvents - rows);
    EXPECT_EQ(window->verticalScrollBar()->value(), song::kMaxEvents - rows);
    image = grab();
    EXPECT_LE(window->paintedRows(), rows + 1);
    // The cursor row is the last whole row, drawn in the highlight colour.
    const int lh = frame.lineHeight();
    const QColor highlight = window->palette().highlight().color();
    EXPECT_EQ(image.pixelColor(2, (rows - 1) * lh + lh / 2), highlight);
    EXPECT_NE(image.pixelColor(2, (rows - 2) * lh + lh / 2), highlight);
    window->verticalScrollBar()->setValue(100);
    EXPECT_EQ(window->view().top(), 100);
    const QImage scrolled = grab();
    EXPECT_LE(window->paintedRows(), rows + 1);
    EXPECT_NE(scrolled, image);
    EXPECT_TRUE(window->rowText(100).startsWith(QString::fromLatin1(song.FormatTime(3000, true)).rightJustified(12)));
}

TEST_F(EventListWindowTest, ShortTrackLeavesTheRestWhiteAndShowsEveryText)
{
    open({channelEvent(0, 0xB0, 64, 127), channelEvent(0, 0xC0, 0, 255), note(0, 61, 100, 119),
          channelEvent(0, 0xE0, 0x00, 0x00), songtest::tempo(0, 12000)});
    const QImage image = grab();
    const int lh = frame.lineHeight();
    const QColor base = window->palette().base().color();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 5 * lh + lh / 2), base);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2), base);
    // At the default font every field fits its place: a right-aligned number within its
    // width (it would spill over the field before it), a left-aligned text within the row.
    const QFontMetrics fm(window->font());
    const int cw = window->charWidth();
    for (int32_t i = 0; i < 5; ++i) {
        for (const Field &f : RowFields(song, i, window->viewport()->width() / cw)) {
            SCOPED_TRACE(f.text);
            const int textWidth = fm.horizontalAdvance(QString::fromUtf8(f.text));
            if (f.width > 0)
                EXPECT_LE(textWidth, f.width * cw);
            else
                EXPECT_LE(cw / 2 + f.column * cw + textWidth, window->viewport()->width());
        }
    }
    QDir().mkpath(QStringLiteral(QV_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(QV_SCREENSHOT_DIR "/event_list.png"));
}

} // namespace

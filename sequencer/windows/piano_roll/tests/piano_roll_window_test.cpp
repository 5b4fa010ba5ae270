// The Piano Roll on the offscreen platform, driven by synthetic mouse events and keys,
// checked on the song; with a frame stand-in that dispatches its commands and forwards the
// song's notifications. Pixel positions are worked out here from the window's size and the
// staff rules (a beat is width / 16 pixels, a diatonic step 5 pixels, middle C on the
// staff's middle line), not read from the widget's layout.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "qvlylib/status_control.h"
#include "scripted_dialogs.h"
#include "sequencer/settings/settings.h"
#include "song_fixture.h"
#include "test_app.h"
#include "windows/piano_roll/piano_roll_window.h"

using namespace windows;
using namespace windows::pianoroll;
using song::EventRec;
using songtest::note;

namespace {

// Closes the loop that the real frame would close: notices from the song and from the window both
// go straight back to the window, and commands are offered to the window first. All of it happens
// inside the call, so a test can check the result right after an event.
class FrameStandIn : public PianoRollContext, public song::SongObserver {
public:
    // The measured line height also feeds the fixture's rulerBottom, so the expected pixels follow
    // whatever font the platform supplies.
    explicit FrameStandIn(song::Song &song) : m_song(song)
    {
        m_bold.setFamily(QStringLiteral("DejaVu Sans"));
        m_bold.setPointSize(8);
        m_bold.setBold(true);
        const QFontMetrics fm(m_bold);
        m_charWidth = fm.averageCharWidth();
        m_lineHeight = fm.height() + fm.leading();
    }
    // Null until open has built the window, so notices that come while the song is being set up
    // are dropped.
    PianoRollWindow *window = nullptr;
    bool isRunning = false;
    std::vector<int32_t> positions; // PositionChanged sent by the window

    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        // Only position notices are recorded, but each message is still passed on, so the window
        // hears its own notices as it would through the frame.
        if (message == kPositionChanged)
            positions.push_back(lParam);
        songNotify(message, wParam, lParam);
    }
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        if (window)
            window->notify(message, wParam, lParam);
    }
    void frameCommand(int id) override
    {
        // Undo runs only when the window has declined the id and there is something to undo. The
        // song's notices about it then come back through songNotify.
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

// White keys of the octave: diatonic step of each semitone that has one.
int whiteStep(int key)
{
    // Black keys give -1, so y() is meaningful for white keys only; an accidental is addressed
    // through the white key whose line it shares.
    static const int steps[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    return steps[key % 12];
}

class PianoRollWindowTest : public songtest::SongTest {
protected:
    void SetUp() override
    {
        // The application object comes before anything that touches widgets. Settings are global
        // and several tests change them, so they are reset on both sides of each test; the time
        // base of 120 is what x() divides by.
        testing_support::app();
        SongTest::SetUp();
        sequencer::ResetSettings();
        song.timebase = 120;
        song.setObserver(&frame);
    }
    void TearDown() override
    {
        // The window refers to the song and the frame, so it goes first. The observer is detached
        // before the base class takes the song down.
        window.reset();
        song.setObserver(nullptr);
        sequencer::ResetSettings();
        SongTest::TearDown();
    }
    // A conductor and one track of the records on channel 3, made current, in a shown
    // window whose drawing area is 640 x 300 pixels.
    int open(const std::vector<EventRec> &recs)
    {
        // The first track holds the tempo and a 4/4 signature (the 2 is the power of two of the
        // denominator), which makes a measure 480 ticks, or 160 pixels.
        addTrack({songtest::tempo(0, 12000), songtest::timeSig(0, 4, 2)});
        const int slot = addTrack(recs);
        // Channels count from zero here: 2 gives status bytes such as 0x92 and is shown to the
        // user as channel 3.
        song.tracks[size_t(slot)].channel = 2;
        song.SetCurrentTrack(slot);
        window = std::make_unique<PianoRollWindow>(song, frame, &dialogs);
        frame.window = window.get();
        window->show();
        QApplication::setActiveWindow(window.get());
        // Keys are sent to the control itself, so it needs the focus of an active window.
        window->control().setFocus();
        // Size the window so that the control's viewport is 640 x 300.
        const QSize now = viewport()->size();
        window->resize(window->size() + QSize(640, 300) - now);
        QApplication::processEvents();
        const QSize again = viewport()->size();
        // The first resize can change how much room the other children take, so the difference is
        // measured again after the layout has settled and corrected once more.
        window->resize(window->size() + QSize(640, 300) - again);
        QApplication::processEvents();
        // Every pixel position in these tests assumes this size; if it fails, later failures in
        // the same test say nothing about the window.
        EXPECT_EQ(viewport()->size(), QSize(640, 300));
        // Has the window take up the track explicitly, since it was made current before the window
        // existed.
        window->notify(kSelectTrack, 0, slot);
        QApplication::processEvents();
        return slot;
    }
    QWidget *viewport() { return window->control().viewport(); }

    // The staff rules for a 640 x 300 area, NoteX 16, NoteY 5, no velocity strip.
    int ppb() const { return 640 / 16; }
    int rulerBottom() const
    {
        // The remainder that does not fill a pair of 5-pixel steps goes to the ruler: with a line
        // height of 15 the ruler starts as 19, 281 leaves 1, and its bottom becomes 20.
        const int top = frame.lineHeight() + 4;
        return top + (300 - top) % 10;
    }
    int middleC() const { return (rulerBottom() + 300) / 2; } // offset 37 fits: 300 px < 71 steps
    int x(int32_t ticks) const { return int(ticks * ppb() / 120); }
    // The middle of a white key's staff position.
    int y(int key) const { return middleC() - ((key / 12) * 7 + whiteStep(key) - 35) * 5; }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The event goes straight to the viewport and is handled before the call returns. The
        // button is the one that changed and the held set is the state after the change, so a move
        // has no button and a plain release holds none.
        QMouseEvent e(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, p, b, b); }
    void moveTo(QPoint p, Qt::MouseButtons held = Qt::LeftButton) { mouse(QEvent::MouseMove, p, Qt::NoButton, held); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonRelease, p, b, Qt::NoButton); }
    void drag(QPoint from, QPoint to)
    {
        // The stop halfway takes the pointer past the drag threshold before it arrives, so the
        // last move is handled as part of a drag already under way.
        press(from);
        moveTo((from + to) / 2);
        moveTo(to);
        release(to);
    }
    void click(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        press(p, b);
        release(p, b);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Pending events are run afterwards so that updates caused by the key are finished before
        // the checks.
        QTest::keyClick(&window->control(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
    // Returns a copy, so records read before an edit stay as they were and must be fetched again
    // after it.
    std::vector<EventRec> track() { return records(song.currentTrack); }
    QImage grab()
    {
        // Queued repaints and layout changes are carried out first, so the picture shows the state
        // after the last notice.
        QApplication::processEvents();
        return viewport()->grab().toImage();
    }

    // Members are built in the order of their declaration, and the frame's constructor measures a
    // font, which needs the application object. This member must therefore stay ahead of the
    // frame.
    struct AppFirst {
        AppFirst() { testing_support::app(); }
    } appFirst;
    FrameStandIn frame{song};
    editingtest::ScriptedDialogs dialogs;
    // Declared last so that it is destroyed before the frame and dialogs it refers to, should
    // TearDown not have reset it.
    std::unique_ptr<PianoRollWindow> window;
};

TEST_F(PianoRollWindowTest, DrawnNoteLandsOnTheGridAsOneUndoStep)
{
    open({note(0, 60, 100, 119, 2)});
    // The middle button cycles Select -> Draw.
    click({300, 250}, Qt::MiddleButton);
    ASSERT_EQ(window->control().chosenTool(), TOOL_DRAW);
    // Two beats and a bit (246 ticks) in, on E above middle C: snapped to 240 (snap 15 ticks).
    click({x(240) + 2, y(64)});
    // The click is 80 + 2 = 82 pixels in, which is 246 ticks; snapping down by 15 gives 240.
    auto recs = track();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].time, 240);
    EXPECT_EQ(recs[1].data1, 64);
    EXPECT_EQ(recs[1].value, 119) << "a quarter note";
    EXPECT_EQ(recs[1].kind, 0x92) << "the track's channel";
    EXPECT_EQ(recs[1].data2, 64) << "VelocKey";
    EXPECT_TRUE(song.songDirty);
    EXPECT_EQ(window->control().chosenTool(), TOOL_DRAW) << "the tool returns after the gesture";
    key(Qt::Key_Z, Qt::ControlModifier);
    // One undo must take the note away entirely; a second step left behind would show as a second
    // record.
    EXPECT_EQ(track().size(), 1u);

    // Dotted and Triplet shape the drawn length.
    struct Case {
        bool dotted, triplet;
        int32_t value;
    } cases[] = {{true, true, 119}, {false, true, 79}, {true, false, 179}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dotted << c.triplet);
        // The settings are read when the note is drawn, so changing them between clicks is enough
        // and the window need not be told.
        sequencer::Settings().editor.Dotted = c.dotted;
        sequencer::Settings().editor.Triplet = c.triplet;
        click({x(960) + 2, y(67)});
        recs = track();
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[1].value, c.value);
        // Each case must start from the single original note, because the checks count on the
        // drawn one being record 1.
        key(Qt::Key_Z, Qt::ControlModifier);
    }
}

TEST_F(PianoRollWindowTest, DraggingMovesInTimeAndPitchOnTheSnapGrid)
{
    open({note(0, 60, 100, 119, 2), note(480, 67, 100, 119, 2)});
    struct Case {
        const char *name;
        QPoint by;
        int32_t time;
        int key;
    } cases[] = {
        {"a step up", {0, -5}, 0, 62},
        {"a beat later", {40, 0}, 120, 60},
        {"47 pixels: 141 ticks, snapped to 135", {47, 0}, 135, 60},
        {"two steps down and a beat", {40, 10}, 120, 57},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The press is in the middle of the note, 20 pixels from its start. That distance must be
        // kept during the drag: a move of 47 pixels puts the start at 141, snapped to 135, and not
        // at the pointer's own time.
        const QPoint from(x(60), y(60));
        drag(from, from + c.by);
        const auto recs = track();
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].time, c.time);
        EXPECT_EQ(recs[0].data1, c.key);
        // Moving must leave length and velocity alone.
        EXPECT_EQ(recs[0].value, 119);
        EXPECT_EQ(recs[0].data2, 100);
        key(Qt::Key_Z, Qt::ControlModifier);
        // Undo has to restore both time and key in one step, which also readies the track for the
        // next case.
        EXPECT_EQ(track()[0].time, 0);
        EXPECT_EQ(track()[0].data1, 60);
    }
    // A press and release inside the threshold changes nothing but selects the note.
    const QPoint at(x(60), y(60));
    press(at);
    moveTo(at + QPoint(1, 0));
    release(at + QPoint(1, 0));
    EXPECT_EQ(track()[0].time, 0);
    EXPECT_EQ(track()[0].data1, 60);
    // Selecting is a change of the record's flag and not of its musical content.
    EXPECT_TRUE(track()[0].flags & song::kSelectedFlag);
    EXPECT_EQ(window->control().currentNote(), 0);
    EXPECT_FALSE(song.undoAvailable() && track()[0].time != 0);
    // The status line counts measures and beats from 1, names key 60 as C of octave 5, and shows
    // channel index 2 as 3.
    EXPECT_TRUE(window->statusLine()->text().startsWith(QStringLiteral("Time: 1.1:000,\tNote: C  5,\tChannel: 3,")))
        << window->statusLine()->text().toStdString();
}

TEST_F(PianoRollWindowTest, RelativeMoveShiftsTheFollowingEvents)
{
    // Set before the window opens. With snap off the dragged distance is used as it is: 10 pixels
    // * 120 / 40 = 30 ticks.
    sequencer::Settings().editor.RelStart = 1;
    sequencer::Settings().editor.Snap = 0;
    open({note(0, 60, 100, 119, 2), note(480, 67, 100, 119, 2), note(600, 69, 100, 119, 2)});
    // 10 ticks later: 10 * 40 / 120 is not whole; 30 ticks are 10 pixels.
    drag({x(60), y(60)}, {x(60) + 10, y(60)});
    const auto recs = track();
    EXPECT_EQ(recs[0].time, 30);
    // Later events keep their distance to the moved note, so each is 30 ticks later too, although
    // neither was selected.
    EXPECT_EQ(recs[1].time, 510);
    EXPECT_EQ(recs[2].time, 630);
}

// Each press of the right button while the left is held swaps the two keys of the staff position,
// so three presses end on the accidental.
TEST_F(PianoRollWindowTest, RightButtonDuringADragSwitchesToTheAccidental)
{
    open({note(0, 60, 100, 119, 2)});
    const QPoint from(x(60), y(60));
    press(from);
    moveTo(from + QPoint(40, 0));
    // The held set includes the left button, which tells the control that the drag is still going
    // on; the right release likewise leaves the left one held.
    mouse(QEvent::MouseButtonPress, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(window->control().dragRecord().data1, 61) << "C# shares C's position";
    mouse(QEvent::MouseButtonPress, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(window->control().dragRecord().data1, 60);
    mouse(QEvent::MouseButtonPress, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::RightButton, Qt::LeftButton);
    // A further move along the same line works out the key again from the staff position, and the
    // choice must survive that. 80 pixels are 240 ticks.
    moveTo(from + QPoint(80, 0));
    release(from + QPoint(80, 0));
    EXPECT_EQ(track()[0].data1, 61) << "the accidental stays chosen for the rest of the drag";
    EXPECT_EQ(track()[0].time, 240);
}

TEST_F(PianoRollWindowTest, StretchingByTheLengthHandle)
{
    open({note(0, 60, 100, 119, 2), note(960, 64, 100, 59, 2)});
    // The handle exists for the current note, so the note has to be clicked before the handle can
    // be read.
    click({x(60), y(60)});
    const QRect handle = window->control().lengthHandle();
    ASSERT_FALSE(handle.isEmpty());
    // The note's last column is 119 * 40 / 120 = 39, so the handle starts at 40 and does not cover
    // the note, where a press would move it instead.
    EXPECT_EQ(handle.left(), x(119) + 1) << "just right of the note's end";
    struct Case {
        const char *name;
        int toX;
        bool snap;
        int32_t value;
    } cases[] = {
        {"to 300 ticks with snap", x(300), true, 299},
        {"below one snap length", x(0) + 1, true, 14},
        {"to 200 ticks without snap", x(200), false, 198},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sequencer::Settings().editor.Snap = c.snap;
        // The undo of the previous case leaves no current note, so it is clicked again and the
        // handle read afresh.
        click({x(60), y(60)});
        const QRect h = window->control().lengthHandle();
        ASSERT_FALSE(h.isEmpty());
        // The height is kept constant so that the drag changes the length alone.
        drag(h.center(), {c.toX, h.center().y()});
        EXPECT_EQ(track()[0].value, c.value);
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(track()[0].value, 119);
    }
}

TEST_F(PianoRollWindowTest, EraseDeletesOnlyWhenReleasedOverTheSameNote)
{
    open({note(0, 60, 100, 119, 2), note(240, 64, 100, 119, 2)});
    window->control().popupCommand(CMD_TOOL_ERASE);
    // Pressed on one note, released on the other: nothing.
    press({x(60), y(60)});
    // Pixel 100 is tick 300, inside the second note, which covers 240 to 359. The press and the
    // release are thus both on a note, but not on the same one.
    moveTo({x(300), y(64)});
    release({x(300), y(64)});
    EXPECT_EQ(track().size(), 2u);
    click({x(300), y(64)});
    auto recs = track();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].data1, 60);
    key(Qt::Key_Z, Qt::ControlModifier);
    // Erasing is a single undo step that brings the record back.
    EXPECT_EQ(track().size(), 2u);
}

TEST_F(PianoRollWindowTest, DropsOutsideTheStaffAndAFullTrackChangeNothing)
{
    open({note(0, 60, 100, 119, 2)});
    const QPoint from(x(60), y(60));
    struct Case {
        const char *name;
        QPoint to;
    } cases[] = {
        {"left of the window (before the song's start)", {-200, y(60)}},
        {"below the window", {x(60), 900}},
        {"above the staff, into the ruler", {x(60), 2}},
        {"right of the window", {2000, y(60)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The targets differ in which limit they cross, and the release must drop the gesture in
        // each case without touching the song.
        drag(from, c.to);
        EXPECT_EQ(track()[0].time, 0);
        EXPECT_EQ(track()[0].data1, 60);
        // The tool must be back to Select after a dropped gesture, or the next press would start
        // in the wrong state.
        EXPECT_EQ(window->control().tool(), TOOL_SELECT);
    }
    // Checked once after all the cases: a cancelled move must not leave an empty step in the undo
    // list.
    EXPECT_FALSE(song.undoAvailable());
}

TEST_F(PianoRollWindowTest, DrawingOnAFullTrackIsRefused)
{
    std::vector<EventRec> full;
    // The notes start at tick 4,000, which is 1,333 pixels to the right of the visible part, so
    // the click below meets empty staff and counts as drawing.
    for (int32_t i = 0; i < song::kMaxEvents; ++i)
        full.push_back(note(4000 + i, 48, 64, 0, 2));
    open(full);
    window->control().popupCommand(CMD_TOOL_DRAW);
    click({x(240), y(64)});
    EXPECT_EQ(int32_t(track().size()), song::kMaxEvents);
    // Guards the call to back() below, which would be undefined on an empty list.
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), songtest::MessageLog::text(8025));
}

TEST_F(PianoRollWindowTest, KeysTransposeTheSelectionAndWalkTheNotes)
{
    open({note(0, 60, 100, 119, 2), {60, 0xB2, 7, 100, 0, 0}, note(120, 64, 100, 119, 2), note(240, 67, 100, 119, 2)});
    // With no current note, Tab starts at the first note of the track.
    key(Qt::Key_Tab);
    EXPECT_EQ(window->control().currentNote(), 0);
    key(Qt::Key_Tab);
    // The current note is an index into all records, not a count of notes, so stepping over the
    // controller gives 2.
    EXPECT_EQ(window->control().currentNote(), 2) << "the controller is passed over";
    key(Qt::Key_Up);
    auto recs = track();
    EXPECT_EQ(recs[2].data1, 65);
    EXPECT_EQ(recs[0].data1, 60) << "only the selection";
    EXPECT_EQ(recs[3].data1, 67);
    key(Qt::Key_PageDown);
    // Up moves by one semitone and Page Down by an octave: 65 - 12 = 53.
    EXPECT_EQ(track()[2].data1, 53);
    key(Qt::Key_Z, Qt::ControlModifier);
    // Each key press is an undo step of its own, so a single undo takes back the octave and keeps
    // the semitone.
    EXPECT_EQ(track()[2].data1, 65);
    // Undo reloads the track: without a current note, Shift+Tab takes the last event.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->control().currentNote(), 3);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->control().currentNote(), 2);
    // Nothing selected: Up changes nothing.
    song.ClearEventSelection();
    key(Qt::Key_Up);
    // With an empty selection the key must not fall back to the whole track.
    EXPECT_EQ(track()[0].data1, 60);
}

TEST_F(PianoRollWindowTest, RulerClicksSetTheSongPosition)
{
    open({note(0, 60, 100, 119, 2)});
    click({x(600) + 1, 3}, Qt::RightButton);
    ASSERT_EQ(frame.positions.size(), 1u);
    // The click is at pixel 201, and 201 * 3 = 603: a single click takes the exact time without
    // snapping. The double click below goes down to the measure that holds 603, which starts at
    // 480.
    EXPECT_EQ(frame.positions.back(), 603) << "the time under the pointer";
    mouse(QEvent::MouseButtonDblClick, {x(600) + 1, 3}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(frame.positions.back(), 480) << "the start of the second measure";
    // Following the play position does not send the position back.
    frame.positions.clear();
    window->notify(kPlayCursor, 1, 4 * 480);
    // Measures count from zero here, so 4 * 480 is the start of measure 4, which lies outside the
    // four measures shown and makes the view follow.
    EXPECT_EQ(window->control().leftMeasure(), 4);
    // If following reported a position, the transport would be told to move by its own progress.
    EXPECT_TRUE(frame.positions.empty());
}

TEST_F(PianoRollWindowTest, PopupShowsTheToolAndTheChoices)
{
    open({note(0, 60, 100, 119, 2)});
    click({300, 200}, Qt::MiddleButton);
    click({300, 200}, Qt::MiddleButton);
    EXPECT_EQ(window->control().chosenTool(), TOOL_ERASE);
    window->control().openPopup({300, 200});
    QMenu *menu = window->control().popupMenu();
    // Searches submenus depth first and compares the command id kept in each action's data. An id
    // that is not in the menu gives null, so the checks below depend on each entry being there.
    const auto find = [menu](int id) -> QAction * {
        std::function<QAction *(QMenu *)> walk = [&](QMenu *m) -> QAction * {
            for (QAction *a : m->actions()) {
                // An action that opens a submenu is searched through and not compared itself, so
                // its own data cannot be mistaken for a command.
                if (a->menu()) {
                    if (QAction *f = walk(a->menu()))
                        return f;
                } else if (a->data().toInt() == id) {
                    return a;
                }
            }
            return nullptr;
        };
        return walk(menu);
    };
    EXPECT_TRUE(find(CMD_TOOL_ERASE)->isChecked());
    EXPECT_FALSE(find(CMD_TOOL_SELECT)->isChecked());
    EXPECT_TRUE(find(CMD_SNAP_TO_FIRST + 5)->isChecked()) << "snap 15 ticks: a thirty-second";
    EXPECT_TRUE(find(CMD_LENGTH_FIRST + 2)->isChecked()) << "quarter notes";
    EXPECT_TRUE(find(CMD_KEY_OF)->isChecked());
    menu->close();
    // Triggering the entry exercises the path from menu to control to window: the spelling changes
    // and the key field must be rewritten with it.
    find(CMD_FLATS)->trigger();
    EXPECT_EQ(window->control().spelling(), Spelling::Flats);
    EXPECT_EQ(window->keyField()->text(), QStringLiteral("Flats"));
}

TEST_F(PianoRollWindowTest, ZoomSpinsStepWithinTheirRanges)
{
    open({note(0, 60, 100, 119, 2)});
    auto &e = sequencer::Settings().editor;
    std::vector<int> heights;
    for (int i = 0; i < 6; ++i) {
        window->verticalZoomCode(1, 0);
        heights.push_back(e.NoteY);
    }
    // The height goes up by 2 from its default of 5 and stays at 11 however often the spin is
    // pressed.
    EXPECT_EQ(heights, (std::vector<int>{7, 9, 11, 11, 11, 11}));
    // Code 5 sets a position directly, and one outside the range is held at the nearest end: 0
    // becomes 3 here, and 40 becomes 32 for the horizontal zoom.
    window->verticalZoomCode(5, 0);
    EXPECT_EQ(e.NoteY, 3);
    window->horizontalZoomCode(0, 0);
    // A smaller NoteX means wider beats, since a beat is the width divided by NoteX: at 32 it is
    // 640 / 32 = 20 pixels.
    EXPECT_EQ(e.NoteX, 15);
    window->horizontalZoomCode(5, 40);
    EXPECT_EQ(e.NoteX, 32);
    EXPECT_EQ(window->control().layout().pixelsPerBeat(), 20);
    // Marks the settings as changed; the zoom is kept in them and not in the window.
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
}

// Pictures that matter: a note's colour by velocity and selection, and the play cursor.
TEST_F(PianoRollWindowTest, NoteColoursAndThePlayCursor)
{
    open({note(0, 60, 127, 239, 2), note(480, 64, 0, 239, 2), note(960, 61, 127, 239, 2)});
    QImage img = grab();
    // Sampled between beat lines, inside the 5-pixel-high notes.
    const auto at = [&](int32_t t, int key) { return img.pixelColor(x(t), y(key)); };
    // The lambda refers to the image variable, so after each new grab it samples the new picture.
    EXPECT_EQ(at(60, 60), QColor(0, 0, 255)) << "velocity 127: the loud colour (blue)";
    EXPECT_EQ(at(540, 64), QColor(0, 0, 0)) << "velocity 0: the soft colour (black)";
    // C# is spelled with a sharp and lies on C's line, hence y(60) for key 61. The accidental's
    // colour replaces the loud blue its velocity would give.
    EXPECT_EQ(at(1020, 60), QColor(255, 0, 0)) << "C#, an accidental in C major: red";
    EXPECT_EQ(img.pixelColor(x(60), y(60) - 3), QColor(Qt::white)) << "one pixel above the note";
    EXPECT_EQ(img.pixelColor(x(60), y(60) - 2), QColor(Qt::black)) << "its outline";
    song.SelectEvent(0);
    img = grab();
    EXPECT_EQ(at(60, 60), QColor(255, 255, 0)) << "selected: inverted";

    // The ruler cell of measure 2 is inverted while the play position is in it.
    const QPoint inCell(x(480) + 6, 3);
    // The ruler's colour is read from the picture because it may depend on the platform's palette;
    // the later checks compare with it instead of a fixed value.
    const QColor face = img.pixelColor(inCell);
    window->notify(kPlayCursor, 1, 600);
    img = grab();
    // Time 600 lies in the second measure, 480 to 959. The mark follows the play cursor notice
    // alone, as running is still false here.
    EXPECT_EQ(img.pixelColor(inCell), QColor(255 - face.red(), 255 - face.green(), 255 - face.blue()));
    EXPECT_EQ(img.pixelColor(x(0) + 6, 3), face) << "measure 1 is not the play measure";
    frame.isRunning = true;
    // Changing the flag sends no notice, so a repaint is requested by hand for the paint code to
    // ask running() again.
    viewport()->update();
    img = grab();
    EXPECT_EQ(at(60, 60), QColor(0, 0, 255)) << "no inverted selection while playing";
    // The picture is saved for looking at and is not compared with anything.
    const QString dir = QStringLiteral(QV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    window->grab().save(dir + QStringLiteral("/piano_roll.png"));
    frame.isRunning = false;
    // A play cursor notice with 0 and -1 ends the display of the play position, so the ruler cell
    // must return to its normal colour.
    window->notify(kPlayCursor, 0, -1);
    img = grab();
    EXPECT_EQ(img.pixelColor(inCell), face);
}

} // namespace

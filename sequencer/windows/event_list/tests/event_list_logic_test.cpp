// What the Event List shows and how its view moves, without a screen.
#include <gtest/gtest.h>

#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "song_fixture.h"
#include "windows/event_list/event_list_logic.h"

using namespace windows::eventlist;
using song::EventRec;
using songtest::channelEvent;
using songtest::note;

namespace {

// Reports no output ports and refuses each cache table asked for, so loading the patch names in
// SetUp doesn't depend on the MIDI devices of the machine that runs the tests.
class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

class EventListLogic : public songtest::SongTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the settings and patch names are
        // reset on both sides while it is in place.
        SongTest::SetUp();
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
        // 120 ticks to the quarter note. The expected texts rest on this: a 4/4 measure is 480
        // ticks, and a length of 1:000 is 120 ticks.
        song.timebase = 120;
    }
    void TearDown() override
    {
        sequencer::ResetPatchNames();
        sequencer::ResetSettings();
        SongTest::TearDown();
    }
    // Adds a conductor track (tempo 120.00, 4/4 with the denominator given as a power of two),
    // then the track under test, and makes that one current, since the rows are read from the
    // current track. What notes gathered on the way is dropped. Returns the new track's slot.
    int withTrack(const std::vector<EventRec> &recs)
    {
        addTrack({songtest::tempo(0, 12000), songtest::timeSig(0, 4, 2)});
        const int slot = addTrack(recs);
        song.SetCurrentTrack(slot);
        notes.got.clear();
        return slot;
    }
    // The row from the channel column on, each field placed at its column as the window
    // draws it (right-aligned fields padded to their width).
    std::string row(int32_t index, int maxChars = 200)
    {
        std::string line;
        for (const Field &f : RowFields(song, index, maxChars)) {
            if (f.column < kChannelColumn)
                continue;
            std::string text = f.text;
            if (f.width > 0 && int(text.size()) < f.width)
                text = std::string(size_t(f.width) - text.size(), ' ') + text;
            if (int(line.size()) < f.column - kChannelColumn)
                line.resize(size_t(f.column - kChannelColumn), ' ');
            line += text;
        }
        return line;
    }
    // Reads the flags in the track's own records rather than asking the view. Comparing with a
    // one-element vector therefore also proves that no other event stayed selected.
    std::vector<int32_t> selection()
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < records(song.currentTrack).size(); ++i)
            if (records(song.currentTrack)[i].flags & song::kSelectedFlag)
                out.push_back(int32_t(i));
        return out;
    }
};

TEST_F(EventListLogic, RowsShowEachKindOfEvent)
{
    //                                        13  17       26  30  35
    struct Case {
        const char *what;
        // Values are stored raw. A note's value is its length less one, so 119 shows as 1:000 and
        // 479 as 4:000. Channels and programs count from 0 and show from 1, and a program's 255
        // means no bank. The pitch wheel joins two 7-bit halves, low one first, and subtracts
        // 8192: 0x00, 0x40 gives 8192 - 8192 = 0. Tempo is in hundredths.
        EventRec event;
        // Shifts the octave number shown: note 60 reads as C 5 with 0 and C 6 with 1.
        int middleC;
        const char *expected;
    } cases[] = {
        {"note C5", note(0, 60, 100, 119), 0, "  1 Note On  C   5  100       1:000"},
        {"note with MiddleC 1", note(0, 60, 100, 119), 1, "  1 Note On  C   6  100       1:000"},
        {"note C#5 on channel 10", note(0, 61, 7, 479, 9), 0, " 10 Note On  C#  5    7       4:000"},
        {"key pressure", channelEvent(0, 0xA1, 64, 33), 0, "  2 KeyPres  E   5   33"},
        {"controller with a name", channelEvent(0, 0xB0, 7, 100), 0, "  1 CtrlChg  100  7: Volume"},
        {"controller without a name", channelEvent(0, 0xB0, 3, 5), 0, "  1 CtrlChg    5  #3"},
        {"program without bank", channelEvent(0, 0xC0, 0, 255), 0, "  1 Pgm Chg    1      Acoustic Grand Piano"},
        {"program with bank", channelEvent(0, 0xC0, 4, 3), 0, "  1 Pgm Chg    5    3 "},
        {"channel pressure", channelEvent(0, 0xD5, 90), 0, "  6 CnlPres   90"},
        {"pitch wheel at rest", channelEvent(0, 0xE0, 0x00, 0x40), 0, "  1 PtchWhl      0"},
        {"pitch wheel down", channelEvent(0, 0xE0, 0x00, 0x00), 0, "  1 PtchWhl  -8192"},
        {"pitch wheel up", channelEvent(0, 0xE0, 0x7F, 0x7F), 0, "  1 PtchWhl   8191"},
        {"tempo", songtest::tempo(0, 12000), 0, "    Tempo     120.00"},
        {"slow tempo", songtest::tempo(0, 4005), 0, "    Tempo      40.05"},
        {"time signature", songtest::timeSig(0, 6, 3), 0, "    TimeSig  6/8"},
        {"text without data", {0, song::KIND_TEXT, 1, 0, 0, 0}, 0, "    Text     Empty"},
        {"copyright without data", {0, song::KIND_TEXT, 2, 0, 0, 0}, 0, "    \xC2\xA9       Empty"},
        {"marker without data", {0, song::KIND_TEXT, 6, 0, 0, 0}, 0, "    Marker   Empty"},
        {"System Exclusive without data", {0, song::KIND_SYSEX, 0xF0, 0, 0, 0}, 0, "    Sys Ex   Empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // withTrack adds two tracks on each call, so without the reset the tracks of earlier cases
        // would pile up.
        song.ResetSong();
        withTrack({c.event});
        sequencer::Settings().editor.MiddleC = c.middleC;
        std::string expected = c.expected;
        std::string got = row(0);
        if (std::string(c.what) == "program with bank") // the name of a bank's patch is the set's business
            got = got.substr(0, expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(EventListLogic, TimeColumnAndSpellingFollowTheSong)
{
    withTrack({note(480, 61, 100, 119)});
    const std::vector<Field> fields = RowFields(song, 0);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields[0].column, 0);
    EXPECT_EQ(fields[0].width, 12);
    EXPECT_EQ(fields[0].text, "2.1:000"); // measure 2 of 4/4 at timebase 120
    song.songKey = 4;                      // three flats
    // The row text starts at column 13 and the note name stands at column 26, hence offset 13. The
    // same note 61 reads C# where the key has no flats.
    EXPECT_EQ(row(0).substr(13, 2), "Db");
}

TEST_F(EventListLogic, DataRowsShowTheirBytes)
{
    // The track starts empty because its text and data blocks are made for a slot, which must
    // exist first.
    const int slot = withTrack({});
    song.UndoBegin(true);
    // Room for both records is made before the lock, so that recs points at storage large enough
    // for the two writes.
    song.EnsureCapacity(slot, 2);
    EventRec *recs = song.LockTrack(slot, true);
    recs[0] = textEvent(slot, 0, 3, "Bass");
    HGLOBAL b = song.NewDataBlock(slot, 12);
    uint8_t *p = song::LockDataBlock(b);
    for (int i = 0; i < 12; ++i)
        p[i] = uint8_t(0x40 + i);
    song::UnlockDataBlock(b);
    // The status byte F0 sits in the record and the block holds only the 12 bytes after it, 0x40
    // to 0x4B. The row joins them, which is why it counts 13 bytes.
    recs[1] = {0, song::KIND_SYSEX, 0xF0, 0, 0, song::blockValue(b)};
    song.tracks[size_t(slot)].eventsUsed = 2;
    song.UnlockTrack(slot, true);
    song.UndoEnd();

    EXPECT_EQ(row(0), "    TrkName  Bass");
    const std::vector<Field> text = RowFields(song, 0);
    EXPECT_TRUE(text.back().songBytes);
    EXPECT_EQ(row(1), "    Sys Ex   F0 40 41 42 43 44 45 46 47 48 49 4A 4B ");
    // A row too narrow for the whole message ends with its length.
    EXPECT_EQ(row(1, 54), "    Sys Ex   F0 40 41 42 43 \xE2\x80\xA6 (13 bytes)");
}

// With no events the cursor is -1 and no row maps to an event. Each key, a press and a direct
// cursor move must leave it so and select nothing.
TEST_F(EventListLogic, EmptyTrackHasNoCursorAndKeysDoNoHarm)
{
    withTrack({});
    EventListView view(song);
    view.setRows(10);
    view.reset();
    for (int key : {CMD_CURSOR_UP, CMD_CURSOR_DOWN, CMD_CURSOR_END, CMD_CURSOR_HOME, CMD_PAGE_UP, CMD_PAGE_DOWN})
        view.cursorKey(key);
    view.pressRow(0);
    view.moveCursor(0, true);
    EXPECT_EQ(view.cursor(), -1);
    EXPECT_EQ(view.eventOfRow(0), -1);
    EXPECT_EQ(view.maxTop(), 0);
    EXPECT_EQ(song.selCount, 0);
}

// Event i starts at tick i * step and lasts until the next one starts, so tests can turn a tick
// into an index by division. Pitches run from 40 to 79 and then repeat.
std::vector<EventRec> notesEvery(int n, int32_t step)
{
    std::vector<EventRec> out;
    for (int i = 0; i < n; ++i)
        out.push_back(note(i * step, uint8_t(40 + i % 40), 90, step - 1));
    return out;
}

TEST_F(EventListLogic, CursorKeysMoveTheSingleSelectionAndScroll)
{
    withTrack(notesEvery(40, 60));
    EventListView view(song);
    std::vector<int32_t> told;
    view.notifyFrame = [&](unsigned m, uint32_t, int32_t l) {
        if (m == song::CurrentEventChanged)
            told.push_back(l);
    };
    view.setRows(10);
    view.reset();
    // The steps run in sequence, each from the state the last one left. A page moves the cursor by
    // nine rows, one less than the window shows: from 1 to 10, then to 19. The view scrolls just
    // enough to keep the cursor in sight, so cursor 10 gives top 1. End stops at event 39 with top
    // 40 - 10 = 30.
    struct Step {
        int key;
        int32_t cursor, top;
    } steps[] = {
        {CMD_CURSOR_UP, 0, 0},     {CMD_CURSOR_DOWN, 1, 0},  {CMD_PAGE_DOWN, 10, 1}, {CMD_PAGE_DOWN, 19, 10},
        {CMD_CURSOR_END, 39, 30},  {CMD_CURSOR_DOWN, 39, 30}, {CMD_PAGE_UP, 30, 30},  {CMD_CURSOR_UP, 29, 29},
        {CMD_CURSOR_HOME, 0, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key);
        view.cursorKey(s.key);
        EXPECT_EQ(view.cursor(), s.cursor);
        EXPECT_EQ(view.top(), s.top);
        // The anchor moves along with the cursor, so a plain key never leaves a range behind.
        EXPECT_EQ(view.anchor(), s.cursor);
        EXPECT_EQ(selection(), std::vector<int32_t>{s.cursor});
        EXPECT_EQ(told.back(), s.cursor);
    }
}

TEST_F(EventListLogic, ResetStartsAtTheFirstSelectedEvent)
{
    withTrack(notesEvery(40, 60));
    song.SelectEvent(25);
    song.SelectEvent(31);
    EventListView view(song);
    view.setRows(10);
    view.notify(kSelectTrack, 0, song.currentTrack, false);
    EXPECT_EQ(view.cursor(), 25);
    EXPECT_EQ(view.top(), 25);
    // Event 25 has to be deselected first, or the reset would find it before 38.
    song.ClearEventSelection();
    song.SelectEvent(38);
    view.reset();
    EXPECT_EQ(view.top(), 30); // never past the last page
}

TEST_F(EventListLogic, MouseAndDragSelectOneEvent)
{
    withTrack(notesEvery(40, 60));
    EventListView view(song);
    view.setRows(10);
    view.reset();
    view.pressRow(3);
    EXPECT_EQ(selection(), std::vector<int32_t>{3});
    EXPECT_EQ(view.dragIndex(), 3);
    // Dragging carries the single selection along; rows 3 to 5 don't become a range.
    view.dragToRow(5);
    EXPECT_EQ(selection(), std::vector<int32_t>{5});
    // Below the window: one row a step, the selection on the last row.
    view.autoScroll(1);
    // The top moves from 0 to 1, so the last of the ten rows now shows event 1 + 9 = 10.
    EXPECT_EQ(view.top(), 1);
    EXPECT_EQ(selection(), std::vector<int32_t>{10});
    view.autoScroll(1);
    EXPECT_EQ(view.top(), 2);
    EXPECT_EQ(view.cursor(), 11);
    // Three steps up from top 2: the first two reach 0 and the third has nowhere to go. The
    // selection ends on the first row, event 0.
    view.autoScroll(-1);
    view.autoScroll(-1);
    view.autoScroll(-1);
    EXPECT_EQ(view.top(), 0);
    EXPECT_EQ(selection(), std::vector<int32_t>{0});
    view.release();
    view.pressRow(-1); // above the rows: nothing
    EXPECT_EQ(selection(), std::vector<int32_t>{0});
}

TEST_F(EventListLogic, FollowsThePlayPosition)
{
    const int slot = withTrack(notesEvery(40, 60));
    // The track's name is what makes the engine count one event more than the list, so its index
    // 26 below means event 25 here.
    std::snprintf(song.tracks[size_t(slot)].name, sizeof song.tracks[0].name, "Lead");
    EventListView view(song);
    view.setRows(10);
    view.reset();
    // Playing: the engine's index counts the name event too.
    view.notify(kPlayCursor, 0, 26, true);
    EXPECT_EQ(view.cursor(), 25);
    EXPECT_EQ(selection(), std::vector<int32_t>{25});
    // A play position outside the view goes to the top row, where a cursor key would scroll only
    // as far as needed.
    EXPECT_EQ(view.top(), 25);
    view.notify(kPlayCursor, 0, -1, true); // stopped: nothing
    EXPECT_EQ(view.cursor(), 25);
    // Stopped: a new position brings the last event before it to the top; the cursor stays.
    view.notify(kPositionChanged, 0, 630, false);
    // Events are 60 ticks apart, so the last one before tick 630 is event 10, at tick 600.
    EXPECT_EQ(view.top(), 10);
    EXPECT_EQ(view.cursor(), 25);
    view.notify(kPositionChanged, 0, 700, false); // event 11 is in view already
    EXPECT_EQ(view.top(), 10);
    view.notify(kPositionChanged, 0, 0, false);
    EXPECT_EQ(view.top(), 0);
    EXPECT_EQ(view.lastPosition(), 0);
}

TEST_F(EventListLogic, NotificationsKeepTheCursorOnTheTrack)
{
    withTrack(notesEvery(20, 60));
    EventListView view(song);
    view.setRows(10);
    view.reset();
    view.cursorKey(CMD_CURSOR_END);
    // Takes the repaint that End left pending, so that the check below sees only what the
    // insertion asked for.
    view.takeRepaint();
    view.notify(song::EventInserted, 0, 4, false);
    EXPECT_EQ(view.cursor(), 4);
    EXPECT_EQ(selection(), std::vector<int32_t>{4});
    EXPECT_TRUE(view.repaintAll());
    // A TrackChanged after an event notice keeps the view; one without resets it.
    view.cursorKey(CMD_CURSOR_END);
    view.notify(song::EventsMoved, 1, 19, false);
    view.notify(song::TrackChanged, 0, song.currentTrack, false);
    EXPECT_EQ(view.cursor(), 19);
    // A reset starts at the first selected event. Were 19 still selected, the cursor would stay
    // there and the reset wouldn't show.
    song.ClearEventSelection();
    view.notify(song::TrackChanged, 0, song.currentTrack, false);
    EXPECT_EQ(view.cursor(), 0);
    view.notify(song::CurrentEventChanged, 0, 7, false);
    EXPECT_EQ(view.cursor(), 7);
}

TEST_F(EventListLogic, DeletionPullsTheCursorBackOntoTheTrack)
{
    const int slot = withTrack(notesEvery(3, 60));
    EventListView view(song);
    view.setRows(10);
    view.reset();
    view.cursorKey(CMD_CURSOR_END);
    song.UndoBegin(true);
    song.LockTrack(slot, true);
    // Drops the last of three events while the cursor is still on index 2, which is then past the
    // end. The notice names that same index, and the view must settle on event 1, the new last
    // one.
    song.tracks[size_t(slot)].eventsUsed = 2;
    song.UnlockTrack(slot, false);
    song.UndoEnd();
    view.notify(song::EventDeleted, 0, 2, false);
    EXPECT_EQ(view.cursor(), 1);
}

} // namespace

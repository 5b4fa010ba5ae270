// The Track List's rules without a screen: column positions, cell texts, cursor moves,
// cell actions, edit commits, mute and solo, and patch assignment, on real songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "no_ports.h"
#include "song_fixture.h"
#include "windows/track_list/select_patch_logic.h"
#include "windows/track_list/track_list_logic.h"

using namespace windows::tracklist;
using songtest::channelEvent;
using songtest::note;
using songtest::tempo;
using songtest::timeSig;

namespace {

using tracklisttest::NoPorts;

// Gives each test a song plus freshly loaded patch names and default settings. Names and settings
// are shared by the whole process, so they are reset on both sides of a test.
class TrackListLogic : public songtest::SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        // The engine is a local that is gone when SetUp() returns; it serves only this load.
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
    }
    void TearDown() override
    {
        // Undoes SetUp() in reverse. Without the settings reset, a test that changes PatchBse or
        // SortPatch would alter the numbers and order seen by the next one.
        sequencer::ResetPatchNames();
        sequencer::ResetSettings();
        SongTest::TearDown();
    }

    // Conductor (4/4, 120 bpm), a piano part on channel 10 with program 5, a part on two
    // channels, an empty track.
    void smallSong()
    {
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        // Channels are stored from 0, so status 0xC9 and note channel 9 are the channel shown as
        // 10. The last note ends at 240 + 130 = 370 ticks, a little past three beats of 120.
        addTrack({channelEvent(0, 0xC9, 5, 255), note(0, 60, 100, 120, 9), note(240, 64, 100, 130, 9)}, "Piano");
        // The two notes sit on channels 0 and 1 on purpose: this is the mixed track that shows
        // "Mult" and that the patch check refuses.
        addTrack({note(0, 40, 90, 480, 0), note(480, 41, 90, 480, 1)}, "Bass");
        addTrack({}, "");
        song.SetCurrentTrack(1);
    }

    std::string text(int row, int column) { return CellText(song, row, column).text; }
};

} // namespace

TEST(TrackListColumns, PositionsWidthsLinesAndHits)
{
    // Widths 3 20 20 6 5 20 2 6 7 characters of 8 pixels, one character between columns.
    const ColumnLayout l(8);
    // Each start is the previous start plus its width plus one character: 0 + 24 + 8 = 32, then 32
    // + 160 + 8 = 200, and so on to 720.
    const int x[kColumnCount] = {0, 32, 200, 368, 424, 472, 640, 664, 720};
    for (int c = 0; c < kColumnCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(l.x(c), x[c]);
        EXPECT_EQ(l.width(c), kColumns[c].widthChars * 8);
        // The dividing line lies in the middle of the 8-pixel gap, 4 pixels after the text ends. A
        // cell reaches from just after one line to just before the next, so it is wider than its
        // text.
        EXPECT_EQ(l.border(c), x[c] + kColumns[c].widthChars * 8 + 4);
        EXPECT_EQ(l.cellLeft(c), c == 0 ? -3 : l.border(c - 1) + 1);
        EXPECT_EQ(l.cellRight(c), l.border(c) - 1);
    }
    struct Hit {
        int px, column;
    };
    // Hits count only on the text width, with the right end excluded: column 0 covers 0 to 23, the
    // gap 24 to 31 belongs to no column, and the last column ends at 775.
    for (const Hit h : {Hit{-1, -1}, Hit{0, 0}, Hit{23, 0}, Hit{24, -1}, Hit{31, -1}, Hit{32, 1}, Hit{775, 8},
                        Hit{776, -1}}) {
        SCOPED_TRACE(h.px);
        EXPECT_EQ(l.columnAt(h.px), h.column);
    }
    // Frames of 4, a scroll bar of 16, half a character, the columns up to the last end.
    EXPECT_EQ(l.windowWidth(4, 16), 8 + 16 + 4 + 776);
    // The sum is two frames of 4, the 18 passed in, eleven times the line height of 13, and two
    // more lines of 13.
    EXPECT_EQ(ColumnLayout::windowHeight(4, 18, 13), 8 + 18 + 143 + 26);
}

TEST_F(TrackListLogic, RowsShowEveryColumnAndTheNewTrackRow)
{
    smallSong();
    song.tracks[2].muted = 1;
    song.tracks[2].port = 1;
    // Four tracks plus the row for a new one.
    ASSERT_EQ(RowCount(song), 5);
    struct Row {
        int row;
        std::vector<std::string> cells; // columns 0-5, 7, 8
        std::string mute;
    };
    // Times are in beats, rounded up: the piano's 370 ticks are just over 3 beats and show 4, the
    // bass ends at 960 and shows 8. Port 1 and channel 9 are shown counted from 1, as "2" and
    // "10". The event count of the piano includes its program change.
    const Row rows[] = {
        {0, {"0", "Conductor Track", "", "none", "1", "none", "0", "2"}, "\xFC"},
        {1, {"1", "Piano", "", "10", "1", "Chorused Piano", "4", "3"}, "\xFC"},
        {2, {"2", "Bass", "", "Mult", "2", "Mult", "8", "2"}, "m"},
        {3, {"3", "", "", "none", "1", "none", "0", "0"}, "\xFC"},
        {4, {"4", "", "", "none", "1", "none", "0", "0"}, "\xFC"}, // the new-track row
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        // Pairs with the cells by position, so both must keep the same order. The mute column is
        // left out because its symbol flag is checked as well.
        const int columns[] = {COL_INDEX, COL_NAME, COL_INSTRUMENT, COL_CHAN, COL_PORT, COL_PATCH, COL_TIME, COL_EVENTS};
        song.setTimeFormat(0);
        for (size_t i = 0; i < r.cells.size(); ++i)
            EXPECT_EQ(text(r.row, columns[i]), r.cells[i]) << "column " << columns[i];
        const Cell mute = CellText(song, r.row, COL_MUTE);
        EXPECT_EQ(mute.text, r.mute);
        EXPECT_EQ(mute.symbol, r.mute != "m");
    }
    // A patch without a name in the set shows its number from PatchBse.
    song.tracks[1].bank = 3;
    // Program 5 is found in the set with its original bank but not with bank 3, so the cell falls
    // back to 5 + 1.
    EXPECT_EQ(text(1, COL_PATCH), "Patch #6");
}

// A full table of 64 tracks has no room for a new-track row, so 63 and 64 tracks both give 64
// rows. Asking for row 64, one past the table, must give an empty text.
TEST_F(TrackListLogic, RowCountStopsAtTheTableWith64Tracks)
{
    song.trackCount = 64;
    EXPECT_EQ(RowCount(song), 64);
    song.trackCount = 63;
    EXPECT_EQ(RowCount(song), 64);
    EXPECT_EQ(CellText(song, 64, COL_INDEX).text, "");
}

TEST_F(TrackListLogic, TimeColumnInBeatsOrMeasures)
{
    // Conductor: 4/4 from 0, 3/4 from tick 480 (timebase 120: measures of 480, then 360).
    addTrack({timeSig(0, 4, 2), timeSig(480, 3, 2)});
    struct Case {
        int format;
        int32_t end;
        const char *shown;
    };
    // Format 0 counts beats of 120 ticks and rounds up, so 241 gives 3. Formats 1 and 3 count
    // measures, and format 3 is one higher: 500 lies past the first measure of 480, giving 2 and
    // 3. In both, an end exactly on a bar line does not count the next measure as begun.
    const Case cases[] = {
        {0, 0, "0"},   {0, 240, "2"},   {0, 241, "3"},
        {3, 0, "1"},   {3, 480, "2"},   {3, 500, "3"},
        {1, 480, "1"}, {1, 500, "2"},
        // 840 starts measure 3 (1-based) under 3/4, although it is no multiple of 360.
        {3, 840, "3"}, {3, 841, "4"}, {1, 840, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " end " << c.end);
        song.setTimeFormat(c.format);
        // The end time is written directly, so each case needs no events of its own and only the
        // conductor's time signatures matter.
        song.tracks[0].endTime = c.end;
        EXPECT_EQ(TrackLengthText(song, 0), c.shown);
    }
}

TEST(TrackListKeys, ColumnCursorWrapsAndEnterActs)
{
    struct Case {
        Key key;
        int from, to;
        bool consumed, action;
    };
    // Moving right from column 8 wraps to 0 and left from 0 to 8. Enter asks for the cell's action
    // without being consumed, and Down comes back untouched because ListKeyDown() changes only the
    // column.
    const Case cases[] = {
        {Key::Right, 1, 2, true, false}, {Key::Right, 8, 0, true, false}, {Key::Tab, 8, 0, true, false},
        {Key::Left, 0, 8, true, false},  {Key::Left, 3, 2, true, false},  {Key::Enter, 3, 3, false, true},
        {Key::Down, 3, 3, false, false}, {Key::Other, 5, 5, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " from " << c.from);
        ListCursor cursor{2, c.from};
        const KeyOutcome out = ListKeyDown(cursor, c.key);
        EXPECT_EQ(cursor.column, c.to);
        EXPECT_EQ(cursor.row, 2);
        EXPECT_EQ(out.consumed, c.consumed);
        EXPECT_EQ(out.redrawRow, c.consumed);
        EXPECT_EQ(out.cellAction, c.action);
    }
}

TEST(TrackListKeys, ListMovesTheRowWithinItsRows)
{
    struct Case {
        Key key;
        int row, rows, page, to;
    };
    // A page moves by one row less than its size, so PageDown from 0 with a page of 5 lands on 4,
    // and results are held within the rows. A row of -1 means no row yet: Down then goes to 0. An
    // empty list always gives -1.
    const Case cases[] = {
        {Key::Up, 0, 5, 4, 0},     {Key::Up, 3, 5, 4, 2},       {Key::Down, 4, 5, 4, 4},
        {Key::Down, -1, 5, 4, 0},  {Key::PageDown, 0, 20, 5, 4}, {Key::PageDown, 18, 20, 5, 19},
        {Key::PageUp, 3, 20, 5, 0}, {Key::Home, 7, 20, 5, 0},    {Key::End, 7, 20, 5, 19},
        {Key::End, -1, 20, 5, 19}, {Key::Down, 0, 0, 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " row " << c.row);
        EXPECT_EQ(MoveCursorRow(c.key, c.row, c.rows, c.page), c.to);
    }
    ListCursor cursor{0, 4};
    MouseDown(cursor, ColumnLayout(8), 30); // the gap after "#": the cursor stays
    EXPECT_EQ(cursor.column, 4);
    // Pixel 650 falls inside the mute column, which covers 640 to 655.
    MouseDown(cursor, ColumnLayout(8), 650);
    EXPECT_EQ(cursor.column, COL_MUTE);
}

TEST(TrackListKeys, CellActions)
{
    using K = CellActionKind;
    struct Case {
        int column, code;
        bool running;
        K kind;
    };
    // The third value says whether the song is running. Mute, solo and opening the event list
    // still work then, while editing a cell and choosing a patch give None. Letters act in either
    // case, and a right double click does something only in the mute column.
    const Case cases[] = {
        {COL_MUTE, 'm', false, K::Mute},    {COL_MUTE, 'M', true, K::Mute},
        {COL_MUTE, kCodeEnter, false, K::Mute}, {COL_MUTE, kCodeDoubleClick, false, K::Mute},
        {COL_MUTE, 's', false, K::Solo},    {COL_MUTE, 'O', true, K::Solo},
        {COL_MUTE, kCodeRightDoubleClick, false, K::Solo}, {COL_MUTE, 'x', false, K::None},
        {COL_INDEX, kCodeDoubleClick, true, K::ActivateEventList}, {COL_INDEX, kCodeRightDoubleClick, false, K::None},
        {COL_NAME, '5', false, K::BeginEdit}, {COL_CHAN, kCodeEnter, false, K::BeginEdit},
        {COL_CHAN, '5', true, K::None},     {COL_NAME, kCodeRightDoubleClick, false, K::None},
        {COL_PATCH, kCodeDoubleClick, false, K::SelectPatch}, {COL_PATCH, 'a', true, K::None},
        {COL_TIME, kCodeDoubleClick, false, K::None}, {COL_EVENTS, '1', false, K::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " code " << c.code);
        EXPECT_EQ(CellAction(c.column, c.code, c.running), c.kind);
    }
    // The characters that start an action are the printable ones: both ends, '!' and '~', are in,
    // while space and 127 just outside them are not.
    EXPECT_TRUE(CharStartsAction('!'));
    EXPECT_TRUE(CharStartsAction('~'));
    EXPECT_FALSE(CharStartsAction(' '));
    EXPECT_FALSE(CharStartsAction(127));
}

TEST_F(TrackListLogic, ChannelCommitMovesEveryChannelEventAsOneUndoStep)
{
    smallSong();
    struct Case {
        const char *typed;
        int channel;
    };
    // The typed number counts from 1 and is limited to 1 to 16, so "99" is stored as 15 and "0" or
    // "-3" as 0. Text without a number counts as the lowest channel, and blanks around a number
    // are allowed.
    for (const Case c : {Case{"5", 4}, Case{"99", 15}, Case{"0", 0}, Case{"-3", 0}, Case{"abc", 0}, Case{"", 0},
                         Case{" 7 ", 6}}) {
        SCOPED_TRACE(c.typed);
        CommitEdit(song, 2, COL_CHAN, c.typed, 4);
        EXPECT_EQ(song.tracks[2].channel, c.channel);
        EXPECT_EQ(song.tracks[2].channelUse, song::CHANNELS_ONE);
        // The note status carries the channel in its low four bits, so every record has to be
        // rewritten, including the one that began on channel 1.
        for (const song::EventRec &e : records(2))
            EXPECT_EQ(e.kind, 0x90 | c.channel);
        EXPECT_EQ(text(2, COL_CHAN), std::to_string(c.channel + 1));
    }
    // Undo brings back the last commit's channel ...
    song.Undo();
    // The last commit, " 7 ", moved the notes to 0x96 and the one before had left them at 0x90. A
    // single undo has to bring back both notes together.
    for (const song::EventRec &e : records(2))
        EXPECT_EQ(e.kind, 0x90);
    // ... and a track without channel events keeps the assigned channel.
    CommitEdit(song, 3, COL_CHAN, "12", 4);
    // With no events to carry the channel, it is kept on the track itself and marked as assigned,
    // and the cell still shows it.
    EXPECT_EQ(song.tracks[3].channelUse, song::CHANNELS_ASSIGNED);
    EXPECT_EQ(text(3, COL_CHAN), "12");
}

TEST_F(TrackListLogic, NamePortAndNewRowCommits)
{
    smallSong();
    // Drops the notifications sent while the song was built, so the counts below belong to the
    // commits alone.
    notes.got.clear();
    CommitEdit(song, 1, COL_NAME, "Piano", 4); // unchanged: nothing happens
    EXPECT_EQ(notes.count(song::TrackChanged), 0);
    song.songDirty = 0;
    CommitEdit(song, 1, COL_NAME, std::string(40, 'x'), 4);
    // Names are cut to 32 characters: 40 were typed.
    EXPECT_EQ(std::string(song.tracks[1].name), std::string(32, 'x'));
    EXPECT_EQ(notes.count(song::TrackChanged), 1);
    EXPECT_EQ(song.songDirty, 1);
    CommitEdit(song, 1, COL_INSTRUMENT, "Grand", 4);
    EXPECT_STREQ(song.tracks[1].instrument, "Grand");
    EXPECT_EQ(song.tracks[1].eventCount, 3) << "statistics still come from the events";

    struct Port {
        const char *typed;
        int ports, port;
    };
    // The second value is the number of ports available, which limits the result: "3" gives port 2
    // with four ports but 1 with two. With no ports the result is 0, not -1, and text that is no
    // number also gives 0.
    for (const Port p : {Port{"3", 4, 2}, Port{"3", 2, 1}, Port{"16", 0, 0}, Port{"x", 4, 0}, Port{"99", 16, 15}}) {
        SCOPED_TRACE(p.typed);
        CommitEdit(song, 1, COL_PORT, p.typed, p.ports);
        EXPECT_EQ(song.tracks[1].port, p.port);
    }

    // The new-track row takes the edit but nothing is written into the empty slot.
    const int count = song.trackCount;
    // Row 4 is the first free slot after the four tracks. Each editable column is tried, and
    // neither the track count nor the slot's name or channel use may change.
    for (int column : {COL_NAME, COL_INSTRUMENT, COL_CHAN, COL_PORT})
        CommitEdit(song, count, column, "3", 4);
    EXPECT_EQ(song.trackCount, count);
    EXPECT_EQ(song.tracks[size_t(count)].name[0], 0);
    EXPECT_EQ(song.tracks[size_t(count)].channelUse, 0);
}

TEST_F(TrackListLogic, SoloAndItsUndoing)
{
    smallSong(); // four tracks, none muted
    struct Step {
        int solo;
        std::vector<int16_t> muted;
    };
    // The steps run on the same song, each starting from the mutes the previous one left. Solo
    // looks only at the other tracks: in the last step track 1 is muted too, but since all others
    // are muted everything plays again.
    const Step steps[] = {
        {2, {1, 1, 0, 1}}, // others played: only track 2 stays audible
        {2, {0, 0, 0, 0}}, // all others were muted: everything plays again
        {4, {1, 1, 1, 1}}, // the new-track row: every track muted, the empty slot untouched
        {1, {0, 0, 0, 0}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.solo);
        Solo(song, s.solo);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(song.tracks[size_t(i)].muted, s.muted[size_t(i)]) << "track " << i;
        EXPECT_EQ(song.tracks[4].muted, 0);
    }
    song.tracks[0].muted = 1;
    // All four flags change here: track 0 goes from muted to audible and the other three from
    // audible to muted. All four indices are returned.
    EXPECT_EQ(Solo(song, 0), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TrackListLogic, SelectionAndPatchChecks)
{
    smallSong();
    struct Case {
        int row;
        bool track, anyRow;
        int next;
        unsigned message;
    };
    // With four tracks, row 4 is the new-track row, accepted only when the last argument of
    // CursorRowIsTrack() is true, and row 5 is beyond the list. Message 8043 comes back for a row
    // that is no track, 8044 for the bass part on two channels, and 0 when a patch may be
    // assigned, even to the empty track.
    const Case cases[] = {
        {-1, false, false, -1, 8043}, {4, false, true, -1, 8043}, {5, false, false, -1, 8043},
        {2, true, true, 2, 8044},     {1, true, true, 1, 0},       {3, true, true, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const ListCursor cursor{c.row, 5};
        EXPECT_EQ(CursorRowIsTrack(song, cursor, false), c.track);
        EXPECT_EQ(CursorRowIsTrack(song, cursor, true), c.anyRow);
        // Starting from -1 gives the cursor's track, and passing that track back gives -1, which
        // ends a loop over the selection after one round.
        EXPECT_EQ(NextSelectedTrack(song, cursor, -1), c.next);
        if (c.next >= 0) {
            EXPECT_EQ(NextSelectedTrack(song, cursor, c.next), -1);
        }
        EXPECT_EQ(CheckPatchAssignment(song, cursor), c.message);
    }
}

TEST_F(TrackListLogic, AssignPatchKeepsOneProgramChange)
{
    smallSong();
    // Piano: two more program changes after the first; they go, the first takes the patch.
    addTrack({note(0, 60, 90, 10, 3), channelEvent(10, 0xC3, 1, 255), channelEvent(20, 0xC3, 2, 255),
              note(30, 61, 90, 10, 3)});
    // AssignPatch() gets no patch argument: it takes the patch and bank from the track, so they
    // are set first. Its changes to the events are made between UndoBegin() and UndoEnd().
    song.tracks[4].patch = 40;
    song.tracks[4].bank = 255;
    song.UndoBegin(false);
    EXPECT_EQ(AssignPatch(song, 4), 0);
    song.UndoEnd();
    std::vector<song::EventRec> r = records(4);
    // Four events become three: the program change at tick 20 is gone, and the one at tick 10
    // stays between the two notes with its program changed from 1 to 40.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].kind, 0xC3);
    EXPECT_EQ(r[1].data1, 40);
    EXPECT_EQ(r[2].kind, 0x93);
    EXPECT_EQ(text(4, COL_PATCH), "Violin");

    // Bass part on one channel without a program change gets one at 0, before its notes.
    CommitEdit(song, 2, COL_CHAN, "3", 4);
    song.tracks[2].patch = 73;
    song.tracks[2].bank = 255;
    song.UndoBegin(false);
    EXPECT_EQ(AssignPatch(song, 2), 0);
    song.UndoEnd();
    r = records(2);
    // The two notes plus the new program change. It uses the track's channel, typed as 3 and
    // stored as 2, hence 0xC2, and must come before the note at the same time 0 for that note to
    // sound with the new patch.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].time, 0);
    EXPECT_EQ(r[0].kind, 0xC2);
    EXPECT_EQ(r[0].data1, 73);
    EXPECT_EQ(r[1].kind, 0x92);
    EXPECT_EQ(text(2, COL_PATCH), "Flute");
    // Takes back only the inserted program change, leaving the two notes.
    song.Undo();
    EXPECT_EQ(records(2).size(), 2u);
}

TEST_F(TrackListLogic, SelectPatchChoiceFollowsListAndNumber)
{
    // Set before the choice is made, although the choice reads the base afresh on each call. The
    // number range becomes 1 to 128 for programs 0 to 127.
    sequencer::Settings().editor.PatchBse = 1;
    sequencer::TextPatchList list;
    SelectPatchChoice choice(list, 0, 0, song::kSeveralPatches, 255); // starts as program 0
    EXPECT_EQ(choice.patch(), 0);
    EXPECT_EQ(choice.numberMinimum(), 1);
    EXPECT_EQ(choice.numberMaximum(), 128);
    EXPECT_EQ(choice.number(), 1);
    ASSERT_EQ(list.count(), 128);
    EXPECT_EQ(list.items[0], "Acoustic Grand Piano"); // the set's order
    EXPECT_EQ(list.selected, 0);

    choice.numberChanged(74); // program 73
    EXPECT_EQ(list.text(list.selected), "Flute");
    choice.numberChanged(10); // shown as 10: program 9
    EXPECT_EQ(list.text(list.selected), "Glockenspiel");

    // Stands for a user's pick. The plain text list sends no signal, so the test calls
    // nameChosen() itself, as the dialog does when the selection changes. In the set's order, row
    // 40 is program 40, shown as 41.
    list.setCurrent(40);
    ASSERT_TRUE(choice.nameChosen());
    EXPECT_EQ(choice.patch(), 40);
    EXPECT_EQ(choice.number(), 41);

    // Picking names and numbers must leave the settings unchanged; only the sort switch marks them
    // for saving.
    EXPECT_FALSE(sequencer::Settings().SettingsDirty);
    choice.toggleSort();
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    EXPECT_EQ(sequencer::Settings().editor.SortPatch, 1);
    EXPECT_EQ(list.items[0], "Accordion");
    EXPECT_TRUE(std::is_sorted(list.items.begin(), list.items.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    // Sorting moves the name to another row, so the selection has to be found again by patch and
    // bank and not by its old index 40.
    EXPECT_EQ(list.text(list.selected), "Violin") << "the current patch stays selected";
}

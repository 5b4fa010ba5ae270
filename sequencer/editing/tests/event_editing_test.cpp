// The event-editing routines on a song built in code, with the user's answers scripted.
#include <gtest/gtest.h>

#include "editing/event_editing.h"
#include "scripted_dialogs.h"
#include "settings/settings.h"
#include "song_fixture.h"

namespace {

using editing::EventEditor;
using editingtest::ScriptedDialogs;
using song::EventRec;
using songtest::channelEvent;
using songtest::note;

// Fixture that points an EventEditor at the inherited song and at scripted dialogs. A test builds
// a track, sets the answers, calls the editor and then compares the records, the logged
// notifications and the undo state.
class EditingTest : public songtest::SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        // The settings outlive a single test, and some tests write Dotted, Triplet or RelStart.
        // Resetting them before and after keeps one test from changing the result of another.
        sequencer::ResetSettings();
        // A beat of 120 ticks is what the expected lengths below rest on, such as 60 for an eighth
        // note or 119 stored for a prepared note.
        song.timebase = 120;
    }
    void TearDown() override
    {
        sequencer::ResetSettings();
        SongTest::TearDown();
    }
    // A conductor track and one track holding the records, made current.
    int withTrack(const std::vector<EventRec> &recs)
    {
        // The conductor goes in first, so in an empty song the records under test land in a later
        // slot and are edited as an ordinary track.
        addTrack({songtest::tempo(0, 12000), songtest::timeSig(0, 4, 2)});
        const int slot = addTrack(recs);
        song.SetCurrentTrack(slot);
        // Drops the notifications caused by building the song, so that later counts cover the edit
        // alone.
        notes.got.clear();
        return slot;
    }
    void select(std::initializer_list<int32_t> indexes)
    {
        // Starts from an empty selection, so a second call in the same test replaces the first
        // one's choice instead of adding to it.
        song.ClearEventSelection();
        for (int32_t i : indexes)
            song.SelectEvent(i);
        notes.got.clear();
    }
    std::vector<int32_t> times(int track)
    {
        std::vector<int32_t> out;
        for (const EventRec &e : records(track))
            out.push_back(e.time);
        return out;
    }
    // Declared before the editor, which keeps a pointer to it, so it is built first and destroyed
    // last.
    ScriptedDialogs dialogs;
    EventEditor editor{song, &dialogs};
};

// The sixty-fourth rows show why there is a single division. At 120 ticks a beat the plain length
// is 480 / 64 = 7. The triplet is 960 / 192 = 5, where two thirds of the truncated 7 would give 4.
// The dotted one is 1440 / 128 = 11, where 7 plus its half would give 10.
TEST(NoteLength, DividesOnceAfterDottedAndTriplet)
{
    struct Case {
        int k;
        bool dotted, triplet;
        int32_t expected;
    } cases[] = {
        {0, false, false, 480}, {2, false, false, 120}, {2, true, false, 180}, {2, false, true, 80},
        {2, true, true, 120},   {3, false, false, 60},  {3, true, false, 90},  {3, false, true, 40},
        {6, false, false, 7},   {6, false, true, 5},    {6, true, false, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " dotted " << c.dotted << " triplet " << c.triplet);
        EXPECT_EQ(editing::NoteLength(c.k, 120, c.dotted, c.triplet), c.expected);
    }
}

// Eighth Note on the first of three notes lays the next ones out after it.
TEST_F(EditingTest, NoteValueMovesTheFollowingEventsToTheNoteEnd)
{
    // Command 134 is note value 3, an eighth of 60 ticks, stored as 59 because a record holds its
    // length less one. The second note moves from 240 to 60, and the third moves by the same -180,
    // from 480 to 300. Dotted gives 90 and a shift of -150, triplet 40 and a shift of -200.
    struct Case {
        bool dotted, triplet;
        int32_t duration;
        std::vector<int32_t> times;
    } cases[] = {
        {false, false, 59, {0, 60, 300}},
        {true, false, 89, {0, 90, 330}},
        {false, true, 39, {0, 40, 280}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dotted " << c.dotted << " triplet " << c.triplet);
        // Each case needs the original times and an empty undo history, so the song is built anew.
        song.ResetSong();
        const int slot = withTrack({note(0, 60, 90, 239), note(240, 62, 90, 239), note(480, 64, 90, 239)});
        select({0});
        sequencer::Settings().editor.Dotted = c.dotted;
        sequencer::Settings().editor.Triplet = c.triplet;
        editor.SetNoteValue(0, 134);
        const auto recs = records(slot);
        EXPECT_EQ(recs[0].value, c.duration);
        EXPECT_EQ(times(slot), c.times);
        EXPECT_EQ(recs[1].value, 239); // the others keep their lengths
        EXPECT_GE(notes.count(song::EventsMoved), 1);
        EXPECT_EQ(notes.count(song::TrackChanged), 1);
        EXPECT_EQ(std::get<2>(notes.got.back()), 0); // CurrentEventChanged(0) comes last
        EXPECT_EQ(std::get<0>(notes.got.back()), unsigned(song::CurrentEventChanged));
        // A single Undo must bring back both the length and the moved times, which shows that they
        // were changed in one step.
        song.Undo();
        EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 240, 480}));
        EXPECT_EQ(records(slot)[0].value, 239);
    }
}

TEST_F(EditingTest, DurationAsksTheLengthAndLeavesOtherEventsAlone)
{
    const int slot = withTrack({channelEvent(0, 0xC0, 5), note(10, 60, 90, 99), note(500, 62, 90, 9)});
    // The first round answers Cancel. The question is still recorded, so the proposed length can
    // be checked although nothing changes.
    dialogs.lengthAnswer = -1;
    editor.SetDuration(1, -1);
    ASSERT_EQ(dialogs.lengthQuestions.size(), 1u);
    EXPECT_EQ(dialogs.lengthQuestions[0].proposed, 100); // duration + 1
    EXPECT_FALSE(dialogs.lengthQuestions[0].rest);
    EXPECT_FALSE(song.undoAvailable()); // Cancel: no undo step

    dialogs.lengthAnswer = 30;
    editor.SetDuration(1, -1);
    EXPECT_EQ(records(slot)[1].value, 29);
    // The note starts at 10 and now lasts 30 ticks, so the next event moves from 500 to 40. The
    // program change before it stays at 0.
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 10, 40}));

    // A program change has no length: nothing asked, nothing changed.
    editor.SetDuration(0, -1);
    // Still the two questions from above: the call on the program change added none.
    EXPECT_EQ(dialogs.lengthQuestions.size(), 2u);
    // Without dialogs, asking does nothing; a given length still works.
    EventEditor headless(song, nullptr);
    headless.SetDuration(1, -1);
    EXPECT_EQ(records(slot)[1].value, 29);
    // The last event has nothing after it to move, so only its own length changes, with 5 stored
    // as 4.
    headless.SetDuration(2, 5);
    EXPECT_EQ(records(slot)[2].value, 4);
}

TEST_F(EditingTest, RestProposesTheGapAndDelaysTheRest)
{
    const int slot = withTrack({note(100, 60, 90, 9), note(200, 62, 90, 9), note(230, 64, 90, 9)});
    dialogs.lengthAnswer = 50;
    editor.InsertRest(0);
    // With no event before it, the gap is measured from time 0, so the note at 100 proposes 100.
    EXPECT_EQ(dialogs.lengthQuestions.at(0).proposed, 100); // first event: its own time
    EXPECT_TRUE(dialogs.lengthQuestions.at(0).rest);
    EXPECT_EQ(times(slot), (std::vector<int32_t>{150, 250, 280}));
    editor.InsertRest(2);
    EXPECT_EQ(dialogs.lengthQuestions.at(1).proposed, 30); // the gap to the event before
    // Only the event at index 2 is delayed, from 280 to 330. The ones before the rest keep their
    // times.
    EXPECT_EQ(times(slot), (std::vector<int32_t>{150, 250, 330}));
    dialogs.lengthAnswer = -1;
    editor.InsertRest(1);
    EXPECT_EQ(times(slot), (std::vector<int32_t>{150, 250, 330}));
    // The cancelled rest left no undo step, so this takes back the second rest and leaves the
    // first in place.
    song.Undo();
    EXPECT_EQ(times(slot), (std::vector<int32_t>{150, 250, 280}));
}

TEST_F(EditingTest, ChordWithOneEventPullsItAndTheRestBack)
{
    const int slot = withTrack({note(0, 60, 90, 9), note(100, 62, 90, 9), note(130, 64, 90, 9), note(200, 65, 90, 9)});
    select({2});
    editor.MakeChord();
    // The selected note goes from 130 to 100, the time of the one before it, and the last follows
    // by the same -30, from 200 to 170.
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 100, 100, 170}));
    // At equal times the order is kept, so the moved note stays at index 2, behind the one it
    // joined.
    EXPECT_EQ(records(slot)[2].data1, 64);
    select({0});
    editor.MakeChord(); // the first event goes to 0, where it is already
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 100, 100, 170}));
}

TEST_F(EditingTest, ChordWithSeveralEventsMovesOnlyTheSelected)
{
    const int slot =
        withTrack({note(0, 60, 90, 9), note(100, 62, 90, 9), note(150, 64, 90, 9), note(200, 65, 90, 9), note(300, 67, 90, 9)});
    // The selection has a gap at index 2, so the notes at 200 and 300 must pass the unselected one
    // at 150 to reach time 100.
    select({1, 3, 4});
    editor.MakeChord();
    const auto recs = records(slot);
    // Three notes share time 100 in their former order, and the unselected one ends up last
    // without having moved in time.
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 100, 100, 100, 150}));
    EXPECT_EQ(recs[1].data1, 62);
    EXPECT_EQ(recs[2].data1, 65);
    EXPECT_EQ(recs[3].data1, 67);
    EXPECT_EQ(recs[4].data1, 64); // unselected: kept its time
    // The selected bit travels inside each record, so re-sorting must leave the count as it was.
    EXPECT_EQ(song.selCount, 3);
}

// Editing a note's time: alone to its sorted place, or with everything after it.
TEST_F(EditingTest, EditedTimeMovesTheEventOrEverythingAfterIt)
{
    // The note at 480 is set to 240 in both cases. With RelStart off it moves alone, passing the
    // note at 360, and 600 stays. With it on, the last note shifts by the same -240, from 600 to
    // 360, where it ties with the unmoved key 62 and stays behind it.
    struct Case {
        bool relStart;
        std::vector<int32_t> times;
        std::vector<uint8_t> keys;
    } cases[] = {
        {false, {0, 240, 360, 600}, {60, 64, 62, 65}},
        {true, {0, 240, 360, 360}, {60, 64, 62, 65}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relStart ? "Shift Following Events on" : "off");
        song.ResetSong();
        const int slot = withTrack({note(0, 60, 90, 9), note(360, 62, 90, 9), note(480, 64, 90, 9), note(600, 65, 90, 9)});
        sequencer::Settings().editor.RelStart = c.relStart;
        dialogs.edit = [](editing::EditBuffer &b) { b.event.time = 240; };
        editor.EditEvent(2);
        EXPECT_EQ(times(slot), c.times);
        std::vector<uint8_t> keys;
        for (const EventRec &e : records(slot))
            keys.push_back(e.data1);
        EXPECT_EQ(keys, c.keys);
        EXPECT_FALSE(dialogs.edited.back().inserting);
        // The buffer keeps the record as it was before the edit, so a dialog can compare against
        // the old time.
        EXPECT_EQ(dialogs.edited.back().original.time, 480);
    }
}

TEST_F(EditingTest, EditReplacesTextDataAndKeepsTheType)
{
    // The track is made empty first because textEvent needs its slot to store the text. The record
    // is then written by hand under the lock.
    const int slot = withTrack({});
    const EventRec text = textEvent(slot, 0, 1, "old");
    song.UndoBegin(true);
    // Room must exist before the lock is taken and record 0 is written. eventsUsed is raised
    // afterwards to make the record count.
    song.EnsureCapacity(slot, 1);
    EventRec *recs = song.LockTrack(slot, true);
    recs[0] = text;
    song.tracks[size_t(slot)].eventsUsed = 1;
    song.UnlockTrack(slot, true);
    song.UndoEnd();

    dialogs.edit = [](editing::EditBuffer &b) {
        b.event.kind = 0x90; // a dialog cannot turn text into a note
        b.event.data1 = 5;   // lyric
        b.hasNewData = true;
        b.newData = {'n', 'e', 'w', 0};
    };
    editor.EditEvent(0);
    // The dialog receives the old data with its terminating zero.
    EXPECT_EQ(dialogs.edited.at(0).oldData, (std::vector<uint8_t>{'o', 'l', 'd', 0}));
    const EventRec e = records(slot)[0];
    EXPECT_EQ(e.kind, song::KIND_TEXT);
    EXPECT_EQ(e.data1, 5);
    // The explicit length keeps the terminating zero in the comparison; a plain literal would stop
    // before it.
    EXPECT_EQ(songtest::blockText(song::blockOf(e)), std::string("new\0", 4));
    // One block means that the old text was released when the new one was stored.
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(slot)].subHeap), 1u);
    song.Undo();
    // Undo has to restore the old block's contents as well as the record, since the edit replaced
    // both.
    EXPECT_EQ(songtest::blockText(song::blockOf(records(slot)[0])), std::string("old\0", 4));
}

TEST_F(EditingTest, CancelledDialogsChangeNothing)
{
    const int slot = withTrack({note(0, 60, 90, 9)});
    const auto before = records(slot);
    // An unset edit function makes the scripted dialog answer Cancel after recording the buffer.
    dialogs.edit = nullptr;
    editor.EditEvent(0);
    // Choosing a type gets as far as the event dialog, which is then cancelled. The later answer
    // of -1 stops at the type question.
    dialogs.typeAnswer = 0x9;
    EXPECT_EQ(editor.InsertEvent(0), -1);
    dialogs.typeAnswer = -1;
    EXPECT_EQ(editor.InsertEvent(0), -1);
    EXPECT_EQ(dialogs.edited.size(), 2u); // the type was asked twice, the event once
    EXPECT_EQ(records(slot).size(), before.size());
    EXPECT_FALSE(song.undoAvailable());
    EXPECT_EQ(notes.count(song::TrackChanged), 0);
}

TEST_F(EditingTest, InsertOffersTheTypesTheTrackMayHold)
{
    // One bit per type nibble: 0, 1 and 2, then 9 to 14, and 15 from the second term. channelTypes
    // is the middle group, 9 to 14.
    constexpr uint16_t all = 0x7E07 | 0x8000;
    constexpr uint16_t channelTypes = 0x7E00;
    addTrack({songtest::tempo(0, 12000)});
    addTrack({note(0, 60, 90, 9)});
    // A track loses bits 0 and 1, and a conductor without channel events loses 9 to 14. If the
    // last choice is among the lost bits, another type is preselected: 9 on a track, 0 on the
    // conductor.
    struct Case {
        const char *what;
        int track;
        bool conductorHasChannelEvents;
        int lastChoice; // type chosen before, to see the fall-back
        uint16_t enabled;
        int preselected;
    } cases[] = {
        {"a track", 1, false, 0x9, all & ~0x3, 0x9},
        {"a track after a tempo choice", 1, false, 0x0, all & ~0x3, 0x9},
        {"conductor without channel events", 0, false, 0x9, all & ~channelTypes, 0x0},
        {"conductor with channel events", 0, true, 0x9, all, 0x9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.conductorHasChannelEvents) {
            song.UndoBegin(true);
            // Overwrites the conductor's tempo record with a controller event. The change stays in
            // the song, so this case has to come last.
            song.LockTrack(0, true)[0] = channelEvent(0, 0xB0, 7, 100);
            song.UnlockTrack(0, true);
            song.UndoEnd();
        }
        song.SetCurrentTrack(c.track);
        // A new editor for each case starts with 9 as the last chosen type, whatever the case
        // before it chose.
        EventEditor ed(song, &dialogs);
        if (c.lastChoice != 0x9) {
            // Make the last choice: a Search remembers it for Insert too.
            dialogs.typeAnswer = c.lastChoice;
            ed.SearchEvent(0, 0);
        }
        // Forgets the question asked by the Search above, so that the one counted below belongs to
        // InsertEvent.
        dialogs.typeQuestions.clear();
        dialogs.typeAnswer = -1;
        ed.InsertEvent(0);
        ASSERT_EQ(dialogs.typeQuestions.size(), 1u);
        EXPECT_FALSE(dialogs.typeQuestions[0].searching);
        EXPECT_EQ(dialogs.typeQuestions[0].enabled, c.enabled);
        EXPECT_EQ(dialogs.typeQuestions[0].preselected, c.preselected);
        // A type that is not offered is refused even if answered.
        if (!(c.enabled & 1)) {
            dialogs.typeAnswer = 0x0;
            // The edit would be accepted, so a result of -1 can come only from refusing the type
            // and not from a cancelled dialog.
            dialogs.edit = [](editing::EditBuffer &) {};
            EXPECT_EQ(ed.InsertEvent(0), -1);
            dialogs.edit = nullptr;
        }
    }
}

// The event prepared for each type, from a neighbour of another type and of the same type.
TEST_F(EditingTest, InsertPreparesTheTypesDefaults)
{
    // From another type, the new event takes the neighbour's time, and a channel event its channel
    // too: 0xB3 leads to a note of kind 0x93. Data bytes carry over where the type can use them,
    // while a note gets velocity 64 and a beat of 119, and a pitch wheel starts at its centre,
    // 0x00 and 0x40.
    struct Case {
        int type;
        EventRec neighbour;
        EventRec expected; // flags always 0
    } cases[] = {
        {0x9, channelEvent(50, 0xB3, 7, 100), {50, 0x93, 7, 64, 0, 119}},
        {0xB, note(50, 61, 90, 9, 2), {50, 0xB2, 61, 90, 0, 0}},
        {0xC, note(50, 61, 90, 9, 2), {50, 0xC2, 61, 255, 0, 0}},
        {0xE, note(50, 61, 90, 9, 2), {50, 0xE2, 0x00, 0x40, 0, 0}},
        {0xD, note(50, 61, 90, 9, 2), {50, 0xD2, 61, 90, 0, 0}},
        {0x2, note(50, 61, 90, 9, 2), {50, song::KIND_TEXT, 1, 0, 0, 0}},
        {0xF, note(50, 61, 90, 9, 2), {50, song::KIND_SYSEX, 0xF0, 0, 0, 0}},
        // Same type: a copy of the neighbour.
        {0x9, note(50, 61, 90, 9, 2), {50, 0x92, 61, 90, 0, 9}},
        {0xC, channelEvent(50, 0xC4, 12, 3), {50, 0xC4, 12, 3, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " neighbour kind " << int(c.neighbour.kind));
        song.ResetSong();
        EventRec neighbour = c.neighbour;
        // The neighbour is selected so that the check for flags 0 shows the bit is not inherited,
        // even when the whole record is copied.
        neighbour.flags = song::kSelectedFlag;
        withTrack({neighbour});
        dialogs.typeAnswer = c.type;
        // Cancelling is enough here, because the buffer is recorded before the answer, and the
        // prepared event is what the test looks at.
        dialogs.edit = nullptr;
        dialogs.edited.clear();
        editor.InsertEvent(0);
        ASSERT_EQ(dialogs.edited.size(), 1u);
        const EventRec e = dialogs.edited[0].event;
        EXPECT_EQ(e.time, c.expected.time);
        EXPECT_EQ(e.kind, c.expected.kind);
        EXPECT_EQ(e.data1, c.expected.data1);
        EXPECT_EQ(e.data2, c.expected.data2);
        EXPECT_EQ(e.flags, 0);
        EXPECT_EQ(e.value, c.expected.value);
        EXPECT_TRUE(dialogs.edited[0].inserting);
    }
}

TEST_F(EditingTest, InsertInConductorPreparesTempoAndTimeSignature)
{
    // The tempo of zero checks that a copied neighbour is corrected: the prepared value is 12000,
    // which is 120 in hundredths.
    addTrack({songtest::tempo(100, 0), songtest::timeSig(200, 3, 3)});
    song.SetCurrentTrack(0);
    // Index -1 has no neighbour, so its event starts at time 0. The third case copies a signature
    // of the same type, keeping 3 and 3, while the second starts from a tempo and gets 4 and 2.
    // Every insertion is cancelled, so the indexes stay valid from case to case.
    struct Case {
        int type;
        int32_t index;
        EventRec expected;
    } cases[] = {
        {0x0, 0, {100, song::KIND_TEMPO, 0, 0, 0, 12000}}, // a zero tempo becomes 120
        {0x1, 0, {100, song::KIND_TIME_SIG, 4, 2, 0, 0}},
        {0x1, 1, {200, song::KIND_TIME_SIG, 3, 3, 0, 0}},
        {0x0, -1, {0, song::KIND_TEMPO, 0, 0, 0, 12000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.index);
        dialogs.typeAnswer = c.type;
        dialogs.edited.clear();
        editor.InsertEvent(c.index);
        const EventRec e = dialogs.edited.at(0).event;
        EXPECT_EQ(e.time, c.expected.time);
        EXPECT_EQ(e.kind, c.expected.kind);
        EXPECT_EQ(e.data1, c.expected.data1);
        EXPECT_EQ(e.data2, c.expected.data2);
        EXPECT_EQ(e.value, c.expected.value);
    }
}

TEST_F(EditingTest, InsertPutsTheEventBeforeItsNeighbourOrAtItsTime)
{
    const int slot = withTrack({note(0, 60, 90, 9), note(100, 62, 90, 9), note(200, 64, 90, 9)});
    dialogs.typeAnswer = 0xC;
    dialogs.edit = [](editing::EditBuffer &b) { b.event.data1 = 33; };
    EXPECT_EQ(editor.InsertEvent(1), 1); // same time as the neighbour: before it
    EXPECT_EQ(records(slot)[1].kind, 0xC0);
    EXPECT_EQ(records(slot)[1].time, 100);
    EXPECT_EQ(notes.count(song::EventInserted), 1);
    // The first notification after the track was built carries the index of the new event.
    EXPECT_EQ(std::get<2>(notes.got[0]), 1);
    dialogs.edit = [](editing::EditBuffer &b) { b.event.time = 150; };
    // Time 150 falls behind both events at 100, so the new one lands at index 3 although the
    // insertion started from index 0.
    EXPECT_EQ(editor.InsertEvent(0), 3); // another time: its sorted place
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 100, 100, 150, 200}));
    // Takes back the second insertion and keeps the first, as each is its own step.
    song.Undo();
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 100, 100, 200}));
}

TEST_F(EditingTest, InsertWithDataStoresIt)
{
    const int slot = withTrack({note(0, 60, 90, 9)});
    dialogs.typeAnswer = 0xF;
    dialogs.edit = [](editing::EditBuffer &b) {
        b.hasNewData = true;
        b.newData = {0x43, 0x10, 0xF7};
    };
    // The new event shares time 0 with the note and goes before it, hence index 0.
    EXPECT_EQ(editor.InsertEvent(0), 0);
    const EventRec e = records(slot)[0];
    EXPECT_EQ(e.kind, song::KIND_SYSEX);
    EXPECT_EQ(songtest::blockText(song::blockOf(e)), std::string("\x43\x10\xF7"));
}

TEST_F(EditingTest, InsertIntoTheNewTrackSlotMakesATrack)
{
    addTrack({songtest::tempo(0, 12000)});
    // Slot 1 lies just past the only existing track, so there are no records yet and the insertion
    // must create the track.
    song.SetCurrentTrack(1);
    ASSERT_EQ(song.trackCount, 1);
    notes.got.clear();
    dialogs.typeAnswer = 0x9;
    dialogs.edit = [](editing::EditBuffer &b) { b.event.data1 = 72; };
    EXPECT_EQ(editor.InsertEvent(-1), 0);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(notes.count(song::SongChanged), 1);
    EXPECT_EQ(records(1).at(0).data1, 72);
    EXPECT_EQ(records(1).at(0).value, 119); // a beat
    // The track was created within the insertion's undo step, so one Undo removes both.
    song.Undo();
    EXPECT_EQ(song.trackCount, 1);
}

TEST_F(EditingTest, InsertIntoAFullTrackSaysThereIsNoRoom)
{
    // Fills the track to the limit exactly, so that one more event is the first that does not fit.
    std::vector<EventRec> full;
    for (int32_t i = 0; i < song::kMaxEvents; ++i)
        full.push_back(note(i * 10, 60, 90, 9));
    const int slot = withTrack(full);
    dialogs.typeAnswer = 0x9;
    dialogs.edit = [](editing::EditBuffer &) {};
    EXPECT_EQ(editor.InsertEvent(0), -1);
    EXPECT_EQ(messages.texts, std::vector<std::string>{songtest::MessageLog::text(8025)});
    // The room is checked before the type is asked, so the user does not answer questions for
    // nothing.
    EXPECT_TRUE(dialogs.typeQuestions.empty());
    EXPECT_EQ(int32_t(records(slot).size()), song::kMaxEvents);
    EXPECT_FALSE(song.undoAvailable());
}

TEST_F(EditingTest, DeleteRemovesTheSelectedEventsAndTheirData)
{
    // The text needs a track slot for its data, so the records are placed by hand in an empty
    // track.
    const int slot = withTrack({});
    song.UndoBegin(true);
    song.EnsureCapacity(slot, 4);
    EventRec *recs = song.LockTrack(slot, true);
    recs[0] = note(0, 60, 90, 9);
    recs[1] = textEvent(slot, 10, 1, "gone");
    recs[2] = note(20, 62, 90, 9);
    recs[3] = note(30, 64, 90, 9);
    song.tracks[size_t(slot)].eventsUsed = 4;
    song.UnlockTrack(slot, true);
    song.UndoEnd();
    // Two separate events are chosen, so removing the first shifts the second from index 3 to 2
    // before or while it is removed.
    select({1, 3});
    editor.DeleteSelectedEvents();
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 20}));
    // The deleted text held the sole data block, so none may remain.
    EXPECT_EQ(song::SubHeapBlockCount(song.tracks[size_t(slot)].subHeap), 0u);
    EXPECT_EQ(notes.count(song::EventDeleted), 2);
    EXPECT_EQ(song.selCount, 0);
    // eventCount is kept apart from eventsUsed and has to follow the deletion too.
    EXPECT_EQ(song.tracks[size_t(slot)].eventCount, 2);
    song.Undo();
    EXPECT_EQ(times(slot), (std::vector<int32_t>{0, 10, 20, 30}));
    EXPECT_EQ(songtest::blockText(song::blockOf(records(slot)[1])), std::string("gone\0", 5));
}

TEST_F(EditingTest, SearchFindsTheTypeOnAnyChannel)
{
    withTrack({note(0, 60, 90, 9), channelEvent(10, 0xC1, 5), note(20, 62, 90, 9), channelEvent(30, 0xB2, 7, 1),
               channelEvent(40, 0xC3, 9)});
    // Next before any Search looks for program changes.
    EXPECT_EQ(editor.SearchEvent(-1, 1), 1);
    // The search starts beside the given index, so the event at 1 is not found again and the next
    // match is at 4.
    EXPECT_EQ(editor.SearchEvent(1, 1), 4);
    EXPECT_TRUE(dialogs.typeQuestions.empty());
    EXPECT_EQ(editor.SearchEvent(4, -1), 1);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(editor.SearchEvent(4, 1), -1);
    // Comparing the whole log shows that the successful searches before this one raised no
    // message.
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Not found."});

    dialogs.typeAnswer = 0xB;
    EXPECT_EQ(editor.SearchEvent(0, 0), 3);
    ASSERT_EQ(dialogs.typeQuestions.size(), 1u);
    EXPECT_TRUE(dialogs.typeQuestions[0].searching);
    // Next and Previous leave the last chosen type alone: it is still 9, although program changes
    // were searched for.
    EXPECT_EQ(dialogs.typeQuestions[0].preselected, 0x9);
    EXPECT_EQ(editor.SearchEvent(3, -1), -1); // Previous keeps the searched type
    EXPECT_EQ(editor.searchType(), 0xB);
    dialogs.typeAnswer = -1;
    EXPECT_EQ(editor.SearchEvent(0, 0), -1);
    // Cancelling the type question keeps the former search type, so Next and Previous go on with
    // it.
    EXPECT_EQ(editor.searchType(), 0xB);
}

TEST_F(EditingTest, EmptyTrackCommandsDoNothing)
{
    // Each command gets an index that does not exist here, or an empty selection, and must return
    // before asking anything or opening an undo step.
    const int slot = withTrack({});
    editor.SetDuration(0, 10);
    editor.InsertRest(0);
    editor.MakeChord();
    editor.EditEvent(0);
    editor.DeleteSelectedEvents();
    EXPECT_EQ(editor.SearchEvent(-1, 1), -1);
    EXPECT_TRUE(records(slot).empty());
    EXPECT_FALSE(song.undoAvailable());
    EXPECT_TRUE(dialogs.lengthQuestions.empty());
}

} // namespace

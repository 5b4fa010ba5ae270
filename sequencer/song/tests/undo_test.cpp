// One level of undo that toggles: edits, track deletion and insertion, text data.
#include "song_fixture.h"

using namespace songtest;
using song::EventRec;

namespace {

// Fixture whose tests compare whole song states by value: take state() before and after a step,
// then call Undo repeatedly and expect the two snapshots to alternate.
class Undo : public SongTest {
protected:
    // Eight tracks named T0..T7, each with one note and a text event "text k".
    void eightTracks()
    {
        for (int k = 0; k < 8; ++k) {
            const int slot = addTrack({note(k, uint8_t(60 + k), 100, 10)}, ("T" + std::to_string(k)).c_str());
            // The text is added in a step begun with undo disabled, so a test starts without this
            // setup as something to undo.
            song.UndoBegin(true);
            // Capacity comes before the lock because r[1] lies past the single note addTrack
            // stored. A failed ASSERT here leaves only this helper, not the calling test.
            ASSERT_EQ(song.EnsureCapacity(slot, 2), 0);
            EventRec *r = song.LockTrack(slot, true);
            r[1] = textEvent(slot, 20, 1, ("text " + std::to_string(k)).c_str());
            song.tracks[size_t(slot)].eventsUsed = 2;
            song.UnlockTrack(slot, true);
            song.UndoEnd();
        }
    }

    // Name and text of every track, for comparing whole song states.
    std::vector<std::string> state()
    {
        // Text is compared by block contents rather than by handle, so an undo that restores the
        // same text in a different block still counts as equal.
        std::vector<std::string> out;
        for (int i = 0; i < song.trackCount; ++i) {
            std::string s = song.tracks[size_t(i)].name;
            for (const EventRec &r : records(i)) {
                s += "|" + std::to_string(r.time) + ":" + std::to_string(r.kind) + ":" + std::to_string(r.data1);
                if (r.kind == song::KIND_TEXT)
                    s += ":" + blockText(song::blockOf(r));
                else
                    s += ":" + std::to_string(r.value);
            }
            out.push_back(s);
        }
        return out;
    }

    void selectOnly(std::initializer_list<int> slots)
    {
        // Clears the flag over the whole track table, including slots past trackCount, so no
        // earlier selection survives.
        for (auto &t : song.tracks)
            t.listSelected = 0;
        for (int s : slots)
            song.tracks[size_t(s)].listSelected = 1;
    }
};

} // namespace

TEST_F(Undo, EditOfOneNoteToggles)
{
    addTrack({note(0, 60, 100, 10), note(10, 62, 100, 10)});
    const auto before = state();
    song.UndoBegin(false);
    song.LockTrack(0, true)[1].data1 = 64;
    song.UnlockTrack(0, true);
    song.UndoEnd();
    const auto after = state();
    ASSERT_TRUE(song.undoAvailable());
    song.Undo();
    EXPECT_EQ(state(), before);
    song.Undo();
    EXPECT_EQ(state(), after) << "a second Undo brings the edit back";
    song.Undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(song.songDirty, 1);
}

TEST_F(Undo, DeleteTrackTwoOfEightWithItsTextAndUndoTwice)
{
    eightTracks();
    const auto before = state();
    selectOnly({2});
    song.DeleteTracks();
    EXPECT_EQ(song.trackCount, 7);
    // The tracks above the deleted one move down a slot, so T3 now sits where T2 was.
    EXPECT_STREQ(song.tracks[2].name, "T3");
    const auto deleted = state();
    ASSERT_TRUE(song.undoAvailable());

    song.Undo();
    EXPECT_EQ(song.trackCount, 8);
    EXPECT_EQ(state(), before) << "track 2 is back in its slot with its name and text";
    song.Undo();
    EXPECT_EQ(state(), deleted);
    song.Undo();
    EXPECT_EQ(state(), before);
}

// One undo step has to cover both a changed track and two removed ones, and restore them together.
TEST_F(Undo, DeletingSeveralTracksAndAnEditIsOneStep)
{
    eightTracks();
    const auto before = state();
    // Like merging tracks 2 and 3 into track 1 and deleting the sources: one step.
    song.UndoBegin(false);
    song.LockTrack(1, true)[0].data1 = 99;
    song.UnlockTrack(1, true);
    song.DeleteTrack(2);
    // Slot 2 again, not 3: the first deletion moved the old track 3 down into slot 2.
    song.DeleteTrack(2);
    song.UndoEnd();
    const auto merged = state();
    EXPECT_EQ(song.trackCount, 6);
    song.Undo();
    EXPECT_EQ(state(), before) << "track 1 gets its old events back and tracks 2 and 3 reappear";
    song.Undo();
    EXPECT_EQ(state(), merged);
}

// Covers an insertion on its own and one that follows another step; with a single undo level, each
// new step replaces the one before.
TEST_F(Undo, InsertedTrackIsRemovedAndReinsertedWithItsContents)
{
    eightTracks();
    const auto before = state();
    song.UndoBegin(false);
    ASSERT_EQ(song.InsertTracks(3, 1), 0);
    song.UndoEnd();
    // Then fill the inserted track (a separate step, as the user would).
    song.UndoBegin(false);
    ASSERT_EQ(song.EnsureCapacity(3, 1), 0);
    song.LockTrack(3, true)[0] = note(0, 70, 1, 1);
    song.tracks[3].eventsUsed = 1;
    std::strcpy(song.tracks[3].name, "new");
    song.UnlockTrack(3, true);
    song.UndoEnd();
    const auto filled = state();
    // Two calls toggle the filling step off and on again. They don't reach back to the insertion,
    // which is why the result is the filled state and not the eight original tracks.
    song.Undo();
    song.Undo();
    EXPECT_EQ(state(), filled);

    // Inserting in a step undoes to the song without it, and redoes with the same contents.
    song.UndoBegin(false);
    ASSERT_EQ(song.InsertTracks(5, 2), 0);
    song.UndoEnd();
    const auto inserted = state();
    // Eight tracks, plus one inserted at slot 3, plus two at slot 5.
    EXPECT_EQ(song.trackCount, 11);
    song.Undo();
    EXPECT_EQ(state(), filled);
    song.Undo();
    EXPECT_EQ(state(), inserted);
    // Guards against a vacuous test: if filling had changed nothing, the comparisons above would
    // pass without proving anything.
    EXPECT_NE(before, filled);
}

TEST_F(Undo, TextEditRestoresTheOldTextAfterItsBlockWasFreed)
{
    eightTracks();
    const auto before = state();
    song.UndoBegin(false);
    EventRec *r = song.LockTrack(4, true);
    // The old handle must be read before the record is overwritten, since the record is where it
    // is stored. The write lock comes first so that the records are saved before the pool changes.
    const HGLOBAL old = song::blockOf(r[1]);
    r[1] = textEvent(4, 20, 1, "edited");
    song.FreeDataBlock(4, old);
    song.UnlockTrack(4, true);
    song.UndoEnd();
    const auto after = state();
    // The note reads time 4, kind 144, data1 64, value 10; the text event reads time 20, kind 32,
    // data1 1. The explicit length 7 keeps the terminating zero, which is part of the stored
    // block; a plain literal would stop before it.
    EXPECT_EQ(after[4], "T4|4:144:64:10|20:32:1:" + std::string("edited\0", 7));
    song.Undo();
    EXPECT_EQ(state(), before);
    song.Undo();
    EXPECT_EQ(state(), after);
}

// Slot 1 is just past the only track, so filling it raises trackCount to 2, and undo must lower
// the count as well as drop the events.
TEST_F(Undo, NewTrackSlotFilledInAStepIsUndone)
{
    addTrack({note(0, 60, 1, 1)});
    const auto before = state();
    song.UndoBegin(false);
    ASSERT_EQ(song.EnsureCapacity(1, 1), 0);
    song.LockTrack(1, true)[0] = note(5, 61, 1, 1);
    song.tracks[1].eventsUsed = 1;
    song.UnlockTrack(1, true);
    song.UndoEnd();
    EXPECT_EQ(song.trackCount, 2);
    const auto after = state();
    song.Undo();
    EXPECT_EQ(song.trackCount, 1);
    EXPECT_EQ(state(), before);
    song.Undo();
    EXPECT_EQ(state(), after);
}

TEST_F(Undo, ClearTrackAndDisabledSteps)
{
    eightTracks();
    const auto before = state();
    selectOnly({5});
    song.ClearTracks();
    EXPECT_STREQ(song.tracks[5].name, "");
    EXPECT_EQ(song.tracks[5].eventsUsed, 0);
    // Clearing empties the slot but doesn't remove it, unlike DeleteTracks, so later tracks keep
    // their slots.
    EXPECT_EQ(song.trackCount, 8);
    song.Undo();
    EXPECT_EQ(state(), before) << "events and name are back";

    // A step begun disabled (as loading does) forgets the previous one.
    song.UndoBegin(true);
    song.LockTrack(0, true);
    song.UnlockTrack(0, true);
    song.UndoEnd();
    EXPECT_FALSE(song.undoAvailable());
}

TEST_F(Undo, BrokenInvariantsEndTheProgram)
{
    eightTracks();
    song.UndoBegin(false);
    song.LockTrack(2, true);
    song.UnlockTrack(2, true);
    EXPECT_THROW(song.UndoDelTrk(2), FatalExit) << "a track changed in the step cannot be deleted";
    // Closes the step although the call above threw, so the next UndoBegin starts a fresh one.
    song.UndoEnd();
    song.UndoBegin(false);
    // Track 6 has not been locked for writing in this step, so its records have no saved copy yet.
    EXPECT_THROW(song.NewDataBlock(6, 4), FatalExit) << "the pool changes before the records were saved";
    song.UndoEnd();
}

// Uses its own Song in an inner scope instead of the fixture, so the destructor has run before the
// blocks are counted.
TEST(UndoMemory, EverythingIsFreedWithTheSong)
{
    sequencer::InstallStringTable();
    // Counted after the string table is installed, so that whatever it allocates belongs to the
    // baseline.
    const uint32_t before = GlobalBlockCount();
    {
        song::Song s;
        s.UndoBegin(false);
        ASSERT_EQ(s.EnsureCapacity(0, 3), 0);
        EventRec *r = s.LockTrack(0, true);
        HGLOBAL b = s.NewDataBlock(0, 4);
        r[0] = {0, song::KIND_TEXT, 1, 0, 0, song::blockValue(b)};
        s.tracks[0].eventsUsed = 1;
        s.UnlockTrack(0, true);
        s.UndoEnd();
        // Encoding first means the deleted track carries encoded data as well as records and a
        // text block.
        ASSERT_EQ(s.EncodeTrack(0), 0);
        s.tracks[0].listSelected = 1;
        s.DeleteTracks();
        s.Undo();
        // The second call deletes the track again, so the song is destroyed while undo still holds
        // the track's contents.
        s.Undo();
    }
    EXPECT_EQ(GlobalBlockCount(), before);
}

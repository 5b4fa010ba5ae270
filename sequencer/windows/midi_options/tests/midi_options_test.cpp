// The record track's take (decoding, trimming, new track, merging) on a real song, and
// the MIDI options dialogs and the Record dialog driven offscreen.
#include "song_fixture.h"
#include "test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "qvlylib/spin_button.h"
#include "sequencer/settings/settings.h"
#include "song/song.h"
#include "transport/recording.h"
#include "windows/midi_options/midi_options_dialogs.h"

using namespace songtest;
using namespace windows;

namespace {

// A recorded body as the engine writes it: deltas in ticks, running status, a SysEx.
const Bytes kPhrase = {
    0x60, 0x90, 0x3C, 0x64,             // 96: note on C
    0x00, 0x40, 0x64,                   // 96: note on E, running status
    0x78, 0x80, 0x3C, 0x00,             // 216: note off C
    0x00, 0x40, 0x00,                   // 216: note off E, running status
    0x18, 0xF0, 0x03, 0x43, 0x10, 0xF7, // 240: SysEx F0 43 10 F7
    0x81, 0x70, 0x90, 0x43, 0x50,       // 480: note on G
    0x78, 0x43, 0x00,                   // 600: its note-off as a zero velocity
    0x00, 0xFF, 0x2F, 0x00};

// The part of a song record these tests compare. For a note, data1 is the key and value its length
// in ticks, so a note-on at 96 with its note-off at 216 reads {96, 0x90, key, 120}.
struct Event {
    int32_t time;
    uint8_t kind, data1;
    int32_t value;
    bool operator==(const Event &) const = default;
};

// Each test starts with default settings and a two-track song: the conductor is track 0 and the
// Piano track 1, with notes of length 60 at 0, 240 and 480. A track made from a take therefore
// lands at index 2.
class RecordTakeTest : public SongTest {
protected:
    void SetUp() override
    {
        testing_support::app();
        SongTest::SetUp();
        sequencer::ResetSettings();
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        addTrack({note(0, 50, 100, 60), note(240, 52, 100, 60), note(480, 53, 100, 60)}, "Piano");
        song.UndoBegin(true);
        song.UndoEnd();
    }
    // The phrase arrives in pieces of at most piece bytes (each a full record buffer).
    void record(const Bytes &body, size_t piece)
    {
        // The last piece is shorter when piece does not divide the body: 32 bytes in pieces of 7
        // arrive as four sevens and a four. A failed ASSERT_TRUE leaves only this helper, not the
        // calling test.
        for (size_t at = 0; at < body.size(); at += piece)
            ASSERT_TRUE(take.appendBytes(body.data() + at, int32_t(std::min(piece, body.size() - at))));
    }
    std::vector<Event> events(int track)
    {
        // A SysEx gets value 0 whatever its record holds, so expected lists can name the event
        // without depending on that number.
        std::vector<Event> out;
        for (const song::EventRec &r : records(track))
            out.push_back({r.time, r.kind, r.data1, r.kind == song::KIND_SYSEX ? 0 : r.value});
        return out;
    }
    // A test that records more than once clears the take first, unless an earlier step has already
    // emptied it by keeping or merging.
    transport::RecordTake take;
};

TEST_F(RecordTakeTest, APhraseInPiecesWithRunningStatusAndSysExBecomesANewTrack)
{
    // The same 32 bytes must decode alike however they are cut. Pieces of 5 split the second
    // note-on after its delta byte; pieces of 1 also part the two-byte delta 0x81 0x70, which is 1
    // * 128 + 112 = 240 ticks.
    for (size_t piece : {kPhrase.size(), size_t(5), size_t(1)}) {
        SCOPED_TRACE(piece);
        take.clear(true);
        record(kPhrase, piece);
        const transport::RecordSummary s = take.decode(song);
        // Three notes and one SysEx: the note-offs, including the one sent as a note-on with
        // velocity zero, become note lengths and are not counted.
        EXPECT_EQ(s.events, 4);
        EXPECT_EQ(s.firstTime, 96);
        EXPECT_FALSE(s.truncated);
        EXPECT_EQ(song.trackCount, 2) << "decoding adds no track";
    }
    // Set on the take's own track, so that the check on track 2 below shows the flag travelling
    // with it. The take still holds the decoding from the last round of the loop.
    take.track().listSelected = 1;
    ASSERT_EQ(take.keepAsNewTrack(song), 0);
    ASSERT_EQ(song.trackCount, 3);
    EXPECT_EQ(events(2), (std::vector<Event>{{96, 0x90, 0x3C, 120},
                                             {96, 0x90, 0x40, 120},
                                             {240, song::KIND_SYSEX, 0xF0, 0},
                                             {480, 0x90, 0x43, 120}}));
    EXPECT_EQ(song.tracks[2].listSelected, 1) << "the new track starts selected";
    EXPECT_FALSE(song.undoAvailable()) << "a new track from a recording is not undoable";
    // Keeping the take hands its events to the song and leaves it empty, ready for the next
    // recording.
    EXPECT_EQ(take.track().encoded, 0u);
    EXPECT_GE(notes.count(song::SongChanged), 1);
}

// The range is half open: the two notes at exactly 96 stay, as does the SysEx at 240, while the
// note at exactly 480 goes.
TEST_F(RecordTakeTest, TrimKeepsBeforeUpToButNotIncludingAfter)
{
    record(kPhrase, kPhrase.size());
    take.decode(song);
    take.trim(song, 96, 480); // the note at exactly 480 goes
    ASSERT_EQ(take.keepAsNewTrack(song), 0);
    EXPECT_EQ(events(2), (std::vector<Event>{{96, 0x90, 0x3C, 120},
                                             {96, 0x90, 0x40, 120},
                                             {240, song::KIND_SYSEX, 0xF0, 0}}));
}

// The two ends of the span are treated differently. The trim drops the take's note at 480, but
// replacing also clears the Piano's own note at 480, so without Merge nothing is left there. With
// Merge the Piano keeps its notes at 240 and 480.
TEST_F(RecordTakeTest, MergingReplacesTheSpanOrAddsOnTopAndIsUndoable)
{
    struct Case {
        bool merge;
        std::vector<Event> piano;
    } cases[] = {
        // Without Merge the Piano loses its events from 96 to 480, 480 included.
        {false, {{0, 0x90, 50, 60}, {96, 0x90, 0x3C, 120}, {96, 0x90, 0x40, 120}, {240, song::KIND_SYSEX, 0xF0, 0}}},
        {true,
         {{0, 0x90, 50, 60},
          {96, 0x90, 0x3C, 120},
          {96, 0x90, 0x40, 120},
          {240, 0x90, 52, 60},
          {240, song::KIND_SYSEX, 0xF0, 0},
          {480, 0x90, 53, 60}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.merge);
        // Taken afresh in each round; the undo at the end of the round must bring back exactly
        // this list, which also gives the next case the untouched Piano.
        const std::vector<Event> before = events(1);
        take.clear(true);
        record(kPhrase, 7);
        take.decode(song);
        take.trim(song, 96, 480);
        ASSERT_EQ(take.mergeInto(song, 1, c.merge, 96, 480), 0);
        EXPECT_EQ(song.trackCount, 2);
        std::vector<Event> got = events(1);
        // Events at the same time may come back in either order, such as the Piano note and the
        // SysEx at 240. Both lists are sorted by time, kind and data1, so the comparison ignores
        // that order.
        std::stable_sort(got.begin(), got.end(), [](const Event &a, const Event &b) {
            return a.time != b.time ? a.time < b.time : a.kind != b.kind ? a.kind < b.kind : a.data1 < b.data1;
        });
        std::vector<Event> want = c.piano;
        std::stable_sort(want.begin(), want.end(), [](const Event &a, const Event &b) {
            return a.time != b.time ? a.time < b.time : a.kind != b.kind ? a.kind < b.kind : a.data1 < b.data1;
        });
        EXPECT_EQ(got, want);
        EXPECT_EQ(take.track().encoded, 0u) << "the take is freed after merging";
        ASSERT_TRUE(song.undoAvailable());
        song.Undo();
        EXPECT_EQ(events(1), before);
    }
}

TEST_F(RecordTakeTest, ATakeLargerThanATrackKeepsWhatFitsAndSaysSo)
{
    // 9000 notes (note-on and note-off each), more than the 8000 events of a track.
    Bytes body;
    // Each round adds 7 bytes: a note-on 10 ticks after the previous event and, by running status,
    // its note-off 5 ticks later. Note i thus starts at 10 + 15 * i with length 5; note 50 is key
    // 38 at tick 760.
    for (int i = 0; i < 9000; ++i) {
        const uint8_t key = uint8_t(36 + i % 48);
        body.insert(body.end(), {0x0A, 0x90, key, 0x40, 0x05, key, 0x00});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    record(body, transport::kRecordBufferBytes);
    const transport::RecordSummary s = take.decode(song);
    EXPECT_TRUE(s.truncated);
    // The exact count is left open: the lower bound catches a decoder that gives up early, the
    // upper one holds it to the track's event limit.
    EXPECT_GT(s.events, 7000);
    EXPECT_LE(s.events, song::kMaxEvents);
    bool truncated = false;
    ASSERT_EQ(take.keepAsNewTrack(song, &truncated), 0);
    ASSERT_EQ(song.trackCount, 3);
    // Keeping the take may shorten it further, since a track is limited in encoded bytes as well
    // as in events. The loop therefore runs over what was kept, not over s.events.
    const std::vector<Event> kept = events(2);
    ASSERT_FALSE(kept.empty());
    // Whatever was kept is the take's start, note for note, and the track encodes.
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], (Event{int32_t(10 + 15 * i), 0x90, uint8_t(36 + i % 48), 5})) << i;
    EXPECT_LE(song.tracks[2].encodedSize, song::kMaxEncodedSize);
}

TEST_F(RecordTakeTest, EventBoundariesStopAtBytesThatAreNoEvent)
{
    // Each offset is the position just after a complete event: the first note-on takes 4 bytes,
    // the next only 3 by running status, and the SysEx ends at 20. The G's note-off ends at 28,
    // and the four bytes of the end-of-track event add no offset.
    EXPECT_EQ(transport::EventBoundaries(kPhrase.data(), int32_t(kPhrase.size())),
              (std::vector<int32_t>{4, 7, 11, 14, 20, 25, 28})) << "the end of the track is no cut point";
    // Data bytes with no status to run on, and a message cut short.
    const Bytes noStatus = {0x00, 0x3C, 0x40};
    EXPECT_TRUE(transport::EventBoundaries(noStatus.data(), 3).empty());
    // The second note-on lacks its velocity byte, so only the end of the first, at 4, counts.
    const Bytes cut = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C};
    EXPECT_EQ(transport::EventBoundaries(cut.data(), int32_t(cut.size())), (std::vector<int32_t>{4}));
}

// ---- Dialogs -------------------------------------------------------------------------------

template <typename T> T *child(QWidget *d, int id)
{
    // Looks the control up by its id as object name and by type, at any depth below the dialog. An
    // id that exists with another widget type is reported as missing too.
    T *w = d->findChild<T *>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Builds on the take fixture because the Record dialog needs a real song and take; the option
// dialogs use only its freshly reset settings.
class MidiOptionsDialogTest : public RecordTakeTest {};

TEST_F(MidiOptionsDialogTest, RecordFilterShowsTheMaskAndStoresItOnOk)
{
    auto &e = sequencer::Settings().editor;
    // 228 is 0xE4, bits 2, 5, 6 and 7. Box n stands for bit n + 1 and is checked when that bit is
    // clear, so boxes 1, 4, 5 and 6 start unchecked.
    e.RecFltr = 228;
    e.SysExcl = 0;
    {
        RecordFilterDialog d(nullptr, nullptr);
        d.show();
        // Defaults: notes, control change and program change are recorded.
        const bool checked[] = {true, false, true, true, false, false, false};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(child<QCheckBox>(&d, 1209 + i)->isChecked(), checked[i]) << 1209 + i;
        for (int id : {1209, 1215, 1214}) // notes off, SysEx and pitch wheel on
            child<QCheckBox>(&d, id)->click();
        child<QPushButton>(&d, 2)->click();
    }
    EXPECT_EQ(e.RecFltr, 228) << "Cancel stores nothing";
    RecordFilterDialog d(nullptr, nullptr);
    d.show();
    // The same three clicks again, because the cancelled dialog left the stored mask alone. They
    // flip bits 1, 7 and 6: 0xE4 becomes 0x26, and with bit 7 now clear SysExcl is stored as 1.
    for (int id : {1209, 1215, 1214})
        child<QCheckBox>(&d, id)->click();
    EXPECT_FALSE(child<QCheckBox>(&d, 1209)->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&d, 1215)->isChecked());
    child<QPushButton>(&d, 1)->click();
    EXPECT_EQ(e.RecFltr, 0x02 | 0x04 | 0x20);
    EXPECT_EQ(e.SysExcl, 1);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
}

TEST_F(MidiOptionsDialogTest, AdvancedClockSourceRulesResetAndPorts)
{
    auto &e = sequencer::Settings().editor;
    // All send options start on, so that the MIDI choice has something to switch off.
    e.SendClk = e.SendRT = e.SendSPP = 1;
    e.ThruPort = 1;
    e.RTPort = 1;
    e.Timer = 7;
    AdvancedDialog d(2, nullptr, nullptr);
    d.show();
    auto checked = [&](int id) { return child<QCheckBox>(&d, id)->isChecked(); };
    QTest::mouseClick(child<QRadioButton>(&d, 1006), Qt::LeftButton); // MIDI
    EXPECT_TRUE(checked(1000));
    EXPECT_FALSE(checked(1001) || checked(1002) || checked(1003));
    // Switched on so that choosing Internal has to clear it, along with the waiting for MIDI Start
    // that the MIDI choice had set.
    QTest::mouseClick(child<QCheckBox>(&d, 1004), Qt::LeftButton); // Respond to SPP
    QTest::mouseClick(child<QRadioButton>(&d, 1005), Qt::LeftButton); // Internal
    EXPECT_FALSE(checked(1000) || checked(1004));
    EXPECT_FALSE(checked(1001)) << "the send options are not restored";
    EXPECT_TRUE(child<QRadioButton>(&d, 1005)->isChecked());
    EXPECT_FALSE(child<QRadioButton>(&d, 1006)->isChecked());
    // Ports offer 1..2; a typed 9 is kept in range.
    QVSpinButton *thru = child<QVSpinButton>(&d, 1134);
    EXPECT_EQ(thru->maximum(), 2);
    // Turned on again just to give the reset something to clear; the timer likewise starts at 7
    // and must return to 3.
    child<QCheckBox>(&d, 1001)->click();
    child<QPushButton>(&d, 1008)->click(); // Reset to Defaults
    EXPECT_FALSE(checked(1001));
    EXPECT_TRUE(checked(1072));
    EXPECT_EQ(child<QLineEdit>(&d, 1139)->text(), QStringLiteral("3"));
    // Ports are stored from 0 and shown from 1, so the stored 1 reads 2. The 9 typed below is held
    // to the maximum of 2 and stored as 1.
    EXPECT_EQ(child<QLineEdit>(&d, 1135)->text(), QStringLiteral("2")) << "ports are kept";
    child<QLineEdit>(&d, 1137)->setText(QStringLiteral("9"));
    child<QPushButton>(&d, 1)->click();
    EXPECT_EQ(e.ThruPort, 1);
    EXPECT_EQ(e.RTPort, 1) << "the real-time port stays in range";
    EXPECT_EQ(e.Timer, 3);
    EXPECT_EQ(e.SyncMode, 0);
    EXPECT_EQ(e.SendClk + e.SendRT + e.SendSPP + e.RealTime + e.UseSPP, 0);

    // No output port: the spins offer port 1 only. Time code checks no clock source.
    e.SyncMode = 2;
    AdvancedDialog none(0, nullptr, nullptr);
    EXPECT_EQ(child<QVSpinButton>(&none, 1134)->maximum(), 1);
    EXPECT_FALSE(child<QRadioButton>(&none, 1005)->isChecked() || child<QRadioButton>(&none, 1006)->isChecked());
}

TEST_F(MidiOptionsDialogTest, MetronomeModeIsHeardAtOnceAndOkStoresEveryField)
{
    auto &e = sequencer::Settings().editor;
    // With Record Only set and no recording running, the engine must get mode 0 whatever mode is
    // chosen.
    e.RecOnly = 1;
    std::vector<int> modes;
    bool clicksApplied = false;
    MetronomeHooks hooks;
    hooks.ports = 2;
    hooks.sessionOpen = [] { return true; };
    hooks.recording = [] { return false; };
    // Collects each mode sent to the engine. The first click sends 0, as Record Only still mutes
    // it; clearing that box sends the chosen mode 2, both before Ok is pressed.
    hooks.setMode = [&](int m) { modes.push_back(m); };
    hooks.applyClicks = [&] { clicksApplied = true; };
    MetronomeDialog d(std::move(hooks), nullptr, nullptr);
    d.show();
    // Qt delivers focus changes only within the active window, and a typed note name is read and
    // rewritten when its edit loses focus.
    QApplication::setActiveWindow(&d);
    EXPECT_EQ(child<QLineEdit>(&d, 1135)->text().simplified(), QStringLiteral("C 3"));
    QTest::mouseClick(child<QRadioButton>(&d, 1122), Qt::LeftButton); // Accented, Record Only: silent
    QTest::mouseClick(child<QCheckBox>(&d, 1124), Qt::LeftButton);    // Record Only off: accented
    EXPECT_EQ(modes, (std::vector<int>{0, 2}));
    // A note name, a number, and text that is no note (the old note stays).
    QLineEdit *first = child<QLineEdit>(&d, 1135);
    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("f#4"));
    child<QLineEdit>(&d, 1141)->setFocus();
    EXPECT_EQ(first->text().simplified(), QStringLiteral("F# 4"));
    QTest::keyClicks(child<QLineEdit>(&d, 1141), QStringLiteral("zz"));
    child<QLineEdit>(&d, 1137)->setText(QStringLiteral("10"));
    child<QLineEdit>(&d, 1139)->setText(QStringLiteral("200"));
    child<QLineEdit>(&d, 1049)->setText(QStringLiteral("2"));
    child<QLineEdit>(&d, 1123)->setText(QStringLiteral("2"));
    child<QPushButton>(&d, 1)->click();
    // F# 4 is 54, which makes C 4 48 and the C 3 shown at the start 36. The second note keeps 56,
    // because "zz" is no note.
    EXPECT_EQ(e.MetNt1, 54);
    EXPECT_EQ(e.MetNt2, 56);
    // Channel and port are stored one below the number shown: 10 becomes 9 and port 2 becomes 1.
    // The count-in is stored as typed.
    EXPECT_EQ(e.MetCh1, 9);
    EXPECT_EQ(e.MetVc1, 127) << "velocity kept in range";
    EXPECT_EQ(e.MetPort, 1);
    EXPECT_EQ(e.CountIn, 2);
    EXPECT_EQ(e.Metro, 2);
    EXPECT_EQ(e.RecOnly, 0);
    EXPECT_TRUE(clicksApplied);
}

TEST_F(MidiOptionsDialogTest, RecordDialogReportsTrimsAndKeepsTheTake)
{
    song.setTimeFormat(3);
    song.fromTime = song.toTime = 0; // unset: the whole song
    // Only raw bytes are recorded here, without a decode call; the dialog has to bring the take to
    // its four events itself.
    record(kPhrase, kPhrase.size());
    RecordDialog d(song, take, nullptr, nullptr);
    ASSERT_TRUE(d.hasEvents());
    d.show();
    EXPECT_EQ(child<QLabel>(&d, 1040)->text().toStdString(),
              std::string("4 events were recorded, starting at ") + song.FormatTime(96, true) + " and ending at " +
                  std::string(song.FormatTime(take.track().endTime, true)));
    EXPECT_EQ(song.toTime, song::kEndOfSong);
    QComboBox *dest = child<QComboBox>(&d, 1070);
    // One row per track of the song plus a last one for a new track, so with two tracks index 2
    // means a new track.
    ASSERT_EQ(dest->count(), 3);
    EXPECT_EQ(dest->itemText(0), QStringLiteral(" 0: Conductor Track"));
    EXPECT_EQ(dest->itemText(2), QStringLiteral(" 2: <New Track>"));
    // After before Before: Ok goes grey until it is put right.
    QLineEdit *after = child<QLineEdit>(&d, 1051);
    after->setFocus();
    after->selectAll();
    // Times are typed as FormatTime writes them, so the test does not depend on how the chosen
    // time format looks.
    QTest::keyClicks(after, QString::fromLatin1(song.FormatTime(0, true)));
    child<QLineEdit>(&d, 1050)->setText(QString::fromLatin1(song.FormatTime(96, true)));
    // setText does not count as an edit by the user, so a typed space gives the dialog one once
    // both times are in place. After is then 0 and Before 96, and Ok must be disabled.
    QTest::keyClicks(after, QStringLiteral(" "));
    EXPECT_FALSE(child<QPushButton>(&d, 1)->isEnabled());
    after->selectAll();
    QTest::keyClicks(after, QString::fromLatin1(song.FormatTime(480, true)));
    EXPECT_TRUE(child<QPushButton>(&d, 1)->isEnabled());
    dest->setCurrentIndex(2);
    child<QPushButton>(&d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(song.trackCount, 3);
    // Left are the two notes at 96 and the SysEx at 240: After is exclusive here, as in the trim
    // test.
    EXPECT_EQ(events(2).size(), 3u) << "the note at 480 was trimmed";

    // Nothing recorded: said, and no dialog.
    const Bytes empty = {0x00, 0xFF, 0x2F, 0x00};
    // A body with nothing but the end-of-track event. The take needs no clearing first, since the
    // dialog's Ok has already moved its events into the new track.
    record(empty, empty.size());
    RecordDialog nothing(song, take, nullptr, nullptr);
    EXPECT_FALSE(nothing.hasEvents());
    // The message appears while the dialog is being constructed; show() is not called on it.
    EXPECT_EQ(messages.texts.back(), MessageLog::text(8128));
}

} // namespace

// The Track menu's dialogs driven offscreen as a user would: typing into the fields, lists,
// radios and mnemonics, checked on the results they hand back and on what they remember.
#include "song_fixture.h"
#include "test_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "qvlylib/qvlylib.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "windows/track_dialogs/track_dialogs.h"

using namespace songtest;
using namespace windows;
using namespace windows::trackdlg;

namespace {

// The dialogs show patch names, and without ports these come from the library's resources, the
// same on each machine.
class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

// Sets up a song with a conductor track, a melody on the first channel and a bass on the second,
// at 120 ticks per beat. A test opens dialogs through open(), finds their controls by id and
// drives them with key presses and clicks. The dialogs of one test share the same memory, which is
// how a second dialog can show what the first one accepted.
class TrackDialogTest : public SongTest {
protected:
    void SetUp() override
    {
        // The application object must exist before the first widget is made.
        testing_support::app();
        SongTest::SetUp();
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        addTrack({channelEvent(0, 0xC0, 0), note(0, 60, 100, 119)}, "Melody");
        addTrack({note(0, 36, 100, 59, 1)}, "Bass");
        song.setTimeFormat(3);
        // Track 1 is the current one, which Merge takes as its first target.
        song.currentTrack = 1;
    }
    void TearDown() override
    {
        sequencer::ResetPatchNames();
        SongTest::TearDown();
    }

    // Opens a dialog shown and active.
    template <typename D, typename... A> std::unique_ptr<D> open(A &&...args)
    {
        // Extra arguments, such as the track number for the information dialog, go between the
        // memory and the null parent. The callback counts how often the dialog asks for help.
        auto d = std::make_unique<D>(song, memory, std::forward<A>(args)..., nullptr, [this] { ++helpCount; });
        d->show();
        d->activateWindow();
        // Keyboard focus and mnemonics work in the active window, so a test must not send keys
        // before this wait is over.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }

    // Replaces a line edit's text as a user would: select all, type, and leave with Tab.
    static void retype(QWidget *field, const QString &text)
    {
        field->setFocus();
        // The old text is selected and removed first, so the typed keys replace it. They arrive
        // one at a time, and the dialog reacts to the partial texts as it would for a user.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The id must belong to a line edit: the cast gives null for another kind of control, and the
    // result is used at once.
    static QString text(TrackDialog &d, int id) { return qobject_cast<QLineEdit *>(d.control(id))->text(); }
    static QLineEdit *edit(TrackDialog &d, int id) { return qobject_cast<QLineEdit *>(d.control(id)); }
    // Returns null when the dialog has no such control or it is of another class.
    template <typename W> static W *get(TrackDialog &d, int id) { return qobject_cast<W *>(d.control(id)); }

    // The test framework builds a new fixture for each test, so the memory starts from its
    // defaults and nothing is carried from one test to the next.
    TrackDialogMemory memory;
    int helpCount = 0;
};

TEST_F(TrackDialogTest, ChangeChannelOffersDefaultsFirstAndThenWhatWasChosen)
{
    // The memory is still untouched, so the fields show the defaults: to channel 1, from 1 through
    // 16.
    auto d = open<ChangeChannelDialog>();
    EXPECT_EQ(d->windowTitle(), "Track Change Channel");
    EXPECT_EQ(d->objectName(), "ChangeChannel");
    EXPECT_EQ(text(*d, ID_FIELD1), "1");
    EXPECT_EQ(text(*d, ID_FIELD2), "1");
    EXPECT_EQ(text(*d, ID_FIELD3), "16");
    retype(edit(*d, ID_FIELD1), "3");
    retype(edit(*d, ID_FIELD2), "2");
    retype(edit(*d, ID_FIELD3), "5");
    // Return inside a field must accept the dialog, just like a click on Ok.
    QTest::keyClick(edit(*d, ID_FIELD3), Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->to(), 3);
    EXPECT_EQ(d->from(), 2);
    EXPECT_EQ(d->through(), 5);

    // Cancel leaves the remembered values alone.
    auto again = open<ChangeChannelDialog>();
    // The second dialog is built from the shared memory, which took these values when the first
    // was accepted.
    EXPECT_EQ(text(*again, ID_FIELD1), "3");
    EXPECT_EQ(text(*again, ID_FIELD2), "2");
    EXPECT_EQ(text(*again, ID_FIELD3), "5");
    retype(edit(*again, ID_FIELD1), "9");
    // The 9 typed above must be thrown away, so the third dialog shows 3 again.
    get<QPushButton>(*again, ID_CANCEL)->click();
    auto third = open<ChangeChannelDialog>();
    EXPECT_EQ(text(*third, ID_FIELD1), "3");
    // Help answers, and the dialog stays.
    get<QPushButton>(*third, ID_HELP)->click();
    // The earlier dialogs did not ask for help, so the count is exactly 1.
    EXPECT_EQ(helpCount, 1);
    EXPECT_TRUE(third->isVisible());
}

// Ok follows the typed values at once: a value out of its field's range, text that is no
// number, a range that runs backwards.
TEST_F(TrackDialogTest, OkIsDisabledWhileAFieldHoldsNoUsableValue)
{
    struct Case {
        const char *name;
        // The dialog is made when its row is reached and not while the table is built, so one
        // dialog is open at a time and a row can prepare the memory first.
        std::function<std::unique_ptr<TrackDialog>()> make;
        int field;
        const char *typed;
        bool enabled;
    };
    // The rows go to the edges of the ranges: semitones accept -127 but not 128, and quantizing
    // accepts 480 ticks, a whole note, but not 1. Channel 16 as the start is still usable, since
    // the range then holds one channel.
    const std::vector<Case> cases = {
        {"channel 17", [this] { return open<ChangeChannelDialog>(); }, ID_FIELD1, "17", false},
        {"channel text", [this] { return open<ChangeChannelDialog>(); }, ID_FIELD2, "x", false},
        {"through before from", [this] { return open<ChangeChannelDialog>(); }, ID_FIELD3, "0", false},
        {"from after through", [this] { return open<FilterChannelDialog>(); }, ID_FIELD1, "16", true},
        {"semitones 128", [this] { return open<TransposeDialog>(); }, ID_FIELD1, "128", false},
        {"semitones -127", [this] { return open<TransposeDialog>(); }, ID_FIELD1, "-127", true},
        {"divide by 0", [this] { return open<TransformDialog>(); }, ID_FIELD3, "0", false},
        {"multiply -9999", [this] { return open<TransformDialog>(); }, ID_FIELD2, "-9999", true},
        {"add text", [this] { return open<TransformDialog>(); }, ID_FIELD1, "1.5", false},
        {"quantize 1 tick", [this] { return open<QuantizeDialog>(); }, ID_FIELD1, "1", false},
        {"quantize whole note", [this] { return open<QuantizeDialog>(); }, ID_FIELD1, "480", true},
        {"replicate 0 times", [this] { return open<ReplicateDialog>(); }, ID_FIELD1, "0", false},
        {"split at no note", [this] {
             // The note field can be edited just while splitting at a note, so the mode is set in
             // the memory before the dialog reads it.
             memory.split.mode = song::SplitMode::AtNote;
             return open<SplitTrackDialog>();
         }, ID_SPLIT_AT_NOTE, "H4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TrackDialog> d = c.make();
        // The dialog must start with usable values; otherwise a disabled button below would prove
        // nothing about the typed text.
        EXPECT_TRUE(d->okButton()->isEnabled());
        retype(d->control(c.field), QString::fromLatin1(c.typed));
        EXPECT_EQ(d->okButton()->isEnabled(), c.enabled);
        if (!c.enabled) {
            // Return must not get past the disabled button: the result stays at 0, where it began.
            QTest::keyClick(d->control(c.field), Qt::Key_Return);
            EXPECT_EQ(d->result(), 0);
        }
    }
    // Through before from in Filter Channel, too: it would filter nothing.
    auto filter = open<FilterChannelDialog>();
    // 5 and 4 are both valid channels, so what disables Ok here is their order.
    retype(edit(*filter, ID_FIELD1), "5");
    retype(edit(*filter, ID_FIELD2), "4");
    EXPECT_FALSE(filter->okButton()->isEnabled());
    // Equal ends are a range of one channel, which is allowed.
    retype(edit(*filter, ID_FIELD2), "5");
    filter->okButton()->click();
    EXPECT_EQ(filter->result(), QDialog::Accepted);
    EXPECT_EQ(filter->first(), 5);
    EXPECT_EQ(filter->last(), 5);
}

TEST_F(TrackDialogTest, ClearSectionStaysOpenUntilToIsAfterFrom)
{
    // A bar of 4/4 has 480 ticks, so the section is bar 2, shown as 2.1:000 up to 3.1:000.
    song.fromTime = 480;
    song.toTime = 960;
    auto d = open<ClearSectionDialog>();
    EXPECT_EQ(d->windowTitle(), "Track Clear Section");
    EXPECT_EQ(d->objectName(), "DeleteSection");
    EXPECT_EQ(text(*d, ID_FROM), "2.1:000");
    EXPECT_EQ(text(*d, ID_TO), "3.1:000");
    // An end equal to the start is an empty section, and Ok must leave the dialog open without a
    // result.
    retype(edit(*d, ID_TO), "2.1:000");
    d->okButton()->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), 0);
    // A bare number is read as a bar, so "1" is the start of the song and lies before From.
    retype(edit(*d, ID_TO), "1");
    d->okButton()->click();
    EXPECT_TRUE(d->isVisible());
    retype(edit(*d, ID_TO), "2.2:010");
    d->okButton()->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->from(), 480);
    // 2.2:010 is one bar of 480 ticks, one beat of 120 and 10 ticks, 610 together.
    EXPECT_EQ(d->to(), 610);

    // The open end of the song is kept as it is while its field is untouched.
    song.fromTime = 0;
    song.toTime = song::kEndOfSong;
    auto open_end = open<ClearSectionDialog>();
    // Nothing is typed first. The end must come back as the same marker value and not as a time
    // read from the displayed text.
    open_end->okButton()->click();
    EXPECT_EQ(open_end->to(), song::kEndOfSong);
}

TEST_F(TrackDialogTest, FilterEventsNeedsABoxAndRemembersThem)
{
    auto d = open<FilterEventsDialog>();
    for (const EventTypeBox &b : kEventTypeBoxes)
        EXPECT_FALSE(get<QCheckBox>(*d, b.id)->isChecked()) << b.text;
    // Without a checked box there is nothing to filter, so Ok is not available.
    EXPECT_FALSE(d->okButton()->isEnabled());
    // Mnemonics check the boxes: Alt+N Note On, Alt+T Tempo Change, Alt+S System Exclusive.
    for (Qt::Key key : {Qt::Key_N, Qt::Key_T, Qt::Key_S})
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    // A mnemonic clicks its button with a short delay, so the state is waited for. System
    // Exclusive was pressed last, so the two boxes checked after it have had their turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return get<QCheckBox>(*d, 1215)->isChecked(); }));
    EXPECT_TRUE(get<QCheckBox>(*d, 1209)->isChecked());
    EXPECT_TRUE(get<QCheckBox>(*d, 1200)->isChecked());
    EXPECT_TRUE(d->okButton()->isEnabled());
    d->okButton()->click();
    // A box's bit is its id less 1200: Note On, 1209, is bit 9.
    EXPECT_EQ(d->mask(), (1u << 9) | (1u << 0) | (1u << 15));
    // The same choice as type nibbles, in ascending order, where Tempo Change is 0x00.
    EXPECT_EQ(d->typeNibbles(), (std::vector<uint8_t>{0x00, 0x90, 0xF0}));
    auto again = open<FilterEventsDialog>();
    EXPECT_TRUE(get<QCheckBox>(*again, 1215)->isChecked());
    // A box that was not checked must come back unchecked, so the memory holds the choice itself
    // and not a full mask.
    EXPECT_FALSE(get<QCheckBox>(*again, 1211)->isChecked());
}

TEST_F(TrackDialogTest, QuantizeListAndTicksFieldFollowEachOther)
{
    auto d = open<QuantizeDialog>();
    EXPECT_EQ(d->objectName(), "Quantise");
    // With nothing remembered, the dialog offers half a beat, 60 of 120 ticks.
    EXPECT_EQ(text(*d, ID_FIELD1), "60");
    auto *list = get<QListWidget>(*d, ID_QUANTIZE_LIST);
    EXPECT_EQ(list->currentRow(), 3); // an eighth note at 120 ticks per beat
    EXPECT_EQ(get<QLabel>(*d, ID_TICKS_PER_BEAT)->text(), "There are 120 ticks per beat");
    EXPECT_TRUE(get<QRadioButton>(*d, ID_LENGTH_UNAFFECTED)->isChecked());
    // Choosing a row writes its ticks into the field: row 0 is a whole note of 480.
    list->setCurrentRow(0);
    EXPECT_EQ(text(*d, ID_FIELD1), "480");
    retype(edit(*d, ID_FIELD1), "30");
    EXPECT_EQ(list->currentRow(), 4);
    retype(edit(*d, ID_FIELD1), "31");
    // 31 ticks are no listed note, so the list must drop its selection instead of keeping the row
    // for 30.
    EXPECT_TRUE(list->selectedItems().isEmpty());
    list->setFocus(); // a list without a current row makes its first row current
    // Lets the events that follow the change of focus run, so that an unwanted change of the field
    // would show below.
    QApplication::processEvents();
    EXPECT_EQ(text(*d, ID_FIELD1), "31") << "the focus alone chooses no note length";
    retype(edit(*d, ID_FIELD1), "240");
    // Typing a listed value selects its row again, after a time without a selection.
    EXPECT_EQ(list->currentRow(), 1);
    get<QRadioButton>(*d, ID_LENGTH_ALIGNED)->click();
    d->okButton()->click();
    EXPECT_EQ(d->interval(), 240);
    EXPECT_EQ(d->mode(), song::NoteLengthMode::Aligned);
    auto again = open<QuantizeDialog>();
    // Both the interval and the choice for note lengths are remembered, as the dialog was
    // accepted.
    EXPECT_EQ(text(*again, ID_FIELD1), "240");
    EXPECT_TRUE(get<QRadioButton>(*again, ID_LENGTH_ALIGNED)->isChecked());
}

TEST_F(TrackDialogTest, TransformOffersControllersOnlyForControlChangeAndReadsAmountsByField)
{
    // The memory is filled before the dialog is opened, because the dialog takes its first values
    // from it.
    memory.transform.multiply = 3;
    auto d = open<TransformDialog>();
    auto *fields = get<QListWidget>(*d, ID_TRANSFORM_FIELD);
    auto *controllers = get<QListWidget>(*d, ID_CONTROLLER);
    EXPECT_EQ(text(*d, ID_FIELD1), "0");
    EXPECT_EQ(text(*d, ID_FIELD2), "3");
    EXPECT_EQ(text(*d, ID_FIELD3), "1");
    // One row for each controller number from 0 to 127, so a row number is the controller number.
    EXPECT_EQ(controllers->count(), 128);
    for (int row = 0; row < fields->count(); ++row) {
        fields->setCurrentRow(row);
        SCOPED_TRACE(fields->item(row)->text().toStdString());
        // The rows of the field list follow the values of TransformField, so a row can be compared
        // with the enum directly.
        EXPECT_EQ(controllers->isEnabled(), row == int(song::TransformField::ControlChange));
    }
    fields->setCurrentRow(int(song::TransformField::SongTempo));
    // Choosing another field shows the zero amount in that field's form, here with two decimals
    // for a tempo.
    EXPECT_EQ(text(*d, ID_FIELD1), "0.00");
    // The spin steps whole beats per minute from the typed tempo.
    retype(edit(*d, ID_FIELD1), "10.50");
    // A control's object name is its id written as a number, and that is how the spin button is
    // found.
    auto *spin = d->findChild<QVSpinButton *>(QString::number(ID_SPIN1));
    // Two pixels below the top edge lies the upper arrow, so the click steps up.
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    // 10.50 holds 10 whole steps and the click makes 11. The half beat is dropped, so the result
    // is 11.00 and not 11.50.
    EXPECT_EQ(text(*d, ID_FIELD1), "11.00");
    retype(edit(*d, ID_FIELD1), "-10.5");
    d->okButton()->click();
    EXPECT_EQ(d->field(), song::TransformField::SongTempo);
    // -10.5 beats per minute are handed back in hundredths.
    EXPECT_EQ(d->add(), -1050);
    EXPECT_EQ(d->multiply(), 3);

    // The amount starts at nothing each time; the field and the controller are remembered.
    memory.transform.field = song::TransformField::ControlChange;
    // Changed after the first dialog was accepted, because accepting it stored that dialog's own
    // choices in the memory.
    memory.transform.controller = 7;
    auto again = open<TransformDialog>();
    EXPECT_EQ(text(*again, ID_FIELD1), "0");
    EXPECT_EQ(get<QListWidget>(*again, ID_CONTROLLER)->currentRow(), 7);
    get<QListWidget>(*again, ID_TRANSFORM_FIELD)->setCurrentRow(int(song::TransformField::NoteLength));
    // A length is shown in beats and ticks, so the zero changes from "0" to "0:000" with the
    // field.
    EXPECT_EQ(text(*again, ID_FIELD1), "0:000");
    retype(edit(*again, ID_FIELD1), "-/8");
    again->okButton()->click();
    // An eighth note is half a beat, 60 ticks, and the minus makes it shorter.
    EXPECT_EQ(again->add(), -60);
}

TEST_F(TrackDialogTest, TransposeDisablesTheOtherChoice)
{
    // The key list starts on the song's key, so the key is set before the dialog is opened.
    song.songKey = 9;
    auto d = open<TransposeDialog>();
    auto *keys = get<QListWidget>(*d, ID_KEY_LIST);
    EXPECT_EQ(keys->currentRow(), 9);
    EXPECT_TRUE(get<QRadioButton>(*d, ID_SEMITONES_RADIO)->isChecked());
    EXPECT_TRUE(edit(*d, ID_FIELD1)->isEnabled());
    EXPECT_FALSE(keys->isEnabled());
    // The field that belongs to the choice not taken is disabled together with its list.
    EXPECT_FALSE(edit(*d, ID_FIELD2)->isEnabled());
    // An invalid number in the field that is not used does not hold Ok back.
    retype(edit(*d, ID_FIELD1), "500");
    // 500 semitones are out of range and the field is in use, so Ok is disabled.
    EXPECT_FALSE(d->okButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
    // The radio button reacts to its mnemonic a moment after the key, so the test waits before it
    // looks at the fields.
    EXPECT_TRUE(QTest::qWaitFor([&] { return get<QRadioButton>(*d, ID_IN_KEY_RADIO)->isChecked(); }));
    EXPECT_FALSE(edit(*d, ID_FIELD1)->isEnabled());
    EXPECT_TRUE(keys->isEnabled());
    // The 500 is still in the first field, but that field is now disabled and no longer counts.
    EXPECT_TRUE(d->okButton()->isEnabled());
    retype(edit(*d, ID_FIELD2), "-3");
    keys->setCurrentRow(2);
    d->okButton()->click();
    EXPECT_TRUE(d->inKey());
    EXPECT_EQ(d->steps(), -3);
    EXPECT_EQ(d->keyIndex(), 2);
    auto again = open<TransposeDialog>();
    // The choice and the steps come from the memory, while the key does not: row 2 was accepted,
    // yet the list starts from the song again.
    EXPECT_TRUE(get<QRadioButton>(*again, ID_IN_KEY_RADIO)->isChecked());
    EXPECT_EQ(text(*again, ID_FIELD2), "-3");
    EXPECT_EQ(get<QListWidget>(*again, ID_KEY_LIST)->currentRow(), 9); // the song key again
}

TEST_F(TrackDialogTest, MergeListsTracksAndANewTrackWhileThereIsRoom)
{
    // A track selected in the track list is selected as a source when the dialog opens.
    song.tracks[2].listSelected = 1;
    auto d = open<MergeTracksDialog>();
    auto *sources = get<QListWidget>(*d, ID_MERGE_SOURCES);
    auto *target = get<QListWidget>(*d, ID_MERGE_TARGET);
    ASSERT_EQ(sources->count(), 3);
    // One row more than the sources: the three tracks and the new one.
    ASSERT_EQ(target->count(), 4);
    EXPECT_EQ(sources->item(1)->text(), " 1: Melody");
    EXPECT_EQ(target->item(3)->text(), " 3: <New Track>");
    EXPECT_TRUE(sources->item(2)->isSelected());
    // The target starts on the current track, 1.
    EXPECT_EQ(target->currentRow(), 1);
    sources->item(2)->setSelected(false);
    // With the one selected source taken away there is nothing to merge.
    EXPECT_FALSE(d->okButton()->isEnabled());
    sources->item(0)->setSelected(true);
    sources->item(2)->setSelected(true);
    // The row for the new track equals the number of tracks, so target() gives 3, the index that
    // the new track will have.
    target->setCurrentRow(3);
    get<QCheckBox>(*d, ID_DELETE_SOURCES)->setChecked(true);
    d->okButton()->click();
    // One flag for each track, in track order, with no flag for the new one.
    EXPECT_EQ(d->sources(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(d->target(), 3);
    EXPECT_TRUE(d->deleteSources());
    bool engine[song::kMaxTracks];
    // The array is not initialised, so the call has to fill in entries beyond the three tracks as
    // well; index 3 is read as false below.
    d->sources(engine);
    EXPECT_TRUE(engine[2]);
    EXPECT_FALSE(engine[3]);

    auto again = open<MergeTracksDialog>();
    EXPECT_TRUE(get<QCheckBox>(*again, ID_DELETE_SOURCES)->isChecked());

    // A full song has no room for a new track.
    const int16_t count = song.trackCount;
    // The count alone is raised, without adding tracks, which is enough for the dialog to find the
    // song full.
    song.trackCount = song::kMaxTracks;
    auto full = open<MergeTracksDialog>();
    // The list stops at the last real track instead of offering one more.
    EXPECT_EQ(get<QListWidget>(*full, ID_MERGE_TARGET)->count(), song::kMaxTracks);
    EXPECT_FALSE(get<QListWidget>(*full, ID_MERGE_TARGET)->item(63)->text().contains("New Track"));
    // The dialog is destroyed before the count is put back, so it never sees the song change under
    // it.
    full.reset();
    song.trackCount = count;
}

TEST_F(TrackDialogTest, SplitAndReplicateHandBackTheirChoices)
{
    auto split = open<SplitTrackDialog>();
    EXPECT_TRUE(get<QRadioButton>(*split, ID_SPLIT_CHANNEL)->isChecked());
    // The note matters just for splitting at a note, so its field stays disabled with the other
    // choices.
    EXPECT_FALSE(edit(*split, ID_SPLIT_AT_NOTE)->isEnabled());
    EXPECT_EQ(text(*split, ID_SPLIT_AT_NOTE), "C  5");
    get<QRadioButton>(*split, ID_SPLIT_AT)->click();
    EXPECT_TRUE(edit(*split, ID_SPLIT_AT_NOTE)->isEnabled());
    // The note is typed without the spaces that the dialog itself shows between letter and octave.
    retype(edit(*split, ID_SPLIT_AT_NOTE), "E5");
    split->okButton()->click();
    EXPECT_EQ(split->mode(), song::SplitMode::AtNote);
    // E is 4 semitones above C, so octave 5 gives 5 * 12 + 4 = 64.
    EXPECT_EQ(split->splitNote(), 64);
    auto splitAgain = open<SplitTrackDialog>();
    // The note is remembered as a number and shown again in the dialog's own form, not as it was
    // typed.
    EXPECT_EQ(text(*splitAgain, ID_SPLIT_AT_NOTE), "E  5");

    song.fromTime = 0;
    song.toTime = 480;
    auto d = open<ReplicateDialog>();
    EXPECT_EQ(text(*d, ID_FROM), "1.1:000");
    EXPECT_EQ(text(*d, ID_TO), "2.1:000");
    // The copies are offered to start where the section ends, at 480 ticks.
    EXPECT_EQ(text(*d, ID_START), "2.1:000");
    EXPECT_EQ(text(*d, ID_FIELD1), "1");
    retype(edit(*d, ID_START), "3");
    retype(edit(*d, ID_FIELD1), "2");
    d->okButton()->click();
    EXPECT_EQ(d->from(), 0);
    EXPECT_EQ(d->to(), 480);
    // "3" is the start of bar 3, two bars of 480 ticks into the song.
    EXPECT_EQ(d->start(), 960);
    EXPECT_EQ(d->count(), 2);
    auto again = open<ReplicateDialog>();
    EXPECT_EQ(text(*again, ID_FIELD1), "2");
}

TEST_F(TrackDialogTest, InformationShowsTheTracksLinesWithOkAndHelpOnly)
{
    auto d = open<TrackInfoDialog>(1);
    EXPECT_EQ(d->windowTitle(), "Track 1 Information");
    EXPECT_EQ(d->objectName(), "TrackInfo");
    // control() gives null for an id that the dialog does not have, which is how the missing
    // button is tested.
    EXPECT_EQ(d->control(ID_CANCEL), nullptr);
    EXPECT_NE(d->control(ID_HELP), nullptr);
    // The label ids follow the order of the information lines: 1039 shows the first and 1042 to
    // 1044 the last three.
    EXPECT_EQ(get<QLabel>(*d, 1039)->text(), "Events on MIDI Channel: 1");
    EXPECT_EQ(get<QLabel>(*d, 1042)->text(), "Monophonic track");
    EXPECT_EQ(get<QLabel>(*d, 1043)->text(), "Notes range from C  5(60) to C  5(60)");
    // The single note, 60, is both the lowest and the highest.
    EXPECT_EQ(get<QLabel>(*d, 1044)->text(), "Patch: 1, Acoustic Grand Piano");
    // The key goes to the dialog itself and not to a field, and Ok must still answer it.
    QTest::keyClick(d.get(), Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// Every dialog: each text whole at the default font, each label's mnemonic leading to a
// control, and a picture for a person to look at.
TEST_F(TrackDialogTest, EveryDialogShowsItsTextsWholeAndReachesItsFieldsByMnemonic)
{
    namespace fs = std::filesystem;
    // The pictures go into a folder of their own under the directory that the build sets, named
    // after the rows below.
    const fs::path shots = fs::path(QV_SCREENSHOT_DIR) / "track_dialogs";
    fs::create_directories(shots);
    // Control Change enables the controller list, so Transform is checked and pictured with its
    // controls in use.
    memory.transform.field = song::TransformField::ControlChange;
    const std::vector<std::pair<const char *, std::function<std::unique_ptr<TrackDialog>()>>> cases = {
        {"change_channel", [this] { return open<ChangeChannelDialog>(); }},
        {"clear_section", [this] { return open<ClearSectionDialog>(); }},
        {"filter_channel", [this] { return open<FilterChannelDialog>(); }},
        {"filter_events", [this] { return open<FilterEventsDialog>(); }},
        {"information", [this] { return open<TrackInfoDialog>(1); }},
        {"merge", [this] { return open<MergeTracksDialog>(); }},
        {"quantize", [this] { return open<QuantizeDialog>(); }},
        {"replicate", [this] { return open<ReplicateDialog>(); }},
        {"split", [this] { return open<SplitTrackDialog>(); }},
        {"transform", [this] { return open<TransformDialog>(); }},
        {"transpose", [this] { return open<TransposeDialog>(); }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<TrackDialog> dialog = make();
        for (auto *label : dialog->findChildren<QLabel *>()) {
            // Hidden labels need no room and are not checked.
            if (!label->isVisible())
                continue;
            // The & marks the mnemonic and takes no space of its own, so it is removed before the
            // width is measured.
            const QString shown = QString(label->text()).remove(QLatin1Char('&'));
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(shown)) << shown.toStdString();
            if (label->text().contains(QLatin1Char('&'))) {
                // A label cannot take the focus. Its mnemonic passes to the buddy, and without one
                // the key would lead nowhere.
                EXPECT_NE(label->buddy(), nullptr) << shown.toStdString();
            }
        }
        // Radio buttons and check boxes are included, since they share this base class. One pixel
        // below the preferred width is tolerated.
        for (auto *button : dialog->findChildren<QAbstractButton *>())
            EXPECT_GE(button->width(), button->sizeHint().width() - 1) << button->text().toStdString();
        // The text needs 4 pixels more than its own width, as the frame and the cursor take some
        // of the field.
        for (auto *field : dialog->findChildren<QLineEdit *>())
            EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text()) + 4)
                << field->text().toStdString();
        // The window must be at least as wide as its title, measured in the dialog's font.
        EXPECT_GE(dialog->width(), dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()));
        dialog->grab().save(QString::fromStdString((shots / (std::string(name) + ".png")).string()));
    }
}

// Tab walks the controls from top to bottom and left to right, skipping disabled ones (a
// group of radios is one stop; the arrows move within it).
TEST_F(TrackDialogTest, TabWalksTheControlsInReadingOrder)
{
    // Transform and Split start in the modes that enable their extra controls, the controller list
    // and the note field; otherwise Tab would pass over them.
    memory.transform.field = song::TransformField::ControlChange;
    memory.split.mode = song::SplitMode::AtNote;
    song.tracks[1].listSelected = 1; // a source for Merge, so that its Ok is enabled
    // The expected stops are object names, which are the control ids written as numbers. A change
    // in the order in which a dialog creates its controls, or in what is enabled at the start,
    // changes these lists.
    const std::vector<std::pair<std::function<std::unique_ptr<TrackDialog>()>, QStringList>> cases = {
        {[this] { return open<ChangeChannelDialog>(); }, {"1135", "1137", "1139", "1", "2", "999"}},
        {[this] { return open<ReplicateDialog>(); }, {"1050", "1051", "1066", "1135", "1", "2", "999"}},
        {[this] { return open<TransformDialog>(); }, {"1071", "1072", "1135", "1137", "1139", "1", "2", "999"}},
        {[this] { return open<TransposeDialog>(); }, {"1082", "1135", "1", "2", "999"}},
        {[this] { return open<SplitTrackDialog>(); }, {"1053", "1057", "1", "2", "999"}},
        {[this] { return open<MergeTracksDialog>(); }, {"1069", "1070", "1125", "1", "2", "999"}},
    };
    for (const auto &[make, order] : cases) {
        std::unique_ptr<TrackDialog> d = make();
        SCOPED_TRACE(d->objectName().toStdString());
        QStringList walked;
        for (int i = 0; i < order.size(); ++i) {
            // The name is recorded before Tab is pressed, so the first entry tests where the focus
            // is when the dialog opens.
            walked << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The names are joined into one string, so a failure prints the whole walk beside the
        // expected one.
        EXPECT_EQ(walked.join(' ').toStdString(), order.join(' ').toStdString());
        // As many Tabs were pressed as there are stops, so the focus must be back at the first. An
        // extra stop at the end of the dialog would be caught here.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), order.front());
    }
}

} // namespace

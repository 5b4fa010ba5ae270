// The event edit dialogs driven offscreen as a user would: typing into the fields, Tab,
// mnemonics, Enter and Escape, checked on the edit buffer they leave.
#include "song_fixture.h"
#include "test_app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "windows/event_dialogs/event_dialog_logic.h"
#include "windows/event_dialogs/event_dialogs.h"
#include "windows/track_list/select_patch_dialog.h"

using namespace songtest;
using namespace windows;
using namespace windows::eventdlg;

namespace {

// Runs the real Qt dialogs offscreen by sending keys and clicks, then checks the edit buffer, the
// settings and the messages they leave. The fixture builds a small song with a conductor and a
// melody track, resets the shared settings, loads the patch names through an engine that reports
// no output ports, and routes message boxes to a script. Most tests make a buffer with bufferFor,
// show its dialog with open, type, and compare after Ok or Escape. Calls that block in a modal
// dialog are driven from a zero timer queued just before the call.
class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

// Records the messages and answers questions from a script (Yes when it runs out).
class ScriptedMessages : public platform::MessagePresenter {
public:
    // Kept in the order shown, so a test can compare the whole sequence at once.
    std::vector<std::string> texts;
    std::vector<platform::MessageAnswer> answers;
    // Information messages return Ok without using up an answer, so a script lists replies to
    // questions alone.
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        if (kind == platform::MessageKind::Information)
            return platform::MessageAnswer::Ok;
        if (answers.empty())
            return platform::MessageAnswer::Yes;
        // Copied before the erase, which would otherwise destroy the answer being returned.
        const platform::MessageAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // The caller relies on this not returning, so it throws, which ends the code path without
    // ending the test program.
    [[noreturn]] void fatalExit(const char *text) override { throw FatalExit{text}; }
};

// Shared set-up and typing helpers for the dialog tests. The song has a timebase of 120 in 4/4, so
// a beat is 120 ticks and a measure 480.
class EventDialogTest : public SongTest {
protected:
    void SetUp() override
    {
        // Asked for first because Qt widgets cannot be created before an application object
        // exists.
        testing_support::app();
        SongTest::SetUp();
        // Messages now go to the script instead of a box that would wait for a click.
        platform::SetMessagePresenter(&scripted);
        // Settings and patch names are shared by the whole program. Without the resets, a RelStart
        // or SortPatch switched on by one test would change how the next dialog opens.
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        addTrack({note(0, 60, 100, 119)}, "Melody");
        context.song = &song;
        // Reads the member at the time of the call, so a test may change flats after the set-up.
        context.flatNames = [this] { return flats; };
        context.help = [this](int id) { helpContexts.push_back(id); };
    }

    // Makes a buffer as if an existing event were being edited: event and original start out
    // equal, which lets a test see whether a dialog changed anything. The track is 1, the melody;
    // a test can override that, as the time signature test does.
    editing::EditBuffer bufferFor(song::EventRec event, std::vector<uint8_t> data = {})
    {
        editing::EditBuffer b;
        b.event = b.original = event;
        b.oldData = std::move(data);
        b.track = 1;
        return b;
    }

    // Opens the dialog of the buffer's type, shown and active, with the focus in its first field.
    std::unique_ptr<EventEditDialog> open(editing::EditBuffer &buffer)
    {
        // The dialog holds a reference to the buffer, so the buffer must outlive it. The tests
        // declare the buffer first, and it is therefore destroyed last.
        std::unique_ptr<EventEditDialog> d = MakeEventDialog(context, buffer);
        EXPECT_NE(d, nullptr);
        // Shown without exec(), so control returns to the test, which then sends the keys itself.
        d->show();
        d->activateWindow();
        // Many keys are sent to QApplication::focusWidget(), which is null until the window is
        // active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }

    // Presses a mnemonic (Alt + key). A button answers it with an animated click, which lands
    // a moment later: waits for the state the click gives.
    template <typename Done> static bool mnemonic(Qt::Key key, Done done)
    {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        // Runs the event loop until done() holds. The result is false if time runs out, so callers
        // check it.
        return QTest::qWaitFor(done);
    }

    // Replaces a line edit's text as a user would: select all, type.
    static void retype(QWidget *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Deleting the selection separately matters for an empty text: with no characters to type,
        // the old text would otherwise stay.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Gives null when the id belongs to another kind of widget, such as a list or combo box, so it
    // suits line edits only.
    static QLineEdit *edit(EventEditDialog &d, int id) { return qobject_cast<QLineEdit *>(d.control(id)); }

    ScriptedMessages scripted;
    EventDialogContext context;
    bool flats = false;
    // Grows with each help request, newest last.
    std::vector<int> helpContexts;
};

} // namespace

TEST_F(EventDialogTest, NoteDialogTakesTypedFieldsInTabOrder)
{
    // A stored duration of 119 is a length of 120 ticks, one beat, which the Length field shows as
    // 1:000.
    editing::EditBuffer buffer = bufferFor(note(0, 60, 100, 119));
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->windowTitle(), "Note Event");
    EXPECT_EQ(edit(*dialog, ID_FIELD1)->text(), "C  5");
    EXPECT_EQ(edit(*dialog, ID_LENGTH)->text(), "1:000");
    EXPECT_EQ(edit(*dialog, ID_CHANNEL)->text(), "1");
    ASSERT_EQ(QApplication::focusWidget(), dialog->timeEdit());

    // Time, Channel, Key, Velocity, Length, each reached by Tab from the one before.
    QTest::keyClick(dialog->timeEdit(), Qt::Key_A, Qt::ControlModifier);
    // A bare number in the Time field is a measure, so "2" means tick 480 in 4/4.
    QTest::keyClicks(dialog->timeEdit(), "2");
    // The texts follow the tab order: Channel, Key, Velocity, Length. A field moved in the dialog
    // would receive its neighbour's text and fail the checks below.
    for (const char *text : {"3", "c#5", "90", "/8"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    EXPECT_EQ(QApplication::focusWidget(), edit(*dialog, ID_LENGTH));
    EXPECT_EQ(dialog->timeEdit()->text(), "2.1:000"); // shown again when left
    // Enter is pressed while Length still has the focus, so the typed "/8" has to be read by Ok
    // itself and not by leaving the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(buffer.event.time, 480);
    // Channel 3 is stored as nibble 2 beside the note type 9.
    EXPECT_EQ(buffer.event.kind, 0x92);
    EXPECT_EQ(buffer.event.data1, 61);
    EXPECT_EQ(buffer.event.data2, 90);
    // An eighth is 60 ticks, stored one lower.
    EXPECT_EQ(buffer.event.value, 59);
    // A note carries no data bytes, so Ok must not announce any.
    EXPECT_FALSE(buffer.hasNewData);
}

TEST_F(EventDialogTest, EscapeLeavesTheBufferAndSettingsAlone)
{
    editing::EditBuffer buffer = bufferFor(note(240, 60, 100, 119));
    auto dialog = open(buffer);
    retype(edit(*dialog, ID_FIELD1), "Bb4");
    EXPECT_TRUE(mnemonic(Qt::Key_F, [&] { return dialog->shiftBox()->isChecked(); })); // Shift Following Events
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Compares the whole record with the untouched copy, so a change to any field is noticed and
    // not just one to the key typed above.
    EXPECT_EQ(std::memcmp(&buffer.event, &buffer.original, sizeof buffer.event), 0);
    // The box was ticked before Escape, so this shows that the setting is written on Ok and not on
    // the click.
    EXPECT_EQ(sequencer::Settings().editor.RelStart, 0);
    EXPECT_FALSE(sequencer::Settings().SettingsDirty);
}

TEST_F(EventDialogTest, ShiftFollowingEventsIsStoredOnOkAndDisabledWhenInserting)
{
    {
        editing::EditBuffer buffer = bufferFor(note(240, 60, 100, 119));
        auto dialog = open(buffer);
        EXPECT_TRUE(dialog->shiftBox()->isEnabled());
        ASSERT_TRUE(mnemonic(Qt::Key_F, [&] { return dialog->shiftBox()->isChecked(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(sequencer::Settings().editor.RelStart, 1);
        EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    }
    editing::EditBuffer buffer = bufferFor(note(240, 60, 100, 119));
    // The event itself is the same as before; this flag alone disables the check box.
    buffer.inserting = true;
    auto dialog = open(buffer);
    EXPECT_FALSE(dialog->shiftBox()->isEnabled());
    EXPECT_TRUE(dialog->shiftBox()->isChecked()); // shows the setting
    dialog->okButton()->click();
    // Ok with the box disabled must leave the stored setting as it was.
    EXPECT_EQ(sequencer::Settings().editor.RelStart, 1);
}

TEST_F(EventDialogTest, SpinFieldsRefuseOrClampWhatIsTyped)
{
    struct Row {
        uint8_t kind;
        int field;
        const char *text;
        int data1, data2; // expected after Ok
        const char *shown; // the field after Enter
    };
    // Every row starts with data bytes 60 and 100. Refused text leaves those values, while a
    // number out of range moves to the nearest limit, so 999 becomes 127 and -5 becomes 0. A key
    // name is stricter: 200 is refused, not clamped.
    const Row rows[] = {
        {0x90, ID_FIELD1, "200", 60, 100, "C  5"}, // not a note: the key stays
        {0x90, ID_FIELD1, "x9", 60, 100, "C  5"},
        {0x90, ID_FIELD1, "72", 72, 100, "C  6"},
        {0x90, ID_FIELD2, "0", 60, 1, "1"},        // velocity 1-127
        {0x90, ID_FIELD2, "999", 60, 127, "127"},
        {0x90, ID_FIELD2, "loud", 60, 100, "100"},
        {0xA0, ID_FIELD2, "0", 60, 0, "0"},        // pressure may be 0
        {0xB0, ID_FIELD1, "300", 127, 100, "127"},
        {0xD0, ID_FIELD1, "-5", 0, 100, "0"},
    };
    for (const Row &r : rows) {
        // The kind is printed in decimal, so 0x90 appears as 144 in a failure message.
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.field) + " " + r.text);
        editing::EditBuffer buffer = bufferFor(channelEvent(0, r.kind, 60, 100));
        auto dialog = open(buffer);
        retype(edit(*dialog, r.field), r.text);
        // One Enter both takes the typed text into the spin and accepts the dialog.
        QTest::keyClick(edit(*dialog, r.field), Qt::Key_Return);
        // Still readable after Ok, because accepting hides the dialog without destroying it.
        EXPECT_EQ(edit(*dialog, r.field)->text(), r.shown);
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(buffer.event.data1, r.data1);
        // Channel after touch has a single data byte, so the second is not compared.
        if (r.kind != 0xD0) {
            EXPECT_EQ(buffer.event.data2, r.data2);
        }
    }
    // Channel 1-16 shown one higher than the nibble.
    editing::EditBuffer buffer = bufferFor(channelEvent(0, 0xBF, 7, 100));
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->channelEdit()->text(), "16");
    // One above the range: 17 is clamped to 16, which is nibble 15, so the kind stays 0xBF.
    retype(dialog->channelEdit(), "17");
    QTest::keyClick(dialog->channelEdit(), Qt::Key_Return);
    EXPECT_EQ(buffer.event.kind, 0xBF);
}

TEST_F(EventDialogTest, PitchWheelValueAndOkEnabling)
{
    struct Row {
        const char *text;
        bool okEnabled;
        uint8_t data1, data2;
    };
    // Ok follows the text while it is typed, but the bytes are checked after Enter. "8192"
    // disables Ok, then Enter clamps it to 8191, giving 7F 7F. "-" and an empty field are refused,
    // so the starting value 0, bytes 00 40, remains.
    const Row rows[] = {{"-8192", true, 0x00, 0x00}, {"8191", true, 0x7F, 0x7F}, {"0", true, 0x00, 0x40},
                        {"8192", false, 0x7F, 0x7F}, {"-", false, 0x00, 0x40},   {"", false, 0x00, 0x40}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        editing::EditBuffer buffer = bufferFor(channelEvent(0, 0xE0, 0x00, 0x40));
        auto dialog = open(buffer);
        EXPECT_EQ(dialog->windowTitle(), "Pitch Wheel");
        // Labels are found by object name, which is the control id written in decimal.
        EXPECT_EQ(dialog->findChild<QLabel *>(QString::number(ID_VALUE_LABEL))->text(), "&Pitch Wheel:");
        QLineEdit *value = edit(*dialog, ID_FIELD1);
        EXPECT_EQ(value->text(), "0");
        retype(value, r.text);
        EXPECT_EQ(dialog->okButton()->isEnabled(), r.okEnabled);
        // Enter first takes the typed number into the spin (clamped) or refuses it.
        QTest::keyClick(value, Qt::Key_Return);
        // Depending on the text, Enter may have closed the dialog already; if not, this click
        // finishes it.
        if (dialog->isVisible())
            dialog->okButton()->click();
        EXPECT_EQ(buffer.event.data1, r.data1);
        EXPECT_EQ(buffer.event.data2, r.data2);
    }
    // Channel after touch uses the same value label id with its own caption, and nibble 3 shows as
    // channel 4.
    editing::EditBuffer buffer = bufferFor(channelEvent(0, 0xD3, 0x40));
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->windowTitle(), "Channel After Touch");
    EXPECT_EQ(dialog->findChild<QLabel *>(QString::number(ID_VALUE_LABEL))->text(), "&After Touch:");
    EXPECT_EQ(dialog->channelEdit()->text(), "4");
}

TEST_F(EventDialogTest, TempoIsReadWhenLeftAndLimited)
{
    struct Row {
        const char *text;
        const char *shown;
        int32_t value;
    };
    // Digits after the point are hundredths, so "120.5" comes back as 120.05. Text that holds no
    // number restores the tempo the dialog opened with.
    const Row rows[] = {{"90", " 90.00", 9000}, {"400", "350.00", 35000}, {"5.5", "  8.00", 800},
                        {"120.5", "120.05", 12005}, {"fast", "120.00", 12000}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        editing::EditBuffer buffer = bufferFor({0, song::KIND_TEMPO, 0, 0, 0, 12000});
        auto dialog = open(buffer);
        EXPECT_EQ(dialog->windowTitle(), "Tempo Change");
        // A tempo belongs to no channel, so the row is never added and the pointer stays null.
        EXPECT_EQ(dialog->channelEdit(), nullptr);
        QLineEdit *tempoField = edit(*dialog, ID_FIELD1);
        EXPECT_EQ(tempoField->text(), "120.00");
        retype(tempoField, r.text);
        // Leaving the field is what reads, limits and reformats the text, so the shown value is
        // checked before Enter.
        QTest::keyClick(tempoField, Qt::Key_Tab);
        EXPECT_EQ(tempoField->text(), r.shown);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(buffer.event.value, r.value);
    }
}

TEST_F(EventDialogTest, ControllerNumberAndListFollowEachOther)
{
    editing::EditBuffer buffer = bufferFor(channelEvent(0, 0xB1, 7, 100));
    auto dialog = open(buffer);
    auto *list = qobject_cast<QListWidget *>(dialog->control(ID_CONTROLLER_LIST));
    ASSERT_NE(list, nullptr);
    // One row for each controller number, named or not, which is why the row index can be used as
    // the number.
    ASSERT_EQ(list->count(), 128);
    EXPECT_EQ(list->currentRow(), 7);
    EXPECT_EQ(list->item(64)->text(), "64: Damper Pedal (Sustain)");
    retype(edit(*dialog, ID_FIELD1), "64");
    // The typed number moves the list when the field is left.
    QTest::keyClick(edit(*dialog, ID_FIELD1), Qt::Key_Tab); // into the list
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentRow(), 64);
    // The other direction needs no Tab: moving the selection updates the number at once.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(edit(*dialog, ID_FIELD1)->text(), "65");
    // The next stop is the value field, which takes the 127.
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "127");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(buffer.event.kind, 0xB1);
    // The arrow key's 65 wins over the 64 typed earlier, as it was the later change.
    EXPECT_EQ(buffer.event.data1, 65);
    EXPECT_EQ(buffer.event.data2, 127);
}

TEST_F(EventDialogTest, PatchListNumberAndSort)
{
    editing::EditBuffer buffer = bufferFor(channelEvent(0, 0xC0, 0, 255));
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->windowTitle(), "Edit Patch");
    auto *list = qobject_cast<QListWidget *>(dialog->control(ID_PATCH_LIST));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 128);
    QLineEdit *number = edit(*dialog, ID_FIELD1);
    EXPECT_EQ(number->text(), "1"); // program 0 shown from PatchBse 1
    // Numbers are shown one above the program, so 41 is program 40, at row 40 while the list is
    // unsorted. The name is kept because sorting will change the row.
    const std::string name41 = list->item(40)->text().toStdString();
    retype(number, "41");
    QTest::keyClick(number, Qt::Key_Tab);
    // Guards the first() below, which needs a non-empty selection.
    ASSERT_FALSE(list->selectedItems().isEmpty());
    EXPECT_EQ(list->selectedItems().first()->text().toStdString(), name41);

    // Sorted by name, the same program stays selected; the setting toggles.
    auto *sort = qobject_cast<QCheckBox *>(dialog->control(ID_SORT));
    // Toggles the sort by its mnemonic. The setting changes right away, unlike the shift box,
    // which waits for Ok.
    EXPECT_TRUE(mnemonic(Qt::Key_S, [&] { return sort->isChecked(); }));
    EXPECT_EQ(sequencer::Settings().editor.SortPatch, 1);
    EXPECT_EQ(list->selectedItems().first()->text().toStdString(), name41);
    // Compares neighbours without regard to case; equal names may stand side by side.
    for (int i = 1; i < list->count(); ++i)
        EXPECT_LE(QString::compare(list->item(i - 1)->text(), list->item(i)->text(), Qt::CaseInsensitive), 0);

    // A name picked in the list sets the number; Enter there is Ok.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    // The selection comes back as one number, with the program in the low byte and the second data
    // byte above it. The checks below take it apart the same way.
    const int program = sequencer::ReadSelectedPatch(*std::make_unique<QtPatchList>(list), 0, 0);
    // A negative result would make the masks and shifts below meaningless.
    ASSERT_GE(program, 0);
    // The field adds the patch base of 1 to the program.
    EXPECT_EQ(number->text().toInt(), (program & 0xFF) + 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(buffer.event.data1, program & 0xFF);
    EXPECT_EQ(buffer.event.data2, program >> 8);
    EXPECT_EQ(buffer.event.kind, 0xC0);
}

TEST_F(EventDialogTest, TimeSignatureNumeratorAndBase)
{
    editing::EditBuffer buffer = bufferFor(timeSig(0, 4, 2));
    // Time signatures are placed on the conductor track here, not on the melody that bufferFor
    // assumes.
    buffer.track = 0;
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->windowTitle(), "Time Signature");
    // This dialog reuses control ids: the numerator answers to ID_CHANNEL and the base list to
    // ID_SPIN1.
    auto *base = qobject_cast<QComboBox *>(dialog->control(ID_SPIN1));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->count(), 8);
    EXPECT_EQ(base->currentText(), "4");
    // The numerator stops at 128, so 200 is clamped when the field is left.
    retype(edit(*dialog, ID_CHANNEL), "200");
    QTest::keyClick(edit(*dialog, ID_CHANNEL), Qt::Key_Tab);
    EXPECT_EQ(edit(*dialog, ID_CHANNEL)->text(), "128");
    EXPECT_EQ(QApplication::focusWidget(), base);
    // Moves from "4" at index 2 to "8" at index 3. The event stores the index, as 2 to the power 3
    // is 8.
    QTest::keyClick(base, Qt::Key_Down);
    QTest::keyClick(base, Qt::Key_Return);
    EXPECT_EQ(buffer.event.data1, 128);
    EXPECT_EQ(buffer.event.data2, 3);
}

TEST_F(EventDialogTest, TextTypeAndText)
{
    const std::string old = "Intro";
    editing::EditBuffer buffer = bufferFor({0, song::KIND_TEXT, 6, 0, 0, 0}, {old.begin(), old.end()});
    // Stored texts end with a zero byte, which the field must not show and Ok must put back.
    buffer.oldData.push_back(0);
    auto dialog = open(buffer);
    EXPECT_EQ(dialog->windowTitle(), "Edit Text");
    auto *type = qobject_cast<QComboBox *>(dialog->control(ID_TYPE_LIST));
    // Type 6 is the marker.
    EXPECT_EQ(type->currentText(), "Marker");
    auto *text = qobject_cast<QPlainTextEdit *>(dialog->control(ID_FIELD1));
    EXPECT_EQ(text->toPlainText(), "Intro");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), type);
    // One step up turns type 6 into type 5.
    QTest::keyClick(type, Qt::Key_Up); // Lyric
    QTest::keyClick(type, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), text);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, "Verse");
    QTest::keyClick(text, Qt::Key_Tab); // Tab leaves the text for the next control
    EXPECT_EQ(text->toPlainText(), "Verse");
    dialog->okButton()->click();
    EXPECT_EQ(buffer.event.data1, 5);
    ASSERT_TRUE(buffer.hasNewData);
    EXPECT_EQ(buffer.newData, (std::vector<uint8_t>{'V', 'e', 'r', 's', 'e', 0}));

    // An 8-bit text that is not UTF-8 is shown as Windows-1252 and, left alone, written back
    // byte for byte.
    editing::EditBuffer latin = bufferFor({0, song::KIND_TEXT, 1, 0, 0, 0}, {'C', 'a', 'f', 0xE9, 0});
    auto second = open(latin);
    EXPECT_EQ(qobject_cast<QPlainTextEdit *>(second->control(ID_FIELD1))->toPlainText(), QString::fromUtf8("Caf\u00e9"));
    // The focus is in the Time field, so Enter means Ok here; in the text field it could start a
    // new line.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(latin.newData, latin.oldData);
}

TEST_F(EventDialogTest, SystemExclusiveChecks)
{
    struct Row {
        const char *text;
        std::vector<platform::MessageAnswer> answers;
        bool accepted, stillOpen;
        std::vector<std::string> messages;
        size_t bytes;
    };
    // Fetched by message id, so the test follows the wording in the program.
    const std::string invalid = MessageLog::text(kMsgSysExInvalid);
    const std::string noF7 = MessageLog::text(kMsgSysExNoF7);
    // Text that is not hex, or holds no bytes, closes the dialog as a cancel without a message. A
    // bad byte shows a message and keeps it open. A missing F7 asks: No returns to the text, Yes
    // accepts the bytes as typed.
    const Row rows[] = {
        {"41 10 42 12 ; address\n40 00 7F 00 41 F7", {}, true, false, {}, 10},
        {"41 10 G2 F7", {}, false, false, {}, 0},
        {"   ", {}, false, false, {}, 0},
        {"41 90 F7", {}, false, true, {invalid}, 0},
        {"41 10", {platform::MessageAnswer::No}, false, true, {noF7}, 0},
        {"41 10", {platform::MessageAnswer::Yes}, true, false, {noF7}, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        scripted.texts.clear();
        // Replaced for every row, so no reply is left over from the row before.
        scripted.answers = r.answers;
        editing::EditBuffer buffer = bufferFor({0, song::KIND_SYSEX, 0xF0, 0, 0, 0}, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
        auto dialog = open(buffer);
        auto *data = qobject_cast<QPlainTextEdit *>(dialog->control(ID_FIELD1));
        EXPECT_EQ(data->toPlainText(), "7E 7F 09 01 F7 ");
        auto *length = qobject_cast<QLabel *>(dialog->control(ID_SPIN2));
        // The count includes the closing F7.
        EXPECT_EQ(length->text(), "Length: 5");
        data->setFocus();
        QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(data, Qt::Key_Backspace);
        // The rows use a line feed for a new line, which is typed as a press of Return below.
        const QStringList lines = QString::fromLatin1(r.text).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(data, Qt::Key_Return); // a new line, not Ok
            QTest::keyClicks(data, lines[i]);
        }
        // The Return keys must have gone into the text without triggering the default button.
        EXPECT_TRUE(dialog->isVisible());
        dialog->okButton()->click();
        EXPECT_EQ(scripted.texts, r.messages);
        EXPECT_EQ(dialog->isVisible(), r.stillOpen);
        // A dialog that is still open has no accepted result either, so both refusals and cancels
        // expect false.
        EXPECT_EQ(dialog->result() == QDialog::Accepted, r.accepted);
        EXPECT_EQ(buffer.hasNewData, r.accepted);
        EXPECT_EQ(buffer.newData.size(), r.bytes);
        if (r.accepted) {
            // Accepting without F7 does not add one: the two-byte row still ends in 10.
            EXPECT_EQ(buffer.newData.back(), r.bytes == 10 ? 0xF7 : 0x10);
        }
    }
}

TEST_F(EventDialogTest, HelpOpensTheContextOfTheType)
{
    for (uint8_t kind : {uint8_t(0x90), uint8_t(0xE0), uint8_t(song::KIND_TEMPO), uint8_t(song::KIND_SYSEX)}) {
        editing::EditBuffer buffer = bufferFor(channelEvent(0, kind, 0, 0));
        auto dialog = open(buffer);
        // The list keeps growing through the loop, so the wait looks for one more entry than
        // before.
        const size_t before = helpContexts.size();
        ASSERT_TRUE(mnemonic(Qt::Key_H, [&] { return helpContexts.size() > before; }));
        // The help context is 1200 plus the type nibble, for instance 1209 for a note and 1214 for
        // the pitch wheel.
        EXPECT_EQ(helpContexts.back(), 1200 + (kind >> 4));
        // Help must not close the dialog or lose what was typed.
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(EventDialogTest, EditEventRunsTheModalDialog)
{
    QtEventDialogs dialogs(context);
    editing::EditBuffer buffer = bufferFor(note(0, 60, 100, 119));
    for (bool ok : {false, true}) {
        // Queued before editEvent blocks, the timer fires inside the modal dialog's event loop.
        // Capturing by reference works because editEvent returns within the same pass.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
            QTest::keyClick(QApplication::focusWidget(), ok ? Qt::Key_Return : Qt::Key_Escape);
        });
        // True for Ok, false for Escape. The same buffer serves both passes, with Escape first.
        EXPECT_EQ(dialogs.editEvent(buffer), ok);
    }
}

TEST_F(EventDialogTest, EventTypeDialog)
{
    QtEventDialogs dialogs(context);
    struct Row {
        bool searching;
        uint16_t enabled;
        int preselected;
        int key;       // typed with Alt, 0 for none
        bool cancel;
        int result;
    };
    // Bit n enables type nibble n, so 0x7E00 covers 9 to 14, the channel events. The added 0x8004
    // enables 2 and 15.
    const uint16_t channelTypes = 0x7E00;
    // "First" follows the order of the dialog and not the type number: in the second row bit 2 is
    // enabled too, yet the answer is 9. Cancelling gives -1.
    const Row rows[] = {
        {false, channelTypes | 0x8004, 9, 0, false, 9},
        {false, channelTypes | 0x8004, 0, 0, false, 9},          // tempo disabled: first enabled type
        {false, 0xFFFF, 0, 0, false, 0},
        {false, 0xFFFF, 9, Qt::Key_H, false, 14},                 // Pitch W&heel
        {true, 0xFFFF, 9, Qt::Key_X, false, 2},                   // Te&xt Event
        {false, channelTypes, 9, Qt::Key_T, false, 9},            // Tempo is disabled: stays
        {true, 0xFFFF, 12, 0, true, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.enabled) + " " + std::to_string(r.preselected));
        // Copied out by the timer, since the dialog is gone once chooseEventType returns.
        QString title;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<EventTypeDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            title = dialog->windowTitle();
            for (QAbstractButton *b : dialog->group()->buttons())
                EXPECT_EQ(b->isEnabled(), bool(r.enabled & (1u << dialog->group()->id(b))));
            if (r.key) {
                QAbstractButton *target = nullptr;
                // Finds the button by its underlined letter, so the rows don't depend on button
                // order or full captions.
                for (QAbstractButton *b : dialog->group()->buttons())
                    if (QKeySequence::mnemonic(b->text()) == QKeySequence(Qt::ALT | Qt::Key(r.key)))
                        target = b;
                ASSERT_NE(target, nullptr);
                if (target->isEnabled()) {
                    EXPECT_TRUE(mnemonic(Qt::Key(r.key), [&] { return target->isChecked(); }));
                } else {
                    // A disabled type never gets its mnemonic: no click starts.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key(r.key), Qt::AltModifier);
                    // Gives a click that was wrongly started the chance to show before the check.
                    QCoreApplication::processEvents();
                    EXPECT_FALSE(target->isChecked());
                }
            }
            QTest::keyClick(QApplication::focusWidget(), r.cancel ? Qt::Key_Escape : Qt::Key_Return);
        });
        EXPECT_EQ(dialogs.chooseEventType(r.searching, r.enabled, r.preselected), r.result);
        EXPECT_EQ(title, r.searching ? "Search Event" : "Insert Event");
    }
}

TEST_F(EventDialogTest, DurationAndRestLength)
{
    QtEventDialogs dialogs(context);
    struct Row {
        bool rest;
        int32_t length, at;
        const char *typed; // null: Enter at once
        bool cancel;
        int32_t result;
    };
    // Lengths go in and out as plain ticks, without the one-tick offset of stored notes: 120 comes
    // back as 120, "/8" as 60 and "2" as 240. Cancelling gives -1, which no row expects from a
    // typed length.
    const Row rows[] = {
        {false, 120, 0, nullptr, false, 120}, {false, 120, 0, "/8", false, 60}, {true, 100, 100, "0:050", false, 50},
        {false, 120, 0, "/8", true, -1},      {false, 120, 0, "2", false, 240},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed ? r.typed : "as shown");
        QString title, shown;
        bool beatLine = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<LengthDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            title = dialog->windowTitle();
            shown = dialog->lengthEdit()->text();
            // The label has no id to look up, so all labels are searched and one match is enough.
            for (QLabel *label : dialog->findChildren<QLabel *>())
                beatLine |= label->text() == "Beat contains 120 ticks";
            // Without typed text, Enter has to return the length as it was passed in.
            if (r.typed) {
                QTest::keyClick(dialog->lengthEdit(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(dialog->lengthEdit(), r.typed);
            }
            QTest::keyClick(dialog->lengthEdit(), r.cancel ? Qt::Key_Escape : Qt::Key_Return);
        });
        EXPECT_EQ(dialogs.askLength(r.rest, r.length, r.at), r.result);
        EXPECT_EQ(title, r.rest ? "Rest" : "Duration");
        // A length of 100 is less than a beat of 120, so it shows no whole beat and 100 ticks.
        EXPECT_EQ(shown, r.length == 120 ? "1:000" : "0:100");
        EXPECT_TRUE(beatLine);
    }
}

TEST_F(EventDialogTest, EveryDialogShowsItsLabelsWhole)
{
    namespace fs = std::filesystem;
    const fs::path shots = fs::path(QV_SCREENSHOT_DIR) / "event_dialogs";
    fs::create_directories(shots);
    // One buffer for each kind of edit dialog. The SysEx one has 20 bytes so that its text runs
    // past the first line of sixteen.
    const std::vector<std::pair<const char *, editing::EditBuffer>> cases = {
        {"note", bufferFor(note(0, 60, 100, 119))},
        {"key_pressure", bufferFor(channelEvent(0, 0xA0, 60, 30))},
        {"controller", bufferFor(channelEvent(0, 0xB0, 7, 100))},
        {"patch", bufferFor(channelEvent(0, 0xC0, 0, 255))},
        {"after_touch", bufferFor(channelEvent(0, 0xD0, 30))},
        {"pitch_wheel", bufferFor(channelEvent(0, 0xE0, 0, 0x40))},
        {"tempo", bufferFor({0, song::KIND_TEMPO, 0, 0, 0, 12000})},
        {"time_signature", bufferFor(timeSig(0, 4, 2))},
        {"text", bufferFor({0, song::KIND_TEXT, 3, 0, 0, 0}, {'M', 'e', 'l', 'o', 'd', 'y', 0})},
        {"sysex", bufferFor({0, song::KIND_SYSEX, 0xF0, 0, 0, 0}, std::vector<uint8_t>(20, 0x41))},
    };
    // Taken by value because the list is const and a dialog needs a buffer it can write to. The
    // copy outlives the dialog created in the loop body.
    for (auto [name, b] : cases) {
        SCOPED_TRACE(name);
        auto dialog = open(b);
        for (auto *label : dialog->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            // The ampersand marks the mnemonic and is not drawn, so it must not count towards the
            // width.
            const QString text = QString(label->text()).remove(QLatin1Char('&'));
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
        for (auto *button : dialog->findChildren<QAbstractButton *>())
            EXPECT_GE(button->width(), button->sizeHint().width() - 1) << button->text().toStdString();
        // The pictures are for looking at; the checks above don't use them.
        dialog->grab().save(QString::fromStdString((shots / (std::string(name) + ".png")).string()));
    }
    // Shown directly rather than through QtEventDialogs, as a modal call would block before the
    // picture could be taken.
    EventTypeDialog type(false, 0x7E07 | 0x8000, 9, nullptr);
    type.show();
    type.grab().save(QString::fromStdString((shots / "event_type.png").string()));
    LengthDialog length(song, false, 120, 0, nullptr);
    length.show();
    length.grab().save(QString::fromStdString((shots / "duration.png").string()));
}

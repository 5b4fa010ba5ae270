// The table of last programs, the Audition Patches rules on a text list, and the window
// driven offscreen with the real "General MIDI" names.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include <tuple>
#include <vector>

#include "patch_names/patch_names.h"
#include "qvlylib/resources.h"
#include "qvlylib/spin_button.h"
#include "settings/settings.h"
#include "song/song.h"
#include "test_app.h"
#include "transport/program_table.h"
#include "windows/audition/audition_logic.h"
#include "windows/audition/audition_window.h"

using namespace windows;
using namespace windows::audition;
using transport::ProgramTable;

namespace {

// A display record as the engine packs it: identifier, status, data bytes.
int32_t record(uint8_t identifier, uint8_t status, uint8_t data1, uint8_t data2 = 0)
{
    // The fields fill the word from the top byte down: record(1, 0xC3, 40) is 0x01C32800. Shifting
    // as uint32_t lets an identifier such as 0xFF reach the top bit without overflowing a signed
    // int.
    return int32_t(uint32_t(identifier) << 24 | uint32_t(status) << 16 | uint32_t(data1) << 8 | data2);
}

// Stands in for the engine while names load: two output ports, and a refusal for each patch cache
// request, so no device table takes part in the names.
class TwoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 2; }
    std::string outputDeviceName(int port) override { return port == 0 ? "MIDI Mapper" : "Loopback Out 1"; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

void loadGeneralMidi()
{
    // Patch names are shared by the whole process, so they are cleared first and no test sees what
    // an earlier one loaded.
    sequencer::ResetPatchNames();
    TwoPorts engine;
    sequencer::LoadPatchNames(
        [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
        engine);
}

// What went out: (port, status, data1, data2); refuses everything when closed.
class Sent : public AuditionEngine {
public:
    // Set by a test to pretend that a song is playing; running() passes it on to the logic.
    bool playing = false;
    bool open = true;
    std::vector<std::tuple<int, int, int, int>> messages;
    bool running() const override { return playing; }
    bool sendChannelMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        // A refused message is not recorded, so the list holds only what a real port would have
        // accepted.
        if (!open)
            return false;
        messages.emplace_back(port, status, data1, data2);
        return true;
    }
};

// A song whose tracks 1 and 2 play on ports 1 and 5.
struct Fixture {
    // The logic objects in the tests are built on these three members, so each test creates its
    // Fixture before its AuditionLogic.
    song::Song song;
    ProgramTable table;
    Sent sent;
    Fixture()
    {
        // Settings and patch names outlive a test. Both start afresh here, and the tests rely on
        // the default PatchBse of 1.
        sequencer::ResetSettings();
        loadGeneralMidi();
        // Slots 0 to 2 are in use. Track 0 keeps its default port, which the tests take to be port
        // 0.
        song.trackCount = 3;
        song.tracks[1].port = 1;
        // Deliberately beyond the two ports the tests pass in, to show the port being limited to
        // the last one.
        song.tracks[2].port = 5;
    }
};

} // namespace

TEST(ProgramTable, TakesProgramChangesOfPlayedAndEchoedEventsOnTheirTracksPorts)
{
    Fixture f;
    // The bank is the high byte and the program the low byte. A program change replaces only the
    // low byte, so after program 40 the entry reads 0x0228. An entry with no known bank has 0xFF
    // on top.
    f.table.setPatch(3, 1, 0x0205); // a known program with bank 2 on channel 4 of port 1
    // The rows share one table and run in order: the note row still expects the 0x0228 of the
    // first row, and the last row the 0xFF0B of the second. Moving a row changes what the later
    // ones must expect.
    struct Case {
        const char *name;
        unsigned message;
        int32_t displayRecord;
        bool taken;
        int channel, port;
        uint16_t patch;
    } cases[] = {
        {"played on track 1 (port 1)", 1127, record(1, 0xC3, 40), true, 3, 1, 0x0228},
        {"track 2's port 5 is beyond the last of two ports", 1127, record(2, 0xC0, 11), true, 0, 1, 0xFF0B},
        {"echoed from the recording: the current track's port", 1129, record(0xFF, 0xC9, 7), true, 9, 0, 0xFF07},
        {"a note is no program change", 1127, record(1, 0x93, 60, 100), false, 3, 1, 0x0228},
        {"a track number beyond the song's slots", 1127, record(200, 0xC0, 1), false, 0, 1, 0xFF0B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The final argument is the number of output ports; with 2, track 2's port 5 is stored
        // under port 1.
        EXPECT_EQ(f.table.track(c.message, c.displayRecord, f.song, 2), c.taken);
        // Checked for refused rows too, which proves that a refused record leaves the entry as it
        // was.
        EXPECT_EQ(f.table.patch(c.channel, c.port), c.patch);
    }
    f.table.reset();
    EXPECT_EQ(f.table.patch(3, 1), ProgramTable::kUnknown);
    // Channels run from 0 to 15, so 16 is the first one outside; the lookup must answer kUnknown
    // instead of reading past the table.
    EXPECT_EQ(f.table.patch(16, 0), ProgramTable::kUnknown) << "outside the table";
}

TEST(AuditionLogic, ChoosingANameSendsItsProgramAndShowsItsNumber)
{
    Fixture f;
    AuditionLogic logic(f.table, f.sent, f.song);
    sequencer::TextPatchList list;
    // PatchBse is added to the program for display: Vibraphone, program 11, shows as 12 with base
    // 1 and as 11 with base 0. The message sent is the same both times.
    for (int base : {1, 0}) {
        SCOPED_TRACE(base);
        sequencer::Settings().editor.PatchBse = int16_t(base);
        f.sent.messages.clear();
        // Ports and channels are given as the user sees them, from 1: port 2 and channel 3 become
        // port 1 and status 0xC2 in the message below.
        logic.setPort(2, list);
        EXPECT_EQ(logic.setChannel(3, list), std::nullopt) << "nothing played there yet: an empty field";
        EXPECT_EQ(list.count(), 128);
        EXPECT_EQ(list.selected, -1);
        // The row is looked up by name, so the test does not depend on where the list places it.
        list.setCurrent(int(std::find(list.items.begin(), list.items.end(), "Vibraphone") - list.items.begin()));
        EXPECT_EQ(logic.listChosen(list), 11 + base);
        EXPECT_EQ(f.sent.messages, (std::vector<std::tuple<int, int, int, int>>{{1, 0xC2, 11, 0}}));
        // Choosing a name also writes the table, with the bank still unknown; that entry is what
        // the return to this channel reads.
        EXPECT_EQ(f.table.patch(2, 1), 0xFF0B);
        // Back on this channel later, the list and field show it again.
        logic.setChannel(1, list);
        EXPECT_EQ(logic.setChannel(3, list), 11 + base);
        EXPECT_EQ(list.text(list.selected), "Vibraphone");
        // Without this the second round would find program 11 on channel 3, and its check for an
        // empty field would fail.
        f.table.reset();
    }
}

TEST(AuditionLogic, ATypedNumberSelectsTheNameAndSounds)
{
    Fixture f;
    AuditionLogic logic(f.table, f.sent, f.song);
    sequencer::TextPatchList list;
    // Fills the list for the starting channel and port, both 0 inside the logic, as the message
    // below shows.
    logic.refresh(list);
    logic.numberChosen(1, list); // PatchBse 1: program 0
    EXPECT_EQ(list.text(list.selected), "Acoustic Grand Piano");
    EXPECT_EQ(f.sent.messages.back(), std::make_tuple(0, 0xC0, 0, 0));
    EXPECT_EQ(f.table.patch(0, 0), 0xFF00);

    f.sent.open = false; // no engine session: nothing goes out, the choice is kept
    // With base 1 the number 128 is program 127, stored as 0x7F under the unknown bank 0xFF.
    logic.numberChosen(128, list);
    EXPECT_EQ(list.text(list.selected), "Gunshot");
    // Still the one message from the first choice: the refused one was not recorded, though list
    // and table moved on.
    EXPECT_EQ(f.sent.messages.size(), 1u);
    EXPECT_EQ(f.table.patch(0, 0), 0xFF7F);
}

TEST(AuditionLogic, TheTestChordSoundsWhileHeldAndNeverDuringAPass)
{
    Fixture f;
    AuditionLogic logic(f.table, f.sent, f.song);
    sequencer::TextPatchList list;
    // Channel 10 is 9 in the status byte, hence 0x99 in each expected message.
    logic.setChannel(10, list);
    logic.chord(true);
    logic.chord(false);
    logic.chord(false); // a second release sends nothing
    // Notes are released by a note-on with velocity 0, in the order they were struck, so the
    // status stays 0x99 throughout.
    const std::vector<std::tuple<int, int, int, int>> expected = {
        {0, 0x99, 64, 100}, {0, 0x99, 68, 100}, {0, 0x99, 71, 100}, {0, 0x99, 86, 100},
        {0, 0x99, 64, 0},   {0, 0x99, 68, 0},   {0, 0x99, 71, 0},   {0, 0x99, 86, 0}};
    EXPECT_EQ(f.sent.messages, expected);

    f.sent.messages.clear();
    // Set before the press, so neither the press nor the release that follows may send anything.
    f.sent.playing = true;
    logic.chord(true);
    logic.chord(false);
    EXPECT_TRUE(f.sent.messages.empty()) << "nothing sounds while a song plays";
}

TEST(AuditionLogic, FollowsOnlyTheProgramChangesOfItsPortAndChannel)
{
    Fixture f;
    AuditionLogic logic(f.table, f.sent, f.song);
    sequencer::TextPatchList list;
    logic.setPort(2, list);
    logic.setChannel(4, list);
    struct Case {
        const char *name;
        int32_t displayRecord;
        // The number the field should show, or nothing when the record does not concern the chosen
        // port and channel.
        std::optional<int> shown;
    } cases[] = {
        {"track 1 plays on port 1, channel 4", record(1, 0xC3, 40), 41},
        {"another channel", record(1, 0xC2, 50), std::nullopt},
        {"track 0 plays on port 0", record(0, 0xC3, 50), std::nullopt},
        {"a control change", record(1, 0xB3, 7, 100), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table takes the record before the logic is told, the same order the window test uses
        // with notify.
        f.table.track(1127, c.displayRecord, f.song, 2);
        EXPECT_EQ(logic.tracked(1127, c.displayRecord, 2, list), c.shown);
    }
    // Program 40 from the first row is still selected, so the three ignored records did not
    // disturb the list.
    EXPECT_EQ(list.text(list.selected), "Violin");
}

namespace {

class AuditionWindowTest : public testing_support::WidgetTest {
protected:
    void SetUp() override
    {
        // Settings and names must be in place before the window is built, since the tests read its
        // list and number range straight after.
        sequencer::ResetSettings();
        loadGeneralMidi();
        song.trackCount = 2;
        song.tracks[1].port = 1;
        // The first lambda gives the number of output ports, the second records each change of
        // Ignore Patches in Song.
        window = std::make_unique<AuditionPatchesWindow>(table, sent, song, [] { return 2; },
                                                         [this](bool on) { ignore.push_back(on); });
    }
    song::Song song;
    ProgramTable table;
    Sent sent;
    std::vector<bool> ignore;
    // Declared last so that it is destroyed first, while the table, sender and song it was built
    // on still exist.
    std::unique_ptr<AuditionPatchesWindow> window;
};

} // namespace

TEST_F(AuditionWindowTest, OpensOnChannelAndPortOneWithTheNamesInSetOrder)
{
    EXPECT_EQ(window->windowTitle(), "Audition Patches");
    EXPECT_EQ(window->control<QLineEdit>(ID_CHANNEL)->text(), "1");
    EXPECT_EQ(window->control<QLineEdit>(ID_PORT)->text(), "1");
    // The upper limit is the port count returned by the lambda in SetUp.
    EXPECT_EQ(window->portSpin()->maximum(), 2);
    // The range follows PatchBse: programs 0 to 127 are offered as 1 to 128 with the default base
    // of 1.
    EXPECT_EQ(window->patchSpin()->minimum(), 1);
    EXPECT_EQ(window->patchSpin()->maximum(), 128);
    EXPECT_EQ(window->patchField()->text(), "");
    // Stops the test here if the list is short, because item(0) of an empty list is a null
    // pointer.
    ASSERT_EQ(window->list()->count(), 128);
    EXPECT_EQ(window->list()->item(0)->text(), "Acoustic Grand Piano");
    EXPECT_TRUE(window->list()->selectedItems().isEmpty());

    // Sort by Name: alphabetical, remembered in the settings, the selection kept.
    window->list()->setCurrentRow(11); // Vibraphone
    window->control<QCheckBox>(ID_SORT)->click();
    EXPECT_EQ(sequencer::Settings().editor.SortPatch, 1);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);
    EXPECT_EQ(window->list()->item(0)->text(), "Accordion");
    // Guards the front() below, which needs at least one selected item.
    ASSERT_EQ(window->list()->selectedItems().size(), 1);
    EXPECT_EQ(window->list()->selectedItems().front()->text(), "Vibraphone");
}

TEST_F(AuditionWindowTest, TheKeyboardChoosesChannelAndPatchAndHoldsTheTestChord)
{
    window->show();
    // Keyboard focus and Alt shortcuts work only in the active window, so it is made active before
    // any key is sent.
    QApplication::setActiveWindow(window.get());
    window->list()->setFocus();
    // Alt+C to the channel field, 10 typed and Enter; Alt+A to the patch field, 12.
    QTest::keyClick(window->list(), Qt::Key_C, Qt::AltModifier);
    // The following keys go to whichever widget has the focus, so a wrong one must end the test
    // here.
    ASSERT_EQ(QApplication::focusWidget(), window->control<QLineEdit>(ID_CHANNEL));
    // The field already holds "1". Focus gained through a shortcut selects a line edit's text, so
    // the digits replace it.
    QTest::keyClicks(QApplication::focusWidget(), "10");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(window->logic().channel(), 9);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->patchField());
    QTest::keyClicks(window->patchField(), "12");
    QTest::keyClick(window->patchField(), Qt::Key_Return);
    ASSERT_FALSE(sent.messages.empty());
    // The typed 12 less PatchBse 1 is program 11, on channel 10 of the first port.
    EXPECT_EQ(sent.messages.back(), std::make_tuple(0, 0xC9, 11, 0));
    ASSERT_EQ(window->list()->selectedItems().size(), 1);
    EXPECT_EQ(window->list()->selectedItems().front()->text(), "Vibraphone");

    // Tab on to Ignore Patches in Song and Test; Space held sounds the chord.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->control(ID_IGNORE));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(ignore, std::vector<bool>{true});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->control(ID_TEST));
    // Drops the program change, so the counts of 4 and 8 below cover only the chord's notes.
    sent.messages.clear();
    // A press without a release keeps the button down: four note-ons go out now, and the four
    // releases must wait for the key to come up.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(window->logic().chordSounding());
    EXPECT_EQ(sent.messages.size(), 4u);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(window->logic().chordSounding());
    ASSERT_EQ(sent.messages.size(), 8u);
    EXPECT_EQ(sent.messages.back(), std::make_tuple(0, 0x99, 86, 0));
}

TEST_F(AuditionWindowTest, ShowsTheProgramsTheSongPlaysOnItsChannel)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    auto *portField = window->control<QLineEdit>(ID_PORT);
    portField->setFocus();
    // Focus set from code does not select the text, so without this the 2 would join the "1"
    // already there.
    portField->selectAll();
    QTest::keyClicks(portField, "2");
    QTest::keyClick(portField, Qt::Key_Return);
    ASSERT_EQ(window->logic().port(), 1);
    const int32_t played = record(1, 0xC0, 48); // track 1 (port 2) on channel 1: String Ensemble 1
    // Record first, then notify: the table holds the new program by the time the window hears of
    // it.
    table.track(1127, played, song, 2);
    window->notify(1127, 0, played);
    // Program 48 plus PatchBse 1.
    EXPECT_EQ(window->patchField()->text(), "49");
    ASSERT_EQ(window->list()->selectedItems().size(), 1);
    EXPECT_EQ(window->list()->selectedItems().front()->text(), "String Ensemble 1");
    EXPECT_TRUE(sent.messages.empty()) << "following the song sends nothing";

    // Another song: the table is emptied and the window shows nothing chosen.
    table.reset();
    // The table was emptied just before, so the chosen channel has no known program and field and
    // selection must clear.
    window->notify(1229, 1, 0);
    EXPECT_EQ(window->patchField()->text(), "");
    EXPECT_TRUE(window->list()->selectedItems().isEmpty());
}

TEST_F(AuditionWindowTest, EveryTextFitsItsControlAndNoControlsOverlap)
{
    window->show();
    // Lets pending show and layout events run, so the picture and the geometry below are final.
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    QDir().mkpath(QV_SCREENSHOT_DIR);
    shot.save(QStringLiteral(QV_SCREENSHOT_DIR "/audition_patches.png"));
    std::vector<QWidget *> controls;
    // Only direct children with an object name count as controls; unnamed helper widgets are left
    // out.
    for (QWidget *w : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!w->objectName().isEmpty())
            controls.push_back(w);
    for (QWidget *w : controls) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (auto *spin = qobject_cast<QVSpinButton *>(w)) {
            // QRect::right() is left + width - 1, so equality means one shared pixel column: a
            // field at 10 that is 20 wide ends at 29, where the spin button starts.
            EXPECT_EQ(spin->buddy()->geometry().right(), w->geometry().left()) << "on its field's right edge";
        }
        EXPECT_TRUE(window->rect().contains(w->geometry())) << "inside the window";
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A button's size hint covers its whole text, so a narrower button would cut it off.
            EXPECT_GE(w->width(), button->sizeHint().width()) << button->text().toStdString();
        }
        for (QWidget *other : controls) {
            // A spin button sits against its field and shares its edge.
            auto *spin = qobject_cast<QVSpinButton *>(w), *otherSpin = qobject_cast<QVSpinButton *>(other);
            // The loops meet each couple twice, once from either side, so the buddy is looked for
            // in both directions.
            const bool pair = (spin && spin->buddy() == other) || (otherSpin && otherSpin->buddy() == w);
            if (other != w && other->objectName() != w->objectName() && !pair) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
    }
    // Every name of the list is whole in its column.
    const QFontMetrics m = window->list()->fontMetrics();
    // The grid width is the room one name gets, so a name with a longer advance would run into the
    // next column.
    for (int i = 0; i < window->list()->count(); ++i)
        EXPECT_LE(m.horizontalAdvance(window->list()->item(i)->text()), window->list()->gridSize().width());
}

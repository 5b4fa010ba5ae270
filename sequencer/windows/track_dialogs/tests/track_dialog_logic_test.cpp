// The Track menu dialogs' headless rules: reading typed numbers, tempos and lengths, the
// quantize list, the event-type boxes, the merge lists and the information lines.
#include "song_fixture.h"

#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/settings/settings.h"
#include "windows/track_dialogs/track_dialog_logic.h"

using namespace songtest;
using namespace windows;
using namespace windows::trackdlg;

namespace {

TEST(TrackDialogLogic, WholeNumbersAreReadOnlyWithinTheirRange)
{
    // Spaces around a number and a leading plus are accepted; spaces or letters inside it are not.
    // Channels are typed from 1 to 16, so 0 and 17 fail. The eleven nines do not fit an int and
    // must give no value instead of a wrapped one.
    const struct {
        const char *text;
        Range range;
        std::optional<int> want;
    } cases[] = {
        {"5", kChannelRange, 5},         {" 16 ", kChannelRange, 16},   {"17", kChannelRange, std::nullopt},
        {"0", kChannelRange, std::nullopt}, {"", kChannelRange, std::nullopt}, {"-", kSemitoneRange, std::nullopt},
        {"-127", kSemitoneRange, -127},  {"+12", kSemitoneRange, 12},   {"1 2", kSemitoneRange, std::nullopt},
        {"12a", kSemitoneRange, std::nullopt}, {"99999999999", kAddRange, std::nullopt}, {"0", kDivideRange, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWhole(c.text, c.range), c.want);
    }
}

TEST(TrackDialogLogic, TempoAmountsReadAndShowHundredths)
{
    // Amounts are held in hundredths. One decimal counts tenths, so "10.5" is 1050 while "10.05"
    // is 1005. A third decimal and a decimal comma are refused, and so is 10000, just above the
    // largest accepted amount of 9999.99.
    const struct {
        const char *text;
        std::optional<int32_t> want;
    } cases[] = {
        {"10.00", 1000}, {"10", 1000},   {"10.5", 1050},        {"10.05", 1005},         {"-0.25", -25},
        {".5", 50},      {" 350.00 ", 35000}, {"9999.99", 999999}, {"10000", std::nullopt}, {"10.123", std::nullopt},
        {"1,5", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTempoAdd(c.text), c.want);
    }
    EXPECT_EQ(FormatTempoAdd(1000), "10.00");
    EXPECT_EQ(FormatTempoAdd(-1050), "-10.50");
    EXPECT_EQ(FormatTempoAdd(5), "0.05");
    // The whole part of -5 hundredths is 0, which has no sign of its own, so the minus must be
    // written separately.
    EXPECT_EQ(FormatTempoAdd(-5), "-0.05");
}

// A suite cannot mix TEST with TEST_F, so the tests that need a song get a suite name of their
// own.
class TrackDialogSongTest : public SongTest {};

TEST_F(TrackDialogSongTest, LengthAmountsTakeASignAndTheLengthForms)
{
    song.setTimeFormat(3); // timebase 120, 4/4: a beat is 120 ticks
    // "2:030" is 2 beats of 120 ticks plus 30, so 270. "/8" is an eighth note, half a beat or 60
    // ticks, and the sign in front applies to the whole amount. A colon without ticks and a double
    // sign are refused.
    const struct {
        const char *text;
        std::optional<int32_t> want;
    } cases[] = {
        {"1:000", 120}, {"-/8", -60}, {"2:030", 270}, {"-1", -120}, {" 0:005 ", 5}, {"/0", 0},
        {"x", std::nullopt}, {"1.2", std::nullopt}, {"1:", std::nullopt}, {"--1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLengthAdd(song, c.text), c.want);
        // The general reader must agree with the length reader when the field is a note length.
        EXPECT_EQ(ParseAdd(song, song::TransformField::NoteLength, c.text), c.want);
    }
    // -60 is less than a whole beat, so the minus stands before a zero: "-0:060".
    EXPECT_EQ(FormatLengthAdd(song, -60), "-0:060");
    EXPECT_EQ(FormatLengthAdd(song, 270), "2:030");
    // Each field reads the amount in its own units.
    EXPECT_EQ(ParseAdd(song, song::TransformField::SongTempo, "10.5"), 1050);
    // A velocity is a whole number, so the text that was just read as a tempo gives nothing here.
    EXPECT_EQ(ParseAdd(song, song::TransformField::NoteVelocity, "10.5"), std::nullopt);
    EXPECT_EQ(ParseAdd(song, song::TransformField::NoteVelocity, "-10"), -10);
    // The field's own range applies as well: 10000 is a whole number but too large for the pitch
    // wheel.
    EXPECT_EQ(ParseAdd(song, song::TransformField::PitchWheel, "10000"), std::nullopt);
    EXPECT_EQ(FormatAdd(song, song::TransformField::SongTempo, 0), "0.00");
    EXPECT_EQ(FormatAdd(song, song::TransformField::StartTime, 0), "0:000");
    EXPECT_EQ(FormatAdd(song, song::TransformField::ControlChange, 0), "0");
    // The spin steps whole beats per minute and whole beats.
    EXPECT_EQ(AddSteps(song, song::TransformField::SongTempo, 1050), 10);
    // A step up from 10.50 goes by way of whole beats: 1050 gives 10 steps, and one more makes 11,
    // or 1100. The fraction is lost on the way.
    EXPECT_EQ(AddFromSteps(song, song::TransformField::SongTempo, 11), 1100);
    // 250 ticks hold two whole beats of 120, and the remaining 10 ticks are dropped.
    EXPECT_EQ(AddSteps(song, song::TransformField::StartTime, 250), 2);
    EXPECT_EQ(AddFromSteps(song, song::TransformField::NoteLength, -3), -360);
}

TEST(TrackDialogLogic, QuantizeListAndTicksFollowEachOther)
{
    const struct {
        int timebase;
        // Row 0 is a whole note, four beats, and each further row is half the one before, cut to
        // whole ticks. At 120 ticks per beat the last row is 7, from 7.5.
        std::array<int32_t, 7> ticks;
    } cases[] = {
        {120, {480, 240, 120, 60, 30, 15, 7}},
        {96, {384, 192, 96, 48, 24, 12, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timebase);
        for (int row = 0; row < 7; ++row) {
            EXPECT_EQ(QuantizeRowTicks(c.timebase, row), c.ticks[size_t(row)]);
            // The way back from ticks to row must hold for the cut value too, so 7 finds row 6.
            EXPECT_EQ(QuantizeRowOf(c.timebase, c.ticks[size_t(row)]), row);
            // Every note of the list can be typed into the ticks field.
            EXPECT_TRUE(ParseWhole(std::to_string(c.ticks[size_t(row)]), QuantizeRange(c.timebase)));
        }
        // One tick beside a listed note, 61 at timebase 120 or 49 at 96, matches no row, which is
        // reported as -1.
        EXPECT_EQ(QuantizeRowOf(c.timebase, c.ticks[3] + 1), -1);
        // The default is half a beat, the eighth note of row 3.
        EXPECT_EQ(DefaultQuantizeTicks(c.timebase), c.timebase / 2);
    }
    EXPECT_EQ(QuantizeRange(120).minimum, 2);
    EXPECT_EQ(QuantizeRange(120).maximum, 480);
    // Four beats would be 40000 ticks here, so the limit of the field takes over from the whole
    // note.
    EXPECT_EQ(QuantizeRange(10000).maximum, 32767); // the field holds 16 bits
    // Half of 3 is 1 in whole ticks, which lies below the minimum of 2 and is raised to it.
    EXPECT_EQ(DefaultQuantizeTicks(3), 2);
    EXPECT_EQ(TicksPerBeatText(120), "There are 120 ticks per beat");
}

TEST(TrackDialogLogic, EventTypeBoxesFilterTheirNibblesInAscendingOrder)
{
    for (const EventTypeBox &b : kEventTypeBoxes) {
        SCOPED_TRACE(b.text);
        // A box's bit in the mask is its id less the id of the first box. With that one bit set,
        // the result must be the nibble of that box alone.
        EXPECT_EQ(TypeNibbles(uint16_t(1u << (b.id - ID_FILTER_FIRST_BOX))), std::vector<uint8_t>{b.typeNibble});
    }
    // Note On (1209), Tempo (1200), System Exclusive (1215), Time Signature (1201).
    const uint16_t mask = (1u << 9) | (1u << 0) | (1u << 15) | (1u << 1);
    // The result is in the order of the nibbles, whatever the order in which the bits were put
    // together.
    EXPECT_EQ(TypeNibbles(mask), (std::vector<uint8_t>{0x00, 0x10, 0x90, 0xF0}));
    // No boxes give an empty list, not a list with type 0x00, which is a real type.
    EXPECT_TRUE(TypeNibbles(0).empty());
}

TEST_F(TrackDialogSongTest, MergeEntriesNumberTracksAndOfferANewOne)
{
    addTrack({tempo(0, 12000)}, "Conductor Track");
    addTrack({note(0, 60, 100, 119)}, "Bass");
    EXPECT_EQ(MergeEntry(song, 0), " 0: Conductor Track");
    EXPECT_EQ(MergeEntry(song, 1), " 1: Bass");
    // The song has two tracks, 0 and 1, so index 2 is one past the last and stands for a track yet
    // to be made.
    EXPECT_EQ(MergeEntry(song, 2), " 2: <New Track>");
    std::memset(song.tracks[1].name, 'x', song::kNameLength); // a name that fills its field
    // A name of full length leaves no room for a terminating zero, so reading must stop at the
    // field's length.
    EXPECT_EQ(MergeEntry(song, 1), " 1: " + std::string(song::kNameLength, 'x'));
}

// An engine without output ports or device names, so that the patch names in these tests do not
// depend on the machine they run on.
class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

class TrackInfoTest : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        // Settings and patch names live outside the song and outlast a test, so both are put back
        // to their defaults first.
        sequencer::ResetSettings();
        sequencer::ResetPatchNames();
        // The library is initialised before the names are loaded, as the loader below finds its
        // resources through the library's instance.
        QVPLIBINIT(QVPLIB_VERSION, 0);
        // The engine is a local object and is gone after SetUp, so it serves for the duration of
        // the load.
        NoPorts engine;
        sequencer::LoadPatchNames(
            [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
            engine);
        addTrack({tempo(0, 12000), timeSig(0, 4, 2)}, "Conductor Track");
        song.setTimeFormat(3);
    }
    void TearDown() override
    {
        // The loaded names are cleared here so that they do not reach the next test.
        sequencer::ResetPatchNames();
        SongTest::TearDown();
    }
};

TEST_F(TrackInfoTest, LinesDescribeTheTrack)
{
    // Program 25 (24 + PatchBse 1), two notes sounding together, the last one's last tick 479.
    const int chords = addTrack({channelEvent(0, 0xC0, 24), note(0, 48, 100, 239), note(120, 70, 100, 359)});
    // The first note ends at tick 59 and the second starts at 60, so they never sound together.
    // The events use channels 0 and 9 and two programs.
    const int mixed = addTrack({note(0, 61, 100, 59, 0), channelEvent(0, 0xC0, 1), channelEvent(10, 0xC9, 2),
                                note(60, 62, 100, 59, 9)});
    const auto lines = TrackInfoLines(song, chords, 0, 1);
    // Channels are stored from 0 and shown from 1.
    EXPECT_EQ(lines[0], "Events on MIDI Channel: 1");
    // Tick 479 is three beats of 120 and 119 ticks into the first bar, which makes bar 1, beat 4,
    // tick 119.
    EXPECT_EQ(lines[1], "Total Track Length is 1.4:119");
    // The bytes as saved: port 5, program change 3, the note-ons 4 + 3 and note-offs 3 + 4
    // (running status, delta times of one or two bytes), end of track 4.
    EXPECT_EQ(lines[2], "3 events and 26 bytes in track");
    // The first note sounds until tick 239 and the second starts at 120, so two overlap.
    EXPECT_EQ(lines[3], "Polyphonic Track, 2 Simultaneous Notes");
    // With the third argument 0 the octave is the pitch divided by 12: 48 gives 4, and 70 is 5
    // octaves and 10 semitones, A# 5.
    EXPECT_EQ(lines[4], "Notes range from C  4(48) to A# 5(70)");
    EXPECT_EQ(lines[5], "Patch: 25, Acoustic Guitar (nylon)");
    // The patch base changes the number that is shown, not the name: program 24 keeps its name
    // with either base.
    EXPECT_EQ(TrackInfoLines(song, chords, 0, 0)[5], "Patch: 24, Acoustic Guitar (nylon)");

    // Flat keys spell with flats; MiddleC moves the octave numbers.
    song.songKey = 4;
    EXPECT_EQ(TrackInfoLines(song, chords, 1, 1)[4], "Notes range from C  5(48) to Bb 6(70)");

    const auto several = TrackInfoLines(song, mixed, 0, 0);
    EXPECT_EQ(several[0], "MIDI Events on Multiple Channels");
    // Notes that follow one another without overlap count as monophonic, even on different
    // channels.
    EXPECT_EQ(several[3], "Monophonic track");
    EXPECT_EQ(several[5], "Multiple Patches Selected");

    // The conductor track holds a tempo and a time signature, neither of which has a channel, a
    // pitch or a program.
    const auto conductor = TrackInfoLines(song, 0, 0, 1);
    EXPECT_EQ(conductor[0], "No MIDI Channel Events");
    EXPECT_EQ(conductor[3], "No notes in track");
    // The line for the note range stays in its place but is empty, so the lines after it keep
    // their index.
    EXPECT_EQ(conductor[4], "");
    EXPECT_EQ(conductor[5], "No Patches Selected");
    EXPECT_EQ(TrackInfoCaption(3), "Track 3 Information");
}

} // namespace

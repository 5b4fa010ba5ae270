// How the event dialogs' fields show values and read typed text.
#include "song_fixture.h"

#include "windows/event_dialogs/event_dialog_logic.h"

using namespace windows::eventdlg;
using songtest::timeSig;

// Checks the functions that turn event values into field text and typed text back into values,
// with no dialog open. The tests mostly walk tables of rows and name the current row with
// SCOPED_TRACE, so a failure shows which input broke. Where a parser can refuse its text, a
// negative number in the row stands for an empty optional. The note, tempo, pitch, list and SysEx
// tests need no song, while the length and position tests build one because its time signatures
// decide how many ticks a beat has.
TEST(NoteNames, ShownWithTheSongsSpellingAndMiddleC)
{
    struct Row {
        int note;
        bool flats;
        int middleC;
        const char *text;
    };
    // The octave is note / 12 plus middleC, right-aligned in two characters after the letter and
    // its sign: 59 with middleC 2 gives 4 + 2, so "B  6".
    const Row rows[] = {
        {60, false, 0, "C  5"}, {61, false, 0, "C# 5"}, {61, true, 0, "Db 5"}, {58, true, 0, "Bb 4"},
        {127, false, 0, "G 10"}, {0, false, -1, "C -1"}, {59, false, 2, "B  6"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(NoteName(r.note, r.flats, r.middleC), r.text);
    }
}

TEST(NoteNames, TypedTextIsANumberOrALetterWithOctave)
{
    struct Row {
        const char *text;
        int middleC;
        int note; // -1: refused
    };
    // Reading undoes the middleC shift: "c#5" is (5 + 1) * 12 + 1 = 73 at -1 and 49 at 1. "+" and
    // "-" right after the letter work as sharp and flat. A number above 127 is refused, but a
    // large octave is cut to 7 bits, so G99 becomes 1195 & 0x7F = 43.
    const Row rows[] = {
        {"c#5", 0, 61},   {"Bb4", 0, 58},   {"200", 0, -1},  {"127", 0, 127}, {"0", 0, 0},
        {"C  5", 0, 60},  {" d 5 ", 0, 62}, {"E+4", 0, 53},  {"e-4", 0, 51},  {"bb4", 0, 58},
        {"c#5", -1, 73},  {"c#5", 1, 49},   {"H4", 0, -1},   {"C#", 0, -1},   {"C5x", 0, -1},
        {"", 0, -1},      {"  ", 0, -1},    {"-5", 0, -1},   {"12.5", 0, -1}, {"C##5", 0, -1},
        {"G99", 0, (99 * 12 + 7) & 0x7F},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.text) + " middle C " + std::to_string(r.middleC));
        const std::optional<int> got = ParseNoteName(r.text, r.middleC, false);
        if (r.note < 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, r.note);
    }
    // An octave too long for any integer is still read (kept to 7 bits), not overflowed.
    const std::optional<int> huge = ParseNoteName("C99999999999999999999", 0, false);
    // Stops here if nothing was read, since the next line dereferences the optional.
    ASSERT_TRUE(huge.has_value());
    EXPECT_TRUE(*huge >= 0 && *huge < 128);
}

TEST(NoteNames, EveryShownNameReadsBackAsItsNote)
{
    // A negative octave ("C -1" with middle C at -1) must not be read as a flat.
    for (int middleC : {-2, -1, 0, 1, 2})
        for (bool flats : {false, true})
            for (int note = 0; note < 128; ++note) {
                const std::string name = NoteName(note, flats, middleC);
                SCOPED_TRACE(name + " middle C " + std::to_string(middleC));
                // The flats flag goes to both calls, so flat and sharp spellings are tried for all
                // 128 notes at five middle C settings.
                EXPECT_EQ(ParseNoteName(name, middleC, flats), note);
            }
}

TEST(Tempo, TypedTextIsWholeAndHundredthsWithinLimits)
{
    struct Row {
        const char *text;
        int32_t value; // -1: no number, the field keeps its tempo
    };
    // Values are hundredths, held to 800-35000. Digits after the point count hundredths and are no
    // decimal fraction: "120.5" is 120 and 5 hundredths, 12005, and "5.5" is 505, raised to 800.
    const Row rows[] = {
        {"90", 9000},         {"400", 35000},   {"5.5", 800},      {"120.5", 12005},  {"120.50", 12050},
        {" 8.00 ", 800},      {"350.00", 35000}, {"350.01", 35000}, {"7.99", 800},     {"abc", -1},
        {"", -1},             {".", -1},         {"99999999999999999999", 35000},   {"120.", 12000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<int32_t> got = ParseTempo(r.text);
        if (r.value < 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, r.value);
    }
    EXPECT_EQ(FormatTempo(12000), "120.00");
    EXPECT_EQ(FormatTempo(12005), "120.05");
    // The field form pads to six characters, which the plain form above has no need to show at
    // these values.
    EXPECT_EQ(FormatTempoField(35000), "350.00");
    EXPECT_EQ(FormatTempoField(800), "  8.00");
}

TEST(PitchWheel, ValueAndDataBytes)
{
    struct Row {
        int value;
        uint8_t data1, data2;
    };
    // The value plus 8192 is split into 7-bit halves, low half first: 1 gives 8193 = 64 * 128 + 1,
    // so 01 40, and -1 gives 8191, so 7F 3F.
    const Row rows[] = {{-8192, 0x00, 0x00}, {8191, 0x7F, 0x7F}, {0, 0x00, 0x40}, {1, 0x01, 0x40}, {-1, 0x7F, 0x3F}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        const DataBytes b = PitchBytes(r.value);
        EXPECT_EQ(b.data1, r.data1);
        EXPECT_EQ(b.data2, r.data2);
        EXPECT_EQ(PitchValue(r.data1, r.data2), r.value);
    }
    EXPECT_EQ(ParsePitch("-8192"), -8192);
    EXPECT_EQ(ParsePitch(" 8191 "), 8191);
    for (const char *bad : {"8192", "-8193", "", "-", "12a", "1 2", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParsePitch(bad).has_value());
    }
}

TEST(Lists, ControllerNamesTimeSignatureBasesAndTypes)
{
    struct Row {
        int number;
        const char *entry;
    };
    // A controller without a name still gets its number, colon and space, as 3, 68 and 120 show.
    const Row rows[] = {
        {0, "0: Bank Select"},           {3, "3: "},
        {7, "7: Volume"},                {10, "10: Panpot"},
        {16, "16: General Purpose #1"},  {19, "19: General Purpose #4"},
        {39, "39: Main Volume LSB"},     {42, "42: Pan Controller LSB"},
        {48, "48: General Purpose #1 LSB"}, {51, "51: General Purpose #4 LSB"},
        {64, "64: Damper Pedal (Sustain)"}, {68, "68: "},
        {80, "80: General Purpose #5"},  {83, "83: General Purpose #8"},
        {94, "94: Celeste (Detune) Depth"}, {101, "101: RPN MSB"},
        {120, "120: "},                  {127, "127: Poly Mode On"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ControllerEntry(r.number), r.entry);
    // Counts the non-empty names, so one added or lost by accident fails even if the rows above
    // don't list it.
    int named = 0;
    for (int n = 0; n < 128; ++n)
        named += *ControllerName(n) != 0;
    EXPECT_EQ(named, 55);
    // The index is the power of two that a time signature event stores: index 3 is "8".
    EXPECT_EQ(TimeSigBaseNames(), (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64", "128"}));
    // Index 0 belongs to MIDI text type 1, so the track name, type 3, sits at 2 and the cue point,
    // type 7, at 6.
    EXPECT_STREQ(kTextTypeNames[2], "TrkName");
    EXPECT_STREQ(kTextTypeNames[6], "Cue Pt ");
}

TEST(SysExData, ShownSixteenBytesToALine)
{
    std::vector<uint8_t> bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    // Seventeen bytes force a second line, and the closing F7 lets the text read back as Ok
    // instead of AskNoF7.
    bytes.back() = 0xF7;
    EXPECT_EQ(FormatSysExData(bytes), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\nF7 ");
    EXPECT_EQ(FormatSysExData({}), "");
    std::vector<uint8_t> back;
    EXPECT_EQ(ReadSysExData(FormatSysExData(bytes), back), SysExVerdict::Ok);
    EXPECT_EQ(back, bytes);
}

TEST(SysExData, TypedTextIsJudged)
{
    struct Row {
        const char *text;
        SysExVerdict verdict;
        size_t count;
    };
    // A semicolon hides the rest of its line, and spaces between byte pairs are optional. Cancel
    // leaves no bytes, while Invalid and AskNoF7 keep what was read. A byte of 80 or above is
    // accepted only as the closing F7.
    const Row rows[] = {
        {"41 10 42 12 ; address follows\r\n40 00 7F 00 41 F7", SysExVerdict::Ok, 10},
        {"41 10 G2 F7", SysExVerdict::Cancel, 0},
        {"", SysExVerdict::Cancel, 0},
        {"  ; nothing but a comment", SysExVerdict::Cancel, 0},
        {"41 90 F7", SysExVerdict::Invalid, 3},
        {"F0 41 F7", SysExVerdict::Invalid, 3},
        {"41 10", SysExVerdict::AskNoF7, 2},
        {"F7", SysExVerdict::Ok, 1},
        {"7E7F0901F7", SysExVerdict::Ok, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(ReadSysExData(r.text, bytes), r.verdict);
        EXPECT_EQ(bytes.size(), r.count);
    }
}

namespace {

class Lengths : public songtest::SongTest {};

} // namespace

TEST_F(Lengths, NoteLengthsCountBeatsOfTheSignatureAtTheNote)
{
    // 4/4 for two measures, then 6/8 from tick 960 (timebase 120).
    addTrack({timeSig(0, 4, 2), timeSig(960, 6, 3)});
    // The rows depend on both signatures being in the time map, so there is no point going on
    // without them.
    ASSERT_EQ(song.timeMap.entries().size(), 2u);
    struct Row {
        int32_t at;
        const char *text;
        int32_t duration;
    };
    // The stored duration is one tick less than the typed length, but never below 0. "/8" is 60
    // ticks anywhere, giving 59, while "2" counts beats: 240 ticks in 4/4 but 120 in 6/8, giving
    // 239 and 119.
    const Row rows[] = {
        {0, "/8", 59},     {960, "/8", 59},   {0, "1:000", 119}, {960, "1:000", 59}, {0, "2", 239},
        {1200, "2", 119},  {0, "0", 0},       {0, "/0", 0},      {0, "0:030", 29},   {0, "junk", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.text) + " at " + std::to_string(r.at));
        EXPECT_EQ(ParseNoteLength(song, r.at, r.text), r.duration);
    }
    EXPECT_EQ(BeatLengthAt(song, 0), 120);
    EXPECT_EQ(BeatLengthAt(song, 1000), 60);
    EXPECT_EQ(FormatNoteLength(song, 0, 119), "1:000");
    // The missing tick is added back before dividing: 119 + 1 = 120 ticks, which is two beats of
    // 60 here but one beat at tick 0.
    EXPECT_EQ(FormatNoteLength(song, 960, 119), "2:000");
    EXPECT_EQ(FormatNoteLength(song, 0, 59), "0:060");
    // A note that never ended shows the longest length instead of overflowing.
    EXPECT_EQ(FormatNoteLength(song, 0, song::kOpenDuration), "9999:007");
}

TEST_F(Lengths, PositionsRoundTrip)
{
    addTrack({timeSig(0, 3, 2)});
    // A 3/4 measure has 3 * 120 = 360 ticks, so tick 360 opens measure 2, and "3" alone means the
    // start of measure 3, tick 720.
    EXPECT_EQ(FormatPosition(song, 360), "2.1:000");
    EXPECT_EQ(ParsePosition(song, "2.1:000"), 360);
    EXPECT_EQ(ParsePosition(song, "3"), 720);
    // Plain lengths carry no one-tick offset: 90 shows as 90, and "/4" reads as 120 where a note
    // would store 119.
    EXPECT_EQ(FormatLength(song, 0, 90), "0:090");
    EXPECT_EQ(ParseLength(song, 0, "/4"), 120);
}

// Measure numbering, conversions and the time texts.
#include "song_fixture.h"

using namespace songtest;

namespace {

// Both parsing and formatting depend on the song's timebase, its time format and the time
// signatures in its tracks. A test therefore sets the format or adds signatures first and asks for
// texts or ticks afterwards.
class TimeText : public SongTest {
protected:
    void conductor(std::vector<song::EventRec> recs)
    {
        addTrack(recs);
    }
};

} // namespace

TEST_F(TimeText, FormatPositionsAndLengthsInEveryTimeFormat)
{
    struct Row {
        int format;
        int32_t ticks;
        bool position;
        const char *text;
    };
    // With 120 ticks to a beat and 4/4, tick 600 is one measure and one beat in: "2.1" in format
    // 2, "1.2" in format 4. Negative positions round down, so -1 is the last tick of measure 0,
    // while a negative length is its magnitude with a sign. A capped position shows the last tick
    // of measure 9999; a capped length keeps its remainder, 7.
    const Row rows[] = {
        {3, 0, true, "1.1:000"},     {3, 479, true, "1.4:119"},    {3, 480, true, "2.1:000"},
        {1, 480, true, "1.0:000"},   {1, 0, true, "0.0:000"},      {2, 600, true, "2.1:000"},
        {4, 600, true, "1.2:000"},   {0, 600, true, "5:000"},      {0, 130, true, "1:010"},
        {3, -1, true, "0.4:119"},    {3, -480, true, "0.1:000"},   {3, 0x7FFFFFFF, true, "9999.4:119"},
        {3, 250, false, "2:010"},    {3, -250, false, "-2:010"},   {3, 0x7FFFFFFF, false, "9999:007"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.format) + " " + std::to_string(r.ticks));
        song.setTimeFormat(r.format);
        EXPECT_STREQ(song.FormatTime(r.ticks, r.position), r.text);
    }
}

TEST_F(TimeText, ParseTexts)
{
    song.timebase = 96;
    struct Row {
        int format;
        const char *text;
        bool position;
        int32_t ticks;
    };
    // A lone number is a measure for a position (5 gives 4 x 384 = 1536) but beats for a length (3
    // x 96 = 288). With a colon it counts beats even as a position: 2 x 96 + 30 = 222.
    const Row rows[] = {
        {3, "/16", false, 24},      {3, "/4", true, 96},       {3, "/0", false, 0},
        {3, "2:030", true, 222},    {3, "  5", true, 1536},    {0, "5", true, 480},
        {3, "2.3:010", true, 586},  {3, "0.0", true, 0},       {1, "1.0", true, 384},
        {3, "3", false, 288},       {3, "1.1:000", true, 0},   {2, "1", true, 0},
        {3, "99999999999", false, 0x7FFFFFFF},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        song.setTimeFormat(r.format);
        EXPECT_EQ(song.ParseTime(r.text, r.position), r.ticks);
        EXPECT_GE(song.ParseTime(r.text, r.position), 0);
    }
}

TEST_F(TimeText, TimeSignaturesNumberTheMeasures)
{
    // A 3/4 at tick 0 replaces the default 4/4.
    conductor({timeSig(0, 3, 2)});
    ASSERT_EQ(song.timeMap.entries().size(), 1u);
    EXPECT_STREQ(song.FormatTime(360, true), "2.1:000");
    EXPECT_EQ(song.MeasureToTicks(3, 1, 0), 720);
    song.ResetSong();

    // 6/8 at tick 600 after 4/4 from 0: misplaced; measure 2 is ticks 480-599.
    messages.texts.clear();
    conductor({timeSig(600, 6, 3)});
    // No signature stands at tick 0 here, so the default 4/4 remains as the first entry.
    ASSERT_EQ(song.timeMap.entries().size(), 2u);
    EXPECT_EQ(song.timeMap.entries()[1].measure, 3);
    EXPECT_STREQ(song.FormatTime(599, true), "2.1:119");
    EXPECT_STREQ(song.FormatTime(600, true), "3.1:000");
    EXPECT_STREQ(song.FormatTime(600 + 6 * 60, true), "4.1:000");
    EXPECT_EQ(song.MeasureToTicks(4, 2, 5), 600 + 360 + 60 + 5);
    EXPECT_EQ(messages.texts.at(0), MessageLog::text(8034));
    song.ResetSong();

    // A zero numerator is reported and read as 4/4.
    messages.texts.clear();
    conductor({timeSig(0, 0, 2)});
    EXPECT_EQ(messages.texts.at(0), "Invalid time signature: 0/4 changed to 4/4.");
    EXPECT_EQ(song.timeMap.entries()[0].numerator, 4);

    // Time format 0 counts beats only: one entry of 1/4 whatever the signatures say.
    song.ResetSong();
    song.setTimeFormat(0);
    conductor({timeSig(0, 3, 2), timeSig(360, 6, 3)});
    ASSERT_EQ(song.timeMap.entries().size(), 1u);
    EXPECT_EQ(song.timeMap.entries()[0].numerator, 1);
    EXPECT_STREQ(song.FormatTime(500, true), "4:020");
}

TEST_F(TimeText, OddSignaturesNeverDivideByZero)
{
    // A denominator power beyond the timebase's resolution and a huge one.
    conductor({timeSig(0, 4, 9), timeSig(4, 255, 200)});
    // The times straddle the second signature at tick 4 and end at the largest int32_t.
    for (int32_t t : {0, 1, 3, 4, 5, 100000, 0x7FFFFFFF})
        EXPECT_NE(song.FormatTime(t, true), nullptr);
    EXPECT_GE(song.ParseTime("9999.99:99", true), 0);
}

TEST(Clock, FormatClock)
{
    EXPECT_STREQ(song::FormatClock(0), "0:00:00.000");
    EXPECT_STREQ(song::FormatClock(3723004), "1:02:03.004");
    EXPECT_STREQ(song::FormatClock(59999), "0:00:59.999");
}

// Following MIDI time code: lock, drift, loss and waiting for a new lock.
#include <gtest/gtest.h>

#include "mtc.h"

using tonewire::MtcFollower;

namespace {

// One time code 01:02:03:04 at 25 frames per second (rate bits 01), as eight quarter
// frames of 10 ms each starting at t0; the nominal two-frame period is 80 ms.
constexpr uint8_t kPieces[8] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
constexpr uint32_t kTimeCode = 0x21020304; // rate bits in the hours byte

void feed(MtcFollower &f, int64_t t0, bool wait = false, int step = 10)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(f.quarterFrame(kPieces[i], t0 + i * step, wait)) << i;
}

} // namespace

TEST(Mtc, LocksAfterAWholeRunAndReportsTheTimeCode)
{
    MtcFollower f;
    EXPECT_EQ(f.query(3, 0, false).error, 29) << "waiting before any piece";
    EXPECT_EQ(f.query(7, 0, false).error, 29);
    // A run that starts with piece 3 cannot lock until piece 0 comes round.
    for (int i = 3; i < 8; ++i)
        f.quarterFrame(kPieces[i], i * 10, false);
    EXPECT_EQ(f.state(), MtcFollower::Waiting);
    feed(f, 100);
    ASSERT_EQ(f.state(), MtcFollower::Locked);
    const auto a = f.query(3, 180, false);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(uint32_t(a.value), kTimeCode);
    EXPECT_EQ(f.query(6, 180, false).value, 100) << "the lock point's piece-0 time";
    EXPECT_EQ(uint32_t(f.query(7, 180, false).value), kTimeCode);
}

TEST(Mtc, DriftIsAveragedAndTooMuchDriftRegains)
{
    MtcFollower f;
    feed(f, 0);
    feed(f, 82); // piece 0 two milliseconds late: drift +2
    feed(f, 160); // -2
    EXPECT_EQ(f.state(), MtcFollower::Locked);
    EXPECT_EQ(f.query(5, 240, false).value, 0) << "average of +2 and -2 ms, in microseconds";
    // Piece 0 far too late: regaining until piece-0 time + 8 nominal periods.
    EXPECT_FALSE(f.quarterFrame(kPieces[0], 300, false));
    EXPECT_EQ(f.state(), MtcFollower::Regaining);
    EXPECT_EQ(f.query(3, 160 + 640 + 50, false).error, 0) << "still answering within the grace";
    EXPECT_TRUE(f.quarterFrame(kPieces[1], 160 + 640 + 1, false)) << "past the deadline: stop";
    EXPECT_EQ(f.state(), MtcFollower::Lost);
    EXPECT_FALSE(f.quarterFrame(kPieces[2], 2000, false)) << "a lost lock ignores pieces";
    EXPECT_EQ(f.query(3, 2000, false).error, 28);
}

TEST(Mtc, OutOfOrderOrSilentCodeStopsOrWaits)
{
    MtcFollower stops;
    feed(stops, 0);
    EXPECT_TRUE(stops.quarterFrame(kPieces[3], 80, false)) << "a piece out of order ends the pass";
    EXPECT_EQ(stops.state(), MtcFollower::Lost);

    MtcFollower waits;
    feed(waits, 0, true);
    EXPECT_FALSE(waits.quarterFrame(kPieces[3], 80, true));
    EXPECT_EQ(waits.state(), MtcFollower::Waiting);
    feed(waits, 200, true);
    EXPECT_EQ(waits.state(), MtcFollower::Locked) << "locks again";

    MtcFollower silent;
    feed(silent, 0);
    const auto old = silent.query(3, 70 + 400, false);
    EXPECT_EQ(old.error, 28);
    EXPECT_TRUE(old.stop) << "no piece 0 for 400 ms: the signal has gone";
    MtcFollower silentWaiting;
    feed(silentWaiting, 0);
    EXPECT_EQ(silentWaiting.query(3, 470, true).error, 29);
    EXPECT_EQ(silentWaiting.state(), MtcFollower::Waiting);

    silentWaiting.reset();
    EXPECT_EQ(silentWaiting.query(7, 0, false).error, 29) << "a new pass forgets the lock point";
}

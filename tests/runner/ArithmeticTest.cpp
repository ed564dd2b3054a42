/*
 * Tests ByteCount, which picks the unit that keeps a byte count at no more than 1000 of itself, up
 * to gigabytes, and TimeEstimate, which derives an estimate from elapsed seconds and a progress
 * fraction, decides whether a new estimate may replace the one shown, and turns seconds into the
 * minutes displayed.
 */
#include <gtest/gtest.h>

#include "runner/ByteCount.h"
#include "runner/TimeEstimate.h"

using runner::ByteCount;
using runner::TimeEstimate;

TEST(ByteCount, EachUnitHoldsUpToAThousandOfItself) {
    struct Case {
        std::uint64_t bytes;
        float number;
        const char* unit;
    };
    // Boundaries: exactly 1000 stays in the smaller unit and 1001 moves up; UINT64_MAX stays in
    // gigabytes at about 18.4 billion, since there is no larger unit.
    for (const Case& c :
         {Case{999, 999, "Bytes Unit"}, Case{1000, 1000, "Bytes Unit"},
          Case{1001, 1.001f, "Kilo Bytes Units"}, Case{1000000, 1000, "Kilo Bytes Units"},
          Case{1000001, 1.000001f, "Mega Bytes Units"}, Case{1000000000, 1000, "Mega Bytes Units"},
          Case{1000000001, 1.000000001f, "Giga Bytes Units"},
          Case{UINT64_MAX, 18446744073.709551615f, "Giga Bytes Units"}}) {
        ByteCount count = ByteCount::fromBytes(c.bytes);
        EXPECT_EQ(count.unitKey, c.unit) << c.bytes;
        // EXPECT_FLOAT_EQ allows a few units in the last place, so float rounding of values such
        // as 1.000000001 still passes.
        EXPECT_FLOAT_EQ(count.number, c.number) << c.bytes;
    }
}

TEST(TimeEstimate, CandidateFollowsElapsedTimeAndProgress) {
    EXPECT_DOUBLE_EQ(*TimeEstimate::candidate(120, 0.5), 180);
    // Zero progress gives no candidate at all.
    EXPECT_FALSE(TimeEstimate::candidate(120, 0));
    EXPECT_DOUBLE_EQ(*TimeEstimate::candidate(60, 1), 0);
}

TEST(TimeEstimate, LongEstimatesDropOnlyInStepsOfMoreThanTenMinutes) {
    // Against a shown 3000 s, a 200 s drop is refused and a 700 s drop accepted; a rise, a first
    // estimate after 0, and a new value under 600 are accepted.
    EXPECT_FALSE(TimeEstimate::accepts(3000, 2800));
    EXPECT_TRUE(TimeEstimate::accepts(3000, 2300));
    EXPECT_TRUE(TimeEstimate::accepts(3000, 3100));
    EXPECT_TRUE(TimeEstimate::accepts(0, 5000));
    EXPECT_TRUE(TimeEstimate::accepts(3000, 599));
    EXPECT_FALSE(TimeEstimate::accepts(3000, 2399.5));  // 600.5 truncates to 600
    EXPECT_TRUE(TimeEstimate::accepts(3000, 2399));
}

TEST(TimeEstimate, OnlyClonesPastTheFirstMinuteGetAnEstimate) {
    TimeEstimate estimate;
    // At 60 s elapsed the clone is not yet past its first minute, so no estimate is given.
    EXPECT_EQ(estimate.refresh(true, 60, 0.5), 0);
    EXPECT_EQ(estimate.refresh(true, 120, 0.5), 180);
    EXPECT_EQ(estimate.refresh(true, 130, 0), 180);  // no progress: the old estimate stays
    // A call for something other than a clone gives 0 and clears the previous estimate.
    EXPECT_EQ(estimate.refresh(false, 130, 0.5), 0);
    EXPECT_EQ(estimate.previous(), 0);

    TimeEstimate longRun;
    longRun.refresh(true, 540, 0.1538461538);  // about 3300 s
    double first = longRun.previous();
    EXPECT_EQ(longRun.refresh(true, 600, 0.175), first);  // about 3085 s: too small a drop
    // minutesShown turns 59.9 s into 1 and 120 s into 3.
    EXPECT_EQ(TimeEstimate::minutesShown(59.9), 1);
    EXPECT_EQ(TimeEstimate::minutesShown(120), 3);
}

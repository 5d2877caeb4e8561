/*
 * Checks the packing of a date and time into one integer, the way back to parts and text, and the
 * order of packed values. Impossible dates fall back to 1899-12-30 and impossible times to
 * midnight, each without affecting the other half.
 */
#include "core/time_log.h"

#include <gtest/gtest.h>

namespace cartwell {
namespace {

TEST(TimeLogTest, PacksIntoTheDocumentedBits) {
    const TTimeLog value = PartsToTimeLog({2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(value & 63, 9);
    EXPECT_EQ((value >> 6) & 63, 7);
    EXPECT_EQ((value >> 12) & 31, 14);
    // Day and month are stored less one: the 5th is kept as 4 and March as 2. Hour, minute, second
    // and year are stored as they are.
    EXPECT_EQ((value >> 17) & 31, 4);
    EXPECT_EQ((value >> 22) & 15, 2);
    EXPECT_EQ(value >> 26, 2024);
}

TEST(TimeLogTest, RoundTripsDatesAndTimes) {
    // Includes the first and last dates of years 1 to 9999 and a leap day in a century year.
    const DateTimeParts cases[] = {
        {2024, 3, 5, 14, 7, 9},  {1, 1, 1, 0, 0, 0},    {9999, 12, 31, 23, 59, 59},
        {2000, 2, 29, 12, 0, 0}, {1970, 1, 1, 0, 0, 1}, {2026, 12, 22, 0, 0, 0},
    };
    for (const auto& parts : cases) {
        EXPECT_EQ(TimeLogToParts(PartsToTimeLog(parts)), parts) << parts.year;
    }
}

TEST(TimeLogTest, ZeroAndImpossibleDatesGiveTheZeroDate) {
    EXPECT_EQ(TimeLogToParts(0), kZeroDate);
    EXPECT_EQ(TimeLogToDateTimeText(0, ":"), "1899-12-30 00:00:00");
    EXPECT_EQ(TimeLogToDateText(0), "1899-12-30");
    // 30 February and month 13 are impossible; the valid time of day is still added.
    const DateTimeParts feb30 = TimeLogToParts(PartsToTimeLog({2023, 2, 30, 10, 20, 30}));
    EXPECT_EQ(feb30, (DateTimeParts{1899, 12, 30, 10, 20, 30}));
    EXPECT_EQ(TimeLogToParts(PartsToTimeLog({2023, 13, 1, 0, 0, 0})), kZeroDate);
    EXPECT_EQ(TimeLogToParts(PartsToTimeLog({2023, 2, 29, 0, 0, 0})), kZeroDate);
    EXPECT_EQ(TimeLogToParts(-5), kZeroDate);
}

TEST(TimeLogTest, TimeOnlyWhenValid) {
    // A value without date bits still carries its time.
    EXPECT_EQ(TimeLogToDateTimeText((7 << 12) | (8 << 6) | 9, ":"), "1899-12-30 07:08:09");
    // Hour 24, minute 60 or second 60 drop the whole time of day.
    const TTimeLog day = PartsToTimeLog({2024, 1, 2, 0, 0, 0});
    // The five hour bits can hold up to 31, so 24 fits without touching the day.
    EXPECT_EQ(TimeLogToDateTimeText(day | (24 << 12), ":"), "2024-01-02 00:00:00");
    // The valid hour 1 is lost as well, because minute 60 spoils the whole time.
    EXPECT_EQ(TimeLogToDateTimeText(day | (1 << 12) | (60 << 6), ":"), "2024-01-02 00:00:00");
    EXPECT_EQ(TimeLogToDateTimeText(day | 60, ":"), "2024-01-02 00:00:00");
}

TEST(TimeLogTest, TextUsesTheGivenTimeSeparator) {
    const TTimeLog value = PartsToTimeLog({2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(TimeLogToDateTimeText(value, ":"), "2024-03-05 14:07:09");
    EXPECT_EQ(TimeLogToDateTimeText(value, "."), "2024-03-05 14.07.09");
    EXPECT_EQ(TimeLogToDateText(value), "2024-03-05");
}

TEST(TimeLogTest, LaterMomentsCompareGreater) {
    EXPECT_LT(PartsToTimeLog({1990, 6, 1, 0, 0, 0}), PartsToTimeLog({2030, 6, 1, 0, 0, 0}));
    // The year sits in the highest bits, so one year more outweighs the largest month, day and
    // time.
    EXPECT_LT(PartsToTimeLog({2024, 12, 31, 23, 59, 59}), PartsToTimeLog({2025, 1, 1, 0, 0, 0}));
    EXPECT_GT(TimeLogNowUtc(), PartsToTimeLog({2024, 1, 1, 0, 0, 0}));
}

} // namespace
} // namespace cartwell

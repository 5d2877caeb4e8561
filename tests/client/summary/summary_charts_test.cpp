/*
 * Checks how monthly usage becomes the bars of the months chart and the year groups under them.
 * Bars are compared as "label=value" texts, so order, gaps and amounts are checked together. A
 * month of {0, 0, n} stands for reloads without a date.
 */
#include "client/gui_test_support.h"
#include "client/summary/summary_charts.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace cartwell::test {
namespace {

TReloadUsage withMonths(std::vector<TReloadUsage::Month> months) {
    TReloadUsage usage;
    usage.months = std::move(months);
    return usage;
}

QStringList labels(const std::vector<TBarItem>& bars) {
    QStringList texts;
    for (const TBarItem& bar : bars) {
        texts.append(bar.label + QLatin1Char('=') + QString::number(bar.value));
    }
    return texts;
}

TEST(SummaryChartsTest, MonthsWithoutReloadsGetAnEmptyBarAndNoDateComesLast) {
    // Starts as true so that the check below proves MonthBars sets it to false.
    bool cut = true;
    const auto bars = MonthBars(withMonths({{2024, 11, 5}, {2025, 2, 7}, {0, 0, 3}}), cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(labels(bars),
              (QStringList{"2024-11=5", "2024-12=0", "2025-01=0", "2025-02=7", "No date=3"}));
    // A span this short gets no year groups.
    EXPECT_TRUE(MonthGroups(bars).empty());
    EXPECT_EQ(labels(MonthBars(withMonths({{0, 0, 9}}), cut)), QStringList{"No date=9"});
    EXPECT_TRUE(MonthBars(withMonths({}), cut).empty());
}

// Twenty-five years of months: the latest twenty are drawn, named by their years.
TEST(SummaryChartsTest, ALongSpanKeepsTheLatestMonthsUnderTheirYears) {
    bool cut = false;
    const auto bars =
        MonthBars(withMonths({{1990, 1, 1}, {1999, 12, 2}, {2014, 12, 4}, {0, 0, 8}}), cut);
    EXPECT_TRUE(cut);
    // January 1990 to December 2014 is 300 months, cut to the latest 240; the extra bar is "No
    // date", which does not count toward the limit.
    ASSERT_EQ(bars.size(), static_cast<std::size_t>(kMaxMonthBars) + 1);
    EXPECT_EQ(bars.front().label, "1995-01");
    // Counting from January 1995 at index 0, index 59 is December 1999 and 239 is December 2014.
    EXPECT_EQ(labels({bars[59], bars[239], bars[240]}),
              (QStringList{"1999-12=2", "2014-12=4", "No date=8"}));
    const auto groups = MonthGroups(bars);
    // Twenty years and "No date". `endBar` is one past the group's last bar, so 1995 ends at 12.
    ASSERT_EQ(groups.size(), 21u);
    EXPECT_EQ(groups.front().label, "1995");
    EXPECT_EQ(groups.front().endBar, 12);
    EXPECT_EQ(groups[19].label, "2014");
    EXPECT_EQ(groups[19].endBar, 240);
    EXPECT_EQ(groups.back().label, "No date");
    EXPECT_EQ(groups.back().endBar, 241);
}

} // namespace
} // namespace cartwell::test

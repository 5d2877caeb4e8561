/*
 * Checks the totals of reloads per month, caliber, powder and primer, and the helpers that turn
 * grains into pounds and amounts into text with fixed decimals. The totals tests describe reloads
 * as short rows; sum adds them one by one to a fresh counter and takes its result, so no state
 * passes between cases. Lists are mostly compared whole, which makes their order part of what is
 * tested.
 */
#include "core/reload_usage.h"
#include "core/time_log.h"

#include <limits>

#include <gtest/gtest.h>

namespace cartwell {

// Failures show the entries as text.
void PrintTo(const TReloadUsage::Month& m, std::ostream* out) {
    *out << m.year << '-' << m.month << ':' << m.rounds;
}
// googletest finds these printers through the namespace of the argument's type, so they must stay
// in cartwell and outside the unnamed namespace below.
void PrintTo(const TReloadUsage::Named& n, std::ostream* out) {
    *out << '"' << n.name << "\":" << n.amount;
}
void PrintTo(const TReloadUsage::Powder& p, std::ostream* out) {
    *out << '"' << p.name << "\":" << CurrencyToText(p.grains);
}

namespace {

// The text must be a readable amount, since the result is dereferenced without a check.
Currency C(const char* text) {
    return *CurrencyFromText(text);
}

struct Row {
    TTimeLog date;
    const char* caliber;
    const char* powder;
    const char* grains;
    const char* primer;
    std::int64_t quantity;
};

// The time of day is there so that grouping by month has something to ignore.
TTimeLog day(int year, int month, int d) {
    return PartsToTimeLog({year, month, d, 9, 30, 0});
}

TReloadUsage sum(std::initializer_list<Row> rows) {
    TReloadUsageCounter counter;
    for (const Row& row : rows) {
        TOrmReload reload;
        reload.ReloadDate = row.date;
        reload.Caliber = row.caliber;
        reload.Powder = row.powder;
        reload.Grains = C(row.grains);
        reload.Primer = row.primer;
        reload.Quantity = row.quantity;
        counter.Add(reload);
    }
    return counter.Result();
}

// A year's turn out of order, a reload without a date and one whose stamp is no date at all,
// decimals in the charge, and names that differ in case and trailing spaces.
TEST(ReloadUsageTest, TotalsPerMonthCaliberPowderAndPrimer) {
    const TReloadUsage usage = sum({
        {day(2025, 1, 3), ".308 win ", "hodgdon varget", "44.25", "CCI 200", 20},
        {day(2024, 12, 15), ".308 Win", "Hodgdon Varget", "44.5", "CCI 200", 50},
        {day(2025, 1, 20), "9mm Luger", "Winchester 231", "4.3", "CCI 500", 100},
        {0, "9mm Luger", "Winchester 231", "4.35", "CCI 500", 100},
        {PartsToTimeLog({2023, 2, 30, 10, 0, 0}), "6.5 Creedmoor", "Hodgdon H4350", "41.7",
         "Federal 210M", 7},
        {day(2024, 12, 1), "6.5 Creedmoor", "HODGDON VARGET", "38.1234", "CCI 400", 3},
        {day(2025, 2, 28), ".223 Rem", "Hodgdon Varget", "25", "CCI 400", 10},
    });
    EXPECT_EQ(usage.reloads, 7);
    EXPECT_EQ(usage.rounds, 290);
    EXPECT_FALSE(usage.overflow);
    // Months run in time order whatever the order of the rows: December is 50 + 3 and January 20 +
    // 100. The entry 0, 0 comes last and takes the 100 rounds without a date and the 7 dated 30
    // February.
    EXPECT_EQ(usage.months, (std::vector<TReloadUsage::Month>{
                                {2024, 12, 53}, {2025, 1, 120}, {2025, 2, 10}, {0, 0, 107}}));
    // ".308 Win" and ".308 win" are used once each: the smaller spelling by byte order shows.
    EXPECT_EQ(usage.calibers,
              (std::vector<TReloadUsage::Named>{
                  {"9mm Luger", 200}, {".308 Win", 70}, {".223 Rem", 10}, {"6.5 Creedmoor", 10}}));
    // 44.25*20 + 44.5*50 + 38.1234*3 + 25*10, under the spelling two of its reloads use.
    EXPECT_EQ(usage.powders, (std::vector<TReloadUsage::Powder>{{"Hodgdon Varget", C("3474.3702")},
                                                                {"Winchester 231", C("865")},
                                                                {"Hodgdon H4350", C("291.9")}}));
    // Named lists put the largest amount first. Among the calibers above, two stand at 10, and
    // ".223 Rem" comes first although it was added last.
    EXPECT_EQ(usage.primers,
              (std::vector<TReloadUsage::Named>{
                  {"CCI 500", 200}, {"CCI 200", 70}, {"CCI 400", 13}, {"Federal 210M", 7}}));
}

TEST(ReloadUsageTest, NoReloadsGiveEmptyListsAndBlankNamesStayOneEntry) {
    EXPECT_TRUE(sum({}).months.empty());
    EXPECT_TRUE(sum({}).powders.empty());
    const TReloadUsage usage =
        sum({{day(2020, 5, 5), "", "  ", "1", "", 4}, {day(2020, 5, 6), " ", "", "2", "", 1}});
    // Names of nothing but spaces count as empty, so both rows fall into one entry: 4 + 1 rounds
    // here, and 1 * 4 + 2 * 1 = 6 grains of powder below.
    EXPECT_EQ(usage.calibers, (std::vector<TReloadUsage::Named>{{"", 5}}));
    EXPECT_EQ(usage.powders, (std::vector<TReloadUsage::Powder>{{"", C("6")}}));
    EXPECT_EQ(usage.months, (std::vector<TReloadUsage::Month>{{2020, 5, 5}}));
}

// Stored data is outside input: a product or a sum beyond int64 is said, not wrapped.
TEST(ReloadUsageTest, ATotalBeyondTheRangeIsFlagged) {
    // The charge is held as 10^16 ten-thousandths; times 1000 that is 10^19, past the int64 limit
    // of about 9.22 * 10^18.
    EXPECT_TRUE(sum({{0, "a", "p", "1000000000000", "x", 1000}}).overflow);
    EXPECT_TRUE(sum({{0, "a", "p", "1", "x", std::numeric_limits<std::int64_t>::max()},
                     {0, "a", "p", "0", "x", 1}})
                    .overflow);
    // Negative input is not an overflow: -44.5 * -3 gives 133.5.
    EXPECT_FALSE(sum({{0, "a", "p", "-44.5", "x", -3}}).overflow);
    EXPECT_EQ(sum({{0, "a", "p", "-44.5", "x", -3}}).powders[0].grains, C("133.5"));
}

TEST(ReloadUsageTest, PoundsAreRoundedToHundredthsHalfAwayFromZero) {
    // A pound is 7000 grains, so 35 grains is exactly 0.005 and rounds to 0.01. The quotient must
    // be rounded once: 10534.9 / 7000 is 1.504986, which through four decimals would become 1.5050
    // and then 1.51 instead of 1.50.
    const struct {
        const char* grains;
        const char* pounds;
    } cases[] = {
        {"0", "0.00"},      {"35", "0.01"},      {"34.9999", "0.00"},        {"7000", "1.00"},
        {"10535", "1.51"},  {"10534.9", "1.50"}, {"3474.3702", "0.50"},      {"-35", "-0.01"},
        {"-34.99", "0.00"}, {"865", "0.12"},     {"700000000", "100000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrencyToFixedText(GrainsToPounds(C(c.grains)), 2), c.pounds) << c.grains;
    }
}

TEST(ReloadUsageTest, FixedTextHasExactlyTheDecimalsAsked) {
    // Amounts hold four decimals, so asking for nine shows four, and 3.14159 is already 3.1416 by
    // then. A negative value that rounds to zero loses its sign, and with no decimals the point
    // goes too.
    const struct {
        const char* value;
        int decimals;
        const char* text;
    } cases[] = {
        {"1.5", 2, "1.50"},       {"1.005", 2, "1.01"},  {"-1.005", 2, "-1.01"},
        {"12", 0, "12"},          {"12.5", 0, "13"},     {"0.0001", 4, "0.0001"},
        {"3.14159", 9, "3.1416"}, {"-0.004", 2, "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrencyToFixedText(C(c.value), c.decimals), c.text) << c.value;
    }
    EXPECT_EQ(CurrencyToFixedText(C("2.5"), 1, ","), "2,5");
}

} // namespace
} // namespace cartwell

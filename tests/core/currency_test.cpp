/*
 * Checks the conversion between decimal text and Currency, which holds an amount as a 64-bit count
 * of ten-thousandths. One table of shortest texts drives both the parser and the writer, so that
 * what one gives the other must take back. Further tests cover refused text, padding and a round
 * trip at the limits of the integer.
 */
#include "core/currency.h"

#include <limits>
#include <span>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

struct TextCase {
    const char* text;
    std::int64_t scaled;
};

// Texts in the shortest form, which the writer gives for the value and the reader takes back.
constexpr TextCase kShortestTexts[] = {
    {"4.5", 45000},
    {"12", 120000},
    {"0.1234", 1234},
    {"-0.0001", -1},
    {"0", 0},
    {"-12.05", -120500},
    {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
    {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
};

TEST(CurrencyTest, ParsesExactDecimalText) {
    // No binary double on the way (0.1 is exact); beyond four decimals, half away from zero.
    const TextCase otherForms[] = {
        {"-0", 0},      {"0.1", 1000},    {"1e2", 1000000},  {"1.5E-2", 150},
        {"0.00005", 1}, {"-0.00005", -1}, {"0.00004999", 0},
    };
    // Spans let two arrays of different length share one loop.
    for (const auto& cases :
         {std::span<const TextCase>(kShortestTexts), std::span<const TextCase>(otherForms)}) {
        for (const auto& c : cases) {
            const auto value = CurrencyFromText(c.text);
            // Asserted, since the next line dereferences the optional.
            ASSERT_TRUE(value.has_value()) << c.text;
            EXPECT_EQ(value->scaled, c.scaled) << c.text;
        }
    }
}

TEST(CurrencyTest, RejectsTextThatIsNotANumberOrDoesNotFit) {
    // 922337203685477.5808 is one ten-thousandth above the largest amount, though the same digits
    // with a minus are the smallest one and do fit.
    for (const char* text :
         {"", "-", ".", "abc", "1.2.3", "1,5", "12a", "1e", "1e+", "922337203685477.5808",
          "-922337203685477.5809", "99999999999999999999", "1e20", " 1"}) {
        EXPECT_FALSE(CurrencyFromText(text).has_value()) << text;
    }
}

TEST(CurrencyTest, WritesShortestExactText) {
    for (const auto& c : kShortestTexts) {
        EXPECT_EQ(CurrencyToText(Currency::FromScaled(c.scaled)), c.text);
    }
    EXPECT_EQ(CurrencyToText(Currency::FromScaled(45000), ","), "4,5");
}

TEST(CurrencyTest, PadsToAtLeastTheDecimalsAskedForAndNeverRounds) {
    // The decimals asked for are a lower bound, and four is the most there are: 441250 with two
    // gives 44.125, and 120000 with nine gives 12.0000.
    const struct {
        std::int64_t scaled;
        int minDecimals;
        const char* text;
    } cases[] = {
        {440000, 2, "44.00"},       {441000, 2, "44.10"}, {441250, 2, "44.125"},
        {-5, 2, "-0.0005"},         {120000, 0, "12"},    {120000, 9, "12.0000"},
        {-12100000, 2, "-1210.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrencyToPaddedText(Currency::FromScaled(c.scaled), c.minDecimals), c.text)
            << c.scaled;
    }
    EXPECT_EQ(CurrencyToPaddedText(Currency::FromScaled(45000), 2, ","), "4,50");
}

TEST(CurrencyTest, TextRoundTripsAtTheLimits) {
    // The smallest value has no positive counterpart in 64 bits, so a writer that simply negated
    // it would overflow.
    for (const std::int64_t scaled :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1,
          std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
          std::numeric_limits<std::int64_t>::max()}) {
        const auto back = CurrencyFromText(CurrencyToText(Currency::FromScaled(scaled)));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->scaled, scaled);
    }
}

} // namespace
} // namespace cartwell

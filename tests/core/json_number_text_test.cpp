// The listing's number writer against the general one: the same bytes for every digit count,
// sign and fraction, the extremes included.

#include "core/currency.h"
#include "core/json_number_text.h"
#include "core/json_text.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// Values for both tests. Taken as amounts they are ten-thousandths, so 445000 stands for 44.5.
std::vector<std::int64_t> EdgeValues() {
    std::vector<std::int64_t> values{0,
                                     1,
                                     5,
                                     -5,
                                     445000,
                                     135837253632,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min() + 1,
                                     1000000000000000000,
                                     999999999999999999};
    // Each side of every change of digit count, and fractions with trailing zeros.
    for (std::int64_t power = 1; power <= std::numeric_limits<std::int64_t>::max() / 10;
         power *= 10) {
        // At power 1000 this gives 999, 1000, 1001 and 9999, with both signs. The last power is
        // 10^17, so power * 10 - 1 cannot overflow; 10^18 and the number below it are listed
        // above.
        for (const std::int64_t value : {power - 1, power, power + 1, power * 10 - 1}) {
            values.push_back(value);
            values.push_back(-value);
        }
        // Power 10000 gives 31200, an amount of 3.12 whose last two decimals must be dropped.
        values.push_back(power * 3 + 1200);
    }
    return values;
}

TEST(JsonNumberTextTest, IntegersAreWrittenAsTheGeneralWriterDoes) {
    for (const std::int64_t value : EdgeValues()) {
        std::string expected;
        AppendJsonInteger(expected, value);
        char buffer[json_number_text::kMaxIntegerChars + 1];
        const char* end = json_number_text::writeInteger(buffer, value);
        // The text is taken up to the returned end, so a wrong length shows even if the digits are
        // right. The cast gives both iterators the same type, which the constructor needs.
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), end), expected);
    }
}

TEST(JsonNumberTextTest, CurrencyIsWrittenAsItsWireText) {
    for (const std::int64_t scaled : EdgeValues()) {
        std::string expected;
        // The general writer gives the reference, with the point that JSON requires.
        AppendCurrencyText(expected, Currency::FromScaled(scaled), ".");
        char buffer[json_number_text::kMaxCurrencyChars + 1];
        const char* end = json_number_text::writeCurrency(buffer, scaled);
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), end), expected);
    }
}

} // namespace
} // namespace cartwell

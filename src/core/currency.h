#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cartwell {

// Fixed point with four decimals, held as the value times 10000, exactly as it travels.
struct Currency {
    static constexpr std::int64_t kScale = 10000;

    std::int64_t scaled = 0;

    static constexpr Currency FromScaled(std::int64_t value) { return Currency{value}; }

    friend constexpr auto operator<=>(Currency, Currency) = default;
};

// Decimal text ("4.5", "-0.0001", "12", "1e2") to Currency without passing through a binary
// floating-point value. Digits beyond the fourth decimal are rounded half away from zero.
// Returns nothing for text that is not a number or does not fit.
std::optional<Currency> CurrencyFromText(std::string_view text);

// Shortest exact text: no trailing zeros after the separator, no separator for whole numbers.
std::string CurrencyToText(Currency value, std::string_view decimalSeparator = ".");
void AppendCurrencyText(std::string& out, Currency value, std::string_view decimalSeparator = ".");
// Exact, padded with zeros to at least `minDecimals` (0..4): amounts in a column line up, and
// 44.125 still reads 44.125.
std::string CurrencyToPaddedText(Currency value, int minDecimals,
                                 std::string_view decimalSeparator = ".");

} // namespace cartwell

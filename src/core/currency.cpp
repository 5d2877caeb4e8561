/*
 * Converts between decimal text and a 64-bit count of ten-thousandths, working on decimal digits
 * alone so that no binary rounding enters. Parsing gathers the digits without the point, shifts
 * them to four decimals by adding zeros or cutting, then builds an unsigned magnitude and applies
 * the sign last. Writing splits the magnitude into whole and fraction, and the padded form extends
 * the shortest one.
 */
#include "currency.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace cartwell {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t takeDigits(std::string_view text, std::size_t pos, std::string& digits) {
    while (pos < text.size() && isDigit(text[pos])) {
        digits.push_back(text[pos++]);
    }
    return pos;
}

// Reads "[eE][+-]digits" at pos; returns false when the exponent is malformed.
bool takeExponent(std::string_view text, std::size_t& pos, long& exponent) {
    // No exponent leaves pos and exponent as they were and still counts as success; the caller's
    // end-of-text check then rejects leftovers such as the x in 4.5x.
    if (pos == text.size() || (text[pos] != 'e' && text[pos] != 'E')) {
        return true;
    }
    ++pos;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    if (pos == text.size() || !isDigit(text[pos])) {
        return false;
    }
    long value = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        // Growth stops once value reaches 1000000, so it never passes 9999999 and cannot overflow,
        // while the remaining digits are still consumed.
        value = value < 1000000 ? value * 10 + (text[pos] - '0') : value;
    }
    exponent = negative ? -value : value;
    return true;
}

} // namespace

std::optional<Currency> CurrencyFromText(std::string_view text) {
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        pos = 1;
    }
    std::string digits; // integer and fraction digits, the point removed
    const std::size_t intStart = pos;
    pos = takeDigits(text, pos, digits);
    const bool hasIntDigits = pos > intStart;
    long fractionDigits = 0;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fracStart = ++pos;
        pos = takeDigits(text, pos, digits);
        fractionDigits = static_cast<long>(pos - fracStart);
    }
    long exponent = 0;
    // A digit is needed on at least one side of the point: "5." and ".5" pass, a lone point or
    // sign does not. takeExponent has to run before the end check because it advances pos.
    if ((!hasIntDigits && fractionDigits == 0) || !takeExponent(text, pos, exponent) ||
        pos != text.size()) {
        return std::nullopt;
    }
    // value = digits * 10^(exponent - fractionDigits); we want value * 10^4.
    const long shift = 4 + exponent - fractionDigits;
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    // Zero is settled before the shift matters, so 0e999999 is zero and not an overflow.
    if (firstSignificant == std::string::npos) {
        return Currency{0};
    }
    digits.erase(0, firstSignificant);
    bool roundUp = false;
    if (shift < 0) {
        const auto cut = static_cast<std::size_t>(-shift);
        // Cutting more places than there are digits means less than a tenth of the smallest unit,
        // hence zero. An equal count goes on: 0.00005 leaves the single digit 5 and rounds up to
        // 0.0001.
        if (cut > digits.size()) {
            return Currency{0};
        }
        // The first dropped digit alone decides: 1.23456 has shift -1, drops the 6, keeps 12345
        // and ends as 12346.
        roundUp = cut > 0 && digits[digits.size() - cut] >= '5';
        digits.resize(digits.size() - cut);
    } else {
        // With leading zeros gone, more than 20 digits cannot fit in 64 bits, and the test also
        // bounds the append below. 1e2 has shift 6 and becomes 1000000.
        if (digits.size() + static_cast<std::size_t>(shift) > 20) {
            return std::nullopt;
        }
        digits.append(static_cast<std::size_t>(shift), '0');
    }
    constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63; // |INT64_MIN|
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (kMaxMagnitude - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (roundUp) {
        if (magnitude == kMaxMagnitude) {
            return std::nullopt;
        }
        ++magnitude;
    }
    // 2^63 fits only as a negative number, so -922337203685477.5808 parses and the same amount
    // without the sign does not.
    if (!negative && magnitude == kMaxMagnitude) {
        return std::nullopt;
    }
    const std::int64_t scaled =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return Currency{scaled};
}

void AppendCurrencyText(std::string& out, Currency value, std::string_view decimalSeparator) {
    const bool negative = value.scaled < 0;
    // Work on the magnitude as unsigned so INT64_MIN has no overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.scaled)
                                             : static_cast<std::uint64_t>(value.scaled);
    std::uint64_t whole = magnitude / Currency::kScale;
    auto fraction = static_cast<unsigned>(magnitude % Currency::kScale);
    if (negative) {
        out.push_back('-');
    }
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* begin = end;
    do {
        *--begin = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    out.append(begin, end);
    if (fraction != 0) {
        out += decimalSeparator;
        char decimals[4];
        for (int i = 3; i >= 0; --i) {
            decimals[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        std::size_t length = 4;
        // The fraction is not zero here, so a non-zero digit stops the loop: 500 is laid out as
        // 0500 and trimmed to 05.
        while (decimals[length - 1] == '0') {
            --length;
        }
        out.append(decimals, length);
    }
}

std::string CurrencyToText(Currency value, std::string_view decimalSeparator) {
    std::string out;
    AppendCurrencyText(out, value, decimalSeparator);
    return out;
}

std::string CurrencyToPaddedText(Currency value, int minDecimals,
                                 std::string_view decimalSeparator) {
    std::string text = CurrencyToText(value, decimalSeparator);
    const std::size_t at = text.find(decimalSeparator);
    const std::size_t decimals =
        at == std::string::npos ? 0 : text.size() - at - decimalSeparator.size();
    const auto wanted = static_cast<std::size_t>(std::clamp(minDecimals, 0, 4));
    // With two decimals wanted, 4.5 becomes 4.50 and 12 becomes 12.00, while 44.125 already has
    // three and is left alone.
    if (decimals < wanted) {
        if (at == std::string::npos) {
            text += decimalSeparator;
        }
        text.append(wanted - decimals, '0');
    }
    return text;
}

} // namespace cartwell

#pragma once

// The decoder's readers of single JSON tokens, straight from simdjson's padded input: what
// most texts and numbers of a reply take, with anything unusual left to simdjson.

#include "currency.h"
#include "json_words.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace cartwell::json_tokens {

using json_words::hasZeroByte;
using json_words::kOnes;
using json_words::load8;

// Word-at-a-time scanning of the input. Every load stays inside the buffer: simdjson requires
// padding after the document, and the bytes looked at lie before its end. Branch-light even
// for short texts, where a call to memchr costs more than the scan itself.
[[gnu::always_inline]] inline bool hasBackslash(std::string_view text) {
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        if (hasZeroByte(load8(text.data() + pos) ^ kBackslashes)) {
            return true;
        }
    }
    const std::size_t rest = text.size() - pos;
    if (rest == 0) {
        return false;
    }
    // Bytes past the end are masked to zero, which never equals a backslash.
    const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * rest);
    return hasZeroByte((load8(text.data() + pos) & mask) ^ kBackslashes);
}

// The same for a text of at most 15 bytes, in two masked words whatever its length.
[[gnu::always_inline]] inline bool hasShortBackslash(std::string_view text) {
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    const unsigned bits = static_cast<unsigned>(text.size()) * 8;
    const std::uint64_t low = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t high = bits <= 64 ? 0 : (std::uint64_t{1} << (bits - 64)) - 1;
    return hasZeroByte((load8(text.data()) & low) ^ kBackslashes) ||
           hasZeroByte((load8(text.data() + 8) & high) ^ kBackslashes);
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The JSON number grammar; CurrencyFromText alone would also take "+1", ".5" or "1.".
inline bool isJsonNumber(std::string_view text) {
    std::size_t pos = 0;
    auto digits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
        }
        return pos - start;
    };
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
    }
    const std::size_t intStart = pos;
    const std::size_t intDigits = digits();
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) {
        return false;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (digits() == 0) {
            return false;
        }
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            ++pos;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return pos == text.size();
}

inline bool isJsonInteger(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), isDigit);
}

inline bool allDigits(std::uint64_t word) {
    return ((word & 0xF0F0F0F0F0F0F0F0u) |
            (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) == 0x3333333333333333u;
}

// Eight ASCII digits, most significant first in memory.
inline std::uint64_t eightDigitsValue(std::uint64_t word) {
    word -= 0x3030303030303030u;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFu) * 0x000F424000000064u) +
            (((word >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
           32;
}

// The last `count` (1 to 8) digits of a run in one word, as eightDigitsValue takes them: the
// run's bytes moved to the top and '0's in front of them.
inline std::uint64_t digitsWord(const char* digits, std::size_t count) {
    const auto shift = static_cast<unsigned>(8 * (8 - count));
    const std::uint64_t word = load8(digits);
    return shift == 0 ? word : (word << shift) | (0x3030303030303030u >> (64 - shift));
}

inline constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

// A JSON integer of up to 18 digits, which cannot overflow, straight from its token; the time
// stamps have twelve. Up to 16 digits take two words whatever their number. Anything else is
// left to simdjson, which also tells the kinds of failure apart.
[[gnu::always_inline]] inline bool readShortInteger(std::string_view token, std::int64_t& out) {
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) {
        token.remove_prefix(1);
    }
    const std::size_t size = token.size();
    if (size == 0 || size > 18 || (size > 1 && token.front() == '0')) {
        return false;
    }
    std::uint64_t value = 0;
    if (size <= 8) {
        const std::uint64_t word = digitsWord(token.data(), size);
        if (!allDigits(word)) {
            return false;
        }
        value = eightDigitsValue(word);
    } else if (size <= 16) {
        const std::uint64_t high = load8(token.data());
        const std::uint64_t low = digitsWord(token.data() + 8, size - 8);
        if (!allDigits(high) || !allDigits(low)) {
            return false;
        }
        value = eightDigitsValue(high) * kPowersOfTen[size - 8] + eightDigitsValue(low);
    } else {
        for (const char c : token) {
            const auto digit = static_cast<unsigned>(c - '0');
            if (digit > 9) {
                return false;
            }
            value = value * 10 + digit;
        }
    }
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

// An amount of up to 14 whole digits and 4 decimals, the common form, straight from its token;
// the value is the one CurrencyFromText gives, with no rounding to do.
[[gnu::always_inline]] inline bool readShortCurrency(std::string_view token, Currency& out) {
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) {
        token.remove_prefix(1);
    }
    std::size_t pos = 0;
    std::int64_t whole = 0;
    while (pos < token.size() && isDigit(token[pos])) {
        if (pos == 14) {
            return false; // beyond the short form, before the sum can overflow
        }
        whole = whole * 10 + (token[pos] - '0');
        ++pos;
    }
    if (pos == 0 || (pos > 1 && token.front() == '0')) {
        return false;
    }
    std::int64_t fraction = 0;
    std::int64_t scale = Currency::kScale;
    if (pos < token.size()) {
        if (token[pos] != '.' || token.size() - pos < 2 || token.size() - pos > 5) {
            return false;
        }
        for (++pos; pos < token.size(); ++pos) {
            if (!isDigit(token[pos])) {
                return false;
            }
            fraction = fraction * 10 + (token[pos] - '0');
            scale /= 10;
        }
    }
    const std::int64_t scaled = whole * Currency::kScale + fraction * scale;
    out = Currency::FromScaled(negative ? -scaled : scaled);
    return true;
}

} // namespace cartwell::json_tokens

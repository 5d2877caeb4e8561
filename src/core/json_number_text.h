#pragma once

// Integers and Currency written as JSON numbers into a caller's buffer, two digits at a time: a
// listing writes seven numbers per row, where std::to_chars spent a tenth of the listing.
// Internal to core; the bytes are those of AppendJsonInteger and AppendCurrencyText(".").

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace cartwell::json_number_text {

inline constexpr std::size_t kMaxIntegerChars = 20;  // "-9223372036854775808"
inline constexpr std::size_t kMaxCurrencyChars = 21; // "-922337203685477.5808"

inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 0, then 10 to 10^19: what a number of at least (index + 1) digits reaches.
inline constexpr std::array<std::uint64_t, 20> kDigitThresholds = [] {
    std::array<std::uint64_t, 20> thresholds{};
    std::uint64_t power = 10;
    for (std::size_t i = 1; i < thresholds.size(); ++i, power *= 10) {
        thresholds[i] = power;
    }
    return thresholds;
}();

inline int decimalDigits(std::uint64_t value) {
    // 1233 / 4096 is just over log10(2): the guess is the digit count or one less.
    const auto guess = static_cast<std::size_t>((std::bit_width(value | 1) * 1233) >> 12);
    return static_cast<int>(guess) + (value >= kDigitThresholds[guess] ? 1 : 0);
}

// The digits of value, most significant first; returns the end.
inline char* writeDecimal(char* out, std::uint64_t value) {
    const int digits = decimalDigits(value);
    char* end = out + digits;
    char* p = end;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        p -= 2;
        std::memcpy(p, &kDigitPairs[pair], 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[static_cast<std::size_t>(value) * 2], 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

inline char* writeInteger(char* out, std::int64_t value) {
    // The magnitude as unsigned, so INT64_MIN has no overflow.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    return writeDecimal(out, magnitude);
}

// A Currency's scaled value (ten-thousandths) with "." and no trailing fraction zeros.
inline char* writeCurrency(char* out, std::int64_t scaled) {
    constexpr std::uint64_t kScale = 10000;
    std::uint64_t magnitude = static_cast<std::uint64_t>(scaled);
    if (scaled < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    out = writeDecimal(out, magnitude / kScale);
    auto fraction = static_cast<unsigned>(magnitude % kScale);
    if (fraction == 0) {
        return out;
    }
    *out++ = '.';
    int length = 4;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --length;
    }
    for (int i = length - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + length;
}

} // namespace cartwell::json_number_text

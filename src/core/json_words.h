#pragma once

// Eight bytes at a time: the loads and the zero-byte test that the record writer's escape check
// and the reader's key, backslash and digit scans are built from. Internal to core.

#include <bit>
#include <cstdint>
#include <cstring>

namespace cartwell::json_words {

// The masks and byte positions the callers compute take the first byte in memory as the lowest.
static_assert(std::endian::native == std::endian::little);

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

inline std::uint64_t load8(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline std::uint32_t load4(const char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline bool hasZeroByte(std::uint64_t word) {
    return ((word - kOnes) & ~word & kHighs) != 0;
}

} // namespace cartwell::json_words

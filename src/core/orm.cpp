#include "orm.h"

#include <charconv>
#include <cstring>

namespace cartwell {

void AppendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void UpperAscii(std::string& text, std::size_t from) {
    char* bytes = text.data();
    std::size_t i = from;
    // Eight bytes at a time: bit 7 of each byte lane says whether it lies in 'a'..'z'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const std::uint64_t ascii = ~word & kHigh;
        const std::uint64_t aboveA = (word & ~kHigh) + kOnes * (0x80 - 'a');
        const std::uint64_t aboveZ = (word & ~kHigh) + kOnes * (0x80 - 'z' - 1);
        const std::uint64_t lower = ascii & aboveA & ~aboveZ & kHigh;
        word -= lower >> 2; // 0x20 in each lower-case lane
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < text.size(); ++i) {
        const char c = bytes[i];
        if (c >= 'a' && c <= 'z') {
            bytes[i] = static_cast<char>(c - ('a' - 'A'));
        }
    }
}

} // namespace cartwell

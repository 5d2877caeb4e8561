#include "search_index.h"

#include <bit>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cartwell {

namespace {

bool matchesAt(const char* at, std::string_view needle) {
    return at[0] == needle.front() && at[needle.size() - 1] == needle.back() &&
           std::memcmp(at + 1, needle.data() + 1, needle.size() - 2) == 0;
}

} // namespace

std::size_t FindText(std::string_view haystack, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0) {
        return 0;
    }
    if (m > haystack.size()) {
        return std::string_view::npos;
    }
    const char* s = haystack.data();
    if (m == 1) {
        const void* hit = std::memchr(s, needle.front(), haystack.size());
        return hit == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    }
    const std::size_t starts = haystack.size() - m + 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Test sixteen starts at once on the needle's first and last byte; only starts that pass
    // both reach memcmp.
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(s + i + bit + 1, needle.data() + 1, m - 2) == 0) {
                return i + bit;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i) {
        if (matchesAt(s + i, needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view SearchIndex::rowText(RowIndex row) const {
    const std::size_t begin = row == 0 ? 0 : ends_[row - 1];
    return std::string_view(texts_).substr(begin, ends_[row] - begin);
}

std::vector<RowIndex> SearchIndex::filter(std::string_view filterText) const {
    std::string needle(filterText);
    UpperAscii(needle);
    std::vector<RowIndex> rows;
    if (needle.empty()) {
        rows.resize(rowCount());
        std::iota(rows.begin(), rows.end(), RowIndex{0});
        return rows;
    }
    const std::string_view all(texts_);
    std::size_t from = 0;
    RowIndex row = 0;
    while (row < rowCount()) {
        const std::size_t hit = FindText(all.substr(from), needle);
        if (hit == std::string_view::npos) {
            break;
        }
        const std::size_t at = from + hit;
        while (ends_[row] <= at) {
            ++row;
        }
        if (at + needle.size() <= ends_[row]) {
            rows.push_back(row);
        }
        // Either way the rest of this row cannot add anything.
        from = ends_[row];
        ++row;
    }
    return rows;
}

} // namespace cartwell

/*
 * Searches the joined row texts for a filter and turns byte positions back into rows. FindText is
 * the byte search underneath; it knows nothing of rows, so its callers check that a hit ends
 * inside its row. Rows are appended in order, each with its length in the shared buffer, and a
 * row's start is later summed from those lengths. The filter is upper-cased once per scan, then
 * compared byte for byte.
 */
#include "search_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace cartwell {

namespace {

// Needs a needle of at least two bytes: with one, size() - 2 would wrap to a huge length for
// memcmp. FindText deals with lengths 0 and 1 before it gets here.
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
    // At least 1 here, since m <= haystack.size(). With 20 bytes and a needle of 5, starts is 16:
    // one full block, whose second load covers bytes 4 to 19 and so ends exactly at the haystack's
    // end.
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
        // Bit n stands for start i + n. The lowest set bit is tried first, so the match returned
        // is the leftmost; mask &= mask - 1 drops a failed candidate.
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(s + i + bit + 1, needle.data() + 1, m - 2) == 0) {
                return i + bit;
            }
            mask &= mask - 1;
        }
    }
#endif
    // Covers the fewer than sixteen starts left over, or every start in a build without SSE2.
    for (; i < starts; ++i) {
        if (matchesAt(s + i, needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::size_t SearchIndex::keepMatching(Kept* kept, std::size_t count,
                                      std::string_view needle) const {
    // The rows' texts lie apart in memory: asking for every line the batch needs before
    // searching any keeps many misses in flight instead of one at a time.
    constexpr std::uintptr_t kLineBytes = 64;
    const char* text = texts_.data();
    const std::size_t m = needle.size();
#if defined(__SSE2__)
    for (std::size_t i = 0; i < count; ++i) {
        const auto first = reinterpret_cast<std::uintptr_t>(text + kept[i].from);
        const auto last = reinterpret_cast<std::uintptr_t>(text + kept[i].begin + kept[i].length);
        for (std::uintptr_t line = first & ~(kLineBytes - 1); line < last; line += kLineBytes) {
            _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        }
    }
#endif
    std::size_t matching = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Kept k = kept[i];
        const std::size_t end = k.begin + k.length;
        // Searched on past the row's end up to whole blocks of sixteen starts, so FindText
        // never takes its byte-at-a-time tail; a match found out there is not this row's.
        std::size_t span = end - k.from;
        if (span >= m) {
            // Rounds the span - m + 1 starts up to a multiple of sixteen: a span of 30 and a
            // needle of 5 have 26 starts, raised to 32, so 36 bytes are searched. The min stops
            // the last rows from reading beyond texts_.
            const std::size_t starts = (span - m + 16) / 16 * 16;
            span = std::min(starts + m - 1, texts_.size() - k.from);
        }
        const std::size_t hit = FindText(std::string_view(text + k.from, span), needle);
        // The hit is the leftmost, so if it runs past end, no later one can fit in the row either.
        if (hit == std::string_view::npos || k.from + hit + m > end) {
            continue;
        }
        k.from += hit;
        // matching never exceeds i, so compacting in place overwrites only entries already read
        // and keeps row order.
        kept[matching++] = k;
    }
    return matching;
}

// start is the size of texts_ before this row's text was added. Cutting the buffer as well as the
// length keeps the next row starting where this one ends, which the summed starts rely on.
void SearchIndex::appendRow(std::size_t start) {
    // Only a text past 4 GiB is cut, to what its length can say.
    constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max();
    if (texts_.size() - start > kLongest) {
        texts_.resize(start + kLongest);
    }
    rows_.push_back(
        {static_cast<std::uint32_t>(texts_.size() - start), static_cast<RowIndex>(rows_.size())});
}

std::string_view SearchIndex::rowText(RowIndex row) const {
    const std::size_t block = row / kRowsPerBlock;
    // Row 130 lies in block 2: begin starts at blockStarts_[2] and adds the lengths of rows 128
    // and 129.
    std::size_t begin = blockStarts_[block];
    for (std::size_t r = block * kRowsPerBlock; r < row; ++r) {
        begin += rows_[r].length;
    }
    return std::string_view(texts_).substr(begin, rows_[row].length);
}

void SearchIndex::setTagsToPlaces(const std::vector<RowIndex>& order) {
    for (std::size_t place = 0; place < order.size(); ++place) {
        rows_[order[place]].tag = static_cast<RowIndex>(place);
    }
}

std::string SearchIndex::upperNeedle(std::string_view filterText) {
    std::string needle(filterText);
    UpperAscii(needle);
    return needle;
}

std::vector<RowIndex> SearchIndex::filter(std::string_view filterText) const {
    std::vector<RowIndex> rows;
    if (filterText.empty()) {
        rows.resize(rowCount());
        std::iota(rows.begin(), rows.end(), RowIndex{0});
        return rows;
    }
    forEachMatch(filterText, [&rows](RowIndex row, RowIndex) { rows.push_back(row); });
    return rows;
}

} // namespace cartwell

/*
 * Keeps a set of places as one bit each in 64-bit words, and converts between a place and its rank
 * among the set ones. Reset sizes the words, and Finish must run once the bits are set, since
 * lookups rely on its running count per block of words.
 */
#include "client/listtools/shown_places.h"

#include <algorithm>
#include <bit>

namespace cartwell {

void ShownPlaces::Reset(std::size_t places) {
    // Rounds up, so 65 places take two words.
    words_.assign((places + 63) / 64, 0);
    before_.clear();
    count_ = 0;
    lastN_ = kNone;
}

void ShownPlaces::Finish() {
    before_.resize((words_.size() + kWordsPerBlock - 1) / kWordsPerBlock);
    std::size_t count = 0;
    for (std::size_t word = 0; word < words_.size(); ++word) {
        if (word % kWordsPerBlock == 0) {
            // Stored before this word is added, so an entry counts only the places in earlier
            // blocks.
            before_[word / kWordsPerBlock] = static_cast<std::uint32_t>(count);
        }
        count += static_cast<std::size_t>(std::popcount(words_[word]));
    }
    count_ = count;
    lastN_ = kNone;
}

// n must be below the number of set places, as the searches have no end check. Asking for n and
// then n + 1 steps on from the remembered place instead of searching again.
RowIndex ShownPlaces::PlaceAt(std::size_t n) const {
    if (n != lastN_) {
        lastPlace_ = lastN_ != kNone && n == lastN_ + 1 ? nextAfter(lastPlace_) : select(n);
        lastN_ = n;
    }
    return lastPlace_;
}

std::size_t ShownPlaces::RankOf(RowIndex place) const {
    const std::size_t word = place / 64;
    std::size_t rank = before_[word / kWordsPerBlock];
    for (std::size_t w = word - word % kWordsPerBlock; w < word; ++w) {
        rank += static_cast<std::size_t>(std::popcount(words_[w]));
    }
    // Place 130 is bit 2 of word 2, so the mask is binary 11 and the place itself is not counted.
    const std::uint64_t below = (std::uint64_t{1} << (place % 64)) - 1;
    return rank + static_cast<std::size_t>(std::popcount(words_[word] & below));
}

RowIndex ShownPlaces::select(std::size_t n) const {
    // The last block that starts at or before the n-th shown place.
    const auto block = static_cast<std::size_t>(
        std::upper_bound(before_.begin(), before_.end(), static_cast<std::uint32_t>(n)) -
        before_.begin() - 1);
    // Empty blocks repeat a count: with 0, 5, 5, 9 and n = 5 the block is 2 and left is 0.
    std::size_t left = n - before_[block];
    for (std::size_t word = block * kWordsPerBlock;; ++word) {
        std::uint64_t bits = words_[word];
        const auto inWord = static_cast<std::size_t>(std::popcount(bits));
        if (left < inWord) {
            // Each pass clears the lowest set bit: 10110 with left = 1 becomes 10100, giving bit
            // 2.
            for (; left > 0; --left) {
                bits &= bits - 1;
            }
            return static_cast<RowIndex>(word * 64 +
                                         static_cast<std::size_t>(std::countr_zero(bits)));
        }
        left -= inWord;
    }
}

RowIndex ShownPlaces::nextAfter(RowIndex place) const {
    std::size_t word = place / 64;
    // Two shifts, since one by 64 is undefined for the last place of a word.
    std::uint64_t bits = words_[word] & ((~std::uint64_t{0} << (place % 64)) << 1);
    while (bits == 0) {
        bits = words_[++word];
    }
    return static_cast<RowIndex>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

} // namespace cartwell

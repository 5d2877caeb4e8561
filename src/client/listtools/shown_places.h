#pragma once

#include "core/search_index.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cartwell {

// The places of a list that a filter shows: one bit per place, and the count of shown places
// before every block of bits. The n-th shown place and the row of a shown place are found from
// these, so a keystroke never writes a list of the shown rows (a quarter of a million entries
// for a short filter over a million rows).
class ShownPlaces {
public:
    // None of `places` shown.
    void Reset(std::size_t places);
    void Show(RowIndex place) { words_[place / 64] |= std::uint64_t{1} << (place % 64); }
    // Counts the shown places; call after the last Show and before any question.
    void Finish();

    std::size_t Count() const { return count_; }
    bool Shows(RowIndex place) const { return (words_[place / 64] >> (place % 64)) & 1; }
    // The n-th shown place, counting from 0; n must be below Count().
    RowIndex PlaceAt(std::size_t n) const;
    // How many shown places come before this one.
    std::size_t RankOf(RowIndex place) const;
    // Calls f(place) for every shown place, in place order.
    template <class F> void ForEach(F&& f) const {
        for (std::size_t word = 0; word < words_.size(); ++word) {
            for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
                f(static_cast<RowIndex>(word * 64 +
                                        static_cast<std::size_t>(std::countr_zero(bits))));
            }
        }
    }

private:
    static constexpr std::size_t kWordsPerBlock = 8;
    static constexpr std::size_t kNone = SIZE_MAX;

    RowIndex select(std::size_t n) const;
    RowIndex nextAfter(RowIndex place) const;

    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> before_; // shown places before each block
    std::size_t count_ = 0;
    // A view asks for the same or the next row again and again (each cell, each row painted,
    // an export in order): the last answer makes those a step instead of a search.
    mutable std::size_t lastN_ = kNone;
    mutable RowIndex lastPlace_ = 0;
};

} // namespace cartwell

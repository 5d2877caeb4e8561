#pragma once

#include "orm.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

// A list window's row: an index into the records it owns (the same alias as in row_sort.h).
using RowIndex = std::uint32_t;

// The first position of `needle` in `haystack`, or npos; an empty needle is found at 0.
std::size_t FindText(std::string_view haystack, std::string_view needle);

// Where a needle first stands in a row's text, in 32 bits. A place past 4 GiB into one text is
// kept as the text's start: a search from there finds it again.
class TextHit {
public:
    TextHit() = default;
    explicit TextHit(std::size_t at) : at_(at < kNone ? static_cast<std::uint32_t>(at) : 0) {}
    // No hit: a row to pass over.
    static TextHit None() {
        TextHit none;
        none.at_ = kNone;
        return none;
    }

    bool IsNone() const { return at_ == kNone; }
    std::size_t At() const { return at_; }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::uint32_t at_ = 0;
};

// The search texts of one fetch, built once and kept end to end in one buffer, so that each
// keystroke in the filter box is a single scan rather than a rebuild of every record's text.
// Each row also carries a tag of its owner's (a list keeps the row's place in its own order
// there): a scan reads it from the cache line it reads the row's length from, where a table
// of its own beside the index would be another pass over memory for every keystroke.
class SearchIndex {
public:
    SearchIndex() = default;

    // A missing record gives an empty text, which only the empty filter matches. Every row's
    // tag is its own index.
    template <class Record> explicit SearchIndex(const TOrmObjArray<Record>& records) {
        rows_.reserve(records.size());
        blockStarts_.reserve(records.size() / kRowsPerBlock + 1);
        for (const auto& record : records) {
            if (rows_.size() % kRowsPerBlock == 0) {
                blockStarts_.push_back(texts_.size());
            }
            const std::size_t start = texts_.size();
            if (record) {
                record->AppendSearchText(texts_);
            }
            appendRow(start);
        }
    }

    std::size_t rowCount() const { return rows_.size(); }
    std::string_view rowText(RowIndex row) const;
    RowIndex tag(RowIndex row) const { return rows_[row].tag; }
    // Row r's tag becomes its place p in `order`, where order[p] == r; order holds every row
    // once.
    void setTagsToPlaces(const std::vector<RowIndex>& order);

    // The rows, in row order, whose text holds the filter with its ASCII letters upper-cased;
    // every row for an empty filter. A match never runs from one row's text into the next.
    std::vector<RowIndex> filter(std::string_view filterText) const;
    // The same rows, in the same order, given to f(row, tag).
    template <class F> void forEachMatch(std::string_view filterText, F&& f) const;
    // The same rows to f(row, tag, hit), the hit telling where the filter first stands in the
    // row's text.
    template <class F> void forEachMatchAt(std::string_view filterText, F&& f) const;
    // The matches among the rows that hold a part of the filter, `shift` bytes into it, as
    // forEachMatchAt gives them: hitOf(row, tag) is that part's hit in the row, or
    // TextHit::None() for a row to pass over. The filter stands no earlier in the row than the
    // part's first place allows, so a row's text is read from there on only.
    template <class HitOf, class F>
    void forEachMatchAmong(std::string_view filterText, std::size_t shift, HitOf&& hitOf,
                           F&& f) const;

private:
    struct Row {
        std::uint32_t length; // of the row's text in texts_
        RowIndex tag;
    };
    static constexpr std::size_t kRowsPerBlock = 64;

    // A row to search from `from` on (a place in texts_) up to its end.
    struct Kept {
        std::size_t from;
        std::size_t begin; // of the row's text
        std::uint32_t length;
        RowIndex row;
        RowIndex tag;
    };
    static constexpr std::size_t kKeptBatch = 256;

    void appendRow(std::size_t start);
    // Moves the kept rows whose text holds the needle to the front, their `from` now where it
    // first stands; returns how many there are.
    std::size_t keepMatching(Kept* kept, std::size_t count, std::string_view needle) const;
    static std::string upperNeedle(std::string_view filterText);

    std::string texts_;
    std::vector<Row> rows_;
    std::vector<std::size_t> blockStarts_; // where the texts of each block of rows start
};

template <class F> void SearchIndex::forEachMatch(std::string_view filterText, F&& f) const {
    const std::string needle = upperNeedle(filterText);
    const std::size_t count = rows_.size();
    if (needle.empty()) {
        for (std::size_t row = 0; row < count; ++row) {
            f(static_cast<RowIndex>(row), rows_[row].tag);
        }
        return;
    }
    const std::string_view all(texts_);
    std::size_t row = 0;
    std::size_t rowBegin = 0; // where row's text starts
    while (row < count) {
        const std::size_t hit = FindText(all.substr(rowBegin), needle);
        if (hit == std::string_view::npos) {
            break;
        }
        const std::size_t at = rowBegin + hit;
        std::size_t rowEnd = rowBegin + rows_[row].length;
        while (rowEnd <= at) {
            ++row;
            rowEnd += rows_[row].length;
        }
        if (at + needle.size() <= rowEnd) {
            f(static_cast<RowIndex>(row), rows_[row].tag);
        }
        // Either way the rest of this row cannot add anything.
        rowBegin = rowEnd;
        ++row;
    }
}

// forEachMatch's scan, kept apart so that the plain scan's code stays as it is measured.
template <class F> void SearchIndex::forEachMatchAt(std::string_view filterText, F&& f) const {
    const std::string needle = upperNeedle(filterText);
    const std::size_t count = rows_.size();
    if (needle.empty()) {
        for (std::size_t row = 0; row < count; ++row) {
            f(static_cast<RowIndex>(row), rows_[row].tag, TextHit(0));
        }
        return;
    }
    const std::string_view all(texts_);
    std::size_t row = 0;
    std::size_t rowBegin = 0; // where row's text starts
    while (row < count) {
        const std::size_t hit = FindText(all.substr(rowBegin), needle);
        if (hit == std::string_view::npos) {
            break;
        }
        const std::size_t at = rowBegin + hit;
        std::size_t rowEnd = rowBegin + rows_[row].length;
        while (rowEnd <= at) {
            rowBegin = rowEnd;
            ++row;
            rowEnd += rows_[row].length;
        }
        if (at + needle.size() <= rowEnd) {
            f(static_cast<RowIndex>(row), rows_[row].tag, TextHit(at - rowBegin));
        }
        rowBegin = rowEnd;
        ++row;
    }
}

template <class HitOf, class F>
void SearchIndex::forEachMatchAmong(std::string_view filterText, std::size_t shift, HitOf&& hitOf,
                                    F&& f) const {
    const std::string needle = upperNeedle(filterText);
    std::array<Kept, kKeptBatch> kept;
    std::size_t row = 0;
    std::size_t rowBegin = 0;
    while (row < rows_.size()) {
        std::size_t count = 0;
        for (; row < rows_.size() && count < kept.size(); ++row) {
            const Row entry = rows_[row];
            const TextHit part = hitOf(static_cast<RowIndex>(row), entry.tag);
            if (!part.IsNone()) {
                const std::size_t at = part.At() > shift ? part.At() - shift : 0;
                kept[count++] = {rowBegin + std::min<std::size_t>(at, entry.length), rowBegin,
                                 entry.length, static_cast<RowIndex>(row), entry.tag};
            }
            rowBegin += entry.length;
        }
        const std::size_t matching = keepMatching(kept.data(), count, needle);
        for (std::size_t i = 0; i < matching; ++i) {
            f(kept[i].row, kept[i].tag, TextHit(kept[i].from - kept[i].begin));
        }
    }
}

} // namespace cartwell

#pragma once

#include "orm.h"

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
    // The same, among the rows keep(row, tag) accepts: only their texts are read, so a filter
    // narrowing a short list of shown rows costs those rows rather than every text.
    template <class Keep, class F>
    void forEachMatchAmong(std::string_view filterText, Keep&& keep, F&& f) const;

private:
    struct Row {
        std::uint32_t length; // of the row's text in texts_
        RowIndex tag;
    };
    static constexpr std::size_t kRowsPerBlock = 64;

    void appendRow(std::size_t start);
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

template <class Keep, class F>
void SearchIndex::forEachMatchAmong(std::string_view filterText, Keep&& keep, F&& f) const {
    const std::string needle = upperNeedle(filterText);
    const char* text = texts_.data();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const Row entry = rows_[row];
        if (keep(static_cast<RowIndex>(row), entry.tag) &&
            FindText(std::string_view(text, entry.length), needle) != std::string_view::npos) {
            f(static_cast<RowIndex>(row), entry.tag);
        }
        text += entry.length;
    }
}

} // namespace cartwell

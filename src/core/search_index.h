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
class SearchIndex {
public:
    SearchIndex() = default;

    // A missing record gives an empty text, which only the empty filter matches.
    template <class Record> explicit SearchIndex(const TOrmObjArray<Record>& records) {
        ends_.reserve(records.size());
        for (const auto& record : records) {
            if (record) {
                record->AppendSearchText(texts_);
            }
            ends_.push_back(texts_.size());
        }
    }

    std::size_t rowCount() const { return ends_.size(); }
    std::string_view rowText(RowIndex row) const;

    // The rows, in row order, whose text holds the filter with its ASCII letters upper-cased;
    // every row for an empty filter. A match never runs from one row's text into the next.
    std::vector<RowIndex> filter(std::string_view filterText) const;

private:
    std::string texts_;
    std::vector<std::size_t> ends_; // where each row's text ends in texts_
};

} // namespace cartwell

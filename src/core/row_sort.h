#pragma once

#include "currency.h"
#include "sort_list.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace cartwell {

// A list window's row: an index into the records it owns.
using RowIndex = std::uint32_t;

// How one list column sorts: the kind of its values and how to read a row's value. Each kind
// compares as the matching TSortObj operation does. A column left empty (monostate) never sorts.
struct SortColumn {
    using IntegerOf = std::function<std::int64_t(RowIndex)>;
    using CurrencyOf = std::function<Currency(RowIndex)>;
    using BooleanOf = std::function<bool(RowIndex)>;
    // The view must stay valid until the sort returns (a field of the row's record, say).
    using TextOf = std::function<std::string_view(RowIndex)>;
    // For texts formatted on demand, such as a date column that sorts on its shown text.
    using BuiltTextOf = std::function<std::string(RowIndex)>;

    std::variant<std::monostate, IntegerOf, CurrencyOf, BooleanOf, TextOf, BuiltTextOf> value;
};

SortColumn IntegerColumn(SortColumn::IntegerOf valueOf);
SortColumn CurrencyColumn(SortColumn::CurrencyOf valueOf);
SortColumn BooleanColumn(SortColumn::BooleanOf valueOf);
SortColumn TextColumn(SortColumn::TextOf valueOf);
SortColumn BuiltTextColumn(SortColumn::BuiltTextOf valueOf);

// The list windows' compare handler: the first non-zero result of the keys in key order, each
// through its own Compare* and Direction. A key whose column is outside `columns` is skipped.
std::int32_t CompareRows(RowIndex a, RowIndex b, const TSortList& sortList,
                         std::span<const SortColumn> columns);

// std::stable_sort with CompareRows: the reference SortRows must agree with.
void SortRowsByKeyWalk(std::span<RowIndex> rows, const TSortList& sortList,
                       std::span<const SortColumn> columns);

// Same order as SortRowsByKeyWalk, but reads every row's value once per key instead of once per
// comparison.
void SortRows(std::span<RowIndex> rows, const TSortList& sortList,
              std::span<const SortColumn> columns);

} // namespace cartwell

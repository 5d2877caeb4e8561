#pragma once

#include "client/listtools/list_columns.h"
#include "client/listtools/shown_places.h"
#include "core/row_sort.h"
#include "core/search_index.h"
#include "core/sort_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>

namespace cartwell {

// The rows of a list window over the records it owns: each row is an index into the window's
// array, texts are made when the view asks. Every mass change (refill, filter pass, sort) is
// one reset or one layout change, never a signal per row.
class TRecordListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRecordListModel)

public:
    // Builds the search texts of the records loaded now; called once per fetch, on the first
    // filter that needs them.
    using TextsBuilder = std::function<SearchIndex()>;
    // The background of a record's row; an invalid colour leaves the list's own.
    using RowColourOf = std::function<QColor(RowIndex)>;

    explicit TRecordListModel(std::vector<ListColumn> columns, QObject* parent = nullptr);

    // No rows, so nothing points at the records any more.
    void Clear();
    // One row per record 0 .. count-1, in array order, all shown.
    void Load(std::size_t count, TextsBuilder buildTexts);
    // Shows the rows whose search text holds `filter` (the search texts compare its ASCII
    // letters upper-cased), hides the others, keeping the rows' order; every row for an empty
    // filter. A filter holding the one shown now (one more letter typed) searches only the
    // rows shown: whatever holds it holds the shorter one too.
    void ApplyFilter(std::string_view filter);
    // Stable sort of all rows, hidden ones included, by the keys in order.
    void Sort(const TSortList& sortList);
    // The header arrows: the key's image on each key's column, none elsewhere.
    void SetSortImages(const TSortList& sortList);
    void SetRowColour(RowColourOf colourOf) { rowColour_ = std::move(colourOf); }

    std::size_t RecordCount() const { return order_.size(); }
    // Counts the loads: a row index kept from an older load points at another record.
    std::uint64_t LoadCount() const { return loadCount_; }
    RowIndex RecordAt(int row) const {
        const auto n = static_cast<std::size_t>(row);
        return order_[filtered_ ? shown_.PlaceAt(n) : n];
    }
    // The row showing the record, -1 when it is hidden or not loaded.
    int RowOf(RowIndex record) const;
    // The cell text; "Fix Me" for a column the table does not have.
    QString CellText(RowIndex record, int column) const;
    int ColumnImage(int column) const;
    // The rows' search texts, built on the first call after a load.
    const SearchIndex& SearchTexts() { return texts(); }
    const std::vector<ListColumn>& Columns() const { return columns_; }
    std::span<const SortColumn> SortColumns() const { return sortColumns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::size_t shownCount() const { return filtered_ ? shown_.Count() : order_.size(); }
    RowIndex placeOfRecord(RowIndex record) const;
    SearchIndex& texts();
    void showMatches(const std::string& needle);
    bool narrows(const std::string& needle) const;
    void showMatchesAmongShown(const std::string& needle);
    void tagRowsWithPlaces(SearchIndex& index);
    void keepShownInListOrder(const ShownPlaces& shownRecords);
    void moveRemembered(const QModelIndexList& before, const std::vector<RowIndex>& records);

    std::vector<ListColumn> columns_;
    std::vector<SortColumn> sortColumns_;
    std::vector<int> images_;

    std::vector<RowIndex> order_; // every row, in the list's order
    bool arrayOrder_ = true;      // order_ is 0, 1, 2 ...
    bool tagsArePlaces_ = false;  // texts_ tags each record with its place in order_
    bool filtered_ = false;
    ShownPlaces shown_; // the places in order_ the filter shows, while filtered_
    // The upper-cased filter shown_ holds the matches of in texts_; empty when none does.
    std::string shownNeedle_;
    std::vector<TextHit> firstHits_; // where shownNeedle_ stands in each shown record's text
    ShownPlaces narrowed_;           // where a narrowing pass writes, then swapped with shown_
    TextsBuilder buildTexts_;
    RowColourOf rowColour_;
    std::optional<SearchIndex> texts_;
    std::uint64_t loadCount_ = 0;
};

} // namespace cartwell

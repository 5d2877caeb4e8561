#include "client/listtools/list_model.h"

#include "client/common/resources.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>

namespace cartwell {

namespace {

// Beyond this many remembered rows one inverse map is cheaper than a scan for each.
constexpr std::size_t kScansBeforeInverse = 8;
// The shown rows' texts lie apart in memory, and fetching the lines of a quarter of the rows
// one by one took as long as streaming every text: from an eighth up a scan is quicker.
constexpr std::size_t kNarrowedShare = 8;

} // namespace

TRecordListModel::TRecordListModel(std::vector<ListColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
    sortColumns_.reserve(columns_.size());
    for (const ListColumn& column : columns_) {
        sortColumns_.push_back(column.SortOf);
    }
    images_.assign(columns_.size(), -1);
}

void TRecordListModel::Clear() {
    Load(0, {});
}

void TRecordListModel::Load(std::size_t count, TextsBuilder buildTexts) {
    beginResetModel();
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), RowIndex{0});
    arrayOrder_ = true;
    filtered_ = false;
    shown_.Reset(0);
    shownNeedle_.clear();
    firstHits_.clear();
    texts_.reset();
    buildTexts_ = std::move(buildTexts);
    ++loadCount_;
    endResetModel();
}

SearchIndex& TRecordListModel::texts() {
    if (!texts_) {
        texts_.emplace(buildTexts_ ? buildTexts_() : SearchIndex());
        tagsArePlaces_ = arrayOrder_; // a new index tags each record with itself
    }
    return *texts_;
}

void TRecordListModel::ApplyFilter(std::string_view filter) {
    std::string needle(filter);
    UpperAscii(needle);
    if (needle.empty() ? !filtered_ : filtered_ && needle == shownNeedle_) {
        return; // these rows already (the same letters in another case, say)
    }
    beginResetModel();
    if (needle.empty()) {
        shown_.Reset(0);
        shownNeedle_.clear();
    } else if (narrows(needle)) {
        showMatchesAmongShown(needle);
    } else {
        showMatches(needle);
    }
    filtered_ = !needle.empty();
    endResetModel();
}

// Matching is a plain search for the needle's bytes in one row's text, so a row holding a
// needle holds every part of it: the rows a longer needle shows are among those shown now.
bool TRecordListModel::narrows(const std::string& needle) const {
    return filtered_ && !shownNeedle_.empty() && needle.find(shownNeedle_) != std::string::npos &&
           shown_.Count() <= order_.size() / kNarrowedShare;
}

// The matches arrive in array order, each with its place in the list's order.
void TRecordListModel::showMatches(const std::string& needle) {
    SearchIndex& index = texts();
    shown_.Reset(order_.size());
    shownNeedle_.clear();
    if (index.rowCount() != order_.size()) {
        shown_.Finish(); // texts of other records than the rows': nothing they say holds here
        return;
    }
    tagRowsWithPlaces(index);
    firstHits_.resize(index.rowCount());
    index.forEachMatchAt(needle, [this](RowIndex record, RowIndex place, TextHit hit) {
        shown_.Show(place);
        firstHits_[record] = hit;
    });
    shown_.Finish();
    shownNeedle_ = needle;
}

void TRecordListModel::showMatchesAmongShown(const std::string& needle) {
    SearchIndex& index = *texts_; // shownNeedle_ is only set over texts of these rows
    tagRowsWithPlaces(index);
    narrowed_.Reset(order_.size());
    index.forEachMatchAmong(
        needle, needle.find(shownNeedle_),
        [this](RowIndex record, RowIndex place) {
            return shown_.Shows(place) ? firstHits_[record] : TextHit::None();
        },
        [this](RowIndex record, RowIndex place, TextHit hit) {
            narrowed_.Show(place);
            firstHits_[record] = hit;
        });
    narrowed_.Finish();
    std::swap(shown_, narrowed_);
    shownNeedle_ = needle;
}

void TRecordListModel::tagRowsWithPlaces(SearchIndex& index) {
    if (!tagsArePlaces_) {
        index.setTagsToPlaces(order_);
        tagsArePlaces_ = true;
    }
}

// After a sort the shown rows are the same records in the new order.
void TRecordListModel::keepShownInListOrder(const ShownPlaces& shownRecords) {
    shown_.Reset(order_.size());
    for (std::size_t place = 0; place < order_.size(); ++place) {
        if (shownRecords.Shows(order_[place])) {
            shown_.Show(static_cast<RowIndex>(place));
        }
    }
    shown_.Finish();
}

void TRecordListModel::Sort(const TSortList& sortList) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<RowIndex> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        records.push_back(RecordAt(index.row()));
    }

    // Shown places become shown records, which keep their bits through the sort.
    ShownPlaces shownRecords;
    if (filtered_) {
        shownRecords.Reset(order_.size());
        shown_.ForEach([&](RowIndex place) { shownRecords.Show(order_[place]); });
    }
    SortRows(order_, sortList, sortColumns_);
    arrayOrder_ = false;
    tagsArePlaces_ = false;
    if (filtered_) {
        keepShownInListOrder(shownRecords);
    }

    moveRemembered(before, records);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Selection and current row follow their records to the rows they moved to.
void TRecordListModel::moveRemembered(const QModelIndexList& before,
                                      const std::vector<RowIndex>& records) {
    if (before.isEmpty()) {
        return;
    }
    // Usually one record (the selected row's cells and the current cell).
    std::vector<RowIndex> distinct(records);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<int> rowOfRecord;
    std::vector<int> rowOfDistinct;
    if (distinct.size() > kScansBeforeInverse) {
        rowOfRecord.assign(order_.size(), -1);
        const int shown = static_cast<int>(shownCount());
        for (int row = 0; row < shown; ++row) {
            rowOfRecord[RecordAt(row)] = row;
        }
    } else {
        for (const RowIndex r : distinct) {
            rowOfDistinct.push_back(RowOf(r));
        }
    }
    const auto newRow = [&](RowIndex r) {
        if (!rowOfRecord.empty()) {
            return rowOfRecord[r];
        }
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), r) - distinct.begin();
        return rowOfDistinct[static_cast<std::size_t>(at)];
    };
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(index(newRow(records[static_cast<std::size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
}

void TRecordListModel::SetSortImages(const TSortList& sortList) {
    std::fill(images_.begin(), images_.end(), -1);
    for (const auto& key : sortList.Items()) {
        if (key->Column() >= 0 && static_cast<std::size_t>(key->Column()) < images_.size()) {
            images_[static_cast<std::size_t>(key->Column())] = key->ImageIndex();
        }
    }
    if (!images_.empty()) {
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(images_.size()) - 1);
    }
}

int TRecordListModel::RowOf(RowIndex record) const {
    if (record >= order_.size()) {
        return -1;
    }
    const RowIndex place = placeOfRecord(record);
    if (!filtered_) {
        return static_cast<int>(place);
    }
    return shown_.Shows(place) ? static_cast<int>(shown_.RankOf(place)) : -1;
}

RowIndex TRecordListModel::placeOfRecord(RowIndex record) const {
    if (arrayOrder_) {
        return record;
    }
    if (texts_ && tagsArePlaces_) {
        return texts_->tag(record);
    }
    return static_cast<RowIndex>(std::find(order_.begin(), order_.end(), record) - order_.begin());
}

QString TRecordListModel::CellText(RowIndex record, int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) {
        return QStringLiteral("Fix Me");
    }
    const ListColumn& definition = columns_[static_cast<std::size_t>(column)];
    return definition.TextOf ? definition.TextOf(record) : QString();
}

int TRecordListModel::ColumnImage(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= images_.size()) {
        return -1;
    }
    return images_[static_cast<std::size_t>(column)];
}

int TRecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shownCount());
}

int TRecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TRecordListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return CellText(RecordAt(index.row()), index.column());
    }
    if (role == Qt::BackgroundRole && rowColour_) {
        const QColor colour = rowColour_(RecordAt(index.row()));
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    return {};
}

QVariant TRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= columns_.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return columns_[static_cast<std::size_t>(section)].Header;
    }
    if (role == Qt::DecorationRole) {
        const int image = images_[static_cast<std::size_t>(section)];
        if (image >= 0 && Resources) {
            return Resources->il_SortIcons(image);
        }
    }
    return {};
}

Qt::ItemFlags TRecordListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace cartwell

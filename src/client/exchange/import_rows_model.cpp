/*
 * A table model that keeps a row count and a function, and calls the function for a cell's text
 * when a view asks.
 */
#include "client/exchange/import_rows_model.h"

namespace cartwell {

TImportRowsModel::TImportRowsModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

// Count and function change together inside the reset, so views drop their old indexes; whatever
// the function reads must live until the next Reset.
void TImportRowsModel::Reset(int rowCount, CellText cellText) {
    beginResetModel();
    rows_ = rowCount;
    cellText_ = std::move(cellText);
    endResetModel();
}

// A cell has no children, so a valid parent counts 0.
int TImportRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TImportRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TImportRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ || !cellText_) {
        return {};
    }
    return cellText_(index.row(), index.column());
}

QVariant TImportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= headers_.size()) {
        return {};
    }
    return headers_.at(section);
}

} // namespace cartwell

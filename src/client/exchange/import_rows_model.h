#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QStringList>

namespace cartwell {

// A read-only grid over rows the import holds elsewhere: a count and a text per cell, asked for
// only when shown, so a file with a hundred thousand bad rows lists them all without a widget or
// a stored string per cell.
class TImportRowsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    using CellText = std::function<QString(int row, int column)>;

    TImportRowsModel(QStringList headers, QObject* parent);

    void Reset(int rowCount, CellText cellText);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QStringList headers_;
    int rows_ = 0;
    CellText cellText_;
};

} // namespace cartwell

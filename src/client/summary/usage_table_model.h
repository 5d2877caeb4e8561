#pragma once

#include "core/reload_usage.h"

#include <vector>

#include <QAbstractTableModel>

namespace cartwell {

// One of the Summary page's tables: a name and its exact total per row, largest first, as
// the usage lists them. Powder rows have grains and pounds; the others one count.
class TUsageTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUsageTableModel)

public:
    enum class Kind { Calibers, Powders, Primers };

    TUsageTableModel(Kind kind, QObject* parent = nullptr);

    void SetUsage(const TReloadUsage& usage);
    // The name shown for an empty one.
    QString NameText(const std::string& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString amountText(int row, int column) const;

    Kind kind_;
    std::vector<TReloadUsage::Named> named_;
    std::vector<TReloadUsage::Powder> powders_;
};

} // namespace cartwell

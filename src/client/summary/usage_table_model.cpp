/*
 * Copies one list out of the usage totals and serves it to a Qt view as text. The kind fixed at
 * construction decides which list is taken, how many columns there are and what their headings
 * say. SetUsage swaps the rows inside a model reset; from then on data answers from the copy, with
 * names through NameText and totals through amountText.
 */
#include "client/summary/usage_table_model.h"

#include "core/format_settings.h"

namespace cartwell {

TUsageTableModel::TUsageTableModel(Kind kind, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind) {}

void TUsageTableModel::SetUsage(const TReloadUsage& usage) {
    // The row count may change between the begin and end calls, so the lists must be touched only
    // there; attached views then discard their old indexes.
    beginResetModel();
    named_.clear();
    powders_.clear();
    if (kind_ == Kind::Calibers) {
        named_ = usage.calibers;
    } else if (kind_ == Kind::Primers) {
        named_ = usage.primers;
    } else {
        powders_ = usage.powders;
    }
    endResetModel();
}

QString TUsageTableModel::NameText(const std::string& name) const {
    // An empty name gets its label only on the way out; the stored row keeps the empty string.
    if (!name.empty()) {
        return QString::fromStdString(name);
    }
    switch (kind_) {
    case Kind::Calibers:
        return QStringLiteral("No caliber");
    case Kind::Powders:
        return QStringLiteral("No powder");
    case Kind::Primers:
        return QStringLiteral("No primer");
    }
    return {};
}

int TUsageTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children, so the answer below one
    // must be 0.
    if (parent.isValid()) {
        return 0;
    }
    return static_cast<int>(kind_ == Kind::Powders ? powders_.size() : named_.size());
}

int TUsageTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return kind_ == Kind::Powders ? 3 : 2;
}

QString TUsageTableModel::amountText(int row, int column) const {
    const std::string& separator = FormatSettings().DecimalSeparator;
    const auto index = static_cast<std::size_t>(row);
    if (kind_ != Kind::Powders) {
        // The column plays no part here, as these kinds have a single total. The row must already
        // be in range, which data checks before it calls.
        return QString::number(named_[index].amount);
    }
    // Powder rows store grains only; the pounds in column 2 are worked out from them on each call.
    const Currency grains = powders_[index].grains;
    const std::string text = column == 1
                                 ? CurrencyToPaddedText(grains, 2, separator)
                                 : CurrencyToFixedText(GrainsToPounds(grains), 2, separator);
    return QString::fromStdString(text);
}

QVariant TUsageTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(index.column() == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                       : Qt::AlignRight | Qt::AlignVCenter);
    }
    // The tooltip repeats the cell's text, so a name cut off by a narrow column can still be read
    // in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    if (index.column() == 0) {
        const auto row = static_cast<std::size_t>(index.row());
        return NameText(kind_ == Kind::Powders ? powders_[row].name : named_[row].name);
    }
    return amountText(index.row(), index.column());
}

QVariant TUsageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headings come from the base class, which numbers them from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (kind_) {
    case Kind::Calibers: {
        const QString titles[] = {QStringLiteral("Caliber"), QStringLiteral("Rounds")};
        return section >= 0 && section < 2 ? titles[section] : QVariant();
    }
    case Kind::Powders: {
        const QString titles[] = {QStringLiteral("Powder"), QStringLiteral("Grains"),
                                  QStringLiteral("Pounds")};
        return section >= 0 && section < 3 ? titles[section] : QVariant();
    }
    case Kind::Primers: {
        const QString titles[] = {QStringLiteral("Primer"), QStringLiteral("Primers")};
        return section >= 0 && section < 2 ? titles[section] : QVariant();
    }
    }
    return {};
}

} // namespace cartwell

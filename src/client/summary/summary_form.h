#pragma once

#include "core/reload_usage.h"

#include <QWidget>

class QChartView;
class QLabel;
class QTableView;

namespace cartwell {

class TReloadForm;
class TUsageTableModel;

// The Summary page: what the reload page's rows used (rounds per month and per caliber, powder,
// primers), as charts and as exact tables. It follows the page's filter, but counts only while
// it is on the screen: typing in the filter of a million rows must not count them per key.
class TSummaryForm final : public QWidget {
    Q_OBJECT

public:
    explicit TSummaryForm(TReloadForm& page, QWidget* parent = nullptr);

    // Fetches the reloads again; the page's rows change and the totals follow them.
    void RefreshData();
    // The totals on the screen, and whether the rows have changed since they were counted.
    const TReloadUsage& Usage() const { return usage_; }
    bool IsStale() const { return stale_; }

    QLabel* lbl_Totals;
    QChartView* chart_Months;
    QChartView* chart_Calibers;
    QChartView* chart_Powders;
    QChartView* chart_Primers;
    QTableView* grd_Calibers;
    QTableView* grd_Powders;
    QTableView* grd_Primers;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    QChartView* makeChart(const char* name);
    QTableView* makeTable(const char* name, TUsageTableModel* model);
    void RowsChanged();
    void CountRows();
    void ShowUsage();
    void ColourCharts();

    TReloadForm& page_;
    TReloadUsage usage_;
    bool stale_ = true;
    bool countQueued_ = false;
    TUsageTableModel* calibers_ = nullptr;
    TUsageTableModel* powders_ = nullptr;
    TUsageTableModel* primers_ = nullptr;
};

} // namespace cartwell

#include "client/summary/summary_charts.h"

#include <algorithm>
#include <set>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
#include <QHorizontalBarSeries>
#include <QPalette>
#include <QValueAxis>

namespace cartwell {

namespace {

QString monthLabel(int year, int month) {
    return QStringLiteral("%1-%2")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'));
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// The axis refuses two equal categories, and elided names can be equal: an invisible
// zero-width space per repeat keeps them apart.
QStringList categoriesOf(const std::vector<TBarItem>& bars, const QFontMetrics& metrics,
                         int widthPx) {
    QStringList categories;
    std::set<QString> seen;
    for (const TBarItem& bar : bars) {
        QString label = metrics.elidedText(bar.label, Qt::ElideRight, widthPx);
        while (!seen.insert(label).second) {
            label += QChar(0x200B);
        }
        categories.append(label);
    }
    return categories;
}

void clearChart(QChart& chart) {
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

} // namespace

std::vector<TBarItem> MonthBars(const TReloadUsage& usage, bool& cut) {
    cut = false;
    std::vector<TBarItem> bars;
    std::int64_t undated = 0;
    bool hasUndated = false;
    std::vector<TReloadUsage::Month> dated;
    for (const auto& month : usage.months) {
        if (month.year == 0) {
            hasUndated = true;
            undated = month.rounds;
        } else {
            dated.push_back(month);
        }
    }
    if (!dated.empty()) {
        const std::int64_t last = std::int64_t{dated.back().year} * 12 + dated.back().month - 1;
        std::int64_t first = std::int64_t{dated.front().year} * 12 + dated.front().month - 1;
        if (last - first + 1 > kMaxMonthBars) {
            cut = true;
            first = last - kMaxMonthBars + 1;
        }
        auto next = std::find_if(dated.begin(), dated.end(), [first](const auto& m) {
            return std::int64_t{m.year} * 12 + m.month - 1 >= first;
        });
        for (std::int64_t at = first; at <= last; ++at) {
            const int year = static_cast<int>(at / 12);
            const int month = static_cast<int>(at % 12) + 1;
            double rounds = 0;
            if (next != dated.end() && next->year == year && next->month == month) {
                rounds = static_cast<double>(next->rounds);
                ++next;
            }
            bars.push_back({monthLabel(year, month), rounds});
        }
    }
    if (hasUndated) {
        bars.push_back({QStringLiteral("No date"), static_cast<double>(undated)});
    }
    return bars;
}

std::vector<TBarItem> TopBars(std::vector<TBarItem> items) {
    if (items.size() <= static_cast<std::size_t>(kMaxNamedBars) + 1) {
        return items;
    }
    double rest = 0;
    for (auto item = items.begin() + kMaxNamedBars; item != items.end(); ++item) {
        rest += item->value;
    }
    const auto others = items.size() - kMaxNamedBars;
    items.resize(kMaxNamedBars);
    items.push_back({QStringLiteral("Other (%1)").arg(others), rest});
    return items;
}

void ShowBars(QChart& chart, const QString& title, const std::vector<TBarItem>& bars,
              bool horizontal, int labelWidthPx) {
    clearChart(chart);
    chart.setTitle(title);
    std::vector<TBarItem> ordered = bars;
    if (horizontal) {
        std::reverse(ordered.begin(), ordered.end()); // the axis draws its first one lowest
    }
    auto* set = new QBarSet(title);
    double largest = 0;
    for (const TBarItem& bar : ordered) {
        set->append(bar.value);
        largest = std::max(largest, bar.value);
    }
    QAbstractBarSeries* series = horizontal
                                     ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                     : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(set);
    series->setBarWidth(0.8);
    chart.addSeries(series);

    auto* names = new QBarCategoryAxis;
    names->append(categoriesOf(ordered, QFontMetrics(names->labelsFont()), labelWidthPx));
    auto* values = new QValueAxis;
    values->setRange(0, largest > 0 ? largest : 1);
    values->applyNiceNumbers();
    values->setLabelFormat(largest >= 10 || largest == 0 ? QStringLiteral("%.0f")
                                                         : QStringLiteral("%.2f"));
    chart.addAxis(names, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart.addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(names);
    series->attachAxis(values);
    // Many months side by side: their labels stand upright so each keeps its own place.
    names->setLabelsAngle(!horizontal && ordered.size() > 12 ? -90 : 0);
    chart.legend()->hide();
}

void ApplyChartPalette(QChart& chart, const QPalette& palette) {
    const QChart::ChartTheme theme =
        isDark(palette) ? QChart::ChartThemeDark : QChart::ChartThemeLight;
    if (chart.theme() != theme) {
        chart.setTheme(theme);
    }
    const QColor text = palette.color(QPalette::WindowText);
    const QColor grid = palette.color(QPalette::Mid);
    chart.setBackgroundBrush(palette.color(QPalette::Base));
    chart.setBackgroundRoundness(0);
    chart.setTitleBrush(text);
    for (QAbstractAxis* axis : chart.axes()) {
        axis->setLabelsBrush(text);
        axis->setLinePenColor(grid);
        axis->setGridLineColor(grid);
    }
}

} // namespace cartwell

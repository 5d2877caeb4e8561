/*
 * Turns a counted TReloadUsage into bars and draws them in a QChart. MonthBars lays the dated
 * months on a time line without gaps, MonthGroups reads the years back out of those bars' labels,
 * and ShowBars replaces whatever the chart held with one series and two new axes.
 * ApplyChartPalette colours the axes it finds in the chart, so it has to run again after ShowBars.
 * No state is kept here between calls.
 */
#include "client/summary/summary_charts.h"

#include <algorithm>
#include <set>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QFontMetrics>
#include <QHorizontalBarSeries>
#include <QPalette>
#include <QToolTip>
#include <QValueAxis>

namespace cartwell {

namespace {

// Zero-padded to a fixed shape, so year 2024 and month 3 give "2024-03"; MonthGroups cuts the
// label at its dash to get the year.
QString monthLabel(int year, int month) {
    return QStringLiteral("%1-%2")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'));
}

// Lightness runs from 0 to 255: a window colour of 127 counts as dark, 128 as light.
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
        // insert fails for a text already used, so the third bar elided to the same text ends up
        // with two of the spaces.
        while (!seen.insert(label).second) {
            label += QChar(0x200B);
        }
        categories.append(label);
    }
    return categories;
}

QAbstractAxis* groupAxis(const std::vector<TBarGroup>& groups, int barCount) {
    auto* axis = new QCategoryAxis;
    axis->setStartValue(-0.5);
    for (const TBarGroup& group : groups) {
        axis->append(group.label, group.endBar - 0.5);
    }
    axis->setRange(-0.5, barCount - 0.5);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    return axis;
}

// removeAllSeries deletes the series, but removeAxis hands the axis back to the caller; without
// the delete each redraw would leave two axes behind.
void clearChart(QChart& chart) {
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

} // namespace

// Relies on usage.months being in ascending order: the first and last dated entries set the span,
// and a single pass fills it. Year 0 marks the undated reloads, which stay out of the span. No
// months at all give an empty result.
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
        // Counting in months makes the span plain arithmetic across year ends: December 2023 is
        // 2023 * 12 + 11 = 24287 and January 2024 is 24288.
        const std::int64_t last = std::int64_t{dated.back().year} * 12 + dated.back().month - 1;
        std::int64_t first = std::int64_t{dated.front().year} * 12 + dated.front().month - 1;
        if (last - first + 1 > kMaxMonthBars) {
            cut = true;
            // Both ends belong to the span, hence the + 1: with last at 24288, first becomes
            // 24049, which makes exactly 240 bars.
            first = last - kMaxMonthBars + 1;
        }
        // Steps over the months that were cut off. Left on one of them, next would never match in
        // the loop and the bars would all be 0.
        auto next = std::find_if(dated.begin(), dated.end(), [first](const auto& m) {
            return std::int64_t{m.year} * 12 + m.month - 1 >= first;
        });
        // next moves on only after a match, so a month without an entry gets a bar of 0. The way
        // back from the number: 24287 / 12 is 2023, and 24287 % 12 + 1 is 12.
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
    // Comes on top of the month limit, so there can be 241 bars.
    if (hasUndated) {
        bars.push_back({QStringLiteral("No date"), static_cast<double>(undated)});
    }
    return bars;
}

std::vector<TBarGroup> MonthGroups(const std::vector<TBarItem>& months) {
    std::vector<TBarGroup> groups;
    // The "No date" bar counts towards the limit as well.
    if (months.size() <= static_cast<std::size_t>(kMonthLabelsUpTo)) {
        return groups;
    }
    for (std::size_t at = 0; at < months.size(); ++at) {
        // "yyyy-mm" gives its year; "No date" is a group of its own.
        const QString label = months[at].label.left(months[at].label.indexOf(QLatin1Char('-')));
        if (groups.empty() || groups.back().label != label) {
            groups.push_back({label, 0});
        }
        groups.back().endBar = static_cast<int>(at) + 1;
    }
    return groups;
}

// entries is the number of names before any were dropped: 9 gives "(top 6 of 9)", while 6 leaves
// the title as it is.
QString TopBarsTitle(const QString& title, std::size_t entries) {
    if (entries <= static_cast<std::size_t>(kMaxNamedBars)) {
        return title;
    }
    return QStringLiteral("%1 (top %2 of %3)").arg(title).arg(kMaxNamedBars).arg(entries);
}

void ShowBars(QChart& chart, const QString& title, const std::vector<TBarItem>& bars,
              bool horizontal, bool counts, int labelWidthPx,
              const std::vector<TBarGroup>& groups) {
    clearChart(chart);
    chart.setTitle(title);
    // Values, labels and hover indexes all come from this one copy, so they stay in step when it
    // is reversed.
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

    QStringList labels;
    for (const TBarItem& bar : ordered) {
        labels.append(bar.label);
    }
    // The lambda outlives this call and so holds its own copy of the full, unelided labels. The
    // connection ends with the set, which its series deletes when the chart is cleared.
    QObject::connect(set, &QBarSet::hovered, set, [labels, set](bool entered, int index) {
        if (entered && index >= 0 && index < labels.size()) {
            QToolTip::showText(QCursor::pos(), QStringLiteral("%1: %2").arg(
                                                   labels[index], QString::number(set->at(index))));
        } else {
            QToolTip::hideText();
        }
    });

    QAbstractAxis* names = nullptr;
    if (!groups.empty() && !horizontal) {
        names = groupAxis(groups, static_cast<int>(ordered.size()));
    } else {
        auto* categories = new QBarCategoryAxis;
        categories->append(
            categoriesOf(ordered, QFontMetrics(categories->labelsFont()), labelWidthPx));
        names = categories;
    }
    auto* values = new QValueAxis;
    if (counts && largest < 10) {
        // A tick per whole count: nice numbers would put 0.5 between, shown as "0" or "1".
        const int top = std::max(1, static_cast<int>(largest));
        // The tick count includes both ends: a largest value of 3 gives the range 0 to 3 with 4
        // ticks.
        values->setRange(0, top);
        values->setTickCount(top + 1);
    } else {
        // With no bars, or only zeros, a top of 1 keeps the range from being empty.
        // applyNiceNumbers rounds the range it finds, so it comes second.
        values->setRange(0, largest > 0 ? largest : 1);
        values->applyNiceNumbers();
    }
    values->setLabelFormat(counts || largest >= 10 ? QStringLiteral("%.0f")
                                                   : QStringLiteral("%.2f"));
    chart.addAxis(names, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart.addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    // A series can only be attached to an axis its chart already has, so the addAxis calls come
    // first.
    series->attachAxis(names);
    series->attachAxis(values);
    chart.legend()->hide();
}

void ApplyChartPalette(QChart& chart, const QPalette& palette) {
    const QChart::ChartTheme theme =
        isDark(palette) ? QChart::ChartThemeDark : QChart::ChartThemeLight;
    // Setting a theme overwrites colours set earlier, so it happens before the palette's own and
    // only when it changes.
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

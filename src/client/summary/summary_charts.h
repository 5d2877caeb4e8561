#pragma once

#include "core/reload_usage.h"

#include <vector>

#include <QString>

class QChart;
class QPalette;

namespace cartwell {

struct TBarItem {
    QString label;
    double value = 0; // for drawing only; the tables show the exact figures
};

// At most this many months are drawn, the latest; more bars than this are unreadable.
inline constexpr int kMaxMonthBars = 240;
// Above this many months a label per month does not fit: the axis names the years.
inline constexpr int kMonthLabelsUpTo = 24;
// The largest entries drawn; the table beside the chart lists them all. A bar for the rest
// would dwarf them.
inline constexpr int kMaxNamedBars = 6;

// Every month from the first to the last one with reloads, the empty ones too, then
// "No date" when there are undated reloads. `cut` says that older months were left out.
std::vector<TBarItem> MonthBars(const TReloadUsage& usage, bool& cut);
// The chart's title, saying when only the largest entries are drawn.
QString TopBarsTitle(const QString& title, std::size_t entries);

// A label under a run of bars: the years under their months.
struct TBarGroup {
    QString label;
    int endBar = 0; // one past its last bar
};
// The months' years, and "No date" under its own bar; none while each month has its label.
std::vector<TBarGroup> MonthGroups(const std::vector<TBarItem>& months);

// The chart holds one bar series of these bars: vertical bars with their labels under them (or
// the groups' labels when there are groups), or horizontal ones with the largest on top. Labels
// longer than `labelWidthPx` are elided; hovering a bar shows its whole label and value.
// `counts`: the values are whole numbers, and so is every tick.
void ShowBars(QChart& chart, const QString& title, const std::vector<TBarItem>& bars,
              bool horizontal, bool counts, int labelWidthPx,
              const std::vector<TBarGroup>& groups = {});
// Qt Charts' dark or light theme as the palette is, then the palette's own colours for the
// background and the texts so the chart sits in the page.
void ApplyChartPalette(QChart& chart, const QPalette& palette);

} // namespace cartwell

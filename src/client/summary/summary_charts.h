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
inline constexpr int kMaxMonthBars = 120;
// The largest entries drawn by name; the rest share one bar.
inline constexpr int kMaxNamedBars = 10;

// Every month from the first to the last one with reloads, the empty ones too, then
// "No date" when there are undated reloads. `cut` says that older months were left out.
std::vector<TBarItem> MonthBars(const TReloadUsage& usage, bool& cut);
// The largest named entries (already ordered), the others summed as "Other".
std::vector<TBarItem> TopBars(std::vector<TBarItem> items);

// The chart holds one bar series of these bars: vertical bars with their labels under them, or
// horizontal ones with the largest on top. Labels longer than `labelWidthPx` are elided.
void ShowBars(QChart& chart, const QString& title, const std::vector<TBarItem>& bars,
              bool horizontal, int labelWidthPx);
// Qt Charts' dark or light theme as the palette is, then the palette's own colours for the
// background and the texts so the chart sits in the page.
void ApplyChartPalette(QChart& chart, const QPalette& palette);

} // namespace cartwell

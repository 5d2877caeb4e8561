#pragma once

class QWidget;

namespace cartwell {

struct TReloadPageHooks;

// The Summary page: usage totals and charts over the rows the reload page holds.
void InstallSummaryPage(const TReloadPageHooks& aHooks);
// The main window's refresh of its current page: on the Summary page it fetches the reloads
// the totals are counted from. False, and nothing done, on any other page.
bool RefreshSummaryPage(QWidget* aPage);

} // namespace cartwell

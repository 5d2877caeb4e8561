#pragma once

namespace cartwell {

struct TReloadPageHooks;

// The Summary page: usage totals and charts over the rows the reload page holds.
void InstallSummaryPage(const TReloadPageHooks& aHooks);

} // namespace cartwell

#include "client/summary/summary_page.h"

#include "client/reloads/reload_page_hooks.h"

namespace cartwell {

void InstallSummaryPage(const TReloadPageHooks&) {}

} // namespace cartwell

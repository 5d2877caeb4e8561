#pragma once

namespace cartwell {

struct TReloadPageHooks;

// Export of the reload list as shown to CSV, and import of reloads from CSV.
void InstallReloadExchange(const TReloadPageHooks& aHooks);

} // namespace cartwell

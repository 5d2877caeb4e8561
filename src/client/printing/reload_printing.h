#pragma once

namespace cartwell {

struct TReloadPageHooks;

// Printing the reload list as shown, and box labels for chosen reloads.
void InstallReloadPrinting(const TReloadPageHooks& aHooks);

} // namespace cartwell

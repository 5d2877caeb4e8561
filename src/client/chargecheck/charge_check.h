#pragma once

namespace cartwell {

struct TReloadPageHooks;

// The editor's check of a charge against the highest recorded for its combination.
void InstallChargeCheck(const TReloadPageHooks& aHooks);

} // namespace cartwell

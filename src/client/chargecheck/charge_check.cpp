#include "client/chargecheck/charge_check.h"

#include "client/reloads/reload_page_hooks.h"

namespace cartwell {

void InstallChargeCheck(const TReloadPageHooks&) {}

} // namespace cartwell

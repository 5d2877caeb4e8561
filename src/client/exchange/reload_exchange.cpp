#include "client/exchange/reload_exchange.h"

#include "client/reloads/reload_page_hooks.h"

namespace cartwell {

void InstallReloadExchange(const TReloadPageHooks&) {}

} // namespace cartwell

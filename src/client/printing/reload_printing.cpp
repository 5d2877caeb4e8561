#include "client/printing/reload_printing.h"

#include "client/reloads/reload_page_hooks.h"

namespace cartwell {

void InstallReloadPrinting(const TReloadPageHooks&) {}

} // namespace cartwell

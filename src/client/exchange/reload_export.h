#pragma once

#include "core/reload_csv.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace cartwell {

class TReloadForm;

// The reload list as the user sees it: the visible columns in their order on the screen, the
// rows the filter shows in their current order.
std::vector<ReloadCsvColumn> ShownReloadColumns(const TReloadForm& aPage);
std::vector<std::uint32_t> ShownReloadRows(const TReloadForm& aPage);

// Writes the list as shown to path; false with the system's reason in *aError.
bool ExportShownReloads(const TReloadForm& aPage, const std::string& aPath, std::string* aError);

// "Export Reloads...": asks for the file, writes it, says when it could not.
void ExportReloads(QWidget* aParent, const TReloadForm& aPage);

} // namespace cartwell

#pragma once

#include "core/reload_csv.h"

#include <cstddef>
#include <functional>
#include <vector>

#include <QString>

class QProgressDialog;
class QWidget;

namespace cartwell {

class TReloadForm;

// Files above this size are refused before they are read.
inline constexpr qint64 kImportMaxBytes = 64LL * 1024 * 1024;

struct TImportCounts {
    std::size_t Created = 0;
    std::size_t Skipped = 0; // rows that cannot be read
    std::size_t Refused = 0; // rows the server did not take
    std::size_t Left = 0;    // rows not sent after a cancel or a failure
};

// The message that ends an import.
QString ImportSummary(const TImportCounts& aCounts);

// Sends the rows through ReloadSvc->CreateReload one by one under a progress dialog the user
// can cancel; the counts say what became of each. A failure of the connection ends the loop and
// leaves the thrown error to the caller after the counts are filled in.
void CreateImportedReloads(QWidget* aParent, const std::vector<ReloadCsvRow>& aRows,
                           TImportCounts& aCounts);

// "Import Reloads...": the file, the preview, the creation, the summary, the page refreshed.
void ImportReloads(QWidget* aParent, TReloadForm& aPage);

// For tests: called after each row is sent, with the dialog and the rows sent so far.
void SetImportProgressObserver(std::function<void(QProgressDialog&, std::size_t)> aObserver);

} // namespace cartwell

/*
 * Takes a CSV file from the file dialog to reloads on the server. ImportReloads reads the file
 * into memory, parses it and hands the table to the preview form, which sorts rows into good and
 * bad; CreateImportedReloads then sends the good ones singly, and a summary reports the counts.
 * The counts pass by reference, so they survive a cancel or an exception. An error thrown while
 * sending is held until the list is refreshed and the summary shown, then thrown on.
 */
#include "client/exchange/reload_import.h"

#include "client/common/file_choice.h"
#include "client/common/messages.h"
#include "client/common/wait_cursor.h"
#include "client/exchange/reload_import_form.h"
#include "client/reloads/reload_form.h"
#include "core/connection.h"

#include <exception>

#include <QDir>
#include <QFile>
#include <QProgressDialog>

namespace cartwell {

namespace {

// The static sits inside the function so that it exists at first use; it starts empty, which
// callers must test before calling it.
std::function<void(QProgressDialog&, std::size_t)>& progressObserver() {
    static std::function<void(QProgressDialog&, std::size_t)> observer;
    return observer;
}

// The whole file, or nothing after telling the user why.
std::optional<QByteArray> readImportFile(QWidget* parent, const QString& path) {
    QFile file(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TMessages::Information(
            parent, QStringLiteral("%1 cannot be opened: %2").arg(shown, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > kImportMaxBytes) {
        TMessages::Information(parent, QStringLiteral("%1 is larger than %2 MB, the most an "
                                                      "import reads. Split it into smaller files.")
                                           .arg(shown)
                                           .arg(kImportMaxBytes / (1024 * 1024)));
        return std::nullopt;
    }
    // Asks for one byte past the limit, so a file that grew after the size check shows up as too
    // long instead of being cut off unnoticed.
    QByteArray bytes = file.read(kImportMaxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kImportMaxBytes) {
        TMessages::Information(
            parent, QStringLiteral("%1 cannot be read: %2").arg(shown, file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

} // namespace

QString ImportSummary(const TImportCounts& aCounts) {
    // Only rows left over mean a stop: a cancel that comes after the last row was sent still reads
    // as finished.
    QString text = aCounts.Left > 0 ? QStringLiteral("The import was stopped.\n")
                                    : QStringLiteral("The import is finished.\n");
    text += QStringLiteral("Created: %1\nSkipped (cannot be read): %2\nRefused by the server: %3")
                .arg(aCounts.Created)
                .arg(aCounts.Skipped)
                .arg(aCounts.Refused);
    if (aCounts.Left > 0) {
        text += QStringLiteral("\nLeft, not imported: %1").arg(aCounts.Left);
    }
    return text;
}

// Every row must hold a Reload, since it is dereferenced unchecked; the preview form's good rows
// do.
void CreateImportedReloads(QWidget* aParent, const std::vector<ReloadCsvRow>& aRows,
                           TImportCounts& aCounts) {
    const int total = static_cast<int>(aRows.size());
    QProgressDialog progress(QStringLiteral("Importing reloads..."), QStringLiteral("Cancel"), 0,
                             total, aParent);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowTitle(QStringLiteral("Import Reloads"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With these two on, the dialog would reset and hide itself at the last row; now it stays
    // until this function returns.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    const std::string user = CurrentUser ? CurrentUser->UserName : std::string();
    std::size_t sent = 0;
    try {
        // A row is counted in sent only after its turn, so if the third of five throws, sent is 2
        // and Left becomes 3.
        for (; sent < aRows.size() && !progress.wasCanceled(); ++sent) {
            TOrmReload reload = *aRows[sent].Reload;
            // As the editor does when it adds one: the importing user made it.
            reload.CreatedBy = user;
            reload.EditedBy = user;
            if (ReloadSvc->CreateReload(reload) > 0) {
                ++aCounts.Created;
            } else {
                ++aCounts.Refused;
            }
            progress.setLabelText(
                QStringLiteral("Importing reloads... %1 of %2").arg(sent + 1).arg(total));
            // On a modal dialog setValue also processes events, which is how a click on Cancel
            // reaches wasCanceled.
            progress.setValue(static_cast<int>(sent + 1));
            if (progressObserver()) {
                progressObserver()(progress, sent + 1);
            }
        }
    } catch (...) {
        aCounts.Left = aRows.size() - sent;
        throw;
    }
    aCounts.Left = aRows.size() - sent;
}

void ImportReloads(QWidget* aParent, TReloadForm& aPage) {
    const QString path =
        TFileChoice::OpenFileName(aParent, QStringLiteral("Import Reloads"),
                                  QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    const std::optional<QByteArray> bytes = readImportFile(aParent, path);
    if (!bytes) {
        return;
    }
    CsvTable table;
    {
        const WaitCursor wait;
        table =
            ReadCsv(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    }
    // A table with an error goes on to the form even without data rows, because the form lists the
    // error.
    if (table.Rows.size() < 2 && !table.Error) {
        TMessages::Information(aParent, QStringLiteral("%1 holds no rows below its header line.")
                                            .arg(QDir::toNativeSeparators(path)));
        return;
    }
    TReloadImportForm::Outcome outcome;
    if (TReloadImportForm::Execute(aParent, path, table, outcome) != ModalResult::Ok) {
        return;
    }
    TImportCounts counts;
    counts.Skipped = outcome.Bad;
    std::exception_ptr failure;
    try {
        CreateImportedReloads(aParent, outcome.Good, counts);
    } catch (...) {
        failure = std::current_exception();
    }
    // What was created shows in the list before the user reads the counts.
    aPage.RefreshData();
    TMessages::Information(aParent, ImportSummary(counts));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SetImportProgressObserver(std::function<void(QProgressDialog&, std::size_t)> aObserver) {
    progressObserver() = std::move(aObserver);
}

} // namespace cartwell

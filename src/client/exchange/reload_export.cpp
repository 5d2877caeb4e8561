/*
 * Writes the reload list to a CSV file the way the page currently shows it. The tree's header
 * gives the columns and their order, its list model the rows and theirs, and both go with the
 * page's reloads to the CSV writer. ExportReloads wraps this in the file dialog and reports a
 * failure; a successful export and a cancelled dialog end without a message.
 */
#include "client/exchange/reload_export.h"

#include "client/common/file_choice.h"
#include "client/common/messages.h"
#include "client/common/wait_cursor.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "client/reloads/reload_form.h"

#include <QDir>

namespace cartwell {

std::vector<ReloadCsvColumn> ShownReloadColumns(const TReloadForm& aPage) {
    const TListView& tree = *aPage.vstReloads;
    const std::vector<ListColumn>& columns = tree.ListModel()->Columns();
    const QHeaderView& header = *tree.Header();
    std::vector<ReloadCsvColumn> shown;
    // Walks screen positions and maps each to the model's column: if the user dragged column 2 to
    // the front, position 0 gives logical 2, so it is written first.
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (logical < 0 || static_cast<std::size_t>(logical) >= columns.size() ||
            header.isSectionHidden(logical)) {
            continue;
        }
        std::string caption = columns[static_cast<std::size_t>(logical)].Header.toStdString();
        // Every column of the page has a writer (a test holds them to it).
        if (const ReloadCsvCell cell = ReloadCsvCellFor(caption)) {
            shown.push_back({std::move(caption), cell});
        }
    }
    return shown;
}

std::vector<std::uint32_t> ShownReloadRows(const TReloadForm& aPage) {
    const TRecordListModel& model = *aPage.vstReloads->ListModel();
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(model.rowCount()));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Only numbers are kept, not the reloads, so they must be used before the list changes.
        rows[row] = model.RecordAt(static_cast<int>(row));
    }
    return rows;
}

bool ExportShownReloads(const TReloadForm& aPage, const std::string& aPath, std::string* aError) {
    return WriteReloadsCsv(aPath, aPage.Reloads(), ShownReloadRows(aPage),
                           ShownReloadColumns(aPage), aError);
}

void ExportReloads(QWidget* aParent, const TReloadForm& aPage) {
    const QString path = TFileChoice::SaveFileName(
        aParent, QStringLiteral("Export Reloads"),
        QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"));
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    bool written = false;
    {
        // The block ends the wait cursor before the message box below can open.
        const WaitCursor wait;
        written = ExportShownReloads(aPage, path.toStdString(), &error);
    }
    if (!written) {
        TMessages::Information(
            aParent, QStringLiteral("The reloads could not be exported to %1: %2")
                         .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)));
    }
}

} // namespace cartwell

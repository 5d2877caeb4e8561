/*
 * Creates the page's export and import actions, ties each to its dialog flow, and puts both in the
 * File entries and the export alone in the popup.
 */
#include "client/exchange/reload_exchange.h"

#include "client/common/actions.h"
#include "client/common/error_boundary.h"
#include "client/exchange/reload_export.h"
#include "client/exchange/reload_import.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"

#include <QAction>

namespace cartwell {

void InstallReloadExchange(const TReloadPageHooks& aHooks) {
    // The handlers may run after aHooks is gone, so they capture the page's address instead; with
    // the page as context, Qt drops the connections when it is destroyed.
    TReloadForm* page = &aHooks.Page;
    QAction* exportEntry =
        MakeAction(page, "act_ReloadExport", QStringLiteral("&Export Reloads..."));
    QAction* importEntry =
        MakeAction(page, "act_ReloadImport", QStringLiteral("&Import Reloads..."));
    QObject::connect(exportEntry, &QAction::triggered, page,
                     Guarded([page](bool) { ExportReloads(page, *page); }));
    QObject::connect(importEntry, &QAction::triggered, page,
                     Guarded([page](bool) { ImportReloads(page, *page); }));
    AddFileEntry(aHooks, exportEntry);
    AddFileEntry(aHooks, importEntry);
    AddPopupEntry(aHooks, exportEntry);
}

} // namespace cartwell

/*
 * Adds features' entries to the File menu, ahead of a given separator, and to the reload page's
 * popup.
 */
#include "client/reloads/reload_page_hooks.h"

#include "client/reloads/reload_form.h"

#include <QAction>
#include <QMenu>

namespace cartwell {

void AddFileEntry(const TReloadPageHooks& aHooks, QAction* aEntry) {
    aHooks.FileMenu.insertAction(aHooks.FileMenuEnd, aEntry);
}

void AddPopupEntry(const TReloadPageHooks& aHooks, QAction* aEntry) {
    QMenu& popup = *aHooks.Page.pum_Reloads;
    // Delete is last only until the first entry follows it, so later calls add no second
    // separator.
    if (!popup.actions().isEmpty() && popup.actions().constLast() == aHooks.Page.act_ReloadDelete) {
        popup.addSeparator();
    }
    popup.addAction(aEntry);
}

} // namespace cartwell

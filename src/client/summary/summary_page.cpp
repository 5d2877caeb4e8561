/*
 * Puts the usage page into the reload page's tab widget, next to the tab holding the reload form,
 * and lets a caller refresh it through a plain QWidget pointer. Installing it also gives the tab
 * widget two shortcuts that walk through its pages in a ring.
 */
#include "client/summary/summary_page.h"

#include "client/common/error_boundary.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"
#include "client/summary/summary_form.h"

#include <utility>

#include <QShortcut>
#include <QTabWidget>

namespace cartwell {

void InstallSummaryPage(const TReloadPageHooks& aHooks) {
    auto* summary = new TSummaryForm(aHooks.Page, &aHooks.Pages);
    summary->setObjectName(QStringLiteral("tsSummary"));
    aHooks.Pages.insertTab(aHooks.Pages.indexOf(aHooks.Page.parentWidget()) + 1, summary,
                           QStringLiteral("&Summary"));
    // The tab widget itself takes Ctrl+Tab but not Ctrl+PgDn and Ctrl+PgUp, and a grid with the
    // focus would take those as page keys.
    QTabWidget& pages = aHooks.Pages;
    const auto step = [&pages](int by) {
        return [&pages, by] {
            if (pages.count() > 0) {
                // Adding the count keeps the remainder from going negative: with three pages, one
                // step back from page 0 gives (0 - 1 + 3) % 3 = 2, the last page.
                pages.setCurrentIndex((pages.currentIndex() + by + pages.count()) % pages.count());
            }
        };
    };
    for (const auto& [keys, by] :
         {std::pair{Qt::CTRL | Qt::Key_PageDown, 1}, std::pair{Qt::CTRL | Qt::Key_PageUp, -1}}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), &pages);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &pages, Guarded(step(by)));
    }
}

bool RefreshSummaryPage(QWidget* aPage) {
    auto* summary = qobject_cast<TSummaryForm*>(aPage);
    if (summary == nullptr) {
        return false;
    }
    summary->RefreshData();
    return true;
}

} // namespace cartwell

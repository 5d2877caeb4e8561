#pragma once

class QAction;
class QMenu;
class QTabWidget;

namespace cartwell {

class TReloadForm;

// Where a feature of its own folder plugs into the main window, so the reload page and the
// frame need not know it: a File menu entry, an entry in the page's popup, a page of its own.
struct TReloadPageHooks {
    TReloadForm& Page;
    QMenu& FileMenu;
    // Entries of the features go before this separator above Exit.
    QAction* FileMenuEnd;
    QTabWidget& Pages;
};

void AddFileEntry(const TReloadPageHooks& aHooks, QAction* aEntry);
// Below the page's own Add, Edit and Delete, after one separator.
void AddPopupEntry(const TReloadPageHooks& aHooks, QAction* aEntry);

} // namespace cartwell

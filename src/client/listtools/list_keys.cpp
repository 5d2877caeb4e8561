/*
 * Puts a list window's command actions on the list with their keys, and enables them again
 * whenever the popup menu hides, since Qt ignores the shortcut of a disabled action.
 */
#include "client/listtools/list_keys.h"

#include "client/common/error_boundary.h"
#include "client/listtools/list_view.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMenu>

namespace cartwell {

namespace {

void giveKeys(TListView& tree, QAction* action, const QList<QKeySequence>& keys) {
    if (action == nullptr) {
        return;
    }
    action->setShortcuts(keys);
    // This context looks at the focus of the widgets holding the action, hence the addAction call
    // on the list below.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setShortcutVisibleInContextMenu(true);
    tree.addAction(action);
}

} // namespace

void SetListCommandKeys(TListView& aTree, QMenu& aPopup, QAction* aAdd, QAction* aEdit,
                        QAction* aDelete) {
    giveKeys(aTree, aAdd, {QKeySequence(Qt::Key_Insert)});
    // Qt has separate codes for the main Return key and the keypad's Enter.
    giveKeys(aTree, aEdit, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    giveKeys(aTree, aDelete, {QKeySequence(Qt::Key_Delete)});
    QObject::connect(&aPopup, &QMenu::aboutToHide, &aTree, Guarded([aAdd, aEdit, aDelete] {
        for (QAction* action : {aAdd, aEdit, aDelete}) {
            if (action != nullptr) {
                action->setEnabled(true);
            }
        }
    }));
}

} // namespace cartwell

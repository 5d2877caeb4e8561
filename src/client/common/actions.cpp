/*
 * Builds a QAction owned by `parent`, with its optional parts applied only when given; no picture,
 * or no Resources yet, leaves the action without an icon.
 */
#include "client/common/actions.h"

#include <QAction>

namespace cartwell {

QAction* MakeAction(QObject* parent, const char* name, const QString& caption,
                    std::optional<MultiSizeImage> image, const QKeySequence& shortcut) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (image && Resources) {
        action->setIcon(Resources->il_MultiSize(*image));
    }
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    return action;
}

} // namespace cartwell

#pragma once

#include "client/common/resources.h"

#include <optional>

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;

namespace cartwell {

// A window's command: named for tests, its picture from the shared list, its shortcut shown
// beside it in menus.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption,
                    std::optional<MultiSizeImage> image = std::nullopt,
                    const QKeySequence& shortcut = {});

} // namespace cartwell

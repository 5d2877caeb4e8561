#pragma once

#include <QDialog>

#include "core/orm_reload.h"

namespace cartwell {

// The reload editor: adds a reload, edits one in place, or confirms and deletes one. Each entry
// point returns 1 when the server took the change, 2 otherwise; the list refreshes only on 1.
class TReload_AddEditDelete : public QDialog {
    Q_OBJECT

public:
    static int ExecuteAdd();
    // Writes the edited values into aReload (the list's own object) when the user saves.
    static int ExecuteEdit(TOrmReload& aReload);
    static int ExecuteDelete(const TOrmReload& aReload);

    explicit TReload_AddEditDelete(QWidget* parent = nullptr);
};

} // namespace cartwell

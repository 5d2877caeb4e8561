#pragma once

#include "client/common/modal_result.h"
#include "core/orm_user.h"

#include <QDialog>

namespace cartwell {

// The user editor: adds an account, edits one in place, or confirms and deletes one. Each entry
// point returns Ok when the server took the change, Cancel otherwise; the list refreshes only on
// Ok. The dialogs open over `parent`, the caller's window.
class TUser_AddEditDelete final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUser_AddEditDelete)

public:
    static ModalResult ExecuteAdd(QWidget* parent, TOrmUser& aUser);
    // When the dialog ends without saving, aUser holds again what it held before.
    static ModalResult ExecuteEdit(QWidget* parent, TOrmUser& aUser);
    static ModalResult ExecuteDelete(QWidget* parent, const TOrmUser& aUser);

    explicit TUser_AddEditDelete(QWidget* parent = nullptr);
    ~TUser_AddEditDelete() override = default;
};

} // namespace cartwell

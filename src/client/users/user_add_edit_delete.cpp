#include "client/users/user_add_edit_delete.h"

namespace cartwell {

// Not built yet: every entry point changes nothing.
ModalResult TUser_AddEditDelete::ExecuteAdd(QWidget*, TOrmUser&) {
    return ModalResult::Cancel;
}

ModalResult TUser_AddEditDelete::ExecuteEdit(QWidget*, TOrmUser&) {
    return ModalResult::Cancel;
}

ModalResult TUser_AddEditDelete::ExecuteDelete(QWidget*, const TOrmUser&) {
    return ModalResult::Cancel;
}

TUser_AddEditDelete::TUser_AddEditDelete(QWidget* parent) : QDialog(parent) {}

} // namespace cartwell

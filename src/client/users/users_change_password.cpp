#include "client/users/users_change_password.h"

namespace cartwell {

// Not built yet: changes nothing.
ModalResult TUsers_ChangePassword::Execute(QWidget*) {
    return ModalResult::Cancel;
}

TUsers_ChangePassword::TUsers_ChangePassword(QWidget* parent) : QDialog(parent) {}

} // namespace cartwell

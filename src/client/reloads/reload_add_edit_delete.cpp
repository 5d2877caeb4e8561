#include "client/reloads/reload_add_edit_delete.h"

namespace cartwell {

TReload_AddEditDelete::TReload_AddEditDelete(QWidget* parent) : QDialog(parent) {}

int TReload_AddEditDelete::ExecuteAdd() {
    return 2;
}

int TReload_AddEditDelete::ExecuteEdit(TOrmReload&) {
    return 2;
}

int TReload_AddEditDelete::ExecuteDelete(const TOrmReload&) {
    return 2;
}

} // namespace cartwell

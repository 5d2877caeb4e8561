#include "client/users/users_main.h"

#include "client/common/actions.h"
#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/listtools/list_keys.h"
#include "client/users/user_add_edit_delete.h"
#include "core/connection.h"

#include <memory>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace cartwell {

namespace {

std::vector<ListColumn> UserColumns(const TOrmUserObjArray& users) {
    using U = TOrmUser;
    return TColumnTable<U>(users)
        .Integer("ID", 40, &U::ID)
        .Text("User Name", 80, &U::UserName)
        .Text("Name", 120, &U::Name)
        .Text("Surname", 120, &U::Surname)
        .Text("Email", 150, &U::Email)
        .Text("Role", 80, &U::Role)
        .Text("Notes", 250, &U::Notes)
        .Text("Created By", 80, &U::CreatedBy)
        .Formatted("Created On", 120, &U::CreatedOnText)
        .Text("Edited By", 80, &U::EditedBy)
        .Formatted("Edited On", 120, &U::EditedOnText)
        .Flag("Active", -1, &U::IsActive, "Y", "N")
        .Take();
}

} // namespace

void TUsersMain::Execute(QWidget* parent) {
    TUsersMain window(parent);
    window.ShowModal();
}

TUsersMain::TUsersMain(QWidget* parent)
    : TRecordListWindow(parent, UserColumns(FUsers), QStringLiteral("vstUsers"), "vstUsers") {
    setObjectName(QStringLiteral("UsersMain"));
    vstUsers = pnl_List->tree;
    pum_List->setObjectName(QStringLiteral("pum_Users"));
    CreateCommands();
    statusPanel_ = AddStatusPanels(*StatusBar1, {-1}).front();
    pnl_List->model->SetRowColour([this](RowIndex r) {
        return r < FUsers.size() && FUsers[r] ? RoleColour(*FUsers[r]) : QColor();
    });
    FormCreate();
}

TUsersMain::~TUsersMain() {
    FormDestroy();
}

void TUsersMain::CreateCommands() {
    act_Add = MakeAction(this, "act_Add", QStringLiteral("&Add"), MultiSizeImage::Add);
    act_Edit = MakeAction(this, "act_Edit", QStringLiteral("&Edit"), MultiSizeImage::Edit);
    act_Delete = MakeAction(this, "act_Delete", QStringLiteral("&Delete"), MultiSizeImage::Delete);
    act_ShowActiveOnly = MakeAction(this, "act_ShowActiveOnly", QStringLiteral("Show Active Only"));
    act_ShowActiveOnly->setCheckable(true);
    act_ShowActiveOnly->setChecked(true);
    for (QAction* command : {act_Add, act_Edit, act_Delete}) {
        AddCommand(command, InToolBar | InMenu | InPopup);
    }
    mnu_Users->addSeparator();
    AddCommand(act_ShowActiveOnly, InMenu);
    SetListCommandKeys(*vstUsers, *pum_List, act_Add, act_Edit, act_Delete);

    connect(act_Add, &QAction::triggered, this, Guarded(this, &TUsersMain::act_AddExecute));
    connect(act_Edit, &QAction::triggered, this, Guarded(this, &TUsersMain::act_EditExecute));
    connect(act_Delete, &QAction::triggered, this, Guarded(this, &TUsersMain::act_DeleteExecute));
    // A checkable action has flipped its check by the time it reports the trigger.
    connect(act_ShowActiveOnly, &QAction::triggered, this,
            Guarded(this, &TUsersMain::act_ShowActiveOnlyExecute));
    connect(vstUsers, &TListView::PopupRequested, this,
            Guarded(this, &TUsersMain::vstUserGetPopupMenu));
    connect(vstUsers, &QAbstractItemView::doubleClicked, this,
            Guarded(this, &TUsersMain::vstUserNodeDblClick));
}

void TUsersMain::FormCreate() {
    setWindowTitle(QStringLiteral("Users"));
    FShowActiveOnly = true;
    RefreshData();
}

bool TUsersMain::ListRecords(TOrmUserObjArray& aData) {
    return UserSvc && UserSvc->ListUsers(FShowActiveOnly, aData);
}

void TUsersMain::ShowStatus() {
    statusPanel_->setText(QStringLiteral("User Records = %1").arg(pnl_List->model->RecordCount()));
}

QColor TUsersMain::RoleColour(const TOrmUser& aUser) {
    if (!aUser.IsActive) {
        return RoleColorInactive;
    }
    if (aUser.Role == "Administrator") {
        return RoleColorAdministrator;
    }
    if (aUser.Role == "User") {
        return RoleColorUser;
    }
    if (aUser.Role == "Reader") {
        return RoleColorReader;
    }
    return {};
}

void TUsersMain::SetShowActiveOnly(bool aValue) {
    if (aValue == FShowActiveOnly) {
        return;
    }
    FShowActiveOnly = aValue;
    RefreshData();
}

void TUsersMain::act_ShowActiveOnlyExecute() {
    SetShowActiveOnly(act_ShowActiveOnly->isChecked());
}

void TUsersMain::act_AddExecute() {
    auto user = std::make_unique<TOrmUser>();
    if (TUser_AddEditDelete::ExecuteAdd(this, *user) == ModalResult::Ok) {
        RefreshData();
    }
}

void TUsersMain::act_EditExecute() {
    TOrmUser* user = pnl_List->ChosenRecord(FUsers);
    if (user == nullptr) {
        return;
    }
    if (TUser_AddEditDelete::ExecuteEdit(this, *user) == ModalResult::Ok) {
        RefreshData();
        return;
    }
    // The row may have shown the edits of a failed update; it shows the record as restored.
    vstUsers->viewport()->update();
}

void TUsersMain::act_DeleteExecute() {
    const TOrmUser* user = pnl_List->ChosenRecord(FUsers);
    if (user == nullptr) {
        return;
    }
    if (TUser_AddEditDelete::ExecuteDelete(this, *user) == ModalResult::Ok) {
        RefreshData();
    }
}

void TUsersMain::vstUserGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition) {
    if (!pnl_List->InRowsArea(aPosition)) {
        return;
    }
    const bool oneSelected = vstUsers->SelectedCount() == 1;
    act_Add->setEnabled(true);
    act_Edit->setEnabled(oneSelected);
    act_Delete->setEnabled(oneSelected);
    pum_List->popup(aGlobalPosition);
}

void TUsersMain::vstUserNodeDblClick(const QModelIndex&) {
    act_EditExecute();
}

} // namespace cartwell

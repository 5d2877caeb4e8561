/*
 * Runs the modal window that lists user accounts and opens the editor to add, change or delete
 * them. The constructor sets up commands, status panel and row colours first and loads the list
 * last. Row colours and editor commands share the records in FUsers. An Ok from the editor or a
 * changed filter ends in RefreshData, so the rows are listed again rather than patched in place.
 */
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
    ShowModal<TUsersMain>(parent);
}

// The base is constructed before FUsers, so UserColumns can only pass on a reference here; the
// list must not be read until the constructor body runs.
TUsersMain::TUsersMain(QWidget* parent)
    : TRecordListWindow(parent, UserColumns(FUsers), "vstUsers") {
    setObjectName(QStringLiteral("UsersMain"));
    vstUsers = pnl_List->tree;
    pum_List->setObjectName(QStringLiteral("pum_Users"));
    CreateCommands();
    statusPanel_ = AddStatusPanels(*StatusBar1, {-1}).front();
    pnl_List->model->SetRowColour([this](RowIndex r) {
        return r < FUsers.size() && FUsers[r] ? RoleColour(*FUsers[r]) : QColor();
    });
    // Comes last because ShowStatus writes through statusPanel_, which is null until the panel has
    // been added.
    FormCreate();
}

TUsersMain::~TUsersMain() {
    // Called here rather than left to the base destructor, where FUsers would be gone and virtual
    // calls would no longer reach this class.
    FormDestroy();
}

void TUsersMain::CreateCommands() {
    act_Add = AddCommand("act_Add", QStringLiteral("&Add"), MultiSizeImage::Add, Everywhere,
                         [this] { act_AddExecute(); });
    act_Edit = AddCommand("act_Edit", QStringLiteral("&Edit"), MultiSizeImage::Edit, Everywhere,
                          [this] { act_EditExecute(); });
    act_Delete = AddCommand("act_Delete", QStringLiteral("&Delete"), MultiSizeImage::Delete,
                            Everywhere, [this] { act_DeleteExecute(); });
    SetListCommandKeys(*vstUsers, *pum_List, act_Add, act_Edit, act_Delete);
    mnu_Users->addSeparator();
    // A checkable action has flipped its check by the time it reports the trigger.
    act_ShowActiveOnly = AddCommand("act_ShowActiveOnly", QStringLiteral("Show Active Only"),
                                    std::nullopt, InMenu, [this] { act_ShowActiveOnlyExecute(); });
    act_ShowActiveOnly->setCheckable(true);
    // Must agree with the initial FShowActiveOnly: if the action started unchecked, the first
    // click would set true over true and SetShowActiveOnly would return without listing.
    act_ShowActiveOnly->setChecked(true);
    connect(vstUsers, &TListView::PopupRequested, this,
            Guarded(this, &TUsersMain::vstUserGetPopupMenu));
    connect(vstUsers, &QAbstractItemView::doubleClicked, this,
            Guarded(this, &TUsersMain::vstUserNodeDblClick));
}

void TUsersMain::FormCreate() {
    setWindowTitle(QStringLiteral("Users"));
    // Set directly, as SetShowActiveOnly would see no change from the initial true and skip the
    // first load.
    FShowActiveOnly = true;
    RefreshData();
}

bool TUsersMain::ListRecords(TOrmUserObjArray& aData) {
    // Without a service this returns false and leaves aData untouched.
    return UserSvc && UserSvc->ListUsers(FShowActiveOnly, aData);
}

void TUsersMain::ShowStatus() {
    statusPanel_->setText(QStringLiteral("User Records = %1").arg(pnl_List->model->RecordCount()));
}

QColor TUsersMain::RoleColour(const TOrmUser& aUser) {
    // Tested before the role, so an inactive Administrator gets the inactive colour.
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
    // Stored before the refresh because ListRecords passes this field to the service.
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
    changeChosen([this](TOrmUser& user) { return TUser_AddEditDelete::ExecuteEdit(this, user); });
}

void TUsersMain::act_DeleteExecute() {
    changeChosen([this](TOrmUser& user) { return TUser_AddEditDelete::ExecuteDelete(this, user); });
}

// Refreshes after Ok; otherwise the row repaints, as it may have shown the edits of a failed
// update that the editor has undone.
void TUsersMain::changeChosen(const std::function<ModalResult(TOrmUser&)>& aEditor) {
    TOrmUser* user = pnl_List->ChosenRecord(FUsers);
    if (user == nullptr) {
        return;
    }
    // The editor works on the chosen record itself, not on a copy; do not use the pointer after
    // RefreshData, which lists the records anew.
    if (aEditor(*user) == ModalResult::Ok) {
        RefreshData();
    } else {
        // The rows are painted on the viewport, so the update goes there and not to the view.
        vstUsers->viewport()->update();
    }
}

void TUsersMain::vstUserGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition) {
    pnl_List->PopupCommands(*pum_List, aPosition, aGlobalPosition, act_Add, act_Edit, act_Delete);
}

void TUsersMain::vstUserNodeDblClick(const QModelIndex&) {
    act_EditExecute();
}

} // namespace cartwell

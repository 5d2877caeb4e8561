/*
 * Shows the login records in a list window and lets the user change how many are asked for. FLimit
 * goes to the server through ListRecords, the answer lands in FLogs, and ShowStatus reports both
 * the limit and the count. Deleting and changing the limit each end in RefreshData, so the list is
 * read again instead of being patched in place. Administrator rights are tested both where the
 * delete command is offered and where it runs.
 */
#include "client/users/user_logs_main.h"

#include "client/common/actions.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/listtools/list_keys.h"
#include "client/users/user_logs_limit.h"
#include "core/connection.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace cartwell {

void TUserLogsMain::Execute(QWidget* parent) {
    ShowModal<TUserLogsMain>(parent);
}

// The base is built before FLogs, so the column table may refer to the array here but must not
// read it. ShowStatus indexes statusPanels_, so the panels are made before FormCreate lists for
// the first time.
TUserLogsMain::TUserLogsMain(QWidget* parent)
    : TRecordListWindow(parent,
                        TColumnTable<TOrmUserLogs>(FLogs)
                            .Integer("ID", 40, &TOrmUserLogs::ID)
                            .Text("User Name", 100, &TOrmUserLogs::UserName)
                            .Text("Name", 150, &TOrmUserLogs::Name)
                            .Text("Surname", 150, &TOrmUserLogs::Surname)
                            .Text("Client Vers", 120, &TOrmUserLogs::ClientVer)
                            .Formatted("Login Time", 150, &TOrmUserLogs::CreatedOnText)
                            .Take(),
                        "vstUserLogs") {
    setObjectName(QStringLiteral("UserLogsMain"));
    vstUserLogs = pnl_List->tree;
    // Several rows may go in one Delete.
    vstUserLogs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pum_List->setObjectName(QStringLiteral("pum_UserLogs"));
    CreateCommands();
    statusPanels_ = AddStatusPanels(*StatusBar1, {150, 300});
    FormCreate();
}

TUserLogsMain::~TUserLogsMain() {
    // Called here rather than left to the base destructor, because FLogs and this class's
    // overrides still exist at this point.
    FormDestroy();
}

void TUserLogsMain::CreateCommands() {
    act_Delete = AddCommand("act_Delete", QStringLiteral("&Delete"), MultiSizeImage::Delete,
                            Everywhere, [this] { act_DeleteExecute(); });
    // Login records are the administrators' to remove: the command is there for everyone
    // until the first popup hides it, but only an administrator can use it.
    act_Delete->setEnabled(IsAdministrator());
    SetListCommandKeys(*vstUserLogs, *pum_List, nullptr, nullptr, act_Delete);
    // The popup handler ties the enabled state to the selection of that moment. Once the menu
    // hides, the role alone counts again, and act_DeleteExecute tests for a chosen row itself.
    connect(pum_List, &QMenu::aboutToHide, this,
            Guarded([this] { act_Delete->setEnabled(IsAdministrator()); }));
    mnu_Users->addSeparator();
    pum_List->addSeparator();
    act_SetLimit = AddCommand("act_SetLimit", QStringLiteral("Set List Limit"), std::nullopt,
                              InMenu | InPopup, [this] { act_SetLimitExecute(); });
    connect(vstUserLogs, &TListView::PopupRequested, this,
            Guarded(this, &TUserLogsMain::vstUserLogsGetPopupMenu));
}

void TUserLogsMain::FormCreate() {
    setWindowTitle(QStringLiteral("Login Logs"));
    FLimit = 50;
    RefreshData();
}

bool TUserLogsMain::ListRecords(TOrmUserLogsObjArray& aData) {
    // Without a service the result is false and aData stays as it was.
    return UserLogsSvc && UserLogsSvc->ListUserLogs(FLimit, aData);
}

void TUserLogsMain::ShowStatus() {
    statusPanels_[0]->setText(QStringLiteral("Limit %1").arg(FLimit));
    statusPanels_[1]->setText(
        QStringLiteral("Login records = %1").arg(pnl_List->model->RecordCount()));
}

void TUserLogsMain::act_DeleteExecute() {
    // Tested again because the command can also be run without the popup, whose handler is what
    // looks at the selection.
    if (!IsAdministrator() || pnl_List->ChosenRecord(FLogs) == nullptr) {
        return;
    }
    TIDDynArray ids;
    for (const TOrmUserLogs* log : pnl_List->SelectedRecords(FLogs)) {
        // Null entries are left out, so the number in the question is the number of IDs sent:
        // three entries with one null ask about 2.
        if (log != nullptr) {
            ids.push_back(log->ID);
        }
    }
    if (!TMessages::Confirm(this, QStringLiteral("Delete Login Records"),
                            QStringLiteral("Delete %1 login record(s)?").arg(ids.size()))) {
        return;
    }
    if (!UserLogsSvc || !UserLogsSvc->DeleteUserLogs(ids)) {
        TMessages::Information(this, QStringLiteral("Error Deleting Login Records"));
    }
    // Runs after a failure too, so the list is asked for afresh whatever became of the request.
    RefreshData();
}

void TUserLogsMain::act_SetLimitExecute() {
    // The dialog works on a copy, so FLimit changes only after Ok. Going from 50 to 200 makes the
    // next request ask for 200.
    std::int64_t limit = FLimit;
    if (TUserLogs_SetLimit::Execute(this, limit) != ModalResult::Ok) {
        return;
    }
    FLimit = limit;
    RefreshData();
}

void TUserLogsMain::vstUserLogsGetPopupMenu(const QPoint& aPosition,
                                            const QPoint& aGlobalPosition) {
    if (!pnl_List->InRowsArea(aPosition)) {
        return;
    }
    const bool administrator = IsAdministrator();
    // An administrator with no row selected sees the command greyed; for others the next line
    // hides it.
    act_Delete->setEnabled(administrator && vstUserLogs->SelectedCount() > 0);
    act_Delete->setVisible(administrator);
    pum_List->popup(aGlobalPosition);
}

} // namespace cartwell

#pragma once

#include "client/common/modal_result.h"
#include "client/listtools/list_window.h"
#include "core/orm_user.h"

#include <cstdint>
#include <functional>

class QAction;

namespace cartwell {

// The administrator's list of user accounts: each row in its role's colour (an inactive
// account in the inactive colour), active accounts only until "Show Active Only" is switched
// off; adds, edits and deletes through the user editor.
class TUsersMain final : public TRecordListWindow<TOrmUser> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUsersMain)

public:
    static void Execute(QWidget* parent);

    explicit TUsersMain(QWidget* parent = nullptr);
    ~TUsersMain() override;

    // A change of state lists the users again.
    void SetShowActiveOnly(bool aValue);
    bool ShowActiveOnly() const { return FShowActiveOnly; }
    TOrmUser* GetNodeUser(const QModelIndex& aRow = {}) { return GetNodeRecord(aRow); }
    // The row colour of a user; invalid for none.
    static QColor RoleColour(const TOrmUser& aUser);

    void act_AddExecute();
    void act_EditExecute();
    void act_DeleteExecute();
    void act_ShowActiveOnlyExecute();
    void vstUserGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition);
    void vstUserNodeDblClick(const QModelIndex& aRow);

    TListView* vstUsers;
    QAction* act_Add;
    QAction* act_Edit;
    QAction* act_Delete;
    QAction* act_ShowActiveOnly;

protected:
    TOrmUserObjArray& Records() override { return FUsers; }
    bool ListRecords(TOrmUserObjArray& aData) override;
    void ShowStatus() override;

private:
    void FormCreate();
    void CreateCommands();
    void changeChosen(const std::function<ModalResult(TOrmUser&)>& aEditor);

    bool FShowActiveOnly = true;
    TOrmUserObjArray FUsers;
    QLabel* statusPanel_ = nullptr;
};

} // namespace cartwell

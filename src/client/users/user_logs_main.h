#pragma once

#include "client/listtools/list_window.h"
#include "core/orm_user_logs.h"

#include <cstdint>

class QAction;

namespace cartwell {

// The most recent sign-ins the server recorded: who, with which client version, when. An
// administrator may delete selected rows; anyone may change how many rows are asked for.
class TUserLogsMain final : public TRecordListWindow<TOrmUserLogs> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUserLogsMain)

public:
    TListView* vstUserLogs;
    QAction* act_Delete;
    QAction* act_SetLimit;

    static void Execute(QWidget* parent);

    explicit TUserLogsMain(QWidget* parent = nullptr);
    ~TUserLogsMain() override;

    std::int64_t Limit() const { return FLimit; }
    TOrmUserLogs* GetNodeLog(const QModelIndex& aRow = {}) { return GetNodeRecord(aRow); }
    // Sends the selected rows' IDs for deletion once the user agrees, then lists again.
    void act_DeleteExecute();
    // Asks for the number of rows to list, then lists again.
    void act_SetLimitExecute();
    void vstUserLogsGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition);

protected:
    void ShowStatus() override;
    bool ListRecords(TOrmUserLogsObjArray& aData) override;
    TOrmUserLogsObjArray& Records() override { return FLogs; }

private:
    void CreateCommands();
    void FormCreate();

    std::vector<QLabel*> statusPanels_;
    TOrmUserLogsObjArray FLogs;
    std::int64_t FLimit = 50;
};

} // namespace cartwell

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
    static void Execute(QWidget* parent);

    explicit TUserLogsMain(QWidget* parent = nullptr);
    ~TUserLogsMain() override;

    std::int64_t Limit() const { return FLimit; }
    TOrmUserLogs* GetNodeLog(const QModelIndex& aRow = {}) { return GetNodeRecord(aRow); }

    void act_DeleteExecute();
    void act_SetLimitExecute();
    void vstUserLogsGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition);

    TListView* vstUserLogs;
    QAction* act_Delete;
    QAction* act_SetLimit;

protected:
    TOrmUserLogsObjArray& Records() override { return FLogs; }
    bool ListRecords(TOrmUserLogsObjArray& aData) override;
    void ShowStatus() override;

private:
    void FormCreate();
    void CreateCommands();

    std::int64_t FLimit = 50;
    TOrmUserLogsObjArray FLogs;
    std::vector<QLabel*> statusPanels_;
};

} // namespace cartwell

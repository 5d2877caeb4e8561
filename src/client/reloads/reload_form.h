#pragma once

#include "client/listtools/list_header.h"
#include "core/orm_reload.h"
#include "core/row_sort.h"
#include "core/sort_list.h"

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;

namespace cartwell {

class TListPanel;
class TListView;
class TRecordListModel;

// The reload list page the main window embeds on its Reloads tab: every reload in one grid
// that filters as the user types, sorts by one or several header columns, hides columns and
// keeps its header layout from one run to the next.
class TReloadForm : public QWidget {
    Q_OBJECT

public:
    explicit TReloadForm(QWidget* parent = nullptr);
    ~TReloadForm() override;

    // Fetches every reload again, fills the rows in the service's order, filters them and
    // selects the remembered reload.
    void RefreshData();
    bool FetchReloads();
    void LoadTree();
    // aFilter as typed; the search texts match its ASCII letters upper-cased.
    void ApplyFilter(const std::string& aFilter);
    void ReselectRecord();
    // The row's record; with no row, the selected row's; null when there is none.
    TOrmReload* GetReload(const QModelIndex& aRow = {}) const;
    std::int64_t GetReloadID(const QModelIndex& aRow) const;

    void act_ReloadAddExecute();
    void act_ReloadEditExecute();
    void act_ReloadDeleteExecute();
    void edt_FilterChange();
    void btn_FilterClearClick();
    void vstReloadsChange();
    // The key walk the rows' sort agrees with: the first key that tells the records apart.
    std::int32_t vstReloadsCompareNodes(RowIndex aRecord1, RowIndex aRecord2) const;
    QString vstReloadsGetText(const QModelIndex& aRow, int aColumn) const;
    void vstReloadsGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition);
    void vstReloadsHeaderClick(const THeaderHit& aHit);
    void vstReloadsNodeDblClick(const QModelIndex& aRow);

    const TOrmReloadObjArray& Reloads() const { return FReloads; }
    std::int64_t SelectedID() const { return FSelectedID; }
    const TSortList& SortList() const;

    QStatusBar* StatusBar1;
    QWidget* pnl_Client;
    QWidget* pnl_Filter;
    QLabel* lbl_Filter;
    QLineEdit* edt_Filter;
    QPushButton* btn_FilterClear;
    TListView* vstReloads;
    QAction* act_ReloadAdd;
    QAction* act_ReloadEdit;
    QAction* act_ReloadDelete;
    QMenu* pum_Reloads;

private:
    void FormCreate();
    void FormDestroy();
    void CreateControls();

    TOrmReloadObjArray FReloads;
    std::int64_t FSelectedID = 0;
    TListPanel* list_ = nullptr;
    TRecordListModel* model_ = nullptr;
    QLabel* statusPanels_[4] = {};
};

} // namespace cartwell

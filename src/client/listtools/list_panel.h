#pragma once

#include "client/common/messages.h"
#include "client/listtools/list_columns.h"
#include "client/listtools/list_header.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "core/search_index.h"
#include "core/sort_list.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace cartwell {

// What the three list windows share below their commands: the filter bar over the list, the
// header's sort keys and column chooser, and the refill-and-reselect steps over the records the
// window owns. The filter applies as the user types; Ctrl+F goes to it.
class TListPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListPanel)

public:
    TListPanel(std::vector<ListColumn> columns, const QString& treeName, QWidget* parent);

    // The filter box's text applied; the search texts compare its ASCII letters upper-cased.
    void edt_FilterChange();
    void btn_FilterClearClick();
    void HeaderClick(const THeaderHit& aHit);
    // Ctrl+F: into the filter, its text selected so typing replaces it.
    void FocusFilter();
    // Whether a popup asked for at this point (the list's coordinates) is over the rows.
    bool InRowsArea(const QPoint& aPosition) const;
    // The Add/Edit/Delete popup over the rows: Add enabled, Edit and Delete only for exactly
    // one selected row.
    void PopupCommands(QMenu& aPopup, const QPoint& aPosition, const QPoint& aGlobalPosition,
                       QAction* aAdd, QAction* aEdit, QAction* aDelete);

    TSortList& SortList() { return sortList_; }
    const TSortList& SortList() const { return sortList_; }

    // Empties the rows before `fetch` frees the records they point at, shows `errorText` once
    // they are gone when `fetch` reports failure, then one row per record in array order.
    template <class Record>
    void Refill(TOrmObjArray<Record>& records, const std::function<bool()>& fetch,
                const QString& errorText) {
        model->Clear();
        records.clear();
        if (!fetch()) {
            TMessages::Information(window(), errorText);
        }
        model->Load(records.size(), [&records] { return SearchIndex(records); });
    }

    // With an ID: the rows of that record (one the filter hides stays chosen); none when it is
    // gone. Without one (0 or less): the first row.
    template <class Record>
    void Reselect(const TOrmObjArray<Record>& records, std::int64_t selectedID) {
        if (selectedID <= 0) {
            tree->SelectRow(0);
            return;
        }
        tree->clearSelection();
        for (RowIndex r = 0; r < records.size(); ++r) {
            if (records[r] && records[r]->ID == selectedID) {
                tree->SelectRecord(r);
            }
        }
    }

    // The row's record; with no row, the first selected row's; null when there is none.
    template <class Record>
    Record* RecordOf(const TOrmObjArray<Record>& records, const QModelIndex& aRow = {}) const {
        const int row = aRow.isValid() ? aRow.row() : tree->SelectedRow();
        if (row < 0 || row >= model->rowCount()) {
            return nullptr;
        }
        const RowIndex record = model->RecordAt(row);
        return record < records.size() ? records[record].get() : nullptr;
    }

    // What Edit and Delete act on: the selected row's record; with none, the message that asks
    // for one, and null.
    template <class Record> Record* ChosenRecord(const TOrmObjArray<Record>& records) const {
        Record* record = tree->SelectedCount() > 0 ? RecordOf(records) : nullptr;
        if (record == nullptr) {
            TMessages::Information(window(), QStringLiteral("Please select a record first"));
        }
        return record;
    }

    // The selected rows' records, in row order.
    template <class Record>
    std::vector<Record*> SelectedRecords(const TOrmObjArray<Record>& records) const {
        std::vector<Record*> chosen;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (tree->selectionModel()->isRowSelected(row)) {
                chosen.push_back(RecordOf(records, model->index(row, 0)));
            }
        }
        return chosen;
    }

    QWidget* pnl_Filter;
    QLabel* lbl_Filter;
    QLineEdit* edt_Filter;
    QPushButton* btn_FilterClear;
    TRecordListModel* model;
    TListView* tree;

private:
    TSortList sortList_;
};

// Status panels of these widths, left to right (-1: the rest of the bar); the labels are
// named StatusPanel0, StatusPanel1 ...
std::vector<QLabel*> AddStatusPanels(QStatusBar& aBar, std::initializer_list<int> aWidthsPx);

} // namespace cartwell

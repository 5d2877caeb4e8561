/*
 * Shows the reloads in a filtered, sortable list and runs the add, edit and delete commands on
 * them. FReloads owns the records and the list model's rows refer to them, so rows are cleared
 * before records wherever these are freed. After a command succeeds the whole list is fetched
 * again, filtered by the text still in the box, and the remembered reload is selected once more.
 * FSelectedID carries the selection across that, since pointers and row numbers do not survive it.
 * Much of the list handling is passed on to the TListPanel.
 */
#include "client/reloads/reload_form.h"

#include "client/common/actions.h"
#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/listtools/col_chooser.h"
#include "client/listtools/header_layout.h"
#include "client/listtools/list_columns.h"
#include "client/listtools/list_keys.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_panel.h"
#include "client/listtools/list_view.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "core/connection.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

namespace cartwell {

namespace {

// Used for loading and for saving the layout; the two must agree or a saved layout is not found
// again.
constexpr std::string_view kLayoutName = "vstReloads";
constexpr int kStatusPanelWidthPx = 200;

// Where a column names two members, the first is the stored value and the second supplies its
// text, so a date or an amount need not be sorted by how it is written.
std::vector<ListColumn> ReloadColumns(const TOrmReloadObjArray& reloads) {
    using R = TOrmReload;
    return TColumnTable<R>(reloads)
        .Integer("ID", -1, &R::ID)
        .Integer("Reload Date", 70, &R::ReloadDate, &R::ReloadDateText)
        .Text("Reloader", 200, &R::Reloader)
        .Text("User", 80, &R::EndUser)
        .Text("Caliber", 150, &R::Caliber)
        .Text("Powder", 150, &R::Powder)
        .Amount("Load (Grains)", 150, &R::Grains, &R::GrainsText)
        .Text("Bullet", 80, &R::Bullet)
        .Text("Primer", 120, &R::Primer)
        .Text("Case", 150, &R::ShellCase)
        .Text("C.O.L.", 80, &R::COL)
        .Integer("Times Reloaded", 120, &R::ReloadNum, &R::ReloadNumText)
        .Text("Avg Weight", 120, &R::AvgWeight)
        .Integer("Quantity", 120, &R::Quantity, &R::QuantityText)
        .Text("Notes", 250, &R::Notes)
        .Text("Created By", 80, &R::CreatedBy)
        .Integer("Created On", 120, &R::CreatedOn, &R::CreatedOnText)
        .Text("Edited By", 80, &R::EditedBy)
        .Integer("Edited On", 120, &R::EditedOn, &R::EditedOnText)
        .Take();
}

} // namespace

// The controls come first because FormCreate loads a layout into the list. No records are fetched
// here; the page stays empty until RefreshData is called.
TReloadForm::TReloadForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReloadForm"));
    CreateControls();
    FormCreate();
}

// The cleanup cannot wait for the base class: FReloads is destroyed before QWidget deletes the
// child widgets, so without it the list would for a while outlive the records its rows point at.
TReloadForm::~TReloadForm() {
    FormDestroy();
}

void TReloadForm::CreateControls() {
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    list_ = new TListPanel(ReloadColumns(FReloads), QStringLiteral("vstReloads"), this);
    list_->setObjectName(QStringLiteral("pnl_Client"));
    list_->layout()->setContentsMargins(5, 5, 5, 5);
    formLayout->addWidget(list_, 1);
    // These are shortcuts to widgets the panel has already made; other code reaches the list,
    // filter box and model through them.
    pnl_Client = list_;
    pnl_Filter = list_->pnl_Filter;
    lbl_Filter = list_->lbl_Filter;
    edt_Filter = list_->edt_Filter;
    btn_FilterClear = list_->btn_FilterClear;
    vstReloads = list_->tree;
    model_ = list_->model;

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    const std::vector<QLabel*> panels =
        AddStatusPanels(*StatusBar1, {kStatusPanelWidthPx, kStatusPanelWidthPx, kStatusPanelWidthPx,
                                      kStatusPanelWidthPx});
    // statusPanels_ must have room for a label for each width passed above; vstReloadsChange
    // writes to the one at index 3.
    std::copy(panels.begin(), panels.end(), statusPanels_);
    formLayout->addWidget(StatusBar1);

    act_ReloadAdd = MakeAction(this, "act_ReloadAdd", QStringLiteral("&Add"), MultiSizeImage::Add);
    act_ReloadEdit =
        MakeAction(this, "act_ReloadEdit", QStringLiteral("&Edit"), MultiSizeImage::Edit);
    act_ReloadDelete =
        MakeAction(this, "act_ReloadDelete", QStringLiteral("&Delete"), MultiSizeImage::Delete);
    // The popup's items are the actions themselves: Add, Edit, Delete.
    pum_Reloads = new QMenu(this);
    pum_Reloads->setObjectName(QStringLiteral("pum_Reloads"));
    pum_Reloads->addActions({act_ReloadAdd, act_ReloadEdit, act_ReloadDelete});
    // The keys trigger the same actions as the popup, so both run the same handlers.
    SetListCommandKeys(*vstReloads, *pum_Reloads, act_ReloadAdd, act_ReloadEdit, act_ReloadDelete);

    connect(act_ReloadAdd, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadAddExecute));
    connect(act_ReloadEdit, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadEditExecute));
    connect(act_ReloadDelete, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadDeleteExecute));
    // Belongs to the selection model the list has now. Qt gives a view a new one when its model is
    // replaced, and this connection would not follow.
    connect(vstReloads->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded(this, &TReloadForm::vstReloadsChange));
    connect(vstReloads, &TListView::PopupRequested, this,
            Guarded(this, &TReloadForm::vstReloadsGetPopupMenu));
    connect(vstReloads, &QAbstractItemView::doubleClicked, this,
            Guarded(this, &TReloadForm::vstReloadsNodeDblClick));
}

void TReloadForm::FormCreate() {
    LoadLayout(*vstReloads, kLayoutName);
}

// The rows go before the records they point at; the layout is written last, when Config is
// still there (the main window saves and frees it after freeing this page).
void TReloadForm::FormDestroy() {
    model_->Clear();
    FReloads.clear();
    SaveLayout(*vstReloads, kLayoutName);
}

// The way to bring the page up to date, used after each successful command. The filter and the
// selection are applied even when the fetch fails.
void TReloadForm::RefreshData() {
    // No row may point at the records the fetch is about to free, not even while the message
    // box below repaints the page.
    list_->Refill(
        FReloads, [this] { return FetchReloads(); }, QStringLiteral("Error retrieving Reload"));
    // The new rows must pass the filter before the reload is selected again, as a hidden row
    // cannot stay selected.
    edt_FilterChange();
    ReselectRecord();
}

// Clears first, so without a service the list ends up empty instead of showing old records. The
// rows must already be gone when this runs, which is why RefreshData calls it through Refill.
bool TReloadForm::FetchReloads() {
    FReloads.clear();
    if (!ReloadSvc) {
        return false;
    }
    return ReloadSvc->ListReloads(FReloads);
}

void TReloadForm::LoadTree() {
    // The search index is handed over as a function that reads FReloads when it is called, so the
    // records must be in place and unchanged by then.
    model_->Load(FReloads.size(), [this] { return SearchIndex(FReloads); });
}

// A hidden row loses its selection; the list selects the remembered reload again whenever a
// filter shows it.
void TReloadForm::ApplyFilter(const std::string& aFilter) {
    model_->ApplyFilter(aFilter);
}

// Looks the reload up by ID because a fetch replaces the record objects and may change their
// order.
void TReloadForm::ReselectRecord() {
    list_->Reselect(FReloads, FSelectedID);
}

// The pointer leads into FReloads and is good only until the next fetch; do not keep it across
// RefreshData.
TOrmReload* TReloadForm::GetReload(const QModelIndex& aRow) const {
    return list_->RecordOf(FReloads, aRow);
}

// 0 means no reload, for an invalid row as well as for one without a record.
std::int64_t TReloadForm::GetReloadID(const QModelIndex& aRow) const {
    const TOrmReload* reload = aRow.isValid() ? GetReload(aRow) : nullptr;
    return reload ? reload->ID : 0;
}

// The dialog does not report the new reload's ID, so the refresh selects the reload that was
// selected before, not the new one.
void TReloadForm::act_ReloadAddExecute() {
    if (TReload_AddEditDelete::ExecuteAdd(this) == ModalResult::Ok) {
        RefreshData();
    }
}

// The dialog edits the list's own record in place. After Ok the refresh frees that record, so
// `reload` must not be used past that call.
void TReloadForm::act_ReloadEditExecute() {
    TOrmReload* reload = list_->ChosenRecord(FReloads);
    if (reload == nullptr) {
        return;
    }
    if (TReload_AddEditDelete::ExecuteEdit(this, *reload) == ModalResult::Ok) {
        RefreshData();
        return;
    }
    // The row may have shown the edits of a failed update; it shows the record as restored.
    vstReloads->viewport()->update();
}

// `reload` is alive while the dialog asks and the service deletes; the refresh afterwards ends its
// life.
void TReloadForm::act_ReloadDeleteExecute() {
    const TOrmReload* reload = list_->ChosenRecord(FReloads);
    if (reload == nullptr) {
        return;
    }
    if (TReload_AddEditDelete::ExecuteDelete(this, *reload) == ModalResult::Ok) {
        RefreshData();
    }
}

void TReloadForm::edt_FilterChange() {
    list_->edt_FilterChange();
}

void TReloadForm::btn_FilterClearClick() {
    list_->btn_FilterClearClick();
}

const TSortList& TReloadForm::SortList() const {
    return list_->SortList();
}

// Losing the selection does not clear FSelectedID. If reload 42 is selected and a filter hides it,
// the row is -1 and 42 is kept, so ReselectRecord can find it when the filter is lifted.
void TReloadForm::vstReloadsChange() {
    const int row = vstReloads->SelectedRow();
    if (row < 0) {
        return;
    }
    FSelectedID = GetReloadID(model_->index(row, 0));
    statusPanels_[3]->setText(QStringLiteral("Reload ID = %1").arg(FSelectedID));
}

// Takes record positions, not rows on screen, so the filter and the current order do not affect
// the result.
std::int32_t TReloadForm::vstReloadsCompareNodes(RowIndex aRecord1, RowIndex aRecord2) const {
    return CompareRows(aRecord1, aRecord2, list_->SortList(), model_->SortColumns());
}

QString TReloadForm::vstReloadsGetText(const QModelIndex& aRow, int aColumn) const {
    // Sorting and filtering move rows away from their records, so the row on screen is first
    // turned into a record position.
    return model_->CellText(model_->RecordAt(aRow.row()), aColumn);
}

void TReloadForm::vstReloadsGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition) {
    list_->PopupCommands(*pum_Reloads, aPosition, aGlobalPosition, act_ReloadAdd, act_ReloadEdit,
                         act_ReloadDelete);
}

void TReloadForm::vstReloadsHeaderClick(const THeaderHit& aHit) {
    list_->HeaderClick(aHit);
}

// The clicked index is ignored: Edit asks the list for the chosen record, just as it does from the
// menu or the keyboard.
void TReloadForm::vstReloadsNodeDblClick(const QModelIndex&) {
    act_ReloadEditExecute();
}

} // namespace cartwell

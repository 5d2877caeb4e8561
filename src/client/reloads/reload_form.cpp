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
#include "client/listtools/list_view.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "core/connection.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr std::string_view kLayoutName = "vstReloads";
constexpr int kStatusPanelWidthPx = 200;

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

TReloadForm::TReloadForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReloadForm"));
    CreateControls();
    FormCreate();
}

TReloadForm::~TReloadForm() {
    FormDestroy();
}

void TReloadForm::CreateControls() {
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    pnl_Client = new QWidget(this);
    pnl_Client->setObjectName(QStringLiteral("pnl_Client"));
    auto* clientLayout = new QVBoxLayout(pnl_Client);
    clientLayout->setContentsMargins(5, 5, 5, 5);
    clientLayout->setSpacing(0);
    formLayout->addWidget(pnl_Client, 1);

    pnl_Filter = new QWidget(pnl_Client);
    pnl_Filter->setObjectName(QStringLiteral("pnl_Filter"));
    pnl_Filter->setFixedHeight(41);
    auto* filterRow = new QHBoxLayout(pnl_Filter);
    filterRow->setContentsMargins(8, 0, 8, 0);
    // Alt+L: Alt+F is the main window's File menu.
    lbl_Filter = new QLabel(QStringLiteral("Fi&lter"), pnl_Filter);
    lbl_Filter->setObjectName(QStringLiteral("lbl_Filter"));
    edt_Filter = new QLineEdit(pnl_Filter);
    edt_Filter->setObjectName(QStringLiteral("edt_Filter"));
    edt_Filter->setFixedWidth(225);
    lbl_Filter->setBuddy(edt_Filter);
    ColourFilterPanel(*pnl_Filter, *edt_Filter);
    auto* findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    findShortcut->setObjectName(QStringLiteral("sc_FocusFilter"));
    connect(findShortcut, &QShortcut::activated, this, Guarded(this, &TReloadForm::focusFilter));
    btn_FilterClear = new QPushButton(QStringLiteral("Clear"), pnl_Filter);
    btn_FilterClear->setObjectName(QStringLiteral("btn_FilterClear"));
    filterRow->addWidget(lbl_Filter);
    filterRow->addWidget(edt_Filter);
    filterRow->addWidget(btn_FilterClear);
    filterRow->addStretch();
    clientLayout->addWidget(pnl_Filter);

    model_ = new TRecordListModel(ReloadColumns(FReloads), this);
    vstReloads = new TListView(model_, pnl_Client);
    vstReloads->setObjectName(QStringLiteral("vstReloads"));
    clientLayout->addWidget(vstReloads, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        statusPanels_[i] = new QLabel(StatusBar1);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFixedWidth(kStatusPanelWidthPx);
        StatusBar1->addWidget(statusPanels_[i]);
    }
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
    SetListCommandKeys(*vstReloads, *pum_Reloads, act_ReloadAdd, act_ReloadEdit, act_ReloadDelete);

    connect(act_ReloadAdd, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadAddExecute));
    connect(act_ReloadEdit, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadEditExecute));
    connect(act_ReloadDelete, &QAction::triggered, this,
            Guarded(this, &TReloadForm::act_ReloadDeleteExecute));
    connect(edt_Filter, &QLineEdit::textChanged, this,
            Guarded(this, &TReloadForm::edt_FilterChange));
    connect(btn_FilterClear, &QPushButton::clicked, this,
            Guarded(this, &TReloadForm::btn_FilterClearClick));
    connect(vstReloads->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded(this, &TReloadForm::vstReloadsChange));
    connect(vstReloads->Header(), &TListHeader::HeaderClick, this,
            Guarded(this, &TReloadForm::vstReloadsHeaderClick));
    connect(vstReloads, &TListView::PopupRequested, this,
            Guarded(this, &TReloadForm::vstReloadsGetPopupMenu));
    OpenColumnChooserOnRequest(*vstReloads);
    connect(vstReloads, &QAbstractItemView::doubleClicked, this,
            Guarded(this, &TReloadForm::vstReloadsNodeDblClick));
}

void TReloadForm::FormCreate() {
    FSortList = std::make_unique<TSortList>();
    LoadLayout(*vstReloads, kLayoutName);
}

// The rows go before the records they point at; the layout is written last, when Config is
// still there (the main window saves and frees it after freeing this page).
void TReloadForm::FormDestroy() {
    model_->Clear();
    FReloads.clear();
    FSortList.reset();
    SaveLayout(*vstReloads, kLayoutName);
}

void TReloadForm::RefreshData() {
    // No row may point at the records the fetch is about to free, not even while the message
    // box below repaints the page.
    model_->Clear();
    if (!FetchReloads()) {
        TMessages::Information(this, QStringLiteral("Error retrieving Reload"));
    }
    LoadTree();
    edt_FilterChange();
    ReselectRecord();
}

bool TReloadForm::FetchReloads() {
    FReloads.clear();
    if (!ReloadSvc) {
        return false;
    }
    return ReloadSvc->ListReloads(FReloads);
}

void TReloadForm::LoadTree() {
    model_->Load(FReloads.size(), [this] { return SearchIndex(FReloads); });
}

// A hidden row loses its selection; the list selects the remembered reload again whenever a
// filter shows it.
void TReloadForm::ApplyFilter(const std::string& aFilter) {
    model_->ApplyFilter(aFilter);
}

void TReloadForm::ReselectRecord() {
    if (FSelectedID > 0) {
        vstReloads->clearSelection();
        for (RowIndex r = 0; r < FReloads.size(); ++r) {
            if (FReloads[r] && FReloads[r]->ID == FSelectedID) {
                vstReloads->SelectRecord(r); // kept while the filter hides it
            }
        }
        return;
    }
    vstReloads->SelectRow(0);
}

TOrmReload* TReloadForm::GetReload(const QModelIndex& aRow) const {
    const int row = aRow.isValid() ? aRow.row() : vstReloads->SelectedRow();
    if (row < 0 || row >= model_->rowCount()) {
        return nullptr;
    }
    return FReloads[model_->RecordAt(row)].get();
}

std::int64_t TReloadForm::GetReloadID(const QModelIndex& aRow) const {
    const TOrmReload* reload = aRow.isValid() ? GetReload(aRow) : nullptr;
    return reload ? reload->ID : 0;
}

void TReloadForm::act_ReloadAddExecute() {
    if (TReload_AddEditDelete::ExecuteAdd(this) == ModalResult::Ok) {
        RefreshData();
    }
}

void TReloadForm::act_ReloadEditExecute() {
    TOrmReload* reload = vstReloads->SelectedCount() > 0 ? GetReload() : nullptr;
    if (reload == nullptr) {
        TMessages::Information(this, QStringLiteral("Please select a record first"));
        return;
    }
    if (TReload_AddEditDelete::ExecuteEdit(this, *reload) == ModalResult::Ok) {
        RefreshData();
        return;
    }
    // The row may have shown the edits of a failed update; it shows the record as restored.
    vstReloads->viewport()->update();
}

void TReloadForm::act_ReloadDeleteExecute() {
    const TOrmReload* reload = vstReloads->SelectedCount() > 0 ? GetReload() : nullptr;
    if (reload == nullptr) {
        TMessages::Information(this, QStringLiteral("Please select a record first"));
        return;
    }
    if (TReload_AddEditDelete::ExecuteDelete(this, *reload) == ModalResult::Ok) {
        RefreshData();
    }
}

void TReloadForm::edt_FilterChange() {
    ApplyFilter(edt_Filter->text().toStdString());
}

void TReloadForm::focusFilter() {
    edt_Filter->setFocus(Qt::ShortcutFocusReason);
    edt_Filter->selectAll();
}

void TReloadForm::btn_FilterClearClick() {
    edt_Filter->setText(QString());
    edt_FilterChange(); // setText sends no change when the box was empty already
}

void TReloadForm::vstReloadsChange() {
    const int row = vstReloads->SelectedRow();
    if (row < 0) {
        return;
    }
    FSelectedID = GetReloadID(model_->index(row, 0));
    statusPanels_[3]->setText(QStringLiteral("Reload ID = %1").arg(FSelectedID));
}

std::int32_t TReloadForm::vstReloadsCompareNodes(RowIndex aRecord1, RowIndex aRecord2) const {
    return CompareRows(aRecord1, aRecord2, *FSortList, model_->SortColumns());
}

QString TReloadForm::vstReloadsGetText(const QModelIndex& aRow, int aColumn) const {
    return model_->CellText(model_->RecordAt(aRow.row()), aColumn);
}

void TReloadForm::vstReloadsGetPopupMenu(const QPoint& aPosition, const QPoint& aGlobalPosition) {
    // Only the rows area has the menu; the header above it has the column chooser.
    if (!vstReloads->viewport()->rect().contains(aPosition)) {
        return;
    }
    const bool oneSelected = vstReloads->SelectedCount() == 1;
    act_ReloadAdd->setEnabled(true);
    act_ReloadEdit->setEnabled(oneSelected);
    act_ReloadDelete->setEnabled(oneSelected);
    pum_Reloads->popup(aGlobalPosition);
}

void TReloadForm::vstReloadsHeaderClick(const THeaderHit& aHit) {
    HandleHeaderClick(*vstReloads, *FSortList, aHit);
}

void TReloadForm::vstReloadsNodeDblClick(const QModelIndex&) {
    act_ReloadEditExecute();
}

} // namespace cartwell

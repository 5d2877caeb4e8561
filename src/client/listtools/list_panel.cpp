/*
 * Builds the filter bar over a list and routes its events: typed text goes to the model's
 * ApplyFilter, and header clicks go to HandleHeaderClick with the sort keys the panel holds. The
 * model is created before the tree that shows it and belongs to the panel as a child.
 * PopupCommands sets the actions from the selection just before the menu opens. AddStatusPanels
 * stands apart and fills a status bar it is given.
 */
#include "client/listtools/list_panel.h"

#include "client/common/error_boundary.h"
#include "client/common/theme.h"
#include "client/listtools/col_chooser.h"

#include <QAction>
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

constexpr int kFilterBarHeightPx = 41;
constexpr int kFilterWidthPx = 225;

} // namespace

TListPanel::TListPanel(std::vector<ListColumn> columns, const QString& treeName, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnl_Filter = new QWidget(this);
    pnl_Filter->setObjectName(QStringLiteral("pnl_Filter"));
    pnl_Filter->setFixedHeight(kFilterBarHeightPx);
    auto* filterRow = new QHBoxLayout(pnl_Filter);
    filterRow->setContentsMargins(8, 0, 8, 0);
    // Alt+L: Alt+F is the window's File menu.
    lbl_Filter = new QLabel(QStringLiteral("Fi&lter"), pnl_Filter);
    lbl_Filter->setObjectName(QStringLiteral("lbl_Filter"));
    edt_Filter = new QLineEdit(pnl_Filter);
    edt_Filter->setObjectName(QStringLiteral("edt_Filter"));
    edt_Filter->setFixedWidth(kFilterWidthPx);
    // The handler uses model, which is created further down, so the box's text must not change
    // before then.
    connect(edt_Filter, &QLineEdit::textChanged, this,
            Guarded(this, &TListPanel::edt_FilterChange));
    lbl_Filter->setBuddy(edt_Filter);
    ColourFilterPanel(*pnl_Filter, *edt_Filter);
    btn_FilterClear = new QPushButton(QStringLiteral("Clear"), pnl_Filter);
    btn_FilterClear->setObjectName(QStringLiteral("btn_FilterClear"));
    connect(btn_FilterClear, &QPushButton::clicked, this,
            Guarded(this, &TListPanel::btn_FilterClearClick));
    filterRow->addWidget(lbl_Filter);
    filterRow->addWidget(edt_Filter);
    filterRow->addWidget(btn_FilterClear);
    filterRow->addStretch();
    column->addWidget(pnl_Filter);

    model = new TRecordListModel(std::move(columns), this);
    tree = new TListView(model, this);
    tree->setObjectName(treeName);
    // Stretch 1 gives the list all the height the fixed filter bar leaves.
    column->addWidget(tree, 1);

    connect(tree->Header(), &TListHeader::HeaderClick, this,
            Guarded(this, &TListPanel::HeaderClick));
    OpenColumnChooserOnRequest(*tree);

    // A QShortcut works window-wide by default, so Ctrl+F also reaches the filter from widgets
    // outside this panel.
    auto* findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    findShortcut->setObjectName(QStringLiteral("sc_FocusFilter"));
    connect(findShortcut, &QShortcut::activated, this, Guarded(this, &TListPanel::FocusFilter));
}

void TListPanel::edt_FilterChange() {
    model->ApplyFilter(edt_Filter->text().toStdString());
}

// When the box held text, ApplyFilter runs twice: textChanged clears the filter, then the direct
// call returns early because nothing is filtered.
void TListPanel::btn_FilterClearClick() {
    edt_Filter->setText(QString());
    edt_FilterChange(); // setText sends no change when the box was empty already
}

void TListPanel::HeaderClick(const THeaderHit& aHit) {
    HandleHeaderClick(*tree, sortList_, aHit);
}

void TListPanel::FocusFilter() {
    edt_Filter->setFocus(Qt::ShortcutFocusReason);
    edt_Filter->selectAll();
}

// The header above the rows has the column chooser instead.
bool TListPanel::InRowsArea(const QPoint& aPosition) const {
    return tree->viewport()->rect().contains(aPosition);
}

// The three actions are dereferenced, so none may be null here, unlike in SetListCommandKeys.
// popup returns while the menu is still open, so the states set here must outlast this call; the
// aboutToHide handler from SetListCommandKeys resets them.
void TListPanel::PopupCommands(QMenu& aPopup, const QPoint& aPosition,
                               const QPoint& aGlobalPosition, QAction* aAdd, QAction* aEdit,
                               QAction* aDelete) {
    if (!InRowsArea(aPosition)) {
        return;
    }
    const bool oneSelected = tree->SelectedCount() == 1;
    aAdd->setEnabled(true);
    aEdit->setEnabled(oneSelected);
    aDelete->setEnabled(oneSelected);
    aPopup.popup(aGlobalPosition);
}

std::vector<QLabel*> AddStatusPanels(QStatusBar& aBar, std::initializer_list<int> aWidthsPx) {
    aBar.setSizeGripEnabled(false);
    std::vector<QLabel*> panels;
    for (const int widthPx : aWidthsPx) {
        auto* panel = new QLabel(&aBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(panels.size()));
        // A negative width leaves the label unfixed with stretch 1: for {120, -1}, StatusPanel0
        // stays 120 pixels wide and StatusPanel1 takes the rest. Several negative widths share
        // that rest.
        if (widthPx >= 0) {
            panel->setFixedWidth(widthPx);
        }
        aBar.addWidget(panel, widthPx >= 0 ? 0 : 1);
        panels.push_back(panel);
    }
    return panels;
}

} // namespace cartwell

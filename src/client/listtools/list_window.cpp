/*
 * Builds the frame of a modal list window and runs its refresh. The constructor stacks menu bar,
 * tool bar, list panel and status bar in one column, then loads the header layout stored under the
 * name that SaveWindowLayout later writes to. AddCommand makes one action per command, and place
 * shows it in the chosen spots. RefreshData fixes the order of the steps that derived windows
 * supply through virtual methods, with FSelectedID carrying the selection across the reload.
 */
#include "client/listtools/list_window.h"

#include "client/common/actions.h"
#include "client/common/error_boundary.h"
#include "client/listtools/header_layout.h"
#include "core/connection.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr int kToolBarHeightPx = 50;
constexpr int kToolButtonPx = 40;
constexpr int kToolPicturePx = 32;

} // namespace

// The steps behind RefreshData are still pure virtual while this runs, so the first fill has to
// wait for the derived window.
TListWindow::TListWindow(QWidget* parent, std::vector<ListColumn> aColumns, const char* aTreeName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      layoutName_(aTreeName) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    mnu_File = MainMenu->addMenu(QStringLiteral("&File"));
    mnu_File->setObjectName(QStringLiteral("mnu_File"));
    mnu_Users = MainMenu->addMenu(QStringLiteral("&Users"));
    mnu_Users->setObjectName(QStringLiteral("mnu_Users"));
    act_Close = MakeAction(this, "act_Close", QStringLiteral("E&xit"), MultiSizeImage::Exit);
    mnu_File->addAction(act_Close);
    column->setMenuBar(MainMenu);

    pnl_ToolBar = new QWidget(this);
    pnl_ToolBar->setObjectName(QStringLiteral("pnl_ToolBar"));
    pnl_ToolBar->setFixedHeight(kToolBarHeightPx);
    auto* toolRow = new QHBoxLayout(pnl_ToolBar);
    toolRow->setContentsMargins(5, 5, 5, 5);
    // The stretch has to stay the last item of the row: it keeps the buttons to the left, and
    // place counts on it.
    toolRow->addStretch();
    column->addWidget(pnl_ToolBar);

    pnl_List = new TListPanel(std::move(aColumns), QString::fromLatin1(aTreeName), this);
    pnl_List->setObjectName(QStringLiteral("pnl_Client"));
    pnl_List->layout()->setContentsMargins(5, 0, 5, 5);
    column->addWidget(pnl_List, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    column->addWidget(StatusBar1);

    pum_List = new QMenu(this);

    connect(act_Close, &QAction::triggered, this, Guarded([this](bool) { close(); }));
    // Needs the panel's tree, so it comes after the panel is built.
    LoadLayout(*pnl_List->tree, layoutName_);
}

QAction* TListWindow::AddCommand(const char* aName, const QString& aCaption,
                                 std::optional<MultiSizeImage> aImage, int aPlaces,
                                 std::function<void()> aHandler) {
    QAction* action = MakeAction(this, aName, aCaption, aImage);
    place(action, aPlaces);
    connect(action, &QAction::triggered, this,
            Guarded([handler = std::move(aHandler)](bool) { handler(); }));
    return action;
}

void TListWindow::place(QAction* aAction, int aPlaces) {
    if (aPlaces & InToolBar) {
        auto* button = new QToolButton(pnl_ToolBar);
        // Swaps the name's first four characters for the button prefix: act_Close would give
        // sbtn_Close.
        button->setObjectName(QStringLiteral("sbtn_") + aAction->objectName().mid(4));
        button->setAutoRaise(true);
        button->setFixedSize(kToolButtonPx, kToolButtonPx);
        button->setIconSize(QSize(kToolPicturePx, kToolPicturePx));
        button->setDefaultAction(aAction);
        // A tool button on its own does not follow its action's visibility.
        connect(aAction, &QAction::changed, button,
                Guarded([button, aAction] { button->setVisible(aAction->isVisible()); }));
        auto* row = static_cast<QHBoxLayout*>(pnl_ToolBar->layout());
        // With two buttons and the stretch, count() is 3, so the new button goes in at index 2 and
        // buttons keep the order in which they were added.
        row->insertWidget(row->count() - 1, button); // before the stretch
    }
    if (aPlaces & InMenu) {
        mnu_Users->addAction(aAction);
    }
    if (aPlaces & InPopup) {
        pum_List->addAction(aAction);
    }
}

void TListWindow::SaveWindowLayout() {
    SaveLayout(*pnl_List->tree, layoutName_);
}

QSize TListWindow::RestoredSize(QWidget* parent) {
    if (parent != nullptr) {
        return parent->window()->size();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
}

bool TListWindow::IsAdministrator() const {
    // With no current user the answer is false, and Role is not read.
    return CurrentUser && CurrentUser->Role == "Administrator";
}

void TListWindow::RefreshData() {
    // Read before Refill, because the selection refers to records of the present load, which
    // Refill replaces.
    FSelectedID = SelectedRecordID();
    Refill();
    Reselect();
    // Nothing was selected before, so the ID of whatever Reselect picked is taken over. A positive
    // ID is left as it was.
    if (FSelectedID <= 0) {
        FSelectedID = SelectedRecordID();
    }
    ShowStatus();
}

} // namespace cartwell

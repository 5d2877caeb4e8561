/*
 * Builds the main window and keeps the data of its current page fresh. The constructor creates
 * actions, menus, tool bar and tab control; FormCreate then applies the user's role, creates the
 * reload page, lets the features hook in and refreshes once. Later refreshes come from F5 or the
 * tool button, from the return of the Users and User Logins dialogs, and from ShowWatcher when the
 * reload tab is shown again; they all go through RefreshActivePage. Destruction disconnects from
 * the server and saves the settings.
 */
#include "client/shell/main_form.h"

#include "client/chargecheck/charge_check.h"
#include "client/common/actions.h"
#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/exchange/reload_exchange.h"
#include "client/printing/reload_printing.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"
#include "client/summary/summary_page.h"
#include "client/update/version_info_form.h"
#include "client/users/user_logs_main.h"
#include "client/users/users_change_password.h"
#include "client/users/users_main.h"
#include "core/connection.h"
#include "core/version_info.h"

#include <functional>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cartwell {

TMainForm* MainForm = nullptr;

namespace {

constexpr QSize kDesignSize(1504, 1100);

// Runs a page's shown-handler when the page is shown. A spontaneous show (the window restored
// from minimised) is not the page being shown. The handler runs once the show is over: a remote
// call's local event loop inside Qt's showing of the children crashes it.
class ShowWatcher final : public QObject {
public:
    ShowWatcher(QObject* parent, std::function<void(QWidget*)> onShow)
        : QObject(parent), onShow_(std::move(onShow)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* page = static_cast<QWidget*>(watched);
            // The watcher is the timer's context object and, as installed below, a child of the
            // page. If the page is destroyed before the timer fires, the call is dropped and the
            // page pointer is not used.
            QTimer::singleShot(0, this, [this, page] { RunGuarded([&] { onShow_(page); }, page); });
        }
        // False lets the page go on to handle its own show event.
        return false;
    }

private:
    std::function<void(QWidget*)> onShow_;
};

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    resize(DefaultSize());
    setWindowIcon(Resources->applicationIcon());
    CreateActions();
    CreateMenus();

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    pnl_ToolBar = new QWidget(client);
    pnl_ToolBar->setObjectName(QStringLiteral("pnl_ToolBar"));
    pnl_ToolBar->setFixedHeight(50);
    auto* toolRow = new QHBoxLayout(pnl_ToolBar);
    toolRow->setContentsMargins(5, 5, 5, 5);
    sbtn_Refresh = new QToolButton(pnl_ToolBar);
    sbtn_Refresh->setObjectName(QStringLiteral("sbtn_Refresh"));
    sbtn_Refresh->setAutoRaise(true);
    sbtn_Refresh->setFixedSize(40, 40);
    sbtn_Refresh->setIconSize(QSize(32, 32));
    // The button takes its icon and tool tip from the action and triggers it when clicked, so it
    // shares one handler with F5. A tool tip of its own has to be set after this call.
    sbtn_Refresh->setDefaultAction(act_SiteRefresh);
    sbtn_Refresh->setToolTip(QStringLiteral("Refresh Data"));
    toolRow->addWidget(sbtn_Refresh);
    toolRow->addStretch();
    column->addWidget(pnl_ToolBar);

    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setIconSize(QSize(16, 16));
    column->addWidget(PageControl1, 1);
    setCentralWidget(client);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);

    // Comes last because it uses the actions, the File menu and the tab control created above.
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
    // Cleared only if it still points here, so destroying one window does not unregister another.
    if (MainForm == this) {
        MainForm = nullptr;
    }
}

// The design size, but never larger than the screen the window opens on.
QSize TMainForm::DefaultSize() const {
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) {
        return kDesignSize;
    }
    // Each dimension is limited on its own: with 1920 x 1040 available, the result is 1504 x 1040.
    return kDesignSize.boundedTo(where->availableGeometry().size());
}

void TMainForm::CreateActions() {
    act_Users_ChangePassword = MakeAction(this, "act_Users_ChangePassword",
                                          QStringLiteral("Change Password"), MultiSizeImage::Key);
    act_Exit = MakeAction(this, "act_Exit", QStringLiteral("E&xit"), MultiSizeImage::Exit);
    act_OpenUsers = MakeAction(this, "act_OpenUsers", QStringLiteral("Users"));
    act_OpenUserLogins = MakeAction(this, "act_OpenUserLogins", QStringLiteral("User Logins"));
    act_About = MakeAction(this, "act_About", QStringLiteral("About"), MultiSizeImage::About);
    act_SiteRefresh = MakeAction(this, "act_SiteRefresh", QString(), MultiSizeImage::Refresh,
                                 QKeySequence(Qt::Key_F5));
    act_SiteRefresh->setToolTip(QStringLiteral("Refresh Data"));
    addAction(act_SiteRefresh); // in no menu, yet F5 works anywhere in the window

    // An action missing from this table does nothing when triggered. The loop below connects each
    // handler through Guarded, so a new one belongs here and not in a connect of its own.
    const std::pair<QAction*, void (TMainForm::*)()> handlers[] = {
        {act_Users_ChangePassword, &TMainForm::act_Users_ChangePasswordExecute},
        {act_OpenUsers, &TMainForm::act_OpenUsersExecute},
        {act_OpenUserLogins, &TMainForm::act_OpenUserLoginsExecute},
        {act_Exit, &TMainForm::act_ExitExecute},
        {act_SiteRefresh, &TMainForm::act_SiteRefreshExecute},
        {act_About, &TMainForm::act_AboutExecute},
    };
    for (const auto& [action, handler] : handlers) {
        connect(action, &QAction::triggered, this, Guarded(this, handler));
    }
}

void TMainForm::CreateMenus() {
    mnu_File = menuBar()->addMenu(QStringLiteral("&File"));
    mnu_File->setObjectName(QStringLiteral("mnu_File"));
    mnu_File->addAction(act_Users_ChangePassword);
    // The features' entries go between these two; a menu shows adjacent separators as one.
    mnu_File->addSeparator();
    // CreatePages hands this one to the features as FileMenuEnd, so the menus must be built before
    // the pages.
    Separator1 = mnu_File->addSeparator();
    Separator1->setObjectName(QStringLiteral("Separator1"));
    mnu_File->addAction(act_Exit);

    mnu_Database = menuBar()->addMenu(QStringLiteral("&Database"));
    mnu_Database->setObjectName(QStringLiteral("mnu_Database"));
    mnu_Database->addAction(act_OpenUsers);
    mnu_Database->addAction(act_OpenUserLogins);

    men_Help = menuBar()->addMenu(QStringLiteral("Help"));
    men_Help->setObjectName(QStringLiteral("men_Help"));
    men_Help->addAction(act_About);
}

void TMainForm::FormCreate() {
    // Needs the actions only, and runs before the first refresh can make a remote call.
    ApplyRoleRights();
    CreatePages();
    SetRoleColours(IsDarkMode());
    PageControl1->setCurrentWidget(tsReloads);
    PageControl1->setTabIcon(PageControl1->indexOf(tsReloads),
                             Resources->il_MultiSize(MultiSizeImage::Reloads));
    // Before the event loop runs: a failure here must show the error box, not end the program.
    RunGuarded([this] { RefreshActivePage(); });
    // Set even when the refresh failed, so the first show does not at once repeat the same
    // failure.
    FCreateRefreshUnshown = true;
}

void TMainForm::ApplyRoleRights() {
    // With no current user the answer is false and the Users entry is hidden. The role must match
    // exactly, including case.
    const bool administrator = CurrentUser && CurrentUser->Role == "Administrator";
    act_OpenUsers->setVisible(administrator);
}

void TMainForm::CreatePages() {
    tsReloads = new QWidget(PageControl1);
    tsReloads->setObjectName(QStringLiteral("tsReloads"));
    PageControl1->insertTab(0, tsReloads, QStringLiteral("Reloads"));
    auto* reloadsLayout = new QVBoxLayout(tsReloads);
    reloadsLayout->setContentsMargins(6, 6, 6, 6);
    ReloadForm = new TReloadForm(tsReloads);
    reloadsLayout->addWidget(ReloadForm);
    // The watcher belongs to the page and goes with it. The index is looked up at the time of the
    // show, because tabs added by features may have moved the page.
    tsReloads->installEventFilter(new ShowWatcher(
        tsReloads, [this](QWidget* page) { TabSheetShow(PageControl1->indexOf(page)); }));

    // Built only now because it refers to ReloadForm and Separator1. The struct itself ends with
    // this function, so a feature must copy out what it needs later.
    const TReloadPageHooks hooks{*ReloadForm, *mnu_File, Separator1, *PageControl1};
    InstallReloadExchange(hooks);
    InstallReloadPrinting(hooks);
    InstallChargeCheck(hooks);
    InstallSummaryPage(hooks);
}

void TMainForm::TabSheetShow(int index) {
    // Cleared before it is set: when index is the reload tab itself, the other order would leave
    // that tab without an icon.
    PageControl1->setTabIcon(PageControl1->indexOf(tsReloads), QIcon());
    PageControl1->setTabIcon(index, Resources->il_MultiSize(MultiSizeImage::Reloads));
    // The create-time refresh fetched the list the first show would fetch again.
    if (std::exchange(FCreateRefreshUnshown, false)) {
        return;
    }
    RefreshActivePage();
}

void TMainForm::RefreshActivePage() {
    // ReloadForm is null once FormDestroy has deleted it. The reload list is fetched only while
    // its tab is the current one.
    if (ReloadForm != nullptr && PageControl1->currentWidget() == tsReloads) {
        ReloadForm->RefreshData();
    }
    RefreshSummaryPage(PageControl1->currentWidget());
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TMainForm::FormShow() {
    const TVersRec version = GetAppVersion();
    const QString user = CurrentUser ? QString::fromStdString(CurrentUser->UserName) : QString();
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the order of the
    // text. The user name comes last, so a "%1" inside it is not replaced by a later call.
    setWindowTitle(QStringLiteral("Cartwell v%1.%2.%3 (Logged in as %4)")
                       .arg(version.Major)
                       .arg(version.Minor)
                       .arg(version.Revision)
                       .arg(user));
}

void TMainForm::FormDestroy() {
    DisconnectFromServer();
    // Deleted here and not left to Qt, which would destroy it with the window's other children,
    // after Config has been saved and reset.
    delete ReloadForm;
    ReloadForm = nullptr;
    if (!Config) {
        return;
    }
    const bool saved = Config->Save("") && !Config->SaveFailed();
    // Taken before the reset below, which destroys the object Location is read from.
    const QString folder = QDir::toNativeSeparators(QString::fromStdString(Config->Location));
    Config.reset();
    // The settings folder may be unwritable for the whole run; a lost setting is said once.
    if (!saved) {
        // The message has no parent because this window is already being destroyed.
        TMessages::Information(
            nullptr, QStringLiteral("The settings could not be saved in %1.").arg(folder));
    }
}

void TMainForm::act_Users_ChangePasswordExecute() {
    TUsers_ChangePassword::Execute(this);
}

void TMainForm::act_OpenUsersExecute() {
    TUsersMain::Execute(this);
    // The current page is fetched again after the dialog returns, whatever was done in it.
    RefreshActivePage();
}

void TMainForm::act_OpenUserLoginsExecute() {
    TUserLogsMain::Execute(this);
    RefreshActivePage();
}

void TMainForm::act_ExitExecute() {
    // Takes the same way out as the window's close box.
    close();
}

void TMainForm::act_SiteRefreshExecute() {
    RefreshActivePage();
}

void TMainForm::act_AboutExecute() {
    TfrmVersionInfo::Execute(this);
}

} // namespace cartwell

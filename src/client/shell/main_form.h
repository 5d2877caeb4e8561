#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace cartwell {

class TReloadForm;

// The frame: refresh button, menus, the page control with the Reloads page, status bar.
// Every other window opens modally from its menu.
class TMainForm final : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void RefreshActivePage();
    // The size the window has when it is not maximised.
    QSize DefaultSize() const;

    QAction* act_Users_ChangePassword;
    QAction* act_Exit;
    QAction* act_OpenUsers;
    QAction* act_OpenUserLogins;
    QAction* act_About;
    QAction* act_SiteRefresh;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void CreateActions();
    void CreateMenus();
    void ApplyRoleRights();
    void CreatePages();
    void TabSheetShow(int index);
    void act_Users_ChangePasswordExecute();
    void act_OpenUsersExecute();
    void act_OpenUserLoginsExecute();
    void act_ExitExecute();
    void act_SiteRefreshExecute();
    void act_AboutExecute();

    QWidget* pnl_ToolBar = nullptr;
    QToolButton* sbtn_Refresh = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* mnu_File = nullptr;
    QAction* Separator1 = nullptr;
    QMenu* mnu_Database = nullptr;
    QMenu* men_Help = nullptr;
    QWidget* tsReloads = nullptr;
    TReloadForm* ReloadForm = nullptr;
    // The create-time refresh ran and the page has not been shown since.
    bool FCreateRefreshUnshown = false;
};

extern TMainForm* MainForm;

} // namespace cartwell

/*
 * Checks what the main window offers each role, when it fetches the reload list, what its child
 * windows do to that list, how it reports settings it could not save, and its size. The role tests
 * run the whole client against a reference server and take a snapshot from a callback, because the
 * run has ended by the time they can compare. The other tests create the form themselves over
 * services in memory, whose call counter tells how often the list was fetched. There the fixture
 * signs in first, since creating the form already fetches the list.
 */
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/reloads/reload_form.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/main_form.h"
#include "client/shell/startup.h"
#include "client/users/user_logs_main.h"
#include "client/users/users_main.h"
#include "client/users/users_test_support.h"
#include "core/connection.h"

#include <fstream>

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

namespace cartwell::test {
namespace {

// Adds an active account, password "pw-" + its name, through the administrator's connection.
void addUser(const std::string& userName, const std::string& role) {
    // A failed sign-in ends the helper here, before an account is added over a missing connection.
    // The disconnect at the end leaves the client run to sign in on its own, as the new user.
    ASSERT_NO_FATAL_FAILURE(SignInAs(kAdminUser, kAdminPassword));
    AddUser(userName, role, true);
    DisconnectFromServer();
}

// Holds copies of the states, as the window is not there to ask once the run is over. Everything
// starts as false, so if the window never appears, the checks that expect true fail.
struct MenuSeen {
    bool usersVisible = false;
    bool loginsVisible = false;
    bool changePasswordVisible = false;
    bool aboutVisible = false;
    bool exitEnabled = false;
    bool usersEnabled = false;
    bool loginsEnabled = false;
    bool changePasswordEnabled = false;
    QString tab;
};

// Signs in as the user and notes what the main window offers.
MenuSeen signInAndLook(const QString& user, const QString& password) {
    MenuSeen seen;
    AnswerNext<TUsers_Login>([user, password](TUsers_Login* login) {
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_UserName"), user);
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_Password"), password);
        QTest::keyClick(login, Qt::Key_Return);
    });
    // Queued before RunCartwell, which blocks. Triggering Exit as the last step ends the run, so
    // the reference to seen stays valid for as long as the callback can use it.
    WhenReady([] { return MainForm != nullptr && MainForm->isVisible(); },
              [&seen] {
                  seen.usersVisible = MainForm->act_OpenUsers->isVisible();
                  seen.loginsVisible = MainForm->act_OpenUserLogins->isVisible();
                  seen.changePasswordVisible = MainForm->act_Users_ChangePassword->isVisible();
                  seen.aboutVisible = MainForm->act_About->isVisible();
                  seen.exitEnabled = MainForm->act_Exit->isEnabled();
                  seen.usersEnabled = MainForm->act_OpenUsers->isEnabled();
                  seen.loginsEnabled = MainForm->act_OpenUserLogins->isEnabled();
                  seen.changePasswordEnabled = MainForm->act_Users_ChangePassword->isEnabled();
                  auto* pages = MainForm->findChild<QTabWidget*>("PageControl1");
                  seen.tab = pages->tabText(pages->currentIndex());
                  MainForm->act_Exit->trigger();
              });
    RunCartwell(static_cast<TApplication&>(*qApp));
    return seen;
}

struct RoleCase {
    const char* role;
    bool seesUsers;
};

class MainFormRoleTest : public ::testing::TestWithParam<RoleCase> {};

TEST_P(MainFormRoleTest, OnlyAnAdministratorSeesTheUsersEntry) {
    ClientEnvironment env;
    // A fatal assertion inside addUser returns only from addUser. The wrapper stops this test as
    // well, which would otherwise try to sign in to an account that does not exist.
    ASSERT_NO_FATAL_FAILURE(addUser("carol", GetParam().role));
    const MenuSeen seen = signInAndLook("carol", "pw-carol");
    EXPECT_EQ(seen.usersVisible, GetParam().seesUsers);
    EXPECT_TRUE(seen.loginsVisible);
    EXPECT_TRUE(seen.changePasswordVisible);
    EXPECT_TRUE(seen.aboutVisible);
    EXPECT_TRUE(seen.exitEnabled);
    // Only an entry both visible and enabled counts as offered, so a hidden entry that is still
    // enabled passes for the roles without access.
    EXPECT_EQ(seen.usersEnabled && seen.usersVisible, GetParam().seesUsers);
    EXPECT_TRUE(seen.loginsEnabled);
    EXPECT_TRUE(seen.changePasswordEnabled);
    EXPECT_EQ(seen.tab, "Reloads");
}

// "administrator" in lower case gets no Users entry, so the role name is matched with its case.
// That row has its own test name, as two names differing only in case are easily confused.
INSTANTIATE_TEST_SUITE_P(Roles, MainFormRoleTest,
                         ::testing::Values(RoleCase{"Administrator", true},
                                           RoleCase{"administrator", false},
                                           RoleCase{"Reader", false}, RoleCase{"User", false}),
                         [](const auto& info) {
                             std::string name = info.param.role;
                             return name == "administrator" ? std::string("LowerCaseAdministrator")
                                                            : name;
                         });

// Counts the show events Qt sends a page when its window comes back from minimised.
class SpontaneousShows final : public QObject {
public:
    int count = 0;

protected:
    // An event is spontaneous when it comes from the window system, as on a restore, and not when
    // the program calls show() or switches tabs. Returning false passes the event on to the page,
    // so watching changes nothing.
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Show && event->spontaneous() ? 1 : 0;
        return false;
    }
};

// A signed-in client over services in memory, the main window made by each test.
class MainFormWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        server.addReloads({"9mm", ".308 Win", "6.5 Creedmoor"});
        server.signIn();
    }

    // The fixture, and the server with it, is new for each test, so the count starts from zero.
    int listCalls() const { return server.calls("ReloadService.ListReloads"); }
    static int shownRows(const TMainForm& form) {
        return form.findChild<TReloadForm*>()->vstReloads->model()->rowCount();
    }

    TempConfig config;
    MemoryServer server;
};

TEST_F(MainFormWindowTest, OneFetchAtStartUpNoneOnRestoreOneOnF5AndOneWhenTheTabIsShown) {
    TMainForm form;
    form.showMaximized();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QApplication::processEvents(); // the first show's handler
    EXPECT_EQ(listCalls(), 1);     // the create-time refresh serves the first show
    EXPECT_EQ(shownRows(form), 3);

    auto* page = FindChild<QWidget>(&form, "tsReloads");
    SpontaneousShows restored;
    page->installEventFilter(&restored);
    form.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return form.isMinimized(); }));
    form.showMaximized();
    // Waits until the page has received the restore's show event. Without that, an unchanged count
    // of 1 could just mean that the event had not arrived yet.
    ASSERT_TRUE(WaitFor([&] { return restored.count > 0; }));
    EXPECT_EQ(listCalls(), 1);
    page->removeEventFilter(&restored);

    // A shortcut works only in the active window, and minimising took the activation away.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_EQ(listCalls(), 2);

    // Another page in front and the reloads page back, as the user switches tabs.
    auto* pages = FindChild<QTabWidget>(&form, "PageControl1");
    // addTab returns the new page's index, and the tab widget takes ownership of the page.
    // Bringing the reloads page back shows it from within the program, and that must fetch: the
    // count goes 1 after start-up, 1 after the restore, 2 after F5 and 3 here.
    pages->setCurrentIndex(pages->addTab(new QWidget, QStringLiteral("Other")));
    pages->setCurrentWidget(page);
    EXPECT_TRUE(WaitFor([&] { return listCalls() == 3; }));
    EXPECT_EQ(shownRows(form), 3);
}

// Each window opens over the main window, maximised and modal; closing it lists the reloads
// again.
TEST_F(MainFormWindowTest, ClosingTheUserListOrTheLoginLogReloadsThePage) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    // Fetches made while opening the form are left out by counting from here: one more is expected
    // after the first window closes, two after the second.
    const int before = listCalls();
    struct Opened {
        QWidget* parent = nullptr;
        bool maximised = false;
        bool modal = false;
    };
    // Builds the callback for either window through their common base. The state is noted before
    // act_Close is triggered, while the window is still open. The inner reference is to the
    // caller's Opened, which outlives the call.
    const auto closeWhenShown = [](Opened& opened) {
        return [&opened](TListWindow* window) {
            opened = {window->parentWidget(), window->isMaximized(), window->isModal()};
            window->act_Close->trigger();
        };
    };

    Opened users;
    AnswerNext<TUsersMain>(closeWhenShown(users));
    // The window is modal, so trigger() returns only after the callback has closed it, and the
    // counts can be read at once.
    form.act_OpenUsers->trigger();
    EXPECT_EQ(server.calls("UserService.ListUsers"), 1);
    EXPECT_EQ(listCalls(), before + 1);
    EXPECT_EQ(users.parent, &form);
    EXPECT_TRUE(users.maximised);
    EXPECT_TRUE(users.modal);

    Opened logs;
    AnswerNext<TUserLogsMain>(closeWhenShown(logs));
    form.act_OpenUserLogins->trigger();
    EXPECT_EQ(server.calls("UserLogsService.ListUserLogs"), 1);
    EXPECT_EQ(listCalls(), before + 2);
    EXPECT_EQ(logs.parent, &form);
    EXPECT_TRUE(logs.maximised);
}

class MainFormSettingsTest : public MainFormWindowTest,
                             public ::testing::WithParamInterface<bool> {};

// An unwritable settings folder (a path under a plain file, which holds for root too): the run
// goes on as usual, the reload layout and the settings are lost at the end, and that is said
// once, after the window has gone.
TEST_P(MainFormSettingsTest, ALostSettingIsSaidAtExit) {
    const bool writable = GetParam();
    const std::filesystem::path blocker = config.LayoutFile("blocker");
    // The temporary stream is closed at the end of the statement, so the file exists before any
    // path below it is tried.
    std::ofstream(blocker) << "a file where the settings folder should be";
    const std::string location = writable ? Config->Location : blocker.string() + "/";
    // Set before the form is created, so that the run uses this folder throughout. The writable
    // case puts the same value back.
    Config->Location = location;
    TMessages::ClearShownTexts();
    {
        // The inner scope sets the moment of destruction: the settings are saved when the form
        // goes, so the checks on the result have to stand after the brace.
        TMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(shownRows(form), 3);
        AnswerNext<TUsersMain>([](TListWindow* window) { window->act_Close->trigger(); });
        form.act_OpenUsers->trigger();
        EXPECT_EQ(server.calls("UserService.ListUsers"), 1);
        EXPECT_TRUE(TMessages::ShownTexts().isEmpty());
        // Queued last because the box is due only when the form is destroyed. Up to this point no
        // box may have appeared, even with the unwritable folder.
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
    }
    // The global is gone with the form, which is why the folder was copied into location:
    // Config->Location can no longer be read.
    EXPECT_FALSE(Config);
    if (writable) {
        EXPECT_TRUE(TMessages::ShownTexts().isEmpty());
        EXPECT_TRUE(std::filesystem::exists(location + "Config.json"));
        TMessages::ClearShownTexts();
    } else {
        // The folder appears in the box with the platform's own separators, so the expected text
        // is converted too. A list of one entry also means that it is said once.
        EXPECT_EQ(
            TMessages::ShownTexts(),
            QStringList{QStringLiteral("The settings could not be saved in %1.")
                            .arg(QDir::toNativeSeparators(QString::fromStdString(location)))});
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, MainFormSettingsTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Writable" : "UnderAFile");
});

TEST_F(MainFormWindowTest, TheDesignSizeIsClampedToTheScreen) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QSize available = form.screen()->availableGeometry().size();
    // boundedTo takes the smaller value for each side separately: with 1280 x 1024 available, the
    // design size of 1504 x 1100 becomes 1280 x 1024.
    EXPECT_EQ(form.DefaultSize(), QSize(1504, 1100).boundedTo(available));
    // The reload page's status panels set the least width; the height has room to give.
    EXPECT_EQ(form.width(), std::max(available.width(), form.minimumSizeHint().width()));
    EXPECT_EQ(form.height(), available.height());
}

} // namespace
} // namespace cartwell::test

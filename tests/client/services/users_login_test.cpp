/*
 * Drives the login dialog through whole client runs and through direct calls to its Execute, then
 * checks what each sign-in left behind: the window caption, the settings file, the login log and
 * the client's globals. Both RunCartwell and Execute block until the user is done, so each test
 * first queues a callback with AnswerNext or WhenReady and then makes the blocking call. The
 * callback plays the user from inside it and hands results back through locals captured by
 * reference. Config, Resources, MainForm, CurrentUser and the server endpoint are process-wide, so
 * what one test leaves in them is there for the next.
 */
#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/gui_test_support.h"
#include "client/modal_result_print.h"
#include "client/reloads/message_box_guard.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/main_form.h"
#include "client/shell/startup.h"
#include "core/connection.h"
#include "core/password_hash.h"
#include "support/pg_test_schema.h"
#include "support/reference_server.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace cartwell::test {
namespace {

// The cast is unchecked: the test program must have created its application object as a
// TApplication.
TApplication& app() {
    return static_cast<TApplication&>(*qApp);
}

// Both fields are cleared first because the dialog can open with a remembered user name in it, and
// typed keys would be added to that text.
void typeCredentials(TUsers_Login* login, const QString& user, const QString& password) {
    auto* name = FindChild<QLineEdit>(login, "edt_UserName");
    name->clear();
    QTest::keyClicks(name, user);
    auto* pass = FindChild<QLineEdit>(login, "edt_Password");
    pass->clear();
    QTest::keyClicks(pass, password);
}

// Closes the main window once it is up, after noting its caption.
void closeMainWindowWhenShown(QString& caption) {
    // Call this before RunCartwell, which comes back only after the window has closed. The caption
    // is written through a reference during that run, so the caller's string has to outlive it.
    // MainForm is null until start-up creates the window, hence the null test ahead of isVisible.
    WhenReady([] { return MainForm != nullptr && MainForm->isVisible(); },
              [&caption] {
                  caption = MainForm->windowTitle();
                  MainForm->close();
              });
}

TEST(UsersLoginTest, SignInRecordsTheLoginAndRemembersTheUser) {
    ClientEnvironment env;
    AnswerNext<TUsers_Login>([](TUsers_Login* login) {
        EXPECT_EQ(login->windowTitle(), "Cartwell Login v0.1.6");
        EXPECT_EQ(login->minimumSize(), QSize(392, 167));
        EXPECT_EQ(login->size(), QSize(392, 167)); // it opens at its minimum
        typeCredentials(login, "admin", "s3cret-Pass");
        QTest::keyClick(login, Qt::Key_Return); // Enter presses Ok
    });
    QString caption;
    closeMainWindowWhenShown(caption);

    RunCartwell(app());

    EXPECT_EQ(caption, "Cartwell v0.1.6 (Logged in as admin)");
    // A second TConfig loads the file from disk, so the checks see what was written and not what
    // the client held in memory. The folder is passed with its trailing slash. VAT is compared as
    // a scaled integer, 15 times kScale, which avoids rounding.
    TConfig saved(env.configFile().parent_path().string() + "/", "Config.json");
    saved.Load();
    EXPECT_EQ(saved.LastUser, "admin");
    EXPECT_EQ(saved.VAT.scaled, 15 * Currency::kScale);

    // The client run is over, so the log is read over a connection of the test's own. Exactly one
    // row is expected, which also shows that connecting this way records no login.
    ASSERT_TRUE(ConnectToServer());
    TOrmUserLogsObjArray logs;
    ASSERT_TRUE(UserLogsSvc->ListUserLogs(50, logs));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->UserName, "admin");
    EXPECT_EQ(logs[0]->Name, "Admin");
    EXPECT_EQ(logs[0]->ClientVer, "0.1.6.0");
}

// Two reference servers on one PostgreSQL database; the client signs in through the one the
// parameter names, and the other sees the login it recorded.
class UsersLoginTwoServersTest : public ::testing::TestWithParam<int> {};

TEST_P(UsersLoginTwoServersTest, SignsInThroughEitherServerAndTheOtherSeesTheLogin) {
    // Without a PostgreSQL cluster the test is skipped, not failed.
    const auto cluster = TestPostgresCluster();
    if (!cluster) {
        GTEST_SKIP() << kNoPostgresCluster;
    }
    // Locals are destroyed in reverse order, so both servers are gone before the schema they
    // share, and the second server before its folder.
    PgTestSchema schema(*cluster);
    ClientEnvironment env(schema.target());
    TempDir otherFolder;
    ReferenceServer::Options otherOptions{otherFolder.path()};
    otherOptions.database = schema.target();
    ReferenceServer other(otherOptions);
    ReferenceServer* servers[] = {&env.server(), &other};
    // Parameter 0 signs in through the environment's server and 1 through the other. Further down,
    // 1 - GetParam() picks the opposite one: 0 gives 1, and 1 gives 0.
    ServerEndpointInUse() = ServerEndpoint{"127.0.0.1", servers[GetParam()]->portText()};

    AnswerNext<TUsers_Login>([](TUsers_Login* login) {
        typeCredentials(login, "admin", "s3cret-Pass");
        QTest::keyClick(login, Qt::Key_Return);
    });
    QString caption;
    closeMainWindowWhenShown(caption);
    RunCartwell(app());
    EXPECT_EQ(caption, "Cartwell v0.1.6 (Logged in as admin)");

    // The connection to the first server is dropped before the endpoint changes, so the log is
    // read through the server that did not handle the sign-in.
    DisconnectFromServer();
    ServerEndpointInUse() = ServerEndpoint{"127.0.0.1", servers[1 - GetParam()]->portText()};
    ASSERT_TRUE(ConnectToServer());
    TOrmUserLogsObjArray logs;
    ASSERT_TRUE(UserLogsSvc->ListUserLogs(50, logs));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->UserName, "admin");
}

INSTANTIATE_TEST_SUITE_P(Servers, UsersLoginTwoServersTest, ::testing::Values(0, 1),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("First") : std::string("Second");
                         });

TEST(UsersLoginTest, RememberedUserIsFilledInAndFocusGoesToThePassword) {
    ClientEnvironment env;
    // Execute is called here without RunCartwell, so the test creates the globals that the dialog
    // reads.
    Resources = std::make_unique<TResources>();
    Config = std::make_unique<TConfig>(env.home().string() + "/", "Config.json");
    Config->LastUser = "ann";
    bool filled = false;
    bool passwordFocused = false;
    AnswerNext<TUsers_Login>([&](TUsers_Login* login) {
        filled = FindChild<QLineEdit>(login, "edt_UserName")->text() == "ann";
        // Focus may arrive only after the dialog is up, so the event loop gets up to two seconds.
        // The outcome is read again on the next line, and a time-out then shows as a failed
        // expectation after the dialog has closed.
        WaitFor([&] { return FindChild<QLineEdit>(login, "edt_Password")->hasFocus(); }, 2s);
        passwordFocused = FindChild<QLineEdit>(login, "edt_Password")->hasFocus();
        QTest::keyClick(login, Qt::Key_Escape);
    });
    EXPECT_EQ(TUsers_Login::Execute(), ModalResult::Cancel); // Escape cancels
    EXPECT_TRUE(filled);
    EXPECT_TRUE(passwordFocused);
    // The global would otherwise keep "ann" and this test's folder for the tests that follow.
    Config.reset();
}

// One row of the Enter test: the suffix of the test's name, the object name of the widget that has
// the focus when Enter is pressed, and the result Execute must return.
struct EnterCase {
    const char* name;
    const char* focused;
    ModalResult result;
};

class UsersLoginEnterTest : public ::testing::TestWithParam<EnterCase> {};

// With good credentials typed, Enter signs in from the fields and from Ok, but cancels on a
// focused Cancel.
TEST_P(UsersLoginEnterTest, EnterPressesTheFocusedButtonOrElseOk) {
    const EnterCase& c = GetParam();
    ClientEnvironment env;
    Resources = std::make_unique<TResources>();
    bool focused = false;
    AnswerNext<TUsers_Login>([&](TUsers_Login* login) {
        typeCredentials(login, "admin", "s3cret-Pass");
        QWidget* target = FindChild<QWidget>(login, c.focused);
        target->setFocus(Qt::TabFocusReason);
        focused = WaitFor([target] { return target->hasFocus(); }, 2s);
        QTest::keyClick(target, Qt::Key_Return);
        // Execute returns only when the dialog closes. If Enter did not close it, the failure is
        // recorded and the dialog closed by hand, so that the test fails and does not hang.
        if (login->isVisible()) {
            ADD_FAILURE() << "Enter left the dialog open";
            login->close();
        }
    });
    EXPECT_EQ(TUsers_Login::Execute(nullptr), c.result);
    EXPECT_TRUE(focused);
    // Compares two truths: after Ok there must be a current user with a positive ID, after Cancel
    // there must not. The null test comes first because a cancelled login may leave no user at
    // all.
    EXPECT_EQ(CurrentUser != nullptr && CurrentUser->ID > 0, c.result == ModalResult::Ok);
    DisconnectFromServer();
}

INSTANTIATE_TEST_SUITE_P(Keys, UsersLoginEnterTest,
                         ::testing::Values(EnterCase{"InUserName", "edt_UserName", ModalResult::Ok},
                                           EnterCase{"InPassword", "edt_Password", ModalResult::Ok},
                                           EnterCase{"OnOk", "btn_Ok", ModalResult::Ok},
                                           EnterCase{"OnCancel", "btn_Cancel",
                                                     ModalResult::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null password and an empty one differ: "" is typed and sent with Ok, while nullptr presses
// Cancel. The messages are listed in the order they appear.
struct RejectedCase {
    const char* name;
    const char* user;
    const char* password; // nullptr: press Cancel instead of signing in
    std::vector<QString> expectedMessages;
};

class UsersLoginRejectedTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(UsersLoginRejectedTest, EndsTheProgramWithoutWritingSettings) {
    const RejectedCase& c = GetParam();
    ClientEnvironment env;
    MessageBoxGuard unexpectedBox;
    // Every message box that shows is answered with OK.
    for (std::size_t i = 0; i < c.expectedMessages.size(); ++i) {
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
    }
    AnswerNext<TUsers_Login>([&](TUsers_Login* login) {
        if (c.password == nullptr) {
            FindChild<QPushButton>(login, "btn_Cancel")->click();
            return;
        }
        typeCredentials(login, QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        FindChild<QPushButton>(login, "btn_Ok")->click();
    });

    EXPECT_EQ(RunCartwell(app()), 0);

    const QStringList shown = TMessages::ShownTexts();
    // Comparing whole lists checks text, order and number at once, so an additional box fails the
    // test too.
    EXPECT_EQ(std::vector<QString>(shown.begin(), shown.end()), c.expectedMessages);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_FALSE(std::filesystem::exists(env.configFile()));
    EXPECT_EQ(Config, nullptr);
    EXPECT_EQ(RestClient, nullptr);
}

// The account is named "admin", so "Admin" with the right password must be refused: user names are
// case-sensitive. A refused sign-in shows two boxes, a plain Cancel only the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsersLoginRejectedTest,
    ::testing::Values(
        RejectedCase{
            "WrongPassword", "admin", "wrong", {"Invalid Username or Password", "Login Cancelled"}},
        RejectedCase{"UserNameInOtherCase",
                     "Admin",
                     "s3cret-Pass",
                     {"Invalid Username or Password", "Login Cancelled"}},
        RejectedCase{
            "EmptyNameAndPassword", "", "", {"Invalid Username or Password", "Login Cancelled"}},
        RejectedCase{"Cancelled", "admin", nullptr, {"Login Cancelled"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsersLoginTest, ServerDownShowsTheErrorAndASecondOkSignsIn) {
    ClientEnvironment env;
    env.server().stop();
    QString errorText;
    QString caption;
    MessageBoxGuard unexpectedBox;
    AnswerNext<TUsers_Login>([&](TUsers_Login* login) {
        // The answer is queued before the click because click() runs the handler at once: the
        // error box has been shown and answered by the time it returns. With no box, value(0)
        // yields an empty string and the check on the text fails without a crash.
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        typeCredentials(login, "admin", "s3cret-Pass");
        FindChild<QPushButton>(login, "btn_Ok")->click();
        errorText = TMessages::ShownTexts().value(0);
        // The error box is gone and the dialog still there; the server comes up and Ok is
        // pressed again.
        env.server().start();
        // The credentials are not typed again, so this also checks that the failed attempt left
        // both fields as they were.
        FindChild<QPushButton>(login, "btn_Ok")->click();
    });
    closeMainWindowWhenShown(caption);

    RunCartwell(app());

    EXPECT_TRUE(
        errorText.startsWith("IUserService interface or REST routing not supported by server ["))
        << errorText.toStdString();
    EXPECT_TRUE(errorText.endsWith(
        "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."));
    EXPECT_EQ(caption, "Cartwell v0.1.6 (Logged in as admin)");
}

} // namespace
} // namespace cartwell::test

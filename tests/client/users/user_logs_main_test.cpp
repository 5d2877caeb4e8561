/*
 * Tests the window that lists recorded sign-ins: its limit, filter, deletion and the rights to
 * delete. SetUp stores more entries than the window loads at first, and each test then calls
 * open() itself, so it can sign in as someone else beforehand. Results are read on two sides,
 * through the window's model for what is shown and directly from the service for what is stored.
 */
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/users/user_logs_limit.h"
#include "client/users/user_logs_main.h"
#include "client/users/users_test_support.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

namespace cartwell::test {
namespace {

// Ten more than the window's starting limit of 50, so the tests can tell a limited list from a
// complete one.
constexpr int kSignIns = 60;
constexpr const char* kBetaVersion = "2.1.0.7-Beta";

// Sixty recorded sign-ins, every third made with a beta client.
class UserLogsMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        SignInAs(kAdminUser, kAdminPassword);
        for (int i = 0; i < kSignIns; ++i) {
            TOrmUserLogs entry;
            entry.UserName = i % 2 == 0 ? "ann1" : "bob";
            entry.Name = i % 2 == 0 ? "Ann" : "Bob";
            entry.Surname = "Smith";
            // i = 0, 3, 6 up to 57 get the beta version, 20 of the 60, spread over both users.
            entry.ClientVer = i % 3 == 0 ? kBetaVersion : "1.9.3.0";
            // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
            // incomplete set of entries.
            ASSERT_GT(UserLogsSvc->CreateEntry(entry), 0);
        }
    }
    void TearDown() override {
        // The window goes first, while the connection it was opened with still exists.
        window.reset();
        DisconnectFromServer();
        // The shown texts outlive a single test, and the deletion test counts them exactly.
        TMessages::ClearShownTexts();
    }

    void open() {
        window = std::make_unique<TUserLogsMain>();
        // The height leaves room for the rows the tests click. A row outside the viewport could
        // not be hit at its visualRect.
        window->resize(1000, 1400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    TRecordListModel* model() const { return window->vstUserLogs->ListModel(); }
    TOrmUserLogs* logAt(int row) const { return window->GetNodeLog(model()->index(row, 0)); }
    QString panel(int index) const {
        return FindChild<QLabel>(window->StatusBar1, index == 0 ? "StatusPanel0" : "StatusPanel1")
            ->text();
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = window->vstUserLogs->visualRect(model()->index(row, 1));
        QTest::mouseClick(window->vstUserLogs->viewport(), Qt::LeftButton, modifiers,
                          cell.center());
    }
    // QTest::mouseClick delivers only the press and the release. The context menu event that a
    // real right click brings along is therefore sent by hand, with the same point in local and in
    // screen coordinates.
    void rightClickRow(int row) {
        QWidget* rows = window->vstUserLogs->viewport();
        const QPoint at = window->vstUserLogs->visualRect(model()->index(row, 1)).center();
        QTest::mouseClick(rows, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &event);
    }
    static std::set<TID> storedIDs() {
        TOrmUserLogsObjArray all;
        // Asks the service with a limit far above the 60 entries, so the result does not depend on
        // the window's own limit.
        EXPECT_TRUE(UserLogsSvc->ListUserLogs(1000, all));
        std::set<TID> ids;
        for (const auto& entry : all) {
            ids.insert(entry->ID);
        }
        return ids;
    }
    // Goes through the model's rows, so it counts only what the limit and the filter let through.
    int betaRows() const {
        int count = 0;
        for (int row = 0; row < model()->rowCount(); ++row) {
            count += logAt(row)->ClientVer == kBetaVersion ? 1 : 0;
        }
        return count;
    }

    ClientEnvironment env;
    TempConfig config;
    std::unique_ptr<TUserLogsMain> window;
};

TEST_F(UserLogsMainTest, ShowsFiftyOfSixtySignInsWithTheLimitAndTheCount) {
    open();
    EXPECT_EQ(window->windowTitle(), "Login Logs");
    EXPECT_EQ(window->Limit(), 50);
    EXPECT_EQ(model()->rowCount(), 50);
    EXPECT_EQ(panel(0), "Limit 50");
    EXPECT_EQ(panel(1), "Login records = 50");
    const std::vector<QString> headers{"ID",      "User Name",   "Name",
                                       "Surname", "Client Vers", "Login Time"};
    for (int column = 0; column < model()->columnCount(); ++column) {
        EXPECT_EQ(model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    }
    EXPECT_EQ(model()->index(0, 5).data().toString(),
              QString::fromStdString(logAt(0)->CreatedOnText()));
}

TEST_F(UserLogsMainTest, FiltersOnPartOfAClientVersionInEitherLetterCase) {
    open();
    // Counted and not calculated: 20 of the 60 entries are beta ones, but how many are among the
    // 50 loaded depends on which ten the limit leaves out.
    const int betas = betaRows();
    // With no beta rows, or with nothing else, the filter could do nothing and still pass.
    ASSERT_GT(betas, 0);
    ASSERT_LT(betas, 50);
    for (const QString& typed : {QStringLiteral("0.7-beta"), QStringLiteral("0.7-BETA")}) {
        SCOPED_TRACE(typed.toStdString());
        // Empties the box, or the second text would be appended to the first.
        window->pnl_List->btn_FilterClearClick();
        QTest::keyClicks(window->pnl_List->edt_Filter, typed);
        // The two checks belong together: the number of rows is right, and every one of them is a
        // beta row.
        EXPECT_EQ(model()->rowCount(), betas);
        EXPECT_EQ(betaRows(), betas);
    }
    window->pnl_List->btn_FilterClearClick();
    EXPECT_EQ(model()->rowCount(), 50);
}

TEST_F(UserLogsMainTest, AnAdministratorDeletesTheTwoSelectedRowsAfterConfirming) {
    open();
    clickRow(3);
    clickRow(7, Qt::ControlModifier);
    ASSERT_EQ(window->vstUserLogs->SelectedCount(), 2);
    // The IDs are copied now, because after the deletion the same row numbers stand for other
    // entries.
    const std::set<TID> chosen{logAt(3)->ID, logAt(7)->ID};

    // The refusal comes first and must leave both the entries and the selection as they are, since
    // the second trigger deletes the same two rows.
    TMessages::SetNextAnswer(TMessages::Answer::No);
    window->act_Delete->trigger();
    EXPECT_EQ(storedIDs().size(), static_cast<std::size_t>(kSignIns));

    TMessages::SetNextAnswer(TMessages::Answer::Yes);
    window->act_Delete->trigger();
    const std::set<TID> left = storedIDs();
    EXPECT_EQ(left.size(), static_cast<std::size_t>(kSignIns - 2));
    for (const TID id : chosen) {
        EXPECT_FALSE(left.contains(id));
    }
    // 58 entries are left, still more than the limit, so the list fills up to 50 again.
    EXPECT_EQ(model()->rowCount(), 50);
    for (int row = 0; row < model()->rowCount(); ++row) {
        EXPECT_FALSE(chosen.contains(logAt(row)->ID));
    }
    EXPECT_EQ(TMessages::ShownTexts().size(), 2); // the two questions, no error
}

TEST_F(UserLogsMainTest, ForAUserDeleteDisappearsAtTheFirstRightClickAndDeletesNothing) {
    AddUser("uma", "User", true);
    DisconnectFromServer();
    SignInAs("uma", "pw-uma");
    open();
    auto* button = FindChild<QToolButton>(window.get(), "sbtn_Delete");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(window->act_Delete->isVisible());
    EXPECT_TRUE(button->isVisible());
    // The action is still visible at this point, yet triggering it must not remove any of the 60
    // entries.
    window->act_Delete->trigger();
    EXPECT_EQ(storedIDs().size(), static_cast<std::size_t>(kSignIns));

    rightClickRow(2);
    ASSERT_TRUE(WaitFor([&] { return window->pum_List->isVisible(); }));
    EXPECT_FALSE(window->act_Delete->isVisible());
    EXPECT_TRUE(window->act_SetLimit->isVisible());
    window->pum_List->hide();
    // Checked again with the menu closed: the action stays hidden and takes the tool button with
    // it.
    EXPECT_FALSE(window->act_Delete->isVisible());
    EXPECT_FALSE(button->isVisible());
    // The action may remain in the Users menu as long as it is invisible there; only both together
    // would fail.
    EXPECT_FALSE(window->mnu_Users->actions().contains(window->act_Delete) &&
                 window->act_Delete->isVisible());
    // The keyboard is a separate way to the same command, so it is tried as well.
    QTest::keyClick(window->vstUserLogs, Qt::Key_Delete);
    EXPECT_EQ(storedIDs().size(), static_cast<std::size_t>(kSignIns));
}

TEST_F(UserLogsMainTest, AnAdministratorKeepsDeleteAfterTheRightClick) {
    open();
    rightClickRow(2);
    ASSERT_TRUE(WaitFor([&] { return window->pum_List->isVisible(); }));
    EXPECT_TRUE(window->act_Delete->isVisible());
    EXPECT_TRUE(window->act_Delete->isEnabled());
    window->pum_List->hide();
    EXPECT_TRUE(window->act_Delete->isEnabled());
}

TEST_F(UserLogsMainTest, SetListLimitToAHundredShowsAllSixty) {
    open();
    AnswerNext<TUserLogs_SetLimit>([](TUserLogs_SetLimit* dialog) {
        auto* limit = FindChild<QSpinBox>(dialog, "edt_Limit");
        EXPECT_EQ(limit->minimum(), 1);
        EXPECT_EQ(limit->maximum(), 100000);
        EXPECT_EQ(limit->value(), 50);
        // Selects the 50 so that the typed 100 replaces it and is not added to it.
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("100"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    window->act_SetLimit->trigger();
    EXPECT_EQ(window->Limit(), 100);
    // The limit is now above the number of entries, so the count panel shows 60 and not 100.
    EXPECT_EQ(model()->rowCount(), kSignIns);
    EXPECT_EQ(panel(0), "Limit 100");
    EXPECT_EQ(panel(1), "Login records = 60");

    // A rejected dialog must leave the limit at 100 and not return it to the starting 50.
    AnswerNext<TUserLogs_SetLimit>([](TUserLogs_SetLimit* dialog) { dialog->reject(); });
    window->act_SetLimit->trigger();
    EXPECT_EQ(window->Limit(), 100);
}

} // namespace
} // namespace cartwell::test

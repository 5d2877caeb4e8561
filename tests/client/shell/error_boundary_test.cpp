// Failures of remote calls end in the error box, once, wherever the handler was entered from:
// start-up before the event loop, a button, a double-click, a popup command. None reaches the
// application's last net, and the window stays usable.

#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/listtools/list_view.h"
#include "client/reloads/message_box_guard.h"
#include "client/reloads/reload_form.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/main_form.h"
#include "client/shell/startup.h"

#include <functional>

#include <gtest/gtest.h>
#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace cartwell::test {
namespace {

// Both %1 places take the same target. "ReloadService.ListReloads" gives
// "IReloadService.ListReloads failed: URI root/ReloadService.ListReloads returned status 500
// (Internal Server Error)", which ErrorBoxText then completes.
QString failureBox(const char* target) {
    return ErrorBoxText(
        QStringLiteral("I%1 failed: URI root/%1 returned status 500 (Internal Server Error)")
            .arg(QLatin1String(target)));
}

// The form must already hold its reload page, since the result of findChild is used unchecked.
int shownRows(const TMainForm& form) {
    return form.findChild<TReloadForm*>()->vstReloads->model()->rowCount();
}

TEST(StartUpBoundaryTest, AFailingFirstListShowsTheBoxAndTheWindowOpensAndRefreshesLater) {
    TempDir home(true);
    MemoryServer server;
    server.addReloads({"9mm", ".308 Win"});
    server.fail({"ReloadService.ListReloads"});
    MessageBoxGuard guard;
    // The counter belongs to the whole process and may have been raised by earlier tests, so it is
    // compared with its value now and not with zero.
    const int escapedBefore = TApplication::EscapedFailures();

    TMessages::SetNextAnswer(TMessages::Answer::Ok); // the box of the create-time refresh
    AnswerNext<TUsers_Login>([](TUsers_Login* login) {
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_UserName"), MemoryServer::kUserName);
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_Password"), MemoryServer::kPassword);
        QTest::keyClick(login, Qt::Key_Return);
    });
    QStringList textsAtOpen;
    // No row count is -1, so a callback that never ran cannot pass for an empty list.
    int rowsAtOpen = -1;
    int rowsAfterRecovery = -1;
    WhenReady([] { return MainForm != nullptr && MainForm->isVisible(); },
              [&] {
                  textsAtOpen = TMessages::ShownTexts();
                  rowsAtOpen = shownRows(*MainForm);
                  // The window is the same one whose first list failed. The rows are read straight
                  // after trigger(), so the refresh has to finish inside that call.
                  server.recover();
                  MainForm->act_SiteRefresh->trigger();
                  rowsAfterRecovery = shownRows(*MainForm);
                  MainForm->act_Exit->trigger();
              });
    EXPECT_EQ(RunCartwell(static_cast<TApplication&>(*qApp)), 0);

    EXPECT_EQ(textsAtOpen, QStringList{failureBox("ReloadService.ListReloads")});
    EXPECT_EQ(rowsAtOpen, 0);
    EXPECT_EQ(rowsAfterRecovery, 2);
    EXPECT_EQ(TMessages::ShownTexts().size(), 1);
    EXPECT_EQ(TApplication::EscapedFailures(), escapedBefore);
}

// The failing call's name serves twice: it tells the server what to refuse and builds the text
// expected in the box.
struct HandlerCase {
    const char* name;
    const char* failing; // the call that fails
    std::function<void(TMainForm&)> act;
};

// Item views take mouse events on their viewport, and visualRect is in the viewport's coordinates.
// A single click goes first, as it does with a real mouse.
void doubleClickFirstRow(TMainForm& form) {
    TListView* tree = form.findChild<TReloadForm*>()->vstReloads;
    const QPoint cell = tree->visualRect(tree->model()->index(0, 4)).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell);
}

// Opens the rows' popup menu as a right-click does and clicks its "Add" item.
void addFromPopup(TMainForm& form) {
    auto* page = form.findChild<TReloadForm*>();
    QWidget* rows = page->vstReloads->viewport();
    const QPoint at(10, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
    QApplication::sendEvent(rows, &click);
    QMenu* menu = page->pum_Reloads;
    // A fatal assertion leaves only this helper. The calling test goes on and fails in its own
    // wait for the box.
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    // The "Add" item is not a widget of its own, so the click goes to the menu at the item's place
    // in it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(page->act_ReloadAdd).center());
}

class HandlerBoundaryTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerBoundaryTest, AFailureReachesTheBoxOnceAndTheWindowStaysUsable) {
    EnsureResources();
    TempConfig config;
    MemoryServer server;
    server.addReloads({"9mm", ".308 Win"});
    server.signIn();
    MessageBoxGuard guard;
    TMainForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(shownRows(form), 2);
    const int escapedBefore = TApplication::EscapedFailures();

    // The fault is set only after the form has listed its two rows, so the one box can come only
    // from the handler under test.
    server.fail({GetParam().failing});
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    GetParam().act(form);
    ASSERT_TRUE(WaitFor([] { return !TMessages::ShownTexts().isEmpty(); }));
    // Lets events still waiting run before the texts are compared, so a second box for the same
    // failure would be noticed.
    QApplication::processEvents();

    EXPECT_EQ(TMessages::ShownTexts(), QStringList{failureBox(GetParam().failing)});
    EXPECT_EQ(TApplication::EscapedFailures(), escapedBefore);
    server.recover();
    // The third reload shows that the refresh really fetched: a list left from before would still
    // count 2.
    server.addReloads({"6.5 Creedmoor"});
    form.act_SiteRefresh->trigger();
    EXPECT_EQ(shownRows(form), 3);
}

// The last two cases fail in the same remote call but enter it through different events, a
// double-click on the row and a command from the popup menu.
INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerBoundaryTest,
    ::testing::Values(HandlerCase{"RefreshButton", "ReloadService.ListReloads",
                                  [](TMainForm& form) {
                                      QTest::mouseClick(
                                          FindChild<QToolButton>(&form, "sbtn_Refresh"),
                                          Qt::LeftButton);
                                  }},
                      HandlerCase{"RowDoubleClick", "ReloadService.FetchReloaders",
                                  doubleClickFirstRow},
                      HandlerCase{"PopupCommand", "ReloadService.FetchReloaders", addFromPopup}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

/*
 * Drives the user list window TUsersMain over a signed-in connection and checks what appears in
 * it: rows, role colours, status text, filter, editor and messages. The fixture signs in as the
 * administrator, creates four more accounts through UserSvc and leaves the window unopened, so a
 * test can first set the palette or swap the service and then call open(). The tests then act
 * through the window's actions, keys and clicks and read the result from the list model, finding
 * rows by user name with rowOf. The window has to be destroyed before the connection is closed,
 * which TearDown sees to.
 */
#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/users/user_add_edit_delete.h"
#include "client/users/users_main.h"
#include "client/users/users_test_support.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace cartwell::test {
namespace {

// Positions of the first seven columns. They are passed to the model as column numbers, so they
// must keep the order of the headers expected in
// TheColumnsShowTheRecordAndTheLayoutIsWrittenOnClose.
enum UserColumn { cID, cUserName, cName, cSurname, cEmail, cRole, cNotes };

// Accounts of every kind the list paints: the three roles, an inactive administrator and an
// active account whose role is none of the three texts.
class UsersMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        // The colour choice is not held by the fixture, so a dark case that ran earlier is undone
        // here.
        SetRoleColours(false);
        SignInAs(kAdminUser, kAdminPassword);
        AddUser("uma", "User", true);
        AddUser("rita", "Reader", true);
        AddUser("ivan", "Administrator", false);
        // Only the first letter differs from the Administrator role, which is enough for the
        // account to count as having no known role.
        AddUser("lower", "administrator", true);
    }
    void TearDown() override {
        // The window goes while the connection still exists; left to the member's destructor, it
        // would outlive the connection.
        window.reset();
        DisconnectFromServer();
    }

    // Kept out of SetUp so that a test can first prepare what the window reads when it opens. It
    // returns void because gtest's ASSERT macros require that.
    void open() {
        window = std::make_unique<TUsersMain>();
        window->resize(1200, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    TRecordListModel* model() const { return window->vstUsers->ListModel(); }
    std::string userAt(int row) const {
        return window->GetNodeUser(model()->index(row, 0))->UserName;
    }
    // Looks only at the rows the model holds now: -1 means that the account is not listed, for
    // example because it is inactive or filtered out. A row number is stale once the list is read
    // again, so look it up anew.
    int rowOf(const std::string& userName) const {
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (userAt(row) == userName) {
                return row;
            }
        }
        return -1;
    }
    QString status() const { return FindChild<QLabel>(window->StatusBar1, "StatusPanel0")->text(); }
    // The colour the list paints a row with, away from its text and grid lines.
    QColor rowColour(int row) const {
        // Each call grabs the viewport afresh, so a selection made just before is already in the
        // picture.
        const QImage shot = window->vstUsers->viewport()->grab().toImage();
        const QRect cell = window->vstUsers->visualRect(model()->index(row, cNotes));
        return shot.pixelColor(cell.left() + 2, cell.top() + 2);
    }

    // Members are destroyed in reverse order, so env and config are still there when the window
    // goes.
    ClientEnvironment env;
    TempConfig config;
    std::unique_ptr<TUsersMain> window;
};

struct PaletteCase {
    // Becomes part of the test's name, so gtest needs it unique and without blanks or punctuation.
    const char* name;
    bool dark;
    std::map<std::string, QColor> colours; // none: the list's base colour
};

class UsersMainColourTest : public UsersMainTest,
                            public ::testing::WithParamInterface<PaletteCase> {};

// Colours and palette are set before open(), so the window is created under them. The list starts
// with the four active accounts; switching the active filter off brings in ivan, the fifth, whose
// colour is needed here.
TEST_P(UsersMainColourTest, RowsTakeTheirRoleColourTheInactiveColourWinsAndAnUnknownRoleHasNone) {
    const PaletteCase& theme = GetParam();
    SetRoleColours(theme.dark);
    const AppPalette palette(theme.dark ? DarkPalette() : QApplication::palette());
    open();
    window->act_ShowActiveOnly->trigger();
    ASSERT_EQ(model()->rowCount(), 5);

    // The first row is selected and keeps the selection colour.
    ASSERT_EQ(window->vstUsers->SelectedRow(), 0);
    const QPalette& shown = window->vstUsers->palette();
    // Which of the two highlight colours is painted depends on whether the window is active, and
    // that is up to the platform.
    EXPECT_TRUE(rowColour(0) == shown.color(QPalette::Active, QPalette::Highlight) ||
                rowColour(0) == shown.color(QPalette::Inactive, QPalette::Highlight));
    // Moves the selection to an account that is not in the colour table, so that it covers none of
    // the rows compared below.
    window->vstUsers->SelectRow(rowOf("lower"));

    for (const auto& [user, colour] : theme.colours) {
        SCOPED_TRACE(user);
        const int row = rowOf(user);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowColour(row), colour.isValid() ? colour : shown.color(QPalette::Base));
    }
}

// ivan is an Administrator like admin but inactive. His expected colour differs from admin's in
// both themes, which shows that the inactive colour wins over the role colour.
INSTANTIATE_TEST_SUITE_P(Themes, UsersMainColourTest,
                         ::testing::Values(PaletteCase{"Light",
                                                       false,
                                                       {{"admin", QColor(153, 217, 251)},
                                                        {"uma", QColor(217, 252, 143)},
                                                        {"rita", QColor(224, 224, 224)},
                                                        {"ivan", QColor(255, 151, 151)}}},
                                           PaletteCase{"Dark",
                                                       true,
                                                       {{"admin", QColor(0, 102, 153)},
                                                        {"uma", QColor(74, 111, 0)},
                                                        {"rita", QColor(80, 80, 80)},
                                                        {"ivan", QColor(136, 0, 0)}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The unknown role on its own: it must show the base colour whichever row is selected.
TEST_F(UsersMainTest, AnAccountWhoseRoleDiffersOnlyInLetterCaseHasNoColour) {
    open();
    // Takes the selection away from the row under test, where the highlight would hide the base
    // colour.
    window->vstUsers->SelectRow(rowOf("uma"));
    EXPECT_EQ(rowColour(rowOf("lower")), window->vstUsers->palette().color(QPalette::Base));
    EXPECT_FALSE(
        TUsersMain::RoleColour(*window->GetNodeUser(model()->index(rowOf("lower"), 0))).isValid());
}

// Five accounts exist and four are active, so the row count alone tells which list is shown. The
// test switches the filter off and on again with a text left in the filter box, and follows the
// count, the status text and the selection.
TEST_F(UsersMainTest, ActiveOnlyAtFirstEachSwitchListsAgainAndShowsEveryRowDespiteTheFilter) {
    open();
    EXPECT_EQ(window->windowTitle(), "Users");
    EXPECT_TRUE(window->act_ShowActiveOnly->isChecked());
    EXPECT_TRUE(window->ShowActiveOnly());
    EXPECT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(rowOf("ivan"), -1);
    EXPECT_EQ(status(), "User Records = 4");

    window->vstUsers->SelectRow(rowOf("uma"));
    // Typed in capitals although the account is rita: the filter ignores letter case and leaves
    // one row, which also takes the selected uma out of the list.
    QTest::keyClicks(window->pnl_List->edt_Filter, QStringLiteral("RITA"));
    ASSERT_EQ(model()->rowCount(), 1);

    window->act_ShowActiveOnly->trigger();
    EXPECT_FALSE(window->act_ShowActiveOnly->isChecked());
    EXPECT_FALSE(window->ShowActiveOnly());
    EXPECT_EQ(model()->rowCount(), 5); // the filter box still says RITA
    EXPECT_EQ(window->pnl_List->edt_Filter->text(), "RITA");
    EXPECT_GE(rowOf("ivan"), 0);
    EXPECT_EQ(status(), "User Records = 5");
    // uma was hidden by the filter when the list was read again, yet she is the selected account
    // afterwards.
    EXPECT_EQ(window->GetNodeUser()->UserName, "uma");

    window->act_ShowActiveOnly->trigger();
    EXPECT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(rowOf("ivan"), -1);
    EXPECT_EQ(status(), "User Records = 4");

    window->SetShowActiveOnly(true); // the same state: no new list
    EXPECT_EQ(model()->rowCount(), 4);
}

// Enter and a double-click both open the editor on the row; after the update every row shows
// again, with the filter text still in its box, and the edited row stays selected.
struct EditKeyCase {
    const char* name;
    // Performs the gesture that opens the editor. The row is passed for gestures that need a
    // position; Enter acts on the selected row and ignores it.
    std::function<void(TUsersMain&, int row)> open;
};

class UsersMainEditTest : public UsersMainTest,
                          public ::testing::WithParamInterface<EditKeyCase> {};

// The filter first narrows the list to one row. The return to four rows can then serve as the sign
// that the list was read again after the update.
TEST_P(UsersMainEditTest, OpensTheEditorOnTheRowAndListsEveryRowAfterTheUpdate) {
    open();
    QTest::keyClicks(window->pnl_List->edt_Filter, QStringLiteral("uma"));
    ASSERT_EQ(model()->rowCount(), 1);
    const int row = rowOf("uma");
    window->vstUsers->SelectRow(row);
    QString caption;
    // Set up before the gesture so that it is in place when the editor appears. It fills caption,
    // which starts empty and so doubles as the sign that the editor was shown.
    AnswerNext<TUser_AddEditDelete>([&caption](TUser_AddEditDelete* editor) {
        caption = editor->windowTitle();
        auto* name = FindChild<QLineEdit>(editor, "edt_Name");
        name->setText(QStringLiteral("Uma Renamed"));
        FindChild<QPushButton>(editor, "btn_Ok")->click();
    });
    GetParam().open(*window, row);
    ASSERT_TRUE(WaitFor([&] { return !caption.isEmpty(); }));
    EXPECT_TRUE(caption.startsWith(QLatin1String("Edit User (")));
    ASSERT_TRUE(WaitFor([&] { return model()->rowCount() == 4; }));
    EXPECT_EQ(window->pnl_List->edt_Filter->text(), "uma");
    EXPECT_EQ(window->GetNodeUser()->UserName, "uma");
    // The new name shows that the row holds the updated record and not the one read before the
    // edit.
    EXPECT_EQ(window->GetNodeUser()->Name, "Uma Renamed");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UsersMainEditTest,
    ::testing::Values(EditKeyCase{"Enter",
                                  [](TUsersMain& w, int) {
                                      w.vstUsers->setFocus();
                                      QTest::keyClick(w.vstUsers, Qt::Key_Return);
                                  }},
                      EditKeyCase{"DoubleClick",
                                  [](TUsersMain& w, int row) {
                                      // visualRect gives viewport coordinates, which is why the
                                      // clicks below go to the viewport and not to the list widget
                                      // itself.
                                      const QRect cell = w.vstUsers->visualRect(
                                          w.vstUsers->model()->index(row, cName));
                                      // A real double-click: the first click, then the second
                                      // press.
                                      QTest::mouseClick(w.vstUsers->viewport(), Qt::LeftButton, {},
                                                        cell.center());
                                      QTest::mouseDClick(w.vstUsers->viewport(), Qt::LeftButton, {},
                                                         cell.center());
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsersMainTest, TheColumnsShowTheRecordAndTheLayoutIsWrittenOnClose) {
    open();
    const int row = rowOf("uma");
    ASSERT_GE(row, 0);
    const std::vector<QString> headers{"ID",         "User Name", "Name",      "Surname",
                                       "Email",      "Role",      "Notes",     "Created By",
                                       "Created On", "Edited By", "Edited On", "Active"};
    // Asserted before the loop, because the loop indexes headers by the model's column count.
    ASSERT_EQ(model()->columnCount(), static_cast<int>(headers.size()));
    for (int column = 0; column < model()->columnCount(); ++column) {
        EXPECT_EQ(model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    }
    const TOrmUser& uma = *window->GetNodeUser(model()->index(row, 0));
    EXPECT_EQ(model()->index(row, cRole).data().toString(), "User");
    EXPECT_EQ(model()->index(row, 8).data().toString(),
              QString::fromStdString(uma.CreatedOnText()));
    EXPECT_EQ(model()->index(row, 11).data().toString(), "Y");
    // Destroying the window is what writes the layout. The reference uma came from the window's
    // list and is not used after this point.
    window.reset();
    EXPECT_TRUE(std::filesystem::exists(config.LayoutFile("vstUsers")));
}

// A user service that refuses everything.
class RefusingUsers final : public IUserService {
public:
    bool ListUsers(bool, TOrmUserObjArray&) override { return false; }
    std::int64_t CreateUser(TOrmUser&) override { return 0; }
    bool ReadUser(std::int64_t, TOrmUser&) override { return false; }
    bool UpdateUser(TOrmUser&) override { return false; }
    bool DeleteUser(std::int64_t) override { return false; }
    bool ListTechs(TRawUtf8DynArray&) override { return false; }
    bool ChangePassword(TID, const RawUtf8&) override { return false; }
    bool GetUser(const RawUtf8&, const RawUtf8&, TOrmUser&) override { return false; }
};

TEST_F(UsersMainTest, ARefusedListShowsItsMessageAndEditAsksForARow) {
    // Replaced after SetUp has created its accounts and before open(), because the window asks for
    // its list while opening.
    UserSvc = std::make_shared<RefusingUsers>();
    TMessages::ClearShownTexts();
    // The answer must be waiting before open(), as the error message comes up during it. The
    // second message, from Edit, gets its own answer further down.
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    open();
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Error retrieving Users"});
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(status(), "User Records = 0");
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    // With an empty list nothing can be selected, so Edit asks for a record instead of opening the
    // editor.
    window->act_Edit->trigger();
    EXPECT_EQ(TMessages::ShownTexts(),
              (QStringList{"Error retrieving Users", "Please select a record first"}));
    // The shown texts are kept outside the fixture, so they are cleared for the tests that follow.
    TMessages::ClearShownTexts();
}

} // namespace
} // namespace cartwell::test

/*
 * Presses keys on a list and on the filter edit beside it, then checks which commands ran and
 * which row is selected. CommandWindow hands three counting actions to SetListCommandKeys, and the
 * command tests compare its whole count map, so a stray run fails them as surely as a missing one.
 * Those tests wait for the focus before they type, because the same key means different things to
 * the list and to the edit. The last test needs no commands and drives a longer ListWindow
 * directly.
 */
#include "client/gui_test_support.h"
#include "client/listtools/list_keys.h"
#include "client/listtools/list_test_support.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace cartwell::test {
namespace {

// A list window with a filter edit above the list and the three commands, each counting how
// often it ran.
class CommandWindow {
public:
    CommandWindow() : edit(new QLineEdit(&list.window)), popup(&list.window) {
        list.window.layout()->addWidget(edit);
        for (const char* name : {"add", "edit", "delete"}) {
            auto* action = new QAction(QString::fromLatin1(name), &list.window);
            // The lambda copies the pointer to a string literal, which outlives the loop, so
            // capturing name by value is enough.
            QObject::connect(action, &QAction::triggered, [this, name] { ++ran[name]; });
            actions[name] = action;
            popup.addAction(action);
        }
        SetListCommandKeys(*list.tree, popup, actions["add"], actions["edit"], actions["delete"]);
        list.tree->setFocus();
        // One of the twelve rows ListWindow makes by default, away from both ends; the key test
        // expects it still selected.
        list.tree->SelectRow(4);
    }

    // Declared first because edit and popup take its window as parent. Members go in reverse
    // order, so popup leaves its parent before the window deletes its remaining children.
    ListWindow list;
    QLineEdit* edit;
    QMenu popup;
    std::map<std::string, QAction*> actions;
    // A command has no entry until its first run, so an empty map means that nothing ran.
    std::map<std::string, int> ran;
};

struct KeyCase {
    const char* name;
    Qt::Key key;
    std::map<std::string, int> ran;
    friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class ListKeysTest : public ::testing::TestWithParam<KeyCase> {};

// Each key on the list runs its command once and no other, and leaves the selection.
TEST_P(ListKeysTest, AKeyOnTheListRunsItsCommand) {
    CommandWindow window;
    // Focus arrives with window activation, some time after setFocus.
    ASSERT_TRUE(WaitFor([&] { return window.list.tree->hasFocus(); }));
    QTest::keyClick(window.list.tree, GetParam().key);
    EXPECT_EQ(window.ran, GetParam().ran);
    EXPECT_EQ(window.list.tree->SelectedRow(), 4);
}

// Return and the keypad's Enter are different keys to Qt, so each has its own case.
INSTANTIATE_TEST_SUITE_P(Keys, ListKeysTest,
                         ::testing::Values(KeyCase{"InsertAdds", Qt::Key_Insert, {{"add", 1}}},
                                           KeyCase{"ReturnEdits", Qt::Key_Return, {{"edit", 1}}},
                                           KeyCase{"EnterEdits", Qt::Key_Enter, {{"edit", 1}}},
                                           KeyCase{
                                               "DeleteDeletes", Qt::Key_Delete, {{"delete", 1}}},
                                           KeyCase{"LettersRunNothing", Qt::Key_A, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Delete in the filter edit deletes text, not the row; Insert and Return there run nothing.
TEST(ListKeysTest, KeysInTheFilterEditStayTheEdits) {
    CommandWindow window;
    window.edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window.edit->hasFocus(); }));
    QTest::keyClicks(window.edit, "varget");
    // With the cursor at the front, Delete has a character to take: "varget" becomes "arget". At
    // the end of the text it would change nothing.
    QTest::keyClick(window.edit, Qt::Key_Home);
    QTest::keyClick(window.edit, Qt::Key_Delete);
    QTest::keyClick(window.edit, Qt::Key_Insert);
    QTest::keyClick(window.edit, Qt::Key_Return);
    EXPECT_EQ(window.edit->text(), "arget");
    EXPECT_TRUE(window.ran.empty());
}

// The popup shows each command's key; a command the popup disabled works by key again once the
// popup has closed.
TEST(ListKeysTest, ThePopupShowsTheKeysAndLeavesThemWorking) {
    CommandWindow window;
    EXPECT_EQ(window.actions["add"]->shortcut(), QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(window.actions["edit"]->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}));
    EXPECT_EQ(window.actions["delete"]->shortcut(), QKeySequence(Qt::Key_Delete));
    for (const auto& [name, action] : window.actions) {
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu()) << name;
    }

    // A disabled QAction ignores its shortcut, so the last two key presses count only if both
    // actions are enabled again by then.
    window.actions["edit"]->setEnabled(false);
    window.actions["delete"]->setEnabled(false);
    window.popup.popup(window.list.tree->mapToGlobal(QPoint(20, 60)));
    ASSERT_TRUE(WaitFor([&] { return window.popup.isVisible(); }));
    window.popup.close();
    ASSERT_TRUE(WaitFor([&] { return !window.popup.isVisible(); }));
    // The popup had the keyboard, so the list takes the focus back explicitly before the keys are
    // sent.
    window.list.tree->activateWindow();
    window.list.tree->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window.list.tree->hasFocus(); }));
    QTest::keyClick(window.list.tree, Qt::Key_Return);
    QTest::keyClick(window.list.tree, Qt::Key_Delete);
    EXPECT_EQ(window.ran, (std::map<std::string, int>{{"edit", 1}, {"delete", 1}}));
}

// Home and End select the first and the last row shown, sorted or filtered.
TEST(ListKeysTest, HomeAndEndSelectTheFirstAndTheLastRow) {
    ListWindow list({900, 420}, {40, 40}, 200);
    list.tree->setFocus();
    list.tree->SelectRow(17);
    QTest::keyClick(list.tree, Qt::Key_End);
    EXPECT_EQ(list.tree->SelectedRow(), 199);
    EXPECT_EQ(list.tree->currentIndex().row(), 199);
    // Selecting the last of 200 rows is not enough; it must also have been scrolled into view.
    EXPECT_TRUE(list.tree->viewport()->rect().intersects(
        list.tree->visualRect(list.model->index(199, kCaliber))));
    QTest::keyClick(list.tree, Qt::Key_Home);
    EXPECT_EQ(list.tree->SelectedRow(), 0);
    EXPECT_EQ(list.tree->SelectedCount(), 1);

    // Sorted and filtered, a shown row's number no longer equals its record's index, so the ends
    // must come from what is shown.
    ClickHeader(list.header(), kPowder);
    list.model->ApplyFilter("MAG");
    ASSERT_GT(list.model->rowCount(), 2);
    ASSERT_LT(list.model->rowCount(), 200);
    list.tree->setFocus();
    QTest::keyClick(list.tree, Qt::Key_End);
    EXPECT_EQ(list.tree->SelectedRow(), list.model->rowCount() - 1);
    QTest::keyClick(list.tree, Qt::Key_Home);
    EXPECT_EQ(list.tree->SelectedRow(), 0);
}

} // namespace
} // namespace cartwell::test

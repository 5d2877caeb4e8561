/*
 * Drives the user editor through its three entry points, add, edit and delete, with key presses
 * and mouse clicks, and compares what the server holds afterwards. A test hands over an answer
 * function first and then calls the modal function, which returns once the answer has closed the
 * dialog. What the answer sees is copied into locals of the test and checked after the call. The
 * fixture's signed-in administrator is a stored user too, so the expected user counts start at
 * one, not zero.
 */
#include "client/users/user_add_edit_delete.h"
#include "client/users/user_dialog_test_support.h"
#include "support/record_compare.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

namespace cartwell::test {
namespace {

using Dialog = TUser_AddEditDelete;

void click(Dialog* dialog, const char* button) {
    QTest::mouseClick(FindChild<QPushButton>(dialog, button), Qt::LeftButton);
}

QComboBox* role(Dialog* dialog) {
    return FindChild<QComboBox>(dialog, "cb_Role");
}

// The answer must be registered before ExecuteAdd, which does not return while the dialog is open.
// An answer therefore has to end by closing the dialog, or the test would wait in this call.
ModalResult runAdd(TOrmUser& user, std::function<void(Dialog*)> answer) {
    answerDialog<Dialog>(std::move(answer));
    return Dialog::ExecuteAdd(nullptr, user);
}

ModalResult runEdit(TOrmUser& user, std::function<void(Dialog*)> answer) {
    answerDialog<Dialog>(std::move(answer));
    return Dialog::ExecuteEdit(nullptr, user);
}

// Every text a control of the dialog shows.
QStringList shownTexts(Dialog* dialog) {
    QStringList texts;
    // findChildren walks the whole widget tree, hidden widgets included, and text() gives the real
    // content even where the edit masks it. A secret put into an invisible or masked control is
    // therefore found as well.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        texts.append(edit->text());
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    // A QPlainTextEdit is neither a QLineEdit nor a QLabel, so the two searches above miss the
    // notes.
    texts.append(FindChild<QPlainTextEdit>(dialog, "mmo_Notes")->toPlainText());
    return texts;
}

using UserEditorTest = UserDialogTest;

TEST_F(UserEditorTest, AddWithOnlyAUserNameCreatesAnActiveUserWhoSignsInWithTheInitialPassword) {
    TOrmUser user;
    bool noticeShown = false;
    QStringList texts;
    const ModalResult result = runAdd(user, [&](Dialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "New User");
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Ok")->text(), "Add");
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Cancel")->text(), "Cancel");
        auto* userName = FindChild<QLineEdit>(dialog, "edt_UserName");
        // The focus arrives only once the window has been activated, so it is waited for and not
        // read at once.
        EXPECT_TRUE(WaitFor([userName] { return holdsFocus(userName); }));
        EXPECT_EQ(role(dialog)->currentText(), "User");
        EXPECT_TRUE(FindChild<QCheckBox>(dialog, "cbx_IsActive")->isChecked());
        auto* notice = FindChild<QLabel>(dialog, "lbl_InitialPassword");
        noticeShown = notice->isVisible() && notice->text().contains("initial password");
        QTest::keyClicks(userName, "newbie");
        // Collected after the name is typed and before Add is pressed, while the dialog still
        // shows everything it is going to show.
        texts = shownTexts(dialog);
        click(dialog, "btn_Ok");
    });

    ASSERT_EQ(result, ModalResult::Ok);
    EXPECT_TRUE(noticeShown);
    // The notice may speak of an initial password but no control may show its value. The joining
    // bar does not occur in the password, so a match cannot arise from the ends of two
    // neighbouring texts.
    EXPECT_FALSE(texts.join(QLatin1Char('|')).contains(QLatin1String(kInitialPassword)));
    TOrmUser expected;
    expected.UserName = "newbie";
    expected.Role = "User";
    expected.IsActive = true;
    // The hash takes the user name as well as the password, so the expected value needs the name
    // exactly as typed.
    expected.UserPass = PasswordHash("newbie", kInitialPassword);
    expected.CreatedBy = kAdminUser;
    expected.EditedBy = kAdminUser;
    const TOrmUser added = storedUser("newbie");
    // The expected record is built by hand and has no ID from the server, so only the content is
    // compared. The next check compares in full, because there both records come from the server.
    EXPECT_EQ(RecordDifferences(added, expected, CompareWhat::Content), "");
    EXPECT_EQ(RecordDifferences(user, added), ""); // given back as the server stored it
    EXPECT_GT(user.ID, 0);

    // signInWithLoginDialog disconnects first, so the administrator's session ends here and the
    // stored record had to be read before. The wrong password goes first to show that the password
    // decides, not just the name.
    EXPECT_EQ(signInWithLoginDialog("newbie", "wrong"), ModalResult::Abort);
    EXPECT_EQ(signInWithLoginDialog("newbie", QLatin1String(kInitialPassword)), ModalResult::Ok);
    EXPECT_EQ(CurrentUser->UserName, "newbie");
}

TEST_F(UserEditorTest, AddTakesEveryFieldInTabOrderIntoItsOwnField) {
    TOrmUser user;
    const ModalResult result = runAdd(user, [](Dialog* dialog) {
        const std::pair<const char*, const char*> typing[] = {
            {"edt_UserName", "ann1"},
            {"edt_Name", "Ann"},
            {"edt_Surname", "Kerr"},
            {"edt_Email", "ann@example.org"},
        };
        QWidget* first = FindChild<QWidget>(dialog, "edt_UserName");
        // An ASSERT inside this function leaves only the function, not the test. The ASSERT on the
        // result further down is what stops the test body.
        ASSERT_TRUE(WaitFor([first] { return holdsFocus(first); })); // where the dialog opens
        for (const auto& [name, typed] : typing) {
            // The focus is checked before each entry, so a changed tab order fails with the name
            // of the control and does not merely put text into the wrong field.
            ASSERT_TRUE(holdsFocus(FindChild<QWidget>(dialog, name))) << name;
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_TRUE(holdsFocus(role(dialog)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // User -> Reader
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* notes = FindChild<QPlainTextEdit>(dialog, "mmo_Notes");
        ASSERT_TRUE(holdsFocus(notes));
        QTest::keyClicks(notes, "Range officer");
        QTest::keyClick(notes, Qt::Key_Return);
        QTest::keyClicks(notes, "since 2019");
        // Tab has to leave the notes and not be typed into them, otherwise the check box does not
        // get the focus.
        QTest::keyClick(notes, Qt::Key_Tab);
        auto* active = FindChild<QCheckBox>(dialog, "cbx_IsActive");
        ASSERT_TRUE(holdsFocus(active));
        // The box starts checked, as the first test shows, so one press of Space gives the
        // IsActive = false expected below.
        QTest::keyClick(active, Qt::Key_Space);
        QTest::keyClick(active, Qt::Key_Tab);
        auto* ok = FindChild<QPushButton>(dialog, "btn_Ok");
        ASSERT_TRUE(holdsFocus(ok));
        // Space presses the focused button. Enter would not do here, because it does not save in
        // this dialog, as a later test checks.
        QTest::keyClick(ok, Qt::Key_Space);
    });

    ASSERT_EQ(result, ModalResult::Ok);
    TOrmUser expected;
    expected.UserName = "ann1";
    expected.Name = "Ann";
    expected.Surname = "Kerr";
    expected.Email = "ann@example.org";
    expected.Role = "Reader";
    expected.Notes = "Range officer\r\nsince 2019"; // the line breaks a Windows client writes
    expected.IsActive = false;
    expected.UserPass = PasswordHash("ann1", kInitialPassword);
    expected.CreatedBy = kAdminUser;
    expected.EditedBy = kAdminUser;
    EXPECT_EQ(RecordDifferences(storedUser("ann1"), expected, CompareWhat::Content), "");
}

TEST_F(UserEditorTest, ATypedRoleIsStoredAsTyped) {
    // Prefixes and other letter cases of the items: nothing may complete or correct them.
    for (const char* typed : {"administrator", "Read", "Guest", " User", ""}) {
        // The prefix gives every pass a user name of its own and keeps it from being empty, which
        // the editor refuses: the empty role gives "r-".
        const std::string userName = std::string("r-") + typed;
        TOrmUser user;
        const ModalResult result = runAdd(user, [&](Dialog* dialog) {
            FindChild<QLineEdit>(dialog, "edt_UserName")->setText(QString::fromStdString(userName));
            retype(role(dialog), QString::fromLatin1(typed));
            QTest::keyClick(QApplication::focusWidget(),
                            Qt::Key_Return); // adds nothing to the list
            // An editable QComboBox by default adds the typed text to its items on Return. With
            // "Guest" that would make four items, so a count of three shows that this is switched
            // off.
            EXPECT_EQ(role(dialog)->count(), 3);
            click(dialog, "btn_Ok");
        });
        ASSERT_EQ(result, ModalResult::Ok) << typed;
        EXPECT_EQ(storedUser(userName).Role, typed);
    }
}

struct BlockedCase {
    // Becomes the end of the test's name, so it must be unique and may hold only letters, digits
    // and underscores.
    const char* name;
    // True keeps the settings but empties the password, false removes the settings object
    // altogether.
    bool withSettings;
};

class UserEditorBlockedAddTest : public UserEditorTest,
                                 public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(UserEditorBlockedAddTest, AddWithoutAnInitialPasswordIsRefusedNamingTheSetting) {
    if (GetParam().withSettings) {
        Config->InitialUserPassword.clear();
    } else {
        // Config is shared by the tests, but SetUp makes a new one for each and TearDown accepts
        // an empty one, so nothing has to be put back.
        Config.reset();
    }
    bool opened = false;
    // No dialog is expected. The answer is there so that one that did open would be noted and
    // closed by Cancel, and the test would fail instead of waiting.
    answerDialog<Dialog>([&opened](Dialog* dialog) {
        opened = true;
        click(dialog, "btn_Cancel");
    });
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    TOrmUser user;

    EXPECT_EQ(Dialog::ExecuteAdd(nullptr, user), ModalResult::Cancel);

    EXPECT_FALSE(opened);
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    EXPECT_TRUE(TMessages::ShownTexts()[0].contains("InitialUserPassword"))
        << TMessages::ShownTexts()[0].toStdString();
    // Only the fixture's administrator is stored.
    EXPECT_EQ(storedUserCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(User, UserEditorBlockedAddTest,
                         ::testing::Values(BlockedCase{"EmptySetting", true},
                                           BlockedCase{"NoSettings", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserEditorTest, EmptyUserNameSendsNothingAndPutsTheFocusInIt) {
    TOrmUser user;
    bool stayedOpen = false;
    bool focused = false;
    const ModalResult result = runAdd(user, [&](Dialog* dialog) {
        // Other fields are filled so that the missing user name is the only reason for the
        // refusal.
        retype(FindChild<QLineEdit>(dialog, "edt_Name"), QStringLiteral("Ann"));
        retype(FindChild<QLineEdit>(dialog, "edt_Email"), QStringLiteral("ann@example.org"));
        // The message comes up while the click is being handled, so its answer must be set before
        // the click.
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        click(dialog, "btn_Ok");
        focused =
            WaitFor([dialog] { return holdsFocus(FindChild<QWidget>(dialog, "edt_UserName")); });
        stayedOpen = dialog->isVisible();
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focused);
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    EXPECT_TRUE(TMessages::ShownTexts()[0].contains("User Name"));
    EXPECT_EQ(storedUserCount(), 1u);
}

TEST_F(UserEditorTest, EditShowsTheRecordAndNeverTouchesCreatorNorPasswordHash) {
    const TOrmUser carl = createUser("carl", "carl-pw", "Reader");
    // A second administrator does the editing, so that the expected editor, "boss", differs both
    // from "founder", which createUser writes, and from the fixture's own administrator.
    createUser("boss", "boss-pw", "Administrator");
    DisconnectFromServer();
    SignInAs("boss", "boss-pw");
    TOrmUser row = storedUser("carl"); // the list's own object
    QStringList texts;
    const ModalResult result = runEdit(row, [&](Dialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit User (%1)").arg(row.ID));
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Ok")->text(), "Update");
        EXPECT_FALSE(FindChild<QLabel>(dialog, "lbl_InitialPassword")->isVisible());
        EXPECT_EQ(FindChild<QLineEdit>(dialog, "edt_UserName")->text(), "carl");
        EXPECT_EQ(FindChild<QLineEdit>(dialog, "edt_Name")->text(), "carl first");
        EXPECT_EQ(FindChild<QLineEdit>(dialog, "edt_Surname")->text(), "carl last");
        EXPECT_EQ(role(dialog)->currentText(), "Reader");
        EXPECT_TRUE(FindChild<QCheckBox>(dialog, "cbx_IsActive")->isChecked());
        texts = shownTexts(dialog);
        retype(FindChild<QLineEdit>(dialog, "edt_UserName"), QStringLiteral("carl.k"));
        retype(FindChild<QLineEdit>(dialog, "edt_Surname"), QStringLiteral("Kruger"));
        click(dialog, "btn_Ok");
    });

    ASSERT_EQ(result, ModalResult::Ok);
    // The hash must not reach any control, not even a hidden one.
    EXPECT_FALSE(texts.join(QLatin1Char('|')).contains(QString::fromStdString(carl.UserPass)));
    // Looking the record up under the new name also proves that the rename was stored.
    const TOrmUser stored = storedUser("carl.k");
    EXPECT_EQ(stored.UserPass, PasswordHash("carl", "carl-pw")); // made with the old name
    EXPECT_EQ(stored.CreatedBy, "founder");
    EXPECT_EQ(stored.EditedBy, "boss");
    EXPECT_EQ(stored.Surname, "Kruger");
    EXPECT_EQ(RecordDifferences(row, stored), ""); // the list's record as stored
}

TEST_F(UserEditorTest, EditedNotesKeepTheLineBreaksTheyWereStoredWith) {
    // Each pair holds the notes as stored and as expected after Return and "added" are typed at
    // the end. QPlainTextEdit gives back a bare \n for every break, so the original kind has to be
    // restored on saving: \r\n stays \r\n, \n stays \n, and notes without any break get \r\n.
    const std::pair<const char*, const char*> cases[] = {
        {"Windows\r\nline breaks", "Windows\r\nline breaks\r\nadded"},
        {"Plain\nline breaks", "Plain\nline breaks\nadded"},
        {"", "\r\nadded"},
    };
    for (const auto& [notes, saved] : cases) {
        TOrmUser user = createUser("n", "pw", "User");
        // createUser leaves the notes alone, so they are stored by a separate update before the
        // editor opens.
        user.Notes = notes;
        ASSERT_TRUE(UserSvc->UpdateUser(user));
        const ModalResult result = runEdit(user, [](Dialog* dialog) {
            auto* memo = FindChild<QPlainTextEdit>(dialog, "mmo_Notes");
            memo->setFocus(Qt::OtherFocusReason);
            // Without this the text would go in wherever the cursor stands, not after the last
            // line.
            memo->moveCursor(QTextCursor::End);
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, "added");
            click(dialog, "btn_Ok");
        });
        EXPECT_EQ(result, ModalResult::Ok);
        EXPECT_EQ(storedUser("n").Notes, saved);
        // Frees the name "n" for the next pass, as a second user with a stored name is refused.
        ASSERT_TRUE(UserSvc->DeleteUser(user.ID));
    }
}

TEST_F(UserEditorTest, RefusedAddKeepsTheDialogOpenWithTheEnteredValues) {
    createUser("taken", "pw", "User");
    TOrmUser user;
    bool stayedOpen = false;
    QString nameAfter;
    const ModalResult result = runAdd(user, [&](Dialog* dialog) {
        retype(FindChild<QLineEdit>(dialog, "edt_UserName"), QStringLiteral("taken"));
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        click(dialog, "btn_Ok");
        // The click is handled completely before mouseClick returns, so the dialog would be hidden
        // by now if the refusal had closed it.
        stayedOpen = dialog->isVisible();
        nameAfter = FindChild<QLineEdit>(dialog, "edt_UserName")->text();
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Error adding record"});
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(nameAfter, "taken");
    // The administrator and the first "taken"; the refused one added nothing.
    EXPECT_EQ(storedUserCount(), 2u);
}

TEST_F(UserEditorTest, RefusedUpdateStaysOpenAndCancelGivesTheRowItsOldValues) {
    TOrmUser row = createUser("gone", "pw", "User");
    // A copy is needed because the editor works on row itself.
    const TOrmUser before = row;
    ASSERT_TRUE(UserSvc->DeleteUser(row.ID)); // someone else deleted it meanwhile
    bool stayedOpen = false;
    const ModalResult result = runEdit(row, [&](Dialog* dialog) {
        retype(FindChild<QLineEdit>(dialog, "edt_Name"), QStringLiteral("Renamed"));
        role(dialog)->setEditText(QStringLiteral("Administrator"));
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        click(dialog, "btn_Ok");
        stayedOpen = dialog->isVisible();
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Error updating record"});
    EXPECT_TRUE(stayedOpen);
    // The full comparison shows that Cancel undoes the failed attempt: Name is "gone first" again,
    // not "Renamed", and the role is "User", not "Administrator".
    EXPECT_EQ(RecordDifferences(row, before), "");
}

TEST_F(UserEditorTest, EnterDoesNotSaveEscapeDoesNotCancelTheFrameCancels) {
    TOrmUser user;
    std::string closedBy;
    const ModalResult result = runAdd(user, [&](Dialog* dialog) {
        // With a valid name entered, an Enter that did save would succeed and show in the user
        // count.
        retype(FindChild<QLineEdit>(dialog, "edt_UserName"), QStringLiteral("keys"));
        closedBy = closerAmongEnterAndEscape(
            dialog, {"edt_UserName", "edt_Email", "cb_Role", "cbx_IsActive", "btn_Ok"});
        // An empty result means that neither key closed the dialog, so it is still open and must
        // be closed here for ExecuteAdd to return.
        if (closedBy.empty()) {
            dialog->close(); // the window frame's close button
        }
    });
    EXPECT_EQ(closedBy, "");
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_EQ(storedUserCount(), 1u);
}

struct DeleteCase {
    const char* name;
    // Removes the user before the question is asked, so that a Yes meets a record that no longer
    // exists.
    bool deletedMeanwhile;
    Qt::Key key; // Qt::Key_unknown: press Yes
    ModalResult result;
    const char* message; // after the confirmation, or empty
};

class UserEditorDeleteTest : public UserEditorTest,
                             public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(UserEditorDeleteTest, AsksWithTheNameAndDeletesOnlyOnYes) {
    const DeleteCase& c = GetParam();
    TOrmUser ann = createUser("ann", "pw", "User");
    // Replaces the "ann first" and "ann last" of createUser, so the expected "Ann Kerr" can come
    // only from these two fields and not from the user name.
    ann.Name = "Ann";
    ann.Surname = "Kerr";
    ASSERT_TRUE(UserSvc->UpdateUser(ann));
    if (c.deletedMeanwhile) {
        ASSERT_TRUE(UserSvc->DeleteUser(ann.ID));
    }
    ShownBox confirm;
    answerNextBox(confirm, QStringLiteral("Yes"), c.key);
    ShownBox after;
    // A second box is answered only where one is expected. In the other cases after.text stays
    // empty, which is what c.message then holds.
    if (*c.message != '\0') {
        answerNextBox(after);
    }

    EXPECT_EQ(Dialog::ExecuteDelete(nullptr, ann), c.result);

    EXPECT_EQ(confirm.title, "Delete User");
    EXPECT_EQ(confirm.text, "Delete User - Ann Kerr");
    EXPECT_EQ(confirm.buttons, QMessageBox::Yes | QMessageBox::No);
    // No as the default button is what makes Enter pressed at once a refusal, the EnterAtOnceIsNo
    // case.
    EXPECT_EQ(confirm.defaultButton, QMessageBox::No);
    EXPECT_EQ(after.text, c.message);
    // Enter and Escape leave administrator and ann, so 2. Yes leaves 1, and so does YesButRefused:
    // its result is Cancel, but ann was already deleted before the question.
    const bool stillStored = !c.deletedMeanwhile && c.result != ModalResult::Ok;
    EXPECT_EQ(storedUserCount(), stillStored ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    User, UserEditorDeleteTest,
    ::testing::Values(DeleteCase{"Yes", false, Qt::Key_unknown, ModalResult::Ok, ""},
                      DeleteCase{"EnterAtOnceIsNo", false, Qt::Key_Return, ModalResult::Cancel, ""},
                      DeleteCase{"EscapeIsNo", false, Qt::Key_Escape, ModalResult::Cancel, ""},
                      DeleteCase{"YesButRefused", true, Qt::Key_unknown, ModalResult::Cancel,
                                 "Error Deleting User"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pictures under docs/screenshots; taken only when CARTWELL_SCREENSHOTS names the folder.
TEST_F(UserEditorTest, Screenshots) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set CARTWELL_SCREENSHOTS to a folder to take the pictures";
    }
    TOrmUser elsa = createUser("elsa", "pw", "Administrator");
    elsa.Name = "Elsa";
    elsa.Surname = "van der Merwe";
    elsa.Email = "elsa@fenbyworks.example";
    elsa.Notes = "Club secretary.\r\nKeeps the powder log.";
    ASSERT_TRUE(UserSvc->UpdateUser(elsa));
    for (const bool dark : {false, true}) {
        // Made inside the loop, so each pass has its own theme object, which lives until both
        // pictures of that pass are taken.
        const ScreenshotTheme theme(dark);
        const QString suffix = dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png");
        TOrmUser fresh;
        runAdd(fresh, [&](Dialog* dialog) {
            retype(FindChild<QLineEdit>(dialog, "edt_UserName"), QStringLiteral("frik"));
            retype(FindChild<QLineEdit>(dialog, "edt_Name"), QStringLiteral("Frik"));
            retype(FindChild<QLineEdit>(dialog, "edt_Surname"), QStringLiteral("Botha"));
            saveScreenshot(dialog, folder, QStringLiteral("user_editor_add") + suffix);
            // Both dialogs are cancelled, so the light and the dark pass start from the same
            // stored users.
            click(dialog, "btn_Cancel");
        });
        TOrmUser row = storedUser("elsa");
        runEdit(row, [&](Dialog* dialog) {
            saveScreenshot(dialog, folder, QStringLiteral("user_editor_edit") + suffix);
            click(dialog, "btn_Cancel");
        });
    }
}

} // namespace
} // namespace cartwell::test

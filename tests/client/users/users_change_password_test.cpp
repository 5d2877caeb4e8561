/*
 * Tests the dialog in which signed-in users change their own password. One group runs against the
 * reference server and proves the result by signing in again through the login dialog. The other
 * uses an in-memory server that counts calls, to show when nothing is sent at all. In both, the
 * answer to the dialog is registered before Execute, and the answer to a message before the key or
 * click that brings it up.
 */
#include "client/users/user_dialog_test_support.h"
#include "client/users/users_change_password.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace cartwell::test {
namespace {

using Dialog = TUsers_ChangePassword;

QLineEdit* passNew(Dialog* dialog) {
    return FindChild<QLineEdit>(dialog, "edt_PassNew");
}

QLineEdit* passConfirm(Dialog* dialog) {
    return FindChild<QLineEdit>(dialog, "edt_PassConfirm");
}

// Types both entries with the keys, from the first box on, and presses Enter in the second.
void typeAndEnter(Dialog* dialog, const QString& entry, const QString& confirmation) {
    // The keys must not start before the dialog has given the first box the focus. A failed ASSERT
    // returns from this helper only, and the caller goes on.
    ASSERT_TRUE(WaitFor([dialog] { return holdsFocus(passNew(dialog)); }));
    QTest::keyClicks(passNew(dialog), entry);
    QTest::keyClick(passNew(dialog), Qt::Key_Tab);
    ASSERT_TRUE(holdsFocus(passConfirm(dialog)));
    QTest::keyClicks(passConfirm(dialog), confirmation);
    // Enter in the second box submits the dialog, so no button is needed.
    QTest::keyClick(passConfirm(dialog), Qt::Key_Return);
}

ModalResult runChange(std::function<void(Dialog*)> answer) {
    answerDialog<Dialog>(std::move(answer));
    return Dialog::Execute(nullptr);
}

using ChangePasswordTest = UserDialogTest;

struct RoleCase {
    // Used both as the stored role and as the end of the test's name, so it has to be a single
    // word.
    const char* role;
};

class ChangePasswordRoleTest : public ChangePasswordTest,
                               public ::testing::WithParamInterface<RoleCase> {};

// No role is checked: a Reader changes their own password as an administrator does.
TEST_P(ChangePasswordRoleTest, ThenTheNewPasswordSignsInAndTheOldOneNoLonger) {
    // Creating the user needs the administrator's session from SetUp, so it happens before the
    // change of session.
    createUser("member", "old-pw", GetParam().role);
    DisconnectFromServer();
    SignInAs("member", "old-pw");
    // Kept to show later that the change does not touch the signed-in user's record in memory.
    const RawUtf8 hashBefore = CurrentUser->UserPass;
    const ModalResult result = runChange([](Dialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Change Password");
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Ok")->text(), "Change");
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Cancel")->text(), "Cancel");
        EXPECT_EQ(FindChild<QLabel>(dialog, "lbl_PassNew")->text(), "New Password");
        EXPECT_EQ(FindChild<QLabel>(dialog, "lbl_PassConfirm")->text(), "Confirm Password");
        for (QLineEdit* edit : {passNew(dialog), passConfirm(dialog)}) {
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        }
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        typeAndEnter(dialog, QStringLiteral("n3w Passw0rd!"), QStringLiteral("n3w Passw0rd!"));
    });

    ASSERT_EQ(result, ModalResult::Ok);
    // Has to come before the sign-ins below, because signInWithLoginDialog clears the recorded
    // texts.
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Password updated successfully"});
    EXPECT_EQ(CurrentUser->UserPass, hashBefore); // until the next sign-in
    // The hash is made from the user name and the new password, and it is read while the member's
    // session is still open.
    EXPECT_EQ(storedUser("member").UserPass, PasswordHash("member", "n3w Passw0rd!"));
    // The old password is tried first: were it tried last, its refusal would leave no signed-in
    // user for the check of CurrentUser.
    EXPECT_EQ(signInWithLoginDialog("member", "old-pw"), ModalResult::Abort);
    EXPECT_EQ(signInWithLoginDialog("member", QStringLiteral("n3w Passw0rd!")), ModalResult::Ok);
    EXPECT_EQ(CurrentUser->UserName, "member");
}

INSTANTIATE_TEST_SUITE_P(User, ChangePasswordRoleTest,
                         ::testing::Values(RoleCase{"Administrator"}, RoleCase{"Reader"}),
                         [](const auto& info) { return std::string(info.param.role); });

TEST_F(ChangePasswordTest, TwoEmptyEntriesSetTheEmptyPassword) {
    const ModalResult result = runChange([](Dialog* dialog) {
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        // Neither box is touched, so the entries agree and the change goes through.
        QTest::mouseClick(FindChild<QPushButton>(dialog, "btn_Ok"), Qt::LeftButton);
    });
    ASSERT_EQ(result, ModalResult::Ok);
    EXPECT_EQ(storedUser(kAdminUser).UserPass, PasswordHash(kAdminUser, ""));
    EXPECT_EQ(signInWithLoginDialog(QLatin1String(kAdminUser), QString()), ModalResult::Ok);
}

TEST_F(ChangePasswordTest, RefusedChangeSaysSoAndEndsInAbort) {
    createUser("leaving", "pw", "User");
    DisconnectFromServer();
    SignInAs("leaving", "pw");
    ASSERT_TRUE(UserSvc->DeleteUser(CurrentUser->ID)); // an administrator removed the account
    const ModalResult result = runChange([](Dialog* dialog) {
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        typeAndEnter(dialog, QStringLiteral("abc"), QStringLiteral("abc"));
    });
    // Abort stands for a change the server refused and Cancel for a dialog the user closed. Unlike
    // the user editor, this dialog does not stay open after a refusal.
    EXPECT_EQ(result, ModalResult::Abort);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Error updating password"});
}

// Against the in-memory server, which counts what it is sent.
class ChangePasswordCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resources is made once and kept for later tests, so it is created only if no earlier
        // test did.
        if (!Resources) {
            Resources = std::make_unique<TResources>();
        }
        server_.signIn();
    }

    // GoogleTest builds a new fixture for each test, and the server with it, so the count starts
    // at zero every time.
    int changeCalls() const { return server_.calls("UserService.ChangePassword"); }

    MemoryServer server_;
    MessageBoxGuard guard_;
};

TEST_F(ChangePasswordCallsTest, EntriesThatDifferSendNothingSaySoAndAllowAnotherTry) {
    // The pairs differ in one letter, in letter case, by an empty confirmation and by a trailing
    // space. The comparison must therefore be exact, without trimming or ignoring case.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abd"}, {"Secret", "secret"}, {"pw", ""}, {"pw", "pw "}};
    int expectedCalls = 0;
    for (const auto& [entry, confirmation] : cases) {
        // The previous pass left its success message behind, which would spoil the count of one
        // below.
        TMessages::ClearShownTexts();
        struct {
            QStringList messages;
            bool open = false;
            bool emptied = false;
            bool focused = false;
            // The starting values all fail the checks, so an answer that breaks off early is not
            // mistaken for a success.
            int calls = -1;
        } seen;
        const ModalResult result = runChange([&, entry, confirmation](Dialog* dialog) {
            TMessages::SetNextAnswer(TMessages::Answer::Ok);
            typeAndEnter(dialog, QLatin1String(entry), QLatin1String(confirmation));
            // Everything about the refused try is recorded before the second try clears the
            // messages and closes the dialog.
            seen.messages = TMessages::ShownTexts();
            seen.open = dialog->isVisible();
            seen.emptied =
                passNew(dialog)->text().isEmpty() && passConfirm(dialog)->text().isEmpty();
            seen.focused = WaitFor([dialog] { return holdsFocus(passNew(dialog)); });
            seen.calls = changeCalls();
            TMessages::ClearShownTexts();
            TMessages::SetNextAnswer(TMessages::Answer::Ok);
            // The second try runs in the same dialog. It works only because the boxes were
            // emptied, otherwise the new text would join the old.
            typeAndEnter(dialog, QStringLiteral("agreed"), QStringLiteral("agreed"));
        });
        ++expectedCalls;
        // Each pass sends exactly one change, for "agreed". In the first pass the differing
        // entries must leave the count at 0, in the second at 1, and so on.
        EXPECT_EQ(seen.calls, expectedCalls - 1) << entry << " / " << confirmation;
        ASSERT_EQ(seen.messages.size(), 1) << entry;
        EXPECT_TRUE(seen.messages[0].contains("differ")) << seen.messages[0].toStdString();
        EXPECT_TRUE(seen.open) << entry;
        EXPECT_TRUE(seen.emptied) << entry;
        EXPECT_TRUE(seen.focused) << entry;
        EXPECT_EQ(result, ModalResult::Ok) << entry;
        EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Password updated successfully"});
        EXPECT_EQ(changeCalls(), expectedCalls);
    }
}

TEST_F(ChangePasswordCallsTest, CancelEscapeAndTheCloseBoxSendNothing) {
    const std::pair<const char*, std::function<void(Dialog*)>> ways[] = {
        {"Cancel",
         [](Dialog* dialog) {
             QTest::mouseClick(FindChild<QPushButton>(dialog, "btn_Cancel"), Qt::LeftButton);
         }},
        {"Escape", [](Dialog* dialog) { QTest::keyClick(passConfirm(dialog), Qt::Key_Escape); }},
        {"Enter on Cancel",
         [](Dialog* dialog) {
             auto* cancel = FindChild<QPushButton>(dialog, "btn_Cancel");
             cancel->setFocus(Qt::OtherFocusReason);
             // Enter has to reach a Cancel button that really has the focus, since in the entry
             // boxes the same key submits.
             WaitFor([cancel] { return cancel->hasFocus(); });
             QTest::keyClick(cancel, Qt::Key_Return);
         }},
        {"close box", [](Dialog* dialog) { dialog->close(); }},
    };
    for (const auto& [way, close] : ways) {
        const ModalResult result = runChange([close](Dialog* dialog) {
            // Both entries agree, so only the way of closing can be what keeps the change from
            // being sent.
            QTest::keyClicks(passNew(dialog), "same");
            QTest::keyClicks(passConfirm(dialog), "same");
            close(dialog);
        });
        EXPECT_EQ(result, ModalResult::Cancel) << way;
    }
    // Checked after all four ways, so a single call or message from any of them fails the test.
    EXPECT_EQ(changeCalls(), 0);
    EXPECT_TRUE(TMessages::ShownTexts().isEmpty());
}

// The pictures under docs/screenshots; taken only when CARTWELL_SCREENSHOTS names the folder.
TEST_F(ChangePasswordTest, Screenshots) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set CARTWELL_SCREENSHOTS to a folder to take the pictures";
    }
    for (const bool dark : {false, true}) {
        const ScreenshotTheme theme(dark);
        runChange([&](Dialog* dialog) {
            QTest::keyClicks(passNew(dialog), "secret");
            saveScreenshot(dialog, folder,
                           dark ? QStringLiteral("change_password_dark.png")
                                : QStringLiteral("change_password_light.png"));
            // Cancel keeps the password unchanged, so the second theme starts from the same state
            // as the first.
            QTest::mouseClick(FindChild<QPushButton>(dialog, "btn_Cancel"), Qt::LeftButton);
        });
    }
}

} // namespace
} // namespace cartwell::test

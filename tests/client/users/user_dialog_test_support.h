#pragma once

#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/editor_test_support.h"
#include "client/gui_test_support.h"
#include "client/modal_result_print.h"
#include "client/reloads/message_box_guard.h"
#include "client/screenshot_test_support.h"
#include "client/services/users_login.h"
#include "client/users/users_test_support.h"
#include "core/connection.h"
#include "core/password_hash.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// What the user editor's and the password change's tests share: a reference server with its
// administrator signed in, settings with an initial password, and the sign-in as a user makes
// it, through the login dialog.

namespace cartwell::test {

inline constexpr const char* kInitialPassword = "Welcome-2-Cartwell";

// The login dialog, typed into as the user does; Ok when it signed in. A refused sign-in's
// message is answered and recorded in TMessages::ShownTexts().
inline ModalResult signInWithLoginDialog(const QString& userName, const QString& password) {
    DisconnectFromServer();
    AnswerNext<TUsers_Login>([userName, password](TUsers_Login* login) {
        FindChild<QLineEdit>(login, "edt_UserName")->setText(userName);
        auto* edit = FindChild<QLineEdit>(login, "edt_Password");
        edit->clear();
        QTest::keyClicks(edit, password);
        TMessages::SetNextAnswer(TMessages::Answer::Ok); // for "Invalid Username or Password"
        QTest::mouseClick(FindChild<QPushButton>(login, "btn_Ok"), Qt::LeftButton);
    });
    const ModalResult result = TUsers_Login::Execute(nullptr);
    TMessages::ClearShownTexts(); // drops the answer a successful sign-in left unused
    return result;
}

inline TOrmUser storedUser(const std::string& userName) {
    TOrmUserObjArray users;
    EXPECT_TRUE(UserSvc->ListUsers(false, users));
    for (const auto& user : users) {
        if (user->UserName == userName) {
            return *user;
        }
    }
    ADD_FAILURE() << "no user " << userName;
    return {};
}

inline std::size_t storedUserCount() {
    TOrmUserObjArray users;
    EXPECT_TRUE(UserSvc->ListUsers(false, users));
    return users.size();
}

inline TOrmUser createUser(const std::string& userName, const std::string& password,
                           const std::string& role) {
    TOrmUser user;
    user.UserName = userName;
    user.Name = userName + " first";
    user.Surname = userName + " last";
    user.Role = role;
    user.IsActive = true;
    user.CreatedBy = "founder";
    user.EditedBy = "founder";
    user.UserPass = PasswordHash(userName, password);
    EXPECT_GT(UserSvc->CreateUser(user), 0) << userName;
    return user;
}

// Administrator signed in to a fresh reference server; the settings hold an initial password.
class UserDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Resources) {
            Resources = std::make_unique<TResources>();
        }
        Config = std::make_unique<TConfig>((env_.home() / "").string(), "Config.json");
        Config->InitialUserPassword = kInitialPassword;
        SignInAs(kAdminUser, kAdminPassword);
    }
    void TearDown() override { Config.reset(); }

    ClientEnvironment env_;
    MessageBoxGuard guard_;
};

} // namespace cartwell::test

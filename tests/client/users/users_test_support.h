#pragma once

#include "core/connection.h"
#include "core/password_hash.h"

#include <string>

#include <gtest/gtest.h>

namespace cartwell::test {

// The reference server's administrator, as ReferenceServer creates it.
inline constexpr const char* kAdminUser = "admin";
inline constexpr const char* kAdminPassword = "s3cret-Pass";

// The connection and CurrentUser as a successful login leaves them.
inline void SignInAs(const std::string& userName, const std::string& password) {
    ASSERT_TRUE(ConnectToServer());
    ASSERT_TRUE(UserSvc->GetUser(userName, PasswordHash(userName, password), *CurrentUser))
        << userName;
}

// Creates the account through the signed-in connection; its password is "pw-" + its name.
inline TID AddUser(const std::string& userName, const std::string& role, bool active) {
    TOrmUser user;
    user.UserName = userName;
    user.Name = userName;
    user.Surname = "Tester";
    user.Role = role;
    user.IsActive = active;
    user.UserPass = PasswordHash(userName, "pw-" + userName);
    user.CreatedBy = kAdminUser;
    user.EditedBy = kAdminUser;
    const TID id = UserSvc->CreateUser(user);
    EXPECT_GT(id, 0);
    return id;
}

} // namespace cartwell::test

/*
 * Fixes the stored form of a password, from the bare hash through TOrmUser::SetPassword to the
 * first administrator a new table receives. The expected digests were computed outside the
 * program, so a change to the salt or to the order of the hashed parts fails here. RecordingTable
 * stands in for the database and keeps the users it is handed.
 */
#include "core/orm_user.h"
#include "core/password_hash.h"

#include <gtest/gtest.h>

namespace cartwell {
namespace {

TEST(PasswordHashTest, HashesSaltUserNameAndPassword) {
    // sha256("qBnTvxadminsecret") and sha256("qBnTvx") computed with sha256sum.
    EXPECT_EQ(PasswordHash("admin", "secret"),
              "4ca46df3b8fe7421aa9b13a39a2551a519c659de12789b3b10b8970cd6f550c0");
    // With both inputs empty, only the salt is hashed.
    EXPECT_EQ(PasswordHash("", ""),
              "e20c5e158672ecb80053a726b3d105d0e5da09dc5bad628c440fad733a6e346a");
}

TEST(PasswordHashTest, UserNameAndItsLetterCaseChangeTheHash) {
    // Because the name goes into the hash, a stored hash no longer matches once the user name or
    // its case changes.
    const std::string ann = PasswordHash("ann", "pw");
    EXPECT_NE(ann, PasswordHash("bob", "pw"));
    EXPECT_NE(ann, PasswordHash("Ann", "pw"));
    EXPECT_NE(ann, PasswordHash("ann ", "pw"));
    EXPECT_EQ(ann, PasswordHash("ann", "pw"));
    // SHA-256 gives 32 bytes, written as 64 lower-case hex digits.
    EXPECT_EQ(ann.size(), 64u);
    EXPECT_EQ(ann.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(PasswordHashTest, SetPasswordUsesTheRecordsUserName) {
    TOrmUser user;
    // The name has to be set before SetPassword, which hashes it.
    user.UserName = "ann";
    user.SetPassword("pw");
    EXPECT_EQ(user.UserPass, PasswordHash("ann", "pw"));
}

class RecordingTable : public IUserTableWriter {
public:
    // Stores a copy, so the record can be examined after InitializeTable returns.
    void AddUser(const TOrmUser& user) override { added.push_back(user); }
    std::vector<TOrmUser> added;
};

TEST(PasswordHashTest, TableHookAddsTheFirstAdministratorOnlyOnCreation) {
    RecordingTable table;
    const TFirstAdminConfig config{"admin", "Admin", "s3cret"};
    // A named field means that no user is added; the empty name below stands for the creation of
    // the table.
    TOrmUser::InitializeTable(table, "Email", config);
    EXPECT_TRUE(table.added.empty());
    TOrmUser::InitializeTable(table, "", config);
    ASSERT_EQ(table.added.size(), 1u);
    const TOrmUser& admin = table.added.front();
    EXPECT_EQ(admin.UserName, "admin");
    EXPECT_EQ(admin.Name, "Admin");
    EXPECT_EQ(admin.Role, "Administrator");
    EXPECT_TRUE(admin.IsActive);
    EXPECT_EQ(admin.UserPass, PasswordHash("admin", "s3cret"));
    EXPECT_EQ(admin.ID, 0);
    EXPECT_TRUE(admin.Surname.empty());
    EXPECT_EQ(admin.CreatedOn, 0);
}

} // namespace
} // namespace cartwell

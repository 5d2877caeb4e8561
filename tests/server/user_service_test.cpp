/*
 * Runs the user service on both back ends: creating, reading, listing, updating and deleting
 * accounts, changing passwords and signing in. Each test starts with the administrator made at
 * first start, which is why "admin" appears in the lists and counts as a taken name. The create
 * and update calls write the stored values back into the record they are given, so tests that need
 * the sent values keep a copy. Refusals are checked twice where it matters: by the result, and by
 * reading that nothing changed.
 */
#include "core/password_hash.h"
#include "storage_fixture.h"
#include "support/record_compare.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using cartwell::test::CompareWhat;
using cartwell::test::RecordDifferences;

// Builds a user whose text is hard to store: a non-ASCII letter, both kinds of quotes, a line
// break and a zero byte. UserName must be set before SetPassword, because the hash is made from
// the name and the password together.
TOrmUser MakeUser(std::string userName, std::string password, bool active = true) {
    TOrmUser user;
    user.UserName = std::move(userName);
    user.Name = "Émile";
    user.Surname = "O'Brien \"Jr\"";
    user.Email = "e@example.org";
    user.Role = "User";
    user.SetPassword(password);
    // The length is given because a plain literal would end at the zero byte: 17 characters come
    // before it, then the zero byte and the 4 of "tail" make 22.
    user.Notes = std::string("line one\nline two\0tail", 22);
    user.CreatedBy = "admin";
    user.EditedBy = "admin";
    user.IsActive = active;
    return user;
}

std::vector<std::string> UserNames(const TOrmUserObjArray& users) {
    std::vector<std::string> names;
    for (const auto& user : users) {
        names.push_back(user->UserName);
    }
    return names;
}

using UserServiceTest = StorageTest;

TEST_P(UserServiceTest, CreateStoresEveryFieldAndIgnoresTheSentIdAndTimeStamps) {
    TOrmUser sent = MakeUser("bob", "pw");
    sent.ID = 999;
    sent.CreatedOn = 12345;
    sent.EditedOn = 67890;
    // CreateUser overwrites the ID and both stamps in its argument, so it gets a copy and sent
    // stays as the record to compare with.
    TOrmUser data = sent;
    TimeWindow window;
    const TID id = users->CreateUser(data);
    window.close();

    ASSERT_GT(id, 0);
    EXPECT_NE(id, 999);
    EXPECT_EQ(data.ID, id);
    EXPECT_TRUE(window.contains(data.CreatedOn));
    EXPECT_EQ(data.EditedOn, data.CreatedOn);

    TOrmUser read;
    ASSERT_TRUE(users->ReadUser(id, read));
    // The ID and the stamps of sent are decoys that differ from the stored ones, so the comparison
    // of content has to leave them out.
    EXPECT_EQ(RecordDifferences(read, sent, CompareWhat::Content), "");
    EXPECT_EQ(read.CreatedOn, data.CreatedOn);
    EXPECT_EQ(read.EditedOn, data.EditedOn);
}

TEST_P(UserServiceTest, CreateRefusesATakenOrEmptyUserNameWithZero) {
    TOrmUser first = MakeUser("bob", "pw");
    ASSERT_GT(users->CreateUser(first), 0);

    // "bob" was created above and "admin" exists from first start; the empty name is refused
    // although nobody has it.
    for (const std::string name : {"bob", "admin", ""}) {
        TOrmUser again = MakeUser(name, "other");
        EXPECT_EQ(users->CreateUser(again), 0) << '"' << name << '"';
    }
    TOrmUser otherCase = MakeUser("Bob", "pw");
    EXPECT_GT(users->CreateUser(otherCase), 0) << "user names compare byte-wise";

    TOrmUserObjArray all;
    ASSERT_TRUE(users->ListUsers(false, all));
    // This is the order of creation. Sorted by bytes, "Bob" would come first, since B is 0x42 and
    // a is 0x61.
    EXPECT_EQ(UserNames(all), (std::vector<std::string>{"admin", "bob", "Bob"}));
}

TEST_P(UserServiceTest, ListUsersHonoursActiveOnly) {
    // Only the first element names std::pair; the braced ones after it take their type from it.
    for (auto [name, active] : {std::pair{"carol", false}, {"dave", true}, {"erin", false}}) {
        TOrmUser user = MakeUser(name, "pw", active);
        ASSERT_GT(users->CreateUser(user), 0);
    }
    TOrmUserObjArray list;
    ASSERT_TRUE(users->ListUsers(false, list));
    EXPECT_EQ(UserNames(list), (std::vector<std::string>{"admin", "carol", "dave", "erin"}));
    // The list still holds four users from the call before, so this also shows that ListUsers
    // replaces the contents.
    ASSERT_TRUE(users->ListUsers(true, list));
    EXPECT_EQ(UserNames(list), (std::vector<std::string>{"admin", "dave"}));
}

TEST_P(UserServiceTest, ListUsersActiveOnlyCanBeEmpty) {
    TOrmUserObjArray list;
    ASSERT_TRUE(users->ListUsers(false, list));
    TOrmUser admin = *list[0];
    // The administrator is the only account here, and the service lets even the last active one be
    // switched off.
    admin.IsActive = false;
    ASSERT_TRUE(users->UpdateUser(admin));
    ASSERT_TRUE(users->ListUsers(true, list));
    EXPECT_TRUE(list.empty());
}

TEST_P(UserServiceTest, UpdateKeepsCreationAndStampsTheEdit) {
    TOrmUser user = MakeUser("frank", "pw");
    const TID id = users->CreateUser(user);
    ASSERT_GT(id, 0);
    const TOrmUser created = user;

    TOrmUser edit = created;
    edit.Surname = "Changed";
    edit.Role = "Reader";
    edit.EditedBy = "admin2";
    // The creation fields and the edit time belong to the service: whatever the caller sends in
    // them must be ignored, while EditedBy is taken from the caller.
    edit.CreatedOn = 1;
    edit.CreatedBy = "mallory";
    edit.EditedOn = 1;
    TimeWindow window;
    ASSERT_TRUE(users->UpdateUser(edit));
    window.close();
    EXPECT_EQ(edit.CreatedOn, created.CreatedOn) << "Data comes back as stored";

    TOrmUser read;
    ASSERT_TRUE(users->ReadUser(id, read));
    EXPECT_EQ(read.Surname, "Changed");
    EXPECT_EQ(read.Role, "Reader");
    EXPECT_EQ(read.EditedBy, "admin2");
    EXPECT_EQ(read.CreatedOn, created.CreatedOn);
    EXPECT_EQ(read.CreatedBy, created.CreatedBy);
    EXPECT_TRUE(window.contains(read.EditedOn));
}

TEST_P(UserServiceTest, UpdateIsRefusedForAMissingIdOrATakenName) {
    TOrmUser ghost = MakeUser("ghost", "pw");
    ghost.ID = 4242;
    EXPECT_FALSE(users->UpdateUser(ghost));

    TOrmUser user = MakeUser("gina", "pw");
    ASSERT_GT(users->CreateUser(user), 0);
    // The rename is tried on a copy, so that user keeps the ID and name of the stored account.
    TOrmUser renamed = user;
    renamed.UserName = "admin";
    EXPECT_FALSE(users->UpdateUser(renamed));
    TOrmUser read;
    ASSERT_TRUE(users->ReadUser(user.ID, read));
    EXPECT_EQ(read.UserName, "gina");

    TOrmUserObjArray all;
    ASSERT_TRUE(users->ListUsers(false, all));
    // The administrator and gina: the refused update of the missing ID must not have inserted a
    // row.
    EXPECT_EQ(all.size(), 2u);
}

TEST_P(UserServiceTest, ReadOfAMissingIdIsFalseAndLeavesDataAlone) {
    TOrmUser data = MakeUser("keep", "pw");
    EXPECT_FALSE(users->ReadUser(777, data));
    EXPECT_EQ(data.UserName, "keep");
}

TEST_P(UserServiceTest, DeleteRemovesOnceAndIsFalseForAMissingId) {
    TOrmUser user = MakeUser("hank", "pw");
    const TID id = users->CreateUser(user);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(users->DeleteUser(id));
    EXPECT_FALSE(users->DeleteUser(id));
    EXPECT_FALSE(users->DeleteUser(0));
    TOrmUser read;
    EXPECT_FALSE(users->ReadUser(id, read));
}

TEST_P(UserServiceTest, IdsOfDeletedUsersAreNotHandedOutAgain) {
    TOrmUser user = MakeUser("ivy", "pw");
    const TID id = users->CreateUser(user);
    ASSERT_TRUE(users->DeleteUser(id));
    TOrmUser next = MakeUser("jack", "pw");
    // The deleted ID was the highest in the table. Taking the highest remaining ID plus one would
    // hand it out again: with 1 left after deleting 2, the next would be 2.
    EXPECT_GT(users->CreateUser(next), id);
}

TEST_P(UserServiceTest, ChangePasswordReplacesTheHashUsedBySignIn) {
    TOrmUser user = MakeUser("kim", "old");
    const TID id = users->CreateUser(user);
    ASSERT_GT(id, 0);
    // The service takes the finished hash, not the password, so the caller has to hash with the
    // account's own user name.
    const std::string newHash = PasswordHash("kim", "new");
    ASSERT_TRUE(users->ChangePassword(id, newHash));

    TOrmUser data;
    EXPECT_FALSE(users->GetUser("kim", PasswordHash("kim", "old"), data));
    EXPECT_TRUE(users->GetUser("kim", newHash, data));
    EXPECT_EQ(data.UserPass, newHash);
    EXPECT_FALSE(users->ChangePassword(id + 100, newHash));
}

TEST_P(UserServiceTest, ChangePasswordStoresOnlyA64DigitLowerCaseHexHash) {
    TOrmUser user = MakeUser("kim", "old");
    const TID id = users->CreateUser(user);
    ASSERT_GT(id, 0);
    const std::string oldHash = PasswordHash("kim", "old");
    std::string upper = PasswordHash("kim", "new");
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // These are near misses of the accepted form: upper case, one digit short, one too many, a
    // letter beyond f, a leading blank. The last one keeps its length of 64 but has a zero byte at
    // index 10, which a check that stops at the zero byte would misjudge.
    const std::string refused[] = {
        "",
        "new password in clear",
        upper,
        std::string(63, 'a'),
        std::string(65, 'a'),
        std::string(63, 'a') + "g",
        " " + std::string(63, 'a'),
        std::string(64, 'a').replace(10, 1, 1, '\0'),
    };
    for (const std::string& pass : refused) {
        SCOPED_TRACE(pass);
        EXPECT_FALSE(users->ChangePassword(id, pass));
        TOrmUser data;
        ASSERT_TRUE(users->ReadUser(id, data));
        EXPECT_EQ(data.UserPass, oldHash) << "nothing is stored";
    }
    // Only the form is checked: 64 times "f" passes although it was not made from any password
    // here.
    EXPECT_TRUE(users->ChangePassword(id, std::string(64, 'f')));
}

TEST_P(UserServiceTest, GetUserAcceptsOnlyAnActiveAccountWithExactlyMatchingNameAndHash) {
    TOrmUser lee = MakeUser("lee", "pw");
    ASSERT_GT(users->CreateUser(lee), 0);
    TOrmUser off = MakeUser("off", "pw", false);
    ASSERT_GT(users->CreateUser(off), 0);

    const std::string hash = PasswordHash("lee", "pw");
    std::string upperHash = hash;
    for (char& c : upperHash) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string userName;
        std::string userPass;
        const char* why;
    };
    // Each case breaks one condition and keeps the rest right. The inactive and the unknown
    // account come with the hash that fits their own name, so the hash cannot be the reason for
    // the refusal.
    const std::vector<Case> refused{
        {"lee", PasswordHash("lee", "PW"), "wrong password"},
        {"Lee", hash, "user name in other letter case"},
        {"lee ", hash, "user name with a trailing blank"},
        {"lee", upperHash, "hash in other letter case"},
        {"lee", hash.substr(0, 63), "shortened hash"},
        {"lee", "", "empty hash"},
        {"off", PasswordHash("off", "pw"), "inactive account"},
        {"nobody", PasswordHash("nobody", "pw"), "no such user"},
    };
    for (const auto& c : refused) {
        TOrmUser data;
        // A refused sign-in must not touch the record, or data of an account could reach a caller
        // who did not prove the password.
        data.Notes = "untouched";
        EXPECT_FALSE(users->GetUser(c.userName, c.userPass, data)) << c.why;
        EXPECT_EQ(data.Notes, "untouched") << c.why;
        EXPECT_EQ(data.ID, 0) << c.why;
    }

    TOrmUser data;
    ASSERT_TRUE(users->GetUser("lee", hash, data));
    EXPECT_EQ(data.ID, lee.ID);
    EXPECT_EQ(data.Surname, lee.Surname);
    EXPECT_EQ(data.Notes, lee.Notes);
    EXPECT_EQ(data.CreatedOn, lee.CreatedOn);
}

TEST_P(UserServiceTest, ListTechsGivesActiveUserNamesSortedByteWise) {
    for (auto [name, active] :
         {std::pair{"zed", true}, {"Zoe", true}, {"éva", true}, {"old", false}}) {
        TOrmUser user = MakeUser(name, "pw", active);
        ASSERT_GT(users->CreateUser(user), 0);
    }
    // The old content must be replaced, not added to.
    TRawUtf8DynArray techs{"stale"};
    ASSERT_TRUE(users->ListTechs(techs));
    // The order follows the first bytes in UTF-8: Z is 0x5A, a is 0x61, z is 0x7A and é starts
    // with 0xC3. A sort by language rules would put "admin" before "Zoe", so both back ends must
    // compare bytes.
    EXPECT_EQ(techs, (TRawUtf8DynArray{"Zoe", "admin", "zed", "éva"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserServiceTest, AllBackends(), BackendName);

} // namespace
} // namespace cartwell::server::test

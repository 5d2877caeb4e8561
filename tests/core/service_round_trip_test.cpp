// Every method of the three contracts through the client's proxies, HTTP on loopback and the
// server's dispatcher, to services held in memory.

#include "core/connection.h"
#include "core/password_hash.h"
#include "core/service_dispatcher.h"
#include "support/dispatch_server.h"
#include "support/memory_services.h"
#include "support/record_compare.h"
#include "wire_fixture.h"

#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell::test {
namespace {

// Records which methods went over the wire, so the test cannot quietly skip one.
class RoundTripTest : public ConnectionTest {
protected:
    // The handler runs for each request the server passes on. It notes the target and then returns
    // the dispatcher's reply unchanged, so a test sees what the dispatcher answered.
    RoundTripTest()
        : dispatcher_(users_, userLogs_, reloads_),
          server_([this](std::string_view target, std::string_view body) {
              {
                  // The inner block frees the lock before Dispatch runs, so the mutex guards just
                  // the set and is not held while a service works.
                  std::lock_guard lock(mutex_);
                  called_.insert(std::string(target));
              }
              return dispatcher_.Dispatch(target, body);
          }) {}

    // The proxies are used after this connection is made. A failed assertion here makes the
    // framework skip the test body, so no test goes on without a server.
    void SetUp() override {
        pointAt(server_.port());
        ASSERT_TRUE(ConnectToServer());
    }

    // Returns a copy taken under the lock, so the caller can search it while the handler may still
    // be adding names.
    std::set<std::string> called() {
        std::lock_guard lock(mutex_);
        return called_;
    }

    MemoryUserService users_;
    MemoryUserLogsService userLogs_;
    MemoryReloadService reloads_;
    ServiceDispatcher dispatcher_;
    std::mutex mutex_;
    std::set<std::string> called_;
    // Must stay the last member. Members are built in declaration order and destroyed in reverse,
    // so the handler's dispatcher, mutex and set exist before the server starts and outlive it.
    DispatchServer server_;
};

// Builds a user whose texts are hard to carry in JSON: a non-ASCII letter, quotes, a trailing
// backslash, a tab, a newline and the control byte 1. A slip in escaping on either side shows up
// as a record difference.
TOrmUser newUser(std::string userName, bool active) {
    TOrmUser user;
    user.UserName = std::move(userName);
    user.Name = "Zoë \"Z\"";
    user.Surname = "van der Merwe\\";
    user.Email = "z@example.org";
    user.Role = "User";
    // Reads the name from the field because the parameter was moved from above and no longer holds
    // a dependable value.
    user.UserPass = PasswordHash(user.UserName, "pw");
    user.Notes = "tab\tnewline\n\x01";
    user.CreatedBy = "admin";
    user.EditedBy = "admin";
    user.IsActive = active;
    return user;
}

// Builds a reload from edge values; the caliber is the one field the caller picks, so records can
// differ in it while sharing the rest.
TOrmReload newReload(std::string caliber) {
    TOrmReload reload;
    reload.ReloadDate = PartsToTimeLog({2023, 12, 31, 23, 59, 58});
    reload.Reloader = "Jürgen";
    reload.EndUser = "andre";
    reload.Caliber = std::move(caliber);
    reload.Powder = "N140";
    reload.Grains = Currency::FromScaled(-1234); // -0.1234
    reload.Bullet = "FMJ";
    reload.Primer = "CCI 200";
    reload.ShellCase = "Lapua";
    reload.COL = "2.8";
    // The two 64-bit limits show that integers are not passed through a double, which would round
    // 9223372036854775807 up to 9223372036854775808.
    reload.ReloadNum = std::numeric_limits<std::int64_t>::max();
    reload.AvgWeight = "12 g";
    reload.Quantity = std::numeric_limits<std::int64_t>::min();
    // The explicit length keeps the embedded zero byte: 3 characters, the zero and 6 more make 10.
    // Built from the bare literal, the string would end after "nul".
    reload.Notes = std::string("nul\0inside", 10);
    reload.CreatedBy = "bob";
    reload.EditedBy = "bob";
    return reload;
}

// The steps build on each other: two users are created, then listed, read, changed, signed in and
// deleted, so moving a step changes the counts and values expected later.
TEST_F(RoundTripTest, UserService) {
    TOrmUser active = newUser("zoe", true);
    const std::int64_t activeID = UserSvc->CreateUser(active);
    EXPECT_GT(activeID, 0);
    EXPECT_EQ(active.ID, activeID); // in-out: the stored record comes back
    EXPECT_NE(active.CreatedOn, 0);
    // Compares the client's copy with the object in the service's own memory, which the test can
    // reach because the server runs in the same process.
    EXPECT_EQ(RecordDifferences(active, *users_.users.back()), "");
    TOrmUser inactive = newUser("old", false);
    ASSERT_GT(UserSvc->CreateUser(inactive), 0);
    // A user with no fields set is refused, reported as ID 0 and not as a failed call.
    TOrmUser refused;
    EXPECT_EQ(UserSvc->CreateUser(refused), 0);

    TOrmUserObjArray list;
    ASSERT_TRUE(UserSvc->ListUsers(true, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(RecordDifferences(*list[0], active), "");
    // The array still holds one user from the call before. A size of 2 shows that the result
    // replaces the old content; appending would give 3.
    ASSERT_TRUE(UserSvc->ListUsers(false, list));
    EXPECT_EQ(list.size(), 2u);

    TOrmUser read;
    EXPECT_TRUE(UserSvc->ReadUser(activeID, read));
    EXPECT_EQ(RecordDifferences(read, active), "");
    TOrmUser absent;
    EXPECT_FALSE(UserSvc->ReadUser(999, absent));

    active.Email = "new@example.org";
    active.EditedBy = "zoe";
    EXPECT_TRUE(UserSvc->UpdateUser(active));
    EXPECT_EQ(users_.users.front()->Email, "new@example.org");
    TOrmUser missing = newUser("ghost", true);
    missing.ID = 999;
    EXPECT_FALSE(UserSvc->UpdateUser(missing));

    TRawUtf8DynArray techs;
    EXPECT_TRUE(UserSvc->ListTechs(techs));
    // Inactive users are included, and the names come in the order of creation.
    EXPECT_EQ(techs, (TRawUtf8DynArray{"zoe", "old"}));

    const std::string newPass = PasswordHash("zoe", "new password");
    EXPECT_TRUE(UserSvc->ChangePassword(activeID, newPass));
    EXPECT_FALSE(UserSvc->ChangePassword(999, newPass));

    // Signing in with the new hash works and with the old one fails, which shows that
    // ChangePassword really replaced the stored value.
    TOrmUser signedIn;
    EXPECT_TRUE(UserSvc->GetUser("zoe", newPass, signedIn));
    EXPECT_EQ(signedIn.ID, activeID);
    EXPECT_EQ(signedIn.Email, "new@example.org");
    TOrmUser rejected;
    EXPECT_FALSE(UserSvc->GetUser("zoe", PasswordHash("zoe", "pw"), rejected));

    EXPECT_TRUE(UserSvc->DeleteUser(inactive.ID));
    // The second delete of the same ID finds nothing and returns false.
    EXPECT_FALSE(UserSvc->DeleteUser(inactive.ID));
    ASSERT_TRUE(UserSvc->ListUsers(false, list));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(RoundTripTest, UserLogsService) {
    for (const char* name : {"a", "b", "c"}) {
        TOrmUserLogs entry;
        entry.UserName = name;
        entry.Name = "Name";
        entry.Surname = "Surname";
        entry.ClientVer = "0.1.6.0";
        EXPECT_GT(UserLogsSvc->CreateEntry(entry), 0);
        EXPECT_GT(entry.ID, 0);
    }
    TOrmUserLogs empty;
    EXPECT_EQ(UserLogsSvc->CreateEntry(empty), 0);

    TOrmUserLogsObjArray logs;
    // The limit keeps the newest entries, newest first: of a, b and c, a limit of 2 gives c and
    // then b.
    ASSERT_TRUE(UserLogsSvc->ListUserLogs(2, logs));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0]->UserName, "c");
    EXPECT_EQ(logs[1]->UserName, "b");
    EXPECT_EQ(logs[0]->ClientVer, "0.1.6.0");

    // These are the IDs of c and b, so only a is left for the last check.
    EXPECT_TRUE(UserLogsSvc->DeleteUserLogs({logs[0]->ID, logs[1]->ID}));
    EXPECT_FALSE(UserLogsSvc->DeleteUserLogs({12345}));
    // An empty ID list counts as success, while an unknown ID gives false.
    EXPECT_TRUE(UserLogsSvc->DeleteUserLogs({}));
    ASSERT_TRUE(UserLogsSvc->ListUserLogs(50, logs));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->UserName, "a");
}

TEST_F(RoundTripTest, ReloadService) {
    TOrmReloadObjArray list;
    ASSERT_TRUE(ReloadSvc->ListReloads(list));
    EXPECT_TRUE(list.empty());
    // Starts with content to show that the out array is emptied even when the call returns false.
    TRawUtf8DynArray texts{"stale"};
    EXPECT_FALSE(ReloadSvc->FetchCalibers(texts));
    EXPECT_TRUE(texts.empty());

    const TOrmReload first = newReload(".308 Win");
    const std::int64_t firstID = ReloadSvc->CreateReload(first);
    EXPECT_GT(firstID, 0);
    EXPECT_EQ(first.ID, 0); // an in parameter is not returned
    ASSERT_GT(ReloadSvc->CreateReload(newReload("9mm Luger")), 0);
    // A reload without a caliber is refused with ID 0, so the store holds two records from here
    // on.
    EXPECT_EQ(ReloadSvc->CreateReload(newReload("")), 0);

    TOrmReload read;
    ASSERT_TRUE(ReloadSvc->ReadReload(firstID, read));
    // The expected record is the one sent plus what the service filled in. The ID comes from the
    // create call; both times are copied from the record read, so their values are not checked
    // here.
    TOrmReload expected = first;
    expected.ID = firstID;
    expected.CreatedOn = read.CreatedOn;
    expected.EditedOn = read.EditedOn;
    EXPECT_EQ(RecordDifferences(read, expected), "");
    TOrmReload absent;
    EXPECT_FALSE(ReloadSvc->ReadReload(999, absent));

    read.Notes = "edited";
    EXPECT_TRUE(ReloadSvc->UpdateReload(read));
    ASSERT_TRUE(ReloadSvc->ListReloads(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Notes, "edited");
    EXPECT_EQ(list[1]->Caliber, "9mm Luger");

    using Fetch = bool (IReloadService::*)(TRawUtf8DynArray&);
    // Apart from the caliber, both stored reloads hold the same values, so one-element lists show
    // that duplicates are merged. The values differ from method to method, so two mixed-up methods
    // would be noticed.
    const std::vector<std::pair<Fetch, TRawUtf8DynArray>> fetches = {
        {&IReloadService::FetchReloaders, {"Jürgen"}},
        {&IReloadService::FetchUsers, {"andre"}},
        {&IReloadService::FetchCalibers, {".308 Win", "9mm Luger"}},
        {&IReloadService::FetchPowders, {"N140"}},
        {&IReloadService::FetchBullets, {"FMJ"}},
        {&IReloadService::FetchPrimers, {"CCI 200"}},
        {&IReloadService::FetchCases, {"Lapua"}},
        {&IReloadService::FetchCOLs, {"2.8"}},
        {&IReloadService::FetchWeights, {"12 g"}},
    };
    for (const auto& [fetch, values] : fetches) {
        TRawUtf8DynArray got;
        EXPECT_TRUE(((*ReloadSvc).*fetch)(got));
        EXPECT_EQ(got, values);
    }

    EXPECT_TRUE(ReloadSvc->DeleteReload(read));
    EXPECT_FALSE(ReloadSvc->DeleteReload(read));
    ASSERT_TRUE(ReloadSvc->ListReloads(list));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(RoundTripTest, ManyRecordsKeepEveryField) {
    TOrmReloadObjArray stored;
    // Caliber, ID and Grains vary with the index so that swapped or shifted records show. Record
    // 2000 gets a scaled 6000, which is 0.6000, and the caliber "cal 5".
    for (int i = 1; i <= 2000; ++i) {
        auto reload = std::make_unique<TOrmReload>(newReload("cal " + std::to_string(i % 7)));
        reload->ID = i;
        reload->Grains = Currency::FromScaled(i * 3);
        stored.push_back(std::move(reload));
    }
    // Fills the service's memory directly, without 2000 create calls. The records are copied
    // because the originals are needed for the comparison below.
    for (const auto& reload : stored) {
        reloads_.reloads.push_back(std::make_unique<TOrmReload>(*reload));
    }
    TOrmReloadObjArray list;
    ASSERT_TRUE(ReloadSvc->ListReloads(list));
    // Must stop the test on a mismatch, since the loop below indexes both arrays by the same
    // position.
    ASSERT_EQ(list.size(), stored.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(RecordDifferences(*list[i], *stored[i]), "");
    }
}

// A method added to a contract but to no test above shows up here.
TEST_F(RoundTripTest, EveryMethodOfEveryContractReachesTheDispatcher) {
    // Results are ignored on purpose: a method counts once its name reaches the handler, whether
    // or not it succeeds.
    TOrmUser user = newUser("u", true);
    TOrmUserObjArray users;
    TRawUtf8DynArray texts;
    UserSvc->ListUsers(true, users);
    UserSvc->CreateUser(user);
    UserSvc->ReadUser(user.ID, user);
    UserSvc->UpdateUser(user);
    UserSvc->ListTechs(texts);
    UserSvc->ChangePassword(user.ID, "x");
    UserSvc->GetUser("u", "x", user);
    UserSvc->DeleteUser(user.ID);
    TOrmUserLogs entry;
    TOrmUserLogsObjArray logs;
    UserLogsSvc->ListUserLogs(1, logs);
    UserLogsSvc->CreateEntry(entry);
    UserLogsSvc->DeleteUserLogs({});
    TOrmReload reload = newReload("c");
    TOrmReloadObjArray reloads;
    IReloadService& r = *ReloadSvc;
    r.ListReloads(reloads);
    // The reload is an in parameter and comes back without its ID, so the returned value is stored
    // for the read, update and delete that follow.
    reload.ID = r.CreateReload(reload);
    r.ReadReload(reload.ID, reload);
    r.UpdateReload(reload);
    r.FetchReloaders(texts);
    r.FetchUsers(texts);
    r.FetchCalibers(texts);
    r.FetchPowders(texts);
    r.FetchBullets(texts);
    r.FetchPrimers(texts);
    r.FetchCases(texts);
    r.FetchCOLs(texts);
    r.FetchWeights(texts);
    r.DeleteReload(reload);

    const std::set<std::string> seen = called();
    for (const ContractInfo* contract : AllContracts()) {
        // No line of this test asks for the contract check by name, so finding it shows that the
        // client sends it by itself for each service.
        EXPECT_TRUE(seen.contains(std::string(contract->serviceName) + "._contract_"));
        for (const MethodInfo& method : contract->methods) {
            EXPECT_TRUE(
                seen.contains(std::string(contract->serviceName) + "." + std::string(method.name)))
                << method.name;
        }
    }
}

// A name from the request line can be any bytes (the dispatcher fuzzer sent "\xd8"); the error
// body stays JSON, the bad bytes shown as U+FFFD.
TEST(ServiceDispatcher, ErrorBodiesAreJsonWhateverNameWasAskedFor) {
    MemoryUserService users;
    MemoryUserLogsService userLogs;
    MemoryReloadService reloads;
    ServiceDispatcher dispatcher(users, userLogs, reloads);
    // An unknown service gives 404, an unknown method of a known service 400. None of the names is
    // valid UTF-8: the first and last end in a lead byte with nothing after it, and FF and FE
    // never occur in UTF-8.
    const std::vector<std::pair<std::string, int>> cases = {
        {"\xd8", 404}, {"\xff\xfe.X", 404}, {"UserService.Get\xc3", 400}};
    for (const auto& [target, status] : cases) {
        const DispatchReply reply = dispatcher.Dispatch(target, "[]");
        EXPECT_EQ(reply.status, status);
        simdjson::dom::parser parser;
        simdjson::dom::element body;
        // The parser rejects invalid UTF-8, so a bad byte copied raw into the body would fail
        // here.
        ASSERT_EQ(parser.parse(reply.body).get(body), simdjson::SUCCESS) << reply.body;
        // This view points into the parser's memory, so the parser has to stay alive until the
        // last check.
        std::string_view text;
        ASSERT_EQ(body["errorText"].get(text), simdjson::SUCCESS);
        EXPECT_NE(text.find("\xef\xbf\xbd"), std::string_view::npos) << text;
    }
}

} // namespace
} // namespace cartwell::test

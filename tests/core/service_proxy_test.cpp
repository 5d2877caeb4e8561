/*
 * Runs three service proxies over one connection to a fault server and checks both directions of a
 * call: the target and body that go out, and what becomes of the caller's objects when the reply
 * comes back. A test stores a scripted reply, makes the call, then looks at the recorded request,
 * the filled objects or the raised error. The stored reply is used until another replaces it, so
 * it must be set before the call it is meant for. In a reply given as an array, the returned
 * parameters come first and the function result follows them.
 */
#include "core/password_hash.h"
#include "core/record_json.h"
#include "core/service_proxies.h"
#include "core/service_proxy.h"
#include "support/fault_server.h"
#include "support/record_compare.h"
#include "support/reload_generator.h"
#include "wire_fixture.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

// Proxies over one connection to a fault server whose method replies the test sets.
class ServiceProxyTest : public ::testing::Test {
protected:
    // The handler reads reply_ under the mutex that reply() takes to write it, and returns a copy,
    // so one stored reply can answer several requests. GET requests get StandardReply instead,
    // which keeps a scripted failure away from them.
    ServiceProxyTest()
        : server_([this](const RecordedRequest& request) {
              if (request.method == "GET") {
                  return StandardReply(request);
              }
              std::lock_guard lock(mutex_);
              return reply_;
          }),
          client_(std::make_shared<RestConnection>(settingsFor(server_.port()))), users_(client_),
          userLogs_(client_), reloads_(client_) {}

    void reply(ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    void replyJson(std::string body) { reply(ScriptedReply::Json(std::move(body))); }
    // Needs at least one recorded request, since back() on an empty list is undefined. Returning
    // by value keeps the result valid whatever the server records later.
    RecordedRequest lastRequest() const { return server_.requests().back(); }

    // Declaration order matters: mutex_ and reply_ exist before server_ can call the handler and
    // are destroyed after it. client_ needs the port of server_, and the proxies need client_.
    std::mutex mutex_;
    ScriptedReply reply_ = ScriptedReply::Json(R"({"result":[true]})");
    FaultServer server_;
    std::shared_ptr<RestConnection> client_;
    UserServiceProxy users_;
    UserLogsServiceProxy userLogs_;
    ReloadServiceProxy reloads_;
};

// The texts hold umlauts, quotes, a newline and a backslash, so JSON escaping and UTF-8 are both
// exercised. Grains is scaled by 10000, so 435000 is 43.5. CreatedOn and EditedOn are not set and
// go out as 0.
TOrmReload sampleReload() {
    TOrmReload reload;
    reload.ID = 0;
    reload.ReloadDate = PartsToTimeLog({2024, 3, 9, 0, 0, 0});
    reload.Reloader = "Jürgen";
    reload.EndUser = "Zoë";
    reload.Caliber = ".308 Win";
    reload.Powder = "Hodgdon \"Varget\"";
    reload.Grains = Currency::FromScaled(435000);
    reload.Bullet = "SMK 168gr";
    reload.Primer = "CCI 200";
    reload.ShellCase = "Lapua";
    reload.COL = "2.800";
    reload.ReloadNum = 3;
    reload.AvgWeight = "12.1g";
    reload.Quantity = 50;
    reload.Notes = "line one\nline two\\";
    reload.CreatedBy = "bob";
    reload.EditedBy = "bob";
    return reload;
}

// The calls in the case table get the fixture as a SentValues reference, and C++ does not let a
// derived test class reach protected members through a reference to its base. These public
// accessors give the calls their way to the proxies.
class SentValues : public ServiceProxyTest {
public:
    UserServiceProxy& users() { return users_; }
    UserLogsServiceProxy& userLogs() { return userLogs_; }
    ReloadServiceProxy& reloads() { return reloads_; }
};

// The reply has to be one that the call accepts, because an exception ends the test; target and
// body are compared as whole strings.
struct SentCase {
    std::string name;
    std::function<void(SentValues&)> call;
    std::string reply;
    std::string target;
    std::string body;
};

TEST_F(SentValues, EachKindGoesOutInItsJsonFormInParameterOrder) {
    TOrmReload reload = sampleReload();
    // Member order and spelling count, as the body is compared byte for byte: ID goes out as
    // RowID, 435000 as the number 43.5 and the newline as \n, while the umlauts stay plain UTF-8.
    const std::string reloadJson =
        std::string(R"({"RowID":0,"ReloadDate":)") + std::to_string(reload.ReloadDate) +
        R"(,"Reloader":"Jürgen","EndUser":"Zoë","Caliber":".308 Win",)"
        R"("Powder":"Hodgdon \"Varget\"","Grains":43.5,"Bullet":"SMK 168gr","Primer":"CCI 200",)"
        R"("ShellCase":"Lapua","COL":"2.800","ReloadNum":3,"AvgWeight":"12.1g","Quantity":50,)"
        R"("Notes":"line one\nline two\\","CreatedOn":0,"CreatedBy":"bob","EditedOn":0,)"
        R"("EditedBy":"bob"})";
    // Pure out parameters are not sent: ListUsers sends just its flag and ReadReload just the id.
    // In-out ones are, so ReadUser sends the id and then the whole record. The size of
    // -9007199254740993 is 2^53 + 1, which a double would round to an even neighbour, so the id
    // has to be written as an integer.
    const std::vector<SentCase> cases = {
        {"Boolean true",
         [](auto& t) {
             TOrmUserObjArray d;
             t.users().ListUsers(true, d);
         },
         R"({"result":[[],true]})", "/root/UserService.ListUsers", "[true]"},
        {"Boolean false",
         [](auto& t) {
             TOrmUserObjArray d;
             t.users().ListUsers(false, d);
         },
         R"({"result":[[],true]})", "/root/UserService.ListUsers", "[false]"},
        {"Int64", [](auto& t) { t.users().DeleteUser(-9007199254740993); }, R"({"result":[true]})",
         "/root/UserService.DeleteUser", "[-9007199254740993]"},
        {"TID and RawUtf8", [](auto& t) { t.users().ChangePassword(7, "h\"\\\x01"); },
         R"({"result":[true]})", "/root/UserService.ChangePassword", R"([7,"h\"\\\u0001"])"},
        {"TIDDynArray",
         [](auto& t) {
             t.userLogs().DeleteUserLogs({1, 22, 333});
         },
         R"({"result":[true]})", "/root/UserLogsService.DeleteUserLogs", "[[1,22,333]]"},
        {"empty TIDDynArray", [](auto& t) { t.userLogs().DeleteUserLogs({}); },
         R"({"result":[true]})", "/root/UserLogsService.DeleteUserLogs", "[[]]"},
        {"Int64 then out array",
         [](auto& t) {
             TOrmUserLogsObjArray d;
             t.userLogs().ListUserLogs(50, d);
         },
         R"({"result":[[],true]})", "/root/UserLogsService.ListUserLogs", "[50]"},
        {"record", [&](auto& t) { t.reloads().CreateReload(reload); }, R"({"result":[12]})",
         "/root/ReloadService.CreateReload", "[" + reloadJson + "]"},
        {"in-out record",
         [](auto& t) {
             TOrmUserLogs entry;
             entry.UserName = "bob";
             entry.Name = "Bob";
             entry.Surname = "Smit";
             entry.ClientVer = "0.1.6.0";
             t.userLogs().CreateEntry(entry);
         },
         R"({"result":[{"RowID":4},4]})", "/root/UserLogsService.CreateEntry",
         R"([{"RowID":0,"UserName":"bob","Name":"Bob","Surname":"Smit","ClientVer":"0.1.6.0",)"
         R"("CreatedOn":0,"CreatedBy":""}])"},
        {"Int64 then in-out record",
         [](auto& t) {
             TOrmUser d;
             d.ID = 3;
             t.users().ReadUser(3, d);
         },
         R"({"result":[{"RowID":3},true]})", "/root/UserService.ReadUser",
         R"([3,{"RowID":3,"UserName":"","Name":"","Surname":"","Email":"","Role":"","UserPass":"",)"
         R"("Notes":"","CreatedOn":0,"CreatedBy":"","EditedOn":0,"EditedBy":"","IsActive":false}])"},
        {"Int64 before out record",
         [](auto& t) {
             TOrmReload d;
             t.reloads().ReadReload(8, d);
         },
         R"({"result":[{"RowID":8},true]})", "/root/ReloadService.ReadReload", "[8]"},
        {"none",
         [](auto& t) {
             TOrmReloadObjArray d;
             t.reloads().ListReloads(d);
         },
         R"({"result":[[],true]})", "/root/ReloadService.ListReloads", "[]"},
        {"none, out strings",
         [](auto& t) {
             // The array is an out parameter, so its old content must not reach the request, whose
             // body is expected to be "[]".
             TRawUtf8DynArray d{"stale"};
             t.reloads().FetchCalibers(d);
         },
         R"({"result":[[],true]})", "/root/ReloadService.FetchCalibers", "[]"},
    };
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.name);
        replyJson(c.reply);
        ASSERT_NO_THROW(c.call(*this));
        const RecordedRequest request = lastRequest();
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
    }
}

TEST_F(ServiceProxyTest, ReadsTheReturnedValuesInTheirOrderBeforeTheResult) {
    replyJson(R"({"result":[{"RowID":5,"UserName":"bob","Role":"User","IsActive":true},true]})");
    TOrmUser data;
    data.Notes = "kept";
    EXPECT_TRUE(users_.GetUser("bob", "hash", data));
    EXPECT_EQ(data.ID, 5);
    EXPECT_EQ(data.UserName, "bob");
    EXPECT_EQ(data.Role, "User");
    EXPECT_TRUE(data.IsActive);
    EXPECT_EQ(data.Notes, "kept"); // members the reply leaves out stay

    // Here the result is a number, not a Boolean, and the record comes back in the same reply: its
    // RowID of 9 lands in ID, and the 9 after it is the return value.
    replyJson(R"({"result":[{"RowID":9},9]})");
    TOrmUser created;
    EXPECT_EQ(users_.CreateUser(created), 9);
    EXPECT_EQ(created.ID, 9);
}

struct ReplyCase {
    std::string body;
    bool expectedResult;
};

TEST_F(ServiceProxyTest, ResultMemberInAnyCaseAndExtraMembersAreRead) {
    // The outer object is read leniently: the case of "result", leading white space, further
    // members and values after the result make no difference, and a bare array does without the
    // object. DeleteReload returns no parameters, so the first array value is already its result.
    const std::vector<ReplyCase> cases = {
        {R"({"result":[true]})", true},
        {R"({"RESULT":[true]})", true},
        {R"({"Result":[false]})", false},
        {" \r\n\t{\"result\":[true]}", true},
        {R"({"result":[true],"id":17})", true},
        {R"({"result":[false],"id":{"deep":[1,2]},"x":"y"})", false},
        {R"({"result":[true,"ignored after the result"]})", true},
        {"[true]", true},
    };
    const TOrmReload reload = sampleReload();
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.body);
        replyJson(c.body);
        EXPECT_EQ(reloads_.DeleteReload(reload), c.expectedResult);
    }
}

TEST_F(ServiceProxyTest, ObjectKeyedByParameterName) {
    // Named values may come in either order, and an unknown name such as "other" is passed over.
    // The last body has no outer "result" at all: its "Result":true must be taken as the function
    // result there, not as an envelope holding a plain true.
    const std::vector<std::string> bodies = {
        R"({"result":{"Data":{"RowID":5,"UserName":"bob"},"Result":true}})",
        R"({"result":{"Result":true,"Data":{"RowID":5,"UserName":"bob"},"other":1}})",
        R"({"Data":{"RowID":5,"UserName":"bob"},"Result":true})",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        replyJson(body);
        TOrmUser data;
        EXPECT_TRUE(users_.GetUser("bob", "hash", data));
        EXPECT_EQ(data.ID, 5);
        EXPECT_EQ(data.UserName, "bob");
    }
}

TEST_F(ServiceProxyTest, EmptyListAndTrueGiveAnEmptyList) {
    replyJson(R"({"result":[[],true]})");
    TOrmReloadObjArray reloads;
    // The list starts with one record, so an empty list afterwards shows that the received records
    // replace the old ones and are not appended.
    reloads.push_back(std::make_unique<TOrmReload>(sampleReload()));
    EXPECT_TRUE(reloads_.ListReloads(reloads));
    EXPECT_TRUE(reloads.empty());
}

TEST_F(ServiceProxyTest, ListOfRecordsAndStrings) {
    // Both "RowID" and "ID" are accepted for the ID member. A Grains of 4.5 becomes 45000 in
    // scaled units.
    replyJson(R"({"result":[[{"RowID":1,"Caliber":"9mm"},{"ID":2,"Grains":4.5}],true]})");
    TOrmReloadObjArray reloads;
    ASSERT_TRUE(reloads_.ListReloads(reloads));
    ASSERT_EQ(reloads.size(), 2u);
    EXPECT_EQ(reloads[0]->Caliber, "9mm");
    EXPECT_EQ(reloads[1]->ID, 2);
    EXPECT_EQ(reloads[1]->Grains, Currency::FromScaled(45000));

    // A result of false is an ordinary return value and raises nothing, so the texts are still
    // filled in, with their order and the repeated "b" kept.
    replyJson(R"({"result":[["b","a","b"],false]})");
    TRawUtf8DynArray texts;
    EXPECT_FALSE(reloads_.FetchPowders(texts));
    EXPECT_EQ(texts, (TRawUtf8DynArray{"b", "a", "b"})); // as received
}

struct FailureCase {
    ScriptedReply reply;
    std::string expected; // the whole message
    // Stays at this default for replies that arrive but cannot be read; cases with an HTTP error
    // status or a dropped connection set their own code.
    RestErrorCode code = RestErrorCode::ReplyBroken;
};

TEST_F(ServiceProxyTest, FailedCallsRaiseTheErrorText) {
    // Never closed, so it is unreadable, and longer than the 1024 bytes that the message quotes.
    // The opening takes 12 bytes, which leaves 1012 of the 3000 letters in the expected text.
    const std::string longBody = R"({"result":[")" + std::string(3000, 'z');
    const std::vector<FailureCase> cases = {
        {ScriptedReply::Status(500, "Internal Server Error", "database is locked"),
         "IReloadService.DeleteReload failed: database is locked", RestErrorCode::HttpStatus},
        {ScriptedReply::Status(404, "Not Found"),
         "IReloadService.DeleteReload failed: URI root/ReloadService.DeleteReload returned status "
         "404 (Not Found - Server does not support this request)",
         RestErrorCode::HttpStatus},
        {ScriptedReply::Status(500, "Internal Server Error", std::string(3000, 'e')),
         "IReloadService.DeleteReload failed: " + std::string(1024, 'e'),
         RestErrorCode::HttpStatus},
        {ScriptedReply::Json(R"({"result":true})"),
         "IReloadService.DeleteReload failed: JSON array/object result expected"},
        {ScriptedReply::Json(R"("text")"),
         "IReloadService.DeleteReload failed: JSON array/object result expected"},
        {ScriptedReply::Json("42"),
         "IReloadService.DeleteReload failed: JSON array/object result expected"},
        {ScriptedReply::Json(R"({"result":[)"),
         "IReloadService.DeleteReload failed: Invalid returned JSON content: expects "
         "{result:...}, got {\"result\":["},
        {ScriptedReply::Json(longBody),
         "IReloadService.DeleteReload failed: Invalid returned JSON content: expects "
         "{result:...}, got " +
             longBody.substr(0, 1024)},
        {ScriptedReply::Drop(),
         "IReloadService.DeleteReload failed: URI root/ReloadService.DeleteReload returned status "
         "666 (Client Side Connection Error - Server not reachable or broken network/connection)",
         RestErrorCode::ConnectionFailed},
    };
    const TOrmReload reload = sampleReload();
    for (const FailureCase& c : cases) {
        // Cut to 40 bytes because some bodies are 3000 bytes long; a case without a body gives an
        // empty trace.
        SCOPED_TRACE(c.reply.body.substr(0, 40));
        reply(c.reply);
        const std::string message = restErrorOf([&] { reloads_.DeleteReload(reload); });
        if (c.reply.then == ScriptedReply::Then::Drop) {
            EXPECT_TRUE(message.starts_with(c.expected)) << message; // libcurl's reason follows
        } else {
            EXPECT_EQ(message, c.expected);
        }
        // Makes the call a second time; the stored reply is still in place, so it fails in the
        // same way and now yields the code.
        EXPECT_EQ(restErrorCodeOf([&] { reloads_.DeleteReload(reload); }), c.code);
    }
}

TEST_F(ServiceProxyTest, ValueThatDoesNotFitItsParameterNamesContractParameterAndType) {
    struct Case {
        std::string body;
        std::string parameter; // "Data of type TOrmReload"
    };
    // Values are read in order, Data before Result, so an empty array is blamed on Data and an
    // array with one good record on Result. An unknown member inside a record is an error,
    // although unknown members of the outer object are ignored.
    const std::vector<Case> cases = {
        {R"({"result":[{"RowID":1,"Bogus":2},true]})", "Data of type TOrmReload"},
        {R"({"result":[{"RowID":1,"Grains":"lots"},true]})", "Data of type TOrmReload"},
        {R"({"result":[[1],true]})", "Data of type TOrmReload"},
        {R"({"result":[{"RowID":1},"yes"]})", "Result of type Boolean"},
        {R"({"result":[]})", "Data of type TOrmReload"},
        {R"({"result":[{"RowID":1}]})", "Result of type Boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        replyJson(c.body);
        TOrmReload data;
        const std::string message = restErrorOf([&] { reloads_.ReadReload(1, data); });
        // Start, parameter and ending are checked separately, which leaves the wording between
        // them open.
        EXPECT_TRUE(message.starts_with("IReloadService.ReadReload")) << message;
        EXPECT_NE(message.find(c.parameter), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("from input JSON")) << message;
        EXPECT_EQ(restErrorCodeOf([&] { reloads_.ReadReload(1, data); }),
                  RestErrorCode::ReplyBroken);
    }
}

TEST_F(ServiceProxyTest, FailedCallLeavesTheCallersObjectsAsTheyWere) {
    // In the second and third replies the record itself is readable and the failure comes after
    // it, at the result. The new values may therefore reach the caller's object only once the
    // whole reply has been read.
    const std::vector<ScriptedReply> replies = {
        ScriptedReply::Json(R"({"result":[{"RowID":5,"UserName":"new","Bogus":1},true]})"),
        ScriptedReply::Json(R"({"result":[{"RowID":5,"UserName":"new"},"not a boolean"]})"),
        ScriptedReply::Json(R"({"result":[{"RowID":5,"UserName":"new"}]})"),
        ScriptedReply::Json(R"({"result":[{"RowID":5,"UserName":"new"})"),
        ScriptedReply::Status(500, "Internal Server Error", "no"),
        ScriptedReply::Drop(),
    };
    TOrmUser before;
    before.ID = 1;
    before.UserName = "old";
    before.Notes = "notes";
    for (const ScriptedReply& r : replies) {
        SCOPED_TRACE(r.body);
        reply(r);
        // A fresh copy for each reply, so a change made by one failure cannot hide or cause
        // another.
        TOrmUser data = before;
        restErrorOf([&] { users_.UpdateUser(data); });
        EXPECT_EQ(data.ID, before.ID);
        EXPECT_EQ(data.UserName, before.UserName);
        EXPECT_EQ(data.Notes, before.Notes);
    }

    // The first list breaks at its second record, after a good one; in the second the list is fine
    // but 7 is not a Boolean.
    const std::vector<std::string> listReplies = {
        R"({"result":[[{"RowID":1},{"RowID":2,"Nope":0}],true]})",
        R"({"result":[[{"RowID":1},{"RowID":2}],7]})",
    };
    for (const std::string& body : listReplies) {
        SCOPED_TRACE(body);
        replyJson(body);
        TOrmUserObjArray users;
        users.push_back(std::make_unique<TOrmUser>(before));
        // Comparing the address as well as the name shows that the old record itself is still in
        // the list, not an equal one put back in its place.
        const TOrmUser* kept = users[0].get();
        restErrorOf([&] { users_.ListUsers(false, users); });
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].get(), kept);
        EXPECT_EQ(users[0]->UserName, "old");

        TRawUtf8DynArray texts{"old"};
        // The 2 is not a string, so the "a" read before it must not show up in texts either.
        replyJson(R"({"result":[["a",2],true]})");
        restErrorOf([&] { reloads_.FetchBullets(texts); });
        EXPECT_EQ(texts, TRawUtf8DynArray{"old"});
    }
}

TEST_F(ServiceProxyTest, NoErrorTextCarriesTheSentUserNameOrPasswordHash) {
    const std::string userName = "very-secret-user";
    const std::string hash = PasswordHash(userName, "hunter2");
    // Covers a dropped connection, error statuses, unreadable JSON and values of the wrong kind,
    // since their messages are put together differently. The last two replies contain the hash
    // themselves, so quoting the body as it stands would fail the test.
    const std::vector<ScriptedReply> replies = {
        ScriptedReply::Drop(),
        ScriptedReply::Status(404, "Not Found"),
        ScriptedReply::Status(406, "Not Acceptable"),
        ScriptedReply::Status(500, "Internal Server Error", R"({"errorCode":500})"),
        ScriptedReply::Json(R"({"result":[)"),
        ScriptedReply::Json(R"({"result":"x"})"),
        ScriptedReply::Json(R"({"result":[{"RowID":1,"Bogus":1},true]})"),
        ScriptedReply::Json(R"({"result":[{"RowID":1},1.5]})"),
        // A server that echoes the hash back in a reply that cannot be read.
        ScriptedReply::Json(R"({"result":[{"RowID":1,"UserPass":")" + hash + R"("},)"),
        ScriptedReply::Status(500, "Internal Server Error", R"({"UserPass":")" + hash + R"("})"),
    };
    for (const ScriptedReply& r : replies) {
        SCOPED_TRACE(r.status);
        reply(r);
        TOrmUser data;
        const std::string message = restErrorOf([&] { users_.GetUser(userName, hash, data); });
        // An empty message would pass both searches below without proving anything, so there has
        // to be an error text first.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find(userName), std::string::npos) << message;
        EXPECT_EQ(message.find(hash), std::string::npos) << message;
    }
}

// Our server's exact form is read from the structural index, every other spelling generally:
// both must give the same list and result, and a reply broken anywhere must fail.
TEST_F(ServiceProxyTest, ListRepliesReadTheSameInEveryEnvelope) {
    TOrmReloadObjArray sent = GenerateReloads(300);
    // Escapes in one field and a 40-character text in another check that strings come back whole
    // by either way of reading.
    sent[7]->Notes = "quote \" backslash \\ tab \t and \u00e9";
    sent[8]->Caliber = std::string(40, 'x');
    const std::string list = RecordArrayToJson(sent);
    struct Case {
        std::string body;
        bool result;
    };
    // The first two bodies have the exact form. Each of the others departs from it in one respect:
    // a space before the result, a capital in "Result", a leading space, a further member or no
    // outer object.
    const std::vector<Case> cases = {
        {R"({"result":[)" + list + ",true]}", true},
        {R"({"result":[)" + list + ",false]}", false},
        {R"({"result":[)" + list + ", true]}", true},
        {R"({"Result":[)" + list + ",true]}", true},
        {" {\"result\":[" + list + ",false]}", false},
        {R"({"result":[)" + list + R"(,true],"id":3})", true},
        {"[" + list + ",true]", true},
    };
    for (const Case& c : cases) {
        // Shows 12 bytes from each end, where the bodies differ; the 300 records between them
        // would swamp the output. Even the shortest body below, at 18 bytes, is long enough for
        // this.
        SCOPED_TRACE(c.body.substr(0, 12) + "..." + c.body.substr(c.body.size() - 12));
        replyJson(c.body);
        TOrmReloadObjArray received;
        ASSERT_EQ(reloads_.ListReloads(received), c.result);
        ASSERT_EQ(received.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(RecordDifferences(*sent[i], *received[i]), "") << i;
        }
    }
    // In order: the final brace is missing; the list is not closed, so true falls inside it; one
    // bracket too many; a cut-off literal; no list before the comma.
    const std::vector<std::string> broken = {
        R"({"result":[)" + list + ",true]",
        R"({"result":[)" + list.substr(0, list.size() - 1) + ",true]}",
        R"({"result":[)" + list + "],true]}",
        R"({"result":[)" + list + ",tru]}",
        R"({"result":[,true]})",
    };
    for (const std::string& body : broken) {
        SCOPED_TRACE(body.substr(0, 12) + "..." + body.substr(body.size() - 12));
        replyJson(body);
        TOrmReloadObjArray received;
        // Put there so that the size tells the outcomes apart: it stays 1 if the failed call left
        // the list alone, while records taken over or a cleared list would change it.
        received.push_back(std::make_unique<TOrmReload>(sampleReload()));
        restErrorOf([&] { reloads_.ListReloads(received); });
        ASSERT_EQ(received.size(), 1u);
    }
}

TEST_F(ServiceProxyTest, InvalidUtf8InOneFieldBecomesReplacementCharactersInThatFieldOnly) {
    TOrmReloadObjArray sent = GenerateReloads(1000);
    sent[500]->Caliber = "Caf\xE9 .308"; // a legacy byte, stored by another client
    sent[501]->Notes = "cut \xE2\x82 and \xF0\x9F";
    replyJson(R"({"result":[)" + RecordArrayToJson(sent) + ",true]}");

    TOrmReloadObjArray received;
    ASSERT_TRUE(reloads_.ListReloads(received));
    ASSERT_EQ(received.size(), sent.size());
    // One replacement character, EF BF BD, stands for the stray byte E9, and the text after it is
    // kept.
    EXPECT_EQ(received[500]->Caliber, "Caf\xEF\xBF\xBD .308");
    // A cut-off sequence becomes one replacement character, not one per byte: E2 82 gives one and
    // F0 9F gives one. The second stands at the very end of the text, so the closing quote after
    // it must not be swallowed.
    EXPECT_EQ(received[501]->Notes, "cut \xEF\xBF\xBD and \xEF\xBF\xBD");
    // Taking over the two repaired texts lets the loop demand equality for all records, so the
    // other fields of rows 500 and 501 are checked too.
    sent[500]->Caliber = received[500]->Caliber;
    sent[501]->Notes = received[501]->Notes;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(RecordDifferences(*sent[i], *received[i]), "") << i;
    }
}

// A list large enough to be decoded into memory made while it arrived: the records stay whole
// after the reply is gone and its buffer has carried the next one.
TEST_F(ServiceProxyTest, RecordsOfALargeListOutliveTheReplyTheyCameIn) {
    const TOrmReloadObjArray sent = GenerateReloads(6000, 3);
    const std::string json = R"({"result":[)" + RecordArrayToJson(sent) + ",true]}";
    // Guards the premise of the test: the reply must exceed 2 MiB, or 2097152 bytes, to count as a
    // large list here.
    ASSERT_GT(json.size(), std::size_t{2} << 20);
    replyJson(json);
    TOrmReloadObjArray received;
    ASSERT_TRUE(reloads_.ListReloads(received));
    // As long as the first reply to the byte: 11 bytes of opening, the padding of size - 20 and 9
    // bytes of ending. Records that still pointed into a reused buffer would now show spaces.
    replyJson(R"({"result":[)" + std::string(json.size() - 20, ' ') + "[],true]}");
    TOrmReloadObjArray empty;
    ASSERT_TRUE(reloads_.ListReloads(empty));
    // The comparison waits until the second reply has been read; done before it, the test could
    // not notice records that depend on the first reply's memory.
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(RecordDifferences(*sent[i], *received[i]), "") << i;
    }
}

} // namespace
} // namespace cartwell::test

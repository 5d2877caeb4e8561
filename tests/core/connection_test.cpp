/*
 * Drives the client's connect, contract check and disconnect against an in-process FaultServer,
 * which records requests and socket events and answers through a replaceable Responder. A test
 * picks the replies, points the client at the server's port, calls ConnectToServer or
 * DefineService, then compares globals, error text and recorded traffic. The globals such as
 * RestClient, CurrentUser and UserSvc are shared state: a failed attempt can leave some of them
 * set, and the next attempt starts by dropping them. The restErrorOf and restErrorCodeOf helpers
 * each run the lambda they are given, so asking for both text and code makes two attempts.
 */
#include "core/connection.h"
#include "core/password_hash.h"
#include "support/fault_server.h"
#include "wire_fixture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

using Strings = std::vector<std::string>;

// Compared as a whole vector, so a missing, repeated, extra or reordered request fails the test.
// The time request comes first, and the contracts follow in the order in which the services are
// defined.
const Strings kConnectTargets = {"/root/timestamp", "/root/UserService._contract_",
                                 "/root/UserLogsService._contract_",
                                 "/root/ReloadService._contract_"};

// Builds a responder that replaces one service's contract reply and leaves the other requests to
// StandardReply, so a failure can be placed at a chosen step: with "ReloadService" the first two
// contracts still pass.
Responder contractOf(std::string_view service, std::string body) {
    const std::string target = "/root/" + std::string(service) + "._contract_";
    // The lambda owns its target and body. It runs long after this function has returned, and a
    // captured string_view could by then point at nothing.
    return [target, body = std::move(body)](const RecordedRequest& request) {
        return request.target == target ? ScriptedReply::Json(body) : StandardReply(request);
    };
}

using ConnectToServerTest = ConnectionTest;

TEST_F(ConnectToServerTest, SendsTheTimeRequestThenOneContractRequestPerServiceInOrder) {
    FaultServer server;
    pointAt(server.port());
    EXPECT_TRUE(ConnectToServer());
    // ASSERT rather than EXPECT, because the next lines dereference CurrentUser.
    ASSERT_TRUE(CurrentUser && RestModel && RestClient && UserSvc && UserLogsSvc && ReloadSvc);
    EXPECT_EQ(CurrentUser->ID, 0);
    EXPECT_TRUE(CurrentUser->UserName.empty());
    EXPECT_EQ(server.targets(), kConnectTargets);
    // Four requests over one accepted socket: the connection is kept open between requests, not
    // reopened for each.
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(ConnectToServerTest, RequestBytesOfTheTimeTheContractAndGetUser) {
    FaultServer server([](const RecordedRequest& request) {
        if (request.target == "/root/UserService.GetUser") {
            // A result array carries the record first and the method's return value last. The
            // false at the end is what makes GetUser return false below.
            return ScriptedReply::Json(R"({"result":[{"RowID":0},false]})");
        }
        return StandardReply(request);
    });
    pointAt(server.port());
    ASSERT_TRUE(ConnectToServer());
    const std::string hash = PasswordHash("bob", "pa55");
    TOrmUser data;
    EXPECT_FALSE(UserSvc->GetUser("bob", hash, data));

    const auto requests = server.requests();
    // One time request, three contracts and GetUser make five, so GetUser is at index 4. The size
    // is asserted first because the indexing below is unchecked.
    ASSERT_EQ(requests.size(), 5u);
    const int port = server.port();
    EXPECT_EQ(requests[0].raw, expectedGet(port, "/root/timestamp"));
    EXPECT_EQ(requests[1].raw, expectedPost(port, "/root/UserService._contract_", "[]"));
    // The body is a JSON array of the arguments in order. The record goes along too, although the
    // call is there to fill it, with the fields of a fresh TOrmUser: empty strings, zeros and
    // false. Changing a field's name, order or default changes these bytes.
    EXPECT_EQ(requests[4].raw,
              expectedPost(port, "/root/UserService.GetUser",
                           R"(["bob",")" + hash +
                               R"(",{"RowID":0,"UserName":"","Name":"","Surname":"","Email":"",)"
                               R"("Role":"","UserPass":"","Notes":"","CreatedOn":0,"CreatedBy":"",)"
                               R"("EditedOn":0,"EditedBy":"","IsActive":false}])"));
}

TEST_F(ConnectToServerTest, ServerDownThenUpSecondAttemptStartsWithANewTimeRequest) {
    // The port is known before the server listens, so the client can be aimed at it while
    // connections are still refused.
    FaultServer server(StandardReply, /*listening=*/false);
    pointAt(server.port());
    const std::string message = restErrorOf([] { ConnectToServer(); });
    EXPECT_TRUE(
        message.starts_with("IUserService interface or REST routing not supported by server ["))
        << message;
    // 666 is the client's own status for a request that got no usable reply; the server did not
    // send it.
    EXPECT_NE(message.find("666 (Client Side Connection Error - Server not reachable or broken "
                           "network/connection)"),
              std::string::npos)
        << message;
    EXPECT_TRUE(message.ends_with("]")) << message;
    // libcurl's reason follows the fixed text, so the user learns why.
    const std::size_t reason =
        message.find("network/connection): the server's time could not be read: ");
    EXPECT_NE(reason, std::string::npos) << message;
    // Either wording of the refusal is accepted. The search starts at the fixed text, so a match
    // earlier in the message does not count, and if that text is missing both searches fail as
    // well.
    EXPECT_TRUE(message.find("Couldn't connect to server", reason) != std::string::npos ||
                message.find("Connection refused", reason) != std::string::npos)
        << message;
    EXPECT_EQ(restErrorCodeOf([] { ConnectToServer(); }), RestErrorCode::Refused);
    EXPECT_EQ(UserSvc, nullptr);

    server.listen();
    EXPECT_TRUE(ConnectToServer());
    // The two refused attempts left no record, so the list holds the third attempt alone,
    // beginning with its own time request.
    EXPECT_EQ(server.targets(), kConnectTargets);
}

TEST_F(ConnectToServerTest, TimeRequestAnswered404SendsNoContractRequestAndFailsWith666) {
    FaultServer server([](const RecordedRequest& request) {
        // The time request is the GET here and contract requests are POSTs, so this fails the
        // first step and nothing else.
        return request.method == "GET" ? ScriptedReply::Status(404, "Not Found")
                                       : StandardReply(request);
    });
    pointAt(server.port());
    const std::string message = restErrorOf([] { ConnectToServer(); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text may go on after the status, and the closing bracket is therefore not part of it.
    EXPECT_EQ(message.rfind("IUserService interface or REST routing not supported by server [URI "
                            "root/UserService._contract_ returned status 666 (Client Side "
                            "Connection Error - Server not reachable or broken network/connection)",
                            0),
              0u)
        << message;
    // Must stay ahead of the next check, which connects again and would add a second time request
    // to the record.
    EXPECT_EQ(server.targets(), Strings{"/root/timestamp"});
    EXPECT_EQ(restErrorCodeOf([] { ConnectToServer(); }), RestErrorCode::HttpStatus);
}

TEST_F(ConnectToServerTest, ContractDifferingOnTheThirdServiceDefinesTheFirstTwoThenFails) {
    // The first two services get the standard contract, so all four requests go out before the
    // mismatch shows.
    FaultServer server(contractOf("ReloadService", R"({"result":["2"]})"));
    pointAt(server.port());
    const std::string message = restErrorOf([] { ConnectToServer(); });
    EXPECT_EQ(message, "Server's IReloadService contract differs from client's: expected \"1\", "
                       "received \"2\" - you may need to upgrade your client");
    EXPECT_EQ(server.targets(), kConnectTargets);
    // What was built so far stays; the proxies were never made.
    EXPECT_NE(RestClient, nullptr);
    EXPECT_NE(CurrentUser, nullptr);
    // UserSvc is null although its contract passed: proxies are made once all three services are
    // defined, so callers don't see a partly usable set.
    EXPECT_EQ(UserSvc, nullptr);
    EXPECT_EQ(ReloadSvc, nullptr);
}

TEST_F(ConnectToServerTest, FailedAttemptIsReleasedBeforeTheNextBuildsAnew) {
    FaultServer server(contractOf("ReloadService", R"({"result":["2"]})"));
    pointAt(server.port());
    restErrorOf([] { ConnectToServer(); });
    ASSERT_NE(CurrentUser, nullptr);
    // Marks the leftover object. Without the mark a reused CurrentUser would look just like a new
    // one, as both have an empty name.
    CurrentUser->UserName = "left over";

    server.setResponder(StandardReply);
    // The failed attempt's socket is still open here, so its close is recorded after this point
    // and can be the first event.
    server.clearRecords();
    EXPECT_TRUE(ConnectToServer());
    EXPECT_TRUE(CurrentUser->UserName.empty());
    // The old socket is gone before the new connection's first request.
    const Strings events = server.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "close 1");
    EXPECT_EQ(server.targets(), kConnectTargets);
}

// A contract reply body and whether DefineService takes it. The comparison is textual: ["1"]
// without its brackets is "1" with the quotes and matches, while [1] leaves a bare 1 and [ "01" ]
// a different string, so both are refused.
struct ContractCase {
    std::string body;
    bool accepted;
};

TEST_F(ConnectToServerTest, ContractCheck) {
    const std::vector<ContractCase> cases = {
        {R"({"result":["1"]})", true},
        {R"({"result":{"contract":"1"}})", true},
        {R"({"RESULT":["1"]})", true},
        {R"({"result":["1"],"id":0})", true},
        {R"({"result":["2"]})", false},
        {R"({"result":[1]})", false},
        {R"({"result":{"contract":1}})", false},
        {R"({"result":["1","1"]})", false},
        {R"({"result":["01"]})", false},
        // Brackets stripped leave nothing, which is not "1".
        {R"({"result":[]})", false},
        // Only a leading `result` member is the result; otherwise the whole object is compared.
        {R"({"x":1,"result":["1"]})", false},
        {R"({"contract":"1"})", true},
    };
    for (const ContractCase& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case gets its own server and connection, so a service defined in one case can't
        // influence the next.
        FaultServer server(contractOf("UserService", c.body));
        RestConnection client(settingsFor(server.port()));
        if (c.accepted) {
            EXPECT_NO_THROW(DefineService(client, UserServiceContract()));
        } else {
            const std::string message =
                restErrorOf([&] { DefineService(client, UserServiceContract()); });
            EXPECT_TRUE(message.starts_with("Server's IUserService contract differs from client's"))
                << message;
            // Asks the same connection again: a refused contract must not count as defined, or
            // this second call would not throw.
            EXPECT_EQ(restErrorCodeOf([&] { DefineService(client, UserServiceContract()); }),
                      RestErrorCode::ReplyBroken);
        }
    }
}

struct UnreadableContractCase {
    std::string body;
    std::string errorText; // what the brackets hold
};

TEST_F(ConnectToServerTest, ContractReplyThatCannotBeReadIsAnUnsupportedInterface) {
    // Truncated JSON is quoted back in the error, while the other bodies share one text. The last
    // is well-formed and holds the right value, but a result has to be an array or object before
    // contracts are compared at all.
    const std::vector<UnreadableContractCase> cases = {
        {R"({"result":[)",
         R"(Invalid returned JSON content: expects {result:...}, got {"result":[)"},
        {"", "JSON array/object result expected"},
        {"<html>", "JSON array/object result expected"},
        {R"("1")", "JSON array/object result expected"},
        {R"({"result":"1"})", "JSON array/object result expected"},
    };
    for (const UnreadableContractCase& c : cases) {
        SCOPED_TRACE(c.body);
        FaultServer server(contractOf("UserLogsService", c.body));
        RestConnection client(settingsFor(server.port()));
        const RestErrorCode code =
            restErrorCodeOf([&] { DefineService(client, UserLogsServiceContract()); });
        const std::string message =
            restErrorOf([&] { DefineService(client, UserLogsServiceContract()); });
        EXPECT_TRUE(message.starts_with(
            "IUserLogsService interface or REST routing not supported by server ["))
            << message;
        EXPECT_EQ(message, "IUserLogsService interface or REST routing not supported by server [" +
                               c.errorText + "]");
        EXPECT_EQ(code, RestErrorCode::ReplyBroken);
    }
}

TEST_F(ConnectToServerTest, ContractRequestWithErrorStatusCarriesTheErrorTextInBrackets) {
    FaultServer server([](const RecordedRequest& request) {
        // The time request is a GET and still succeeds, so the failure lands on the first
        // contract. The real 404 then appears in the message, where a failed time request gives
        // 666.
        return request.method == "POST" ? ScriptedReply::Status(404, "Not Found")
                                        : StandardReply(request);
    });
    pointAt(server.port());
    EXPECT_EQ(restErrorOf([] { ConnectToServer(); }),
              "IUserService interface or REST routing not supported by server [URI "
              "root/UserService._contract_ returned status 404 (Not Found - Server does not "
              "support this request)]");
    EXPECT_EQ(restErrorCodeOf([] { ConnectToServer(); }), RestErrorCode::HttpStatus);
}

TEST_F(ConnectToServerTest, DisconnectReleasesEverythingAndClosesTheSocketSendingNothing) {
    FaultServer server;
    pointAt(server.port());
    ASSERT_TRUE(ConnectToServer());
    server.clearRecords();
    DisconnectFromServer();
    EXPECT_EQ(CurrentUser, nullptr);
    EXPECT_EQ(RestModel, nullptr);
    EXPECT_EQ(RestClient, nullptr);
    EXPECT_EQ(UserSvc, nullptr);
    EXPECT_EQ(UserLogsSvc, nullptr);
    EXPECT_EQ(ReloadSvc, nullptr);
    // The server notices the close on its own time, possibly after DisconnectFromServer has
    // returned, so the test waits for an event before comparing.
    EXPECT_TRUE(server.waitUntil([&] { return !server.events().empty(); }));
    EXPECT_EQ(server.events(), Strings{"close 1"});
}

TEST_F(ConnectToServerTest, ProxyKeptPastDisconnectKeepsItsConnection) {
    FaultServer server([](const RecordedRequest& request) {
        if (request.target == "/root/ReloadService.FetchCalibers") {
            return ScriptedReply::Json(R"({"result":[[".308 Win"],true]})");
        }
        return StandardReply(request);
    });
    pointAt(server.port());
    ASSERT_TRUE(ConnectToServer());
    // A second owner of the proxy. Disconnecting drops the global pointer, but this copy keeps the
    // proxy, and through it the connection, alive.
    const std::shared_ptr<IReloadService> kept = ReloadSvc;
    DisconnectFromServer();
    EXPECT_EQ(RestClient, nullptr);

    TRawUtf8DynArray calibers;
    EXPECT_TRUE(kept->FetchCalibers(calibers));
    EXPECT_EQ(calibers, TRawUtf8DynArray{".308 Win"});
    // Still the one socket of that connection: it was not closed while the proxy held it.
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

} // namespace
} // namespace cartwell::test

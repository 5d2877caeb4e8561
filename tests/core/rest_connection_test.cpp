/*
 * Drives the REST client against a scripted local server that records each request and the
 * connection it came over. A test gives the server its exceptions through answering, posts, and
 * then checks both the reply and what reached the server. A new client asks for the server's time
 * before its first POST, so that GET leads the recorded lists until the records are cleared. Later
 * tests measure how much memory a reply may take, and the last ones check error texts and excerpts
 * without a server.
 */
#include "core/rest_connection.h"
#include "support/fault_server.h"
#include "wire_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

using Strings = std::vector<std::string>;

// Looked for inside the error text, not compared with the whole of it, because the path in front
// differs from test to test.
constexpr std::string_view kNoReplyText =
    "666 (Client Side Connection Error - Server not reachable or broken network/connection)";

// Answers the time request and every POST with `true`, except as `override` decides.
Responder answering(std::function<std::optional<ScriptedReply>(const RecordedRequest&)> override) {
    // The override is moved into the returned responder, which outlives this call. What an
    // override captures by reference must live as long as the server, so tests declare such locals
    // first.
    return [override = std::move(override)](const RecordedRequest& request) {
        if (auto reply = override(request)) {
            return *reply;
        }
        return request.method == "GET" ? StandardReply(request)
                                       : ScriptedReply::Json(R"({"result":[true]})");
    };
}

TEST(RestConnection, OpensNoSocketUntilTheFirstRequest) {
    FaultServer server(answering([](const RecordedRequest&) { return std::nullopt; }));
    RestConnection client(settingsFor(server.port()));
    // Checked before the first Post, which is what opens the socket. The count of 1 afterwards
    // also shows that the time request and the POST share a connection.
    EXPECT_EQ(server.connectionsAccepted(), 0u);
    EXPECT_TRUE(client.Post("S.m", "[]").isSuccess());
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST(RestConnection, TimeRequestIsRepeatedBeforeEachRequestUntilItSucceedsOnce) {
    // Atomic because the responder runs while the test's own thread is blocked inside Post.
    std::atomic<int> timeFailures{2};
    FaultServer server(
        answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            // The method is tested first so that a POST does not use up one of the two failures.
            if (request.method == "GET" && timeFailures-- > 0) {
                return ScriptedReply::Status(404, "Not Found");
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));

    const RestReply first = client.Post("S.a", "[]");
    EXPECT_EQ(first.status, kStatusNoReply);
    EXPECT_NE(RestConnection::ErrorText("root/S.a", first).find(kNoReplyText), std::string::npos);
    EXPECT_EQ(client.Post("S.b", "[]").status, kStatusNoReply);
    EXPECT_TRUE(client.Post("S.c", "[]").isSuccess());
    EXPECT_TRUE(client.Post("S.d", "[]").isSuccess());

    // Three time requests for four calls: two fail, the third succeeds and S.d needs none. S.a and
    // S.b are absent because a call whose time request failed is never sent.
    EXPECT_EQ(server.targets(), (Strings{"/root/timestamp", "/root/timestamp", "/root/timestamp",
                                         "/root/S.c", "/root/S.d"}));
    EXPECT_TRUE(client.timeKnown());
}

TEST(RestConnection, TimeReplyThatIsNoTimeFailsAndNothingElseIsSent) {
    // "12x" begins with digits but still fails, so the whole text has to be a number. A success
    // status is not enough either, as the empty body shows.
    const std::vector<ScriptedReply> replies = {
        ScriptedReply::Status(404, "Not Found"),
        ScriptedReply::Status(500, "Internal Server Error", "oops"),
        ScriptedReply::Json("not a number"),
        ScriptedReply::Json(""),
        ScriptedReply::Json("12x"),
        ScriptedReply::Drop(),
    };
    for (const ScriptedReply& timeReply : replies) {
        SCOPED_TRACE(std::to_string(timeReply.status) + " " + timeReply.body);
        FaultServer server(
            answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
                if (request.method == "GET") {
                    return timeReply;
                }
                return std::nullopt;
            }));
        RestConnection client(settingsFor(server.port()));
        // An error status on the time request is not passed on as the status of the call; a 404 or
        // 500 there also ends as no reply.
        EXPECT_EQ(client.Post("S.m", "[]").status, kStatusNoReply);
        // One entry means that the time request is not repeated within the call, even when the
        // server drops the socket.
        EXPECT_EQ(server.targets(), Strings{"/root/timestamp"});
        EXPECT_FALSE(client.timeKnown());
    }
}

TEST(RestConnection, StoresTheServerClockOffset) {
    const TTimeLog anHourAhead = [] {
        DateTimeParts parts = TimeLogToParts(TimeLogNowUtc());
        // The hour wraps within the same day: 23:10 becomes 00:10 of that day, which is 23 hours
        // behind instead of one ahead.
        parts.hour = (parts.hour + 1) % 24;
        return PartsToTimeLog(parts);
    }();
    FaultServer server(
        answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET") {
                // The line end after the number must be accepted, unlike other text after it.
                return ScriptedReply::Json(std::to_string(anHourAhead) + "\r\n");
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    ASSERT_TRUE(client.Post("S.m", "[]").isSuccess());
    // The offset is the server's time minus the client's, so a server that is ahead gives a
    // positive number.
    const std::int64_t offset = client.serverTimeOffsetSeconds();
    // An hour ahead, or 23 hours behind when the hour wrapped; a second either way for the clock.
    EXPECT_TRUE(std::abs(offset - 3600) <= 1 || std::abs(offset + 23 * 3600) <= 1) << offset;
}

TEST(RestConnection, ConnectionCloseOnAReplyEndsTheSocketAndTheNextCallOpensANewOne) {
    FaultServer server(
        answering([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.target == "/root/S.first") {
                return ScriptedReply::Json(R"({"result":[true]})").closing();
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    EXPECT_TRUE(client.Post("S.first", "[]").isSuccess());
    const RestReply second = client.Post("S.second", "[]");
    EXPECT_TRUE(second.isSuccess()) << second.transportError;

    const auto requests = server.requests();
    // The time request, S.first and S.second. A new socket does not cause the time to be asked for
    // again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, 1u);
    EXPECT_EQ(requests[2].target, "/root/S.second");
    EXPECT_EQ(requests[2].connection, 2u);
}

TEST(RestConnection, KeepsOneSocketAcrossCalls) {
    FaultServer server(answering([](const RecordedRequest&) { return std::nullopt; }));
    RestConnection client(settingsFor(server.port()));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client.Post("S.m", "[]").isSuccess());
    }
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST(RestConnection, IdleSocketClosedByTheServerIsReopenedWithoutAnError) {
    FaultServer server(answering([](const RecordedRequest&) { return std::nullopt; }));
    RestConnection client(settingsFor(server.port()));
    ASSERT_TRUE(client.Post("S.before", "[]").isSuccess());
    // Closes the socket between two calls, so the client meets a dead connection before the server
    // has seen anything of the next request.
    server.closeIdleConnections();

    const RestReply reply = client.Post("S.after", "[]");
    EXPECT_TRUE(reply.isSuccess()) << reply.transportError;
    EXPECT_EQ(reply.body, R"({"result":[true]})");
    const auto targets = server.targets();
    // The server sees the request once, so reopening an idle socket does not deliver it twice.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/root/S.after"), 1);
    EXPECT_EQ(server.requests().back().connection, 2u);
}

TEST(RestConnection, RequestLostOnABrokenKeptAliveSocketIsSentOnceMoreOverANewOne) {
    std::atomic<int> drops{1};
    FaultServer server(
        answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            // The target is tested first so that other requests leave the counter alone. The first
            // S.after finds 1 and is dropped; the repeat finds 0 and is answered.
            if (request.target == "/root/S.after" && drops-- > 0) {
                return ScriptedReply::Drop();
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    ASSERT_TRUE(client.Post("S.before", "[1]").isSuccess());

    const RestReply reply = client.Post("S.after", "[2]");
    EXPECT_TRUE(reply.isSuccess()) << reply.transportError;
    const auto requests = server.requests();
    // The time request, S.before and S.after twice. Here the server did receive the first S.after,
    // so a repeated request can reach it a second time.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].raw, requests[3].raw); // the same bytes again
    EXPECT_EQ(requests[2].connection, 1u);
    EXPECT_EQ(requests[3].connection, 2u);
}

TEST(RestConnection, ServerThatBreaksEverySocketGetsAtMostTwoAttemptsAndA666) {
    FaultServer server(
        answering([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.target == "/root/S.broken") {
                return ScriptedReply::Drop();
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    ASSERT_TRUE(client.Post("S.before", "[]").isSuccess());

    const RestReply reply = client.Post("S.broken", "[]");
    EXPECT_EQ(reply.status, kStatusNoReply);
    EXPECT_EQ(reply.error, RestErrorCode::ConnectionFailed);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_NE(RestConnection::ErrorText("root/S.broken", reply).find(kNoReplyText),
              std::string::npos);
    const auto targets = server.targets();
    // One attempt over the socket kept from S.before and one over a new socket, which breaks too
    // and ends the call.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/root/S.broken"), 2);

    // On a fresh socket there is no second attempt.
    server.clearRecords();
    EXPECT_EQ(client.Post("S.broken", "[]").status, kStatusNoReply);
    // The failed call left no usable socket, so this one starts on a new connection and gets a
    // single attempt. The time is already known and is not asked for again.
    EXPECT_EQ(server.targets(), Strings{"/root/S.broken"});
    // And the connection still works for the next call.
    EXPECT_TRUE(client.Post("S.fine", "[]").isSuccess());
}

TEST(RestConnection, LargeBodyGoesOutWholeWithoutAnExpectHeader) {
    FaultServer server(answering([](const RecordedRequest&) { return std::nullopt; }));
    RestConnection client(settingsFor(server.port()));
    // libcurl by itself adds "Expect: 100-continue" to a large HTTP/1.1 POST, and a server that
    // ignores it costs a wait. Two megabytes is enough to bring that on.
    const std::string body = "[\"" + std::string(2 << 20, 'b') + "\"]";
    ASSERT_TRUE(client.Post("S.big", body).isSuccess());
    // The raw bytes are compared, so an added, missing or reordered header fails here as well as a
    // damaged body.
    EXPECT_EQ(server.requests().back().raw, expectedPost(server.port(), "/root/S.big", body));
}

// Each path's URL is read once and kept; one libcurl cannot read fails in its words every
// time it is asked for and never sends another path's request in its place.
TEST(RestConnection, PathThatIsNoUrlFailsEachTimeWithoutDisturbingTheOthers) {
    FaultServer server(answering([](const RecordedRequest&) { return std::nullopt; }));
    RestConnection client(settingsFor(server.port()));
    // The space makes "S bad" no URL. It stands between good paths and comes twice, and S.a comes
    // back at the end, so a URL left over from the call before would show up in the recorded
    // targets.
    const std::vector<std::pair<std::string, bool>> calls = {
        {"S.a", true}, {"S bad", false}, {"S.b", true}, {"S bad", false}, {"S.a", true},
    };
    for (const auto& [path, reaches] : calls) {
        SCOPED_TRACE(path);
        const RestReply reply = client.Post(path, "[]");
        EXPECT_EQ(reply.isSuccess(), reaches);
        if (!reaches) {
            EXPECT_EQ(reply.status, kStatusNoReply);
            EXPECT_EQ(reply.error, RestErrorCode::ConnectionFailed);
            EXPECT_FALSE(reply.transportError.empty());
        }
    }
    // The failed paths leave no trace here, and they do not make the client ask for the time
    // again.
    EXPECT_EQ(server.targets(),
              (Strings{"/root/timestamp", "/root/S.a", "/root/S.b", "/root/S.a"}));
}

TEST(RestConnection, NoRetryOnAnErrorStatus) {
    FaultServer server(
        answering([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST") {
                // 408 speaks of a time-out, but it is a reply from the server and must come back
                // as an HTTP status, not as a timeout error.
                return ScriptedReply::Status(408, "Request Timeout");
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    const RestReply reply = client.Post("S.m", "[]");
    EXPECT_EQ(reply.status, 408);
    EXPECT_EQ(reply.error, RestErrorCode::HttpStatus);
    // The POST went over the socket the time request had opened, where a lost request would be
    // sent again; a reply with an error status is not.
    EXPECT_EQ(server.targets(), (Strings{"/root/timestamp", "/root/S.m"}));
}

// A time-out under a second matters because libcurl counts its stall limit in whole seconds and
// reads 0 as no limit at all.
class SilentServerTimeout : public ::testing::TestWithParam<long> {};

TEST_P(SilentServerTimeout, Gives666AfterTheReceiveTimeout) {
    FaultServer server(
        answering([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST") {
                return ScriptedReply::Stall();
            }
            return std::nullopt;
        }));
    RestConnectionSettings settings = settingsFor(server.port());
    // Both limits get the same value, so the one under test is not masked by a longer one.
    settings.sendTimeoutMs = settings.receiveTimeoutMs = GetParam();
    RestConnection client(settings);
    const RestReply reply = client.Post("S.m", "[]");
    EXPECT_EQ(reply.status, kStatusNoReply);
    EXPECT_EQ(reply.error, RestErrorCode::Timeout);
    // The POST appears once although its socket was a kept one: running into the time-out does not
    // lead to a second attempt.
    EXPECT_EQ(server.targets(), (Strings{"/root/timestamp", "/root/S.m"}));
}

// googletest allows only letters, digits and underscores in these names, which is why the unit
// follows the number directly. The values are long to match the parameter type.
INSTANTIATE_TEST_SUITE_P(RestConnection, SilentServerTimeout, ::testing::Values(1000L, 300L),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST(RestConnection, StallLimitIsTheTimeOutInSecondsRoundedUpAndNeverZero) {
    // Rounding up keeps the stall limit from ending a transfer before its time-out: 1001 ms gives
    // 2 seconds, because 1 would be too early.
    const std::vector<std::pair<long, long>> cases = {
        {0, 1}, {1, 1}, {300, 1}, {999, 1}, {1000, 1}, {1001, 2}, {30000, 30}, {30001, 31},
    };
    for (const auto& [timeoutMs, seconds] : cases) {
        EXPECT_EQ(RestConnection::StallLimitSeconds(timeoutMs), seconds) << timeoutMs;
    }
}

TEST(RestConnection, UnreachableServerGives666) {
    // The server has a port but does not listen on it, so the connection is refused at once. That
    // has its own error code, apart from a connection that breaks later.
    FaultServer down(StandardReply, /*listening=*/false);
    RestConnection client(settingsFor(down.port()));
    const RestReply reply = client.Post("S.m", "[]");
    EXPECT_EQ(reply.status, kStatusNoReply);
    EXPECT_FALSE(reply.transportError.empty());
    EXPECT_EQ(reply.error, RestErrorCode::Refused);
}

TEST(RestConnection, ReadsABigReplyWhole) {
    // libcurl hands over a body this size in many pieces, so comparing the whole text shows that
    // none is lost or out of place.
    std::string big = R"({"result":[")" + std::string(3'000'000, 'x') + R"("]})";
    FaultServer server(
        answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST") {
                return ScriptedReply::Json(big);
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    const RestReply reply = client.Post("S.m", "[]");
    EXPECT_EQ(reply.body, big);
    EXPECT_EQ(reply.error, RestErrorCode::None);
}

// A wrong or hostile Content-Length must not make the client reserve that much before a byte
// of the body has come.
TEST(RestConnection, AnnouncedLengthReservesAtMostAFewMegabytesUpFront) {
    FaultServer server(
        answering([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "POST") {
                ScriptedReply reply = ScriptedReply::Json(R"({"result":[true]})").closing();
                // Announces 1 GiB for a body of 17 bytes; closing the socket afterwards ends the
                // wait for the rest.
                reply.headers.insert(reply.headers.begin(), "Content-Length: 1073741824");
                return reply;
            }
            return std::nullopt;
        }));
    RestConnection client(settingsFor(server.port()));
    const RestReply reply = client.Post("S.m", "[]");
    // The capacity is what shows a reservation, since the size would be small either way. The
    // bound is 16 MiB.
    EXPECT_LT(reply.body.capacity(), std::size_t{16} << 20);
}

// Past the up-front part the buffer grows once to the announced length: growing by doubling
// would copy the body again and fault in pages it never fills. A server that announces more
// than it sends still gets a clean failure.
TEST(RestConnection, ReplyPastTheUpFrontReservationGrowsOnceToItsAnnouncedLength) {
    const std::string big = R"({"result":[")" + std::string(3'000'000, 'x') + R"("]})";
    struct Case {
        std::string name;
        // Empty means that the server announces the true length; otherwise it announces this one
        // and sends just the body.
        std::optional<std::size_t> declaredLength;
        RestErrorCode error;
    };
    const std::vector<Case> cases = {
        {"whole", std::nullopt, RestErrorCode::None},
        {"cut short", std::size_t{1} << 30, RestErrorCode::ConnectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server(
            answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
                if (request.method != "POST") {
                    return std::nullopt;
                }
                return c.declaredLength ? ScriptedReply::CutShort(big, *c.declaredLength)
                                        : ScriptedReply::Json(big);
            }));
        RestConnection client(settingsFor(server.port()));
        const RestReply reply = client.Post("S.m", "[]");
        EXPECT_EQ(reply.error, c.error);
        if (c.error == RestErrorCode::None) {
            EXPECT_EQ(reply.body, big);
            // The body has 3000015 bytes, so the capacity must stay below 3004111. The 4096 spare
            // bytes leave room for rounding, but not for a doubled buffer.
            EXPECT_LT(reply.body.capacity(), big.size() + 4096);
        }
    }
}

// How much of a buffer is in memory: the pages something wrote or faulted in.
std::size_t residentBytes(std::span<const std::byte> buffer) {
    // mincore wants a start on a page boundary, so the start is rounded down, which the mask can
    // do because page sizes are powers of two. The number of pages is rounded up: with pages of
    // 4096, 5000 bytes at address 4100 span 4096 to 9100 and take 2 entries.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data()) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.size();
    std::vector<unsigned char> pages((end - begin + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) {
        // The zero returned here would pass the callers' upper bounds, so the failure has to be
        // recorded first.
        ADD_FAILURE() << "mincore failed";
        return 0;
    }
    // Only the lowest bit of each entry says whether the page is in memory; the others are
    // reserved. The result counts whole pages and can exceed the buffer's size.
    return page * static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(),
                                                         [](unsigned char p) { return p & 1; }));
}

// Measures the capacity, not the size, because pages faulted in ahead of the data lie past the end
// of the text. Asking about them does not touch them.
std::size_t residentBytes(const std::string& buffer) {
    return residentBytes(std::as_bytes(std::span(buffer.data(), buffer.capacity())));
}

// Pages are faulted in ahead of a large reply's bytes, for its body, its index and its records;
// what arrived bounds them, not what was announced. A server that goes quiet after its bytes
// leaves the client the time-out to fault in whatever it would.
TEST(RestConnection, ReplyThatAnnouncesMuchAndSendsLittleFaultsInLittleAndFailsCleanly) {
    constexpr std::size_t kMB = 1024 * 1024;
    struct Case {
        std::size_t sentBytes;
        std::size_t announcedBytes;
        bool quietAfter; // else the socket closes
        RestErrorCode error;
    };
    const Case cases[] = {
        {10, std::size_t{1} << 30, false, RestErrorCode::ConnectionFailed},
        {3 * kMB, std::size_t{1} << 30, true, RestErrorCode::Timeout},
        {3 * kMB, 48 * kMB, true, RestErrorCode::Timeout}, // one whose index is made ready
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentBytes);
        FaultServer server(
            answering([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
                if (request.method != "POST") {
                    return std::nullopt;
                }
                ScriptedReply reply =
                    ScriptedReply::CutShort(std::string(c.sentBytes, ' '), c.announcedBytes);
                // CutShort alone ends with a closed socket and a connection error. Keeping it open
                // turns the missing bytes into silence, which ends at the time-out.
                if (c.quietAfter) {
                    reply.then = ScriptedReply::Then::KeepOpen;
                }
                return reply;
            }));
        RestConnectionSettings settings = settingsFor(server.port());
        // Long enough for the client to fault in pages while it waits, and short enough to keep
        // the test quick.
        settings.receiveTimeoutMs = 1000;
        settings.sendTimeoutMs = 1000;
        RestConnection client(settings);
        RestReply reply = client.Post("S.m", "[]");
        EXPECT_EQ(reply.status, kStatusNoReply);
        EXPECT_EQ(reply.error, c.error);
        // The bound follows the bytes sent plus a fixed 10 MB. With 3 MB sent it is 13 MB, whether
        // 48 MB or 1 GiB was announced.
        EXPECT_LE(residentBytes(reply.body), c.sentBytes + 10 * kMB);
        // Room for records may run ahead of what arrived by at most one block, and a reply of a
        // few bytes gets none at all.
        EXPECT_LE(reply.recordRoom.bytes(), c.sentBytes + RecordRoom::kBlockBytes);
        if (c.sentBytes < kMB) {
            EXPECT_EQ(reply.recordRoom.bytes(), 0u);
        }
        // The reply's index room, as its reader would have had it.
        const std::span<std::byte> index = reply.indexRoom.prepare(c.announcedBytes);
        // The room is prepared for the announced length, but what counts is how much of it is in
        // memory.
        EXPECT_LE(residentBytes(index), c.sentBytes + 10 * kMB);
    }
}

struct ErrorTextCase {
    int status;
    std::string body;
    std::string expected;
};

TEST(RestConnection, ErrorTextNamesPathStatusReasonAndExplanationUnlessTheServerSentABody) {
    // A body from the server is shown alone, without path or status. An empty one gives the
    // sentence built from the status, where 500 and 418 have a reason but no explanation. Bodies
    // shown this way are also cut at 1024 characters and have their UserPass values masked.
    const std::vector<ErrorTextCase> cases = {
        {500, "database is locked", "database is locked"},
        {404, "",
         "URI root/S.m returned status 404 (Not Found - Server does not support this request)"},
        {501, "",
         "URI root/S.m returned status 501 (Not Implemented - Server does not support this "
         "request)"},
        {401, "", "URI root/S.m returned status 401 (Unauthorized - No active session)"},
        {403, "", "URI root/S.m returned status 403 (Forbidden - Security error)"},
        {405, "",
         "URI root/S.m returned status 405 (Method Not Allowed - Method forbidden for this User "
         "group)"},
        {406, "", "URI root/S.m returned status 406 (Not Acceptable - Invalid input parameters)"},
        {503, "",
         "URI root/S.m returned status 503 (Service Unavailable - Server may be temporary down for "
         "maintenance or overloaded)"},
        {500, "", "URI root/S.m returned status 500 (Internal Server Error)"},
        {418, "", "URI root/S.m returned status 418 (I'm a teapot)"},
        {500, std::string(3000, 'e'), std::string(1024, 'e')},
        {500, R"({"UserPass":"0123abcd","x":1})", R"({"UserPass":"***","x":1})"},
    };
    for (const ErrorTextCase& c : cases) {
        RestReply reply;
        reply.status = c.status;
        reply.body = c.body;
        EXPECT_EQ(RestConnection::ErrorText("root/S.m", reply), c.expected);
    }
}

struct ExcerptCase {
    std::string body;
    std::string expected;
};

TEST(RestConnection, ReplyExcerptIsCutAt1024AndMasksEveryUserPassValue) {
    const std::string hash(64, 'a');
    // 1000 spaces and the 13 characters up to the opening quote leave room for 11 characters of
    // the value before the cut at 1024. The mask must still replace those, and it closes the quote
    // itself.
    const std::string spaces(1000, ' ');
    // The name matches in either case and with a space before the colon, but only as a whole:
    // UserPassword is kept. The last body holds a zero byte, so its length is given; without it
    // the string would end there and the case would test less.
    const std::vector<ExcerptCase> cases = {
        {"short", "short"},
        {std::string(1500, 'x'), std::string(1024, 'x')},
        {R"([{"RowID":1,"UserPass":")" + hash + R"(","Notes":"n"},{"userpass" : ")" + hash +
             R"("}])",
         R"([{"RowID":1,"UserPass":"***","Notes":"n"},{"userpass" : "***"}])"},
        // Cut inside the value: nothing of it shows.
        {R"({"UserPass":")" + hash.substr(0, 10), R"({"UserPass":"***")"},
        {spaces + R"({"UserPass":")" + hash + R"("})", spaces + R"({"UserPass":"***")"},
        // The name as a value, or an escaped quote inside the value, is no way round the mask.
        {R"({"Notes":"UserPass","UserPass":"a\"b)" + hash + R"("})",
         R"({"Notes":"UserPass","UserPass":"***"})"},
        {R"({"UserPassword":"kept"})", R"({"UserPassword":"kept"})"},
        // Bodies the envelope fuzzer made: quotes paired wrongly before the name, a value that
        // is the name again, a value ending on the quote that opens the next name.
        {R"({"result":[{ UserName":"a","UserPass":"fuzzsecret"}]})",
         R"({"result":[{ UserName":"a","UserPass":"***"}]})"},
        {"\"\"\xde\xd8\"\"\"\"\"\"T\"UserPass\":\"UserPass\":\"fuzzsecret\"\"\"\"\"\"\"]'",
         "\"\"\xde\xd8\"\"\"\"\"\"T\"UserPass\":\"***\":\"***\"\"\"\"\"\"\"]'"},
        {std::string("t\":[\"UserPass\":\"fu\xde\x9e\xdd\xd9\"UserPass\":\"f\0\"ecret}\"]s", 46),
         "t\":[\"UserPass\":\"***\"UserPass\":\"***\"ecret}\"]s"},
    };
    for (const ExcerptCase& c : cases) {
        // Some bodies run past a thousand characters, so the trace shows just their start.
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(ReplyExcerpt(c.body), c.expected);
    }
}

} // namespace
} // namespace cartwell::test

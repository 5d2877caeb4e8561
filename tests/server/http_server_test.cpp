/*
 * Runs the HTTP server on a free loopback port and checks which requests reach the dispatcher, how
 * its replies go back, when connections are kept and how stop() behaves. start() takes the
 * dispatcher, either recording(), which notes each call in calls_, or a lambda that throws, blocks
 * or watches its storage. Requests go out through HttpProbe, and the tests look at calls_ and log_
 * after the reply has come. The stop() tests run it on a second thread to watch it while it waits.
 */
#include "core/time_log.h"
#include "http_probe.h"
#include "http_server_fixture.h"
#include "server/http_server.h"
#include "storage_fixture.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using namespace std::chrono_literals;

// Every connect failure counts as refusal, not just ECONNREFUSED. While the server still listens,
// each probe opens a real connection and closes it at once.
bool ConnectionRefused(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
}

using HttpServerTest = HttpServerFixture;

TEST_F(HttpServerTest, TimestampIsTheServersUtcTimeLogInDecimal) {
    start(recording({}));
    // Opened before the request and closed after the reply, so the time the server reads must lie
    // inside.
    TimeWindow window;
    const HttpReply reply = HttpProbe(port_).get("/root/timestamp");
    window.close();
    EXPECT_EQ(reply.status, 200);
    ASSERT_FALSE(reply.body.empty());
    // stoll() stops at the first character that is no digit and would take "12ab" as 12, so the
    // text is checked first.
    EXPECT_EQ(reply.body.find_first_not_of("0123456789"), std::string::npos) << reply.body;
    EXPECT_TRUE(window.contains(std::stoll(reply.body))) << reply.body;
    EXPECT_EQ(callCount(), 0u);
}

TEST_F(HttpServerTest, PostHandsTargetAndBodyToTheDispatcherAndItsReplyBack) {
    start(recording({200, "{\"result\":[true]}", "application/json; charset=UTF-8"}));
    const std::string body = "[\"ann\",\"" + std::string(64, 'a') + "\",{\"RowID\":0}]";
    const HttpReply reply = HttpProbe(port_).post("/root/UserService.GetUser", body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"result\":[true]}");
    EXPECT_EQ(reply.headers.at("content-type"), "application/json; charset=UTF-8");
    ASSERT_EQ(calls_.size(), 1u);
    // The target is the path without its /root/ prefix.
    EXPECT_EQ(calls_[0].first, "UserService.GetUser");
    EXPECT_EQ(calls_[0].second, body);
}

TEST_F(HttpServerTest, TheDispatchersErrorStatusAndBodyGoOutUnchanged) {
    for (int status : {400, 404, 406}) {
        const std::string body = "{\"errorCode\":" + std::to_string(status) + "}";
        // Each round replaces server_ and port_, so the probe below has to read port_ after this
        // call.
        start(recording({status, body, "application/json; charset=UTF-8"}));
        const HttpReply reply = HttpProbe(port_).post("/root/X.y", "[]");
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.body, body);
    }
}

TEST_F(HttpServerTest, EverythingElseIs404WithAShortJsonBody) {
    start(recording({}));
    // Near misses of the accepted forms: GET with a call's name, a path too long or with the wrong
    // prefix, an empty name, a slash for the dot, and other methods.
    const std::vector<std::string> requests{
        "GET /root/UserService.GetUser HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /root/timestamp/extra HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /timestamp HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /root/ HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[]",
        "POST /rest/UserService.GetUser HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[]",
        "POST /root/UserService/GetUser HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[]",
        "PUT /root/UserService.GetUser HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[]",
        "DELETE /root/timestamp HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const auto& request : requests) {
        HttpProbe probe(port_);
        probe.send(request);
        const HttpReply reply = probe.readReply();
        const std::string line = request.substr(0, request.find('\r'));
        EXPECT_EQ(reply.status, 404) << line;
        EXPECT_EQ(reply.body, ErrorBody(404, "Not found")) << line;
    }
    EXPECT_EQ(callCount(), 0u);
}

// An HTTP/1.1 request without Content-Length has no body; the probe's bound is far below the
// server's 30 s read time-out, so a server waiting for more bytes fails here.
TEST_F(HttpServerTest, PostWithoutContentLengthHasAnEmptyBodyAndIsAnsweredAtOnce) {
    start(recording({200, "{\"result\":[true]}", "application/json; charset=UTF-8"}));
    HttpProbe probe(port_, 5s);
    // Sent as raw bytes because post() always adds a Content-Length.
    probe.send("POST /root/UserService.ListTechs HTTP/1.1\r\nHost: x\r\n\r\n");
    const HttpReply reply = probe.readReply();
    EXPECT_EQ(reply.status, 200);
    ASSERT_EQ(callCount(), 1u);
    EXPECT_EQ(calls_[0].first, "UserService.ListTechs");
    EXPECT_EQ(calls_[0].second, "");
    // The connection stays usable for the next call.
    EXPECT_EQ(probe.post("/root/UserService.ListTechs", "[]").status, 200);
    EXPECT_EQ(callCount(), 2u);
}

TEST_F(HttpServerTest, ChunkedBodyStillReachesTheDispatcher) {
    start(recording({200, "{\"result\":[true]}", "application/json; charset=UTF-8"}));
    HttpProbe probe(port_, 5s);
    // Chunks of 2 and 1 bytes, "[1" and "]", must arrive joined as "[1]".
    probe.send("POST /root/X.y HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
               "2\r\n[1\r\n1\r\n]\r\n0\r\n\r\n");
    EXPECT_EQ(probe.readReply().status, 200);
    ASSERT_EQ(callCount(), 1u);
    EXPECT_EQ(calls_[0].second, "[1]");
}

TEST_F(HttpServerTest, ServiceListNamesEveryContractWithItsTextAndSharedInstances) {
    start(recording({}));
    const HttpReply reply = HttpProbe(port_).get("/root/stat/soa");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"(["UserService","1",1,"UserLogsService","1",1,"ReloadService","1",1])");
    EXPECT_EQ(reply.headers.at("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(callCount(), 0u);
}

TEST_F(HttpServerTest, ABodyOverTheLimitIs413AndNeverReachesTheDispatcher) {
    HttpServerOptions options;
    options.maxBodyBytes = 1000;
    start(recording({200, "{\"result\":[true]}", "application/json"}), options);

    // The limit is inclusive: 1000 bytes pass and 1001 are refused, and only the first shows in
    // callCount().
    EXPECT_EQ(
        HttpProbe(port_).post("/root/ReloadService.CreateReload", std::string(1000, ' ')).status,
        200);
    const HttpReply reply =
        HttpProbe(port_).post("/root/ReloadService.CreateReload", std::string(1001, ' '));
    EXPECT_EQ(reply.status, 413);
    EXPECT_NE(reply.body.find("\"errorCode\":413"), std::string::npos) << reply.body;
    EXPECT_EQ(callCount(), 1u);
}

TEST_F(HttpServerTest, AFailedCallIs500AndTheReplyCarriesNoneOfTheSentValues) {
    start([](std::string_view, std::string_view) -> DispatchReply {
        throw std::runtime_error("disk I/O error");
    });
    const HttpReply reply =
        HttpProbe(port_).post("/root/UserService.GetUser", "[\"ann\",\"hunter2-hash\",{}]");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, ErrorBody(500, "Internal server error"));
    // httplib can report an exception's text in this header; it must not reach the client.
    EXPECT_EQ(reply.headers.count("exception_what"), 0u);
    for (const auto& [name, value] : reply.headers) {
        EXPECT_EQ(value.find("hunter2"), std::string::npos) << name;
    }
    // The log does get the reason, as the target and the exception's text, without the body.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "UserService.GetUser: disk I/O error");
}

TEST_F(HttpServerTest, OneConnectionCarriesManyCalls) {
    start(recording({200, "{\"result\":[true]}", "application/json"}));
    HttpProbe probe(port_);
    // Each round makes one timestamp request, which the server answers itself, and one call, so 60
    // requests on the connection give 30 calls.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(probe.get("/root/timestamp").status, 200) << i;
        const HttpReply reply = probe.post("/root/ReloadService.FetchCalibers", "[]");
        ASSERT_EQ(reply.status, 200) << i;
        // A missing Connection header is fine, since HTTP/1.1 keeps connections by default; only
        // close fails.
        ASSERT_EQ(reply.headers.count("connection") && reply.headers.at("connection") == "close",
                  false)
            << i;
    }
    EXPECT_EQ(callCount(), 30u);
}

// Bytes that differ along their length, so a piece sent twice or left out shows.
std::string NumberedBytes(std::size_t size) {
    // Joins 0, 1, 2 and so on with commas and cuts the text to size: 5 gives "0,1,2", 0 gives an
    // empty string.
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes += std::to_string(i);
        bytes += ',';
    }
    bytes.resize(size);
    return bytes;
}

// Large replies go out from buffers the server keeps and hands back to the next call. The
// request body asks for a reply of that many bytes.
TEST_F(HttpServerTest, LargeRepliesGoOutWholeAndTheirBufferServesTheNextCall) {
    std::vector<std::size_t> offered;
    start(
        StorageDispatchFunction([&](std::string_view, std::string_view body, std::string& storage) {
            std::lock_guard lock(mutex_);
            offered.push_back(storage.capacity());
            // Moving storage into the reply hands its buffer along; clear() then puts the
            // moved-from string into a known, empty state.
            DispatchReply reply{200, std::move(storage), "application/json"};
            storage.clear();
            // The text is built separately and copied in. Assigning the string itself would move
            // it and swap the offered buffer for a new one.
            const std::string bytes = NumberedBytes(std::stoul(std::string(body)));
            reply.body.assign(bytes.data(), bytes.size()); // in the storage given
            return reply;
        }));
    // 3 MiB, a small one, one byte below 1 MiB, exactly 1 MiB, a size above the first, and an
    // empty reply. The order matters: the first fixes the capacity expected from then on, and the
    // fifth has to grow it.
    const std::vector<std::size_t> sizes{3 << 20, 100, (1 << 20) - 1, 1 << 20, (5 << 20) + 7, 0};
    HttpProbe probe(port_);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const HttpReply reply = probe.post("/root/ReloadService.ListReloads", std::to_string(size));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers.at("content-type"), "application/json");
        EXPECT_EQ(reply.headers.at("content-length"), std::to_string(size));
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints the size and not megabytes of
        // text.
        EXPECT_TRUE(reply.body == NumberedBytes(size)) << reply.body.size() << " bytes";
    }
    std::lock_guard lock(mutex_);
    ASSERT_EQ(offered.size(), sizes.size());
    // No large reply has been made yet, so the first call gets a string with less than 1 MiB of
    // room.
    EXPECT_LT(offered[0], std::size_t{1} << 20);
    // From the first large reply on, its buffer is offered again, small replies in it or not,
    // and a larger reply gives it back grown.
    for (std::size_t i = 1; i < offered.size(); ++i) {
        EXPECT_GE(offered[i], sizes[0]) << i;
    }
    // The last call comes right after the reply of 5 MiB and 7 bytes, so it must be offered at
    // least that much.
    EXPECT_GE(offered.back(), sizes[4]);
}

// httplib's reply writer always says HTTP/1.1 and keeps an HTTP/1.0 client that asks for it;
// the server runs its own connection loop, which must also end where HTTP/1.1 asks.
TEST_F(HttpServerTest, ARequestThatEndsItsConnectionGetsOneReplyWithConnectionClose) {
    start(recording({200, "{\"result\":[true]}", "application/json; charset=UTF-8"}));
    // Has no blank line yet, so a case can add headers before ending them.
    const std::string call = "POST /root/UserService.ListTechs HTTP/1.0\r\n"
                             "Content-Type: application/json\r\nContent-Length: 2\r\n";
    struct Case {
        std::string_view name;
        std::string request;
        std::string status;
        std::size_t calls; // reaching the dispatcher, each with the body "[]"
        // Sends an HTTP/1.1 request first on the same connection, which must stay open and not fix
        // the version for the next one.
        bool afterHttp11 = false;
    };
    const std::vector<Case> cases{
        {"GET", "GET /root/timestamp HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ", 0},
        {"GET asking to keep alive",
         "GET /root/timestamp HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.0 200 ", 0},
        {"POST of a call", call + "\r\n[]", "HTTP/1.0 200 ", 1},
        {"POST expecting 100-continue", call + "Expect: 100-continue\r\n\r\n[]", "HTTP/1.0 200 ",
         1},
        {"unknown path", "GET /root/nothing HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
         "HTTP/1.0 404 ", 0},
        {"POST after an HTTP/1.1 request", call + "\r\n[]", "HTTP/1.0 200 ", 1, true},
        {"HTTP/1.1 asking to close",
         "GET /root/timestamp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // calls_ grows over all cases, so each compares with the count before it.
        const std::size_t callsBefore = callCount();
        HttpProbe probe(port_, 5s);
        if (c.afterHttp11) {
            const HttpReply first = probe.get("/root/timestamp");
            EXPECT_TRUE(first.statusLine.starts_with("HTTP/1.1 200 ")) << first.statusLine;
            EXPECT_EQ(first.headers.count("connection"), 0u);
        }
        probe.send(c.request);
        // This is the first reply on the wire; an interim 100 Continue would be read here and fail
        // the status check.
        const HttpReply reply = probe.readReply();
        EXPECT_TRUE(reply.statusLine.starts_with(c.status)) << reply.statusLine;
        EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
        EXPECT_EQ(reply.headers.count("keep-alive"), 0u);
        EXPECT_FALSE(reply.body.empty());
        EXPECT_TRUE(probe.waitClosedByServer()) << "the connection was kept";
        ASSERT_EQ(callCount(), callsBefore + c.calls);
        if (c.calls != 0) {
            EXPECT_EQ(calls_.back().second, "[]");
        }
    }

    // HTTP/1.1 on the same server still keeps its connection for the next call.
    HttpProbe kept(port_, 5s);
    for (int i = 0; i < 2; ++i) {
        const HttpReply reply = kept.post("/root/UserService.ListTechs", "[]");
        EXPECT_TRUE(reply.statusLine.starts_with("HTTP/1.1 200 ")) << reply.statusLine;
        EXPECT_EQ(reply.headers.count("connection"), 0u) << i;
        EXPECT_EQ(reply.headers.count("keep-alive"), 1u) << i;
    }
}

TEST_F(HttpServerTest, StopLetsTheCallUnderWayFinish) {
    // entered and released, both guarded by this mutex, form a handshake: the dispatcher reports
    // that a call is under way, then holds it until the test lets go.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    start([&](std::string_view, std::string_view) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return DispatchReply{200, "{\"result\":[7]}"};
    });
    auto reply = std::async(std::launch::async, [&] {
        return HttpProbe(port_).post("/root/ReloadService.CreateReload", "[{}]");
    });
    {
        // stop() must not run before the call has reached the dispatcher, or there would be
        // nothing for it to wait for.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return entered; }));
    }
    auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The listening socket closes at some point after stop() begins, so this retries until
    // connects fail or 20 s pass.
    while (!ConnectionRefused(port_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(ConnectionRefused(port_)) << "still accepting after stop()";
    // The call is still held, so a stop() that had returned by now would not have waited for it.
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout) << "stop() did not wait";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    const HttpReply got = reply.get();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "{\"result\":[7]}");
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
}

TEST_F(HttpServerTest, StopClosesIdleKeptAliveConnectionsWithoutWaitingThemOut) {
    HttpServerOptions options;
    // Far above the 20 s bound below, so a stop() that waited for idle clients to expire would
    // fail.
    options.keepAlive = std::chrono::seconds(300);
    start(recording({}), options);
    HttpProbe idle(port_);
    // The reply shows the connection is open and its request answered before stop() is called.
    ASSERT_EQ(idle.get("/root/timestamp").status, 200);
    auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready)
        << "stop() waited for an idle client";
    EXPECT_TRUE(idle.waitClosedByServer());
}

} // namespace
} // namespace cartwell::server::test

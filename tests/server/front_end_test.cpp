/*
 * Drives a real HTTP server over loopback TCP and checks how its front end copes with bad framing,
 * slow clients, a full connection table and bursts of connects. Each test sets its options before
 * start(), which installs a recording dispatcher with one fixed reply, so callCount() shows which
 * requests got past the front end. HttpProbe handles whole exchanges; half-sent or simultaneous
 * requests use raw descriptors from Connect(), held in Sockets and driven by SendText(),
 * ClosedWithin() or a poll loop.
 */
#include "http_probe.h"
#include "http_server_fixture.h"
#include "server/http_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell::server::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain loopback socket; connect() may still be under way when nonBlocking.
int Connect(int port, bool nonBlocking = false) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect reports EINPROGRESS while the handshake is still running, so that is
    // no failure here. The caller learns the outcome later, from SO_ERROR once the socket is
    // writable.
    if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                   errno != EINPROGRESS)) {
        throw std::runtime_error("cannot connect: " + std::string(std::strerror(errno)));
    }
    return fd;
}

// Owns its descriptors and closes them at the end of the scope, also when a failed ASSERT returns
// from the test early. Each descriptor belongs in one Sockets only, or it would be closed twice.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (const int fd : fds) {
            ::close(fd);
        }
    }
};

void SendText(int fd, std::string_view text) {
    // The kernel has to take the whole text in one call, which suits the short texts sent here.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. A
    // failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

// True when the server closed `fd` within `bound`, reading and dropping what it sent.
bool ClosedWithin(int fd, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left can turn negative after the loop's check, and poll() takes a negative
        // time-out as no limit, hence the floor of 0. A hang-up also makes poll() return 1, and
        // recv() then reports it.
        if (::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0))) == 1) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 is an orderly end of stream and a negative result an error such as a reset; both
            // count as closed.
            if (got <= 0) {
                return true;
            }
        }
    }
    return false;
}

// Lifts the soft descriptor limit; false when even the hard one is below `needed`.
bool EnoughDescriptors(rlim_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) {
        return false;
    }
    // The higher limit then holds for the whole process, later tests included.
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool IsJson(const std::string& text) {
    // simdjson reads a little past the end of its input, hence the padded copy. Empty text gives
    // false.
    simdjson::dom::parser parser;
    return parser.parse(simdjson::padded_string(text)).error() == simdjson::SUCCESS;
}

// Every call the front end passes on gets one answer.
class FrontEndTest : public HttpServerFixture {
protected:
    // Hides the fixture's own start() overloads, so these tests share one recorded 200 reply. Its
    // JSON body is well over four bytes long, which the range test relies on.
    void start(HttpServerOptions options = {}) {
        HttpServerFixture::start(
            recording({200, "{\"result\":[\"0123456789\"]}", "application/json; charset=UTF-8"}),
            options);
    }
};

// Every refusal is answered at once, before any body byte is sent or read, far inside the
// probe's bound and the server's request deadline.
TEST_F(FrontEndTest, BadFramingIsRefusedFromTheHeadersWithAJsonBody) {
    HttpServerOptions options;
    options.maxBodyBytes = 1000;
    start(options);
    const std::string post = "POST /root/X.y HTTP/1.1\r\nHost: x\r\n";
    // The shared prefix has no blank line yet, so the cases add their own framing headers. In the
    // chunked case 258 is hexadecimal for 600: the first chunk fits the limit of 1000, and the
    // second size line brings the total to 1200, so the refusal is due before that chunk's data is
    // sent.
    const struct {
        std::string_view name;
        std::string request;
        int status;
    } cases[] = {
        {"two lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n[]", 400},
        {"two different lengths", post + "Content-Length: 2\r\ncontent-length: 20\r\n\r\n[]", 400},
        {"length beside chunked",
         post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n", 400},
        {"length that is no number", post + "Content-Length: 2x\r\n\r\n[]", 400},
        {"length over the limit, no body sent", post + "Content-Length: 104857600\r\n\r\n", 413},
        {"length one over the limit", post + "Content-Length: 1001\r\n\r\n", 413},
        {"chunked body growing over the limit",
         post + "Transfer-Encoding: chunked\r\n\r\n258\r\n" + std::string(600, ' ') + "\r\n258\r\n",
         413},
        {"chunk size that is no number", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"headers without end", post + "X-Filler: " + std::string(70000, 'a'), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpProbe probe(port_, 5s);
        probe.send(c.request);
        const HttpReply reply = probe.readReply();
        EXPECT_EQ(reply.status, c.status);
        // readReply() takes the body by Content-Length; a refusal without that header would leave
        // it empty and fail here.
        EXPECT_TRUE(IsJson(reply.body)) << reply.body;
        EXPECT_NE(reply.body.find("\"errorCode\":" + std::to_string(c.status)), std::string::npos)
            << reply.body;
        EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
        EXPECT_TRUE(probe.waitClosedByServer());
    }
    EXPECT_EQ(callCount(), 0u);

    // A body at the limit, chunked or not, still goes through.
    HttpProbe probe(port_, 5s);
    EXPECT_EQ(probe.post("/root/X.y", std::string(1000, ' ')).status, 200);
    // 1f4 is hexadecimal for 500, so two chunks add up to exactly 1000. The connection is the one
    // the plain post used.
    probe.send(post + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + std::string(500, ' ') +
               "\r\n1f4\r\n" + std::string(500, ' ') + "\r\n0\r\n\r\n");
    EXPECT_EQ(probe.readReply().status, 200);
    EXPECT_EQ(callCount(), 2u);
}

TEST_F(FrontEndTest, RangeIsIgnoredOnEveryReply) {
    start();
    for (const std::string path : {"/root/X.y", "/root/stat/soa"}) {
        SCOPED_TRACE(path);
        HttpProbe probe(port_, 5s);
        const std::string method = path == "/root/X.y" ? "POST" : "GET";
        // The first range asks for four bytes, so a longer body shows the reply was not cut. The
        // second is reversed and thus invalid, which must not turn into an error either.
        for (const std::string range : {"bytes=0-3", "bytes=9-2"}) {
            probe.send(method + " " + path + " HTTP/1.1\r\nHost: x\r\nRange: " + range +
                       (method == "POST" ? "\r\nContent-Length: 2\r\n\r\n[]" : "\r\n\r\n"));
            const HttpReply reply = probe.readReply();
            EXPECT_EQ(reply.status, 200) << range;
            EXPECT_EQ(reply.headers.count("content-range"), 0u);
            EXPECT_TRUE(IsJson(reply.body)) << reply.body;
            EXPECT_GT(reply.body.size(), 4u);
        }
    }
}

TEST_F(FrontEndTest, ANameWithInvalidUtf8ReachesTheDispatcherAsValidText) {
    start();
    EXPECT_EQ(HttpProbe(port_, 5s).post("/root/%ff%fe.X", "[]").status, 200);
    EXPECT_EQ(HttpProbe(port_, 5s).post("/root/%c3%a9t%e9.X", "[]").status, 200);
    ASSERT_EQ(callCount(), 2u);
    // Each byte that is not part of valid UTF-8 becomes U+FFFD, EF BF BD in bytes: %ff%fe gives
    // two of them. In the second name %c3%a9 is a valid character and stays, while the lone %e9 is
    // replaced.
    EXPECT_EQ(calls_[0].first, "\xEF\xBF\xBD\xEF\xBF\xBD.X");
    EXPECT_EQ(calls_[1].first, "\xC3\xA9t\xEF\xBF\xBD.X");
}

// The deadline covers the whole request: a byte every 20 ms keeps resetting a per-read limit
// but not this one.
TEST_F(FrontEndTest, DrippedHeadersAndAStalledBodyAreCutAtTheRequestDeadline) {
    HttpServerOptions options;
    options.requestTimeout = 300ms;
    options.keepAlive = 1s;
    start(options);
    const std::string head = "POST /root/X.y HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    Sockets drip{{Connect(port_)}};
    SendText(drip.fds[0], head);
    bool closed = false;
    // 250 rounds of 20 ms bound the loop at about 5 s; with a limit of 300 ms the cut is due after
    // some 15 bytes. ClosedWithin() is both the pause between bytes and the check.
    for (int i = 0; i < 250 && !closed; ++i) {
        SendText(drip.fds[0], "a");
        closed = ClosedWithin(drip.fds[0], 20ms);
    }
    EXPECT_TRUE(closed) << "a dripping client kept its connection for 5 s";

    Sockets stalled{{Connect(port_)}};
    SendText(stalled.fds[0], "POST /root/X.y HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n[1,");
    EXPECT_TRUE(ClosedWithin(stalled.fds[0], 5s)) << "a body that stopped halfway was kept";

    HttpProbe idle(port_, 5s);
    EXPECT_EQ(idle.get("/root/timestamp").status, 200);
    EXPECT_TRUE(idle.waitClosedByServer()) << "an idle kept-alive connection outlived its limit";
    EXPECT_EQ(callCount(), 0u);
}

// Past the connection limit the longest-idle kept-alive client makes room; one inside a
// request keeps its connection.
TEST_F(FrontEndTest, ANewClientPastTheLimitDisplacesTheLongestIdleOne) {
    HttpServerOptions options;
    options.maxConnections = 3;
    // The server counts a connection idle once its worker hands it back, a moment after the
    // client has the reply; with one worker each is handed back before the next reply goes out,
    // so the server knows the order the clients went idle in.
    options.workerThreads = 1;
    start(options);
    HttpProbe oldest(port_, 5s);
    ASSERT_EQ(oldest.get("/root/timestamp").status, 200);
    HttpProbe newer(port_, 5s);
    ASSERT_EQ(newer.get("/root/timestamp").status, 200);
    Sockets reading{{Connect(port_)}};
    // This takes the last of the three places. One of its two body bytes is sent, so it is inside
    // a request when the fourth client arrives.
    SendText(reading.fds[0], "POST /root/X.y HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[");

    HttpProbe fresh(port_, 5s);
    EXPECT_EQ(fresh.post("/root/X.y", "[]").status, 200);
    EXPECT_TRUE(oldest.waitClosedByServer());
    EXPECT_EQ(newer.get("/root/timestamp").status, 200);
    SendText(reading.fds[0], "]");
    // Room for the 12 characters of "HTTP/1.1 200" and the zero that ends them.
    char reply[13] = {};
    pollfd pfd{reading.fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
    ASSERT_GT(::recv(reading.fds[0], reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply), "HTTP/1.1 200");
}

// 1,000 idle kept-alive clients and 200 dripping ones cost the server descriptors only; a
// normal call still gets its answer inside the probe's 1 s bound (about 1 ms unloaded).
TEST_F(FrontEndTest, IdleAndDrippingConnectionsLeaveNormalCallsAnswered) {
    constexpr int kIdle = 1000;
    constexpr int kDripping = 200;
    // Client and server ends live in one process, so 1200 connections take 2400 descriptors, with
    // 200 more for everything else.
    if (!EnoughDescriptors(2 * (kIdle + kDripping) + 200)) {
        GTEST_SKIP() << "the hard descriptor limit is too low for " << kIdle + kDripping
                     << " connections on both ends";
    }
    start();
    std::vector<std::unique_ptr<HttpProbe>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<HttpProbe>(port_, 5s));
        ASSERT_EQ(idle.back()->get("/root/timestamp").status, 200) << i;
    }
    Sockets dripping;
    for (int i = 0; i < kDripping; ++i) {
        dripping.fds.push_back(Connect(port_));
        // No blank line is sent here or in the rounds below, so these requests never become
        // complete.
        SendText(dripping.fds.back(), "POST /root/X.y HTTP/1.1\r\nHost: x\r\n");
    }
    for (int round = 0; round < 3; ++round) {
        for (const int fd : dripping.fds) {
            SendText(fd, "X-Drip: 1\r\n");
        }
        HttpProbe normal(port_, 1s);
        const HttpReply reply = normal.post("/root/UserService.ListTechs", "[]");
        EXPECT_EQ(reply.status, 200) << round;
    }
    // The idle ones are still served on their own connections.
    EXPECT_EQ(idle.front()->get("/root/timestamp").status, 200);
    EXPECT_EQ(idle.back()->post("/root/X.y", "[]").status, 200);
    // One call from each of the three rounds and the last post; the timestamp requests do not
    // reach the dispatcher.
    EXPECT_EQ(callCount(), 4u);
}

// With a backlog of 5 a burst of connects waits out SYN retries (seconds each).
TEST_F(FrontEndTest, TwoThousandSimultaneousConnectsAreAllAnswered) {
    constexpr int kClients = 2000;
    if (!EnoughDescriptors(2 * kClients + 200)) {
        GTEST_SKIP() << "the hard descriptor limit is too low for " << kClients
                     << " connections on both ends";
    }
    start();
    Sockets clients;
    for (int i = 0; i < kClients; ++i) {
        // A blocking connect would wait for each handshake in turn and there would be no burst.
        clients.fds.push_back(Connect(port_, true));
    }
    // With Connection: close the end of the stream marks the end of the reply, so the loop need
    // not parse it.
    const std::string request =
        "GET /root/timestamp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // Connecting waits for the socket to be writable, Sent for it to be readable, and Answered is
    // left out of the poll.
    enum class Step { Connecting, Sent, Answered };
    std::vector<Step> steps(kClients, Step::Connecting);
    std::vector<std::string> replies(kClients);
    int answered = 0;
    const auto deadline = Clock::now() + 5s;
    while (answered < kClients && Clock::now() < deadline) {
        std::vector<pollfd> waits;
        // Answered clients are skipped, so entry k of waits belongs to client index[k].
        std::vector<int> index;
        for (int i = 0; i < kClients; ++i) {
            if (steps[i] != Step::Answered) {
                waits.push_back(
                    {clients.fds[i],
                     static_cast<short>(steps[i] == Step::Connecting ? POLLOUT : POLLIN), 0});
                index.push_back(i);
            }
        }
        // The 100 ms limit lets the outer loop check its deadline even when nothing happens.
        if (::poll(waits.data(), waits.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t k = 0; k < waits.size(); ++k) {
            const int i = index[k];
            if (waits[k].revents == 0) {
                continue;
            }
            if (steps[i] == Step::Connecting) {
                // Writable only means the connect has ended; SO_ERROR tells whether it succeeded.
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(clients.fds[i], SOL_SOCKET, SO_ERROR, &error, &size);
                ASSERT_EQ(error, 0) << "connect " << i << ": " << std::strerror(error);
                SendText(clients.fds[i], request);
                steps[i] = Step::Sent;
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::recv(clients.fds[i], buffer, sizeof buffer, 0);
            if (got > 0) {
                replies[i].append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EAGAIN) {
                // EAGAIN only means no data yet and keeps the client in the poll. A reset
                // connection counts as answered here, but fails the status check at the end unless
                // its reply had come.
                steps[i] = Step::Answered;
                ++answered;
            }
        }
    }
    EXPECT_EQ(answered, kClients) << "connections not answered and closed within 5 s";
    int ok = 0;
    for (const auto& reply : replies) {
        ok += reply.starts_with("HTTP/1.1 200 ") ? 1 : 0;
    }
    EXPECT_EQ(ok, kClients);
}

} // namespace
} // namespace cartwell::server::test

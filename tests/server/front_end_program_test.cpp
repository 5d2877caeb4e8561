/*
 * Runs the server program as a child process and watches it from outside, through HTTP replies,
 * its exit code and its entries in /proc. The tests cover the descriptor limit after the start,
 * error replies for names that are not UTF-8, and memory use under many large requests. Each test
 * starts its own server, and the limit lowered for the child is put back in the test process
 * afterwards.
 */
#include "program_fixture.h"
#include "support/resident_memory.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using namespace std::chrono_literals;

// The child's resident set from /proc, in bytes.
std::size_t Resident(pid_t pid) {
    // VmRSS is given in kB, hence the factor 1024; stoull skips the leading blanks and stops at
    // the unit. The result is 0 when the process is gone or the line is missing, which cannot
    // raise a peak.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

bool IsJson(const std::string& text) {
    simdjson::dom::parser parser;
    return parser.parse(simdjson::padded_string(text)).error() == simdjson::SUCCESS;
}

// The server program is built with the same flags as this test (kSanitizedAllocator).

using FrontEndProgramTest = ProgramTest;

// Every connection is a descriptor; a soft limit of 1,024 would refuse clients early.
TEST_F(FrontEndProgramTest, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
    rlimit ours{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &ours), 0);
    if (ours.rlim_max < 512) {
        GTEST_SKIP() << "the hard descriptor limit is only " << ours.rlim_max;
    }
    // The child inherits this limit, so it starts with 256 and has to raise it itself. The test's
    // own limit is restored on both paths, even when the start throws.
    rlimit low = ours;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<ServerProcess> server;
    try {
        server = startServer();
    } catch (...) {
        setrlimit(RLIMIT_NOFILE, &ours);
        throw;
    }
    setrlimit(RLIMIT_NOFILE, &ours);
    std::ifstream limits("/proc/" + std::to_string(server->pid()) + "/limits");
    std::string line;
    std::string soft;
    std::string hard;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max open files")) {
            std::istringstream(line.substr(14)) >> soft >> hard;
        }
    }
    const std::string expected =
        ours.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(ours.rlim_max);
    EXPECT_EQ(soft, expected);
    EXPECT_EQ(hard, expected);
}

TEST_F(FrontEndProgramTest, ErrorBodiesStayValidJsonWhenTheNameIsNotUtf8) {
    auto server = startServer();
    // %ff%fe is not UTF-8 at all, %c0%af is an overlong slash, and %ed%a0%80 encodes a surrogate
    // half. Any of them copied unchanged into the error text would break the JSON.
    for (const std::string path :
         {"/root/%ff%fe.X", "/root/UserService.%c0%af", "/root/%ed%a0%80.X"}) {
        const HttpReply reply = HttpProbe(port_, 5s).post(path, "[]");
        EXPECT_GE(reply.status, 400) << path;
        EXPECT_TRUE(IsJson(reply.body)) << path << ": " << reply.body;
        EXPECT_NE(reply.body.find("\"errorText\":"), std::string::npos) << reply.body;
    }
}

// Every body is as large as the server takes, and every one is refused by the dispatcher
// (a string where a record belongs), as an attacker's would be.
TEST_F(FrontEndProgramTest, SixtyFourMaximumBodiesAtOnceStayUnderAGigabyteAndAreGivenBack) {
    constexpr int kClients = 64;
    constexpr std::size_t kMaxBody = std::size_t{16} << 20;
    // 64 bodies of 16 MiB are exactly 1 GiB, so the server fails this bound if it holds all of
    // them in memory at once.
    constexpr std::size_t kDuring = std::size_t{1} << 30;
    constexpr std::size_t kAfter = std::size_t{100} << 20;
    if (cartwell::test::kSanitizedAllocator) {
        GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine; resident "
                        "figures only mean something in a plain build";
    }
    auto server = startServer();
    const std::string body = "[\"" + std::string(kMaxBody - 4, 'a') + "\"]";
    ASSERT_EQ(body.size(), kMaxBody);

    std::atomic<bool> done = false;
    std::atomic<std::size_t> peak = 0;
    std::thread sampler([&] {
        while (!done) {
            // Only this thread writes peak, so the separate load and store cannot lose an update.
            peak = std::max(peak.load(), Resident(server->pid()));
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<int> statuses(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                statuses[c] =
                    HttpProbe(port_, 30s).post("/root/ReloadService.CreateReload", body).status;
            } catch (const std::runtime_error&) {
                // An exception leaving a thread would end the whole test program, so a failed
                // request is recorded as -1 and reported by the loop below.
                statuses[c] = -1;
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // Set after the clients are done so that sampling spans the whole load; joining the sampler
    // makes the peak final before it is read.
    done = true;
    sampler.join();
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(statuses[c], 406) << c;
    }
    EXPECT_LT(peak.load(), kDuring) << "peak resident " << (peak >> 20) << " MB";
    const std::size_t after = Resident(server->pid());
    EXPECT_LT(after, kAfter) << "resident after " << (after >> 20) << " MB";
    // And it still answers.
    EXPECT_EQ(HttpProbe(port_, 5s).post("/root/ReloadService.FetchCalibers", "[]").status, 200);
    std::cout << "peak " << (peak >> 20) << " MB, after " << (after >> 20) << " MB\n";
    server->signal(SIGTERM);
    EXPECT_EQ(server->waitExit(), 0);
}

} // namespace
} // namespace cartwell::server::test

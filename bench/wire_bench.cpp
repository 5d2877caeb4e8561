// The client's remote calls end to end over loopback, each against plain libcurl (or, for the
// small call, a bare socket) talking to the same server in the same run; and the first list call
// of a fresh process against a warm one.

#include "bench_support.h"
#include "core/platform.h"
#include "core/rest_connection.h"
#include "core/service_dispatcher.h"
#include "core/service_proxies.h"
#include "paired_times.h"
#include "support/dispatch_server.h"
#include "support/memory_services.h"
#include "support/reload_generator.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <simdjson.h>

extern char** environ;

namespace {

using namespace cartwell;

constexpr std::size_t kListRows = 100'000;

// The services in memory behind the dispatcher. Replies are made by the dispatcher once per
// request text and then served again, so the figures measure the client, not the server.
class Backend {
public:
    explicit Backend(std::size_t reloadCount)
        : dispatcher_(users_, userLogs_, reloads_),
          server_([this](std::string_view target, std::string_view body) {
              return reply(target, body);
          }) {
        reloads_.load(test::GenerateReloads(reloadCount));
    }

    int port() const { return server_.port(); }

private:
    DispatchReply reply(std::string_view target, std::string_view body) {
        std::lock_guard lock(mutex_);
        auto key = std::make_pair(std::string(target), std::string(body));
        auto found = cache_.find(key);
        if (found == cache_.end()) {
            found = cache_.emplace(std::move(key), dispatcher_.Dispatch(target, body)).first;
        }
        return found->second;
    }

    test::MemoryUserService users_;
    test::MemoryUserLogsService userLogs_;
    test::MemoryReloadService reloads_;
    ServiceDispatcher dispatcher_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, DispatchReply> cache_;
    test::DispatchServer server_;
};

Backend& smallBackend() {
    static Backend backend(200);
    return backend;
}

Backend& listBackend() {
    static Backend backend(kListRows);
    return backend;
}

RestConnectionSettings settingsFor(const Backend& backend) {
    RestConnectionSettings settings;
    settings.port = std::to_string(backend.port());
    settings.userAgent = "Cartwell/0.1.6.0";
    return settings;
}

// A kept-alive libcurl handle sending the same request bytes as the client, and nothing more.
class PlainPost {
public:
    PlainPost(const Backend& backend, const std::string& path) : handle_(curl_easy_init()) {
        const std::string port = std::to_string(backend.port());
        url_ = "http://127.0.0.1:" + port + "/root/" + path;
        headers_ = curl_slist_append(headers_, ("Host: 127.0.0.1:" + port).c_str());
        for (const char* line : {"Accept:", "Connection: Keep-Alive", "Keep-Alive: timeout=20",
                                 "Content-Type: application/json"}) {
            headers_ = curl_slist_append(headers_, line);
        }
        curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(handle_, CURLOPT_USERAGENT, "Cartwell/0.1.6.0");
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "[]");
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 2L);
        curl_easy_setopt(handle_, CURLOPT_TCP_NODELAY, 1L);
        // The same receive buffer as the client's, so the baseline is not handicapped.
        curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    }
    ~PlainPost() {
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }
    PlainPost(const PlainPost&) = delete;
    PlainPost& operator=(const PlainPost&) = delete;

    // The reply body, with simdjson's padding room behind it.
    const std::string& post() {
        body_.clear();
        if (curl_easy_perform(handle_) != CURLE_OK) {
            body_.clear();
        }
        body_.reserve(body_.size() + simdjson::SIMDJSON_PADDING);
        return body_;
    }

private:
    static size_t append(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    CURL* handle_;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string body_;
};

// The floor under a small call: the client's request bytes written to a kept-alive blocking
// loopback socket and the reply read to its end by Content-Length, with no HTTP library at all.
class SocketPost {
public:
    SocketPost(const Backend& backend, const std::string& path)
        : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const std::string port = std::to_string(backend.port());
        request_ = "POST /root/" + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                   "\r\nUser-Agent: Cartwell/0.1.6.0\r\nConnection: Keep-Alive\r\n"
                   "Keep-Alive: timeout=20\r\nContent-Type: application/json\r\n"
                   "Content-Length: 2\r\n\r\n[]";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(backend.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // as the client's
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
        reply_.resize(64 * 1024);
    }
    ~SocketPost() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    SocketPost(const SocketPost&) = delete;
    SocketPost& operator=(const SocketPost&) = delete;

    // The reply body, or empty when the exchange failed.
    std::string_view post() {
        if (socket_ < 0 || ::send(socket_, request_.data(), request_.size(), MSG_NOSIGNAL) !=
                               static_cast<ssize_t>(request_.size())) {
            return {};
        }
        std::size_t received = 0;
        std::size_t headerEnd = std::string_view::npos;
        std::size_t total = 0;
        while (headerEnd == std::string_view::npos || received < total) {
            if (received == reply_.size()) {
                reply_.resize(2 * reply_.size());
            }
            const ssize_t got =
                ::recv(socket_, reply_.data() + received, reply_.size() - received, 0);
            if (got <= 0) {
                return {};
            }
            received += static_cast<std::size_t>(got);
            if (headerEnd == std::string_view::npos) {
                const std::string_view head(reply_.data(), received);
                headerEnd = head.find("\r\n\r\n");
                if (headerEnd != std::string_view::npos) {
                    headerEnd += 4;
                    total = headerEnd + contentLength(head.substr(0, headerEnd));
                }
            }
        }
        return std::string_view(reply_).substr(headerEnd, total - headerEnd);
    }

private:
    static std::size_t contentLength(std::string_view head) {
        for (std::size_t line = head.find("\r\n"); line != std::string_view::npos;
             line = head.find("\r\n", line + 2)) {
            constexpr std::string_view kName = "content-length:";
            const std::string_view rest = head.substr(line + 2);
            if (rest.size() > kName.size() &&
                ::strncasecmp(rest.data(), kName.data(), kName.size()) == 0) {
                return std::strtoul(rest.data() + kName.size(), nullptr, 10);
            }
        }
        return 0;
    }

    int socket_;
    std::string request_;
    std::string reply_;
};

void callLatency(benchmark::State& state) {
    ReloadServiceProxy reloads(std::make_shared<RestConnection>(settingsFor(smallBackend())));
    TRawUtf8DynArray calibers;
    if (!reloads.FetchCalibers(calibers)) { // the time request and the socket are done here
        state.SkipWithError("FetchCalibers failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(reloads.FetchCalibers(calibers));
    }
}

void callLatencyBaseline(benchmark::State& state) {
    PlainPost post(smallBackend(), "ReloadService.FetchCalibers");
    if (post.post().empty()) {
        state.SkipWithError("baseline POST failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(post.post().data());
    }
}

void callLatencySocketBaseline(benchmark::State& state) {
    SocketPost post(smallBackend(), "ReloadService.FetchCalibers");
    if (post.post().empty()) {
        state.SkipWithError("baseline socket exchange failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(post.post().data());
    }
}

void listReloads(benchmark::State& state) {
    ReloadServiceProxy reloads(std::make_shared<RestConnection>(settingsFor(listBackend())));
    TOrmReloadObjArray list;
    if (!reloads.ListReloads(list) || list.size() != kListRows) {
        state.SkipWithError("ListReloads failed");
        return;
    }
    for (auto _ : state) {
        // Freeing the previous list is the list window's cost, not the call's.
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(reloads.ListReloads(list));
    }
    state.counters["rows"] = static_cast<double>(list.size());
}

void listReloadsBaseline(benchmark::State& state) {
    PlainPost post(listBackend(), "ReloadService.ListReloads");
    simdjson::dom::parser parser;
    if (parser.parse(post.post()).error()) {
        state.SkipWithError("baseline parse failed");
        return;
    }
    for (auto _ : state) {
        auto element = parser.parse(post.post());
        benchmark::DoNotOptimize(element.error());
    }
}

// The child's side of list_reloads_100k_first: in a process of its own, started the way the
// client starts, it connects with a small call (as the login does), makes `warmCalls` list
// calls, then times one more and prints its time and page faults.
constexpr std::string_view kListChildFlag = "--list-reloads-child";

// RUSAGE_THREAD: the calling thread's alone, which is what it waits for.
long minorFaults(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

int runListChild(const std::string& port, int warmCalls) {
    RestConnectionSettings settings;
    settings.port = port;
    settings.userAgent = "Cartwell/0.1.6.0";
    ReloadServiceProxy reloads(std::make_shared<RestConnection>(settings));
    TRawUtf8DynArray calibers;
    TOrmReloadObjArray list;
    bool ok = reloads.FetchCalibers(calibers);
    for (int i = 0; ok && i < warmCalls; ++i) {
        ok = reloads.ListReloads(list);
        list.clear();
    }
    // CARTWELL_BENCH_IDLE_MS: a pause before the timed call, as a user's between login and list;
    // memory the host took back meanwhile is slower to fault in than in back-to-back children.
    if (const char* idleMs = std::getenv("CARTWELL_BENCH_IDLE_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(idleMs)));
    }
    const long faultsBefore = minorFaults(RUSAGE_SELF);
    const long callerFaultsBefore = minorFaults(RUSAGE_THREAD);
    const auto start = std::chrono::steady_clock::now();
    ok = ok && reloads.ListReloads(list);
    const auto end = std::chrono::steady_clock::now();
    const long faults = minorFaults(RUSAGE_SELF) - faultsBefore;
    const long callerFaults = minorFaults(RUSAGE_THREAD) - callerFaultsBefore;
    if (!ok || list.size() != kListRows) {
        return 1;
    }
    std::printf("%lld %ld %ld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()),
                faults, callerFaults);
    std::fflush(stdout);
    std::_Exit(0); // the list's teardown is no part of the figure
}

struct ChildResult {
    double seconds = 0;
    long faults = 0;       // the whole process's
    long callerFaults = 0; // the calling thread's
};

// Runs this program again as a list child against the list backend and reads what it measured.
ChildResult spawnListChild(int warmCalls) {
    std::vector<std::string> arguments = {platform::ownProgramPath(), std::string(kListChildFlag),
                                          std::to_string(listBackend().port()),
                                          std::to_string(warmCalls)};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    long long nanoseconds = 0;
    ChildResult result;
    if (started != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lld %ld %ld", &nanoseconds, &result.faults,
                    &result.callerFaults) != 3) {
        throw std::runtime_error("the list child failed");
    }
    result.seconds = static_cast<double>(nanoseconds) * 1e-9;
    return result;
}

// Both figures' children in turn: the first call's, then a warm call's (the baseline's).
bench::PairedTimes firstCallTimes;

void listReloadsFirst(benchmark::State& state) {
    // The server makes its reply once, before any child measures.
    PlainPost post(listBackend(), "ReloadService.ListReloads");
    if (post.post().empty()) {
        state.SkipWithError("ListReloads POST failed");
        return;
    }
    double faults = 0;
    double callerFaults = 0;
    try {
        firstCallTimes.runMeasured(
            state,
            [&] {
                const ChildResult result = spawnListChild(0);
                faults += static_cast<double>(result.faults);
                callerFaults += static_cast<double>(result.callerFaults);
                return result.seconds;
            },
            [] { return spawnListChild(1).seconds; });
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["page_faults"] = faults / static_cast<double>(state.iterations());
    state.counters["caller_faults"] = callerFaults / static_cast<double>(state.iterations());
}

void listReloadsFirstBaseline(benchmark::State& state) {
    PlainPost post(listBackend(), "ReloadService.ListReloads");
    if (post.post().empty()) {
        state.SkipWithError("ListReloads POST failed");
        return;
    }
    try {
        firstCallTimes.runBaseline(state, [] { return spawnListChild(1).seconds; });
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK(callLatency)->Name("call_latency")->UseRealTime();
BENCHMARK(callLatencyBaseline)->Name("call_latency/baseline")->UseRealTime();
BENCHMARK(callLatency)->Name("call_latency_socket")->UseRealTime();
BENCHMARK(callLatencySocketBaseline)->Name("call_latency_socket/baseline")->UseRealTime();
BENCHMARK(listReloads)->Name("list_reloads_100k")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(listReloadsBaseline)
    ->Name("list_reloads_100k/baseline")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One child per repetition, so the median is over single processes: now and then a child's fresh
// memory is memory the virtual machine's host has taken back, and that child alone is slower.
BENCHMARK(listReloadsFirst)
    ->Name("list_reloads_100k_first")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(listReloadsFirstBaseline)
    ->Name("list_reloads_100k_first/baseline")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == kListChildFlag) {
        // The heap as the client's main() sets it up.
        cartwell::platform::keepFreedMemoryForReuse();
        return runListChild(argv[2], std::atoi(argv[3]));
    }
    cartwell::platform::keepFreedMemoryForReuse();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

// The server on PostgreSQL against the server on SQLite: listing 100,000 reloads, and creates
// from many clients. The cluster comes from CARTWELL_BENCH_PG (bench/run starts one).
#include "bench_support.h"
#include "core/orm_reload.h"
#include "core/record_json.h"
#include "server/pg_db.h"
#include "support/server_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace cartwell::bench {
namespace {

constexpr std::size_t kReloads = 100'000;
// Creates per iteration: the figure's, and each step's of the series over client counts.
constexpr int kFigureCreates = 4000;
constexpr int kSeriesCreates = 1000;

// An unset variable and an empty one both come back as nullopt, so callers need only one check
// before they use the connection string.
std::optional<std::string> BenchCluster() {
    const char* value = std::getenv("CARTWELL_BENCH_PG");
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

// Each benchmark its own schema, so one's rows never weigh on another's.
std::string InSchema(const std::string& cluster, const std::string& schema) {
    // The temporary connection lives only for this statement. Raising client_min_messages silences
    // the notice PostgreSQL sends when the schema is already there, as on a second run against the
    // same cluster. The name goes into the SQL unquoted, so it must be a plain lower-case
    // identifier such as bench_list.
    server::PgDatabase(cluster, {})
        .exec("SET client_min_messages=warning;CREATE SCHEMA IF NOT "
              "EXISTS " +
              schema);
    // search_path is set as a connection option, so whoever connects with the returned string
    // finds and creates unqualified tables in this schema without knowing its name. It is appended
    // as one more keyword=value pair, so the cluster string must be in that form too.
    return cluster + " options='-csearch_path=" + schema + "'";
}

// Dispatches in this process, so no HTTP between client and server is in the time. The caller has
// filled the database before the loop starts, which keeps the filling out of the figure.
void listThrough(benchmark::State& state, GeneratedDatabase& database) {
    ServiceDispatcher& dispatcher = database.dispatcher();
    for (auto _ : state) {
        // The status is checked in every iteration, because a quick error reply would otherwise
        // count as a fast listing. SkipWithError does not leave the loop by itself, hence the
        // break.
        const DispatchReply reply = dispatcher.Dispatch("ReloadService.ListReloads", "[]");
        if (reply.status != 200) {
            state.SkipWithError("ListReloads failed");
            break;
        }
        benchmark::DoNotOptimize(reply.body.data());
    }
}

// The same rows through the same services; only the back end differs.
void serverList100kPg(benchmark::State& state) {
    const auto cluster = BenchCluster();
    if (!cluster) {
        state.SkipWithError("CARTWELL_BENCH_PG is not set");
        return;
    }
    // Static because the library may call this function several times while it settles on an
    // iteration count, and again for each repetition; the 100,000 rows are then inserted only
    // once. It comes after the check above, so the cluster is known to be set when it is
    // dereferenced.
    static GeneratedDatabase filled(kReloads, 42, InSchema(*cluster, "bench_list"));
    listThrough(state, filled);
}

void serverList100kSqlite(benchmark::State& state) {
    // The same count and seed as on PostgreSQL, so that both back ends list equal data.
    static GeneratedDatabase filled(kReloads, 42);
    listThrough(state, filled);
}

// cartwell-server children, stopped with the object.
class Servers {
public:
    // Port 0 lets the system pick a free port for each child, so several can run side by side.
    // Each child is waited for before the next one starts; once the constructor returns, every
    // entry in ports_ accepts connections, and ports_[i] belongs to processes_[i].
    Servers(const std::string& database, int count) {
        for (int i = 0; i < count; ++i) {
            processes_.push_back(std::make_unique<test::ServerProcess>(
                std::vector<std::string>{"--db", database, "--port", "0"},
                std::map<std::string, std::string>{{"CARTWELL_ADMIN_PASSWORD", "bench"}}));
            ports_.push_back(processes_.back()->waitListening());
        }
    }
    const std::vector<int>& ports() const { return ports_; }

private:
    std::vector<std::unique_ptr<test::ServerProcess>> processes_;
    std::vector<int> ports_;
};

// libcurl treats any return value other than the size it passed as a write error and fails the
// transfer, so the full size is returned. Without a callback it would print the replies to
// standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One client: a kept-alive connection sending creates, as the client's proxy does.
bool SendCreates(int port, int count, const std::string& body) {
    // One handle serves all the requests, which is what lets libcurl keep the connection open
    // between them.
    CURL* curl = curl_easy_init();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/root/ReloadService.CreateReload";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps the pointer and does not copy the body, so the string must outlive the
    // transfers. The one in createsFrom does, as the threads are joined before it goes away. The
    // header list is likewise freed only after the loop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        long status = 0;
        // A transfer that ends in an HTTP error is still CURLE_OK, so the status is read as well.
        // The first failure ends the loop.
        ok = curl_easy_perform(curl) == CURLE_OK &&
             curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

// `creates` creates from `clients` clients spread over the servers' ports.
void createsFrom(benchmark::State& state, const Servers& servers, int clients, int creates) {
    TOrmReload reload;
    reload.Caliber = "9mm";
    reload.Notes = "bench";
    const std::string body = "[" + RecordToJson(reload) + "]";
    // Integer division, with at least one create for each client. 4000 creates from 16 clients are
    // 250 each; 1000 from 64 are 15 each, 960 in all. The rate below therefore counts perClient *
    // clients and not `creates`.
    const int perClient = std::max(creates / clients, 1);
    for (auto _ : state) {
        std::atomic<bool> ok = true;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            // Clients take the ports in turn: with two servers and 16 clients, even numbers go to
            // the first and odd ones to the second, eight each.
            const int port = servers.ports()[static_cast<std::size_t>(c) % servers.ports().size()];
            // The port is captured by value because it goes out of scope while the thread still
            // runs. The rest is captured by reference and stays valid until the joins below.
            threads.emplace_back([&, port] { ok = SendCreates(port, perClient, body) && ok; });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        if (!ok) {
            state.SkipWithError("a create failed");
            break;
        }
    }
    // kIsRate divides the total by the measured time, which is wall time here since the creates
    // benchmarks are registered with UseRealTime().
    state.counters["creates_per_second"] = benchmark::Counter(
        static_cast<double>(perClient * clients) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

// Keeps one set of servers for each count until exit, so the figure and the series use the same
// two processes and starting them is not timed. Callers must have checked BenchCluster() first, as
// it is dereferenced here.
const Servers& PgServers(int count) {
    static std::map<int, std::unique_ptr<Servers>> servers;
    auto& entry = servers[count];
    if (!entry) {
        entry = std::make_unique<Servers>(
            InSchema(*BenchCluster(), "bench_creates_" + std::to_string(count)), count);
    }
    return *entry;
}

// A temp folder removed at exit, after the server in it has stopped.
struct BenchFolder {
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cartwell-bench.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern holds the real folder name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temp folder");
        }
        path = pattern;
    }
    ~BenchFolder() {
        // The overload with an error code does not throw on a file system error, which a
        // destructor must not let out.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const Servers& SqliteServer() {
    // Statics are destroyed in reverse order of construction, so the folder has to be declared
    // before the server. The other way round, the files would be removed under a running process.
    static const BenchFolder folder;
    static const Servers server((folder.path / "cartwell.db").string(), 1);
    return server;
}

void createsPgTwoServers(benchmark::State& state) {
    if (!BenchCluster()) {
        state.SkipWithError("CARTWELL_BENCH_PG is not set");
        return;
    }
    // The first argument is the number of clients, the second the number of creates in one
    // iteration.
    createsFrom(state, PgServers(2), static_cast<int>(state.range(0)),
                static_cast<int>(state.range(1)));
}

void createsSqliteOneServer(benchmark::State& state) {
    createsFrom(state, SqliteServer(), static_cast<int>(state.range(0)),
                static_cast<int>(state.range(1)));
}

BENCHMARK(serverList100kPg)->Name("server_list_100k_pg")->Unit(benchmark::kMillisecond);
BENCHMARK(serverList100kSqlite)
    ->Name("server_list_100k_pg/baseline")
    ->Unit(benchmark::kMillisecond);
// The figure: 16 clients.
BENCHMARK(createsPgTwoServers)
    ->Name("creates_16x_pg")
    ->Args({16, kFigureCreates})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Real time, because the work is done in other threads and in the server process; the CPU time of
// the benchmark's own thread is mostly spent waiting.
BENCHMARK(createsSqliteOneServer)
    ->Name("creates_16x_pg/baseline")
    ->Args({16, kFigureCreates})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Where each one stops gaining from more clients.
BENCHMARK(createsPgTwoServers)
    ->Name("creates_pg_two_servers")
    ->ArgsProduct({{1, 4, 16, 64}, {kSeriesCreates}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// ArgsProduct gives four runs: 1, 4, 16 and 64 clients, each with 1000 creates.
BENCHMARK(createsSqliteOneServer)
    ->Name("creates_sqlite_one_server")
    ->ArgsProduct({{1, 4, 16, 64}, {kSeriesCreates}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace cartwell::bench

CARTWELL_BENCHMARK_MAIN()

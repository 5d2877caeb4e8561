// The setup download through its window against the curl program, and the setup's checksum
// against sha256sum, on the same 200 MB in the same run.
#include "client/update/http_downloader.h"
#include "core/file_checksum.h"
#include "core/http_get.h"
#include "core/platform.h"
#include "support/https_server.h"
#include "widget_bench_support.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

extern char** environ;

namespace cartwell {
namespace {

namespace fs = std::filesystem;

// 200 * 1,048,576 = 209,715,200 bytes.
constexpr std::size_t kSetupBytes = std::size_t{200} << 20;

// Runs a program with its output to /dev/null and waits for it.
void runQuietly(std::vector<std::string> arguments) {
    // The pointers refer to the strings in `arguments`, which must not change until the program
    // has been spawned. The list ends with a null pointer, as exec expects.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: waitpid is called only if the spawn succeeded, and the status is read
    // only once the child has been reaped. A child killed by a signal counts as failed, like one
    // with a non-zero exit code.
    if (started != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
}

// The 200 MB setup on the loopback HTTPS server and in a temp folder, removed at the end.
struct Setup {
    Setup() {
        std::string pattern = (fs::temp_directory_path() / "cartwell-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temp folder");
        }
        folder = pattern;
        std::string bytes(kSetupBytes, '\0');
        // A xorshift generator with a fixed start gives the same varied bytes in every run. The
        // start must not be zero, or every value after it would be zero too.
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::memcpy(bytes.data() + i, &x, 4);
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anything reads it. The write has to come before the bytes are moved into the
        // reply below.
        std::ofstream(file(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        test::HttpsReply reply;
        reply.body = std::move(bytes);
        server.serve("/WebUpdates/Cartwell/setup.run", std::move(reply));
        // Points the program's own downloads at the test certificate authority; the curl baseline
        // gets the same file through --cacert.
        TrustedCaBundle() = test::TestCaFile().string();
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string file() const { return (folder / "setup.run").string(); }
    std::string url() const { return server.baseUrl() + "/WebUpdates/Cartwell/setup.run"; }

    fs::path folder;
    test::HttpsServer server;
};

// A global pointer rather than a static inside setup(), so that main can destroy the server and
// the folder itself instead of leaving them to the end of the process.
std::unique_ptr<Setup> theSetup;

// Built on first use and shared by all four benchmarks. Each of them calls it before its loop, so
// making and writing the 200 MB is not timed.
Setup& setup() {
    if (!theSetup) {
        theSetup = std::make_unique<Setup>();
    }
    return *theSetup;
}

void download200mb(benchmark::State& state) {
    Setup& s = setup();
    const std::string target = (s.folder / "downloaded.run").string();
    for (auto _ : state) {
        Download(QStringLiteral("Downloading New Setup"), s.url(), target);
    }
    // Total bytes over all iterations, from which the library reports a throughput beside the
    // time.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSetupBytes));
}

void download200mbBaseline(benchmark::State& state) {
    Setup& s = setup();
    const std::string target = (s.folder / "curl.run").string();
    for (auto _ : state) {
        // Starting the curl process is part of each iteration's time; next to 200 MB it is small.
        runQuietly(
            {"curl", "-s", "-S", "--cacert", test::TestCaFile().string(), "-o", target, s.url()});
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSetupBytes));
}

void checksum200mb(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // Opened again in each iteration, so that every checksum reads the file from its
        // beginning.
        platform::OwnFile file = platform::openOwnFileForReading(s.file());
        benchmark::DoNotOptimize(Sha256HexOfFile(file));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSetupBytes));
}

void checksum200mbBaseline(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        runQuietly({"sha256sum", s.file()});
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kSetupBytes));
}

} // namespace

// Fixed counts: the baselines are child processes, whose time the harness cannot see.
BENCHMARK(download200mb)->Name("download_200mb")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(download200mbBaseline)->Name("download_200mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(checksum200mb)->Name("checksum_200mb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(checksum200mbBaseline)->Name("checksum_200mb/baseline")->Unit(benchmark::kMillisecond);

} // namespace cartwell

int main(int argc, char** argv) {
    // Resetting an empty pointer does nothing, so this also holds for a run whose filter selects
    // no benchmark and never builds the setup.
    return cartwell::bench::RunWidgetBenchmarks(argc, argv, [] { cartwell::theSetup.reset(); });
}

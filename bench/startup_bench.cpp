// From process start to the login window's first paint on the offscreen platform, against a bare
// Qt Widgets program that shows one empty dialog, both as whole processes in the same run.
#include "bench_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kStampFd = 3;
constexpr int kPaintTimeoutMs = 20000;

// A private HOME for the children, so the client's profile (settings, remembered theme) is its
// own and persists across the runs as a user's does.
struct ProfileFolder {
    ProfileFolder() {
        std::string pattern = (fs::temp_directory_path() / "cartwell-startup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temp folder");
        }
        path = pattern;
    }
    ~ProfileFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const fs::path& profileFolder() {
    static const ProfileFolder folder;
    return folder.path;
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("HOME=") &&
            !text.starts_with("CARTWELL_FIRST_PAINT_FILE=")) {
            entries.push_back(text);
        }
    }
    entries.push_back("QT_QPA_PLATFORM=offscreen");
    entries.push_back("HOME=" + profileFolder().string());
    entries.push_back("CARTWELL_FIRST_PAINT_FILE=/dev/fd/" + std::to_string(kStampFd));
    return entries;
}

// Reads the child's first-paint stamp (steady clock, nanoseconds) from the pipe.
long long readStamp(int fd) {
    std::string text;
    char chunk[64];
    while (text.find('\n') == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kPaintTimeoutMs) <= 0) {
            throw std::runtime_error("no first paint in time");
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            throw std::runtime_error("the program ended before its first paint");
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return std::stoll(text);
}

// Starts the program, waits for its first paint and ends it; the seconds from the spawn to the
// paint.
double secondsToFirstPaint(const char* program) {
    int pipeFds[2];
    // Both ends close at exec; the child's copy at kStampFd stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string path(program);
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kStampFd);

    // A process group of its own, so that ending it also ends what it started (gsettings).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int started = ::posix_spawn(&child, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (started != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error(std::string("cannot start ") + program);
    }
    long long stamp = 0;
    try {
        stamp = readStamp(pipeFds[0]);
    } catch (...) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(pipeFds[0]);
        throw;
    }
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    const long long startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return static_cast<double>(stamp - startNs) * 1e-9;
}

void runStartups(benchmark::State& state, const char* program) {
    try {
        secondsToFirstPaint(program); // the files in the page cache, the profile created
        for (auto _ : state) {
            state.SetIterationTime(secondsToFirstPaint(program));
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void startup_to_login(benchmark::State& state) {
    runStartups(state, CARTWELL_CLIENT_PROGRAM);
}

void startup_to_login_baseline(benchmark::State& state) {
    runStartups(state, CARTWELL_BARE_PROGRAM);
}

BENCHMARK(startup_to_login)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_to_login_baseline)
    ->Name("startup_to_login/baseline")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

// Whole processes feel every change in the machine's load: the repetitions of the figure and of
// its baseline run in a shuffled order, so that both meet the same.
int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleave.data()); // a later flag still overrides
    int count = static_cast<int>(arguments.size());
    ::benchmark::Initialize(&count, arguments.data());
    if (::benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

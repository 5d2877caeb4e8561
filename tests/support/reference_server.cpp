#include "support/reference_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CARTWELL_SERVER_PROGRAM
#error "CARTWELL_SERVER_PROGRAM must name the cartwell-server program"
#endif

namespace cartwell::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

// Waits for the "listening on HOST:PORT" line in the child's log; returns the port.
int waitForListeningPort(const std::filesystem::path& log, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    std::string output;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::size_t at = output.rfind("listening on ");
        const std::size_t lineEnd = at == std::string::npos ? at : output.find('\n', at);
        if (lineEnd != std::string::npos) {
            const std::string line = output.substr(at, lineEnd - at);
            return std::stoi(line.substr(line.rfind(':') + 1));
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            throw std::runtime_error("cartwell-server exited early: " + output);
        }
        poll(nullptr, 0, 10);
    }
    throw std::runtime_error("cartwell-server did not start listening: " + output);
}

} // namespace

std::string ReferenceServerProgram() {
    return CARTWELL_SERVER_PROGRAM;
}

ReferenceServer::ReferenceServer(Options options)
    : options_(std::move(options)), database_(options_.folder / "cartwell.db"),
      passwordFile_(options_.folder / "admin-password"), port_(options_.port) {
    std::ofstream(passwordFile_) << options_.adminPassword << '\n';
    start();
}

ReferenceServer::~ReferenceServer() {
    stop();
}

void ReferenceServer::start() {
    if (running()) {
        return;
    }
    const std::filesystem::path log = options_.folder / "server.log";
    std::filesystem::remove(log);
    const std::string portArgument = std::to_string(port_);
    std::vector<std::string> args{ReferenceServerProgram(), "--db", database_.string(),
                                  "--port", portArgument, "--admin-user", options_.adminUser,
                                  "--admin-name", options_.adminName,
                                  "--admin-password-file", passwordFile_.string()};
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;
    try {
        port_ = waitForListeningPort(log, pid);
    } catch (...) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw;
    }
}

void ReferenceServer::stop() {
    if (!running()) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace cartwell::test

/*
 * Starts the server program as a child process and follows it through pipes on its stdout and
 * stderr. The constructor forks and executes; waitListening and waitExit then both read the pipes
 * through pump, which gathers the output and enforces the timeout. exitCode_ stays negative until
 * the child has been waited for, and the destructor kills a child still in that state.
 */
#include "support/server_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cartwell::test {

std::string ServerProgram() {
    return CARTWELL_SERVER_PROGRAM;
}

namespace {

// Runs in the forked child before exec: system calls only.
void ApplyLimits(const ChildLimits& limits) {
    // A limit of 0 leaves the child with what it inherits.
    if (limits.fileSizeBytes > 0) {
        // Whatever we inherited: the server itself must turn the signal into a failed write.
        ::signal(SIGXFSZ, SIG_DFL);
        // The current values are read first so that the hard limit stays as it is and only the
        // soft one changes.
        rlimit fileSize{};
        ::getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = static_cast<rlim_t>(limits.fileSizeBytes);
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            ::_exit(126);
        }
    }
}

} // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env,
                             ChildLimits limits) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Names given in env replace inherited ones instead of appearing twice. The
        // administrator's password is never inherited, so it reaches the child only through env.
        if (name != "CARTWELL_ADMIN_PASSWORD" && !env.contains(name)) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : env) {
        environment.push_back(name + '=' + value);
    }
    args.insert(args.begin(), ServerProgram());

    // The pointers refer into args and environment, which must not change from here on. All of
    // this is built before the fork because allocating memory in the child may deadlock if another
    // thread held the allocator's lock.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // The pipe ends close themselves at exec, while the copies made by dup2 do not carry that flag
    // and stay open as stdout and stderr.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ApplyLimits(limits);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the parent's write ends closed, reading reaches the end once the child's side is
    // closed.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

ServerProcess::~ServerProcess() {
    if (exitCode_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {outFd_, errFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Reads until done() holds or both pipes have ended, and returns false only on timeout. True
// therefore does not prove that done() holds.
template <class Done> bool ServerProcess::pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    while (!done() && (outFd_ >= 0 || errFd_ >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll ignores a negative descriptor, so a pipe that has already ended needs no special
        // case.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // A timeout or an interrupting signal goes back to the loop head, where the deadline is
        // checked again.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            int& fd = i == 0 ? outFd_ : errFd_;
            char chunk[4096];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                ::close(fd);
                // Marks this pipe as ended; the loop stops when both are.
                fd = -1;
            } else {
                (i == 0 ? out_ : err_).append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

int ServerProcess::waitListening() {
    const std::string prefix = "listening on ";
    // Waits for the line break too, as a read may end in the middle of the port number.
    const auto lineDone = [&] {
        const auto at = out_.find(prefix);
        return at != std::string::npos && out_.find('\n', at) != std::string::npos;
    };
    if (!pump(lineDone) || !lineDone()) {
        throw std::runtime_error("no \"listening on\" line; stdout: " + out_ + " stderr: " + err_);
    }
    const auto at = out_.find(prefix);
    const auto end = out_.find('\n', at);
    const std::string address = out_.substr(at + prefix.size(), end - at - prefix.size());
    return std::stoi(address.substr(address.rfind(':') + 1));
}

void ServerProcess::signal(int signal) {
    ::kill(pid_, signal);
}

// Changes the soft limit of the running child and keeps its hard limit, which is why the limits
// are read first.
void ServerProcess::setFileSizeLimit(std::uint64_t bytes) {
    rlimit fileSize{};
    if (::prlimit(pid_, RLIMIT_FSIZE, nullptr, &fileSize) != 0) {
        throw std::runtime_error(std::string("prlimit failed: ") + std::strerror(errno));
    }
    fileSize.rlim_cur = static_cast<rlim_t>(bytes);
    if (::prlimit(pid_, RLIMIT_FSIZE, &fileSize, nullptr) != 0) {
        throw std::runtime_error(std::string("prlimit failed: ") + std::strerror(errno));
    }
}

int ServerProcess::waitExit() {
    // A child can be waited for only once, so later calls return the stored code.
    if (exitCode_ >= 0) {
        return exitCode_;
    }
    // The pipes end when the child does.
    if (!pump([] { return false; })) {
        throw std::runtime_error("the server did not exit; stderr: " + err_);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

} // namespace cartwell::test

#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cartwell::test {

// Limits the child runs under; zero leaves ours.
struct ChildLimits {
    // The largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ at its default action,
    // which ends a program that does not ignore it.
    std::uint64_t fileSizeBytes = 0;
};

// cartwell-server as a child process with its output captured. The child's environment is
// ours without CARTWELL_ADMIN_PASSWORD, plus what the test adds. Every wait is bounded.
class ServerProcess {
public:
    ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  ChildLimits limits = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port of the "listening on ADDR:PORT" line; throws with the child's output when it
    // ends or stays silent instead.
    int waitListening();
    void signal(int signal);
    // Sets the running child's file size limit, as ChildLimits does at the start.
    void setFileSizeLimit(std::uint64_t bytes);
    // The exit code, or 128 + the signal that ended it.
    int waitExit();

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what the child writes until done() or both pipes end; false if the bound passed.
    template <class Done> bool pump(Done done);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    int exitCode_ = -1;
    std::chrono::milliseconds timeout_ = std::chrono::seconds(30);
};

std::string ServerProgram();

} // namespace cartwell::test

/*
 * Counts requests in progress per peer address and port, and on shutdown finds connections by
 * walking the process's own descriptors in Linux's /proc. begin() and end() must be paired with
 * the same endpoint, because shutDownIdle() takes a peer without an entry as idle. One mutex keeps
 * the counts unchanged during that sweep.
 */
#include "server/connection_tracker.h"

#include <arpa/inet.h>
#include <charconv>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace cartwell::server {

namespace {

// Address text as httplib writes it into Request::remote_addr, and the port.
std::pair<std::string, int> Endpoint(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        return {text, ntohs(in.sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return {text, ntohs(in6.sin6_port)};
    }
    // -1 is outside 0 to 65535, so a Unix socket matches no real local port.
    return {{}, -1};
}

bool IsSocket(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

void ConnectionTracker::begin(const std::string& peerAddress, int peerPort) {
    std::lock_guard lock(mutex_);
    ++busy_[{peerAddress, peerPort}];
}

void ConnectionTracker::end(const std::string& peerAddress, int peerPort) {
    std::lock_guard lock(mutex_);
    const auto found = busy_.find({peerAddress, peerPort});
    // Two begins give 2; the first end leaves 1, the second erases the entry, since shutDownIdle()
    // tests presence, not the count.
    if (found != busy_.end() && --found->second == 0) {
        busy_.erase(found);
    }
}

void ConnectionTracker::shutDownIdle(int localPort) {
    std::lock_guard lock(mutex_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        std::from_chars(name.data(), name.data() + name.size(), fd);
        if (fd < 0 || !IsSocket(fd)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // A listening socket shares the local port but has no peer, so getpeername() fails and it
        // is skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            Endpoint(local).second != localPort ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        // The descriptor stays open for its owner to close; closing it here could let its number
        // be reused meanwhile.
        if (!busy_.contains(Endpoint(peer))) {
            ::shutdown(fd, SHUT_RD);
        }
    }
}

} // namespace cartwell::server

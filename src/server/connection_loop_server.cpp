#include "server/connection_loop_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace cartwell::server {

namespace {

using Clock = std::chrono::steady_clock;

int Milliseconds(time_t sec, time_t usec) {
    const long long ms = static_cast<long long>(sec) * 1000 + static_cast<long long>(usec) / 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// Waits for `events` at most `timeoutMs`; false on time-out or error.
bool WaitFor(socket_t sock, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{sock, events, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Numeric text as httplib writes it into Request::remote_addr.
void Endpoint(int (*name)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (name(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// The connection's socket with a read buffer: httplib reads request lines a byte at a time.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    bool is_readable() const override {
        return begin_ < end_ || WaitFor(sock_, POLLIN, readTimeoutMs_);
    }

    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (size >= sizeof buffer_) {
                return receive(ptr, size);
            }
            const ssize_t got = receive(buffer_, sizeof buffer_);
            if (got <= 0) {
                return got;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, taken);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::string_view data(ptr, size);
        if (http10_ && !statusLineWritten_) {
            statusLineWritten_ = true;
            // The library's reply writer starts with a fixed HTTP/1.1 status line.
            constexpr std::string_view kFrom = "HTTP/1.1 ";
            constexpr std::string_view kTo = "HTTP/1.0 ";
            if (data.starts_with(kFrom)) {
                if (!sendAll(kTo)) {
                    return -1;
                }
                data.remove_prefix(kFrom.size());
            }
        }
        return sendAll(data) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Endpoint(::getpeername, sock_, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Endpoint(::getsockname, sock_, ip, port);
    }

    socket_t socket() const override { return sock_; }

    // The current request is HTTP/1.0: its reply goes out as HTTP/1.0 and is the last.
    void answerInHttp10() { http10_ = true; }
    bool lastRequest() const { return http10_; }

    // True once a request's first byte is here (or the peer has closed, which the request
    // reader then sees); false when the connection stayed idle for `timeoutMs`.
    bool awaitRequest(int timeoutMs) const {
        return begin_ < end_ || WaitFor(sock_, POLLIN, timeoutMs);
    }

private:
    ssize_t receive(char* ptr, std::size_t size) {
        if (!WaitFor(sock_, POLLIN, readTimeoutMs_)) {
            return -1;
        }
        for (;;) {
            const ssize_t got = ::recv(sock_, ptr, size, 0);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

    bool sendAll(std::string_view data) {
        while (!data.empty()) {
            if (!WaitFor(sock_, POLLOUT, writeTimeoutMs_)) {
                return false;
            }
            const ssize_t sent = ::send(sock_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                    continue;
                }
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    socket_t sock_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool http10_ = false;
    bool statusLineWritten_ = false;
};

// Closes the socket also when a request handler throws out of the loop.
struct SocketCloser {
    socket_t sock;
    ~SocketCloser() {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
};

} // namespace

bool ConnectionLoopServer::process_and_close_socket(socket_t sock) {
    const SocketCloser closer{sock};
    SocketStream stream(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                        Milliseconds(write_timeout_sec_, write_timeout_usec_));
    const int keepAliveMs = Milliseconds(keep_alive_timeout_sec_, 0);
    const auto setup = [&stream](httplib::Request& req) {
        if (req.version != "HTTP/1.0") {
            return;
        }
        stream.answerInHttp10();
        // The reply writer adds "Connection: close" when the request carries it.
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
        // An HTTP/1.0 client knows no interim 100 reply, so the expectation is ignored.
        req.headers.erase("Expect");
    };
    bool ok = false;
    // stop() invalidates the listening socket; a connection between requests then ends.
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET &&
                                                   is_running() && stream.awaitRequest(keepAliveMs);
         --left) {
        bool closedByRequest = false;
        ok = process_request(stream, left == 1, closedByRequest, setup);
        if (!ok || closedByRequest || stream.lastRequest()) {
            break;
        }
    }
    return ok;
}

} // namespace cartwell::server

/*
 * Serves HTTP for many connections with one event thread and a fixed pool of workers. The accept
 * thread passes sockets to the event thread, which reads a whole request into the connection's
 * buffer, checks its framing and limits, and queues it. A worker lets httplib parse and answer it
 * from that buffer, then returns the connection for the next request or the close. A connection
 * belongs to one thread at a time, and the hand-overs go through lists under one mutex. On a stop
 * the event thread must finish before the workers are told to end.
 */
#include "server/connection_loop_server.h"

#include "server/http_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace cartwell::server {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a refused request's remaining bytes are read and dropped before the close, so the
// error reply is not lost to a reset; its declared body, or this much when none is declared.
constexpr auto kDrainTime = 5s;
constexpr std::size_t kDrainBytes = std::size_t{1} << 20;
// Buffers larger than this are given back once their request is done.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

// Waits for `events` until `deadline`; false on time-out or error.
bool WaitFor(int sock, short events, Clock::time_point deadline) {
    // Loops only for signals: an interrupted poll tries again with the time that is left. A
    // deadline already past still polls once without waiting. An error or hang-up on the socket
    // also counts as ready, and the send that follows reports it.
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

// True when bytes the peer sent wait in the socket, not yet read.
bool BytesWaiting(int sock) {
    int waiting = 0;
    return ::ioctl(sock, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Numeric text as httplib writes it into Request::remote_addr.
void Endpoint(int (*name)(int, sockaddr*, socklen_t*), int sock, std::string& ip, int& port) {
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

bool SendAll(int sock, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. The sockets are non-blocking, so a full send buffer shows as EAGAIN and
        // is waited out until the one deadline for the whole text.
        const ssize_t sent = ::send(sock, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(sock, POLLOUT, deadline)) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// One client socket and what has been read from it. The loop's map owns the object, but destroying
// it does not close the descriptor: Loop::close does both. While the state is Busy a worker uses
// the buffer and the event thread leaves the object alone.
struct Connection {
    enum class State { Idle, Reading, Busy, Draining };

    explicit Connection(int socket) : fd(socket) {}

    int fd;
    State state = State::Idle;
    // The end of the keep-alive time when Idle, of the time for a whole request when Reading, and
    // of the drain when Draining; not looked at when Busy.
    Clock::time_point deadline;
    std::string buffer;
    // Framing of the request at the front of the buffer, once its headers are in.
    bool headersParsed = false;
    bool http10 = false;
    bool chunked = false;
    bool continueSent = false;
    std::size_t bodyStart = 0;
    std::size_t contentLength = 0;
    std::size_t chunkPos = 0; // next chunk-size line
    std::size_t chunkData = 0;
    std::size_t requestEnd = 0; // non-zero once the whole request is in
    std::size_t reserved = 0;   // body bytes counted in flight
    bool waitingForBudget = false;
    bool inEpoll = false;
    std::size_t drainLeft = 0;
};

// The connection's request, read whole by the event thread, and its socket for the reply.
class BufferedStream final : public httplib::Stream {
public:
    BufferedStream(Connection& connection, std::chrono::milliseconds writeTimeout)
        : connection_(connection), writeTimeout_(writeTimeout) {}

    bool is_readable() const override { return consumed_ < connection_.buffer.size(); }
    bool is_writable() const override { return true; }

    // Returns 0 at the end of the buffer and does not touch the socket, because the request is
    // complete before a worker sees it. The buffer can also hold the start of the next request.
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t taken = std::min(size, connection_.buffer.size() - consumed_);
        std::memcpy(ptr, connection_.buffer.data() + consumed_, taken);
        consumed_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + writeTimeout_;
        std::string_view data(ptr, size);
        if (connection_.http10 && !statusLineWritten_) {
            // The library's reply writer starts with a fixed HTTP/1.1 status line.
            constexpr std::string_view kFrom = "HTTP/1.1 ";
            constexpr std::string_view kTo = "HTTP/1.0 ";
            if (data.starts_with(kFrom)) {
                if (!SendAll(connection_.fd, kTo, deadline)) {
                    return -1;
                }
                data.remove_prefix(kFrom.size());
            }
        }
        statusLineWritten_ = true;
        // Reports the caller's size even when the version prefix was swapped, since the library
        // counts the bytes it passed in.
        return SendAll(connection_.fd, data, deadline) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Endpoint(::getpeername, connection_.fd, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Endpoint(::getsockname, connection_.fd, ip, port);
    }

    socket_t socket() const override { return connection_.fd; }

    std::size_t consumed() const { return consumed_; }

private:
    Connection& connection_;
    std::chrono::milliseconds writeTimeout_;
    std::size_t consumed_ = 0;
    bool statusLineWritten_ = false;
};

} // namespace

// Owns the threads, the epoll set and the connections. Other threads reach it through add() and
// stop(), which leave their news under the mutex and wake the event thread.
class ConnectionLoopServer::Loop {
public:
    Loop(ConnectionLoopServer& server, ConnectionLimits limits) : server_(server), limits_(limits) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epoll_ < 0 || wake_ < 0) {
            throw std::runtime_error(std::string("cannot start the connection loop: ") +
                                     std::strerror(errno));
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
        // Zero derives the limit from the process's descriptor limit: 1024 gives 960, leaving 64
        // for other descriptors, while a limit of 128 or less gives 64. The cap also takes care of
        // an unlimited setting.
        if (limits_.maxConnections == 0) {
            rlimit limit{};
            constexpr rlim_t kReserve = 64;
            limits_.maxConnections =
                getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 2 * kReserve
                    ? static_cast<std::size_t>(
                          std::min<rlim_t>(limit.rlim_cur - kReserve, std::size_t{1} << 30))
                    : kReserve;
        }
        // Started last, when the descriptors and the members declared after the thread are ready,
        // since run() uses them at once.
        events_ = std::thread([this] { run(); });
        // At least one worker, or queued requests would wait for ever and stop() with them.
        for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workerThreads, 1); ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    ~Loop() {
        // Joins the threads before the descriptors they use are closed.
        stop();
        ::close(wake_);
        ::close(epoll_);
    }

    // From the accept thread.
    void add(int fd) {
        {
            // The event thread takes arrived_ and reads stopping_ under this same lock, so a
            // socket added before the stop is still picked up and closed; one that comes later is
            // closed here.
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            arrived_.push_back(fd);
        }
        wake();
    }

    // Stops in two steps. The event thread goes first and ends only when the workers have returned
    // their connections; were the workers ended before it, a queued connection would not come back
    // and the join would hang. A second call returns at once.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
        }
        wake();
        events_.join();
        {
            std::lock_guard lock(mutex_);
            workersDone_ = true;
        }
        ready_.notify_all();
        for (auto& worker : workers_) {
            worker.join();
        }
    }

private:
    // Adds one to the eventfd counter, which ends the wait in epoll_wait. Several wakes before the
    // next read merge into one, which is enough because run() takes over the lists whole.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }

    // --- event thread ---

    void run() {
        std::vector<epoll_event> events(256);
        bool stopping = false;
        for (;;) {
            // The time-out lets deadlines be checked even when no socket has anything to report.
            const int count =
                ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < count; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == wake_) {
                    std::uint64_t value = 0;
                    [[maybe_unused]] const auto got = ::read(wake_, &value, sizeof value);
                    continue;
                }
                // Looked up by descriptor, so an event for a connection no longer in the map is
                // passed over instead of reaching a destroyed object.
                const auto found = connections_.find(fd);
                if (found != connections_.end()) {
                    readable(*found->second);
                }
            }
            std::vector<int> arrived;
            std::vector<std::pair<Connection*, bool>> returned;
            {
                std::lock_guard lock(mutex_);
                arrived.swap(arrived_);
                returned.swap(returned_);
                stopping = stopping_;
            }
            // Answered before the newcomers arrived, so idle when they are admitted.
            for (const auto& [connection, keep] : returned) {
                back(*connection, keep && !stopping);
            }
            for (const int fd : arrived) {
                accept(fd);
            }
            const auto now = Clock::now();
            if (stopping || now - lastScan_ >= 100ms) {
                lastScan_ = now;
                scan(now, stopping);
            }
            // Busy connections stay in the map until their worker returns them, so replies under
            // way are finished first.
            if (stopping && connections_.empty()) {
                return;
            }
        }
    }

    void accept(int fd) {
        // Non-blocking, since readable() reads until the socket is empty and a blocking recv would
        // hold up the other clients.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connections_.size() >= limits_.maxConnections) {
            displaceIdle();
        }
        auto connection = std::make_unique<Connection>(fd);
        connection->deadline = Clock::now() + limits_.keepAlive;
        Connection& added = *connection;
        connections_.emplace(fd, std::move(connection));
        watch(added);
    }

    // Room for a new client: the kept-alive connection idle the longest gives way; a request
    // under way is never cut for it, even one whose first bytes this thread has not read yet.
    void displaceIdle() {
        std::vector<const Connection*> underWay;
        for (;;) {
            Connection* oldest = nullptr;
            for (auto& [fd, connection] : connections_) {
                // An idle deadline is the start of idling plus the same keepAlive, so the earliest
                // deadline marks the longest idle.
                if (connection->state == Connection::State::Idle &&
                    (oldest == nullptr || connection->deadline < oldest->deadline) &&
                    std::find(underWay.begin(), underWay.end(), connection.get()) ==
                        underWay.end()) {
                    oldest = connection.get();
                }
            }
            if (oldest == nullptr) {
                return;
            }
            if (!BytesWaiting(oldest->fd)) {
                close(*oldest);
                return;
            }
            // Left out of the next round, so the search moves on to the next oldest and ends when
            // no candidate remains.
            underWay.push_back(oldest);
        }
    }

    void watch(Connection& connection) {
        if (connection.inEpoll) {
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = connection.fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection.fd, &event) == 0) {
            connection.inEpoll = true;
        }
    }

    // A socket must be off the set while a worker has it or it waits for budget: the events are
    // level-triggered, so unread bytes would wake the event thread again and again.
    void unwatch(Connection& connection) {
        if (connection.inEpoll) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
            connection.inEpoll = false;
        }
    }

    // The socket leaves the epoll set before its number is freed for reuse by another connection.
    // Callers must not use the reference afterwards.
    void close(Connection& connection) {
        unwatch(connection);
        release(connection);
        ::close(connection.fd);
        connections_.erase(connection.fd); // destroys connection
    }

    void release(Connection& connection) {
        inFlight_ -= connection.reserved;
        connection.reserved = 0;
        if (connection.waitingForBudget) {
            connection.waitingForBudget = false;
            std::erase(waiting_, &connection);
        }
    }

    void readable(Connection& connection) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
            if (got == 0 ||
                (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                close(connection);
                return;
            }
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (connection.state == Connection::State::Draining) {
                // A client that sends more than its allowance is cut off; one that stays within it
                // is read until it closes or the drain time ends.
                if (static_cast<std::size_t>(got) > connection.drainLeft) {
                    close(connection);
                    return;
                }
                connection.drainLeft -= static_cast<std::size_t>(got);
                continue;
            }
            // The first bytes start the time for the whole request. Later bytes do not extend it,
            // so a slow sender cannot hold the connection open by trickling.
            if (connection.state == Connection::State::Idle) {
                connection.state = Connection::State::Reading;
                connection.deadline = Clock::now() + limits_.requestTimeout;
            }
            connection.buffer.append(chunk, static_cast<std::size_t>(got));
            // On false the connection may already be with a worker, so nothing here may touch it
            // again.
            if (!progress(connection)) {
                return; // handed over, refused or waiting
            }
        }
    }

    // Parses what has arrived; false once the connection left the reading state.
    bool progress(Connection& connection) {
        if (!connection.headersParsed && !parseHeaders(connection)) {
            // Incomplete headers leave the state at Reading and ask for more bytes; a refusal has
            // moved it to Draining.
            return connection.state == Connection::State::Reading && !connection.waitingForBudget;
        }
        if (connection.state != Connection::State::Reading || connection.waitingForBudget) {
            return false;
        }
        if (connection.chunked
                ? !parseChunks(connection)
                : connection.buffer.size() < connection.bodyStart + connection.contentLength) {
            return connection.state == Connection::State::Reading;
        }
        if (!connection.chunked) {
            connection.requestEnd = connection.bodyStart + connection.contentLength;
        }
        handOver(connection);
        return false;
    }

    // False while the headers are incomplete or when the request was refused.
    bool parseHeaders(Connection& connection) {
        const std::string_view data = connection.buffer;
        const std::size_t end = data.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (data.size() > limits_.maxHeaderBytes) {
                refuse(connection, 400, "Bad request");
            }
            return false;
        }
        const std::string_view head = data.substr(0, end);
        // The head leaves out the final blank line, so its last line has no CRLF behind it; min()
        // turns that failed search into the end of the text.
        const std::size_t firstLineEnd = std::min(head.find("\r\n"), head.size());
        connection.http10 = head.substr(0, firstLineEnd).ends_with("HTTP/1.0");
        int lengths = 0;
        std::string_view length;
        bool chunked = false;
        bool expectContinue = false;
        std::size_t pos = firstLineEnd;
        while (pos < head.size()) {
            // pos stands on the CRLF before the line. With "GET / HTTP/1.1\r\nHost: a", pos is 14,
            // the line starts at 16 and next is 23, which leaves the 7 characters of "Host: a".
            const std::size_t next = std::min(head.find("\r\n", pos + 2), head.size());
            const std::string_view line = head.substr(pos + 2, next - pos - 2);
            pos = next;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                continue;
            }
            const std::string_view name = Trim(line.substr(0, colon));
            const std::string_view value = Trim(line.substr(colon + 1));
            if (EqualsNoCase(name, "Content-Length")) {
                ++lengths;
                length = value;
            } else if (EqualsNoCase(name, "Transfer-Encoding")) {
                chunked = chunked || value.find("chunked") != std::string_view::npos;
            } else if (EqualsNoCase(name, "Range")) {
                // A service reply is one JSON value; a part of it means nothing to a client,
                // and httplib acts on the header (206, 416) before any hook sees it.
                connection.buffer[static_cast<std::size_t>(name.data() - data.data())] = 'X';
            } else if (EqualsNoCase(name, "Expect")) {
                expectContinue = EqualsNoCase(value, "100-continue");
            }
        }
        // Two lengths, or a length beside chunked coding, would let two readers of the same
        // bytes see different requests.
        if (lengths > 1 || (lengths == 1 && chunked)) {
            refuse(connection, 400, "Bad request");
            return false;
        }
        connection.headersParsed = true;
        connection.bodyStart = end + 4;
        connection.chunked = chunked;
        connection.chunkPos = connection.bodyStart;
        connection.chunkData = 0;
        connection.contentLength = 0;
        std::size_t body = 0;
        if (lengths == 1) {
            const auto [stop, error] =
                std::from_chars(length.data(), length.data() + length.size(), body);
            // The whole value has to be digits: an empty one, "12a", "-1" and a number too large
            // for size_t are refused.
            if (length.empty() || error != std::errc() || stop != length.data() + length.size()) {
                refuse(connection, 400, "Bad request");
                return false;
            }
            if (body > limits_.maxBodyBytes) {
                // Only what has not arrived yet needs dropping: of 5,000,000 declared bytes with
                // 1,000 here, 4,999,000 remain. Counted before refuse() empties the buffer.
                const std::size_t here = connection.buffer.size() - (end + 4);
                refuse(connection, 413, "Request body too large", body - std::min(body, here));
                return false;
            }
            connection.contentLength = body;
        }
        // A chunked body does not tell its size in advance, so the largest allowed one is set
        // aside.
        const std::size_t need = chunked ? limits_.maxBodyBytes : body;
        if (need > 0) {
            connection.reserved = need;
            // With nothing in flight, a body larger than the whole budget still goes ahead, or it
            // could never be served.
            if (inFlight_ + need > limits_.maxBodyBytesInFlight && inFlight_ > 0) {
                connection.waitingForBudget = true;
                waiting_.push_back(&connection);
                // Its further bytes stay in the kernel, where TCP flow control slows the sender.
                // The request's deadline keeps running.
                unwatch(connection);
                return true;
            }
            inFlight_ += need;
            // May move the buffer, so the views taken above must not be used after it.
            reserveBuffer(connection);
        }
        continueIfExpected(connection, expectContinue);
        return true;
    }

    void reserveBuffer(Connection& connection) {
        if (!connection.chunked) {
            connection.buffer.reserve(connection.bodyStart + connection.contentLength);
        }
    }

    void continueIfExpected(Connection& connection, bool expectContinue) {
        // Only while no body byte has arrived: a client that already sends is not waiting for
        // leave. HTTP/1.0 has no such interim reply.
        if (expectContinue && !connection.http10 && !connection.continueSent &&
            connection.buffer.size() == connection.bodyStart && connection.reserved > 0) {
            connection.continueSent = true;
            SendAll(connection.fd, "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + 1s);
        }
    }

    // True once the last chunk and trailers are in; refuses a body over the limit as it comes.
    bool parseChunks(Connection& connection) {
        // Resumes at chunkPos, the first chunk not yet complete, and only looks for boundaries;
        // the framing stays in the buffer for the library to decode. For "5\r\nhello\r\n0\r\n\r\n"
        // with chunkPos 100, the first chunk moves it to 110 and requestEnd becomes 115.
        const std::string_view data = connection.buffer;
        for (;;) {
            const std::size_t lineEnd = data.find("\r\n", connection.chunkPos);
            if (lineEnd == std::string_view::npos) {
                if (data.size() - connection.chunkPos > 1024) {
                    refuse(connection, 400, "Bad request");
                }
                return false;
            }
            std::string_view sizeText =
                data.substr(connection.chunkPos, lineEnd - connection.chunkPos);
            sizeText = Trim(sizeText.substr(0, sizeText.find(';')));
            std::size_t size = 0;
            const auto [stop, error] =
                std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
            if (sizeText.empty() || error != std::errc() ||
                stop != sizeText.data() + sizeText.size()) {
                refuse(connection, 400, "Bad request");
                return false;
            }
            if (size == 0) {
                const std::size_t trailers = lineEnd + 2;
                // Without trailers the blank line follows at once; otherwise the search below
                // looks for the blank line that ends them.
                if (data.substr(trailers).starts_with("\r\n")) {
                    connection.requestEnd = trailers + 2;
                    return true;
                }
                const std::size_t end = data.find("\r\n\r\n", trailers);
                if (end == std::string_view::npos) {
                    if (data.size() - trailers > limits_.maxHeaderBytes) {
                        refuse(connection, 400, "Bad request");
                    }
                    return false;
                }
                connection.requestEnd = end + 4;
                return true;
            }
            // Written as a subtraction because chunkData + size could overflow; chunkData stays
            // within the limit, so the difference cannot wrap below zero. It also bounds size for
            // the sums below.
            if (size > limits_.maxBodyBytes - connection.chunkData) {
                refuse(connection, 413, "Request body too large");
                return false;
            }
            // The chunk counts only when its data and the two bytes after it are in, so a later
            // call starts again at the same size line.
            if (data.size() < lineEnd + 2 + size + 2) {
                return false;
            }
            connection.chunkData += size;
            connection.chunkPos = lineEnd + 2 + size + 2;
        }
    }

    // An error reply written from here; the rest of the request is read and dropped.
    void refuse(Connection& connection, int status, std::string_view text,
                std::size_t dropBytes = kDrainBytes) {
        const std::string body = ErrorBody(status, text);
        std::string reply = connection.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        reply += std::to_string(status) + ' ' + std::string(text) +
                 "\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // At most a second, because the event thread and so the other clients wait meanwhile.
        SendAll(connection.fd, reply, Clock::now() + 1s);
        ::shutdown(connection.fd, SHUT_WR);
        release(connection);
        std::string().swap(connection.buffer);
        // Sending is shut down but the socket stays open for reading, so the client can finish
        // sending and get the reply before the close.
        connection.state = Connection::State::Draining;
        connection.drainLeft = dropBytes;
        connection.deadline = Clock::now() + kDrainTime;
        watch(connection);
    }

    // From the push on a worker may use the connection, so its epoll entry and state have to be
    // settled first. The mutex makes those writes visible to the worker.
    void handOver(Connection& connection) {
        unwatch(connection);
        connection.state = Connection::State::Busy;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&connection);
        }
        ready_.notify_one();
    }

    // A worker has written the reply.
    void back(Connection& connection, bool keep) {
        release(connection);
        admitWaiting();
        if (!keep) {
            close(connection);
            return;
        }
        if (connection.buffer.empty() && connection.buffer.capacity() > kKeptBufferBytes) {
            std::string().swap(connection.buffer);
        }
        // These must be reset by hand; parseHeaders sets the other framing fields for the next
        // request.
        connection.headersParsed = false;
        connection.continueSent = false;
        connection.requestEnd = 0;
        if (connection.buffer.empty()) {
            connection.state = Connection::State::Idle;
            connection.deadline = Clock::now() + limits_.keepAlive;
        } else {
            connection.state = Connection::State::Reading;
            connection.deadline = Clock::now() + limits_.requestTimeout;
        }
        watch(connection);
        // Bytes left over from a pipelined request are already out of the socket, so epoll will
        // not report them and parsing has to be started here.
        if (!connection.buffer.empty()) {
            progress(connection);
        }
    }

    void admitWaiting() {
        // Works from the front of the queue: a large body there holds back smaller ones queued
        // behind it. With nothing in flight the front one is admitted whatever its size.
        while (!waiting_.empty()) {
            Connection& next = *waiting_.front();
            if (inFlight_ > 0 && inFlight_ + next.reserved > limits_.maxBodyBytesInFlight) {
                return;
            }
            waiting_.pop_front();
            // Cleared before progress(), which does nothing for a waiting connection; the bytes
            // already buffered may complete the request.
            next.waitingForBudget = false;
            inFlight_ += next.reserved;
            reserveBuffer(next);
            watch(next);
            progress(next);
        }
    }

    void scan(Clock::time_point now, bool stopping) {
        // Collected first, because close() erases from the map being walked.
        std::vector<Connection*> expired;
        for (auto& [fd, connection] : connections_) {
            if (connection->state != Connection::State::Busy &&
                (stopping || connection->deadline <= now)) {
                expired.push_back(connection.get());
            }
        }
        for (Connection* connection : expired) {
            close(*connection);
        }
    }

    // --- worker threads ---

    void work() {
        for (;;) {
            Connection* connection = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || workersDone_; });
                // Leaves only when the queue is empty, so requests queued before the stop are
                // answered.
                if (queue_.empty()) {
                    return;
                }
                connection = queue_.front();
                queue_.pop_front();
            }
            const bool keep = answer(*connection);
            {
                std::lock_guard lock(mutex_);
                // From here the event thread may close and free the connection, so it must not be
                // touched again.
                returned_.emplace_back(connection, keep);
            }
            wake();
        }
    }

    bool answer(Connection& connection) {
        BufferedStream stream(connection, limits_.writeTimeout);
        const bool http10 = connection.http10;
        const auto setup = [http10](httplib::Request& req) {
            // The event thread already answered any 100-continue and read the whole body.
            req.headers.erase("Expect");
            if (!http10) {
                return;
            }
            // The reply writer adds "Connection: close" when the request carries it.
            req.headers.erase("Connection");
            req.set_header("Connection", "close");
        };
        bool closedByRequest = false;
        bool ok = false;
        // An exception that left the thread's function would end the process; here it only costs
        // the connection.
        try {
            ok = server_.process_request(stream, false, closedByRequest, setup);
        } catch (...) {
            ok = false;
        }
        // A handler may leave part of the body unread, and those bytes would then be taken for the
        // next request. Cutting at the further of the two ends leaves just what came after this
        // request.
        connection.buffer.erase(0, std::max(stream.consumed(), connection.requestEnd));
        return ok && !closedByRequest && !http10;
    }

    ConnectionLoopServer& server_;
    ConnectionLimits limits_;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread events_;
    std::vector<std::thread> workers_;

    // Event thread only.
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::deque<Connection*> waiting_;
    std::size_t inFlight_ = 0;
    Clock::time_point lastScan_ = Clock::now();

    // Guards the flags and lists below, which pass work between the accept thread, the event
    // thread and the workers.
    std::mutex mutex_;
    std::condition_variable ready_;
    bool stopping_ = false;
    bool workersDone_ = false;
    std::vector<int> arrived_;
    std::deque<Connection*> queue_;
    std::vector<std::pair<Connection*, bool>> returned_;
};

ConnectionLoopServer::ConnectionLoopServer(ConnectionLimits limits) : limits_(limits) {
    // The accept loop hands each socket straight to the event thread; no thread waits on it.
    new_task_queue = [] {
        struct Inline final : httplib::TaskQueue {
            // Runs the job on the accept thread itself, which is quick because
            // process_and_close_socket only hands the socket on.
            void enqueue(std::function<void()> fn) override { fn(); }
            void shutdown() override {}
        };
        return new Inline;
    };
}

ConnectionLoopServer::~ConnectionLoopServer() {
    // Has to happen before the base class goes, because the workers call process_request on this
    // object.
    stopLoop();
}

void ConnectionLoopServer::startLoop() {
    // httplib listens with a backlog of 5; a burst of connects would wait out SYN retries.
    ::listen(svr_sock_, SOMAXCONN);
    loop_ = std::make_unique<Loop>(*this, limits_);
}

void ConnectionLoopServer::stopLoop() {
    if (loop_) {
        loop_->stop();
        loop_.reset();
    }
}

bool ConnectionLoopServer::process_and_close_socket(socket_t sock) {
    // Without a loop nothing would take over the socket, so it is closed here; otherwise the loop
    // becomes its owner.
    if (!loop_) {
        ::close(sock);
        return false;
    }
    loop_->add(sock);
    return true;
}

} // namespace cartwell::server

/*
 * Runs a small HTTP/1.1 server on one thread that polls the listener, the client sockets and an
 * eventfd, and lets a responder decide whether a request is answered, cut off, dropped or left
 * hanging. Bytes go from readFrom into a client's pending buffer, serveComplete cuts whole
 * requests out of it, and replyBytes and sendAll write the answer. Other threads change flags
 * under mutex_ and then call wake, so that the loop leaves poll and reads them. The client list
 * belongs to the loop thread and needs no lock.
 */
#include "support/fault_server.h"

#include "core/time_log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cartwell::test {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Takes the head without its blank line and returns the first Content-Length, or 0 when there is
// none or it is not a number. "Content-Length: 12" loses the 15 characters of kName and the space,
// and from_chars reads 12.
std::size_t contentLength(std::string_view head) {
    std::size_t at = 0;
    while (at < head.size()) {
        const std::size_t end = std::min(head.find("\r\n", at), head.size());
        const std::string_view line = head.substr(at, end - at);
        constexpr std::string_view kName = "content-length:";
        if (startsWithIgnoringCase(line, kName)) {
            std::string_view value = line.substr(kName.size());
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            std::size_t length = 0;
            std::from_chars(value.data(), value.data() + value.size(), length);
            return length;
        }
        at = end + 2;
    }
    return 0;
}

// send may take just part of the bytes, so the loop drops what went out and offers the rest.
// MSG_NOSIGNAL turns a write to a closed socket into an error; by default SIGPIPE would end the
// process.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return; // the client went away; the test will see why
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string replyBytes(const ScriptedReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const std::string& line : reply.headers) {
        out += line + "\r\n";
    }
    // declaredLength wins over the real size: a 5-byte body with 10 declared sends
    // "Content-Length: 10" and then 5 bytes.
    out += "Content-Length: " + std::to_string(reply.declaredLength.value_or(reply.body.size())) +
           "\r\n\r\n";
    out += reply.body;
    return out;
}

} // namespace

// raw must hold the blank line, as it does in requests from serveComplete. headEnd is the CRLF
// that ends the last header, so that line is still taken. With no headers the first start is
// already headEnd + 2 and the result is empty.
std::vector<std::string> RecordedRequest::headerLines() const {
    std::vector<std::string> lines;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    std::size_t at = raw.find("\r\n") + 2;
    while (at < headEnd) {
        const std::size_t end = raw.find("\r\n", at);
        lines.push_back(raw.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

ScriptedReply ScriptedReply::Json(std::string body) {
    ScriptedReply reply;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::Status(int status, std::string reason, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    reply.body = std::move(body);
    if (reply.body.empty()) {
        reply.headers.clear();
    }
    return reply;
}

ScriptedReply ScriptedReply::Drop() {
    ScriptedReply reply;
    reply.then = Then::Drop;
    return reply;
}

ScriptedReply ScriptedReply::Stall() {
    ScriptedReply reply;
    reply.then = Then::Stall;
    return reply;
}

ScriptedReply ScriptedReply::CutShort(std::string body, std::size_t declaredLength) {
    ScriptedReply reply = Json(std::move(body));
    reply.declaredLength = declaredLength;
    reply.then = Then::Close;
    return reply;
}

ScriptedReply ScriptedReply::closing() && {
    headers.push_back("Connection: close");
    then = Then::Close;
    return std::move(*this);
}

ScriptedReply StandardReply(const RecordedRequest& request) {
    if (request.method == "GET" && request.target == "/root/timestamp") {
        ScriptedReply reply = ScriptedReply::Json(std::to_string(TimeLogNowUtc()));
        reply.headers = {"Content-Type: text/plain; charset=UTF-8"};
        return reply;
    }
    if (request.method == "POST" && request.target.ends_with("._contract_")) {
        return ScriptedReply::Json(R"({"result":["1"]})");
    }
    return ScriptedReply::Status(404, "Not Found");
}

FaultServer::FaultServer(Responder responder, bool listening) : responder_(std::move(responder)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd_ < 0 || wakeFd_ < 0) {
        throw std::runtime_error("fault server: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back. This happens even
    // when listening is false, so port() is known while connects are refused.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("fault server: cannot bind: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    if (listening) {
        listen();
    }
    thread_ = std::thread([this] { run(); });
}

// The thread is joined before the two descriptors are closed, because run() polls them until it
// sees stopping_. run() closes the client sockets itself.
FaultServer::~FaultServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

// The flag goes up after ::listen has succeeded, so the loop does not poll or accept on a socket
// that is merely bound.
void FaultServer::listen() {
    if (::listen(listenFd_, 16) != 0) {
        throw std::runtime_error("fault server: cannot listen");
    }
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    wake();
}

void FaultServer::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// The loop thread does the closing, and this call waits for closeIdleDone_ to move on from its
// earlier value. With a counter, a pass that ends before the wait starts is noticed too. Stalled
// sockets and half-received requests are closed as well. A responder that blocks the loop can
// cause the timeout.
void FaultServer::closeIdleConnections() {
    std::unique_lock lock(mutex_);
    const std::size_t before = closeIdleDone_;
    closeIdleRequested_ = true;
    lock.unlock();
    wake();
    lock.lock();
    if (!changed_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return closeIdleDone_ != before; })) {
        throw std::runtime_error("fault server: idle sockets not closed");
    }
}

std::vector<RecordedRequest> FaultServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FaultServer::targets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const RecordedRequest& request : requests_) {
        result.push_back(request.target);
    }
    return result;
}

std::size_t FaultServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<std::string> FaultServer::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FaultServer::clearRecords() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    events_.clear();
}

bool FaultServer::waitUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
        // The condition runs with the mutex released because it may call requests() or events(),
        // which lock the same non-recursive mutex. wait_for needs it held again afterwards.
        lock.unlock();
        const bool met = condition();
        lock.lock();
        return met;
    });
}

// Adds one to the eventfd counter, which makes it readable. Several wakes may merge into one,
// which is enough because the loop rereads the flags.
void FaultServer::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void FaultServer::note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
}

void FaultServer::run() {
    for (;;) {
        bool listening = false;
        bool closeIdle = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            listening = listening_;
            closeIdle = closeIdleRequested_;
            // Read and cleared under one lock, so a request made after this stays set for the next
            // pass.
            closeIdleRequested_ = false;
        }
        if (closeIdle) {
            for (Client& client : clients_) {
                closeClient(client);
            }
            clients_.clear();
            // Locked after the loop above, since closeClient takes the mutex through note. The
            // counter rises once the sockets are closed.
            std::lock_guard lock(mutex_);
            ++closeIdleDone_;
            changed_.notify_all();
        }

        // Slot 0 is the wake descriptor, client i sits in slot i + 1, and the listener, if polled,
        // comes last. The code below relies on this order.
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        for (const Client& client : clients_) {
            fds.push_back({client.fd, POLLIN, 0});
        }
        if (listening) {
            fds.push_back({listenFd_, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the counter to zero; left unread, it would keep poll returning at
            // once.
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
        }
        // Clients first, so a socket the client closed is seen closed before its successor opens.
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& client = clients_[i];
            if (fds[i + 1].revents != 0 && !readFrom(client)) {
                closeClient(client);
            } else {
                kept.push_back(std::move(client));
            }
        }
        clients_ = std::move(kept);
        // Uses the flag copy the poll set was built from. listening_ may have changed since, and
        // fds.back() would then be another descriptor.
        if (listening && fds.back().revents != 0) {
            acceptClient();
        }
    }
    for (Client& client : clients_) {
        closeClient(client);
    }
}

void FaultServer::acceptClient() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = ++accepted_;
    }
    clients_.push_back({fd, index, {}});
    note("open " + std::to_string(index));
}

bool FaultServer::readFrom(Client& client) {
    char buffer[64 * 1024];
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return got < 0 && errno == EINTR;
    }
    client.pending.append(buffer, static_cast<std::size_t>(got));
    return serveComplete(client);
}

// Serves the complete requests at the front of pending, several if they came together, and returns
// true to wait for more bytes. "POST /a HTTP/1.1" with the one header "Content-Length: 5" puts
// headEnd at 16 + 2 + 17 = 35, so total is 35 + 4 + 5 = 44; with fewer bytes nothing is taken out
// yet.
bool FaultServer::serveComplete(Client& client) {
    for (;;) {
        const std::size_t headEnd = client.pending.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return true;
        }
        const std::size_t bodyLength =
            contentLength(std::string_view(client.pending).substr(0, headEnd));
        const std::size_t total = headEnd + 4 + bodyLength;
        if (client.pending.size() < total) {
            return true;
        }
        RecordedRequest request;
        request.raw = client.pending.substr(0, total);
        request.body = client.pending.substr(headEnd + 4, bodyLength);
        request.connection = client.index;
        client.pending.erase(0, total);
        const std::size_t firstSpace = request.raw.find(' ');
        const std::size_t secondSpace = request.raw.find(' ', firstSpace + 1);
        request.method = request.raw.substr(0, firstSpace);
        request.target = request.raw.substr(firstSpace + 1, secondSpace - firstSpace - 1);

        Responder responder;
        {
            std::lock_guard lock(mutex_);
            responder = responder_;
        }
        // Called without the lock, so a responder may query the server or replace itself. Its own
        // request is not yet in requests().
        const ScriptedReply reply = responder(request);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is sent, so a client that has its answer finds the
            // request listed.
            requests_.push_back(request);
            events_.push_back("request " + std::to_string(client.index) + " " + request.target);
        }
        if (reply.then == ScriptedReply::Then::Drop) {
            return false;
        }
        if (reply.then == ScriptedReply::Then::Stall) {
            changed_.notify_all();
            return true;
        }
        sendAll(client.fd, replyBytes(reply));
        if (reply.then == ScriptedReply::Then::Close) {
            return false;
        }
        changed_.notify_all();
    }
}

void FaultServer::closeClient(Client& client) {
    // Setting fd to -1 makes a second call do nothing, so the close is recorded once.
    if (client.fd >= 0) {
        ::close(client.fd);
        client.fd = -1;
        note("close " + std::to_string(client.index));
    }
}

} // namespace cartwell::test

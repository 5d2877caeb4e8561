/*
 * Talks HTTP/1.1 over one blocking socket. send() writes raw bytes, fill() waits for data and
 * appends it to buffer_, and readReply() takes one reply off the front of buffer_, leaving later
 * bytes for the next call. post() and get() send and then read one reply, so earlier replies must
 * have been read first or they would return one of those. Socket failures and time-outs surface as
 * std::runtime_error.
 */
#include "http_probe.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace cartwell::server::test {

HttpProbe::HttpProbe(int port, std::chrono::milliseconds timeout) : timeout_(timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

HttpProbe::~HttpProbe() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void HttpProbe::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, so the loop sends the rest.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            throw std::runtime_error("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads what is there; false at the end of the stream.
bool HttpProbe::fill() {
    // timeout_ bounds this one wait, so a reply arriving in pieces may take longer in all.
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout_.count())) != 1) {
        throw std::runtime_error("no data from the server in time");
    }
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    // A reset counts as the end of the stream as well.
    if (got <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

HttpReply HttpProbe::readReply() {
    std::size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) {
            throw std::runtime_error("connection closed before a reply");
        }
    }
    HttpReply reply;
    const std::string head = buffer_.substr(0, headerEnd);
    std::size_t line = head.find("\r\n");
    reply.statusLine = head.substr(0, line);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 are the code.
    reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    while (line != std::string::npos) {
        const std::size_t next = head.find("\r\n", line + 2);
        // For the last header next is npos; the huge count that results is cut by substr() to what
        // is left.
        const std::string header = head.substr(line + 2, next - line - 2);
        const std::size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        reply.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next;
    }
    const auto length = reply.headers.find("content-length");
    // A reply without Content-Length is taken to have no body.
    const std::size_t bodySize = length == reply.headers.end() ? 0 : std::stoul(length->second);
    while (buffer_.size() < headerEnd + 4 + bodySize) {
        if (!fill()) {
            throw std::runtime_error("connection closed inside a reply body");
        }
    }
    reply.body = buffer_.substr(headerEnd + 4, bodySize);
    // Bytes after this body belong to the next reply and stay.
    buffer_.erase(0, headerEnd + 4 + bodySize);
    return reply;
}

HttpReply HttpProbe::post(std::string_view path, std::string_view body) {
    std::string request =
        "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
        "Connection: Keep-Alive\r\nKeep-Alive: timeout=20\r\n" +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    request += body;
    send(request);
    return readReply();
}

HttpReply HttpProbe::get(std::string_view path) {
    send(
        "GET " + std::string(path) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=20\r\n\r\n");
    return readReply();
}

bool HttpProbe::waitClosedByServer() {
    try {
        // Data still arriving is read and ignored; when fill() times out it throws, which gives
        // false.
        while (fill()) {
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace cartwell::server::test

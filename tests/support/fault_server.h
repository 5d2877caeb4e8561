#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cartwell::test {

// One request as it arrived, byte for byte.
struct RecordedRequest {
    std::string raw; // request line, headers, blank line and body
    std::string method;
    std::string target;
    std::string body;
    std::size_t connection = 0; // 1 for the first socket accepted, 2 for the next...

    // The header lines between the request line and the blank line, without their CRLF.
    std::vector<std::string> headerLines() const;
};

// What the server does with one request.
struct ScriptedReply {
    enum class Then {
        KeepOpen, // answer and wait for the next request on the socket
        Close,    // answer, then close the socket
        Drop,     // close the socket without answering
        Stall,    // never answer, keep the socket open
    };

    int status = 200;
    std::string reason = "OK";
    // Lines after the status line; Content-Length is always added after them.
    std::vector<std::string> headers = {"Content-Type: application/json; charset=UTF-8"};
    std::string body;
    // Content-Length as sent when set; a figure past the body stands for a reply cut off there.
    std::optional<std::size_t> declaredLength;
    Then then = Then::KeepOpen;

    static ScriptedReply Json(std::string body);
    static ScriptedReply Status(int status, std::string reason, std::string body = {});
    static ScriptedReply Drop();
    static ScriptedReply Stall();
    // Announces declaredLength bytes, sends body and closes the socket.
    static ScriptedReply CutShort(std::string body, std::size_t declaredLength);
    // Answers with "Connection: close" and closes the socket.
    ScriptedReply closing() &&;
};

using Responder = std::function<ScriptedReply(const RecordedRequest&)>;

// The time request answered with the current time, every contract request with "1", anything
// else with 404.
ScriptedReply StandardReply(const RecordedRequest& request);

// A scripted HTTP/1.1 server on raw sockets at 127.0.0.1 on a free port, one thread. It keeps
// every request and breaks connections when told, so tests can see what went over the wire.
class FaultServer {
public:
    // listening false: the port is bound but refuses connections until listen() is called,
    // which stands for a server that is down and later comes up on the same address.
    explicit FaultServer(Responder responder = StandardReply, bool listening = true);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }

    void listen();
    void setResponder(Responder responder);
    // Closes every open client socket, as a server does with idle kept-alive ones; returns once
    // they are closed.
    void closeIdleConnections();

    std::vector<RecordedRequest> requests() const;
    std::vector<std::string> targets() const;
    std::size_t connectionsAccepted() const;
    // "open 1", "request 1 /root/timestamp", "close 1"... in the order the server saw them.
    std::vector<std::string> events() const;
    void clearRecords();

    // Waits until condition() holds, re-checked on every event; false after the bound.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    struct Client {
        int fd = -1;
        std::size_t index = 0;
        std::string pending;
    };

    void run();
    void wake() const;
    void acceptClient();
    // False when the socket is to be closed.
    bool readFrom(Client& client);
    bool serveComplete(Client& client);
    void closeClient(Client& client);
    void note(std::string event);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    bool listening_ = false;
    bool stopping_ = false;
    bool closeIdleRequested_ = false;
    std::size_t closeIdleDone_ = 0;
    std::vector<Client> clients_; // the server thread's own
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> events_;
    std::size_t accepted_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
};

} // namespace cartwell::test

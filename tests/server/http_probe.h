#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace cartwell::server::test {

struct HttpReply {
    std::string statusLine; // without the line end
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// One plain TCP connection to 127.0.0.1, for sending exact request bytes and reading replies.
// Every wait is bounded; a stuck server fails the test instead of hanging it.
class HttpProbe {
public:
    explicit HttpProbe(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~HttpProbe();
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    void send(std::string_view bytes);
    HttpReply readReply();
    // A request as the client sends it, on this connection; the reply.
    HttpReply post(std::string_view path, std::string_view body);
    HttpReply get(std::string_view path);
    // True once the server has closed its side (end of stream or reset).
    bool waitClosedByServer();

private:
    bool fill();

    int fd_ = -1;
    std::chrono::milliseconds timeout_;
    std::string buffer_;
};

} // namespace cartwell::server::test

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

namespace cartwell::server {

struct ConnectionLimits {
    // From a request's first byte until its last body byte; dripping bytes does not extend it.
    std::chrono::milliseconds requestTimeout{10000};
    // Between requests on a kept-alive connection.
    std::chrono::milliseconds keepAlive{30000};
    std::chrono::milliseconds writeTimeout{30000};
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxBodyBytes = std::size_t{16} << 20;
    // Request bodies received or being answered at once; a connection whose body would go over
    // it is not read from until others are done.
    std::size_t maxBodyBytesInFlight = std::size_t{128} << 20;
    std::size_t workerThreads = 16;
    // Connections held at once; past it a new one displaces the longest-idle kept-alive one.
    // 0: the descriptor limit less a reserve for the database and the process.
    std::size_t maxConnections = 0;
};

// httplib's Server with its own connection handling. One event thread holds every connection
// and reads each request whole (headers and body, within the request deadline) before a worker
// thread answers it with httplib's request parser, router and reply writer; idle and slow
// connections cost a descriptor, not a thread. Malformed framing (two Content-Length headers,
// a body over the limit) is answered by the event thread without reading the body.
// An HTTP/1.0 request is answered in HTTP/1.0 with "Connection: close", and the socket is
// closed after that reply; HTTP/1.1 keeps alive.
class ConnectionLoopServer : public httplib::Server {
public:
    explicit ConnectionLoopServer(ConnectionLimits limits);
    ~ConnectionLoopServer() override;

    // After binding, before listen_after_bind(): widens the listen backlog and starts the
    // event and worker threads.
    void startLoop();
    // After httplib's stop() and the end of its accept loop: closes every connection that is
    // not inside a request, lets the others finish their reply, and joins the threads.
    void stopLoop();

private:
    bool process_and_close_socket(socket_t sock) override;

    class Loop;
    friend class Loop;
    ConnectionLimits limits_;
    std::unique_ptr<Loop> loop_;
};

} // namespace cartwell::server

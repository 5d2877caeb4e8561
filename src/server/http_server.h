#pragma once

#include "core/service_dispatcher.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cartwell::server {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 12424;               // 0 picks a free one
    std::size_t workerThreads = 16; // answer requests; idle and slow connections hold none
    // The largest real request is one record with long texts or an array of IDs.
    std::size_t maxBodyBytes = std::size_t{16} << 20;
    std::size_t maxBodyBytesInFlight = std::size_t{128} << 20;
    // Longer than the 20 s a client keeps its socket, so the server is not the one to drop it.
    std::chrono::seconds keepAlive{30};
    // Headers and body of one request, however slowly they come.
    std::chrono::milliseconds requestTimeout{10000};
    std::chrono::seconds ioTimeout{30}; // writing a reply
    std::size_t maxConnections = 0;     // 0: from the descriptor limit
};

// "<Service>.<method>" and the request body to the reply; ServiceDispatcher::Dispatch in the
// program, a stand-in in tests.
using DispatchFunction =
    std::function<DispatchReply(std::string_view target, std::string_view body)>;
// The same with storage a large reply may be written into, as ServiceDispatcher::Dispatch
// takes it: the server keeps a few such buffers, so a large reply does not fault in fresh
// pages every time.
using StorageDispatchFunction = std::function<DispatchReply(
    std::string_view target, std::string_view body, std::string& storage)>;
// Where the server reports a failed call; never given request values.
using ErrorLog = std::function<void(std::string_view message)>;

// The HTTP side of the server: GET /root/timestamp, GET /root/stat/soa,
// POST /root/<Service>.<method>, and short
// JSON error bodies for everything else.
class HttpServer {
public:
    HttpServer(DispatchFunction dispatch, HttpServerOptions options, ErrorLog log = {});
    HttpServer(StorageDispatchFunction dispatch, HttpServerOptions options, ErrorLog log = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving on worker threads; returns the bound port once connections are
    // being accepted. Throws std::runtime_error when it cannot listen.
    int start();
    // Stops accepting, lets the requests under way finish, and returns when all workers are done.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// What GET /root/stat/soa answers: each service's name, contract text and instance mode, from
// the one contract table, e.g. ["UserService","1",1,...].
std::string ServiceList();

// {"errorCode":N,"errorText":"..."}
std::string ErrorBody(int status, std::string_view text);

} // namespace cartwell::server

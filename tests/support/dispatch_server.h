#pragma once

#include "core/service_dispatcher.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cartwell::test {

// A loopback HTTP server (cpp-httplib) in front of a dispatch function: GET /root/timestamp and
// POST /root/<Service>.<method>, kept-alive sockets. For round trips and benchmarks that need
// real HTTP but no database.
class DispatchServer {
public:
    using Handler = std::function<DispatchReply(std::string_view target, std::string_view body)>;

    explicit DispatchServer(Handler handler);
    explicit DispatchServer(ServiceDispatcher& dispatcher);
    ~DispatchServer();
    DispatchServer(const DispatchServer&) = delete;
    DispatchServer& operator=(const DispatchServer&) = delete;

    int port() const;
    std::string portText() const { return std::to_string(port()); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cartwell::test

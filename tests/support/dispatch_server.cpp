#include "support/dispatch_server.h"

#include "core/time_log.h"

#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace cartwell::test {

struct DispatchServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

DispatchServer::DispatchServer(ServiceDispatcher& dispatcher)
    : DispatchServer([&dispatcher](std::string_view target, std::string_view body) {
          return dispatcher.Dispatch(target, body);
      }) {}

DispatchServer::DispatchServer(Handler handler) : impl_(std::make_unique<Impl>()) {
    httplib::Server& server = impl_->server;
    // The client keeps one socket for its whole run.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    // Without it a reply's headers and body wait out the client's delayed ACK: 40 ms a call.
    server.set_tcp_nodelay(true);
    server.Get("/root/timestamp", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::to_string(TimeLogNowUtc()), "text/plain");
    });
    server.Post(R"(/root/([^/]+))", [handler = std::move(handler)](const httplib::Request& request,
                                                                   httplib::Response& response) {
        DispatchReply reply = handler(request.matches[1].str(), request.body);
        response.status = reply.status;
        response.body = std::move(reply.body); // a 40 MB reply is not copied
        response.set_header("Content-Type", reply.contentType);
    });
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("dispatch server: cannot bind");
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // Connections queue in the backlog until the loop runs, so this only bounds stop().
    while (!impl_->server.is_running()) {
        std::this_thread::yield();
    }
}

DispatchServer::~DispatchServer() {
    impl_->server.stop();
    impl_->thread.join();
}

int DispatchServer::port() const {
    return impl_->port;
}

} // namespace cartwell::test

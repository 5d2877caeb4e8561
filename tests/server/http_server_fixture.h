#pragma once

#include "server/http_server.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::server::test {

// The HTTP front end on a loopback port of its own, noting the calls it hands on and the
// errors it logs.
class HttpServerFixture : public ::testing::Test {
protected:
    void start(DispatchFunction dispatch, HttpServerOptions options = {}) {
        start(StorageDispatchFunction([dispatch = std::move(dispatch)](
                                          std::string_view target, std::string_view body,
                                          std::string&) { return dispatch(target, body); }),
              std::move(options));
    }

    void start(StorageDispatchFunction dispatch, HttpServerOptions options = {}) {
        options.port = 0;
        server_ = std::make_unique<HttpServer>(std::move(dispatch), options,
                                               [this](std::string_view message) {
                                                   std::lock_guard lock(mutex_);
                                                   log_.emplace_back(message);
                                               });
        port_ = server_->start();
    }

    // Notes each call (target and body) and answers it with `reply`.
    DispatchFunction recording(DispatchReply reply) {
        return [this, reply](std::string_view target, std::string_view body) {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(std::string(target), std::string(body));
            return reply;
        };
    }

    std::size_t callCount() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> calls_;
    std::vector<std::string> log_;
};

} // namespace cartwell::server::test

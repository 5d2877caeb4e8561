#include "server/http_server.h"

#include "core/json_text.h"
#include "core/service_contracts.h"
#include "core/time_log.h"
#include "server/connection_loop_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <httplib.h>

namespace cartwell::server {

namespace {

constexpr const char* kJson = "application/json; charset=UTF-8";

std::string_view StatusText(int status) {
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 406:
        return "Invalid input parameters";
    case 413:
        return "Request body too large";
    case 500:
        return "Internal server error";
    default:
        return "Request failed";
    }
}

// Invalid UTF-8 sequences replaced by U+FFFD, so a name taken from the URI can go into JSON.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t low = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            low = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        valid = valid && code >= low && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

ConnectionLimits Limits(const HttpServerOptions& options) {
    ConnectionLimits limits;
    limits.requestTimeout = options.requestTimeout;
    limits.keepAlive = options.keepAlive;
    limits.writeTimeout = options.ioTimeout;
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.maxBodyBytesInFlight = std::max(options.maxBodyBytesInFlight, options.maxBodyBytes);
    limits.workerThreads = options.workerThreads;
    limits.maxConnections = options.maxConnections;
    return limits;
}

} // namespace

std::string ServiceList() {
    // The instance mode of every service: one shared instance (the framework's number for it).
    constexpr std::int64_t kSharedInstance = 1;
    std::string list = "[";
    for (const ContractInfo* contract : AllContracts()) {
        if (list.size() > 1) {
            list += ',';
        }
        AppendJsonString(list, contract->serviceName);
        list += ',';
        AppendJsonString(list, contract->contractText);
        list += ',';
        AppendJsonInteger(list, kSharedInstance);
    }
    list += ']';
    return list;
}

std::string ErrorBody(int status, std::string_view text) {
    std::string body = "{\"errorCode\":";
    AppendJsonInteger(body, status);
    body += ",\"errorText\":";
    AppendJsonString(body, text);
    body += '}';
    return body;
}

namespace {

// Replies this large are written from a kept buffer: the program's allocator gives a block
// this size back to the system when it is freed, and a 40 MB listing written into fresh memory
// takes 10,000 page faults.
constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;
// Enough for the listings a few clients fetch at once; more would hold memory for nothing.
constexpr std::size_t kKeptBuffers = 2;

class ReplyBuffers {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        if (kept_.empty()) {
            return {};
        }
        std::string buffer = std::move(kept_.back());
        kept_.pop_back();
        return buffer;
    }

    void give(std::string buffer) {
        if (buffer.capacity() < kLargeReplyBytes) {
            return;
        }
        buffer.clear();
        std::lock_guard lock(mutex_);
        if (kept_.size() < kKeptBuffers) {
            kept_.push_back(std::move(buffer));
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::string> kept_;
};

StorageDispatchFunction WithoutStorage(DispatchFunction dispatch) {
    return [dispatch = std::move(dispatch)](std::string_view target, std::string_view body,
                                            std::string&) { return dispatch(target, body); };
}

} // namespace

class HttpServer::Impl {
public:
    Impl(StorageDispatchFunction dispatch, HttpServerOptions options, ErrorLog log)
        : dispatch_(std::move(dispatch)), options_(std::move(options)), log_(std::move(log)),
          server_(Limits(options_)) {
        configure();
        route();
    }

    int start() {
        const int port =
            options_.port == 0
                ? server_.bind_to_any_port(options_.bindAddress)
                : (server_.bind_to_port(options_.bindAddress, options_.port) ? options_.port : -1);
        if (port < 0) {
            throw std::runtime_error("cannot listen on " + options_.bindAddress + ':' +
                                     std::to_string(options_.port) + ": " + std::strerror(errno));
        }
        server_.startLoop();
        serving_ = std::thread([this] {
            server_.listen_after_bind();
            finished_ = true;
        });
        // httplib gives no signal when its accept loop runs; until then stop() would be lost.
        while (!server_.is_running() && !finished_) {
            std::this_thread::yield();
        }
        if (finished_) {
            serving_.join();
            throw std::runtime_error("cannot listen on " + options_.bindAddress + ':' +
                                     std::to_string(port));
        }
        return port;
    }

    void stop() {
        if (serving_.joinable()) {
            server_.stop();
            serving_.join();
            server_.stopLoop();
        }
    }

private:
    void configure() {
        server_.set_keep_alive_timeout(options_.keepAlive.count());
        // A client that reaches it is told to reconnect, which it does without an error.
        server_.set_keep_alive_max_count(1000000);
        server_.set_write_timeout(options_.ioTimeout.count());
        server_.set_payload_max_length(options_.maxBodyBytes);
        server_.set_tcp_nodelay(true);
        // httplib's default adds SO_REUSEPORT, which would let a second server share our port
        // and split the clients between two databases; a port in use must be an error.
        server_.set_socket_options([](socket_t sock) {
            const int on = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
    }

    void route() {
        server_.Get("/root/timestamp", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::to_string(TimeLogNowUtc()), "text/plain; charset=UTF-8");
        });
        server_.Get("/root/stat/soa", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(ServiceList(), kJson);
        });
        // With a content reader the body is read here, after the headers were seen.
        server_.Post(R"(/root/([^/]+))",
                     [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& content) { call(req, res, content); });
        server_.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request&, httplib::Response& res) {
                if (res.body.empty()) {
                    res.set_content(ErrorBody(res.status, StatusText(res.status)), kJson);
                }
                return httplib::Server::HandlerResponse::Handled;
            }));
        // Only reached when a handler's own guard did not catch; httplib would otherwise put
        // the exception's text in a header.
        server_.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                res.status = 500;
                res.set_content(ErrorBody(500, StatusText(500)), kJson);
            });
    }

    void call(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& content) {
        std::string body;
        // Without Content-Length or chunked coding an HTTP/1.1 request has no body; reading one
        // until the client closes would stall the caller for the whole time-out.
        const bool hasBody =
            req.has_header("Content-Length") ||
            req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (hasBody && !content([&](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            })) {
            if (res.status < 400) {
                res.status = 400;
            }
            return; // too large (413) or cut short; the error handler writes the body
        }
        const std::string target = ValidUtf8(req.matches[1].str());
        try {
            std::string storage = buffers_.take();
            DispatchReply reply = dispatch_(target, body, storage);
            buffers_.give(std::move(storage)); // a reply that did not need it
            res.status = reply.status;
            respond(req, res, std::move(reply));
        } catch (const std::exception& error) {
            report(target, error.what());
            res.status = 500;
            res.set_content(ErrorBody(500, StatusText(500)), kJson);
        } catch (...) {
            report(target, "unknown exception");
            res.status = 500;
            res.set_content(ErrorBody(500, StatusText(500)), kJson);
        }
    }

    void respond(const httplib::Request& req, httplib::Response& res, DispatchReply reply) {
        // The library may answer these with a compressed body or a range of it, which it only
        // does for a body it holds.
        const bool sentAsIs = !req.has_header("Accept-Encoding") && !req.has_header("Range");
        if (reply.body.size() >= kLargeReplyBytes && reply.status < 400 && sentAsIs) {
            auto buffer = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(
                buffer->size(), reply.contentType,
                [buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(buffer->data() + offset, length);
                },
                [this, buffer](bool) { buffers_.give(std::move(*buffer)); });
            return;
        }
        if (reply.body.capacity() >= kLargeReplyBytes && reply.body.size() < kLargeReplyBytes) {
            res.body.assign(reply.body); // a small reply in a kept buffer, which stays kept
            buffers_.give(std::move(reply.body));
        } else {
            // Moved in: the library's set_content would copy it.
            res.body = std::move(reply.body);
        }
        res.set_header("Content-Type", reply.contentType);
    }

    void report(const std::string& target, std::string_view what) {
        if (log_) {
            log_(target + ": " + std::string(what));
        }
    }

    StorageDispatchFunction dispatch_;
    HttpServerOptions options_;
    ErrorLog log_;
    ReplyBuffers buffers_; // before server_: replies under way give theirs back
    ConnectionLoopServer server_;
    std::thread serving_;
    std::atomic<bool> finished_ = false;
};

HttpServer::HttpServer(DispatchFunction dispatch, HttpServerOptions options, ErrorLog log)
    : HttpServer(WithoutStorage(std::move(dispatch)), std::move(options), std::move(log)) {}

HttpServer::HttpServer(StorageDispatchFunction dispatch, HttpServerOptions options, ErrorLog log)
    : impl_(std::make_unique<Impl>(std::move(dispatch), std::move(options), std::move(log))) {}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::start() {
    return impl_->start();
}

void HttpServer::stop() {
    impl_->stop();
}

} // namespace cartwell::server

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cartwell {

// Certificates every HttpGet trusts instead of the system's store; empty (the program's
// setting) for the system's. Tests point it at their own CA.
std::string& TrustedCaBundle();

struct HttpGetSettings {
    bool followRedirects = false;
    long maxRedirects = 16;
    long connectTimeoutMs = 3000;
};

// Why a GET did not complete; the message is what the user sees.
class HttpGetError : public std::runtime_error {
public:
    enum class Kind { Transport, Status, Cancelled };

    HttpGetError(Kind kind, const std::string& message, int status = 0)
        : std::runtime_error(message), kind_(kind), status_(status) {}
    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }

private:
    Kind kind_;
    int status_;
};

// One HTTP or HTTPS GET through libcurl, the body handed over block by block as it arrives.
// Certificate and host-name checks are always on; only status 200 counts as success; no proxy.
class HttpGet {
public:
    // Takes one block and returns how much of it was kept: less ends the transfer as a write
    // error. What it throws ends the transfer and leaves Perform.
    using Sink = std::function<std::size_t(const char* data, std::size_t size)>;

    explicit HttpGet(HttpGetSettings settings);
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Blocks until the transfer has ended; throws HttpGetError or what the sink threw.
    void Perform(const std::string& url, const Sink& sink);

    // From any thread: a running or later Perform ends at once with Kind::Cancelled, also
    // while no data arrives.
    void Cancel() noexcept;

    // A header of the response being received (the last one after redirects): the name matched
    // without regard to case, the value without leading blanks. For the sink's thread, or for
    // another while the sink waits for it.
    std::optional<std::string> Header(std::string_view name) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace cartwell

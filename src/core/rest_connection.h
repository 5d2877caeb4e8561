#pragma once

#include "record_arena.h"
#include "structural_index_room.h"
#include "time_log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

struct Curl_URL; // libcurl's CURLU

namespace cartwell {

struct RestConnectionSettings {
    std::string host = "127.0.0.1";
    std::string port = "12424";
    std::string root = "root";
    std::string userAgent = "Cartwell/0.0.0.0";
    long connectTimeoutMs = 30000;
    long sendTimeoutMs = 30000;
    long receiveTimeoutMs = 30000;
    long keepAliveMs = 20000;
};

// A status the client uses for a request that got no reply at all.
inline constexpr int kStatusNoReply = 666;

// What kind of failure a request met, for callers that act on it; the message text is for people.
enum class RestErrorCode {
    None,
    Timeout,          // no byte moved for the time-out, or the connection took longer
    Refused,          // no connection could be opened (refused, unreachable, unresolved)
    TlsFailure,       // a secure channel could not be set up or verified
    ConnectionFailed, // the socket broke mid-exchange, or the request could not be made
    ReplyBroken,      // a reply arrived but cannot be read, or offers another contract
    HttpStatus,       // the server answered with a status outside 200 to 399
};

struct RestReply {
    int status = kStatusNoReply;
    RestErrorCode error = RestErrorCode::None;
    // Has simdjson's padding beyond size() in its capacity, so it can be parsed in place.
    std::string body;
    // Why no reply arrived (libcurl's words); empty when one did.
    std::string transportError;
    // Memory for the records of a large reply, being faulted in while the reply is parsed.
    RecordRoom recordRoom;
    // Where a large reply's structural positions go, faulted in while it arrived.
    StructuralIndexRoom indexRoom;

    bool isSuccess() const { return status >= 200 && status <= 399; }
};

// A failure on the way to or from the server; the message is what the user sees.
class RestError : public std::runtime_error {
public:
    RestError(const std::string& message, RestErrorCode code)
        : std::runtime_error(message), code_(code) {}
    RestErrorCode code() const noexcept { return code_; }

private:
    RestErrorCode code_;
};

// At most the first 1024 bytes of a reply body, for a message; the value of every `UserPass`
// member in them is masked, so no password hash reaches a message.
std::string ReplyExcerpt(std::string_view body);

// One kept-alive HTTP/1.1 connection to the application server; at most one request at a time.
// Creating it opens no socket: the first request does.
class RestConnection {
public:
    explicit RestConnection(RestConnectionSettings settings);
    ~RestConnection();
    RestConnection(const RestConnection&) = delete;
    RestConnection& operator=(const RestConnection&) = delete;

    // POST /<root>/<path> with a JSON body. The time request goes first while it has never
    // succeeded; when it fails the reply is status 666 and nothing else is sent.
    RestReply Post(std::string_view path, std::string_view body);

    // Hands a reply's buffers back once its content is read, so the next reply of that size
    // needs no new memory (a fresh 40 MB buffer costs its page faults on every list fetch): its
    // body and its index room.
    void recycle(RestReply& reply);

    const RestConnectionSettings& settings() const { return settings_; }
    bool timeKnown() const { return timeKnown_; }
    // Server clock minus ours, in seconds.
    std::int64_t serverTimeOffsetSeconds() const { return serverTimeOffsetSeconds_; }

    // The error text for a failed reply: its body when there is one, else the path, the status
    // with its reason phrase and an explanation. Never contains what was sent.
    static std::string ErrorText(std::string_view path, const RestReply& reply);
    static std::string_view ReasonPhrase(int status);
    // libcurl's limit for a transfer that moves no byte: whole seconds, rounded up, since 0
    // would mean no limit at all.
    static long StallLimitSeconds(long timeoutMs);

    // Every HTTP exchange of every connection runs inside the runner, which must call the
    // transfer exactly once and let its exception through; the client's keeps its window alive
    // meanwhile. Without one the transfer runs as it is. Set before the first request.
    using CallRunner = std::function<void(const std::function<void()>& transfer)>;
    static void SetCallRunner(CallRunner runner);

private:
    RestReply send(std::string_view path, const std::string_view* body); // GET without body
    RestReply transfer(std::string_view path, const std::string_view* body);
    // A reply whose error is None when the server's time was read.
    RestReply requestTime();
    std::string url(std::string_view path) const;
    // The handle libcurl reads this path's URL from, parsed on first use.
    Curl_URL* parsedUrl(std::string_view path);

    RestConnectionSettings settings_;
    struct Curl;
    std::unique_ptr<Curl> curl_;
    // A runner may run a call on another thread while a nested one starts on the caller's.
    std::mutex transferMutex_;
    std::string spareBuffer_;
    StructuralIndexRoom spareIndexRoom_;
    bool timeKnown_ = false;
    std::int64_t serverTimeOffsetSeconds_ = 0;
};

} // namespace cartwell

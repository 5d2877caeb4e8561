#include "rest_connection.h"

#include "page_prefault.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>
#include <simdjson.h>

namespace cartwell {

namespace {

// 512 KB measured 2.4 times faster than libcurl's 16 KB default on a 40 MB reply.
constexpr long kReceiveBufferBytes = 512 * 1024;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// Up-front reservation is capped: a wrong or hostile Content-Length costs no more than this
// before the body's bytes show it is meant.
constexpr std::size_t kUpFrontReserveBytes = std::size_t{1} << 20;
// Once the body has outgrown the up-front part, the rest of the announced length is reserved in
// one step: growing by doubling instead copies the body several times and faults in about
// twice its size. Past this the reply grows as its bytes arrive.
constexpr std::size_t kAnnouncedReserveBytes = std::size_t{1} << 30;

// From this length on a reply's pages are faulted in ahead of its bytes (page_prefault.h).
constexpr std::size_t kPrefaultFromBytes = kUpFrontReserveBytes;
// How far ahead of the bytes received the body's pages are faulted in, in steps of a quarter.
constexpr std::size_t kBodyAheadBytes = 8 * 1024 * 1024;

// The reply being received, with the length its headers announced (0 when none did).
struct Receiving {
    RestReply* reply;
    std::size_t announcedBytes = 0;
    // The body's pages up to here are faulted in or queued; 0 while none are.
    std::size_t bodyAheadBytes = 0;
    // Where the reply's reader will index it, once asked for, and how much of that is faulted
    // in or queued.
    std::span<std::byte> index{};
    bool indexAsked = false;
    std::size_t indexAheadBytes = 0;
};

// Our lists index at about 0.77 bytes of positions per byte of reply (four structural characters
// a member, four bytes each); a little less is faulted in ahead, so that a reply with fewer
// structural characters wastes less on it.
// On a lane of its own: queued behind the body's pages, it made the body's writer fault in a
// third of them itself. It goes on while the reply is read, ahead of stage 1.
constexpr std::size_t kIndexBytesPerBodyByteEighths = 6;

// The index's pages in step with the body's: bounded by what arrived, as the body's are.
void faultInIndexAhead(Receiving& receiving) {
    if (!receiving.indexAsked) {
        receiving.indexAsked = true;
        receiving.index = receiving.reply->indexRoom.prepare(receiving.announcedBytes);
    }
    const std::size_t target = std::min(receiving.index.size(), receiving.bodyAheadBytes / 8 *
                                                                    kIndexBytesPerBodyByteEighths);
    if (target > receiving.indexAheadBytes) {
        prefault::add(receiving.index.data(), receiving.index.data() + receiving.indexAheadBytes,
                      target - receiving.indexAheadBytes, prefault::Lane::Second);
        receiving.indexAheadBytes = target;
    }
}

// Only what arrived decides how much of the body is faulted in: a length announced but never
// sent costs a window at most.
void faultInAhead(Receiving& receiving) {
    std::string& body = receiving.reply->body;
    const std::size_t target = std::min(body.capacity(), body.size() + kBodyAheadBytes);
    const std::size_t from = std::max(receiving.bodyAheadBytes, body.size());
    if (target >= from + kBodyAheadBytes / 4 || (target == body.capacity() && target > from)) {
        prefault::add(&receiving, body.data() + from, target - from);
        receiving.bodyAheadBytes = target;
        faultInIndexAhead(receiving);
    }
}

void reserveBody(std::string& body, std::size_t bytes) {
    body.reserve(bytes + simdjson::SIMDJSON_PADDING);
}

// libcurl is C: nothing may be thrown through it. Returning a short count aborts the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* userData) noexcept {
    auto* receiving = static_cast<Receiving*>(userData);
    std::string& body = receiving->reply->body;
    const size_t bytes = size * count;
    try {
        const std::size_t needed = body.size() + bytes;
        if (body.capacity() < needed + simdjson::SIMDJSON_PADDING) {
            if (receiving->bodyAheadBytes != 0) { // the buffer is about to move
                prefault::claim(receiving);
                receiving->bodyAheadBytes = 0;
            }
            const std::size_t announced =
                std::min(receiving->announcedBytes, kAnnouncedReserveBytes);
            reserveBody(body, needed <= announced ? announced : 2 * needed);
        }
        body.append(data, bytes);
        if (receiving->announcedBytes >= kPrefaultFromBytes && body.size() > kPrefaultFromBytes) {
            faultInAhead(*receiving);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Reserves the reply, up to a cap, when the server announces its length.
size_t readHeader(char* data, size_t size, size_t count, void* userData) noexcept {
    auto* receiving = static_cast<Receiving*>(userData);
    const std::string_view line(data, size * count);
    constexpr std::string_view kLength = "content-length:";
    if (startsWithIgnoringCase(line, kLength)) {
        std::string_view value = line.substr(kLength.size());
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        std::size_t length = 0;
        std::from_chars(value.data(), value.data() + value.size(), length);
        receiving->announcedBytes = length;
        try {
            reserveBody(receiving->reply->body, std::min(length, kUpFrontReserveBytes));
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return size * count;
}

RestErrorCode errorCodeOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return RestErrorCode::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return RestErrorCode::Refused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return RestErrorCode::TlsFailure;
    default:
        return RestErrorCode::ConnectionFailed;
    }
}

std::int64_t toEpochSeconds(TTimeLog value) {
    using namespace std::chrono;
    const DateTimeParts p = TimeLogToParts(value);
    const sys_days day{year{p.year} / p.month / p.day};
    return day.time_since_epoch().count() * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
}

} // namespace

struct RestConnection::Curl {
    // Each path's URL parsed once: parsing the text again took a sixth of libcurl's work on a
    // small call. Declared before the handle, which uses them, so they go after it.
    std::unordered_map<std::string, Url> urls;
    std::unique_ptr<CURL, EasyFree> handle;
    Slist getHeaders;
    Slist postHeaders;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

RestConnection::RestConnection(RestConnectionSettings settings)
    : settings_(std::move(settings)), curl_(std::make_unique<Curl>()) {
    initCurlOnce();
    curl_->handle.reset(curl_easy_init());
    if (!curl_->handle) {
        throw RestError("cannot create an HTTP client", RestErrorCode::ConnectionFailed);
    }
    CURL* h = curl_->handle.get();
    const std::string host = "Host: " + settings_.host + ":" + settings_.port;
    // Given as a header rather than CURLOPT_USERAGENT, which libcurl formats anew per request;
    // it goes out in the same place either way, right after Host.
    const std::string userAgent = "User-Agent: " + settings_.userAgent;
    const std::string keepAlive =
        "Keep-Alive: timeout=" + std::to_string(settings_.keepAliveMs / 1000);
    for (Slist* list : {&curl_->getHeaders, &curl_->postHeaders}) {
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, host.c_str());
        headers = curl_slist_append(headers, userAgent.c_str());
        headers = curl_slist_append(headers, "Accept:"); // libcurl's default, not ours
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Connection: Keep-Alive");
        headers = curl_slist_append(headers, keepAlive.c_str());
        if (list == &curl_->postHeaders) {
            headers = curl_slist_append(headers, "Content-Type: application/json");
        }
        list->reset(headers);
    }
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    // libcurl has no per-operation send and receive timeouts: a transfer that moves no byte for
    // that long is abandoned instead.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        h, CURLOPT_LOW_SPEED_TIME,
        StallLimitSeconds(std::max(settings_.sendTimeoutMs, settings_.receiveTimeoutMs)));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, settings_.keepAliveMs / 1000);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
}

RestConnection::~RestConnection() = default;

long RestConnection::StallLimitSeconds(long timeoutMs) {
    return std::max(1L, (timeoutMs + 999) / 1000);
}

std::string RestConnection::url(std::string_view path) const {
    std::string result = "http://" + settings_.host + ":" + settings_.port + "/" + settings_.root;
    result += "/";
    result += path;
    return result;
}

CURLU* RestConnection::parsedUrl(std::string_view path) {
    std::string key(path);
    auto found = curl_->urls.find(key);
    if (found == curl_->urls.end()) {
        Url parsed(curl_url());
        if (!parsed ||
            curl_url_set(parsed.get(), CURLUPART_URL, url(path).c_str(), 0) != CURLUE_OK) {
            return nullptr;
        }
        found = curl_->urls.emplace(std::move(key), std::move(parsed)).first;
    }
    return found->second.get();
}

namespace {

RestConnection::CallRunner& callRunner() {
    static RestConnection::CallRunner runner;
    return runner;
}

} // namespace

void RestConnection::SetCallRunner(CallRunner runner) {
    callRunner() = std::move(runner);
}

RestReply RestConnection::send(std::string_view path, const std::string_view* body) {
    RestReply reply;
    const auto exchange = [&] {
        const std::lock_guard lock(transferMutex_);
        reply = transfer(path, body);
    };
    if (callRunner()) {
        callRunner()(exchange);
    } else {
        exchange();
    }
    return reply;
}

RestReply RestConnection::transfer(std::string_view path, const std::string_view* body) {
    CURL* h = curl_->handle.get();
    RestReply reply;
    reply.body = std::move(spareBuffer_);
    reply.indexRoom = std::move(spareIndexRoom_);
    reply.body.clear();
    reply.body.reserve(4096);
    CURLU* parsed = parsedUrl(path);
    curl_easy_setopt(h, CURLOPT_CURLU, parsed);
    std::string target;
    if (parsed == nullptr) { // the text then, so the failure comes in libcurl's words
        target = url(path);
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    }
    Receiving receiving{&reply};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiving);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiving);
    if (body != nullptr) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl_->postHeaders.get());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl_->getHeaders.get());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_->errorBuffer[0] = '\0';
    const CURLcode code = curl_easy_perform(h);
    if (receiving.bodyAheadBytes != 0) {
        prefault::claim(&receiving);
    }
    if (code != CURLE_OK) {
        reply.status = kStatusNoReply;
        reply.error = errorCodeOf(code);
        reply.body.clear();
        reply.transportError =
            curl_->errorBuffer[0] != '\0' ? curl_->errorBuffer : curl_easy_strerror(code);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    if (!reply.isSuccess()) {
        reply.error = RestErrorCode::HttpStatus;
    }
    reply.body.reserve(reply.body.size() + simdjson::SIMDJSON_PADDING);
    if (receiving.bodyAheadBytes != 0 && reply.isSuccess()) {
        // Faulted in while the reply is parsed, when the core that sent it is free: during
        // the transfer the same work measured slower, competing with the sender and receiver.
        reply.recordRoom.growFor(reply.body.size());
    }
    return reply;
}

void RestConnection::recycle(RestReply& reply) {
    const std::lock_guard lock(transferMutex_);
    if (reply.body.capacity() > spareBuffer_.capacity()) {
        spareBuffer_ = std::move(reply.body);
    }
    if (spareIndexRoom_.empty()) {
        spareIndexRoom_ = std::move(reply.indexRoom);
    }
}

RestReply RestConnection::requestTime() {
    RestReply reply = send("timestamp", nullptr);
    if (reply.status != 200) {
        if (reply.error == RestErrorCode::None) {
            reply.error = RestErrorCode::HttpStatus;
        }
        return reply;
    }
    std::string_view text = reply.body;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    TTimeLog serverTime = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serverTime);
    if (error != std::errc() || end != text.data() + text.size()) {
        reply.error = RestErrorCode::ReplyBroken;
        return reply;
    }
    serverTimeOffsetSeconds_ = toEpochSeconds(serverTime) - toEpochSeconds(TimeLogNowUtc());
    timeKnown_ = true;
    reply.error = RestErrorCode::None;
    return reply;
}

RestReply RestConnection::Post(std::string_view path, std::string_view body) {
    if (!timeKnown_) {
        const RestReply time = requestTime();
        if (time.error != RestErrorCode::None) {
            // No reply to this request at all; why the time request failed stays readable.
            RestReply failed;
            failed.error = time.error;
            failed.transportError = "the server's time could not be read";
            if (!time.transportError.empty()) {
                failed.transportError += ": " + time.transportError;
            } else if (time.status != 200) {
                failed.transportError += ": status " + std::to_string(time.status);
            }
            return failed;
        }
    }
    return send(path, &body);
}

namespace {

struct Reason {
    int status;
    std::string_view phrase;
};

constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {kStatusNoReply, "Client Side Connection Error"},
};

} // namespace

std::string_view RestConnection::ReasonPhrase(int status) {
    for (const Reason& reason : kReasons) {
        if (reason.status == status) {
            return reason.phrase;
        }
    }
    return "Unknown Status";
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the JSON string starting at text[quote] ends (the index after its closing quote), or
// text.size() when it is cut off.
std::size_t stringEnd(std::string_view text, std::size_t quote) {
    for (std::size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

} // namespace

std::string ReplyExcerpt(std::string_view body) {
    constexpr std::size_t kExcerptBytes = 1024;
    constexpr std::string_view kName = "\"userpass\"";
    body = body.substr(0, kExcerptBytes);
    // The name is looked for at every quote, not only where a string starts: in a body that is
    // not valid JSON the strings around it can pair their quotes wrongly and hide it inside one,
    // or a value can end on the quote that opens the next name.
    std::vector<bool> masked(body.size(), false);
    for (std::size_t i = body.find('"'); i != std::string_view::npos; i = body.find('"', i + 1)) {
        if (!startsWithIgnoringCase(body.substr(i), kName)) {
            continue;
        }
        std::size_t value = i + kName.size();
        while (value < body.size() && (isBlank(body[value]) || body[value] == ':')) {
            ++value;
        }
        if (value < body.size() && body[value] == '"') {
            std::fill(masked.begin() + static_cast<std::ptrdiff_t>(value),
                      masked.begin() + static_cast<std::ptrdiff_t>(stringEnd(body, value)), true);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        if (!masked[i]) {
            out.push_back(body[i++]);
            continue;
        }
        out += "\"***\"";
        while (i < body.size() && masked[i]) {
            ++i;
        }
    }
    return out;
}

std::string RestConnection::ErrorText(std::string_view path, const RestReply& reply) {
    if (!reply.body.empty()) {
        return ReplyExcerpt(reply.body);
    }
    std::string text = "URI " + std::string(path) + " returned status " +
                       std::to_string(reply.status) + " (" +
                       std::string(ReasonPhrase(reply.status));
    std::string_view explanation;
    switch (reply.status) {
    case 401:
        explanation = "No active session";
        break;
    case 403:
        explanation = "Security error";
        break;
    case 404:
    case 501:
        explanation = "Server does not support this request";
        break;
    case 405:
        explanation = "Method forbidden for this User group";
        break;
    case 406:
        explanation = "Invalid input parameters";
        break;
    case 503:
        explanation = "Server may be temporary down for maintenance or overloaded";
        break;
    case kStatusNoReply:
        explanation = "Server not reachable or broken network/connection";
        break;
    default:
        break;
    }
    if (!explanation.empty()) {
        text += " - ";
        text += explanation;
    }
    text += ")";
    if (!reply.transportError.empty()) {
        text += ": " + reply.transportError;
    }
    return text;
}

} // namespace cartwell

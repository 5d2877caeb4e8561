/*
 * Serves scripted replies over TLS on loopback, with certificates that the openssl command makes
 * once per process in a temporary folder. A test picks a certificate, registers replies by path
 * with serve, and the GET handler looks the path up, falling back to 404. The reply's settings
 * decide how its length is announced and whether the transfer hangs after the body. Handlers and
 * the test share the reply map, the list of requested paths and the release flag under one mutex.
 */
#include "support/https_server.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <httplib.h>

namespace cartwell::test {

namespace {

// The folder with the certificates, removed when the process ends.
class CertificateFolder {
public:
    CertificateFolder() {
        // Not temp_directory_path(): tests point TEMP and TMP at folders that go away first.
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            (std::filesystem::path(base != nullptr && *base != '\0' ? base : "/tmp") /
             "cartwell-tls-XXXXXX")
                .string();
        // mkdtemp replaces the X's in pattern in place, so the real folder name is known only
        // after it returns.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder for the test certificates");
        }
        folder_ = pattern;
        make();
    }
    ~CertificateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    // P-256 keys: quick to make, and the handshake costs the benchmark next to nothing.
    void make() const {
        const std::string script = R"(set -e
cd ")" + folder_.string() + R"("
key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $key -keyout ca.key -out ca.pem -days 2 -subj "/CN=Cartwell Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > trusted.ext
printf 'subjectAltName=DNS:updates.invalid\nextendedKeyUsage=serverAuth\n' > wronghost.ext
for name in trusted wronghost; do
  openssl req $key -keyout $name.key -out $name.csr -subj "/CN=$name"
  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile $name.ext -out $name.pem
done
openssl req -x509 $key -keyout untrusted.key -out untrusted.pem -days 2 -subj "/CN=127.0.0.1" \
  -addext subjectAltName=IP:127.0.0.1
)";
        // The inner sh takes the script as one argument, so the redirection silences the output of
        // every command in it.
        const std::string command = "sh -c '" + escaped(script) + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("the openssl command could not make the test certificates");
        }
    }
    // A single quote cannot stand inside a single-quoted shell string, so it closes the string,
    // adds an escaped quote and opens it again: it's becomes it'\''s.
    static std::string escaped(const std::string& text) {
        std::string out;
        for (const char c : text) {
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out;
    }

    std::filesystem::path folder_;
};

// Made on first use, and by one thread even if several ask at once. If making it throws, the next
// call tries again.
const CertificateFolder& certificates() {
    static const CertificateFolder folder;
    return folder;
}

// These names must match the .pem and .key files the script writes.
const char* certificateName(Certificate certificate) {
    switch (certificate) {
    case Certificate::WrongHost:
        return "wronghost";
    case Certificate::Untrusted:
        return "untrusted";
    default:
        return "trusted";
    }
}

// The most one provider call writes. A body of 614400 bytes goes out as 262144, 262144 and 90112.
constexpr std::size_t kSendBlockBytes = 256 * 1024;

} // namespace

const std::filesystem::path& TestCaFile() {
    static const std::filesystem::path file = certificates().folder() / "ca.pem";
    return file;
}

HttpsReply HttpsReply::Body(std::string body) {
    HttpsReply reply;
    reply.body = std::move(body);
    return reply;
}

HttpsReply HttpsReply::Status(int status) {
    HttpsReply reply;
    reply.status = status;
    reply.body = "status " + std::to_string(status);
    return reply;
}

HttpsReply HttpsReply::Redirect(int status, std::string location) {
    HttpsReply reply = Status(status);
    reply.location = std::move(location);
    return reply;
}

struct HttpsServer::Impl {
    explicit Impl(Certificate certificate)
        : server((certificates().folder() / (std::string(certificateName(certificate)) + ".pem"))
                     .c_str(),
                 (certificates().folder() / (std::string(certificateName(certificate)) + ".key"))
                     .c_str()) {}

    void answer(const httplib::Request& request, httplib::Response& response);
    // Waits until released; false when the server is going away.
    void stall();

    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool releasing = false;
    // Shared pointers let a running transfer keep its reply while serve puts a new one under the
    // same path.
    std::map<std::string, std::shared_ptr<const HttpsReply>> replies;
    std::vector<std::string> requested;
};

void HttpsServer::Impl::stall() {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return releasing; });
}

void HttpsServer::Impl::answer(const httplib::Request& request, httplib::Response& response) {
    std::shared_ptr<const HttpsReply> reply;
    {
        std::lock_guard lock(mutex);
        requested.push_back(request.path);
        const auto found = replies.find(request.path);
        reply = found != replies.end() ? found->second
                                       : std::make_shared<HttpsReply>(HttpsReply::Status(404));
    }
    response.status = reply->status;
    if (!reply->location.empty()) {
        response.set_header("Location", reply->location);
    }
    // Sends from the shared reply: a 200 MB body is not copied per request.
    auto provide = [this, reply](std::size_t offset, httplib::DataSink& sink) {
        if (offset < reply->body.size()) {
            const std::size_t size = std::min(kSendBlockBytes, reply->body.size() - offset);
            return sink.write(reply->body.data() + offset, size);
        }
        // Holds the handler's thread until releaseStalls, then returns false so that httplib gives
        // up the transfer. A 10-byte body with Exact length announces 11, sends 10 and waits here
        // at offset 10.
        if (reply->stallAfterBody) {
            stall();
            return false;
        }
        return true;
    };
    if (reply->length == HttpsReply::Length::Exact) {
        if (reply->stallAfterBody) {
            // Announces one byte more than it sends, so the client waits for it.
            response.set_content_provider(
                reply->body.size() + 1, "application/octet-stream",
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        } else {
            response.set_content_provider(
                reply->body.size(), "application/octet-stream",
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        }
        return;
    }
    if (reply->length == HttpsReply::Length::Announced) {
        response.set_header("Content-Length", reply->announcedLength);
    }
    response.set_chunked_content_provider(
        "application/octet-stream", [provide, reply](std::size_t offset, httplib::DataSink& sink) {
            // done() ends the chunked body. A stalling reply skips it and goes to provide, so the
            // client does not see a proper end.
            if (offset >= reply->body.size() && !reply->stallAfterBody) {
                sink.done();
                return true;
            }
            return provide(offset, sink);
        });
}

HttpsServer::HttpsServer(Certificate certificate) : impl_(std::make_unique<Impl>(certificate)) {
    if (!impl_->server.is_valid()) {
        throw std::runtime_error("https server: the certificate cannot be used");
    }
    impl_->server.set_tcp_nodelay(true);
    impl_->server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        impl_->answer(request, response);
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("https server: cannot bind");
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() has an effect only on a running server, so without this wait an early destructor
    // could hang in join.
    while (!impl_->server.is_running()) {
        std::this_thread::yield();
    }
}

// Stalled handlers are released first; the listening thread waits for its handlers to finish, and
// join would otherwise hang.
HttpsServer::~HttpsServer() {
    releaseStalls();
    impl_->server.stop();
    impl_->thread.join();
}

void HttpsServer::serve(const std::string& path, HttpsReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[path] = std::make_shared<const HttpsReply>(std::move(reply));
}

std::string HttpsServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> HttpsServer::requestedPaths() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requested;
}

void HttpsServer::releaseStalls() {
    {
        std::lock_guard lock(impl_->mutex);
        // Stays set, so replies that would stall after this call end as soon as their body is
        // sent.
        impl_->releasing = true;
    }
    impl_->released.notify_all();
}

} // namespace cartwell::test

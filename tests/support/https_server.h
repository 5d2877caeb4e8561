#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cartwell::test {

// Which certificate the server shows: one the test CA signed for 127.0.0.1, one it signed for
// another host name, or a self-signed one no client trusts.
enum class Certificate { Trusted, WrongHost, Untrusted };

// The test CA's certificate, made with the openssl command once per process in a temp folder
// that goes with the process. The client is told to trust this file only.
const std::filesystem::path& TestCaFile();

struct HttpsReply {
    enum class Length {
        Exact,     // Content-Length: the body's size
        None,      // chunked, no Content-Length
        Announced, // chunked, with a Content-Length header of announcedLength all the same
    };

    int status = 200;
    std::string body;
    Length length = Length::Exact;
    std::string announcedLength;
    std::string location; // a Location header when not empty
    // After the body the answer neither goes on nor ends until releaseStalls() or the end.
    bool stallAfterBody = false;

    static HttpsReply Body(std::string body);
    static HttpsReply Status(int status);
    static HttpsReply Redirect(int status, std::string location);
};

// cpp-httplib's HTTPS server at 127.0.0.1 on a free port; answers GETs from a table of paths
// (404 for the others) and keeps the paths it was asked for.
class HttpsServer {
public:
    explicit HttpsServer(Certificate certificate = Certificate::Trusted);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    void serve(const std::string& path, HttpsReply reply);
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;
    std::vector<std::string> requestedPaths() const;
    void releaseStalls();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cartwell::test

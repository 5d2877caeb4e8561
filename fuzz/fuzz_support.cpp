/*
 * Gives the fuzz targets input by two routes: bytes rewritten to a per-process file for readers
 * that take a path, and a scripted reply fetched over a real loopback connection.
 */
#include "fuzz_support.h"

#include "core/platform.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace cartwell::fuzz {

ScratchFile::ScratchFile(std::string_view stem)
    : path_(platform::tempFolder() + "cartwell-fuzz-" + std::string(stem) + "-" +
            std::to_string(::getpid())) {}

ScratchFile::~ScratchFile() {
    std::remove(path_.c_str());
}

void ScratchFile::write(std::string_view bytes) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path_);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the test, so the file is closed even after a short write, and a
    // failed flush of buffered bytes also throws.
    if (std::fclose(file) != 0 || !written) {
        throw std::runtime_error("cannot write " + path_);
    }
}

namespace {

RestConnectionSettings settingsFor(int port) {
    RestConnectionSettings settings;
    settings.port = std::to_string(port);
    settings.connectTimeoutMs = 5000;
    settings.receiveTimeoutMs = 5000;
    settings.sendTimeoutMs = 5000;
    return settings;
}

} // namespace

// Members initialise in declaration order: the mutex and reply exist before the handler can use
// them, and the port before the connection needs it.
ReplyServer::ReplyServer()
    : server_([this](const test::RecordedRequest& request) {
          if (request.method == "GET") {
              return test::StandardReply(request);
          }
          std::lock_guard lock(mutex_);
          return reply_;
      }),
      connection_(std::make_shared<RestConnection>(settingsFor(server_.port()))) {}

void ReplyServer::setReply(int status, std::string_view body) {
    std::lock_guard lock(mutex_);
    // This replaces the whole reply, so status and reason must follow it.
    reply_ = test::ScriptedReply::Json(std::string(body));
    reply_.status = status;
    reply_.reason = std::string(RestConnection::ReasonPhrase(status));
}

} // namespace cartwell::fuzz

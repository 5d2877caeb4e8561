#pragma once

// Shared by the fuzz targets: a cursor over the input and a scratch file for the readers that
// take a path.

#include "core/rest_connection.h"
#include "support/fault_server.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace cartwell::fuzz {

// The first bytes of an input pick what the rest is fed to, so one corpus reaches every case.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// A file of this process's own in the temporary folder, rewritten for every input.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view stem);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }
    void write(std::string_view bytes) const;

private:
    std::string path_;
};

// A loopback server that answers every method call with the reply set last, and a connection
// to it: the client reads the reply through its real transport.
class ReplyServer {
public:
    ReplyServer();

    void setReply(int status, std::string_view body);
    const std::shared_ptr<RestConnection>& connection() const { return connection_; }
    // Drops what the server recorded, so a long run does not grow without bound.
    void forget() { server_.clearRecords(); }

private:
    std::mutex mutex_;
    test::ScriptedReply reply_;
    test::FaultServer server_;
    std::shared_ptr<RestConnection> connection_;
};

} // namespace cartwell::fuzz

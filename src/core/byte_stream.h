#pragma once

#include "platform.h"

#include <cstddef>
#include <string>

namespace cartwell {

// Where downloaded bytes go.
class TStream {
public:
    virtual ~TStream() = default;
    // Returns how many bytes it took; fewer than count is a write error.
    virtual std::size_t Write(const char* buffer, std::size_t count) = 0;
};

// A new file, replacing any existing one; closed with the object.
class TFileStream final : public TStream {
public:
    // Throws std::runtime_error when the file cannot be created.
    explicit TFileStream(const std::string& fileName);
    std::size_t Write(const char* buffer, std::size_t count) override;

private:
    platform::OwnFile file_;
};

class TMemoryStream final : public TStream {
public:
    std::size_t Write(const char* buffer, std::size_t count) override;
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

} // namespace cartwell

#pragma once

#include <filesystem>

namespace cartwell::test {

// A fresh folder for one test, removed with the object. Optionally points HOME into it so
// nothing touches the real profile.
class TempDir {
public:
    explicit TempDir(bool setHome = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string oldHome_;
    bool setHome_;
    bool hadHome_ = false;
};

} // namespace cartwell::test

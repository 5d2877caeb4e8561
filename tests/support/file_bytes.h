#pragma once

// A whole file as bytes, in and out, for tests on both platforms (no test framework here: the
// Windows test program has none).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace cartwell::test {

// Empty where the file cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held.
inline void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace cartwell::test

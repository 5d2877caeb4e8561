#include "csv_writer.h"

#include "platform.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace cartwell {

namespace {

constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>(',')] = true;
    table[static_cast<unsigned char>('"')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    table[static_cast<unsigned char>('\n')] = true;
    return table;
}();

std::string randomSuffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        const unsigned d = digit(device);
        suffix.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    }
    return suffix;
}

// Exclusive, so an existing file (or a link planted there) is never written through.
std::FILE* createNew(const std::string& path) {
#ifdef _WIN32
    return ::_wfopen(platform::pathFromUtf8(path).c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

// Bit 7 of each byte lane of the result says whether that byte of word is c.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
std::uint64_t lanesEqual(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
}

} // namespace

// Eight bytes at a time: an export runs this over every text it writes.
bool CsvNeedsQuotes(std::string_view field) {
    const char* bytes = field.data();
    std::size_t i = 0;
    for (; i + 8 <= field.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((lanesEqual(word, ',') | lanesEqual(word, '"') | lanesEqual(word, '\r') |
             lanesEqual(word, '\n')) != 0) {
            return true;
        }
    }
    for (; i < field.size(); ++i) {
        if (kSpecial[static_cast<unsigned char>(bytes[i])]) {
            return true;
        }
    }
    return false;
}

void AppendCsvField(std::string& out, std::string_view field) {
    const std::size_t start = out.size();
    out += field;
    QuoteCsvFieldFrom(out, start);
}

void QuoteCsvFieldFrom(std::string& out, std::size_t start) {
    const std::string_view appended(out.data() + start, out.size() - start);
    if (!CsvNeedsQuotes(appended)) {
        return;
    }
    std::string quoted;
    quoted.reserve(appended.size() + 8);
    quoted.push_back('"');
    for (const char c : appended) {
        quoted.push_back(c);
        if (c == '"') {
            quoted.push_back('"');
        }
    }
    quoted.push_back('"');
    out.resize(start);
    out += quoted;
}

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
    for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
        temporary_ = path_ + ".tmp-" + randomSuffix();
        file_ = createNew(temporary_);
        if (file_ == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        temporary_.clear();
    }
}

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(platform::pathFromUtf8(temporary_), ignored);
    }
}

void ReplacingFile::fail() {
    if (error_.empty()) {
        error_ = std::strerror(errno);
    }
}

bool ReplacingFile::write(std::string_view bytes) {
    if (file_ == nullptr || !error_.empty()) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail();
        return false;
    }
    return true;
}

bool ReplacingFile::Commit() {
    if (file_ == nullptr || !error_.empty()) {
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        fail();
        return false;
    }
    std::error_code renameError;
    std::filesystem::rename(platform::pathFromUtf8(temporary_), platform::pathFromUtf8(path_),
                            renameError);
    if (renameError) {
        error_ = renameError.message();
        return false;
    }
    temporary_.clear();
    return true;
}

CsvWriter::CsvWriter(ReplacingFile& file, std::size_t blockBytes)
    : file_(file), blockBytes_(blockBytes) {
    buffer_.reserve(blockBytes_ + blockBytes_ / 4);
}

std::string& CsvWriter::BeginField() {
    if (rowStarted_) {
        // A stand-in for the comma until the row is checked: only this byte's place is known.
        fieldStarts_.push_back(buffer_.size() + 1);
        buffer_.push_back('\0');
    }
    rowStarted_ = true;
    return buffer_;
}

void CsvWriter::quoteRow() {
    const std::string row = buffer_.substr(rowStart_);
    buffer_.resize(rowStart_);
    std::size_t start = 0;
    for (std::size_t f = 0; f <= fieldStarts_.size(); ++f) {
        const std::size_t end =
            f < fieldStarts_.size() ? fieldStarts_[f] - rowStart_ - 1 : row.size();
        if (f > 0) {
            buffer_.push_back(',');
        }
        AppendCsvField(buffer_, std::string_view(row).substr(start, end - start));
        start = end + 1;
    }
}

void CsvWriter::EndRow() {
    if (CsvNeedsQuotes(std::string_view(buffer_).substr(rowStart_))) {
        quoteRow();
    } else {
        for (const std::size_t start : fieldStarts_) {
            buffer_[start - 1] = ',';
        }
    }
    fieldStarts_.clear();
    buffer_ += kCsvLineEnd;
    rowStarted_ = false;
    if (buffer_.size() >= blockBytes_) {
        ok_ = file_.write(buffer_) && ok_;
        buffer_.clear();
    }
    rowStart_ = buffer_.size();
}

bool CsvWriter::Finish() {
    if (!buffer_.empty()) {
        ok_ = file_.write(buffer_) && ok_;
        buffer_.clear();
    }
    return ok_;
}

} // namespace cartwell

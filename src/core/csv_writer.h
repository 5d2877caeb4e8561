#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// RFC 4180: a field holding a comma, a quote, CR or LF goes in quotes, its quotes doubled.
bool CsvNeedsQuotes(std::string_view field);
// Where the first byte that needs quotes is, npos when there is none.
std::size_t CsvFirstSpecial(std::string_view field);
void AppendCsvField(std::string& out, std::string_view field);
// Quotes the field that was appended raw to out from `start` on, when it needs quotes.
void QuoteCsvFieldFrom(std::string& out, std::size_t start);

// A file that replaces `path` only once it is complete: the bytes go to a new temporary file in
// the same folder, renamed over path by Commit. Until then, and after any failure, what was at
// path stays, and the temporary file goes with the object.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool valid() const { return file_ != nullptr; }
    bool write(std::string_view bytes);
    bool Commit();
    // The system's reason for the first failure, empty while there was none.
    const std::string& Error() const { return error_; }

private:
    void fail();

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

// Rows of comma-separated fields gathered in memory and handed to the file in large blocks. A row
// is checked for quotes once, as a whole, when it ends: most rows need none, and one pass over
// the row costs less than one per field. Fields are copied to a cursor, not appended to a string:
// an export writes millions of them.
class CsvWriter {
public:
    explicit CsvWriter(ReplacingFile& file, std::size_t blockBytes = std::size_t{1} << 20);
    // Rows kept in memory for Bytes, until Clear: a part of a file that others write.
    explicit CsvWriter(std::size_t reserveBytes);

    std::string_view Bytes() const { return {buffer_.data(), used_}; }
    void Clear() {
        used_ = 0;
        rowStart_ = 0;
    }

    void Field(std::string_view text) {
        char* at = BeginField(text.size());
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
    }
    // Starts a field and gives room for up to maxBytes of it; Wrote says how many were used.
    char* BeginField(std::size_t maxBytes) {
        if (used_ + maxBytes + 1 > buffer_.size()) {
            grow(maxBytes + 1);
        }
        if (rowStarted_) {
            // A stand-in for the comma until the row is checked: only this byte's place counts.
            fieldStarts_.push_back(used_ + 1);
            buffer_[used_++] = '\0';
        }
        rowStarted_ = true;
        return buffer_.data() + used_;
    }
    void Wrote(std::size_t bytes) { used_ += bytes; }
    void EndRow();
    // Writes what is left; false when any write failed.
    bool Finish();

private:
    void grow(std::size_t bytes);
    void quoteRow(std::size_t special);

    ReplacingFile* file_;
    std::size_t blockBytes_;
    std::string buffer_; // its size is the room; used_ bytes of it hold rows
    std::size_t used_ = 0;
    std::size_t rowStart_ = 0;
    std::vector<std::size_t> fieldStarts_; // of the fields after the first, in this row
    bool rowStarted_ = false;
    bool ok_ = true;
};

} // namespace cartwell

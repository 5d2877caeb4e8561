#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// RFC 4180: a field holding a comma, a quote, CR or LF goes in quotes, its quotes doubled.
bool CsvNeedsQuotes(std::string_view field);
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
// the row costs less than one per field.
class CsvWriter {
public:
    explicit CsvWriter(ReplacingFile& file, std::size_t blockBytes = std::size_t{1} << 20);

    void Field(std::string_view text) { BeginField() += text; }
    // For a field the caller appends itself: the separator is in place, the buffer returned.
    std::string& BeginField();
    void EndRow();
    // Writes what is left; false when any write failed.
    bool Finish();

private:
    void quoteRow();

    ReplacingFile& file_;
    std::size_t blockBytes_;
    std::string buffer_;
    std::size_t rowStart_ = 0;
    std::vector<std::size_t> fieldStarts_; // of the fields after the first, in this row
    bool rowStarted_ = false;
    bool ok_ = true;
};

} // namespace cartwell

/*
 * Writes CSV rows quickly and puts the finished file in place of the old one in a single step.
 * CsvWriter gathers fields in one buffer with placeholder bytes between them; EndRow scans the
 * whole row, then either turns the placeholders into commas or has the row rebuilt with quotes.
 * Full blocks go to a ReplacingFile, which writes to a temporary file. The caller ends with
 * Finish, which hands over the last rows, and then Commit, which renames the file; without Commit
 * the old file stays.
 */
#include "csv_writer.h"

#include "platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cartwell {

namespace {

// Indexed by unsigned char, since a plain char may be negative for bytes above 127.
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
// XOR makes a matching lane zero, and the subtraction then sets its top bit. Use the result only
// as zero or nonzero: the borrow from a match can also mark the lane above it, as for ',' followed
// by '-' when looking for ','.
std::uint64_t lanesEqual(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
}

} // namespace

bool CsvNeedsQuotes(std::string_view field) {
    return CsvFirstSpecial(field) != std::string_view::npos;
}

// Sixteen or eight bytes at a time: an export runs this over every row it writes.
std::size_t CsvFirstSpecial(std::string_view field) {
    const char* bytes = field.data();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= field.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, comma), _mm_cmpeq_epi8(block, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
            // Bit n of the mask stands for byte n of the block, so the lowest set bit is the first
            // hit: mask 0b1000 gives i + 3.
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i + 8 <= field.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((lanesEqual(word, ',') | lanesEqual(word, '"') | lanesEqual(word, '\r') |
             lanesEqual(word, '\n')) != 0) {
            break; // the byte loop below finds which
        }
    }
    // Handles the tail too short for a block as well as the word that stopped the loop above. In a
    // 20-byte field with a comma at 18 and SSE2 present, the block covers 0 to 15 and this loop
    // finds 18.
    for (; i < field.size(); ++i) {
        if (kSpecial[static_cast<unsigned char>(bytes[i])]) {
            return i;
        }
    }
    return std::string_view::npos;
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
    // Built apart from out, because appended is a view into out that the resize below would cut
    // off. With out x,a"b and start 2 the result is x,"a""b".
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
        // Only a name already taken is worth another try with a new suffix; any other reason would
        // most likely repeat.
        if (file_ == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        temporary_.clear();
    }
}

// After a successful Commit both conditions are false and nothing is touched. Otherwise the file
// is closed first, since Windows does not normally delete an open one.
ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(platform::pathFromUtf8(temporary_), ignored);
    }
}

// Keeps the first reason, and must run straight after the failing call, before another one changes
// errno.
void ReplacingFile::fail() {
    if (error_.empty()) {
        error_ = std::strerror(errno);
    }
}

bool ReplacingFile::write(std::string_view bytes) {
    // After one failure further bytes are refused, so a file with a gap can never be committed.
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
    // Closing flushes what the C library still buffers, so a full disk may show up only here; the
    // rename must wait for its result.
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
    // Forgetting the name keeps the destructor from removing anything. After a failed rename it is
    // kept, so the temporary file is still cleaned up.
    temporary_.clear();
    return true;
}

CsvWriter::CsvWriter(ReplacingFile& file, std::size_t blockBytes)
    : file_(&file), blockBytes_(blockBytes) {
    // The extra quarter leaves room for the row that crosses the block limit, as blocks are handed
    // over only between rows.
    buffer_.resize(blockBytes_ + blockBytes_ / 4 + 64);
    fieldStarts_.reserve(32);
}

CsvWriter::CsvWriter(std::size_t reserveBytes) : file_(nullptr), blockBytes_(0) {
    buffer_.resize(reserveBytes + 64);
    fieldStarts_.reserve(32);
}

// At least doubles, so repeated growth stays cheap. The buffer may move, which makes a pointer
// from an earlier BeginField invalid.
void CsvWriter::grow(std::size_t bytes) {
    buffer_.resize(std::max(buffer_.size() * 2, used_ + bytes));
}

// Fields before the one holding the first special byte stay as they are; the rest are written
// again, quoted where they need it.
void CsvWriter::quoteRow(std::size_t special) {
    // Takes ab, c"d and e from offset 0: the starts are 3 and 7 and the quote is at 4, so first is
    // 1. The byte at 2 becomes a comma, and the text from 3 on is rewritten as "c""d",e.
    const std::size_t first = static_cast<std::size_t>(
        std::upper_bound(fieldStarts_.begin(), fieldStarts_.end(), special) - fieldStarts_.begin());
    for (std::size_t f = 0; f < first; ++f) {
        buffer_[fieldStarts_[f] - 1] = ',';
    }
    const std::size_t from = first == 0 ? rowStart_ : fieldStarts_[first - 1];
    // A copy, because the rewritten fields go back over the same bytes and may be longer.
    const std::string row(buffer_.data() + from, used_ - from);
    std::string quoted;
    std::size_t start = 0;
    for (std::size_t f = first; f <= fieldStarts_.size(); ++f) {
        const std::size_t end = f < fieldStarts_.size() ? fieldStarts_[f] - from - 1 : row.size();
        if (f > first) {
            quoted.push_back(',');
        }
        AppendCsvField(quoted, std::string_view(row).substr(start, end - start));
        start = end + 1;
    }
    used_ = from;
    if (used_ + quoted.size() > buffer_.size()) {
        grow(quoted.size());
    }
    std::memcpy(buffer_.data() + used_, quoted.data(), quoted.size());
    used_ += quoted.size();
}

void CsvWriter::EndRow() {
    // The placeholders between fields are NUL bytes, which are not special, so a hit always lies
    // inside a field's own text.
    const std::size_t special =
        CsvFirstSpecial(std::string_view(buffer_.data() + rowStart_, used_ - rowStart_));
    if (special != std::string_view::npos) {
        quoteRow(rowStart_ + special);
    } else {
        for (const std::size_t start : fieldStarts_) {
            buffer_[start - 1] = ',';
        }
    }
    fieldStarts_.clear();
    if (used_ + kCsvLineEnd.size() > buffer_.size()) {
        grow(kCsvLineEnd.size());
    }
    std::memcpy(buffer_.data() + used_, kCsvLineEnd.data(), kCsvLineEnd.size());
    used_ += kCsvLineEnd.size();
    rowStarted_ = false;
    if (file_ != nullptr && used_ >= blockBytes_) {
        // The write comes before the && so that it is always called; ok_ stays false once any
        // block has failed.
        ok_ = file_->write(std::string_view(buffer_.data(), used_)) && ok_;
        used_ = 0;
    }
    // The next row starts here, and fieldStarts_ holds offsets into the same buffer, so it had to
    // be emptied before used_ could go back to 0.
    rowStart_ = used_;
}

// Without a file this leaves the rows in the buffer for Bytes and returns true.
bool CsvWriter::Finish() {
    if (file_ != nullptr && used_ > 0) {
        ok_ = file_->write(std::string_view(buffer_.data(), used_)) && ok_;
        used_ = 0;
        rowStart_ = 0;
    }
    return ok_;
}

} // namespace cartwell

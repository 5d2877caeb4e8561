#pragma once

#include "time_log.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The revision history the build embeds in the program as the resource "GITHIS": a serialised
// in-memory table of five fields, one row per commit, newest first. Integers are 32-bit
// little-endian:
//
//   1, field count 5, per field: name length, name, size in characters (0 for the date-time),
//   type (1 string, 11 date-time), required flag 0; then 2, the byte count of the row images,
//   the row images, and 0.
//
// A row image (352 bytes) holds a byte of presence flags (bit i: field i has a value), each
// string field as its text and a 0 byte in size + 1 bytes, the date-time as an IEEE double of
// milliseconds from 0001-01-01 (day 1), then the row's 0-based position, a 0 byte and 3 bytes
// of padding.
namespace cartwell {

inline constexpr std::string_view kRevisionHistoryResource = "GITHIS";

// The string fields' sizes in bytes, without the terminating 0.
inline constexpr std::size_t kRevisionHashChars = 20;
inline constexpr std::size_t kRevisionRevChars = 6;
inline constexpr std::size_t kRevisionAuthorChars = 50;
inline constexpr std::size_t kRevisionNotesChars = 255;
inline constexpr std::size_t kRevisionRowBytes = 352;

struct RevisionRow {
    std::string Hash; // 7 hexadecimal digits and a blank
    std::string Rev;  // the running number, 1 for the oldest commit
    std::string Author;
    std::optional<DateTimeParts> DateTime; // the commit date, as the committer's clock read
    std::string Notes;                     // the one-line message

    friend bool operator==(const RevisionRow&, const RevisionRow&) = default;
};

// The stream of these rows, in this order. Texts longer than their field are cut at the last
// whole UTF-8 character that fits.
std::string EncodeRevisionHistory(std::span<const RevisionRow> rows);

struct RevisionHistory {
    std::vector<RevisionRow> rows;
    // Empty when the stream was read; otherwise why it was rejected, and no rows.
    std::string error;
};

// Reads every byte through bounds checks: a damaged stream gives an error, never a partial
// table.
RevisionHistory DecodeRevisionHistory(std::string_view stream);

// One row per commit of the output of `git log -z --format=%H%x00%an%x00%cI%x00%s`, newest
// first, numbered from the oldest; nothing when the output is not in that form. An empty output
// is a history without commits.
std::optional<std::vector<RevisionRow>> RevisionRowsFromGitLog(std::string_view log);

// The date-time field's value and back; nothing for a value outside the years 1 to 9999 or
// not a number.
double RevisionDateToMs(const DateTimeParts& parts);
std::optional<DateTimeParts> RevisionDateFromMs(double ms);

} // namespace cartwell

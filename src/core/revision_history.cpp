/*
 * Converts git log output into revision rows, the rows into the binary stream that stores them,
 * and such a stream back into rows. One field table supplies the header, the checks on that header
 * and the width of each field when a row is read. Writing runs from RevisionRowsFromGitLog to
 * EncodeRevisionHistory. Reading hands a single Reader through the header, the rows and the end
 * marker in that order, and the first mismatch rejects the whole stream. Dates pass through day
 * counts in both directions.
 */
#include "revision_history.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cartwell {

namespace {

constexpr std::uint32_t kFieldsMarker = 1;
constexpr std::uint32_t kRowsMarker = 2;
constexpr std::uint32_t kEndMarker = 0;
constexpr std::uint32_t kStringType = 1;
constexpr std::uint32_t kDateTimeType = 11;
constexpr std::int64_t kMsPerDay = 86400000;

struct FieldDef {
    std::string_view name;
    std::uint32_t sizeChars;
    std::uint32_t type;
};

// The order here is the order of the fields in a row image and of their presence bits.
// EncodeRevisionHistory and the pointer list in readRow repeat that order by hand, so a change
// here has to be made there too.
constexpr std::array<FieldDef, 5> kFields{{
    {"Hash", kRevisionHashChars, kStringType},
    {"Rev", kRevisionRevChars, kStringType},
    {"Author", kRevisionAuthorChars, kStringType},
    {"DateTime", 0, kDateTimeType},
    {"Notes", kRevisionNotesChars, kStringType},
}};
// Index of the date-time entry in kFields. readRow uses it to decode that field as a double, not
// as text.
constexpr std::size_t kDateTimeField = 3;
// One bit for each field: with five fields, (1 << 5) - 1 = 31.
constexpr unsigned kAllPresent = (1u << kFields.size()) - 1;
// Four bytes for the row's position and four zero bytes, written after the last field. readRow
// does not look at them.
constexpr std::size_t kBookkeepingBytes = 8;

// A string takes one byte more than its size for the terminating 0, so the 20-byte hash occupies
// 21 bytes.
constexpr std::size_t fieldBytes(const FieldDef& field) {
    return field.type == kDateTimeType ? sizeof(double) : field.sizeChars + 1;
}

// One flag byte, the bookkeeping and the fields: 1 + 8 + 21 + 7 + 51 + 8 + 256 = 352. The
// assertion below stops the build when the field table and the published row size drift apart.
constexpr std::size_t rowBytes() {
    std::size_t bytes = 1 + kBookkeepingBytes;
    for (const FieldDef& field : kFields) {
        bytes += fieldBytes(field);
    }
    return bytes;
}
static_assert(rowBytes() == kRevisionRowBytes);

// Shifting out the low byte first makes the result independent of the host's byte order: 352
// (0x160) becomes 60 01 00 00.
void putLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void putLe64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The caller must pass at least eight bytes, since nothing is checked here. The cast to unsigned
// char keeps a byte of 0x80 or more from being sign-extended over the higher bytes.
std::uint64_t le64(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

// At most maxBytes of text, never ending inside a UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so the cut moves back to that character's first byte. With a
    // limit of 2, "aé" (61 C3 A9) is cut to "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// Fills exactly sizeChars + 1 bytes. The text is cut to sizeChars first, so at least one 0 byte
// follows it, which readString needs to find the end.
void putString(std::string& out, std::string_view text, std::size_t sizeChars) {
    const std::string_view kept = cutUtf8(text, sizeChars);
    out.append(kept);
    out.append(sizeChars + 1 - kept.size(), '\0');
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at the end of the year, so the month formula
    // needs no leap-year case. January and February therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4, the year of the era 369 and the day of the era 135080, so 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil. Only the date is filled in, and the time of day is left to the
// caller.
constexpr DateTimeParts civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days before dividing by 365. The last term keeps the final
    // day of an era, number 146096, in year 399 instead of starting a year 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return DateTimeParts{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// 0001-01-01 is day 1.
constexpr std::int64_t kDayOneFrom1970 = daysFromCivil(1, 1, 1) - 1;
constexpr std::int64_t kFirstDay = 1;
// First day number past the valid range: 10000-01-01 is day 3652060, counted from 0001-01-01 as
// day 1.
constexpr std::int64_t kDaysUpTo10000 = daysFromCivil(10000, 1, 1) - kDayOneFrom1970;

bool validParts(const DateTimeParts& p) {
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.hour < 0 ||
        p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59) {
        return false;
    }
    // The day has no upper limit above, because the round trip finds days the month lacks:
    // 2023-02-29 comes back as 2023-03-01 and differs. The month must already be in range, as the
    // day formula relies on it.
    const std::int64_t days =
        daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
    return civilFromDays(days) == DateTimeParts{p.year, p.month, p.day};
}

// Reads the stream front to back; every read checks what is left first.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool u32(std::uint32_t& value) {
        std::string_view bytes;
        if (!take(4, bytes)) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        return true;
    }
    // A failed take consumes nothing, so left() afterwards still tells how much there was, which
    // readRows uses in its message. The view points into the caller's stream and copies nothing.
    bool take(std::size_t count, std::string_view& bytes) {
        if (count > rest_.size()) {
            return false;
        }
        bytes = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return true;
    }
    std::size_t left() const { return rest_.size(); }

private:
    std::string_view rest_;
};

bool readFieldDefs(Reader& reader, std::string& error) {
    std::uint32_t marker = 0;
    std::uint32_t count = 0;
    if (!reader.u32(marker) || !reader.u32(count)) {
        error = "the stream ends inside its header";
        return false;
    }
    if (marker != kFieldsMarker || count != kFields.size()) {
        error = "the stream does not start with the five field definitions";
        return false;
    }
    for (const FieldDef& expected : kFields) {
        std::uint32_t nameLength = 0;
        std::string_view name;
        std::uint32_t size = 0;
        std::uint32_t type = 0;
        std::uint32_t required = 0;
        // The name length comes from the stream and may be any 32-bit number; take compares it
        // with what is left before a view is made.
        if (!reader.u32(nameLength) || !reader.take(nameLength, name) || !reader.u32(size) ||
            !reader.u32(type) || !reader.u32(required)) {
            error = "the stream ends inside the field definitions";
            return false;
        }
        // The definitions must match the table exactly, because rows are cut up by the table's
        // widths and not by those in the stream.
        if (name != expected.name || size != expected.sizeChars || type != expected.type ||
            required != 0) {
            error = "the field definitions are not the revision history's";
            return false;
        }
    }
    return true;
}

bool readString(std::string_view field, std::string& out) {
    const std::size_t end = field.find('\0');
    if (end == std::string_view::npos) {
        return false;
    }
    out.assign(field.substr(0, end));
    return true;
}

bool readRow(std::string_view image, RevisionRow& row, std::string& error) {
    const auto flags = static_cast<unsigned char>(image[0]);
    // Only the low five bits may be set, so any flag byte above 31 is rejected.
    if ((flags & ~kAllPresent) != 0) {
        error = "a row has presence flags for fields the table does not have";
        return false;
    }
    // Targets in field order. The empty slot belongs to the date-time, which is handled before
    // this list is used.
    std::string* const texts[] = {&row.Hash, &row.Rev, &row.Author, nullptr, &row.Notes};
    std::size_t offset = 1;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const std::string_view field = image.substr(offset, fieldBytes(kFields[i]));
        // Advances before the presence test, since an absent field still takes up its full width.
        // Its member keeps the value of a fresh row.
        offset += field.size();
        if ((flags & (1u << i)) == 0) {
            continue;
        }
        if (i == kDateTimeField) {
            double ms = 0;
            const std::uint64_t bits = le64(field);
            // The bits are assembled as an integer first and then copied into the double, so the
            // stream's byte order holds on every host.
            std::memcpy(&ms, &bits, sizeof ms);
            row.DateTime = RevisionDateFromMs(ms);
            if (!row.DateTime) {
                error = "a row holds a date outside the years 1 to 9999";
                return false;
            }
        } else if (!readString(field, *texts[i])) {
            error = "a row holds a text without its terminating 0 byte";
            return false;
        }
    }
    return true;
}

bool readRows(Reader& reader, std::vector<RevisionRow>& rows, std::string& error) {
    std::uint32_t marker = 0;
    std::uint32_t byteCount = 0;
    if (!reader.u32(marker) || !reader.u32(byteCount)) {
        error = "the stream ends before its rows";
        return false;
    }
    if (marker != kRowsMarker) {
        error = "the rows marker is missing";
        return false;
    }
    // 704 bytes make two rows, while 700 would leave a broken one and is refused.
    if (byteCount % kRevisionRowBytes != 0) {
        error = "the row byte count " + std::to_string(byteCount) + " is not a whole number of " +
                std::to_string(kRevisionRowBytes) + "-byte rows";
        return false;
    }
    std::string_view images;
    // Taking the bytes before resizing ties the memory for rows to data that is really there, so a
    // damaged count cannot cause a huge allocation.
    if (!reader.take(byteCount, images)) {
        error = "the row byte count " + std::to_string(byteCount) + " is more than the " +
                std::to_string(reader.left()) + " bytes the stream holds";
        return false;
    }
    rows.resize(byteCount / kRevisionRowBytes);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!readRow(images.substr(i * kRevisionRowBytes, kRevisionRowBytes), rows[i], error)) {
            error += " (row " + std::to_string(i + 1) + ")";
            return false;
        }
    }
    return true;
}

bool readEnd(Reader& reader, std::string& error) {
    std::uint32_t marker = 1;
    if (!reader.u32(marker) || marker != kEndMarker) {
        error = "the end marker is missing";
        return false;
    }
    if (reader.left() != 0) {
        error = "bytes follow the end marker";
        return false;
    }
    return true;
}

bool hexDigits(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Accepts plain digits only, no sign or blank. There is no overflow check: isoDate passes at most
// four digits.
bool number(std::string_view text, int& value) {
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return !text.empty();
}

// "yyyy-mm-ddThh:nn:ss" and the zone after it, which is dropped: the clock as the committer
// read it.
std::optional<DateTimeParts> isoDate(std::string_view text) {
    DateTimeParts parts;
    // The length test comes first because the tests after it index up to position 16 and cut
    // pieces up to 19. "2024-05-06T07:08:09+02:00" gives 2024-05-06 07:08:09, with no conversion
    // to another zone.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !number(text.substr(0, 4), parts.year) ||
        !number(text.substr(5, 2), parts.month) || !number(text.substr(8, 2), parts.day) ||
        !number(text.substr(11, 2), parts.hour) || !number(text.substr(14, 2), parts.minute) ||
        !number(text.substr(17, 2), parts.second) || !validParts(parts)) {
        return std::nullopt;
    }
    return parts;
}

} // namespace

// Expects parts that validParts accepts. One second into 0001-01-01 is day 1, so the value is
// 86400000 + 1000 = 86401000. Values up to the year 9999 stay below 2^53, so the double holds them
// exactly.
double RevisionDateToMs(const DateTimeParts& parts) {
    const std::int64_t day = daysFromCivil(parts.year, static_cast<unsigned>(parts.month),
                                           static_cast<unsigned>(parts.day)) -
                             kDayOneFrom1970;
    const std::int64_t msOfDay =
        ((static_cast<std::int64_t>(parts.hour) * 60 + parts.minute) * 60 + parts.second) * 1000;
    return static_cast<double>(day * kMsPerDay + msOfDay);
}

std::optional<DateTimeParts> RevisionDateFromMs(double ms) {
    // The range is tested before the cast below, since converting NaN or a too large double to an
    // integer is undefined. The lower bound belongs to the range, the upper one does not.
    if (!std::isfinite(ms) || ms < static_cast<double>(kFirstDay * kMsPerDay) ||
        ms >= static_cast<double>(kDaysUpTo10000 * kMsPerDay)) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(ms);
    DateTimeParts parts = civilFromDays(whole / kMsPerDay + kDayOneFrom1970);
    // Fractions of a second are dropped, so a value between two seconds reads as the earlier one.
    const std::int64_t secondOfDay = (whole % kMsPerDay) / 1000;
    parts.hour = static_cast<int>(secondOfDay / 3600);
    parts.minute = static_cast<int>(secondOfDay / 60 % 60);
    parts.second = static_cast<int>(secondOfDay % 60);
    return parts;
}

std::string EncodeRevisionHistory(std::span<const RevisionRow> rows) {
    std::string out;
    out.reserve(64 + rows.size() * kRevisionRowBytes);
    putLe32(out, kFieldsMarker);
    putLe32(out, static_cast<std::uint32_t>(kFields.size()));
    for (const FieldDef& field : kFields) {
        putLe32(out, static_cast<std::uint32_t>(field.name.size()));
        out.append(field.name);
        putLe32(out, field.sizeChars);
        putLe32(out, field.type);
        putLe32(out, 0);
    }
    putLe32(out, kRowsMarker);
    putLe32(out, static_cast<std::uint32_t>(rows.size() * kRevisionRowBytes));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RevisionRow& row = rows[i];
        // Settled before the flag byte is written, as that byte precedes the fields. A date that
        // is missing or invalid clears bit 3, giving 23 instead of 31.
        const bool dated = row.DateTime && validParts(*row.DateTime);
        out.push_back(static_cast<char>(dated ? kAllPresent : kAllPresent & ~(1u << 3)));
        putString(out, row.Hash, kRevisionHashChars);
        putString(out, row.Rev, kRevisionRevChars);
        putString(out, row.Author, kRevisionAuthorChars);
        // An undated row still stores eight bytes to keep its width. Its cleared flag makes
        // readRow skip them.
        const double ms = dated ? RevisionDateToMs(*row.DateTime) : 0.0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &ms, sizeof bits);
        putLe64(out, bits);
        putString(out, row.Notes, kRevisionNotesChars);
        putLe32(out, static_cast<std::uint32_t>(i));
        out.append(4, '\0'); // the 0 byte and the padding
    }
    putLe32(out, kEndMarker);
    return out;
}

RevisionHistory DecodeRevisionHistory(std::string_view stream) {
    RevisionHistory history;
    Reader reader(stream);
    if (!readFieldDefs(reader, history.error) || !readRows(reader, history.rows, history.error) ||
        !readEnd(reader, history.error)) {
        // Rows read before the failure are dropped, so a non-empty error goes with an empty table.
        history.rows.clear();
    }
    return history;
}

std::optional<std::vector<RevisionRow>> RevisionRowsFromGitLog(std::string_view log) {
    // Hash, author, date and subject, in that order.
    constexpr std::size_t kFieldsPerCommit = 4;
    std::vector<std::string_view> fields;
    while (!log.empty()) {
        const std::size_t end = log.find('\0');
        if (end == std::string_view::npos) {
            return std::nullopt; // every field ends with a 0 byte
        }
        fields.push_back(log.substr(0, end));
        log.remove_prefix(end + 1);
    }
    if (fields.size() % kFieldsPerCommit != 0) {
        return std::nullopt;
    }
    std::vector<RevisionRow> rows(fields.size() / kFieldsPerCommit);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view* commit = &fields[i * kFieldsPerCommit];
        const std::string_view hash = commit[0];
        auto date = isoDate(commit[2]);
        // The length is tested as well as the digits, because hexDigits accepts an empty text and
        // seven digits are kept below. One bad commit rejects the whole log.
        if (hash.size() < 7 || !hexDigits(hash) || !date) {
            return std::nullopt;
        }
        RevisionRow& row = rows[i];
        row.Hash = std::string(hash.substr(0, 7)) + ' ';
        // The log starts with the newest commit, so numbers count down: three commits get 3, 2 and
        // 1.
        row.Rev = std::to_string(rows.size() - i);
        row.Author = commit[1];
        row.DateTime = date;
        row.Notes = commit[3];
    }
    return rows;
}

} // namespace cartwell

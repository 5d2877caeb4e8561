/*
 * Turns reload records into CSV and CSV rows back into reload records. For export,
 * ReloadCsvCellFor finds the cell function for a caption, and WriteReloadsCsv runs the chosen
 * functions over the selected rows on several threads while another thread writes finished batches
 * in row order. For import, MatchReloadCsvHeader maps the header's columns to fields once, and
 * ReadReloadCsvRow uses that mapping for each row to give either a reload or a reason for refusing
 * it. The two directions share their captions, so a column that can be imported is recognised
 * under the heading it was exported with.
 */
#include "reload_csv.h"

#include "csv_writer.h"
#include "format_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

namespace cartwell {

namespace {

using R = TOrmReload;

// The member is a template argument, so each column gets a function of its own with the common
// cell signature, which can sit in the constant table below.
template <R::Text R::*field> void textCell(CsvWriter& out, const R& reload) {
    out.Field(reload.*field);
}

// Writes the digits straight into the writer's space: BeginField hands out room for 24 characters
// and Wrote reports how many were used. A 64-bit integer needs at most 20, so to_chars cannot run
// out of room and its error code is not looked at.
void integerTo(CsvWriter& out, std::int64_t value) {
    constexpr std::size_t kDigits = 24;
    char* at = out.BeginField(kDigits);
    out.Wrote(static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - at));
}
template <std::int64_t R::*field> void integerCell(CsvWriter& out, const R& reload) {
    integerTo(out, reload.*field);
}
void idCell(CsvWriter& out, const R& reload) {
    integerTo(out, reload.ID);
}

// The texts "00" to "99" end to end, built at compile time. Value v starts at 2 * v, so 47 is
// found at positions 94 and 95.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Values 0 to 99, as every part of a date is once the year is split.
char* twoDigits(char* at, int value) {
    std::memcpy(at, kDigitPairs.data() + 2 * (value % 100), 2);
    return at + 2;
}

// The list's date and time texts, built in place: an export writes three per row.
void stampTo(CsvWriter& out, TTimeLog value, bool withTime) {
    const std::string& separator = FormatSettings().TimeSeparator;
    // Separators of up to 4 bytes fit the space reserved below: 10 for the date, 1 for the blank,
    // 6 digits and twice 4 make 25 of 32. A longer one takes the route through a string.
    if (withTime && separator.size() > 4) {
        out.Field(TimeLogToDateTimeText(value, separator));
        return;
    }
    const DateTimeParts parts = TimeLogToParts(value);
    char* const text = out.BeginField(32);
    // The year is written as two pairs, 2024 as 20 and 24, which keeps each part within the pair
    // table.
    char* at = twoDigits(twoDigits(text, parts.year / 100), parts.year % 100);
    *at++ = '-';
    at = twoDigits(at, parts.month);
    *at++ = '-';
    at = twoDigits(at, parts.day);
    if (withTime) {
        *at++ = ' ';
        at = twoDigits(at, parts.hour);
        // Copied as a string because the separator may be empty or longer than one character.
        at = std::copy(separator.begin(), separator.end(), at);
        at = twoDigits(at, parts.minute);
        at = std::copy(separator.begin(), separator.end(), at);
        at = twoDigits(at, parts.second);
    }
    out.Wrote(static_cast<std::size_t>(at - text));
}

void reloadDateCell(CsvWriter& out, const R& reload) {
    stampTo(out, reload.ReloadDate, false);
}
template <std::int64_t R::*field> void momentCell(CsvWriter& out, const R& reload) {
    stampTo(out, reload.*field, true);
}
// The decimal sign is fixed as ".", independent of regional settings. The amount reader takes a
// point as decimal even when decimal commas are switched on, so exported values read back.
void grainsCell(CsvWriter& out, const R& reload) {
    std::string text; // short enough to stay off the heap
    AppendCurrencyText(text, reload.Grains, ".");
    out.Field(text);
}

struct CellOfCaption {
    std::string_view caption;
    ReloadCsvCell cell;
};

// Captions are the lookup keys and are compared exactly. ID and the created and edited columns
// appear only here and not in kFields, so they can be exported but are ignored on import.
constexpr CellOfCaption kCells[] = {
    {"ID", idCell},
    {"Reload Date", reloadDateCell},
    {"Reloader", textCell<&R::Reloader>},
    {"User", textCell<&R::EndUser>},
    {"Caliber", textCell<&R::Caliber>},
    {"Powder", textCell<&R::Powder>},
    {"Load (Grains)", grainsCell},
    {"Bullet", textCell<&R::Bullet>},
    {"Primer", textCell<&R::Primer>},
    {"Case", textCell<&R::ShellCase>},
    {"C.O.L.", textCell<&R::COL>},
    {"Times Reloaded", integerCell<&R::ReloadNum>},
    {"Avg Weight", textCell<&R::AvgWeight>},
    {"Quantity", integerCell<&R::Quantity>},
    {"Notes", textCell<&R::Notes>},
    {"Created By", textCell<&R::CreatedBy>},
    {"Created On", momentCell<&R::CreatedOn>},
    {"Edited By", textCell<&R::EditedBy>},
    {"Edited On", momentCell<&R::EditedOn>},
};

// Position in this table is the index used in ReloadCsvMapping, and either text of an entry is
// accepted as a column heading. A new entry also needs a case in ReadReloadCsvRow, where an
// unlisted field falls through to an empty default.
constexpr ReloadCsvFieldInfo kFields[] = {
    {ReloadCsvField::ReloadDate, "ReloadDate", "Reload Date"},
    {ReloadCsvField::Reloader, "Reloader", "Reloader"},
    {ReloadCsvField::EndUser, "EndUser", "User"},
    {ReloadCsvField::Caliber, "Caliber", "Caliber"},
    {ReloadCsvField::Powder, "Powder", "Powder"},
    {ReloadCsvField::Grains, "Grains", "Load (Grains)"},
    {ReloadCsvField::Bullet, "Bullet", "Bullet"},
    {ReloadCsvField::Primer, "Primer", "Primer"},
    {ReloadCsvField::ShellCase, "ShellCase", "Case"},
    {ReloadCsvField::COL, "COL", "C.O.L."},
    {ReloadCsvField::ReloadNum, "ReloadNum", "Times Reloaded"},
    {ReloadCsvField::AvgWeight, "AvgWeight", "Avg Weight"},
    {ReloadCsvField::Quantity, "Quantity", "Quantity"},
    {ReloadCsvField::Notes, "Notes", "Notes"},
};
// The import loops run to kReloadCsvFieldCount, so a table of another length must stop the build.
static_assert(std::size(kFields) == kReloadCsvFieldCount);

// Lower-case ASCII without spaces, so "Load (Grains)" matches "load (grains)" and "LOAD(GRAINS)".
std::string headerKey(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

// Returns a view into the caller's text, valid only as long as that text. Once a non-blank
// character is found, the search from the end must find one too.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Valid UTF-8 without NUL: what the server stores as text.
bool isStorableText(std::string_view text) {
    // At the top of the loop i stands on the first byte of a character.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            return false;
        }
        std::size_t length = 1;
        std::uint32_t point = c;
        if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            point = c & 0x07;
        } else if (c >= 0xE0) {
            length = 3;
            // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms; those two and
            // stray continuation bytes reach the refusal below.
            point = c & 0x0F;
        } else if (c >= 0xC2 && c < 0xE0) {
            length = 2;
            point = c & 0x1F;
        } else if (c >= 0x80) {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            point = point << 6 | (next & 0x3F);
        }
        // Catches characters spelled with more bytes than needed, such as E0 80 80 for zero. The
        // next test refuses surrogates and values past the end of Unicode.
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The editor keeps line breaks as LF.
std::string withLfBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF becomes one break and a lone CR becomes one as well, so "a\\r\\nb\\rc" ends up
        // with two breaks. The output cannot outgrow the input, which is why the reserve above is
        // enough.
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// An empty cell counts as 0, while nullopt means a bad number. The value is parsed as 32 bits, so
// 2147483648 is refused although the result type is wider.
std::optional<std::int64_t> count32(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) {
        return 0;
    }
    // std::from_chars does not accept a leading plus sign.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "12a" and "12.5" are refused instead of being read
    // as 12.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Currency> amount(std::string_view text, bool decimalComma) {
    text = trimmed(text);
    if (text.empty()) {
        return Currency{0};
    }
    std::string plain(text);
    // A point in the text is taken as the decimal sign and the commas are then left alone. "12,5"
    // becomes "12.5", but "1.234,5" goes to CurrencyFromText unchanged.
    if (decimalComma && plain.find('.') == std::string::npos) {
        std::replace(plain.begin(), plain.end(), ',', '.');
    }
    return CurrencyFromText(plain);
}

std::optional<TTimeLog> date(std::string_view text, const ReloadCsvReadOptions& options) {
    text = trimmed(text);
    if (text.empty()) {
        return TTimeLog{0};
    }
    // The ISO form is tried first, so a date this program exported is read the same way under any
    // regional setting. LocalDate is optional and sees only what the ISO parser refused.
    std::optional<DateTimeParts> parts = ParseIsoDateTime(text);
    if (!parts && options.LocalDate) {
        parts = options.LocalDate(text);
    }
    if (!parts) {
        return std::nullopt;
    }
    return PartsToTimeLog(*parts);
}

// The month must be 1 to 12, since it indexes the table unchecked. 2024 and 2000 are leap years,
// 1900 is not.
int daysIn(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Checks the range itself, so callers may pass a position past the end, and leaves value alone
// when it returns false. Signs and blanks are refused because each character must be a digit.
bool readNumber(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size() || !isDigits(text.substr(at, digits))) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + (text[at + i] - '0');
    }
    return true;
}

} // namespace

// Returns null for an unknown caption. Callers must test for that before building a column,
// because formatRows calls Cell unchecked.
ReloadCsvCell ReloadCsvCellFor(std::string_view caption) {
    for (const CellOfCaption& entry : kCells) {
        if (entry.caption == caption) {
            return entry.cell;
        }
    }
    return nullptr;
}

namespace {

constexpr std::size_t kBatchRows = 32768;
constexpr unsigned kMostThreads = 8;

// Each row is an index into records and must be in range. Several threads run this at once, each
// with its own writer, so a cell function may only read the record and shared settings.
void formatRows(CsvWriter& out, const TOrmReloadObjArray& records,
                std::span<const std::uint32_t> rows, std::span<const ReloadCsvColumn> columns) {
    for (const std::uint32_t row : rows) {
        const TOrmReload& reload = *records[row];
        for (const ReloadCsvColumn& column : columns) {
            column.Cell(out, reload);
        }
        out.EndRow();
    }
}

} // namespace

// A million rows take most of a second to format on one core: the rows go in batches, each
// batch cut into parts formatted side by side and written in order while the next batch is
// formatted, so the memory held stays a few megabytes whatever the row count.
bool WriteReloadsCsv(const std::string& path, const TOrmReloadObjArray& records,
                     std::span<const std::uint32_t> rows, std::span<const ReloadCsvColumn> columns,
                     std::string* error) {
    ReplacingFile file(path);
    CsvWriter header(file);
    for (const ReloadCsvColumn& column : columns) {
        header.Field(column.Caption);
    }
    header.EndRow();
    // The header must be finished before the first writing thread starts, as both write to the
    // same file.
    bool ok = header.Finish();

    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives one
    // thread.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    // Two sets of parts: one batch is formatted while the one before it is written.
    std::array<std::vector<std::unique_ptr<CsvWriter>>, 2> sets;
    for (auto& set : sets) {
        for (unsigned t = 0; t < threads; ++t) {
            set.push_back(std::make_unique<CsvWriter>(std::size_t{1} << 20));
        }
    }
    // Shared with the writing thread without a lock, which works because this thread reads it only
    // after a join.
    bool written = true;
    // Declared after the file, the sets and the flag, so it is destroyed and thereby joined before
    // them. An exception leaving the loop therefore cannot pull them away from a running write.
    std::jthread writing;
    for (std::size_t start = 0; ok && start < rows.size(); start += kBatchRows) {
        // Batches alternate between the sets. The write of batch n is joined before the write of
        // batch n + 1 starts, so its set is free again when batch n + 2 is formatted.
        std::vector<std::unique_ptr<CsvWriter>>& parts = sets[(start / kBatchRows) % 2];
        const std::span<const std::uint32_t> batch =
            rows.subspan(start, std::min(kBatchRows, rows.size() - start));
        // Rounded up so that no row is left over. With 10 rows and 8 threads each part takes 2,
        // the first five parts hold them all and the others start at the end and stay empty.
        const std::size_t perPart = (batch.size() + threads - 1) / threads;
        std::vector<std::exception_ptr> failures(threads);
        const auto format = [&](unsigned t) {
            // An exception leaving a thread's function would end the program, so it is kept in
            // that thread's own slot and thrown again after the workers are joined.
            try {
                // Needed even for a part that gets no rows, or the rows of an earlier batch would
                // be written again.
                parts[t]->Clear();
                const std::size_t from = std::min(batch.size(), t * perPart);
                formatRows(*parts[t], records,
                           batch.subspan(from, std::min(perPart, batch.size() - from)), columns);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        };
        {
            // Leaving this block joins the workers, so the failures and parts below are complete
            // when they are used.
            std::vector<std::jthread> workers;
            for (unsigned t = 1; t < threads; ++t) {
                workers.emplace_back(format, t);
            }
            // The calling thread formats the first part itself, so one worker fewer is started.
            format(0);
        }
        for (unsigned t = 0; t < threads; ++t) {
            if (failures[t]) {
                std::rethrow_exception(failures[t]);
            }
        }
        // Waiting for the previous batch keeps the file in row order with one writer at a time,
        // and makes the flag readable.
        if (writing.joinable()) {
            writing.join();
        }
        ok = ok && written;
        if (ok) {
            writing = std::jthread([&file, &parts, &written] {
                for (const auto& part : parts) {
                    // After the first failed write the remaining parts are skipped; the next join
                    // carries the failure into ok and ends the loop.
                    written = written && file.write(part->Bytes());
                }
            });
        }
    }
    // The last batch is still being written when the loop ends. With no rows nothing was started,
    // and the file holds just the header.
    if (writing.joinable()) {
        writing.join();
    }
    ok = ok && written;
    if (ok && file.Commit()) {
        return true;
    }
    if (error) {
        *error = file.Error();
    }
    return false;
}

std::span<const ReloadCsvFieldInfo> ReloadCsvFields() {
    return kFields;
}

ReloadCsvMapping MatchReloadCsvHeader(const std::vector<std::string>& header) {
    ReloadCsvMapping mapping;
    // -1 marks a field without a column, which ReadReloadCsvRow treats as an empty cell.
    mapping.fill(-1);
    for (std::size_t f = 0; f < kReloadCsvFieldCount; ++f) {
        const std::string caption = headerKey(kFields[f].Caption);
        const std::string name = headerKey(kFields[f].Name);
        for (std::size_t column = 0; column < header.size(); ++column) {
            const std::string key = headerKey(header[column]);
            if (key == caption || key == name) {
                // If a heading occurs twice, the first column is used.
                mapping[f] = static_cast<int>(column);
                break;
            }
        }
    }
    return mapping;
}

ReloadCsvRow ReadReloadCsvRow(const CsvRow& row, const ReloadCsvMapping& mapping,
                              const ReloadCsvReadOptions& options) {
    ReloadCsvRow result;
    result.Line = row.Line;
    TOrmReload reload;
    for (std::size_t f = 0; f < kReloadCsvFieldCount; ++f) {
        const int column = mapping[f];
        // A field without a column and a row too short to reach it both give an empty cell, which
        // becomes 0 for dates and numbers and an empty text otherwise.
        const std::string_view cell =
            column >= 0 && static_cast<std::size_t>(column) < row.Fields.size()
                ? std::string_view(row.Fields[static_cast<std::size_t>(column)])
                : std::string_view();
        // Ends the row at its first bad cell, with a reason such as: bad number in Quantity:
        // "12a".
        const auto fail = [&](std::string_view what) {
            result.Reason = std::string(what) + " in " + std::string(kFields[f].Caption) + ": \"" +
                            std::string(cell.substr(0, 40)) + "\"";
            return result;
        };
        switch (kFields[f].Field) {
        case ReloadCsvField::ReloadDate:
            if (const auto value = date(cell, options)) {
                reload.ReloadDate = *value;
                // Goes on to the next field; the code after the switch is for text fields only.
                continue;
            }
            return fail("bad date");
        case ReloadCsvField::Grains:
            if (const auto value = amount(cell, options.DecimalComma)) {
                reload.Grains = *value;
                continue;
            }
            return fail("bad number");
        case ReloadCsvField::ReloadNum:
        case ReloadCsvField::Quantity:
            if (const auto value = count32(cell)) {
                (kFields[f].Field == ReloadCsvField::Quantity ? reload.Quantity
                                                              : reload.ReloadNum) = *value;
                continue;
            }
            return fail("bad number");
        default:
            break;
        }
        if (!isStorableText(cell)) {
            // Unlike the other reasons, this one leaves out the cell, which cannot be shown as
            // text.
            result.Reason = "not UTF-8 text in " + std::string(kFields[f].Caption);
            return result;
        }
        const std::string text = withLfBreaks(cell);
        switch (kFields[f].Field) {
        case ReloadCsvField::Reloader:
            reload.Reloader = text;
            break;
        case ReloadCsvField::EndUser:
            reload.EndUser = text;
            break;
        case ReloadCsvField::Caliber:
            reload.Caliber = text;
            break;
        case ReloadCsvField::Powder:
            reload.Powder = text;
            break;
        case ReloadCsvField::Bullet:
            reload.Bullet = text;
            break;
        case ReloadCsvField::Primer:
            reload.Primer = text;
            break;
        case ReloadCsvField::ShellCase:
            reload.ShellCase = text;
            break;
        case ReloadCsvField::COL:
            reload.COL = text;
            break;
        case ReloadCsvField::AvgWeight:
            reload.AvgWeight = text;
            break;
        case ReloadCsvField::Notes:
            reload.Notes = text;
            break;
        default:
            break;
        }
    }
    // Caliber is the one required field, and blanks alone do not count. A file without that column
    // has each of its rows refused here.
    if (trimmed(reload.Caliber).empty()) {
        result.Reason = "missing caliber";
        return result;
    }
    // Reload is filled in only after every field has passed, so a refused row carries a Reason and
    // no half-read record.
    result.Reload = std::move(reload);
    return result;
}

std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text) {
    DateTimeParts parts;
    // The length test comes first because positions 4 and 7 are read directly after it.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !readNumber(text, 0, 4, parts.year) || !readNumber(text, 5, 2, parts.month) ||
        !readNumber(text, 8, 2, parts.day)) {
        return std::nullopt;
    }
    // The month range is tested before daysIn is called, which relies on it.
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > daysIn(parts.year, parts.month)) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        return parts;
    }
    const std::string_view timeSeparator = FormatSettings().TimeSeparator;
    // Accepts ":" as well as the configured separator, if that is one byte long, so times written
    // with it can be read back. The position must not lie beyond the end of the text, so both uses
    // below test the length first.
    const auto separatorAt = [&](std::size_t at) {
        return text.substr(at, 1) == ":" ||
               (timeSeparator.size() == 1 && text.substr(at, 1) == timeSeparator);
    };
    if ((text[10] != ' ' && text[10] != 'T') || !readNumber(text, 11, 2, parts.hour) ||
        text.size() < 16 || !separatorAt(13) || !readNumber(text, 14, 2, parts.minute)) {
        return std::nullopt;
    }
    // Only lengths 10, 16 and 19 are accepted, as in 2024-03-05, 2024-03-05 14:30 and
    // 2024-03-05T14:30:09. Anything after the minutes must be a full seconds part.
    if (text.size() > 16 &&
        (text.size() != 19 || !separatorAt(16) || !readNumber(text, 17, 2, parts.second))) {
        return std::nullopt;
    }
    if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) {
        return std::nullopt;
    }
    return parts;
}

} // namespace cartwell

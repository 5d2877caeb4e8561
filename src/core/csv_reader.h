#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

// One record of a CSV file and the line it starts on (1 for the first line of the file).
struct CsvRow {
    std::size_t Line = 0;
    std::vector<std::string> Fields;
};

struct CsvError {
    std::size_t Line = 0;
    std::string Reason;
};

// What a file holds up to its end or up to the first place it cannot be read past: the rows
// before that place are all there.
struct CsvTable {
    char Separator = ',';
    std::vector<CsvRow> Rows;
    std::optional<CsvError> Error;
};

// The separator the header line uses: comma, semicolon or tab, whichever occurs most often
// outside quotes in the first line (comma when none does). A leading BOM is skipped.
char DetectCsvSeparator(std::string_view bytes);

// RFC 4180 with LF, CRLF or lone CR line ends and line breaks inside quoted fields; a UTF-8 BOM at
// the start is skipped. A quote that is never closed, or text after a closing quote, ends the
// reading with an error on its line. A line end after the last row adds no row.
CsvTable ReadCsv(std::string_view bytes, char separator);
// The separator detected from the header line.
CsvTable ReadCsv(std::string_view bytes);

} // namespace cartwell

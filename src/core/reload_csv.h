#pragma once

#include "csv_reader.h"
#include "orm_reload.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

class CsvWriter;

// Export: the reload list's cells as CSV fields, the texts the list shows except amounts, which
// always have a point.
using ReloadCsvCell = void (*)(CsvWriter& out, const TOrmReload& reload);
// The cell writer of the list column with this caption; null for a caption the list lacks.
ReloadCsvCell ReloadCsvCellFor(std::string_view caption);

struct ReloadCsvColumn {
    std::string Caption;
    ReloadCsvCell Cell = nullptr;
};

// The captions' row, then one row per entry of `rows` (indexes into records) in that order, to
// a file that replaces `path` only when it is complete. False with the reason in *error.
bool WriteReloadsCsv(const std::string& path, const TOrmReloadObjArray& records,
                     std::span<const std::uint32_t> rows, std::span<const ReloadCsvColumn> columns,
                     std::string* error);

// Import: the fields a user enters for a reload, in the editor's order.
enum class ReloadCsvField {
    ReloadDate,
    Reloader,
    EndUser,
    Caliber,
    Powder,
    Grains,
    Bullet,
    Primer,
    ShellCase,
    COL,
    ReloadNum,
    AvgWeight,
    Quantity,
    Notes,
};
inline constexpr std::size_t kReloadCsvFieldCount = 14;

struct ReloadCsvFieldInfo {
    ReloadCsvField Field;
    std::string_view Name;    // the record's field name
    std::string_view Caption; // the list column's caption
};
std::span<const ReloadCsvFieldInfo> ReloadCsvFields();

// Which file column feeds each field; -1 for none.
using ReloadCsvMapping = std::array<int, kReloadCsvFieldCount>;

// Matches header cells to fields by caption or field name, letter case and spaces ignored; the
// first matching column wins.
ReloadCsvMapping MatchReloadCsvHeader(const std::vector<std::string>& header);

struct ReloadCsvReadOptions {
    // A comma may stand for the decimal point (files separated by semicolons or tabs).
    bool DecimalComma = false;
    // Dates in the desktop's own form, tried after the ISO form; may be empty.
    std::function<std::optional<DateTimeParts>(std::string_view)> LocalDate;
};

// A reload as it will be stored, or why the row cannot be read.
struct ReloadCsvRow {
    std::size_t Line = 0;
    std::optional<TOrmReload> Reload;
    std::string Reason;
};

ReloadCsvRow ReadReloadCsvRow(const CsvRow& row, const ReloadCsvMapping& mapping,
                              const ReloadCsvReadOptions& options);

// "yyyy-mm-dd", optionally followed by a space or 'T' and "hh:mm" or "hh:mm:ss".
std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text);

} // namespace cartwell

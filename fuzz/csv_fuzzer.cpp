// A CSV file chosen for import: read as a table, its rows read as reloads with the columns its
// header names. What reads without an error must come back the same through the writer.

#include "core/csv_reader.h"
#include "core/csv_writer.h"
#include "core/platform.h"
#include "core/reload_csv.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr char kSeparators[] = {',', ';', '\t'};

// Through the writer the export uses, to a file replaced as an export replaces it.
void expectSameThroughTheWriter(const cartwell::CsvTable& table) {
    static const cartwell::fuzz::ScratchFile scratch("csv");
    std::optional<std::string> written;
    {
        cartwell::ReplacingFile file(scratch.path());
        cartwell::CsvWriter writer(file, 64); // small blocks: rows cross them
        for (const cartwell::CsvRow& row : table.Rows) {
            for (const std::string& field : row.Fields) {
                writer.Field(field);
            }
            writer.EndRow();
        }
        if (!writer.Finish() || !file.Commit()) {
            std::abort();
        }
    }
    written = cartwell::platform::readWholeFile(scratch.path(), std::size_t{1} << 24);
    // A first field that itself starts with a BOM loses it on reading, as any reader does.
    if (!written || written->rfind("\xEF\xBB\xBF", 0) == 0) {
        return;
    }
    const cartwell::CsvTable again = cartwell::ReadCsv(*written, ',');
    if (again.Error || again.Rows.size() != table.Rows.size()) {
        std::abort();
    }
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
        if (again.Rows[r].Fields != table.Rows[r].Fields) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.byte();
    const CsvTable table =
        mode % 4 == 0 ? ReadCsv(input.rest()) : ReadCsv(input.rest(), kSeparators[mode % 4 - 1]);
    if (!table.Rows.empty()) {
        const ReloadCsvMapping mapping = MatchReloadCsvHeader(table.Rows[0].Fields);
        ReloadCsvReadOptions options;
        options.DecimalComma = table.Separator != ',';
        for (std::size_t r = 1; r < table.Rows.size(); ++r) {
            const ReloadCsvRow row = ReadReloadCsvRow(table.Rows[r], mapping, options);
            if (row.Reload.has_value() == !row.Reason.empty()) {
                std::abort();
            }
        }
    }
    if (!table.Error && table.Separator == ',') {
        expectSameThroughTheWriter(table);
    }
    return 0;
}

// A CSV file chosen for import: read as a table, its rows read as reloads with the columns its
// header names. What reads without an error must come back the same through the writer.

#include "core/csv_reader.h"
#include "core/csv_writer.h"
#include "core/reload_csv.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kSeparators[] = {',', ';', '\t'};

void expectSameThroughTheWriter(const cartwell::CsvTable& table) {
    std::string written;
    for (const cartwell::CsvRow& row : table.Rows) {
        for (std::size_t i = 0; i < row.Fields.size(); ++i) {
            if (i > 0) {
                written.push_back(',');
            }
            cartwell::AppendCsvField(written, row.Fields[i]);
        }
        written += cartwell::kCsvLineEnd;
    }
    // A first field that itself starts with a BOM loses it on reading, as any reader does.
    if (written.rfind("\xEF\xBB\xBF", 0) == 0) {
        return;
    }
    const cartwell::CsvTable again = cartwell::ReadCsv(written, ',');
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

/*
 * Checks reload records going into and out of CSV: header cells become a mapping from field to
 * column, the mapping and one parsed row become either a record or a reason, and records that were
 * written are read back along the same path. The reading tests go through readRow, so a case there
 * is just a list of cells in the column order of sixColumns. The export test changes the shared
 * decimal separator while it writes, and has to put it back before anything can end the test
 * early.
 */
#include "core/csv_reader.h"
#include "core/format_settings.h"
#include "core/reload_csv.h"
#include "support/temp_home.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// The mapping is indexed by field and holds column numbers, so the enumerators are turned into
// indexes here.
constexpr std::size_t kCaliber = static_cast<std::size_t>(ReloadCsvField::Caliber);
constexpr std::size_t kGrains = static_cast<std::size_t>(ReloadCsvField::Grains);
constexpr std::size_t kDate = static_cast<std::size_t>(ReloadCsvField::ReloadDate);
constexpr std::size_t kQuantity = static_cast<std::size_t>(ReloadCsvField::Quantity);
constexpr std::size_t kTimes = static_cast<std::size_t>(ReloadCsvField::ReloadNum);
constexpr std::size_t kNotes = static_cast<std::size_t>(ReloadCsvField::Notes);

// Columns: Caliber, Grains, Date, Quantity, Times Reloaded, Notes.
ReloadCsvMapping sixColumns() {
    ReloadCsvMapping mapping;
    // A field without a column holds -1. The fill comes first so that fields not set below do not
    // point at a column.
    mapping.fill(-1);
    mapping[kCaliber] = 0;
    mapping[kGrains] = 1;
    mapping[kDate] = 2;
    mapping[kQuantity] = 3;
    mapping[kTimes] = 4;
    mapping[kNotes] = 5;
    return mapping;
}

// The row gets line number 7 so that a test can see it carried through to the result. Cells beyond
// those given are simply not in the row, although the mapping still points at them.
ReloadCsvRow readRow(std::vector<std::string> fields, ReloadCsvReadOptions options = {}) {
    return ReadReloadCsvRow(CsvRow{7, std::move(fields)}, sixColumns(), options);
}

TEST(ReloadCsvTest, HeaderCellsMatchCaptionsOrFieldNamesWhateverTheCaseAndSpaces) {
    // The expected values are positions in this list, counted from 0. "TimesReloaded" at 5 is the
    // caption "Times Reloaded" without its space, and "?" belongs to no field and must not upset
    // the others.
    const ReloadCsvMapping mapping =
        MatchReloadCsvHeader({"id", "LOAD (GRAINS)", "shell case", "Caliber", "caliber",
                              "TimesReloaded", "endUser", "?"});
    EXPECT_EQ(mapping[kGrains], 1);
    EXPECT_EQ(mapping[static_cast<std::size_t>(ReloadCsvField::ShellCase)], 2);
    EXPECT_EQ(mapping[kCaliber], 3); // the first of two
    EXPECT_EQ(mapping[kTimes], 5);
    EXPECT_EQ(mapping[static_cast<std::size_t>(ReloadCsvField::EndUser)], 6);
    EXPECT_EQ(mapping[kDate], -1);
    EXPECT_EQ(mapping[static_cast<std::size_t>(ReloadCsvField::Notes)], -1);
}

TEST(ReloadCsvTest, ReadsTheValuesAsTheyWillBeStored) {
    const ReloadCsvRow row = readRow({".308 Win", " 42.55 ", "2024-03-09", "50", "-3", "a\r\nb"});
    ASSERT_TRUE(row.Reload) << row.Reason;
    EXPECT_EQ(row.Line, 7u);
    EXPECT_EQ(row.Reload->Caliber, ".308 Win");
    // Amounts are whole numbers of ten-thousandths: 42.55 becomes 425500, and the spaces around
    // the cell do not count.
    EXPECT_EQ(row.Reload->Grains.scaled, 425500);
    EXPECT_EQ(row.Reload->ReloadDateText(), "2024-03-09");
    EXPECT_EQ(row.Reload->Quantity, 50);
    EXPECT_EQ(row.Reload->ReloadNum, -3);
    EXPECT_EQ(row.Reload->Notes, "a\nb"); // as the editor keeps line breaks
    // sixColumns maps no ID, so the record keeps 0.
    EXPECT_EQ(row.Reload->ID, 0);

    // Empty cells and cells past the row's end are zero and empty.
    const ReloadCsvRow shortRow = readRow({"9mm Luger"});
    ASSERT_TRUE(shortRow.Reload) << shortRow.Reason;
    EXPECT_EQ(shortRow.Reload->Grains.scaled, 0);
    EXPECT_EQ(shortRow.Reload->Quantity, 0);
    EXPECT_EQ(shortRow.Reload->ReloadDate, 0);
}

TEST(ReloadCsvTest, RowsThatCannotBeReadSayWhy) {
    // Each reason names the column by its caption and quotes a bad number or date as it stood. The
    // two count columns take the 32-bit range, so 2147483648 and -2147483649 are each one past an
    // end. The byte E9 opens a longer UTF-8 sequence that never follows, and the text with a zero
    // byte needs its length given, or the string would end at "a".
    const struct {
        std::vector<std::string> fields;
        std::string reason;
    } cases[] = {
        {{"", "1"}, "missing caliber"},
        {{"  ", "1"}, "missing caliber"},
        {{"x", "4.5gr"}, "bad number in Load (Grains): \"4.5gr\""},
        {{"x", "4,5"}, "bad number in Load (Grains): \"4,5\""},
        {{"x", "1", "2024-02-30"}, "bad date in Reload Date: \"2024-02-30\""},
        {{"x", "1", "yesterday"}, "bad date in Reload Date: \"yesterday\""},
        {{"x", "1", "2024-01-01 25:00"}, "bad date in Reload Date: \"2024-01-01 25:00\""},
        {{"x", "1", "", "2147483648"}, "bad number in Quantity: \"2147483648\""},
        {{"x", "1", "", "12.0"}, "bad number in Quantity: \"12.0\""},
        {{"x", "1", "", "", "-2147483649"}, "bad number in Times Reloaded: \"-2147483649\""},
        {{"x", "1", "", "", "", "caf\xE9"}, "not UTF-8 text in Notes"},
        {{std::string("a\0b", 3)}, "not UTF-8 text in Caliber"},
    };
    for (const auto& c : cases) {
        const ReloadCsvRow row = readRow(c.fields);
        EXPECT_FALSE(row.Reload) << c.reason;
        EXPECT_EQ(row.Reason, c.reason);
    }
}

TEST(ReloadCsvTest, NumbersAndDatesAtTheirLimits) {
    const ReloadCsvRow extremes =
        readRow({"x", "+0.00005", "2024-02-29T23:59:58", "2147483647", "-2147483648"});
    ASSERT_TRUE(extremes.Reload) << extremes.Reason;
    // 0.00005 is half of the smallest unit, 0.0001, and rounds up to one unit; the leading plus is
    // accepted.
    EXPECT_EQ(extremes.Reload->Grains.scaled, 1);
    EXPECT_EQ(extremes.Reload->Quantity, 2147483647);
    EXPECT_EQ(extremes.Reload->ReloadNum, -2147483648LL);
    EXPECT_EQ(TimeLogToDateTimeText(extremes.Reload->ReloadDate, ":"), "2024-02-29 23:59:58");

    // With a decimal comma "4,5" is 4.5, which the default options refuse. Dates in a local form
    // are left to the callback, which answers nullopt for text it does not know.
    ReloadCsvReadOptions semicolons;
    semicolons.DecimalComma = true;
    semicolons.LocalDate = [](std::string_view text) -> std::optional<DateTimeParts> {
        if (text == "09.03.24") {
            return DateTimeParts{2024, 3, 9, 0, 0, 0};
        }
        return std::nullopt;
    };
    const ReloadCsvRow local = readRow({"x", "4,5", "09.03.24"}, semicolons);
    ASSERT_TRUE(local.Reload) << local.Reason;
    EXPECT_EQ(local.Reload->Grains.scaled, 45000);
    EXPECT_EQ(local.Reload->ReloadDateText(), "2024-03-09");
    // A point after the comma is not taken as a thousands group with decimals; the cell is refused
    // rather than guessed at.
    EXPECT_EQ(readRow({"x", "1,234.5"}, semicolons).Reason,
              "bad number in Load (Grains): \"1,234.5\"");
}

TEST(ReloadCsvTest, EveryFieldHasACaptionAndANameOfTheRecord) {
    // Ties the field table to two other lists: the caption must find a cell for export, and the
    // name must be one of the record's own fields. An entry added to the table without both fails
    // here.
    for (const ReloadCsvFieldInfo& info : ReloadCsvFields()) {
        EXPECT_NE(ReloadCsvCellFor(info.Caption), nullptr) << info.Caption;
        bool named = false;
        for (const auto& field : TOrmReload::Fields()) {
            named = named || field.name == info.Name;
        }
        EXPECT_TRUE(named) << info.Name;
    }
}

TEST(ReloadCsvTest, WritesTheColumnsAndRowsAsAskedAndReadsThemBack) {
    TOrmReloadObjArray records;
    for (int i = 0; i < 3; ++i) {
        auto reload = std::make_unique<TOrmReload>();
        reload->ID = 10 + i;
        reload->Caliber = i == 1 ? "6.5, \"Creedmoor\"" : ".223 Rem";
        // The scaled values -5 and 425000 are written as -0.0005 and 42.5, so zeros at the end are
        // dropped.
        reload->Grains = Currency{i == 2 ? -5 : 425000};
        reload->ReloadDate = PartsToTimeLog({2024, 3, 9 + i, 0, 0, 0});
        reload->EditedOn = PartsToTimeLog({2025, 1, 2, 8, 0, 5});
        reload->Notes = "two\nlines";
        records.push_back(std::move(reload));
    }
    std::vector<ReloadCsvColumn> columns;
    for (const char* caption :
         {"Caliber", "ID", "Load (Grains)", "Reload Date", "Edited On", "Notes"}) {
        columns.push_back({caption, ReloadCsvCellFor(caption)});
    }
    // These are indexes into records in the order wanted: record 2 is written first, then record
    // 1, and record 0 is left out.
    const std::vector<std::uint32_t> rows = {2, 1};
    test::TempDir dir;
    const std::string path = (dir.path() / "out.csv").string();
    const std::string separator = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = ","; // amounts keep their point
    std::string error;
    const bool written = WriteReloadsCsv(path, records, rows, columns, &error);
    // This stands before the assertion because a failed ASSERT returns at once and would leave the
    // comma set for later tests.
    FormatSettings().DecimalSeparator = separator;
    ASSERT_TRUE(written) << error;
    // Binary mode keeps the CR LF row ends and the bare line feed inside the notes as they are on
    // disk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(
        bytes.str(),
        "Caliber,ID,Load (Grains),Reload Date,Edited On,Notes\r\n"
        ".223 Rem,12,-0.0005,2024-03-11,2025-01-02 08:00:05,\"two\nlines\"\r\n"
        "\"6.5, \"\"Creedmoor\"\"\",11,42.5,2024-03-10,2025-01-02 08:00:05,\"two\nlines\"\r\n");

    const CsvTable table = ReadCsv(bytes.str());
    ASSERT_EQ(table.Rows.size(), 3u);
    const ReloadCsvMapping mapping = MatchReloadCsvHeader(table.Rows[0].Fields);
    // Row 0 is the header and row 1 is record 2, so row 2 is record 1, the one whose caliber holds
    // a comma and quotes.
    const ReloadCsvRow back = ReadReloadCsvRow(table.Rows[2], mapping, {});
    ASSERT_TRUE(back.Reload) << back.Reason;
    EXPECT_EQ(back.Reload->Caliber, records[1]->Caliber);
    EXPECT_EQ(back.Reload->Grains, records[1]->Grains);
    EXPECT_EQ(back.Reload->ReloadDate, records[1]->ReloadDate);
    EXPECT_EQ(back.Reload->Notes, records[1]->Notes);
}

// More rows than one batch of the writer and not a multiple of its parts: every row once, in the
// order asked for.
TEST(ReloadCsvTest, ManyRowsComeOutWholeAndInOrder) {
    constexpr std::uint32_t kCount = 70001;
    TOrmReloadObjArray records;
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        auto reload = std::make_unique<TOrmReload>();
        reload->ID = i;
        // One note in seven holds a comma and needs quotes, so rows differ in form as well as in
        // length.
        reload->Notes = i % 7 == 0 ? "a, b" : "n";
        records.push_back(std::move(reload));
        // The largest product, 70000 * 7919 = 554330000, fits 32 bits, so nothing wraps before the
        // remainder. Row 1 asks for record 7919 and row 9 for 71271 - 70001 = 1270.
        rows.push_back((i * 7919) % kCount); // a permutation: 7919 is prime to kCount
    }
    const std::vector<ReloadCsvColumn> columns = {{"ID", ReloadCsvCellFor("ID")},
                                                  {"Notes", ReloadCsvCellFor("Notes")}};
    test::TempDir dir;
    const std::string path = (dir.path() / "many.csv").string();
    std::string error;
    ASSERT_TRUE(WriteReloadsCsv(path, records, rows, columns, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const CsvTable table = ReadCsv(bytes.str());
    ASSERT_FALSE(table.Error);
    ASSERT_EQ(table.Rows.size(), kCount + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string> expected = {std::to_string(rows[i]),
                                                   rows[i] % 7 == 0 ? "a, b" : "n"};
        // The header shifts the rows by one. ASSERT stops at the first wrong row instead of
        // reporting thousands that follow from it.
        ASSERT_EQ(table.Rows[i + 1].Fields, expected) << i;
    }
}

} // namespace
} // namespace cartwell

/*
 * Checks CSV writing, reading and the file replacement that exports rely on. Text goes from
 * CsvWriter through a ReplacingFile to disk and back through ReadCsv, and the round trip ties the
 * two halves together. Fields are added one by one and closed by EndRow; Finish then has to come
 * before Commit, which puts the new file in place of the old. Reading yields rows with their
 * starting lines, the separator used and, for broken quotes, an error beside the rows read so far.
 */
#include "core/csv_reader.h"
#include "core/csv_writer.h"
#include "support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fieldsOf(const CsvTable& table) {
    Rows rows;
    for (const CsvRow& row : table.Rows) {
        rows.push_back(row.Fields);
    }
    return rows;
}

// Binary mode keeps \r\n as it is on platforms that translate line ends. A file that can't be
// opened gives an empty string, not an error.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(CsvWriterTest, QuotesExactlyTheFieldsThatNeedIt) {
    // A comma, quote, CR or LF brings on quoting; semicolons, tabs and outer spaces don't. Inner
    // quotes are doubled, so a field of one quote becomes four characters.
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        {"semi;colon\ttab", "semi;colon\ttab"},
        {" spaces kept ", " spaces kept "},
        {"Zoë, Jürgen", "\"Zoë, Jürgen\""},
    };
    for (const auto& c : cases) {
        // Starting from "x" shows that the field is appended and what was there is kept.
        std::string out = "x";
        AppendCsvField(out, c.field);
        EXPECT_EQ(out, "x" + c.written) << c.field;
    }
}

TEST(CsvReaderTest, ReadsTheFormsFilesComeIn) {
    // A final line end adds no row, but a blank line in the middle is a row with one empty field.
    // The byte order mark is dropped from the first field; its literal is split because the C of
    // Caliber is a hex digit and would be read into the escape.
    const struct {
        std::string bytes;
        Rows rows;
    } cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"\"a,b\",c\r\n", {{"a,b", "c"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"\"two\r\nlines\",x\r\ny,z", {{"two\r\nlines", "x"}, {"y", "z"}}},
        {"\"\",,\r\n", {{"", "", ""}}},
        {"a,\r\n\r\nb", {{"a", ""}, {""}, {"b"}}},
        {"\xEF\xBB\xBF"
         "Caliber,Powder\r\n",
         {{"Caliber", "Powder"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const CsvTable table = ReadCsv(c.bytes, ',');
        EXPECT_FALSE(table.Error) << c.bytes;
        EXPECT_EQ(fieldsOf(table), c.rows) << c.bytes;
    }
}

TEST(CsvReaderTest, RowsKnowTheLineTheyStartOn) {
    const CsvTable table = ReadCsv("h1,h2\r\n\"multi\nline\nnote\",2\r\nlast,3\r\n");
    ASSERT_EQ(table.Rows.size(), 3u);
    EXPECT_EQ(table.Rows[0].Line, 1u);
    EXPECT_EQ(table.Rows[1].Line, 2u);
    EXPECT_EQ(table.Rows[2].Line, 5u);
}

TEST(CsvReaderTest, DetectsTheSeparatorFromTheHeaderLine) {
    // The first case has two commas in the header and four semicolons below it, and the comma
    // wins: data rows have no say. With no separator found, the comma is the default.
    const struct {
        std::string bytes;
        char separator;
    } cases[] = {
        {"Caliber,Powder,Grains\r\n1;2;3;4;5\r\n", ','},
        {"Caliber;Powder;Grains\r\n4,5;x;y\r\n", ';'},
        {"Caliber\tPowder\r\n", '\t'},
        {"\xEF\xBB\xBF"
         "a;b\r\n",
         ';'},
        {"\"a,b,c\";d\r\n", ';'}, // commas inside quotes do not count
        {"single\r\n", ','},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectCsvSeparator(c.bytes), c.separator) << c.bytes;
        EXPECT_EQ(ReadCsv(c.bytes).Separator, c.separator) << c.bytes;
    }
    EXPECT_EQ(fieldsOf(ReadCsv("a;b\r\n4,5;\"x;y\"\r\n")), (Rows{{"a", "b"}, {"4,5", "x;y"}}));
}

TEST(CsvReaderTest, BrokenQuotesEndTheReadingWithTheirLine) {
    const struct {
        std::string bytes;
        std::size_t rowsBefore;
        std::size_t line;
    } cases[] = {
        {"a,b\r\n1,2\r\n\"never closed,3\r\nmore\r\n", 2, 3},
        {"a,b\r\n\"line\nbreak\",\"open\r\n", 1, 3},
        {"a,b\r\n\"closed\"x,2\r\n", 1, 2},
    };
    for (const auto& c : cases) {
        const CsvTable table = ReadCsv(c.bytes, ',');
        ASSERT_TRUE(table.Error) << c.bytes;
        EXPECT_EQ(table.Error->Line, c.line) << c.bytes;
        EXPECT_EQ(table.Rows.size(), c.rowsBefore) << c.bytes;
    }
}

TEST(CsvRoundTripTest, WhatTheWriterWritesTheReaderReadsBack) {
    // Rows may differ in length. The strings with zero bytes are given an explicit length, as a
    // plain literal would end at the first zero. The 40 z's are longer than the 16-byte block set
    // below.
    const Rows rows = {
        {"Caliber", "Notes", "Grains"},
        {".308 Win", "first line\r\nsecond \"quoted\" line", "42.5"},
        {"", ",", "\""},
        {"9mm Luger", "Zoë\nJürgen", ""},
        {"first, quoted", "x", "y"},
        // The writer keeps a zero byte in place of each comma until the row ends.
        {std::string("nul\0inside", 10), "plain", "has,comma", std::string(1, '\0')},
        {std::string(1, '\0'), std::string(40, 'z'), "tail"},
    };
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "rows.csv";
    ReplacingFile file(path.string());
    ASSERT_TRUE(file.valid());
    CsvWriter writer(file, 16); // small blocks: several writes
    for (const auto& row : rows) {
        for (const std::string& field : row) {
            writer.Field(field);
        }
        writer.EndRow();
    }
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(file.Commit());
    const std::string bytes = contentOf(path);
    // Compares raw bytes, since the reader also accepts a bare \n and would not show a wrong line
    // end. The header is 20 characters plus \r\n.
    EXPECT_EQ(bytes.substr(0, 22), "Caliber,Notes,Grains\r\n");
    const CsvTable table = ReadCsv(bytes);
    EXPECT_FALSE(table.Error);
    EXPECT_EQ(fieldsOf(table), rows);
}

TEST(ReplacingFileTest, TheOldFileStaysUntilTheNewOneIsComplete) {
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "reloads.csv";
    // The unnamed stream is destroyed at the end of the statement, so "old" is on disk before the
    // next step.
    std::ofstream(path) << "old";
    {
        // The inner block matters: the destructor at its end discards the uncommitted text.
        ReplacingFile file(path.string());
        ASSERT_TRUE(file.write("half of the new"));
        EXPECT_EQ(contentOf(path), "old");
        // Not committed: as if the export failed half-way.
    }
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1); // the temporary file went with the object
    {
        ReplacingFile file(path.string());
        ASSERT_TRUE(file.write("new"));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(contentOf(path), "new");
}

TEST(ReplacingFileTest, AFolderThatIsNotThereSaysWhy) {
    test::TempDir dir;
    // The parent folder is never created. Opening fails without throwing, later calls return
    // false, and the reason stays readable through Error.
    ReplacingFile file((dir.path() / "missing" / "reloads.csv").string());
    EXPECT_FALSE(file.valid());
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(file.Error().empty());
}

} // namespace
} // namespace cartwell

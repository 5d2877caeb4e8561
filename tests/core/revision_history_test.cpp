/*
 * Tests the binary form of a commit history from two sides. Helpers lay out an expected stream
 * byte by byte without calling the encoder, so decoder and encoder are each held against the same
 * independent bytes and a shared mistake can't cancel out. Further cases cut, damage and overfill
 * that stream, or feed zero-separated log text to the parser that makes rows from it. Outside
 * Windows, the tests also read the stream the build wrote, then run the build's step on a
 * temporary repository, and compare the rows with what git itself prints for the same commits.
 */
#include "core/platform.h"
#include "core/revision_history.h"
#include "support/temp_home.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {

// Googletest finds this by argument-dependent lookup, so it has to stay in cartwell itself,
// outside the unnamed namespace below. Numbers are not padded: a failure shows 2026-3-1 2:0:0.
inline void PrintTo(const DateTimeParts& p, std::ostream* out) {
    *out << p.year << '-' << p.month << '-' << p.day << ' ' << p.hour << ':' << p.minute << ':'
         << p.second;
}

namespace {

namespace fs = std::filesystem;

// Shifting instead of copying memory gives the low byte first on any host: 352 is 0x160 and
// becomes 60 01 00 00. The cast keeps the low eight bits of each shifted value.
void putLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

// Overwrites in place, so the length stays the same as long as offset plus bytes.size() lies
// within the image. Past that the string would grow and shift whatever follows; an offset beyond
// the end throws.
void putAt(std::string& image, std::size_t offset, std::string_view bytes) {
    image.replace(offset, bytes.size(), bytes);
}

// The bits are copied out with memcpy because reading a double through an integer pointer is
// undefined, then written low byte first like putLe32.
std::string doubleBytes(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>(bits >> (8 * i)));
    }
    return bytes;
}

// Builds the head of the stream: a marker, the field count, then for each field its name length,
// name, size, type and a zero. The damage cases below rely on this order: the first name length is
// at 8, the name itself at 12, and the size of Notes 12 bytes before the end.
std::string fieldDefinitions() {
    std::string out;
    putLe32(out, 1);
    putLe32(out, 5);
    const std::pair<std::string_view, std::array<std::uint32_t, 2>> fields[] = {
        {"Hash", {20, 1}},
        {"Rev", {6, 1}},
        {"Author", {50, 1}},
        {"DateTime", {0, 11}},
        {"Notes", {255, 1}}};
    for (const auto& [name, sizeAndType] : fields) {
        putLe32(out, static_cast<std::uint32_t>(name.size()));
        out.append(name);
        putLe32(out, sizeAndType[0]);
        putLe32(out, sizeAndType[1]);
        putLe32(out, 0);
    }
    return out;
}

// Appends to the field definitions a marker, the size of the rows in bytes rather than their
// number (two rows give 704), the images and a closing zero. Each image must be exactly 352 bytes
// for that size to be true.
std::string streamOf(const std::vector<std::string>& images) {
    std::string out = fieldDefinitions();
    putLe32(out, 2);
    putLe32(out, static_cast<std::uint32_t>(images.size() * 352));
    for (const std::string& image : images) {
        out += image;
    }
    putLe32(out, 0);
    return out;
}

// 2026-03-01 02:00 as days after 1899-12-30, counted independently of the code under test.
double spelledOutMs(int year, unsigned month, unsigned day, int hour, int minute) {
    using namespace std::chrono;
    // Calendar arithmetic from the standard library gives the day count, so the expected value
    // does not depend on RevisionDateToMs.
    const sys_days date =
        std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
    const sys_days base = std::chrono::year{1899} / December / std::chrono::day{30};
    const auto d = (date - base).count();
    // For 2026-03-01 02:00, d is 46082, so the day number is 739676 and the result 63908013600000.
    // That is far below 2 to the 53rd, so the double is exact and the tests can compare with plain
    // equality.
    return (static_cast<double>(d) + 693594) * 86400000.0 + (hour * 60 + minute) * 60000.0;
}

// A row image laid out by hand at the documented offsets.
std::string handMadeImage(std::uint32_t position, std::string_view hash, std::string_view rev,
                          std::string_view author, double ms, std::string_view notes) {
    // Zero filling supplies the 0 byte after every text and the unused tail of each field. Texts
    // take their size plus one byte: Hash 1 to 21, Rev 22 to 28, Author 29 to 79, then the date at
    // 80 to 87 and Notes at 88 to 343.
    std::string image(352, '\0');
    // One bit per field, lowest first in the order of fieldDefinitions; 0x1F says that all five
    // are present.
    image[0] = 0x1F;
    putAt(image, 1, hash);
    putAt(image, 22, rev);
    putAt(image, 29, author);
    putAt(image, 80, doubleBytes(ms));
    putAt(image, 88, notes);
    // The row's position, counted from 0, fills four of the last eight bytes; the other four stay
    // zero.
    std::string bookkeeping;
    putLe32(bookkeeping, position);
    putAt(image, 344, bookkeeping);
    return image;
}

// The space after the seven hash digits is part of the stored value. These two rows and
// handMadeImages describe the same data and must be changed together.
const RevisionRow kNewest{"9c41d0e ", "7", "J. Fenby", DateTimeParts{2026, 3, 1, 2, 0, 0},
                          "Caliber column added to the reload list"};
const RevisionRow kOlder{"0a1b2c3 ", "6", "M. Olsen", DateTimeParts{1999, 12, 31, 23, 59, 0},
                         "First reload page"};

std::vector<std::string> handMadeImages() {
    return {handMadeImage(0, "9c41d0e ", "7", "J. Fenby", spelledOutMs(2026, 3, 1, 2, 0),
                          "Caliber column added to the reload list"),
            handMadeImage(1, "0a1b2c3 ", "6", "M. Olsen", spelledOutMs(1999, 12, 31, 23, 59),
                          "First reload page")};
}

// Day one is 0001-01-01 and is worth 86400000, not 0, so values below one full day stand for no
// date.
TEST(RevisionHistoryTest, DatesCountMillisecondsFromDayOneOfYearOne) {
    EXPECT_EQ(RevisionDateToMs(DateTimeParts{1899, 12, 30, 0, 0, 0}), 693594.0 * 86400000.0);
    EXPECT_EQ(RevisionDateToMs(DateTimeParts{1, 1, 1, 0, 0, 0}), 86400000.0);
    EXPECT_EQ(RevisionDateToMs(DateTimeParts{2026, 3, 1, 2, 0, 0}), spelledOutMs(2026, 3, 1, 2, 0));
    // The round trip covers both ends of the accepted range and a leap day in 1600, a century year
    // that has one because it divides by 400.
    for (const DateTimeParts& parts :
         {DateTimeParts{1, 1, 1, 0, 0, 0}, DateTimeParts{1600, 2, 29, 12, 30, 1},
          DateTimeParts{2026, 3, 1, 2, 0, 0}, DateTimeParts{9999, 12, 31, 23, 59, 59}}) {
        EXPECT_EQ(RevisionDateFromMs(RevisionDateToMs(parts)), parts);
    }
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    // 86399999 is one millisecond short of the first valid date, and the last value is 10000-01-01
    // 00:00:00, one second past the last. NaN needs its own case because it compares false with
    // both limits.
    for (const double outside :
         {0.0, 86399999.0, -1.0, kNaN, kInf, -kInf,
          RevisionDateToMs(DateTimeParts{9999, 12, 31, 23, 59, 59}) + 1000.0}) {
        EXPECT_FALSE(RevisionDateFromMs(outside).has_value()) << outside;
    }
}

TEST(RevisionHistoryTest, HandMadeStreamReadsAtTheDocumentedOffsets) {
    const std::string stream = streamOf(handMadeImages());
    const RevisionHistory history = DecodeRevisionHistory(stream);
    ASSERT_EQ(history.error, "");
    ASSERT_EQ(history.rows.size(), 2u);
    EXPECT_EQ(history.rows[0], kNewest);
    EXPECT_EQ(history.rows[1], kOlder);
}

// Needs the encoder to match to the byte, including the zero padding and the position at the end
// of each row, which the decoding test above does not look at.
TEST(RevisionHistoryTest, WriterProducesTheHandMadeBytes) {
    const RevisionRow rows[] = {kNewest, kOlder};
    EXPECT_EQ(EncodeRevisionHistory(rows), streamOf(handMadeImages()));
}

TEST(RevisionHistoryTest, BytesAfterATextsEndAndAbsentFieldsMeanNothing) {
    std::vector<std::string> images = handMadeImages();
    // The hash has eight characters at 1 to 8 and its 0 byte at 9, so the junk starts at 10 and
    // ends at 19, inside the field. The notes are 39 bytes long, so their junk likewise starts
    // just after the 0 byte.
    putAt(images[0], 1 + 9, "junk after"); // within its 21 bytes, after the 0 byte
    putAt(images[0], 88 + 40, "more junk");
    // Leaves 0x13: Hash, Rev and Notes. The author's bytes stay in the image and the date becomes
    // NaN, yet the row must decode, because a field whose bit is clear is not looked at. With the
    // bit set, the same NaN is refused in DamagedStreamsAreRejected.
    images[1][0] = 0x1F & ~(1 << 3) & ~(1 << 2); // no author, no date
    putAt(images[1], 80, doubleBytes(std::numeric_limits<double>::quiet_NaN()));
    const RevisionHistory history = DecodeRevisionHistory(streamOf(images));
    ASSERT_EQ(history.error, "");
    ASSERT_EQ(history.rows.size(), 2u);
    EXPECT_EQ(history.rows[0], kNewest);
    RevisionRow undated = kOlder;
    undated.Author.clear();
    undated.DateTime.reset();
    EXPECT_EQ(history.rows[1], undated);
}

// An empty table is still a full stream, with field definitions, a row size of 0 and the end
// marker; it is not an empty string.
TEST(RevisionHistoryTest, EmptyTableHasNoRows) {
    const std::string stream = EncodeRevisionHistory({});
    EXPECT_EQ(stream, streamOf({}));
    const RevisionHistory history = DecodeRevisionHistory(stream);
    EXPECT_EQ(history.error, "");
    EXPECT_TRUE(history.rows.empty());
}

TEST(RevisionHistoryTest, LongTextsAreCutToTheirFieldOnACharacterBoundary) {
    RevisionRow row = kNewest;
    // The limit of 50 falls between the two bytes of the last character, so the whole character
    // goes and 49 bytes remain.
    row.Author = std::string(49, 'a') + "\xC3\xA9"; // "é" would end at byte 51
    // The three-byte character would take bytes 255 to 257 against a limit of 255, so the cut
    // falls back to 254. The tail after it must not be pulled in to fill the gap.
    row.Notes = std::string(254, 'n') + "\xE2\x82\xAC" + "tail";
    row.Rev = "1234567";
    const RevisionRow rows[] = {row};
    const RevisionHistory history = DecodeRevisionHistory(EncodeRevisionHistory(rows));
    ASSERT_EQ(history.error, "");
    ASSERT_EQ(history.rows.size(), 1u);
    EXPECT_EQ(history.rows[0].Author, std::string(49, 'a'));
    EXPECT_EQ(history.rows[0].Notes, std::string(254, 'n'));
    EXPECT_EQ(history.rows[0].Rev, "123456");
}

TEST(RevisionHistoryTest, StreamCutAnywhereIsRejected) {
    const std::string stream = streamOf(handMadeImages());
    // Tries every shorter length, including cuts that fall exactly between two rows or just before
    // the end marker, where what is left looks well formed. A failed decode must also hand back no
    // rows, not the ones read so far.
    for (std::size_t length = 0; length < stream.size(); ++length) {
        const RevisionHistory history = DecodeRevisionHistory(stream.substr(0, length));
        EXPECT_NE(history.error, "") << length;
        EXPECT_TRUE(history.rows.empty()) << length;
    }
}

TEST(RevisionHistoryTest, DamagedStreamsAreRejected) {
    const std::string good = streamOf(handMadeImages());
    // Offsets are taken from the size of the definitions, so they follow along if a field is added
    // or renamed.
    const std::size_t header = fieldDefinitions().size();
    const std::size_t countAt = header + 4;
    const std::size_t firstRow = header + 8;
    const auto le32 = [](std::uint32_t value) {
        std::string bytes;
        putLe32(bytes, value);
        return bytes;
    };
    // Damages a fresh copy each time, so every case differs from a valid stream in one place and
    // an error can be put down to that place.
    const auto with = [&good](std::size_t offset, std::string_view bytes) {
        std::string damaged = good;
        putAt(damaged, offset, bytes);
        return damaged;
    };
    struct Case {
        const char* what;
        std::string stream;
    };
    // The largest whole-row count is 4294967072: it passes a check for multiples of 352 but
    // reaches far past the end, so the size has to be compared with the bytes left. The texts
    // without a 0 byte fill their fields completely, 21 and 256 bytes, and 0x3F sets one bit more
    // than there are fields.
    const Case cases[] = {
        {"count of three rows over two", with(countAt, le32(3 * 352))},
        {"largest whole-row count", with(countAt, le32(0xFFFFFFFFu / 352 * 352))},
        {"count not a whole row", with(countAt, le32(353))},
        {"count all ones", with(countAt, le32(0xFFFFFFFFu))},
        {"fields marker", with(0, le32(3))},
        {"six fields", with(4, le32(6))},
        {"field name length past the end", with(8, le32(0xFFFFFFF0u))},
        {"field renamed", with(12, "Hush")},
        {"notes size", with(header - 12, le32(256))},
        {"rows marker", with(header, le32(3))},
        {"hash without its 0 byte", with(firstRow + 1, std::string(21, 'f'))},
        {"notes without its 0 byte", with(firstRow + 352 + 88, std::string(256, 'n'))},
        {"date not a number", with(firstRow + 80, doubleBytes(std::nan("")))},
        {"date before year one", with(firstRow + 80, doubleBytes(0.0))},
        {"date infinite",
         with(firstRow + 352 + 80, doubleBytes(std::numeric_limits<double>::infinity()))},
        {"flags for a sixth field", with(firstRow, "\x3F")},
        {"end marker", with(good.size() - 4, le32(7))},
        {"byte after the end", good + '\0'},
    };
    for (const Case& c : cases) {
        const RevisionHistory history = DecodeRevisionHistory(c.stream);
        EXPECT_NE(history.error, "") << c.what;
        EXPECT_TRUE(history.rows.empty()) << c.what;
    }
}

// Every field ends with a 0 byte and nothing extra separates commits, so the parser has to count
// in fours. An empty subject still adds its 0 byte, which keeps the count right.
std::string gitLogOutput(std::initializer_list<std::array<std::string_view, 4>> commits) {
    std::string out;
    for (const auto& fields : commits) {
        for (const std::string_view field : fields) {
            out.append(field);
            out.push_back('\0');
        }
    }
    return out;
}

TEST(RevisionHistoryTest, GitLogBecomesRowsNumberedFromTheOldest) {
    // The clock time is kept as written and the offset dropped: 02:00 at +02:00 stays 02:00 in the
    // row. The last commit has no subject and must still give a row.
    const std::string log = gitLogOutput({
        {"9c41d0e5b2a7f00e4cf2fc7e2d2f1b1d6e7a8b9c", "J. Fenby", "2026-03-01T02:00:00+02:00",
         "Caliber column added to the reload list"},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", "M. Olsen", "1999-12-31T23:59:00-05:00",
         "First reload page"},
        {"ffffffffffffffffffffffffffffffffffffffff", "A. Kerr", "1999-01-01T00:00:00Z", ""},
    });
    const auto rows = RevisionRowsFromGitLog(log);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 3u);
    RevisionRow newest = kNewest;
    // Numbers depend on the length of the log: with three commits the newest, which comes first,
    // gets 3 and the oldest 1.
    newest.Rev = "3";
    RevisionRow older = kOlder;
    older.Rev = "2";
    EXPECT_EQ((*rows)[0], newest);
    EXPECT_EQ((*rows)[1], older);
    EXPECT_EQ((*rows)[2],
              (RevisionRow{"fffffff ", "1", "A. Kerr", DateTimeParts{1999, 1, 1, 0, 0, 0}, ""}));
    // An empty log is a valid history without commits, so the result is an empty list and not
    // nullopt.
    EXPECT_EQ(RevisionRowsFromGitLog(""), std::vector<RevisionRow>{});
}

TEST(RevisionHistoryTest, GitLogInAnotherFormIsRefused) {
    const std::string good = gitLogOutput(
        {{"9c41d0e5b2a7f00e4cf2fc7e2d2f1b1d6e7a8b9c", "J. Fenby", "2026-03-01T02:00:00Z", "x"}});
    // The first case lacks the final 0 byte. In the second, a missing fourth field becomes an
    // empty one and substr(0, 38) drops its 0 byte (8 + 9 + 21 = 38), leaving three whole fields
    // after a good commit; the complete commit before it must not be returned alone.
    const std::string cases[] = {
        good.substr(0, good.size() - 1),
        good + gitLogOutput({{"9c41d0e", "J. Fenby", "2026-03-01T02:00:00Z"}}).substr(0, 38),
        gitLogOutput({{"9c41d0", "J. Fenby", "2026-03-01T02:00:00Z", "short hash"}}),
        gitLogOutput({{"9c41d0g", "J. Fenby", "2026-03-01T02:00:00Z", "not hex"}}),
        gitLogOutput({{"9c41d0e", "J. Fenby", "2026-02-30T02:00:00Z", "no such day"}}),
        gitLogOutput({{"9c41d0e", "J. Fenby", "2026-03-01 02:00:00", "not ISO"}}),
        gitLogOutput({{"9c41d0e", "J. Fenby", "1772330400", "seconds"}}),
    };
    for (const std::string& log : cases) {
        EXPECT_FALSE(RevisionRowsFromGitLog(log).has_value()) << log;
    }
}

#ifndef _WIN32

// A command's standard output; nothing when it fails.
std::optional<std::string> output(const std::string& command) {
    // The command goes through the shell, so callers pass every path and text through quoted.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // Appending by length keeps 0 bytes and a last block that is shorter than the buffer.
        text.append(buffer, n);
    }
    // pclose waits for the command and gives its exit status, so text already read is discarded
    // when the command fails. Trailing newlines are kept; callers cut them off.
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string git() {
    return quoted(CARTWELL_GIT_EXECUTABLE);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty lines are kept, since a commit without a subject must still count as four lines. Text
    // after the last newline is dropped.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

// Uses the layout of the first 19 characters of git's %ci, so the two can be compared as strings.
std::string dateText(const std::optional<DateTimeParts>& parts) {
    if (!parts) {
        return "(none)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts->year, parts->month,
                  parts->day, parts->hour, parts->minute, parts->second);
    return text;
}

RevisionHistory readStream(const fs::path& file) {
    const auto bytes = platform::readWholeFile(file.string(), 64 << 20);
    // A file that can't be read turns into a history with an error, so the callers' check of error
    // covers that case too.
    return bytes ? DecodeRevisionHistory(*bytes) : RevisionHistory{{}, "no stream file"};
}

// Compares every row with git's own account of the same history, read in another format.
void expectRowsMatchGitLog(const std::vector<RevisionRow>& rows, const std::string& folder,
                           const std::string& newest) {
    const auto log = output(git() + " -C " + quoted(folder) + " log --format='%H%n%an%n%ci%n%s' " +
                            quoted(newest));
    ASSERT_TRUE(log.has_value());
    const std::vector<std::string> text = lines(*log);
    // Four lines per commit, from the four parts of the format. This has to hold before the loop,
    // which indexes text by i * 4.
    ASSERT_EQ(text.size(), rows.size() * 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RevisionRow& row = rows[i];
        // Points at the hash; author, date and subject follow as commit[1] to commit[3].
        const std::string* commit = &text[i * 4];
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + commit[0]);
        EXPECT_EQ(row.Hash, commit[0].substr(0, 7) + " ");
        // Git lists the newest first, so the first of three rows must be 3 and the last 1.
        EXPECT_EQ(row.Rev, std::to_string(rows.size() - i));
        EXPECT_EQ(row.Author, commit[1].substr(0, std::min<std::size_t>(commit[1].size(), 50)));
        EXPECT_EQ(dateText(row.DateTime), commit[2].substr(0, 19));
        EXPECT_EQ(row.Notes, commit[3].substr(0, std::min<std::size_t>(commit[3].size(), 255)));
    }
}

bool ownCheckout(const std::string& folder) {
    const auto top =
        output(git() + " -C " + quoted(folder) + " rev-parse --show-toplevel 2>/dev/null");
    // Git also answers from a folder deep inside some other checkout, so its top folder must be
    // this very folder. The substr drops the newline, and canonical paths keep symbolic links from
    // making equal folders look different.
    return top && !top->empty() &&
           fs::weakly_canonical(top->substr(0, top->size() - 1)) == fs::weakly_canonical(folder);
}

TEST(RevisionHistoryBuildTest, BuildsStreamMatchesGitLogRowByRow) {
    // The stream must exist and decode even when the source has no history of its own; only its
    // rows may then be missing.
    const RevisionHistory history = readStream(CARTWELL_REVISION_HISTORY_FILE);
    ASSERT_EQ(history.error, "");
    if (std::string(CARTWELL_GIT_EXECUTABLE).empty() || !ownCheckout(CARTWELL_SOURCE_DIR)) {
        EXPECT_TRUE(history.rows.empty());
        GTEST_SKIP() << "the source is not a git checkout";
    }
    ASSERT_FALSE(history.rows.empty());
    // From the commit the build saw: commits made since then are not the build's to show.
    expectRowsMatchGitLog(history.rows, CARTWELL_SOURCE_DIR,
                          history.rows.front().Hash.substr(0, 7));
}

// The build's step on a repository of the test's own: run as the build runs it.
class RevisionHistoryStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running. No folder is made here for
        // stream_, so the step must cope with its absence.
        if (std::string(CARTWELL_GIT_EXECUTABLE).empty()) {
            GTEST_SKIP() << "git is not installed";
        }
        fs::create_directories(repo_);
        ASSERT_TRUE(
            output(git() + " -c init.defaultBranch=main init -q " + quoted(repo_.string())));
    }

    bool runStep(const fs::path& source,
                 const std::string& gitExecutable = CARTWELL_GIT_EXECUTABLE) {
        // CMake needs the -D definitions ahead of -P to make them visible to the script. An empty
        // gitExecutable still passes a defined but empty value. The result tells only whether the
        // step ended with status 0.
        return output(quoted(CARTWELL_CMAKE_COMMAND) + " -DSOURCE_DIR=" + quoted(source.string()) +
                      " -DGIT_EXECUTABLE=" + quoted(gitExecutable) + " -DWRITER=" +
                      quoted(CARTWELL_GITHIS_WRITER) + " -DOUTPUT=" + quoted(stream_.string()) +
                      " -P " + quoted(CARTWELL_REVISION_HISTORY_STEP))
            .has_value();
    }

    void commit(const std::string& author, const std::string& date, const std::string& message) {
        // Sets the committer date, the one %ci prints. The -c options replace the user's own name,
        // mail and signing settings, and --allow-empty allows a commit without files. A failed
        // assertion leaves this method only; the calling test goes on.
        ASSERT_TRUE(output("GIT_COMMITTER_DATE=" + quoted(date) + " " + git() + " -C " +
                           quoted(repo_.string()) + " -c user.name=" + quoted(author) +
                           " -c user.email=a@example.org -c commit.gpgSign=false commit -q "
                           "--allow-empty -m " +
                           quoted(message)));
    }

    std::string head() {
        const auto hash = output(git() + " -C " + quoted(repo_.string()) + " rev-parse HEAD");
        return hash ? hash->substr(0, 40) : std::string();
    }

    fs::file_time_type markOld() {
        // A year back, so that a rewrite shows as a changed time even if it follows at once.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        fs::last_write_time(stream_, old);
        return old;
    }

    test::TempDir temp_;
    // Must stay below temp_: members are initialized in order of declaration, and both paths call
    // temp_.path().
    fs::path repo_ = temp_.path() / "repo";
    fs::path stream_ = temp_.path() / "out" / "GITHIS.bin";
};

TEST_F(RevisionHistoryStepTest, RewritesTheStreamOnlyWhenHeadMoves) {
    // Runs before the first commit, when HEAD names no commit yet; the step must still succeed and
    // write a stream without rows.
    ASSERT_TRUE(runStep(repo_));
    RevisionHistory history = readStream(stream_);
    EXPECT_EQ(history.error, "");
    EXPECT_TRUE(history.rows.empty()) << "a checkout without commits";

    commit("M. Olsen", "2024-02-29T23:59:58+02:00", "First reload page");
    commit("J. Fenby \xC3\xA9", "2026-03-01T02:00:00-05:00", "Caliber column added");
    ASSERT_TRUE(runStep(repo_));
    history = readStream(stream_);
    ASSERT_EQ(history.error, "");
    ASSERT_EQ(history.rows.size(), 2u);
    EXPECT_EQ(history.rows[0].Author, "J. Fenby \xC3\xA9");
    EXPECT_EQ(history.rows[0].DateTime, (DateTimeParts{2026, 3, 1, 2, 0, 0}));
    EXPECT_EQ(history.rows[1].Notes, "First reload page");
    expectRowsMatchGitLog(history.rows, repo_.string(), head());

    // From here on the file's time tells whether the step wrote: it must stay while HEAD does, and
    // change after the third commit.
    const auto old = markOld();
    ASSERT_TRUE(runStep(repo_));
    EXPECT_EQ(fs::last_write_time(stream_), old) << "rewritten although HEAD stayed";

    commit("A. Kerr", "2026-03-02T08:15:00+00:00", "Third");
    ASSERT_TRUE(runStep(repo_));
    EXPECT_NE(fs::last_write_time(stream_), old);
    history = readStream(stream_);
    ASSERT_EQ(history.rows.size(), 3u);
    EXPECT_EQ(history.rows[0].Rev, "3");
    expectRowsMatchGitLog(history.rows, repo_.string(), head());
}

TEST_F(RevisionHistoryStepTest, SourceThatIsNotItsOwnCheckoutGetsNoRows) {
    // Gives the surrounding repository a history, so rows wrongly taken from it would show up in
    // the cases below.
    commit("M. Olsen", "2024-02-29T23:59:58+02:00", "First reload page");
    const fs::path unpacked = repo_ / "unpacked-archive";
    fs::create_directories(unpacked);
    const fs::path elsewhere = temp_.path() / "plain";
    fs::create_directories(elsewhere);
    // A folder inside a checkout, a folder outside the repository, and the repository itself with
    // no git given. In each case the step has to succeed with a valid stream that has no rows.
    for (const auto& [source, gitExecutable] :
         {std::pair{unpacked, std::string(CARTWELL_GIT_EXECUTABLE)},
          std::pair{elsewhere, std::string(CARTWELL_GIT_EXECUTABLE)},
          std::pair{repo_, std::string()}}) {
        // Without this, a stream left by the previous round could pass for this one's. In the
        // first round there is no file yet, which remove accepts.
        fs::remove(stream_);
        ASSERT_TRUE(runStep(source, gitExecutable)) << source;
        const RevisionHistory history = readStream(stream_);
        EXPECT_EQ(history.error, "") << source;
        EXPECT_TRUE(history.rows.empty()) << source;
    }
}

#endif

} // namespace
} // namespace cartwell

/*
 * Checks that a list header's column places, widths and hidden flags survive a trip through a
 * layout file, and that a file the list cannot use leaves the designed columns in place. The
 * round-trip tests rearrange one ListWindow, write it with SaveLayout, call LoadLayout on a new
 * ListWindow and compare the two through columnsOf. Two parameterized suites supply bad files: one
 * damages a file SaveLayout wrote, the other builds files by hand. The hand-built files are framed
 * around QtState bytes for format 1 or record bytes for format 2. SaveLayout and LoadLayout depend
 * on the global Config, so each test that uses them creates its TempConfig first.
 */
#include "client/listtools/header_layout.h"
#include "client/listtools/list_test_support.h"
#include "support/file_bytes.h"
#include "support/resident_memory.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDataStream>
#include <QIODevice>

namespace cartwell::test {
namespace {

constexpr std::string_view kName = "vstTest";

// What a layout must bring back: each column's place, width and visibility, by index.
struct Columns {
    std::vector<int> places;
    // Qt reports a size of 0 for a hidden section, so the width a hidden column will have when
    // shown again is not compared here; shownWidth reads that.
    std::vector<int> widths;
    std::vector<bool> hidden;
    friend bool operator==(const Columns&, const Columns&) = default;
};

Columns columnsOf(const QHeaderView* header) {
    Columns columns;
    // The loop runs over column numbers, not places, so entry i describes the same column in two
    // headers however each is ordered.
    for (int i = 0; i < header->count(); ++i) {
        columns.places.push_back(header->visualIndex(i));
        columns.widths.push_back(header->sectionSize(i));
        columns.hidden.push_back(header->isSectionHidden(i));
    }
    return columns;
}

void rearrange(QHeaderView* header) {
    // moveSection takes places for both arguments, so the column's present place is looked up
    // first.
    header->moveSection(header->visualIndex(kCaliber), 4);
    header->resizeSection(kReloadDate, 222);
    // Hiding comes after the move and the resize, so one arrangement exercises all three things a
    // layout holds.
    header->setSectionHidden(kGrains, true);
    header->setSectionHidden(kID, true);
}

TEST(HeaderLayoutTest, OrderWidthsAndHiddenColumnsComeBackInTheNextList) {
    TempConfig config;
    Columns arranged;
    {
        ListWindow list;
        rearrange(list.header());
        ClickHeader(list.header(), kPowder); // arrows are no part of a layout
        arranged = columnsOf(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    ListWindow next;
    const Columns designed = columnsOf(next.header());
    // Without this check the test could pass with a LoadLayout that does nothing, if the
    // arrangement happened to equal the design.
    ASSERT_NE(designed, arranged);
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
    // The click on Powder before the save must leave no trace: no column has an arrow image and
    // the header has no sort section, both reported as -1.
    for (int column = 0; column < kColumnCount; ++column) {
        EXPECT_EQ(next.model->ColumnImage(column), -1);
    }
    EXPECT_EQ(next.header()->sortIndicatorSection(), -1);
}

TEST(HeaderLayoutTest, WithoutConfigNothingIsWrittenOrRead) {
    TempConfig config;
    {
        ListWindow list;
        rearrange(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    const std::filesystem::path file = config.LayoutFile(kName);
    const auto written = std::filesystem::last_write_time(file);
    // Moving the global out leaves the list code without a config while the file written above
    // still exists, so the load has something it could wrongly read.
    auto kept = std::move(Config);
    ListWindow list;
    const Columns designed = columnsOf(list.header());
    LoadLayout(*list.tree, kName);
    EXPECT_EQ(columnsOf(list.header()), designed);
    // The save must report failure, and the unchanged write time below shows that the existing
    // file was not rewritten either.
    EXPECT_FALSE(SaveLayout(*list.tree, kName));
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    // The checks since the move are EXPECT, not ASSERT: a failing ASSERT would return from the
    // test and skip this line, leaving the global moved out.
    Config = std::move(kept);
}

// The layout holds the widths as the list showed them; a list in another font gets them back
// as they were, not scaled again.
TEST(HeaderLayoutTest, WidthsComeBackAsSavedInAListOfAnotherFont) {
    TempConfig config;
    Columns arranged;
    {
        // The font is set before the list is built, so the list is laid out under it; the scope
        // ends both before the larger font is set.
        AppFont font("DejaVu Sans", 9);
        ListWindow list;
        rearrange(list.header());
        arranged = columnsOf(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    AppFont font("DejaVu Sans", 16);
    ListWindow next;
    // The widths must differ before the load, so that their equality afterwards comes from the
    // file.
    ASSERT_NE(columnsOf(next.header()).widths, arranged.widths);
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
}

struct DamageCase {
    const char* name;
    // Turns a good layout file into the one the next list finds; nullopt: no file at all.
    std::function<std::optional<std::string>(std::string good)> damage;
    // GoogleTest finds this by argument lookup and prints the case's name in failure messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

// Yields a header state Qt itself would accept but without the marker, version, count and checksum
// in front. The string is built with an explicit size because the state contains zero bytes, which
// would otherwise end it early.
std::string qtStateOnly() {
    ListWindow list;
    rearrange(list.header());
    const QByteArray state = list.header()->saveState();
    return {state.constData(), static_cast<std::size_t>(state.size())};
}

// Yields a well-formed layout of a list with one column fewer, five against the six of the list
// that will load it, so the column count is what does not fit.
std::string fromFiveColumns() {
    TOrmReloadObjArray reloads = GenerateReloads(3, 1);
    std::vector<ListColumn> columns = SixReloadColumns(reloads);
    columns.pop_back();
    TRecordListModel model(std::move(columns));
    TListView tree(&model);
    tree.Header()->setSectionHidden(1, true);
    const QByteArray bytes = HeaderLayoutBytes(*tree.Header());
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

class HeaderLayoutDamageTest : public ::testing::TestWithParam<DamageCase> {};

// A layout the list cannot use leaves the designed columns, and the next save replaces it with
// one that works.
TEST_P(HeaderLayoutDamageTest, LeavesTheDesignedColumnsAndIsReplacedAtTheNextSave) {
    TempConfig config;
    const std::filesystem::path file = config.LayoutFile(kName);
    Columns arranged;
    {
        ListWindow list;
        rearrange(list.header());
        arranged = columnsOf(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    // The good bytes are read even for cases that ignore them; the cases that cut or alter a file
    // start from what SaveLayout really wrote.
    const std::optional<std::string> damaged = GetParam().damage(ReadFileBytes(file));
    // An empty string still counts as a value here, so "Empty" leaves a file of zero length while
    // "Missing" removes the file.
    if (damaged) {
        WriteFileBytes(file, *damaged);
    } else {
        std::filesystem::remove(file);
    }
    {
        ListWindow list;
        const Columns designed = columnsOf(list.header());
        LoadLayout(*list.tree, kName);
        EXPECT_EQ(columnsOf(list.header()), designed);
        // The same rearrangement is made on a list that has just refused the damaged file, so the
        // columns saved now must equal those recorded before the damage.
        rearrange(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    ListWindow next;
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, HeaderLayoutDamageTest,
    ::testing::Values(DamageCase{"Missing",
                                 [](std::string) -> std::optional<std::string> { return {}; }},
                      DamageCase{"Empty",
                                 [](std::string) -> std::optional<std::string> { return ""; }},
                      DamageCase{"Garbage",
                                 [](std::string) -> std::optional<std::string> {
                                     return "[Header]\nwidth=12\n\xff\xfe";
                                 }},
                      DamageCase{"Truncated",
                                 [](std::string good) -> std::optional<std::string> {
                                     // With six columns a file has 14 bytes of frame and 6 * 7 =
                                     // 42 of records, 56 in all; the cut leaves 28, so the payload
                                     // ends well before its stated length.
                                     return good.substr(0, good.size() / 2);
                                 }},
                      DamageCase{"OneByteChanged",
                                 [](std::string good) -> std::optional<std::string> {
                                     // In a file of 56 bytes this is byte 36, which is byte 22 of
                                     // the payload. The stored checksum stays as it was and no
                                     // longer matches.
                                     good[good.size() - 20] =
                                         static_cast<char>(good[good.size() - 20] ^ 0x5A);
                                     return good;
                                 }},
                      DamageCase{"TrailingBytes",
                                 [](std::string good) -> std::optional<std::string> {
                                     // The frame and its checksum stay intact; only the three
                                     // bytes after the payload's stated end are wrong.
                                     return good + "xyz";
                                 }},
                      DamageCase{"OtherFormatVersion",
                                 [](std::string good) -> std::optional<std::string> {
                                     // QDataStream writes big-endian by default, so bytes 4 and 5
                                     // hold the version and byte 5 is its low half: 2 becomes 3.
                                     // The checksum covers only the payload and still matches.
                                     good[5] = static_cast<char>(
                                         good[5] + 1); // the version follows the marker
                                     return good;
                                 }},
                      DamageCase{
                          "QtStateWithoutOurPrefix",
                          [](std::string) -> std::optional<std::string> { return qtStateOnly(); }},
                      DamageCase{"AnotherListsColumns",
                                 [](std::string) -> std::optional<std::string> {
                                     return fromFiveColumns();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Our frame (marker, format version, column count, checksum) around any payload.
std::string framed(quint16 version, int columnCount, const QByteArray& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version fixes how the payload's QByteArray is written: a 32-bit length followed
    // by the bytes.
    out.setVersion(QDataStream::Qt_6_0);
    // Offsets in the result: marker 0 to 3, version 4 and 5, column count 6 and 7, checksum 8 and
    // 9, payload length 10 to 13, payload from 14. Cases that patch single bytes rely on them.
    out << quint32{0x43574C48} << version << static_cast<quint16>(columnCount) << qChecksum(payload)
        << payload;
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A file as the previous version wrote it: Qt's own header state, format 1.
std::string previousFormatFile(QHeaderView* header) {
    // Qt's state includes the sort section, and the caller has clicked a column just before, so
    // the indicator is cleared first. This changes the header passed in, not just the bytes.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    return framed(1, header->count(), header->saveState());
}

// Shows the column and leaves it shown, since Qt gives 0 as the size of a hidden section. Some
// callers ignore the result and use it just to unhide a column.
int shownWidth(QHeaderView* header, int column) {
    header->setSectionHidden(column, false);
    return header->sectionSize(column);
}

TEST(HeaderLayoutTest, AHiddenColumnComesBackAtTheWidthItHadWhenShown) {
    TempConfig config;
    {
        ListWindow list;
        list.header()->resizeSection(kGrains, 151);
        list.header()->setSectionHidden(kGrains, true);
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    ListWindow next;
    LoadLayout(*next.tree, kName);
    // The column must first arrive hidden; shownWidth would hide a lost flag by showing the column
    // itself.
    ASSERT_TRUE(next.header()->isSectionHidden(kGrains));
    EXPECT_EQ(shownWidth(next.header(), kGrains), 151);
}

TEST(HeaderLayoutTest, APreviousFormatFileLoadsAndTheNextSaveWritesTheNewFormat) {
    TempConfig config;
    const std::filesystem::path file = config.LayoutFile(kName);
    Columns arranged;
    Columns shown;
    {
        ListWindow list;
        // The width is set before rearrange hides the column, so it survives only in the part of
        // Qt's state that keeps the sizes of hidden sections.
        list.header()->resizeSection(kGrains, 151);
        rearrange(list.header());
        ClickHeader(list.header(), kPowder);
        arranged = columnsOf(list.header());
        // The file must be written before the two calls below, which unhide columns and would
        // otherwise change what is saved.
        WriteFileBytes(file, previousFormatFile(list.header()));
        shownWidth(list.header(), kGrains);
        shownWidth(list.header(), kID);
        shown = columnsOf(list.header());
    }
    {
        ListWindow list;
        LoadLayout(*list.tree, kName);
        EXPECT_EQ(columnsOf(list.header()), arranged);
        // Saved while both columns are still hidden; the comparison with shown afterwards checks
        // that their hidden widths were read from the old format too.
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
        shownWidth(list.header(), kGrains);
        shownWidth(list.header(), kID);
        EXPECT_EQ(columnsOf(list.header()), shown);
    }
    const std::string rewritten = ReadFileBytes(file);
    // Guards the substr below, which needs bytes 4 and 5 and throws if the string is shorter than
    // 4.
    ASSERT_GE(rewritten.size(), 6U);
    // The explicit length of 2 is needed because the text begins with a zero byte; the pair is
    // version 2 in big-endian order.
    EXPECT_EQ(rewritten.substr(4, 2), std::string("\0\2", 2)); // the format after the marker
    ListWindow next;
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
}

// Qt's header state written field by field, so that each count can be made to lie.
struct QtState {
    std::uint32_t visualCount = kColumnCount;
    // Columns 0 and 1 trade places and the rest stay put. This order is its own inverse, so bytes
    // can write the same list for both directions and still be consistent.
    std::vector<qint32> visual = {1, 0, 2, 3, 4, 5};
    // The counts are separate from the data written after them: a case may claim over a billion
    // entries while the file still holds the usual few.
    std::uint32_t hiddenBits = kColumnCount;
    std::uint32_t hiddenSizes = 1;
    qint32 sectionCount = kColumnCount;
    std::uint32_t items = kColumnCount;
    qint32 itemWidthPx = 90;

    QByteArray bytes() const {
        QByteArray state;
        QDataStream out(&state, QIODevice::WriteOnly);
        // Qt writes its header state in this stream version, where the list and bit counts take 32
        // bits; a newer version could change their size and shift the fields behind them.
        out.setVersion(QDataStream::Qt_5_0);
        // The fields carry no tags, so their order and integer sizes must be those Qt reads. The
        // -1 here means no sort section.
        out << quint32{0xff} << qint32{0} << qint32{Qt::Horizontal} << qint32{0} << qint32{-1}
            << false;
        for (int list = 0; list < 2; ++list) { // visual place by column, then column by place
            out << visualCount;
            for (const qint32 place : visual) {
                out << place;
            }
        }
        out << hiddenBits << quint8{0x04}; // the third place hidden
        // One entry of hidden sizes: column 2 gets 70 pixels back when shown, matching the hidden
        // bit above and the zero item width below.
        out << hiddenSizes << qint32{2} << qint32{70};
        // The total length counts shown sections only: five of 90 pixels make 450.
        out << qint32{5 * 90} << sectionCount << true << true << false << false << false;
        out << qint32{0} << qint32{0} << qint32{100} << qint32{20} << qint32{0x81} << qint32{0};
        out << items;
        // The number of items written is capped at the real column count, so a huge items value
        // makes only a false claim, not a huge file.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(items, kColumnCount); ++i) {
            out << (i == 2 ? qint32{0} : itemWidthPx) << qint32{1} << qint32{0};
        }
        out << qint32{1000} << false << qint32{0} << qint32{0};
        return state;
    }
};

// Our record: place (2 bytes), width (4), hidden (1) per column.
QByteArray record(const std::vector<THeaderColumn>& columns) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const THeaderColumn& column : columns) {
        // The casts fix each record at 7 bytes. The width is signed, so a case with -5 reaches the
        // reader as a negative number, and place 65535 just fits its two bytes.
        out << static_cast<quint16>(column.Visual) << static_cast<qint32>(column.WidthPx)
            << static_cast<quint8>(column.Hidden);
    }
    return bytes;
}

// Columns in reverse order with distinct widths: column 0 is at place 5 with 60 pixels, column 1
// at place 4 with 61 and hidden, column 5 at place 0 with 65. Mixed-up columns would therefore
// show in a comparison.
std::vector<THeaderColumn> goodColumns() {
    std::vector<THeaderColumn> columns;
    for (int i = 0; i < kColumnCount; ++i) {
        columns.push_back({kColumnCount - 1 - i, 60 + i, i == 1});
    }
    return columns;
}

// The two builders above make files that load (the Qt state one is also taken by Qt itself), so
// the hostile cases below fail for what each changes. Under the previous reader, which handed
// the state to Qt, QtHugeHiddenBits crashed the program.
TEST(HeaderLayoutTest, HandBuiltFilesOfBothFormatsLoad) {
    {
        ListWindow list;
        EXPECT_TRUE(list.header()->restoreState(QtState{}.bytes()));
    }
    const auto ours = ReadHeaderLayout(
        QByteArray::fromStdString(framed(2, kColumnCount, record(goodColumns()))), kColumnCount);
    EXPECT_EQ(ours, goodColumns());
    const auto previous = ReadHeaderLayout(
        QByteArray::fromStdString(framed(1, kColumnCount, QtState{}.bytes())), kColumnCount);
    ASSERT_TRUE(previous);
    // Column 1 took place 0 in the swapped order; column 2 below is hidden and must get its 70
    // pixels from the hidden sizes, not the 0 of its item.
    EXPECT_EQ((*previous)[1], (THeaderColumn{0, 90, false}));
    EXPECT_EQ((*previous)[2], (THeaderColumn{2, 70, true}));
}

struct HostileCase {
    const char* name;
    // Called inside the running test, so the file's bytes are not built while the cases are being
    // registered.
    std::function<std::string()> file;
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

HostileCase qtState(const char* name, const std::function<void(QtState&)>& change) {
    // The change is captured by copy because the returned function runs long after the argument
    // behind the reference is gone.
    return {name, [change] {
                QtState state;
                change(state);
                return framed(1, kColumnCount, state.bytes());
            }};
}

HostileCase ourRecord(const char* name,
                      const std::function<void(std::vector<THeaderColumn>&)>& change) {
    // The columns are changed before framing, so the checksum matches and the records themselves
    // must cause the refusal. The frame keeps the list's own column count even when a case adds or
    // drops a record.
    return {name, [change] {
                std::vector<THeaderColumn> columns = goodColumns();
                change(columns);
                return framed(2, kColumnCount, record(columns));
            }};
}

class HeaderLayoutHostileTest : public ::testing::TestWithParam<HostileCase> {};

// A valid frame, checksum recomputed, around numbers made to exhaust or mislead the reader:
// read in memory bounded by the file, refused, the designed columns left.
TEST_P(HeaderLayoutHostileTest, IsRefusedInBoundedMemoryAndLeavesTheDesignedColumns) {
    TempConfig config;
    const std::string file = GetParam().file();
    WriteFileBytes(config.LayoutFile(kName), file);
    ListWindow list;
    const Columns designed = columnsOf(list.header());
    // Taken after the file and the list exist, so their memory is not charged to the reader.
    const std::size_t peakBefore = PeakResidentBytes();
    // The reader is called directly to see its refusal, then again through LoadLayout, which reads
    // the same bytes from the file.
    EXPECT_FALSE(RestoreHeaderLayout(*list.header(), QByteArray::fromStdString(file)));
    LoadLayout(*list.tree, kName);
    // The limit is 64 MiB, far below what a reader would need if it allocated for a count such as
    // 0x3FFFFFFF four-byte places, about 4 GiB.
    EXPECT_LT(PeakResidentBytes() - peakBefore, std::size_t{64} << 20);
    EXPECT_EQ(columnsOf(list.header()), designed);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HeaderLayoutHostileTest,
    ::testing::Values(
        qtState("QtHugePlaceList", [](QtState& s) { s.visualCount = 0x3FFFFFFF; }),
        qtState("QtPlaceListOfAnotherLength", [](QtState& s) { s.visualCount = 5; }),
        qtState("QtHugeHiddenBits", [](QtState& s) { s.hiddenBits = 0xFFFFFFF0; }),
        qtState("QtHugeHiddenSizes", [](QtState& s) { s.hiddenSizes = 0x7FFFFFFF; }),
        qtState("QtHugeSectionCount", [](QtState& s) { s.sectionCount = 0x7FFFFFFF; }),
        qtState("QtHugeSectionItems", [](QtState& s) { s.items = 0x3FFFFFFF; }),
        qtState("QtHugeWidth", [](QtState& s) { s.itemWidthPx = 0x7FFFFFF0; }),
        qtState("QtPlacePastTheEnd", [](QtState& s) { s.visual[0] = 1000000; }),
        qtState("QtPlaceTwice", [](QtState& s) { s.visual[0] = 0; }),
        ourRecord("HugeWidth", [](auto& c) { c[0].WidthPx = 1 << 30; }),
        ourRecord("WidthJustPastTheLimit", [](auto& c) { c[0].WidthPx = kMaxLayoutWidthPx + 1; }),
        ourRecord("ZeroWidth", [](auto& c) { c[3].WidthPx = 0; }),
        ourRecord("NegativeWidth", [](auto& c) { c[3].WidthPx = -5; }),
        ourRecord("PlaceTwice", [](auto& c) { c[0].Visual = c[1].Visual; }),
        ourRecord("PlacePastTheEnd", [](auto& c) { c[0].Visual = 65535; }),
        ourRecord("OneColumnShort", [](auto& c) { c.pop_back(); }),
        ourRecord("OneColumnMore",
                  [](auto& c) {
                      // Place 6 completes a valid order of seven, so the records agree with each
                      // other; the payload is 49 bytes where the frame's count of six calls for
                      // 42.
                      c.push_back({6, 50, false});
                  }),
        HostileCase{"HiddenFlagNeitherYesNorNo",
                    [] {
                        QByteArray bytes = record(goodColumns());
                        // Byte 6 is the first column's hidden flag, after two bytes of place and
                        // four of width. The change precedes framing, so the checksum covers it.
                        bytes[6] = 2;
                        return framed(2, kColumnCount, bytes);
                    }},
        HostileCase{"PayloadClaimsFourGigabytes",
                    [] {
                        std::string file = framed(2, kColumnCount, record(goodColumns()));
                        // Bytes 10 to 13 hold the payload's length, which now claims 4,294,967,280
                        // bytes although 42 follow. The checksum before it is untouched.
                        file.replace(10, 4, "\xff\xff\xff\xf0");
                        return file;
                    }},
        HostileCase{"ColumnCountHuge",
                    [] { return framed(2, 65535, QByteArray(65535 * 7, '\0')); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

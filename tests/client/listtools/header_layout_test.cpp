#include "client/listtools/header_layout.h"
#include "client/listtools/list_test_support.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

constexpr std::string_view kName = "vstTest";

// What a layout must bring back: each column's place, width and visibility, by index.
struct Columns {
    std::vector<int> places;
    std::vector<int> widths;
    std::vector<bool> hidden;
    friend bool operator==(const Columns&, const Columns&) = default;
};

Columns columnsOf(const QHeaderView* header) {
    Columns columns;
    for (int i = 0; i < header->count(); ++i) {
        columns.places.push_back(header->visualIndex(i));
        columns.widths.push_back(header->sectionSize(i));
        columns.hidden.push_back(header->isSectionHidden(i));
    }
    return columns;
}

void rearrange(QHeaderView* header) {
    header->moveSection(header->visualIndex(kCaliber), 4);
    header->resizeSection(kReloadDate, 222);
    header->setSectionHidden(kGrains, true);
    header->setSectionHidden(kID, true);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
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
    ASSERT_NE(designed, arranged);
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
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
    auto kept = std::move(Config);
    ListWindow list;
    const Columns designed = columnsOf(list.header());
    LoadLayout(*list.tree, kName);
    EXPECT_EQ(columnsOf(list.header()), designed);
    EXPECT_FALSE(SaveLayout(*list.tree, kName));
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    Config = std::move(kept);
}

// The layout holds the widths as the list showed them; a list in another font gets them back
// as they were, not scaled again.
TEST(HeaderLayoutTest, WidthsComeBackAsSavedInAListOfAnotherFont) {
    TempConfig config;
    Columns arranged;
    {
        AppFont font("DejaVu Sans", 9);
        ListWindow list;
        rearrange(list.header());
        arranged = columnsOf(list.header());
        ASSERT_TRUE(SaveLayout(*list.tree, kName));
    }
    AppFont font("DejaVu Sans", 16);
    ListWindow next;
    ASSERT_NE(columnsOf(next.header()).widths, arranged.widths);
    LoadLayout(*next.tree, kName);
    EXPECT_EQ(columnsOf(next.header()), arranged);
}

struct DamageCase {
    const char* name;
    // Turns a good layout file into the one the next list finds; nullopt: no file at all.
    std::function<std::optional<std::string>(std::string good)> damage;
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

std::string qtStateOnly() {
    ListWindow list;
    rearrange(list.header());
    const QByteArray state = list.header()->saveState();
    return {state.constData(), static_cast<std::size_t>(state.size())};
}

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
    const std::optional<std::string> damaged = GetParam().damage(readFile(file));
    if (damaged) {
        writeFile(file, *damaged);
    } else {
        std::filesystem::remove(file);
    }
    {
        ListWindow list;
        const Columns designed = columnsOf(list.header());
        LoadLayout(*list.tree, kName);
        EXPECT_EQ(columnsOf(list.header()), designed);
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
                                     return good.substr(0, good.size() / 2);
                                 }},
                      DamageCase{"OneByteChanged",
                                 [](std::string good) -> std::optional<std::string> {
                                     good[good.size() - 20] =
                                         static_cast<char>(good[good.size() - 20] ^ 0x5A);
                                     return good;
                                 }},
                      DamageCase{"TrailingBytes",
                                 [](std::string good) -> std::optional<std::string> {
                                     return good + "xyz";
                                 }},
                      DamageCase{"OtherFormatVersion",
                                 [](std::string good) -> std::optional<std::string> {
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

} // namespace
} // namespace cartwell::test

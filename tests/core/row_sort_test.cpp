/*
 * Checks SortRows against hand-written orders and against SortRowsByKeyWalk, which gets the same
 * rows, keys and columns and serves as the reference. The data sits still in a vector, a table of
 * columns reads it by row index, and the sort rearranges a list of those indices. Keys are built
 * up by SetColumn and AddColumn calls, and naming the same column twice in a row turns its
 * direction. Tie order is part of what is compared, so both sorts must be stable.
 */
#include "core/row_sort.h"
#include "support/reload_generator.h"

#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// The hand-written rows leave out serial, which then stays 0, so a key on that column would tie
// them all; randomRow is what fills it.
struct Row {
    std::int64_t number = 0;
    Currency amount;
    bool flag = false;
    std::string text;
    int serial = 0; // many distinct values, shown as text
};

// Column 5 has no comparison; a key on it, like one past the table, decides nothing.
std::vector<SortColumn> columnsOver(const std::vector<Row>& data) {
    std::vector<SortColumn> columns;
    // The push order fixes the numbers that keys use: 0 number, 1 amount, 2 flag, 3 text, 4
    // serial. The lambdas hold a reference to data, so the vector must outlive the returned
    // columns.
    columns.push_back(IntegerColumn([&](RowIndex r) { return data[r].number; }));
    columns.push_back(CurrencyColumn([&](RowIndex r) { return data[r].amount; }));
    columns.push_back(BooleanColumn([&](RowIndex r) { return data[r].flag; }));
    columns.push_back(TextColumn([&](RowIndex r) { return std::string_view(data[r].text); }));
    columns.push_back(BuiltTextColumn([&](RowIndex r) { return std::to_string(data[r].serial); }));
    columns.push_back(SortColumn{});
    return columns;
}

// Takes the rows by value, so one input list can be given to both sorts unchanged.
std::vector<RowIndex> sorted(std::vector<RowIndex> rows, const TSortList& keys,
                             const std::vector<SortColumn>& columns) {
    SortRows(rows, keys, columns);
    return rows;
}

std::vector<RowIndex> sortedByKeyWalk(std::vector<RowIndex> rows, const TSortList& keys,
                                      const std::vector<SortColumn>& columns) {
    SortRowsByKeyWalk(rows, keys, columns);
    return rows;
}

TEST(RowSortTest, SortsByKeysInOrderAndKeepsTiesInInputOrder) {
    const std::vector<Row> data = {
        {0, Currency{450000}, false, ".308 Win"}, {1, Currency{250000}, false, ".223 Rem"},
        {2, Currency{465000}, false, ".308 Win"}, {3, Currency{250000}, false, ".223 Rem"},
        {4, Currency{450000}, false, ".308 Win"},
    };
    const auto columns = columnsOver(data);
    TSortList keys;
    keys.SetColumn(3);
    keys.AddColumn(1);
    keys.AddColumn(1); // amount descending

    const std::vector<RowIndex> input = {4, 3, 2, 1, 0};
    // Rows 3 and 1 tie on ".223 Rem" and 250000, so they keep the input's order. Among the ".308
    // Win" rows 465000 comes first, then 4 before 0 at 450000. The input runs backwards, so
    // breaking ties by row number would fail here.
    const std::vector<RowIndex> expected = {3, 1, 2, 4, 0};
    EXPECT_EQ(sorted(input, keys, columns), expected);
    EXPECT_EQ(sortedByKeyWalk(input, keys, columns), expected);
}

TEST(RowSortTest, KeysThatDecideNothingLeaveTheOrderAlone) {
    const std::vector<Row> data = {{3, {}, true, "b"}, {1, {}, false, "a"}, {2, {}, true, "c"}};
    const auto columns = columnsOver(data);
    const std::vector<RowIndex> input = {2, 0, 1};

    TSortList none;
    EXPECT_EQ(sorted(input, none, columns), input);

    TSortList outside;
    // Column 5 is the blank entry, 6 is one past the six-entry table and -1 lies before it.
    outside.AddColumn(5);
    outside.AddColumn(6);
    outside.AddColumn(-1);
    EXPECT_EQ(sorted(input, outside, columns), input);

    outside.AddColumn(0); // the only key that counts
    // The numbers are 3, 1 and 2, so once the three dead keys ahead of column 0 are passed over
    // the rows come out as 1, 2, 0.
    EXPECT_EQ(sorted(input, outside, columns), (std::vector<RowIndex>{1, 2, 0}));
}

TEST(RowSortTest, BooleansPutFalseFirstAndTextsSortByBytes) {
    const std::vector<Row> data = {{0, {}, true, "abc"},          {0, {}, false, "\xC3\xA9"},
                                   {0, {}, true, "Abc"},          {0, {}, false, ""},
                                   {0, {}, true, "abcdefgh\x80"}, {0, {}, false, "abcdefgh1"}};
    const auto columns = columnsOver(data);
    const std::vector<RowIndex> input = {0, 1, 2, 3, 4, 5};
    TSortList byFlag;
    byFlag.SetColumn(2);
    EXPECT_EQ(sorted(input, byFlag, columns), (std::vector<RowIndex>{1, 3, 5, 0, 2, 4}));
    TSortList byText;
    byText.SetColumn(3);
    // Bytes compare as unsigned: "abcdefgh1" precedes "abcdefgh\x80" because 0x31 is below 0x80,
    // and 0xC3 puts row 1 last. Signed chars would reverse that first pair.
    EXPECT_EQ(sorted(input, byText, columns), (std::vector<RowIndex>{3, 2, 0, 5, 4, 1}));
    // Setting the column that is already the key flips it to descending; no two texts are equal,
    // so the result is the exact reverse.
    byText.SetColumn(3);
    EXPECT_EQ(sorted(input, byText, columns), (std::vector<RowIndex>{1, 4, 5, 0, 2, 3}));
}

// Few distinct values so that ties are common; texts that share long prefixes, differ only
// after byte 8, or only by a trailing NUL; integers at both ends of the 64-bit range.
Row randomRow(std::mt19937& random) {
    static const std::int64_t numbers[] = {
        std::numeric_limits<std::int64_t>::min(), -1, 0, 1, std::int64_t{1} << 40,
        std::numeric_limits<std::int64_t>::max()};
    static const std::int64_t amounts[] = {-10000, 0, 45000, 45001,
                                           std::numeric_limits<std::int64_t>::max()};
    static const std::string texts[] = {"",
                                        "a",
                                        "A",
                                        "ab",
                                        std::string("ab\0", 3),
                                        "abcdefgh",
                                        "abcdefghi",
                                        "abcdefghj",
                                        "abcdefgh\x80",
                                        "\xC3\xA9",
                                        "\xC3\x89",
                                        "prefix shared by many rows 1",
                                        "prefix shared by many rows 2"};
    Row row;
    row.number = numbers[random() % std::size(numbers)];
    row.amount = Currency{amounts[random() % std::size(amounts)]};
    row.flag = random() % 2 == 0;
    row.text = texts[random() % std::size(texts)];
    row.serial = static_cast<int>(random() % 1500);
    return row;
}

TEST(RowSortTest, AgreesWithTheKeyWalkOnRandomRows) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        // Rounds 0, 50 and so on up to 350 sort 5000 rows; the others draw 0 to 199, a range that
        // includes empty and one-row lists.
        const std::size_t count = round % 50 == 0 ? 5000 : random() % 200;
        std::vector<Row> data(count);
        for (auto& row : data) {
            row = randomRow(random);
        }
        const auto columns = columnsOver(data);
        TSortList keys;
        for (auto clicks = 1 + random() % 8; clicks-- > 0;) {
            // Gives -1 to 6, so keys before the table, on the blank column 5 and past the end mix
            // with real ones.
            const auto column = static_cast<std::int32_t>(random() % 8) - 1;
            if (random() % 5 == 0) {
                keys.SetColumn(column);
            } else {
                keys.AddColumn(column);
            }
        }
        std::vector<RowIndex> input(count);
        std::iota(input.begin(), input.end(), RowIndex{0});
        std::shuffle(input.begin(), input.end(), random);
        ASSERT_EQ(sorted(input, keys, columns), sortedByKeyWalk(input, keys, columns))
            << "round " << round;
    }
}

TEST(RowSortTest, AgreesWithTheKeyWalkOnGeneratedReloads) {
    const auto reloads = test::GenerateReloads(20000, 3);
    const auto& r = reloads;
    const std::vector<SortColumn> columns = {
        IntegerColumn([&](RowIndex i) { return r[i]->ReloadDate; }),
        TextColumn([&](RowIndex i) { return std::string_view(r[i]->Caliber); }),
        CurrencyColumn([&](RowIndex i) { return r[i]->Grains; }),
        TextColumn([&](RowIndex i) { return std::string_view(r[i]->Notes); }),
        TextColumn([&](RowIndex i) { return std::string_view(r[i]->Powder); }),
        IntegerColumn([&](RowIndex i) { return r[i]->Quantity; }),
    };
    // {1, 2, 2} means caliber ascending, then grains descending; {0, 0} is the date alone,
    // descending; the fourth list uses all six columns.
    const std::vector<std::vector<int>> keyClicks = {
        {1}, {1, 2, 2}, {4, 4, 3, 5}, {3, 3, 1, 4, 5, 2, 0}, {0, 0}};
    for (const auto& clicks : keyClicks) {
        TSortList keys;
        for (const int column : clicks) {
            keys.AddColumn(column);
        }
        std::vector<RowIndex> input(reloads.size());
        std::iota(input.begin(), input.end(), RowIndex{0});
        EXPECT_EQ(sorted(input, keys, columns), sortedByKeyWalk(input, keys, columns))
            << ::testing::PrintToString(clicks);
    }
}

} // namespace
} // namespace cartwell

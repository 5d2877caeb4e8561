/*
 * Checks how clicks on column headers build a list of sort keys and how one key compares two
 * values. The list tests replay clicks on a TSortList, copy its items into plain Key values and
 * compare them in order, first for fixed sequences and then for a long random one. The TSortObj
 * tests cover the cycle of directions with the matching image index, and the sign of each compare
 * method. Ascending gives a negative result for smaller against greater, descending turns the sign
 * round, and no order gives 0.
 */
#include "core/sort_list.h"
#include "core/time_log.h"

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// A plain copy of one list item, so that whole lists can be compared with ==. The stream operator
// lets a failed check print readable keys.
struct Key {
    std::int32_t column;
    TSortOrder direction;
    std::int32_t imageIndex;

    friend bool operator==(const Key&, const Key&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Key& k) {
        return out << "(" << k.column << " " << int(k.direction) << " img " << k.imageIndex << ")";
    }
};

// Image 0 goes with ascending and image 1 with descending, so every expected key also checks the
// image.
constexpr Key asc(std::int32_t column) {
    return {column, soAscending, 0};
}
constexpr Key desc(std::int32_t column) {
    return {column, soDescending, 1};
}

// Keeps the order of the items, which matters because the expected lists are compared position by
// position.
std::vector<Key> keysOf(const TSortList& list) {
    std::vector<Key> keys;
    for (const auto& item : list.Items()) {
        keys.push_back({item->Column(), item->Direction(), item->ImageIndex()});
    }
    return keys;
}

// "S3" is a plain click on column 3, "A3" a Ctrl click.
void apply(TSortList& list, const std::vector<std::string>& clicks) {
    for (const auto& click : clicks) {
        // The text after the first letter is the column number, so it may have more than one
        // digit.
        const std::int32_t column = std::stoi(click.substr(1));
        if (click[0] == 'S') {
            list.SetColumn(column);
        } else {
            list.AddColumn(column);
        }
    }
}

struct ClickCase {
    std::vector<std::string> clicks;
    std::vector<Key> expected;
};

// A plain click leaves its column as the sole key: ascending if it is new, otherwise turned from
// its present direction. A Ctrl click adds a column at the end, turns it on the second click and
// removes it on the third. So A2 A3 A4 A3 A3 ends as 2 and 4 ascending.
TEST(SortListTest, HeaderClicksChangeTheKeys) {
    // A2 A3 A3 sets up (2 ascending, 3 descending).
    const ClickCase cases[] = {
        {{"S3"}, {asc(3)}},
        {{"S3", "S3"}, {desc(3)}},
        {{"S3", "S3", "S3"}, {asc(3)}},
        {{"A2", "A3", "A3", "S3"}, {asc(3)}},
        {{"A2", "A3", "A3", "S2"}, {desc(2)}},
        {{"A2", "A3", "A3", "S5"}, {asc(5)}},
        {{"A3"}, {asc(3)}},
        {{"A3", "A3"}, {desc(3)}},
        {{"A3", "A3", "A3"}, {}},
        {{"S2", "A3"}, {asc(2), asc(3)}},
        {{"S2", "A3", "A2"}, {desc(2), asc(3)}},
        {{"A2", "A3", "A4", "A3"}, {asc(2), desc(3), asc(4)}},
        {{"A2", "A3", "A4", "A3", "A3"}, {asc(2), asc(4)}},
        {{"A2", "A3", "A4", "A2", "A2"}, {asc(3), asc(4)}},
        {{"A2", "A3", "A4", "A4", "S3"}, {desc(3)}},
        {{"A2", "A3", "A3", "A3", "A3"}, {asc(2), asc(3)}},
    };
    for (const auto& c : cases) {
        TSortList list;
        apply(list, c.clicks);
        EXPECT_EQ(keysOf(list), c.expected) << ::testing::PrintToString(c.clicks);
    }
}

TEST(SortListTest, RandomClicksKeepEveryColumnOnceAndNeverUnsorted) {
    // The fixed seed repeats the same clicks on each run, so a reported step number can be
    // reproduced.
    std::mt19937 random(7);
    TSortList list;
    for (int step = 0; step < 5000; ++step) {
        // Just six columns for 5000 clicks, so most clicks hit a column already in the list and
        // turn or remove it.
        const auto column = static_cast<std::int32_t>(random() % 6);
        if (random() % 3 == 0) {
            list.SetColumn(column);
        } else {
            list.AddColumn(column);
        }
        std::set<std::int32_t> seen;
        for (const auto& key : keysOf(list)) {
            // insert reports false for a column already seen, which catches a duplicate key.
            ASSERT_TRUE(seen.insert(key.column).second) << "step " << step;
            ASSERT_NE(key.direction, soNone) << "step " << step;
            ASSERT_EQ(key.imageIndex, key.direction == soAscending ? 0 : 1) << "step " << step;
        }
    }
}

TEST(SortObjTest, ToggleCyclesThroughTheOrdersWithTheirArrows) {
    TSortObj key(4, soNone);
    EXPECT_EQ(key.Column(), 4);
    EXPECT_EQ(key.ImageIndex(), -1);
    const std::pair<TSortOrder, std::int32_t> cycle[] = {
        {soAscending, 0}, {soDescending, 1}, {soNone, -1}, {soAscending, 0}};
    for (const auto& [order, image] : cycle) {
        key.Toggle();
        EXPECT_EQ(key.Direction(), order);
        EXPECT_EQ(key.ImageIndex(), image);
    }
    EXPECT_EQ(TSortObj(1, soDescending).ImageIndex(), 1);
}

TEST(SortObjTest, CompareIntUsesTheFull64Bits) {
    const TSortObj up(0, soAscending);
    const TSortObj down(0, soDescending);
    // The low 32 bits of this value are all zero, so a compare that cut it to 32 bits would call
    // it equal to 0.
    const std::int64_t big = std::int64_t{1} << 40;
    EXPECT_EQ(up.CompareInt(0, big), -1);
    EXPECT_EQ(down.CompareInt(0, big), 1);

    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(up.CompareInt(lowest, highest), -1); // a difference would overflow here
    EXPECT_EQ(up.CompareInt(highest, lowest), 1);

    const TTimeLog earlier = PartsToTimeLog({1985, 6, 1, 12, 0, 0});
    // The years are 40 apart and start at bit 26, so the packed values differ by about 2.68
    // billion. That is beyond a signed 32-bit integer and would turn negative if cut down to one.
    const TTimeLog later = PartsToTimeLog({2025, 6, 1, 11, 59, 59});
    EXPECT_EQ(up.CompareInt(earlier, later), -1);
    EXPECT_EQ(down.CompareInt(earlier, later), 1);
}

TEST(SortObjTest, CompareStrIsByteOrder) {
    struct StrCase {
        std::string a, b; // a sorts strictly before b
    };
    // The pairs cover case, prefixes, embedded zero bytes that must count towards the length,
    // bytes from 80 up that must compare as unsigned, and a difference after the eighth byte.
    const StrCase cases[] = {
        {"Abc", "abc"},
        {"ab", "abc"},
        {"", "a"},
        {"", std::string(1, '\0')},
        {"ab", std::string("ab\0", 3)},
        {"z", "\xC3\xA9"}, // é
        {"\x7F", "\x80"},
        {"\xC3\x89", "\xC3\xA9"}, // É before é
        {"abcdefgh1", "abcdefgh2"},
    };
    const TSortObj up(0, soAscending);
    const TSortObj down(0, soDescending);
    // Each pair is tried both ways round and in both directions, so a result that ignores the
    // order of its arguments cannot pass.
    for (const auto& c : cases) {
        EXPECT_LT(up.CompareStr(c.a, c.b), 0) << c.a << " / " << c.b;
        EXPECT_GT(up.CompareStr(c.b, c.a), 0) << c.a << " / " << c.b;
        EXPECT_GT(down.CompareStr(c.a, c.b), 0) << c.a << " / " << c.b;
        EXPECT_LT(down.CompareStr(c.b, c.a), 0) << c.a << " / " << c.b;
    }
    EXPECT_EQ(up.CompareStr("", ""), 0);
    EXPECT_EQ(down.CompareStr("abc", "abc"), 0);
}

TEST(SortObjTest, EveryCompareIsReversedByDescendingAndZeroWithoutOrder) {
    // Each call compares a smaller value with a greater one.
    using Call = std::int32_t (*)(const TSortObj&, bool swapped);
    const std::pair<const char*, Call> calls[] = {
        {"Int",
         [](const TSortObj& k, bool s) { return s ? k.CompareInt(9, -3) : k.CompareInt(-3, 9); }},
        {"Curr",
         [](const TSortObj& k, bool s) {
             const Currency lo{-1}, hi{45000};
             return s ? k.CompareCurr(hi, lo) : k.CompareCurr(lo, hi);
         }},
        {"Bool",
         [](const TSortObj& k, bool s) {
             return s ? k.CompareBool(true, false) : k.CompareBool(false, true);
         }},
        {"Str", [](const TSortObj& k,
                   bool s) { return s ? k.CompareStr("b", "a") : k.CompareStr("a", "b"); }},
    };
    const TSortObj up(0, soAscending);
    const TSortObj down(0, soDescending);
    const TSortObj none(0, soNone);
    // Reduces a result to -1, 0 or 1, since the size of a compare result is not part of what is
    // checked here. A key without order must return exactly 0.
    const auto sign = [](std::int32_t r) { return (r > 0) - (r < 0); };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(sign(call(up, false)), -1) << name;
        EXPECT_EQ(sign(call(up, true)), 1) << name;
        EXPECT_EQ(sign(call(down, false)), 1) << name;
        EXPECT_EQ(sign(call(down, true)), -1) << name;
        EXPECT_EQ(call(none, false), 0) << name;
    }
    EXPECT_EQ(up.CompareCurr(Currency{7}, Currency{7}), 0);
    EXPECT_EQ(down.CompareBool(true, true), 0);
    EXPECT_EQ(up.CompareInt(5, 5), 0);
}

} // namespace
} // namespace cartwell

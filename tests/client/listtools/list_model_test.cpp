/*
 * Checks TRecordListModel by comparing the records it shows with an order worked out separately.
 * Records go into an array, the column table and search index are built over that array, and Load,
 * Sort and ApplyFilter then decide which record stands in which row. The larger tests keep their
 * own vector of record indexes, sort it with SortRowsByKeyWalk and filter it by plain substring
 * search; the smaller ones spell out the expected order. Sorts build on the order the last one
 * left, so the steps within a test cannot be rearranged freely.
 */
#include "client/listtools/list_columns.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_test_support.h"
#include "core/orm_user.h"
#include "support/reload_generator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace cartwell::test {
namespace {

// The model over a window's records, as a list window holds them.
struct ReloadList {
    // The columns are built over the member reloads, not the parameter, so the array must be moved
    // into place before the model is constructed. The declaration order of the members ensures
    // that.
    explicit ReloadList(TOrmReloadObjArray records)
        : reloads(std::move(records)), model(SixReloadColumns(reloads)), watch(WatchModel(&model)) {
        load();
    }
    // Must run again after reloads is replaced, as the model learns the record count and gets its
    // search index only here. The index is passed as a function that reads the member when called.
    void load() {
        model.Load(reloads.size(), [this] { return SearchIndex(reloads); });
    }

    TOrmReloadObjArray reloads;
    TRecordListModel model;
    // Declared last, so the watcher is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> watch;
};

// Element n of the result is the index, in the record array, of the record shown in row n. Hidden
// records are absent.
std::vector<RowIndex> shownRows(const TRecordListModel& model) {
    std::vector<RowIndex> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.push_back(model.RecordAt(row));
    }
    return rows;
}

// IDs instead of array indexes, for tests that name their records by ID.
std::vector<TID> shownIDs(const ReloadList& list) {
    std::vector<TID> ids;
    for (const RowIndex r : shownRows(list.model)) {
        ids.push_back(list.reloads[r]->ID);
    }
    return ids;
}

// The reference filter: it keeps the given order and drops what does not match. The comparison is
// case-sensitive, so the caller passes the filter in upper case; an empty one is found at position
// 0 of any text and drops nothing.
std::vector<RowIndex> matching(const std::vector<RowIndex>& order,
                               const TOrmReloadObjArray& reloads, std::string upperFilter) {
    std::vector<RowIndex> rows;
    std::copy_if(order.begin(), order.end(), std::back_inserter(rows), [&](RowIndex r) {
        return reloads[r]->SearchText().find(upperFilter) != std::string::npos;
    });
    return rows;
}

struct Click {
    int column;
    bool ctrl;
};

// The clicks act on one key list in turn, and the rows are checked after each, not just at the
// end.
struct SortCase {
    const char* name;
    std::vector<Click> clicks;
    friend void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }
};

class RecordListSortTest : public ::testing::TestWithParam<SortCase> {};

// After every click the rows stand as a stable sort by the key walk puts them, the hidden rows
// included: the filter shows the sorted order's matches, and clearing it shows every row sorted.
TEST_P(RecordListSortTest, RowsFollowTheKeyWalkWithHiddenRowsSortedToo) {
    ReloadList list(GenerateReloads(400, 7));
    // Starts as 0, 1, 2 and so on, the order in which the model shows freshly loaded records.
    std::vector<RowIndex> expected(list.reloads.size());
    std::iota(expected.begin(), expected.end(), RowIndex{0});
    const std::vector<SortColumn> columns(list.model.SortColumns().begin(),
                                          list.model.SortColumns().end());
    TSortList keys;
    // Filtering before the first sort means that the sorts below run while rows are hidden.
    list.model.ApplyFilter("MAG");
    for (const Click& click : GetParam().clicks) {
        click.ctrl ? keys.AddColumn(click.column) : keys.SetColumn(click.column);
        // Sorted onward from the previous click's order, not from the array order: rows with equal
        // keys keep their earlier places, and the model must do the same.
        SortRowsByKeyWalk(expected, keys, columns);
        list.model.Sort(keys);
        EXPECT_EQ(shownRows(list.model), matching(expected, list.reloads, "MAG"));
    }
    // No sort follows the clearing, so rows hidden until now must already have been sorted with
    // the others.
    list.model.ApplyFilter("");
    EXPECT_EQ(shownRows(list.model), expected);
    list.model.ApplyFilter("WIN");
    EXPECT_EQ(shownRows(list.model), matching(expected, list.reloads, "WIN"));
}

// CaliberThenHeaviestGrains clicks Grains twice with ctrl: its second click is checked with Grains
// ascending, its third with Grains descending.
INSTANTIATE_TEST_SUITE_P(
    Clicks, RecordListSortTest,
    ::testing::Values(SortCase{"OneTextKey", {{kCaliber, false}}},
                      SortCase{"TextKeyTwiceIsDescending", {{kPowder, false}, {kPowder, false}}},
                      SortCase{"CaliberThenHeaviestGrains",
                               {{kCaliber, false}, {kGrains, true}, {kGrains, true}}},
                      SortCase{"DateDescendingThenQuantity",
                               {{kReloadDate, false}, {kReloadDate, false}, {kQuantity, true}}},
                      SortCase{"KeysDroppedAgain",
                               {{kPowder, true}, {kID, true}, {kPowder, true}, {kPowder, true}}},
                      SortCase{"NewPlainClickReplacesTheKeys",
                               {{kCaliber, false}, {kGrains, true}, {kQuantity, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every keystroke, narrowing or widening, sorted or not, shows what a fresh filter of the
// whole list shows.
TEST(RecordListModelTest, EveryKeystrokeShowsWhatAFreshFilterShows) {
    ReloadList list(GenerateReloads(500, 11));
    std::vector<RowIndex> order(list.reloads.size());
    std::iota(order.begin(), order.end(), RowIndex{0});
    const std::vector<SortColumn> columns(list.model.SortColumns().begin(),
                                          list.model.SortColumns().end());
    TSortList keys;
    // The steps cover different relations between neighbours: "win" to "winc" narrows, "winc" to
    // "win" widens, "win" to "in" drops the first letter, and "ag" to "mag" adds one in front.
    // "AGN" changes the case as well. "sort" is not typed as a filter but marks where the list is
    // sorted.
    const std::vector<std::string> typed{"w",  "wi",  "win",  "winc", "win",  "in", "win", "",
                                         "ag", "mag", "magn", "AGN",  "sort", "m",  "ma",  "mag"};
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] == "sort") {
            keys.SetColumn(kCaliber);
            keys.AddColumn(kQuantity);
            SortRowsByKeyWalk(order, keys, columns);
            list.model.Sort(keys);
        } else {
            list.model.ApplyFilter(typed[i]);
        }
        // At the sort step the filter in force is still the entry before it, "AGN". The index
        // cannot fall below zero because "sort" is not the first entry.
        std::string upper = typed[i] == "sort" ? typed[i - 1] : typed[i];
        // Only the expectation is upper-cased; the model gets the text as typed and has to ignore
        // case itself.
        UpperAscii(upper);
        EXPECT_EQ(shownRows(list.model), matching(order, list.reloads, upper)) << typed[i];
    }
}

// The selection and the current row are persistent indexes: a sort must carry them along.
TEST(RecordListModelTest, RememberedRowsFollowTheirRecordsThroughASort) {
    ReloadList list(GenerateReloads(300, 3));
    std::vector<QPersistentModelIndex> remembered;
    std::vector<RowIndex> records;
    // Rows 0, 7, 14 up to 294 give 43 indexes. As 7 leaves 1 when divided by the six columns, the
    // remembered columns run 0, 1, 2 and onward through the whole table.
    for (int row = 0; row < 300; row += 7) {
        remembered.emplace_back(list.model.index(row, row % kColumnCount));
        records.push_back(list.model.RecordAt(row));
    }
    TSortList keys;
    keys.SetColumn(kCaliber);
    keys.AddColumn(kGrains);
    list.model.Sort(keys);
    for (std::size_t i = 0; i < remembered.size(); ++i) {
        ASSERT_TRUE(remembered[i].isValid());
        EXPECT_EQ(list.model.RecordAt(remembered[i].row()), records[i]);
        // i * 7 is the row the index had before the sort, so this recomputes its original column:
        // a sort moves rows and leaves columns alone.
        EXPECT_EQ(remembered[i].column(), static_cast<int>(i * 7) % kColumnCount);
    }
}

TEST(RecordListModelTest, OneRememberedRowFollowsItsRecordWhileFiltered) {
    ReloadList list(GenerateReloads(300, 3));
    list.model.ApplyFilter("MAG");
    // Row 5 is used below and has to exist under the filter.
    ASSERT_GT(list.model.rowCount(), 10);
    const QPersistentModelIndex selected(list.model.index(5, 2));
    const RowIndex record = list.model.RecordAt(5);
    TSortList keys;
    keys.SetColumn(kPowder);
    // Setting the same column a second time turns the sort to descending.
    keys.SetColumn(kPowder);
    list.model.Sort(keys);
    EXPECT_EQ(list.model.RecordAt(selected.row()), record);
}

// A new fetch brings new records: their texts are searched, not the last fetch's, and they
// stand in the service's order whatever the last sort was.
TEST(RecordListModelTest, ALoadShowsTheNewRecordsInArrayOrderAndSearchesTheirTexts) {
    ReloadList list(GenerateReloads(50, 1));
    TSortList keys;
    keys.SetColumn(kCaliber);
    list.model.Sort(keys);
    list.model.ApplyFilter("ZZTOP");
    // No generated text contains the word, so the hits further down can come only from the new
    // records.
    EXPECT_EQ(list.model.rowCount(), 0);

    list.reloads = GenerateReloads(50, 2);
    // Notes and Bullet are not among the six columns, and neither text is all upper case: the
    // search has to cover more than the cells show and ignore case.
    list.reloads[10]->Notes = "zztop tribute load";
    list.reloads[30]->Bullet = "ZZTop";
    list.load();
    // The load also drops the filter. Had "ZZTOP" stayed in force, two rows would show instead of
    // 50.
    EXPECT_EQ(list.model.rowCount(), 50);
    EXPECT_EQ(shownIDs(list).front(), list.reloads[0]->ID);
    list.model.ApplyFilter("ZZTOP");
    EXPECT_EQ(shownRows(list.model), (std::vector<RowIndex>{10, 30}));
}

TEST(RecordListModelTest, ClearLeavesNoRowAndAnEmptyFilterShowsEveryRow) {
    ReloadList list(GenerateReloads(20, 1));
    list.model.ApplyFilter("");
    EXPECT_EQ(list.model.rowCount(), 20);
    list.model.Clear();
    EXPECT_EQ(list.model.rowCount(), 0);
    EXPECT_EQ(list.model.RecordCount(), 0u);
    // The array still holds its 20 records, but after Clear a filter must not bring any of them
    // back.
    list.model.ApplyFilter("A");
    EXPECT_EQ(list.model.rowCount(), 0);
}

// A view asks for rows in any order (a jump to the end, a click, an export from the top): asked
// singly, backwards or in turn, a row names the same record, and the record's row names the row
// back; a hidden record has none. Enough rows that the shown ones span several blocks.
TEST(RecordListModelTest, RowsAndTheirRecordsAgreeInAnyOrderOfAsking) {
    ReloadList list(GenerateReloads(2000, 5));
    struct Step {
        const char* filter; // nullptr: a click on the Powder header instead
    };
    TSortList keys;
    // Filters and sorts alternate, so rows are looked up after narrowing, widening and re-sorting,
    // with the keys kept from step to step.
    for (const Step step : {Step{"MAG"}, Step{nullptr}, Step{"WIN"}, Step{""}, Step{"A"},
                            Step{nullptr}, Step{"MAGN"}}) {
        if (step.filter == nullptr) {
            keys.SetColumn(kPowder);
            list.model.Sort(keys);
        } else {
            list.model.ApplyFilter(step.filter);
        }
        const std::string name = step.filter == nullptr ? "sort" : step.filter;
        // Asking from the top down gives the reference that the other ways of asking are compared
        // with.
        const std::vector<RowIndex> inTurn = shownRows(list.model);
        // Guards against an empty check: the jumps below start at row 3 and would not run on a
        // list of three rows or fewer.
        ASSERT_GT(inTurn.size(), 20u) << name;
        std::vector<RowIndex> backwards(inTurn.size());
        for (int row = list.model.rowCount() - 1; row >= 0; --row) {
            backwards[static_cast<std::size_t>(row)] = list.model.RecordAt(row);
        }
        EXPECT_EQ(backwards, inTurn) << name;
        // Jumps ahead to rows 3, 100, 197 and so on, each followed by a short step back. Starting
        // at 3 keeps the row asked for at zero or above.
        for (std::size_t row = 3; row < inTurn.size(); row += 97) {
            EXPECT_EQ(list.model.RecordAt(static_cast<int>(row)), inTurn[row]) << name;
            EXPECT_EQ(list.model.RecordAt(static_cast<int>(row) - 3), inTurn[row - 3]) << name;
        }
        // Inverts inTurn: each shown record gets its row, and a hidden one keeps the -1 that RowOf
        // must return for it.
        std::vector<int> expectedRowOf(list.reloads.size(), -1);
        for (std::size_t row = 0; row < inTurn.size(); ++row) {
            expectedRowOf[inTurn[row]] = static_cast<int>(row);
        }
        std::vector<int> rowOf;
        for (RowIndex record = 0; record < list.reloads.size(); ++record) {
            rowOf.push_back(list.model.RowOf(record));
        }
        EXPECT_EQ(rowOf, expectedRowOf) << name;
    }
    // One past the last record is answered like a hidden record.
    EXPECT_EQ(list.model.RowOf(static_cast<RowIndex>(list.reloads.size())), -1);
}

// Makes records with IDs 1 to 3. The ID is set before fill runs, so fill may replace it, as the
// case for large IDs does.
TOrmReloadObjArray threeReloads(const std::function<void(TOrmReload&, int)>& fill) {
    TOrmReloadObjArray reloads;
    for (int i = 1; i <= 3; ++i) {
        auto reload = std::make_unique<TOrmReload>();
        reload->ID = i;
        fill(*reload, i);
        reloads.push_back(std::move(reload));
    }
    return reloads;
}

// ascending lists the IDs in the order expected after the first sort; the descending order is
// derived from it.
struct KindCase {
    const char* name;
    int column;
    std::function<void(TOrmReload&, int)> fill;
    std::vector<TID> ascending;
    friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
};

class RecordListColumnKindTest : public ::testing::TestWithParam<KindCase> {};

// Each kind sorts on its stored value, not on the text the cell shows.
TEST_P(RecordListColumnKindTest, SortsOnTheStoredValue) {
    ReloadList list(threeReloads(GetParam().fill));
    TSortList keys;
    keys.SetColumn(GetParam().column);
    list.model.Sort(keys);
    EXPECT_EQ(shownIDs(list), GetParam().ascending);
    // The second call flips the direction. The result is an exact reversal only because the three
    // values in a case differ; equal ones would keep their order, so a new case needs distinct
    // values.
    keys.SetColumn(GetParam().column);
    list.model.Sort(keys);
    std::vector<TID> descending = GetParam().ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(shownIDs(list), descending);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordListColumnKindTest,
    ::testing::Values(
        KindCase{"QuantityAsNumbers",
                 kQuantity,
                 [](TOrmReload& r, int i) {
                     // As numbers 9, 10, 100 give IDs 2, 1, 3. As text, "10", "100", "9" would
                     // give 1, 3, 2.
                     r.Quantity = std::array{10, 9, 100}[i - 1];
                 },
                 {2, 1, 3}},
        KindCase{"ReloadDateByTimeOfDay",
                 kReloadDate,
                 [](TOrmReload& r, int i) {
                     // Records 1 and 2 fall on the same day and show the same cell text, so only
                     // the stored time puts 9:00 before 15:00.
                     r.ReloadDate = std::array{PartsToTimeLog({2024, 5, 6, 15, 0, 0}),
                                               PartsToTimeLog({2024, 5, 6, 9, 0, 0}),
                                               PartsToTimeLog({2024, 5, 5, 23, 0, 0})}[i - 1];
                 },
                 {3, 2, 1}},
        KindCase{"GrainsAsAmounts",
                 kGrains,
                 [](TOrmReload& r, int i) {
                     // The stored amounts -12500, 20000 and 105000 give IDs 2, 3, 1, with the
                     // negative one first.
                     r.Grains = Currency{std::array<std::int64_t, 3>{105000, -12500, 20000}[i - 1]};
                 },
                 {2, 3, 1}},
        KindCase{"CaliberByteWise",
                 kCaliber,
                 [](TOrmReload& r, int i) {
                     // The byte for "A" is lower than the one for "a", so "Abc" comes first; "ab"
                     // then precedes "abc" as its prefix. Ignoring case would put "ab" first.
                     r.Caliber = std::array{"abc", "Abc", "ab"}[i - 1];
                 },
                 {2, 3, 1}},
        KindCase{"IDsBeyondThirtyTwoBits",
                 kID,
                 [](TOrmReload& r, int i) {
                     // Cut to 32 bits, both large values would become 0 and 7 would sort last.
                     // Here fill replaces the IDs, so the expected list holds these values.
                     r.ID = std::array<TID, 3>{TID{1} << 40, 7, -(TID{1} << 33)}[i - 1];
                 },
                 {-(TID{1} << 33), 7, TID{1} << 40}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two kinds the user list and the login log add: a flag and a date compared as its text.
TEST(RecordListColumnKindTest, FlagsSortFalseFirstAndFormattedTextsSortAsShown) {
    TOrmUserObjArray users;
    // Month 14 of the year 3000 is stored after 2020 but shows as the zero date.
    const std::array<TTimeLog, 3> created{PartsToTimeLog({2020, 1, 2, 3, 4, 5}), 0,
                                          (TTimeLog{3000} << 26) | (TTimeLog{13} << 22)};
    for (int i = 0; i < 3; ++i) {
        auto user = std::make_unique<TOrmUser>();
        user->ID = i + 1;
        // Only the middle user is inactive, so a sort on the flag has to move it to the front.
        user->IsActive = i != 1;
        user->CreatedOn = created[static_cast<std::size_t>(i)];
        users.push_back(std::move(user));
    }
    TRecordListModel model(TColumnTable<TOrmUser>(users)
                               .Flag("Active", -1, &TOrmUser::IsActive, "Y", "N")
                               .Formatted("Created On", 120, &TOrmUser::CreatedOnText)
                               .Take());
    const auto watch = WatchModel(&model);
    model.Load(users.size(), [&] { return SearchIndex(users); });
    EXPECT_EQ(model.CellText(0, 0), "Y");
    EXPECT_EQ(model.CellText(1, 0), "N");
    EXPECT_EQ(model.CellText(2, 1), "1899-12-30 00:00:00");

    TSortList keys;
    keys.SetColumn(0);
    model.Sort(keys);
    // False sorts first, which brings record 1 forward; records 0 and 2 tie and stay in array
    // order.
    EXPECT_EQ(shownRows(model), (std::vector<RowIndex>{1, 0, 2}));
    // Stored values would give 1, 0, 2 again, as record 2 holds the largest one. By its text it
    // belongs with record 1, ahead of 2020.
    keys.SetColumn(1);
    model.Sort(keys);
    // Rows 1 and 2 show the same text and keep the order the last sort gave them.
    EXPECT_EQ(shownRows(model), (std::vector<RowIndex>{1, 2, 0}));
}

TEST(RecordListModelTest, CellsShowTheTextOperationsAndFixMeOutsideTheTable) {
    ReloadList list(threeReloads([](TOrmReload& r, int i) {
        r.ReloadDate = PartsToTimeLog({2024, 5, 6, 15, 16, 17});
        r.Quantity = 1000 * i;
        r.Grains = Currency{425000};
        r.Caliber = "6.5 Creedmoor";
    }));
    EXPECT_EQ(list.model.data(list.model.index(1, kID)).toString(), "2");
    // The time of day set above is stored but not shown in the cell.
    EXPECT_EQ(list.model.data(list.model.index(1, kReloadDate)).toString(), "2024-05-06");
    EXPECT_EQ(list.model.data(list.model.index(1, kQuantity)).toString(), "2000");
    EXPECT_EQ(list.model.data(list.model.index(1, kCaliber)).toString(), "6.5 Creedmoor");
    EXPECT_EQ(list.model.data(list.model.index(1, kGrains)).toString(),
              QString::fromStdString(list.reloads[1]->GrainsText()));
    // The first column past the end and the one before the start both yield a fixed text.
    EXPECT_EQ(list.model.CellText(0, kColumnCount), "Fix Me");
    EXPECT_EQ(list.model.CellText(0, -1), "Fix Me");
    EXPECT_EQ(list.model.headerData(kGrains, Qt::Horizontal).toString(), "Load (Grains)");
}

TEST(RecordListModelTest, ArrowsStandOnEveryKeyColumnAndNowhereElse) {
    // ReloadList does not set up the resources as ListWindow does, and the icons are examined
    // below.
    EnsureResources();
    ReloadList list(GenerateReloads(10, 1));
    QSignalSpy headerChanges(&list.model, &QAbstractItemModel::headerDataChanged);
    TSortList keys;
    keys.SetColumn(kPowder);
    keys.AddColumn(kCaliber);
    // Adding the same column again keeps it as a key but turns it to descending, hence image 1 for
    // Caliber and 0 for Powder.
    keys.AddColumn(kCaliber);
    keys.AddColumn(40); // beyond the table: sorts nothing, shows nothing
    list.model.Sort(keys);
    list.model.SetSortImages(keys);
    // Sort and SetSortImages together may announce just one header change, however many columns
    // get an arrow.
    EXPECT_EQ(headerChanges.count(), 1);
    for (int column = 0; column < kColumnCount; ++column) {
        const int expected = column == kPowder ? 0 : column == kCaliber ? 1 : -1;
        EXPECT_EQ(list.model.ColumnImage(column), expected) << column;
        // Without an arrow the value converts to a null QIcon, so the check works for columns with
        // and without one.
        const QVariant icon = list.model.headerData(column, Qt::Horizontal, Qt::DecorationRole);
        EXPECT_EQ(icon.value<QIcon>().isNull(), expected < 0) << column;
    }

    // A plain click replaces both keys, so the arrows on Powder and Caliber have to go as the one
    // on Grains appears.
    keys.SetColumn(kGrains);
    list.model.SetSortImages(keys);
    for (int column = 0; column < kColumnCount; ++column) {
        EXPECT_EQ(list.model.ColumnImage(column), column == kGrains ? 0 : -1) << column;
    }
}

} // namespace
} // namespace cartwell::test

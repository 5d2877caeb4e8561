#include "client/listtools/list_model.h"
#include "client/listtools/list_test_support.h"
#include "support/reload_generator.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

// Notes that catch a filter taking shortcuts: case mixes, letters only ASCII folds (and some it
// must not), characters a pattern syntax would treat specially, repeats that start a match and
// fail, and the needle's letters split across fields of one reload.
const char* const kTrickyNotes[] = {
    "MaGnum load",
    "mAgNeto",
    "magma",
    "MAG",
    "ma gn",
    "\xD0\x9C\xD0\xB0g",
    "magn\xC3\xA9",
    "MAGN\xC3\x89",
    "\xC3\xA9t\xC3\xA9",
    "100% mag*",
    "[mag]",
    "m?gn",
    "mamagn",
    "magmagn",
    "MAGN",
    "",
    "m*gn",
    "mag\tn",
};

// A few thousand generated reloads with the tricky texts laid over them. Some reloads end in
// "MA" and the next begins with "GN", so a match running from one row into the next shows.
TOrmReloadObjArray trickyReloads(std::uint32_t seed) {
    TOrmReloadObjArray reloads = GenerateReloads(3000, seed);
    const std::size_t notes = std::size(kTrickyNotes);
    for (std::size_t i = 0; i < reloads.size(); ++i) {
        if (i % 5 == 0) {
            reloads[i]->Notes = kTrickyNotes[(i / 5) % notes];
        }
        if (i % 11 == 0 && i + 1 < reloads.size()) {
            reloads[i]->ShellCase = "Lapua ma";
            reloads[i + 1]->AvgWeight = "gn";
        }
        if (i % 13 == 0) {
            reloads[i]->Powder = "Accurate MA";
            reloads[i]->Primer = "GNome";
        }
    }
    return reloads;
}

enum class Do {
    Type,     // the filter box's text becomes `text`
    Sort,     // a click on the Caliber header, then Ctrl on Quantity
    Edit,     // the reload at `at` gets `text` as notes, then a refresh
    Delete,   // the reload at `at` goes, then a refresh
    Add,      // a reload with `text` as notes at the end, then a refresh
    Refresh,  // other records altogether
    LoadOnly, // a load (the reload at `at` given `text` as notes first, unless it is empty)
              // without the filter applied until the next keystroke
};

struct Step {
    Do what;
    std::string text;
    std::size_t at = 0;
};

Step type(std::string text) {
    return {Do::Type, std::move(text)};
}

struct NarrowCase {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }
};

// The list as the page drives it: the filter box's text, the records, the sort keys since the
// last load; every refresh applies the box's text again.
struct PageList {
    explicit PageList(TOrmReloadObjArray records)
        : reloads(std::move(records)), model(SixReloadColumns(reloads)), watch(WatchModel(&model)) {
        load();
    }

    void load() {
        model.Load(reloads.size(), [this] { return SearchIndex(reloads); });
        sorted = false;
    }
    void refresh() {
        load();
        model.ApplyFilter(filter);
    }

    void run(const Step& step, std::uint32_t& seed) {
        switch (step.what) {
        case Do::Type:
            filter = step.text;
            model.ApplyFilter(filter);
            return;
        case Do::Sort:
            keys.SetColumn(kCaliber);
            keys.AddColumn(kQuantity);
            model.Sort(keys);
            sorted = true;
            return;
        case Do::Edit:
            reloads[step.at]->Notes = step.text;
            return refresh();
        case Do::Delete:
            reloads.erase(reloads.begin() + static_cast<std::ptrdiff_t>(step.at));
            return refresh();
        case Do::Add:
            reloads.push_back(std::make_unique<TOrmReload>());
            reloads.back()->ID = 900'000;
            reloads.back()->Notes = step.text;
            return refresh();
        case Do::Refresh:
            reloads = trickyReloads(++seed);
            return refresh();
        case Do::LoadOnly:
            if (!step.text.empty()) {
                reloads[step.at]->Notes = step.text;
            }
            return load();
        }
    }

    TOrmReloadObjArray reloads;
    TRecordListModel model;
    std::unique_ptr<QAbstractItemModelTester> watch;
    std::string filter;
    TSortList keys;
    bool sorted = false;
};

std::vector<RowIndex> shownRows(const TRecordListModel& model) {
    std::vector<RowIndex> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.push_back(model.RecordAt(row));
    }
    return rows;
}

// What one full scan shows: a model fresh from a load over the same records, sorted the same,
// filtered once.
std::vector<RowIndex> afterAFullScan(const PageList& page) {
    TRecordListModel fresh(SixReloadColumns(page.reloads));
    fresh.Load(page.reloads.size(), [&page] { return SearchIndex(page.reloads); });
    if (page.sorted) {
        fresh.Sort(page.keys);
    }
    fresh.ApplyFilter(page.filter);
    return shownRows(fresh);
}

// The records whose own text holds the filter upper-cased, found without any index.
std::vector<RowIndex> holdingTheFilter(const TOrmReloadObjArray& reloads, std::string filter) {
    UpperAscii(filter);
    std::vector<RowIndex> records;
    for (RowIndex r = 0; r < reloads.size(); ++r) {
        if (reloads[r]->SearchText().find(filter) != std::string::npos) {
            records.push_back(r);
        }
    }
    return records;
}

class ListFilterNarrowingTest : public ::testing::TestWithParam<NarrowCase> {};

// After every step the rows shown are what a full scan shows, in the same order, and they are
// exactly the records whose text holds the filter. Right after a plain load every row shows.
TEST_P(ListFilterNarrowingTest, EveryStepShowsWhatAFullScanShows) {
    std::uint32_t seed = 40;
    PageList page(trickyReloads(seed));
    bool filterApplied = false;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        page.run(step, seed);
        if (step.what != Do::Sort) {
            filterApplied = step.what != Do::LoadOnly;
        }
        const std::string where = "step " + std::to_string(i) + " filter '" + page.filter + "'";
        const std::vector<RowIndex> shown = shownRows(page.model);
        if (!filterApplied) {
            EXPECT_EQ(shown.size(), page.reloads.size()) << where;
            continue;
        }
        EXPECT_EQ(shown, afterAFullScan(page)) << where;
        std::vector<RowIndex> records = shown;
        std::sort(records.begin(), records.end());
        EXPECT_EQ(records, holdingTheFilter(page.reloads, page.filter)) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ListFilterNarrowingTest,
    ::testing::Values(
        NarrowCase{"ExtendLetterByLetter",
                   {type("m"), type("ma"), type("mag"), type("magn"), type("magnu"), type("magnum"),
                    type("magnum "), type("magnum l")}},
        NarrowCase{"PasteALongerTextHoldingTheLast",
                   {type("ag"), type("magnum"), type("gn"), type("100% mag*"), type("0% m")}},
        NarrowCase{"ShortenThenExtendAgain",
                   {type("magn"), type("mag"), type("ma"), type("mag"), type("magn"), type("agn"),
                    type("magn")}},
        NarrowCase{"ReplaceWithTextNotHoldingTheLast",
                   {type("mag"), type("gma"), type("magma"), type("ma gn"), type("magn"),
                    type("amag"), type("zzz"), type("zzzz"), type("ag"), type("gnome")}},
        NarrowCase{"CaseChangesAndNonAsciiLetters",
                   {type("MaG"), type("mAg"), type("MAGN"), type("magn\xC3\xA9"),
                    type("MAGN\xC3\xA9"), type("MAGN\xC3\x89"), type("\xC3\xA9"), type("\xC3\xA9t"),
                    type("\xC3\x89T"), type("\xD0\x9C\xD0\xB0g")}},
        NarrowCase{"SpecialCharactersAreLetters",
                   {type("*"), type("m*"), type("m*gn"), type("?"), type("m?gn"), type("["),
                    type("[mag]"), type("\t"), type("g\tn")}},
        NarrowCase{"EmptyBetween", {type("mag"), type(""), type("magn"), type(""), type("")}},
        NarrowCase{"AcrossFieldsButNeverAcrossRows",
                   {type("a"), type("a m"), type("a ma"), type("a magn"), type("ma"), type("magno"),
                    type("magnome")}},
        NarrowCase{"SortedBeforeAndBetween",
                   {{Do::Sort, ""},
                    type("ma"),
                    type("mag"),
                    type("magnu"),
                    {Do::Sort, ""},
                    type("magnum"),
                    type("mag"),
                    {Do::Sort, ""},
                    type("magnu"),
                    type("magnum")}},
        NarrowCase{"AnEditedReloadStartsHoldingTheLonger",
                   {type("magnu"),
                    {Do::Edit, "zz magnum zz", 1},
                    type("magnum"),
                    type("magnum "),
                    {Do::Edit, "nothing here", 1},
                    type("magnum z")}},
        NarrowCase{"AnEditedReloadStopsHoldingIt",
                   {type("magnu"), {Do::Edit, "plain", 10}, type("magnum")}},
        NarrowCase{"DeleteAndAddBetweenKeystrokes",
                   {{Do::Sort, ""},
                    type("magnu"),
                    {Do::Delete, "", 0},
                    type("magnum"),
                    {Do::Add, "magnum flash", 0},
                    type("magnum f"),
                    {Do::Delete, "", 5},
                    type("magnum fl")}},
        NarrowCase{"RefreshBringsOtherRecords",
                   {type("ma"),
                    type("magnu"),
                    {Do::Refresh, ""},
                    type("magnum"),
                    {Do::Sort, ""},
                    type("magnu"),
                    {Do::Refresh, ""},
                    type("magnum")}},
        NarrowCase{"ALoadShowsEveryRowUntilTheNextKeystroke",
                   {type("magnu"),
                    {Do::LoadOnly, "magnum", 2},
                    type("magnum"),
                    {Do::LoadOnly, "magnum", 3},
                    type("magnum "),
                    {Do::Sort, ""},
                    {Do::LoadOnly, "magnum pistol", 4},
                    type("magnum p")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

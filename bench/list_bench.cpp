/*
 * Times in-memory work on a million generated reloads: a substring filter, a two-key sort, usage
 * totals and a charge check, each registered with a plainer baseline that gives a floor or a
 * comparison. The data sits in function statics built on first use, the list first, then the
 * search index over it, then the index's texts joined into one string. Benchmark bodies touch what
 * they need before their timing loop, so building it is not timed. They read the shared records
 * without changing them; the sorts reorder row numbers or keys of their own.
 */
#include "bench_support.h"
#include "core/charge_history.h"
#include "core/reload_usage.h"
#include "core/row_sort.h"
#include "core/search_index.h"
#include "core/sort_list.h"
#include "support/reload_generator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

namespace cartwell {
namespace {

constexpr std::size_t kRows = 1'000'000;

const TOrmReloadObjArray& reloads() {
    static const TOrmReloadObjArray list = test::GenerateReloads(kRows, 42);
    return list;
}

// The constructor's argument finishes the list before the index exists, so at exit the index is
// destroyed first.
const SearchIndex& searchIndex() {
    static const SearchIndex index(reloads());
    return index;
}

// The row texts end to end, so the baseline can scan them in one run without stopping at rows.
const std::string& allSearchTexts() {
    static const std::string all = [] {
        std::string texts;
        for (RowIndex r = 0; r < searchIndex().rowCount(); ++r) {
            texts += searchIndex().rowText(r);
        }
        return texts;
    }();
    return all;
}

// "mag" is in five of the twenty calibers, "winchester" in a powder, a primer and a case brand;
// each matches roughly a quarter of the rows.
constexpr std::string_view kShortNeedle = "mag";
constexpr std::string_view kLongNeedle = "winchester";

void filterReloads(benchmark::State& state, std::string_view needle) {
    const SearchIndex& index = searchIndex();
    std::size_t matched = 0;
    for (auto _ : state) {
        // The result vector is allocated and freed inside the loop, so that cost is part of the
        // filter's figure.
        const std::vector<RowIndex> rows = index.filter(needle);
        matched = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(matched);
}

void filterReloadsBaseline(benchmark::State& state, std::string_view needle) {
    std::string upper(needle);
    // memmem compares bytes exactly, so the needle is folded once, before timing: "mag" is looked
    // for as "MAG".
    UpperAscii(upper);
    const std::string& all = allSearchTexts();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const char* from = all.data();
        const char* const end = all.data() + all.size();
        while (const void* hit =
                   memmem(from, static_cast<std::size_t>(end - from), upper.data(), upper.size())) {
            ++hits;
            // Resumes after the whole hit, so overlapping hits are not counted, while a row
            // holding the needle twice counts twice; "hits" can therefore differ from the filter's
            // "rows". The needle must not be empty: memmem would match at the same place for ever.
            from = static_cast<const char*>(hit) + upper.size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

constexpr std::int32_t kCaliberColumn = 4;
constexpr std::int32_t kGrainsColumn = 6;

// Caliber ascending, then Grains descending.
TSortList caliberThenHeaviest() {
    TSortList keys;
    keys.SetColumn(kCaliberColumn);
    keys.AddColumn(kGrainsColumn);
    // Naming the column a second time turns its direction to descending instead of adding a third
    // key.
    keys.AddColumn(kGrainsColumn);
    return keys;
}

std::vector<RowIndex> serviceOrder() {
    std::vector<RowIndex> rows(reloads().size());
    std::iota(rows.begin(), rows.end(), RowIndex{0});
    return rows;
}

void sortReloads(benchmark::State& state) {
    const auto& list = reloads();
    // Indexed by column number, so the size is the highest key column plus one: 7 slots, of which
    // 4 and 6 are filled because the keys name no others.
    std::vector<SortColumn> columns(kGrainsColumn + 1);
    columns[kCaliberColumn] =
        TextColumn([&](RowIndex r) { return std::string_view(list[r]->Caliber); });
    columns[kGrainsColumn] = CurrencyColumn([&](RowIndex r) { return list[r]->Grains; });
    const TSortList keys = caliberThenHeaviest();
    const std::vector<RowIndex> unsorted = serviceOrder();
    std::vector<RowIndex> rows;
    for (auto _ : state) {
        state.PauseTiming();
        // SortRows works in place, so without this untimed copy later passes would be given rows
        // already in order.
        rows = unsorted;
        state.ResumeTiming();
        SortRows(rows, keys, columns);
        benchmark::DoNotOptimize(rows.data());
    }
}

void sortReloadsBaseline(benchmark::State& state) {
    using Key = std::tuple<std::string_view, std::int64_t, RowIndex>;
    const auto& list = reloads();
    std::vector<Key> unsorted;
    unsorted.reserve(list.size());
    for (RowIndex r = 0; r < list.size(); ++r) {
        // Tuples compare ascending, so the negated charge puts the heaviest first: 300 and 500
        // become -300 and -500, and 500 leads. The row number settles ties in list order. The
        // caliber is a view into the record, not a copy.
        unsorted.emplace_back(list[r]->Caliber, -list[r]->Grains.scaled, r);
    }
    std::vector<Key> keys;
    for (auto _ : state) {
        state.PauseTiming();
        keys = unsorted;
        state.ResumeTiming();
        std::stable_sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

// The Summary page's count of every row.
void usageTotals(benchmark::State& state) {
    const TOrmReloadObjArray& list = reloads();
    for (auto _ : state) {
        // A new counter each pass, so totals do not pile up across iterations.
        TReloadUsageCounter counter;
        for (const auto& reload : list) {
            counter.Add(*reload);
        }
        const TReloadUsage usage = counter.Result();
        benchmark::DoNotOptimize(usage.rounds);
    }
}

// The plain way: ordered maps keyed by a copy of each exact name, the month from the date text.
void usageTotalsBaseline(benchmark::State& state) {
    const TOrmReloadObjArray& list = reloads();
    for (auto _ : state) {
        std::map<std::string, std::int64_t> months, calibers, powders, primers;
        for (const auto& reload : list) {
            months[reload->ReloadDateText().substr(0, 7)] += reload->Quantity;
            calibers[reload->Caliber] += reload->Quantity;
            // Multiplies the scaled integer, so the powder sum stays in scaled units with no
            // rounding.
            powders[reload->Powder] += reload->Grains.scaled * reload->Quantity;
            primers[reload->Primer] += reload->Quantity;
        }
        benchmark::DoNotOptimize(months.size() + calibers.size() + powders.size() + primers.size());
    }
}

// The editor's charge check on Ok: one pass over every record for the typed combination, as
// typed (blanks around it, other letter case).
void reviewCharge(benchmark::State& state) {
    const TOrmReload& first = *reloads().front();
    TOrmReload typed = first;
    typed.Caliber = " " + first.Caliber + " ";
    std::string powder = typed.Powder;
    UpperAscii(powder);
    typed.Powder = powder;
    // One scaled unit above twice the copied charge: 400 becomes 801, so the typed charge differs
    // from the record it came from.
    typed.Grains = Currency::FromScaled(first.Grains.scaled * 2 + 1);
    std::int64_t batches = 0;
    for (auto _ : state) {
        const TChargeReview review = ReviewCharge(reloads(), typed, 0, 5);
        batches = review.History.Batches;
        benchmark::DoNotOptimize(review);
    }
    state.counters["batches"] = static_cast<double>(batches);
}

// The least any such pass costs: the stored bytes compared as they are.
void reviewChargeBaseline(benchmark::State& state) {
    // Taken unaltered, unlike the typed record above: == is exact, so added blanks or changed case
    // would defeat it. The first record matches itself, so the count is at least one.
    const TOrmReload& typed = *reloads().front();
    std::int64_t batches = 0;
    for (auto _ : state) {
        batches = 0;
        Currency highest;
        for (const auto& reload : reloads()) {
            if (reload->Caliber == typed.Caliber && reload->Powder == typed.Powder &&
                reload->Bullet == typed.Bullet) {
                highest = std::max(highest, reload->Grains);
                ++batches;
            }
        }
        benchmark::DoNotOptimize(highest);
    }
    state.counters["batches"] = static_cast<double>(batches);
}

} // namespace

// bench/run reads real_time, the wall clock, whatever the timing mode. UseRealTime() would
// append "/real_time" to every name and break its NAME against NAME/baseline pairing.
BENCHMARK_CAPTURE(filterReloads, short, kShortNeedle)
    ->Name("filter_reloads.short")
    ->Unit(benchmark::kMillisecond);
// The given name replaces the default one, which would put a slash before "short"; with a dot
// there, the slash is left to mark the baseline.
BENCHMARK_CAPTURE(filterReloadsBaseline, short, kShortNeedle)
    ->Name("filter_reloads.short/baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterReloads, long, kLongNeedle)
    ->Name("filter_reloads.long")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterReloadsBaseline, long, kLongNeedle)
    ->Name("filter_reloads.long/baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sortReloads)->Name("sort_reloads")->Unit(benchmark::kMillisecond);
BENCHMARK(sortReloadsBaseline)->Name("sort_reloads/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(usageTotals)->Name("usage_totals")->Unit(benchmark::kMillisecond);
BENCHMARK(usageTotalsBaseline)->Name("usage_totals/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(reviewCharge)->Name("review_charge")->Unit(benchmark::kMillisecond);
BENCHMARK(reviewChargeBaseline)->Name("review_charge/baseline")->Unit(benchmark::kMillisecond);

} // namespace cartwell

// The main this expands to sets the heap policy before running benchmarks, and the lists, being
// built on first use, are allocated under it.
CARTWELL_BENCHMARK_MAIN()

#include "bench_support.h"
#include "core/orm_reload.h"
#include "core/record_json.h"
#include "paired_times.h"
#include "support/reload_generator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

namespace {

using namespace cartwell;

constexpr std::size_t kListRows = 100'000;
constexpr std::size_t kMemoryRows = 1'000'000;

const TOrmReloadObjArray& listReloads() {
    static const TOrmReloadObjArray reloads = test::GenerateReloads(kListRows);
    return reloads;
}

// The reply a server sends for the list: RowID first, declared order, no whitespace.
const simdjson::padded_string& listJson() {
    static const simdjson::padded_string json(RecordArrayToJson(listReloads()));
    return json;
}

// Timed in turn with its baseline: both stream the 40 MB reply, and other work on the machine
// moved the ratio of two benchmarks run seconds apart by tenths.
bench::PairedTimes decodeTimes;

void decodeReloads(benchmark::State& state) {
    const auto& json = listJson();
    simdjson::ondemand::parser parser;
    TOrmReloadObjArray reloads;
    RecordArrayFromPaddedJson(parser, json, reloads); // sizes the parser's buffers
    reloads.clear();
    simdjson::dom::parser baselineParser;
    if (baselineParser.parse(json).error()) {
        state.SkipWithError("baseline parse failed");
        return;
    }
    decodeTimes.runMeasured(
        state,
        [&] {
            RecordArrayFromPaddedJson(parser, json, reloads);
            benchmark::DoNotOptimize(reloads.data());
        },
        [&] { benchmark::DoNotOptimize(baselineParser.parse(json).error()); },
        // Freeing the list is the list window's cost, not the decoder's.
        [&] { reloads.clear(); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

void decodeReloadsBaseline(benchmark::State& state) {
    const auto& json = listJson();
    simdjson::dom::parser parser;
    if (parser.parse(json).error()) {
        state.SkipWithError("baseline parse failed");
        return;
    }
    decodeTimes.runBaseline(state, [&] { benchmark::DoNotOptimize(parser.parse(json).error()); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

void encodeReloads(benchmark::State& state) {
    const auto& reloads = listReloads();
    std::string out;
    AppendRecordArrayJson(out, reloads);
    for (auto _ : state) {
        out.clear();
        AppendRecordArrayJson(out, reloads);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void encodeReloadsBaseline(benchmark::State& state) {
    const auto& json = listJson();
    std::string out(json.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), json.data(), json.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

const simdjson::padded_string& memoryJson() {
    static const simdjson::padded_string json = [] {
        std::string text = RecordArrayToJson(test::GenerateReloads(kMemoryRows, 7));
        return simdjson::padded_string(text);
    }();
    return json;
}

// What a million-row list holds after a fetch: the records and the filter's cached texts.
void memoryPerRow(benchmark::State& state) {
    const auto& json = memoryJson();
    double bytesPerRow = 0;
    for (auto _ : state) {
        malloc_trim(0); // hand back what set-up and earlier runs freed, so it is not reused unseen
        const std::size_t before = bench::ResidentBytes();
        TOrmReloadObjArray reloads;
        {
            simdjson::ondemand::parser parser; // a reply's parser is gone once the list is filled
            RecordArrayFromPaddedJson(parser, json, reloads);
        }
        std::string searchTexts;
        std::vector<std::uint32_t> offsets;
        offsets.reserve(reloads.size() + 1);
        for (const auto& reload : reloads) {
            offsets.push_back(static_cast<std::uint32_t>(searchTexts.size()));
            reload->AppendSearchText(searchTexts);
        }
        offsets.push_back(static_cast<std::uint32_t>(searchTexts.size()));
        const std::size_t after = bench::ResidentBytes();
        benchmark::DoNotOptimize(offsets.data());
        bytesPerRow = static_cast<double>(after - before) / static_cast<double>(reloads.size());
    }
    state.counters["memory_per_row"] = bytesPerRow;
}

} // namespace

// bench/run reads real_time, the wall clock, whatever the timing mode. UseRealTime() would
// append "/real_time" to every name and break its NAME against NAME/baseline pairing.
constexpr int kDecodeIterations = 40;
BENCHMARK(decodeReloads)
    ->Name("decode_reloads")
    ->UseManualTime()
    ->Iterations(kDecodeIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(decodeReloadsBaseline)
    ->Name("decode_reloads/baseline")
    ->UseManualTime()
    ->Iterations(kDecodeIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(encodeReloads)->Name("encode_reloads")->Unit(benchmark::kMillisecond);
BENCHMARK(encodeReloadsBaseline)->Name("encode_reloads/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(memoryPerRow)->Name("memory_per_row")->Iterations(1)->Unit(benchmark::kMillisecond);

CARTWELL_BENCHMARK_MAIN()

/*
 * Times ListReloads through the dispatcher against a bare SQLite scan of the same database file.
 * The figure's benchmark times both in each iteration and leaves the scan's times in listingTimes,
 * from which the baseline's benchmark reports them, so the figure has to run first. Both sides use
 * one generated database, filled on first use and kept until exit.
 */
#include "bench_support.h"
#include "core/service_dispatcher.h"
#include "paired_times.h"
#include "server/record_table.h"
#include "server/storage.h"
#include "server/stored_reload_service.h"
#include "server/stored_user_logs_service.h"
#include "server/stored_user_service.h"
#include "support/reload_generator.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace cartwell::server {
namespace {

constexpr std::size_t kReloads = 100'000;

bench::GeneratedDatabase& database() {
    static bench::GeneratedDatabase filled(kReloads, 42);
    return filled;
}

// The least any listing has to do: SQLite handing over every column of every row.
class BareListing {
public:
    BareListing() {
        const std::string file = database().path().string();
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open the database");
        }
        const std::string sql = SelectSql<TOrmReload>();
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            // The destructor does not run when a constructor throws, so the connection is closed
            // by hand here.
            sqlite3_close(db_);
            throw std::runtime_error("cannot prepare the query");
        }
        // The ID, then one column per field in declared order.
        isText_.push_back(false);
        // run() reads the columns by position, so these flags must follow the order of the columns
        // in SelectSql.
        for (const auto& field : TOrmReload::Fields()) {
            isText_.push_back(field.kind == FieldKind::Text);
        }
    }
    ~BareListing() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    BareListing(const BareListing&) = delete;
    BareListing& operator=(const BareListing&) = delete;

    // Steps through every row once; returns how many there were.
    std::int64_t run() {
        const int columns = static_cast<int>(isText_.size());
        std::int64_t rows = 0;
        std::int64_t sum = 0;
        while (sqlite3_step(stmt_) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (isText_[static_cast<std::size_t>(c)]) {
                    // The text is fetched before its length, because the fetch may convert the
                    // value and the length must be that of the result. A NULL column gives a null
                    // pointer and adds nothing to the sum.
                    const unsigned char* text = sqlite3_column_text(stmt_, c);
                    sum += sqlite3_column_bytes(stmt_, c) + (text != nullptr ? text[0] : 0);
                } else {
                    sum += sqlite3_column_int64(stmt_, c);
                }
            }
            ++rows;
        }
        // Rewinds the prepared statement so that the next run starts at the first row without
        // preparing it again.
        sqlite3_reset(stmt_);
        // The sum has no other use; this keeps the compiler from dropping the additions that feed
        // it.
        benchmark::DoNotOptimize(sum);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<bool> isText_;
};

// Timed in turn with its baseline: other work on the machine moved the ratio of two benchmarks
// run seconds apart by tenths.
bench::PairedTimes listingTimes;

void serverList100k(benchmark::State& state) {
    ServiceDispatcher& dispatcher = database().dispatcher();
    BareListing bare;
    std::size_t replyBytes = 0;
    bool failed = false;
    // The buffer the server's front end keeps for large replies.
    std::string storage;
    listingTimes.runMeasured(
        state,
        [&] {
            DispatchReply reply = dispatcher.Dispatch("ReloadService.ListReloads", "[]", storage);
            // The lambda cannot leave the benchmark's loop, so a failure is remembered here and
            // reported after it.
            failed = failed || reply.status != 200;
            replyBytes = reply.body.size();
            benchmark::DoNotOptimize(reply.body.data());
            // The body goes back into storage for the next call. This comes last, since its size
            // and data are read above and a moved-from string no longer holds them.
            storage = std::move(reply.body);
        },
        [&] { bare.run(); });
    if (failed) {
        state.SkipWithError("ListReloads failed");
    }
    state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

void serverList100kBaseline(benchmark::State& state) {
    BareListing bare;
    std::int64_t rows = 0;
    // The scan runs here only for iterations without a stored time. When all of them are stored,
    // the lambda is never called and rows stays 0.
    listingTimes.runBaseline(state, [&] { rows = bare.run(); });
    state.counters["rows"] = static_cast<double>(rows);
}

// Shared by both registrations, so that a run of the figure stores exactly as many times as a run
// of the baseline reports.
constexpr int kListingIterations = 15;
BENCHMARK(serverList100k)
    ->Name("server_list_100k")
    ->UseManualTime()
    ->Iterations(kListingIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(serverList100kBaseline)
    ->Name("server_list_100k/baseline")
    ->UseManualTime()
    ->Iterations(kListingIterations)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace cartwell::server

CARTWELL_BENCHMARK_MAIN()

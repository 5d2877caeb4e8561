#include "bench_support.h"
#include "core/service_dispatcher.h"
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

void serverList100k(benchmark::State& state) {
    ServiceDispatcher& dispatcher = database().dispatcher();
    std::size_t replyBytes = 0;
    // The buffer the server's front end keeps for large replies.
    std::string storage;
    for (auto _ : state) {
        DispatchReply reply = dispatcher.Dispatch("ReloadService.ListReloads", "[]", storage);
        if (reply.status != 200) {
            state.SkipWithError("ListReloads failed");
            break;
        }
        replyBytes = reply.body.size();
        benchmark::DoNotOptimize(reply.body.data());
        storage = std::move(reply.body);
    }
    state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

// The least any listing has to do: SQLite handing over every column of every row.
void serverList100kBaseline(benchmark::State& state) {
    const std::string file = database().path().string();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("cannot open the database");
        return;
    }
    const std::string sql = SelectSql<TOrmReload>();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("cannot prepare the query");
        return;
    }
    // The ID, then one column per field in declared order.
    std::vector<bool> isText{false};
    for (const auto& field : TOrmReload::Fields()) {
        isText.push_back(field.kind == FieldKind::Text);
    }
    const int columns = static_cast<int>(isText.size());
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::int64_t sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (isText[static_cast<std::size_t>(c)]) {
                    const unsigned char* text = sqlite3_column_text(stmt, c);
                    sum += sqlite3_column_bytes(stmt, c) + (text != nullptr ? text[0] : 0);
                } else {
                    sum += sqlite3_column_int64(stmt, c);
                }
            }
            ++rows;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(serverList100k)->Name("server_list_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(serverList100kBaseline)->Name("server_list_100k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace cartwell::server

CARTWELL_BENCHMARK_MAIN()

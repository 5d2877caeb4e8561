#pragma once

#include "core/platform.h"
#include "core/service_dispatcher.h"
#include "server/storage.h"
#include "server/stored_reload_service.h"
#include "server/stored_user_logs_service.h"
#include "server/stored_user_service.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

// What several benchmark programs share.
namespace cartwell::bench {

// This process's resident memory in bytes (0 where it cannot be read).
std::size_t ResidentBytes();

// The reference server's storage and services in this process, over a database of generated
// reloads: a SQLite file in a temp folder that goes with the object, or the PostgreSQL database
// given (emptied first).
class GeneratedDatabase {
public:
    GeneratedDatabase(std::size_t reloads, unsigned seed, const std::string& postgres = {});
    ~GeneratedDatabase();
    GeneratedDatabase(const GeneratedDatabase&) = delete;
    GeneratedDatabase& operator=(const GeneratedDatabase&) = delete;

    std::filesystem::path path() const { return dir_ / "cartwell.db"; }
    ServiceDispatcher& dispatcher() { return *dispatcher_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<server::Storage> storage_;
    std::unique_ptr<server::StoredUserService> users_;
    std::unique_ptr<server::StoredUserLogsService> userLogs_;
    std::unique_ptr<server::StoredReloadService> reloads_;
    std::unique_ptr<ServiceDispatcher> dispatcher_;
};

} // namespace cartwell::bench

// Every benchmark program runs with the heap policy the client and the server run with.
#define CARTWELL_BENCHMARK_MAIN()                                                                  \
    int main(int argc, char** argv) {                                                              \
        cartwell::platform::keepFreedMemoryForReuse();                                             \
        ::benchmark::Initialize(&argc, argv);                                                      \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {                                \
            return 1;                                                                              \
        }                                                                                          \
        ::benchmark::RunSpecifiedBenchmarks();                                                     \
        ::benchmark::Shutdown();                                                                   \
        return 0;                                                                                  \
    }

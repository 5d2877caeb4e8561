#include "bench_support.h"

#include "server/pg_db.h"
#include "server/record_table.h"
#include "support/reload_generator.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace cartwell::bench {

std::size_t ResidentBytes() {
    long totalPages = 0;
    long residentPages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    const int read = std::fscanf(statm, "%ld %ld", &totalPages, &residentPages);
    std::fclose(statm);
    return read == 2 ? static_cast<std::size_t>(residentPages) * sysconf(_SC_PAGESIZE) : 0;
}

GeneratedDatabase::GeneratedDatabase(std::size_t reloads, unsigned seed,
                                     const std::string& postgres) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cartwell-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temp folder");
    }
    dir_ = pattern;
    server::StorageOptions options;
    options.database = postgres.empty() ? path().string() : postgres;
    if (!postgres.empty()) {
        server::PgDatabase(postgres, {})
            .exec("SET client_min_messages=warning;DROP TABLE IF EXISTS \"User\",\"UserLogs\","
                  "\"Reload\",\"SchemaVersion\"");
    }
    options.firstAdmin = {"admin", "Administrator", "bench password"};
    storage_ = std::make_unique<server::Storage>(options);
    // One transaction: a commit per record would spend the set-up on fsyncs.
    const TOrmReloadObjArray generated = test::GenerateReloads(reloads, seed);
    storage_->write([&](server::Database& db) {
        for (const auto& reload : generated) {
            server::InsertRecord(db, *reload);
        }
        return true;
    });
    if (!postgres.empty()) {
        // The steady state a server reaches once autovacuum has passed: hint bits set, the
        // visibility map written. Otherwise the first timed scans would do that work.
        server::PgDatabase settle(postgres, {});
        settle.exec("VACUUM ANALYZE \"Reload\"");
        // The load's dirty pages written now, not by the checkpointer during the timed runs.
        try {
            settle.exec("CHECKPOINT");
        } catch (const server::DatabaseError&) {
            // Only a superuser (or pg_checkpoint) may; then the figure is merely noisier.
        }
    }
    users_ = std::make_unique<server::StoredUserService>(*storage_);
    userLogs_ = std::make_unique<server::StoredUserLogsService>(*storage_);
    reloads_ = std::make_unique<server::StoredReloadService>(*storage_);
    dispatcher_ = std::make_unique<ServiceDispatcher>(*users_, *userLogs_, *reloads_);
}

GeneratedDatabase::~GeneratedDatabase() {
    dispatcher_.reset();
    reloads_.reset();
    userLogs_.reset();
    users_.reset();
    storage_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

} // namespace cartwell::bench

#pragma once

#include "server/storage.h"
#include "server/stored_reload_service.h"
#include "server/stored_user_logs_service.h"
#include "server/stored_user_service.h"
#include "support/pg_test_schema.h"
#include "support/temp_home.h"

#include <memory>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

namespace cartwell::server::test {

inline constexpr const char* kAdminUser = "admin";
inline constexpr const char* kAdminName = "Ada";
inline constexpr const char* kAdminPassword = "correct horse";

inline StorageOptions OptionsFor(const std::string& database,
                                 std::string password = kAdminPassword) {
    StorageOptions options;
    options.database = database;
    options.firstAdmin = {kAdminUser, kAdminName, std::move(password)};
    return options;
}

inline StorageOptions OptionsFor(const std::filesystem::path& path,
                                 std::string password = kAdminPassword) {
    return OptionsFor(path.string(), std::move(password));
}

enum class Backend { Sqlite, Postgres };

inline void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

inline auto AllBackends() {
    return ::testing::Values(Backend::Sqlite, Backend::Postgres);
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// A fresh database with the three services over it: a SQLite file in a temp folder, or a
// schema of its own in the test cluster. Derived fixtures call open() from SetUp().
class StorageTestBase : public ::testing::Test {
protected:
    void open(Backend backend) {
        backend_ = backend;
        if (backend == Backend::Postgres) {
            const auto cluster = cartwell::test::TestPostgresCluster();
            if (!cluster) {
                GTEST_SKIP() << cartwell::test::kNoPostgresCluster;
            }
            schema_.emplace(*cluster);
        }
        reopen();
    }

    Backend backend() const { return backend_; }
    std::filesystem::path dbPath() const { return dir_.path() / "cartwell.db"; }
    // What --db would be given for this database.
    std::string database() const {
        return backend_ == Backend::Postgres ? schema_->target() : dbPath().string();
    }
    const cartwell::test::PgTestSchema& schema() const { return *schema_; }

    void reopen() {
        reloads.reset();
        userLogs.reset();
        users.reset();
        storage.reset();
        storage = std::make_unique<Storage>(OptionsFor(database()));
        users = std::make_unique<StoredUserService>(*storage);
        userLogs = std::make_unique<StoredUserLogsService>(*storage);
        reloads = std::make_unique<StoredReloadService>(*storage);
    }

    cartwell::test::TempDir dir_;
    std::optional<cartwell::test::PgTestSchema> schema_;
    Backend backend_ = Backend::Sqlite;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<StoredUserService> users;
    std::unique_ptr<StoredUserLogsService> userLogs;
    std::unique_ptr<StoredReloadService> reloads;
};

// The same tests on each back end (see INSTANTIATE_TEST_SUITE_P with AllBackends()).
class StorageTest : public StorageTestBase, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { open(GetParam()); }
};

// Tests of what only a SQLite file does.
class SqliteStorageTest : public StorageTestBase {
protected:
    void SetUp() override { open(Backend::Sqlite); }
};

// Stamps are whole seconds, so a stamp taken during a call lies between these two readings.
struct TimeWindow {
    TTimeLog before = TimeLogNowUtc();
    TTimeLog after = 0;
    void close() { after = TimeLogNowUtc(); }
    bool contains(TTimeLog value) const { return before <= value && value <= after; }
};

} // namespace cartwell::server::test

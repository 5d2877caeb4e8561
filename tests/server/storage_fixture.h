#pragma once

#include "server/sqlite_reload_service.h"
#include "server/sqlite_user_logs_service.h"
#include "server/sqlite_user_service.h"
#include "server/storage.h"
#include "support/temp_home.h"

#include <memory>

#include <gtest/gtest.h>

namespace cartwell::server::test {

inline constexpr const char* kAdminUser = "admin";
inline constexpr const char* kAdminName = "Ada";
inline constexpr const char* kAdminPassword = "correct horse";

inline StorageOptions OptionsFor(const std::filesystem::path& path,
                                 std::string password = kAdminPassword) {
    StorageOptions options;
    options.path = path;
    options.firstAdmin = {kAdminUser, kAdminName, std::move(password)};
    return options;
}

// A fresh database in a temp folder with the three services over it.
class StorageTest : public ::testing::Test {
protected:
    StorageTest() { reopen(); }

    std::filesystem::path dbPath() const { return dir_.path() / "cartwell.db"; }

    void reopen() {
        reloads.reset();
        userLogs.reset();
        users.reset();
        storage.reset();
        storage = std::make_unique<Storage>(OptionsFor(dbPath()));
        users = std::make_unique<SqliteUserService>(*storage);
        userLogs = std::make_unique<SqliteUserLogsService>(*storage);
        reloads = std::make_unique<SqliteReloadService>(*storage);
    }

    cartwell::test::TempDir dir_;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<SqliteUserService> users;
    std::unique_ptr<SqliteUserLogsService> userLogs;
    std::unique_ptr<SqliteReloadService> reloads;
};

// Stamps are whole seconds, so a stamp taken during a call lies between these two readings.
struct TimeWindow {
    TTimeLog before = TimeLogNowUtc();
    TTimeLog after = 0;
    void close() { after = TimeLogNowUtc(); }
    bool contains(TTimeLog value) const { return before <= value && value <= after; }
};

} // namespace cartwell::server::test

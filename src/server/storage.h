#pragma once

#include "core/orm_user.h"
#include "server/sqlite_db.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace cartwell::server {

struct StorageOptions {
    std::filesystem::path path;
    // Used only when the users table is created; an empty Password means none was given.
    TFirstAdminConfig firstAdmin;
    std::chrono::milliseconds busyTimeout{10000};
};

// The database could not be opened or prepared; what() says why, without any password.
class StorageError : public std::runtime_error {
public:
    enum class Reason { Unopenable, NoAdminPassword };
    StorageError(Reason reason, const std::string& message)
        : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// The SQLite file behind the three services: WAL journal, one connection per concurrent call.
// Readers run side by side on their own snapshots; writers take turns, each call one
// transaction.
class Storage {
public:
    explicit Storage(const StorageOptions& options);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // True when this start created the tables (and so the first administrator).
    bool createdTables() const { return createdTables_; }

    // Runs fn(Database&) in one transaction and commits what it returns; an exception rolls back.
    template <class Fn> auto read(Fn&& fn) { return inTransaction(Transaction::Kind::Read, fn); }
    template <class Fn> auto write(Fn&& fn) {
        std::lock_guard writeLock(writeMutex_);
        return inTransaction(Transaction::Kind::Write, fn);
    }

private:
    class Lease {
    public:
        explicit Lease(Storage& storage) : storage_(storage), db_(storage.acquire()) {}
        ~Lease() { storage_.release(std::move(db_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Database& db() { return *db_; }

    private:
        Storage& storage_;
        std::unique_ptr<Database> db_;
    };

    template <class Fn> auto inTransaction(Transaction::Kind kind, Fn& fn) {
        Lease lease(*this);
        Transaction transaction(lease.db(), kind);
        auto result = fn(lease.db());
        transaction.commit();
        return result;
    }

    std::unique_ptr<Database> openConnection(Database::OpenMode mode) const;
    void prepareSchema(Database& db);
    std::unique_ptr<Database> acquire();
    void release(std::unique_ptr<Database> db);

    StorageOptions options_;
    bool createdTables_ = false;
    std::mutex writeMutex_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Database>> idle_;
};

} // namespace cartwell::server

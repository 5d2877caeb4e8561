#pragma once

#include "core/orm_user.h"
#include "server/sql_database.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace cartwell::server {

struct StorageOptions {
    // A SQLite file's path, or a PostgreSQL URI or key-value string (see IsPostgresTarget).
    std::string database;
    // Used only when the users table is created; an empty Password means none was given.
    TFirstAdminConfig firstAdmin;
    std::chrono::milliseconds busyTimeout{10000};
    // Connections open at once; a call beyond them waits for one. The HTTP workers are the
    // most calls under way, so that many never wait.
    std::size_t maxConnections = 16;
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

// The database behind the three services, with a pool of connections; each call one
// transaction. On SQLite (WAL journal) readers run side by side on their own snapshots and the
// writers of this process take turns; on PostgreSQL any number of processes share the database
// and the server orders their writes.
class Storage {
public:
    explicit Storage(const StorageOptions& options);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // True when this start created the tables (and so the first administrator).
    bool createdTables() const { return createdTables_; }
    bool onPostgres() const { return onPostgres_; }

    // Runs fn(Database&) in one transaction and commits what it returns; an exception rolls back.
    template <class Fn> auto read(Fn&& fn) { return inTransaction(Transaction::Kind::Read, fn); }
    template <class Fn> auto write(Fn&& fn) {
        if (onPostgres_) {
            return inTransaction(Transaction::Kind::Write, fn);
        }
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

    void openSqlite();
    void openPostgres();
    std::unique_ptr<Database> openConnection(bool create) const;
    void requireAdminPasswordWithoutUsers(Database& db) const;
    void prepareSchema(Database& db);
    std::unique_ptr<Database> acquire();
    void release(std::unique_ptr<Database> db);

    StorageOptions options_;
    bool onPostgres_ = false;
    bool createdTables_ = false;
    std::mutex writeMutex_;
    std::mutex poolMutex_;
    std::condition_variable poolFreed_;
    std::size_t openConnections_ = 0;
    std::vector<std::unique_ptr<Database>> idle_;
};

} // namespace cartwell::server

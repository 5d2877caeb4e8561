#pragma once

#include "server/sql_database.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace cartwell::server {

class SqliteError : public DatabaseError {
public:
    SqliteError(int code, const std::string& message, int systemErrno = 0);
    int code() const { return code_; }
    bool isConstraint() const override;
    // The errno behind an I/O or open failure as SQLite recorded it, or 0. Reliable on a fresh
    // connection only: SQLite does not record it on every path, so a later one may be stale.
    int systemErrno() const { return systemErrno_; }

private:
    int code_;
    int systemErrno_;
};

class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    Statement& restart() override;
    Statement& bindInt64(int index, std::int64_t value) override;
    Statement& bindText(int index, std::string_view value) override;
    bool step() override;
    std::int64_t columnInt64(int index) const override;
    std::string columnText(int index) const override;
    std::string_view columnTextView(int index) const override;
    void columnValues(int first, std::span<const FieldKind> kinds,
                      std::span<FieldValue> values) const override;

private:
    void check(int rc) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase : public Database {
public:
    enum class OpenMode { ReadWrite, ReadWriteCreate };

    SqliteDatabase(const std::filesystem::path& path, OpenMode mode);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const SqlDialect& dialect() const override;
    void exec(const std::string& sql) override;
    Statement& prepared(const std::string& sql) override;
    std::int64_t changes() const override;
    void begin(TransactionKind kind) override;
    void commit() override;
    void rollback() noexcept override;

private:
    // A statement stopped before its last row still holds its snapshot; the end of a
    // transaction lets go of it.
    void resetBusyStatements();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
};

} // namespace cartwell::server

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace cartwell::server {

// A failed SQLite call. The message is SQLite's own text, which never holds bound values.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message, int systemErrno = 0);
    int code() const { return code_; }
    bool isConstraint() const;
    // The errno behind an I/O or open failure as SQLite recorded it, or 0. Reliable on a fresh
    // connection only: SQLite does not record it on every path, so a later one may be stale.
    int systemErrno() const { return systemErrno_; }

private:
    int code_;
    int systemErrno_;
};

// One prepared statement. Text bound with bindText must outlive the next step().
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Back to the start with every parameter cleared, ready to be bound anew.
    Statement& restart();
    Statement& bindInt64(int index, std::int64_t value);
    Statement& bindText(int index, std::string_view value);

    // True while a row is available; false when done.
    bool step();
    // For statements that return no rows.
    void run();

    std::int64_t columnInt64(int index) const;
    std::string columnText(int index) const;

private:
    void check(int rc) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One connection with its prepared statements kept for reuse. Used by one thread at a time.
class Database {
public:
    enum class OpenMode { ReadWrite, ReadWriteCreate };

    Database(const std::filesystem::path& path, OpenMode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql);
    // The statement for this text, prepared on first use and restarted on every later one.
    Statement& prepared(const std::string& sql);
    std::int64_t lastInsertRowId() const;
    std::int64_t changes() const;
    // A statement stopped before its last row still holds its snapshot; the end of a
    // transaction lets go of it.
    void resetBusyStatements();

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

// Rolls back unless committed.
class Transaction {
public:
    enum class Kind { Read, Write };

    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace cartwell::server

#pragma once

#include "server/sql_database.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace cartwell::server {

// A postgresql:// or postgres:// URI, or a libpq key-value string ("host=... dbname=...").
bool IsPostgresTarget(std::string_view target);
// Why libpq cannot use the target as given, or nothing. A password in it is refused: it would
// show in ps and in the shell's history; libpq's password file or service file gives it.
std::optional<std::string> PostgresTargetProblem(const std::string& target);

class PgError : public DatabaseError {
public:
    PgError(std::string sqlState, const std::string& message)
        : DatabaseError(message), sqlState_(std::move(sqlState)) {}
    const std::string& sqlState() const { return sqlState_; }
    bool isConstraint() const override { return sqlState_.starts_with("23"); }

private:
    std::string sqlState_;
};

struct PgTimeouts {
    std::chrono::seconds connect{5};
    // Below the client's own 30 s, so a stuck statement fails the call before the client gives
    // up on it.
    std::chrono::milliseconds statement{20000};
};

class PgDatabase;

// Prepared on the server the first time it runs; every row of a query is read in one reply.
class PgStatement : public Statement {
public:
    PgStatement(PgDatabase& db, std::string name, std::string_view sql);
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    Statement& restart() override;
    Statement& bindInt64(int index, std::int64_t value) override;
    Statement& bindText(int index, std::string_view value) override;
    bool step() override;
    std::int64_t columnInt64(int index) const override;
    std::string columnText(int index) const override;
    std::string_view columnTextView(int index) const override;

private:
    void execute();
    std::string& parameter(int index);

    PgDatabase& db_;
    std::string name_;
    std::string sql_;
    int parameterCount_ = 0;
    bool isPrepared_ = false;
    std::vector<std::string> values_;
    pg_result* result_ = nullptr;
    int row_ = -1;
    int rows_ = 0;
};

class PgDatabase : public Database {
public:
    PgDatabase(const std::string& target, const PgTimeouts& timeouts);
    ~PgDatabase() override;
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const SqlDialect& dialect() const override;
    void exec(const std::string& sql) override;
    Statement& prepared(const std::string& sql) override;
    std::int64_t changes() const override { return changes_; }
    void begin(TransactionKind kind) override;
    void commit() override;
    void rollback() noexcept override;
    bool broken() const override;

private:
    friend class PgStatement;
    // Takes the result; throws PgError unless it is one of a command or of rows.
    pg_result* checked(pg_result* result);
    void releaseResults() noexcept;

    pg_conn* conn_ = nullptr;
    std::int64_t changes_ = 0;
    std::unordered_map<std::string, std::unique_ptr<PgStatement>> statements_;
};

} // namespace cartwell::server

/*
 * Runs SQL with ? placeholders on one PostgreSQL connection through libpq. prepared() finds a
 * statement by its text and resets it, the caller binds parameters counted from 1, and the first
 * step() sends them and fetches the whole result, which later steps walk through. Results pass
 * through checked(), which turns a failure into a PgError with an SQLSTATE; only ROLLBACK goes
 * without it. Statements share the database's connection and change count, and their rows last at
 * most until the next restart, commit or rollback.
 */
#include "server/pg_db.h"

#include <cstring>
#include <libpq-fe.h>

namespace cartwell::server {

namespace {

// libpq's text is "FATAL:  ...\n"; one line reads better in a log and a reply.
std::string Trimmed(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

[[noreturn]] void ThrowConnectionError(PGconn* conn) {
    // 08006: connection failure, the code the server would give for a lost connection.
    throw PgError("08006", Trimmed(PQerrorMessage(conn)));
}

// The statements are written with ? placeholders as for SQLite; PostgreSQL numbers them.
// None of our statements holds a ? inside a quoted name or text.
std::string NumberedPlaceholders(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    // The open quote character, or 0 outside quotes. A doubled quote inside a text closes and
    // reopens it, so the state stays right: "a=? AND b='it''s ?'" becomes "a=$1 AND b='it''s ?'"
    // with count 1.
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool IsPostgresTarget(std::string_view target) {
    return target.starts_with("postgresql://") || target.starts_with("postgres://") ||
           target.find('=') != std::string_view::npos;
}

std::optional<std::string> PostgresTargetProblem(const std::string& target) {
    char* error = nullptr;
    // Only parses, without connecting. Options the target does not name come back with a null
    // value, so a password from the environment or a password file is not seen here. The error
    // text and the option array are libpq's memory, each with its own free function.
    PQconninfoOption* options = PQconninfoParse(target.c_str(), &error);
    if (options == nullptr) {
        std::string message = "cannot read the database connection string: " + Trimmed(error);
        PQfreemem(error);
        return message;
    }
    bool hasPassword = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            hasPassword = true;
        }
    }
    PQconninfoFree(options);
    if (hasPassword) {
        return std::string("the database connection string holds a password, which every user "
                           "of the machine could read in the process list; give it in a password "
                           "file (~/.pgpass or PGPASSFILE) or a service file instead");
    }
    return std::nullopt;
}

PgStatement::PgStatement(PgDatabase& db, std::string name, std::string_view sql)
    : db_(db), name_(std::move(name)) {
    sql_ = NumberedPlaceholders(sql, parameterCount_);
    values_.resize(static_cast<std::size_t>(parameterCount_));
}

PgStatement::~PgStatement() {
    PQclear(result_);
}

// Keeps isPrepared_, so the server's plan is reused and only the rows and parameters go. A
// parameter not bound again is sent as a zero-length value, not as NULL, because data() of an
// empty string is not a null pointer.
Statement& PgStatement::restart() {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    rows_ = 0;
    for (auto& value : values_) {
        value.clear();
    }
    return *this;
}

std::string& PgStatement::parameter(int index) {
    if (index < 1 || index > parameterCount_) {
        throw PgError("08P01", "parameter " + std::to_string(index) + " is not in the statement");
    }
    return values_[static_cast<std::size_t>(index - 1)];
}

// Parameters and results travel in the binary format: integers as 64-bit big-endian, texts as
// their bytes (bytea), zero bytes included, just as SQLite keeps them.
Statement& PgStatement::bindInt64(int index, std::int64_t value) {
    std::string& bytes = parameter(index);
    bytes.resize(8);
    // Unsigned, so the bytes can be taken off from the low end: 258 fills the last two bytes with
    // 01 02 and leaves six zeros before them; -1 gives eight ff bytes.
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    return *this;
}

Statement& PgStatement::bindText(int index, std::string_view value) {
    parameter(index).assign(value);
    return *this;
}

void PgStatement::execute() {
    if (!isPrepared_) {
        // No parameter types are given, so the server infers them from the statement. A failure
        // throws before the flag is set, and the next run prepares again.
        PQclear(db_.checked(PQprepare(db_.conn_, name_.c_str(), sql_.c_str(), 0, nullptr)));
        isPrepared_ = true;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    const std::vector<int> binary(values_.size(), 1);
    values.reserve(values_.size());
    lengths.reserve(values_.size());
    for (const auto& value : values_) {
        values.push_back(value.data());
        lengths.push_back(static_cast<int>(value.size()));
    }
    // The lengths let texts with zero bytes through whole, and the final 1 asks for binary
    // columns, which columnInt64 relies on. If checked() throws, result_ stays null and the
    // statement counts as not yet run.
    result_ = db_.checked(PQexecPrepared(db_.conn_, name_.c_str(), parameterCount_, values.data(),
                                         lengths.data(), binary.data(), 1));
    rows_ = PQntuples(result_);
    // A decimal text, empty for commands that have no row count, which then leave 0. For a SELECT
    // it is the number of rows returned.
    const char* changed = PQcmdTuples(result_);
    db_.changes_ = changed != nullptr && *changed != '\0' ? std::atoll(changed) : 0;
}

bool PgStatement::step() {
    if (result_ == nullptr) {
        execute();
    }
    // row_ starts at -1 and stops at rows_: with two rows the calls give true, true, false, and
    // false from then on. A finished statement does not run again until restart().
    if (row_ < rows_) {
        ++row_;
    }
    return row_ < rows_;
}

std::int64_t PgStatement::columnInt64(int index) const {
    // bigint, or integer and smallint from an expression such as SELECT 1.
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, index));
    const int size = PQgetlength(result_, row_, index);
    // Starts with all ones for a negative value, to extend the sign of short integers: a smallint
    // ff fe gives -2, where starting from zero would give 65534. A NULL column has length 0 and
    // reads as 0.
    std::uint64_t bits = size > 0 && (bytes[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
    for (int i = 0; i < size; ++i) {
        bits = (bits << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(bits);
}

std::string PgStatement::columnText(int index) const {
    return std::string(columnTextView(index));
}

// Points into result_ without a copy, so the view dies with the rows; columnText gives a string
// that outlives them.
std::string_view PgStatement::columnTextView(int index) const {
    return {PQgetvalue(result_, row_, index),
            static_cast<std::size_t>(PQgetlength(result_, row_, index))};
}

PgDatabase::PgDatabase(const std::string& target, const PgTimeouts& timeouts) {
    // Ours come first: the values in the target, expanded from dbname, take their place.
    const std::string connectSeconds = std::to_string(timeouts.connect.count());
    const char* keywords[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname",          nullptr};
    const char* values[] = {connectSeconds.c_str(), "1",    "10", "3", "3", "cartwell-server",
                            target.c_str(),         nullptr};
    // The 1 makes libpq expand dbname as a connection string. Since later values win, a target
    // with connect_timeout=9 overrides ours.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ == nullptr) {
        throw PgError("08006", "out of memory");
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the connection's message buffer.
        const std::string message = Trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("08006", message);
    }
    // statement_timeout without a unit is in milliseconds, which is what the count holds.
    exec("SET statement_timeout=" + std::to_string(timeouts.statement.count()) +
         ";SET client_encoding='UTF8';SET client_min_messages=warning");
}

PgDatabase::~PgDatabase() {
    statements_.clear();
    PQfinish(conn_);
}

const SqlDialect& PgDatabase::dialect() const {
    // An identity column never hands out a value twice, even after the row is deleted. Texts
    // are bytea: compared and sorted byte by byte whatever the database's locale, and able to
    // hold a zero byte, which PostgreSQL's text cannot.
    static const SqlDialect dialect{
        "ID BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
        "BIGINT",
        "BYTEA",
        "SELECT 1 FROM information_schema.tables WHERE table_schema=current_schema() AND "
        "table_name=?",
        "SELECT column_name FROM information_schema.columns WHERE table_schema=current_schema() "
        "AND table_name=?",
    };
    return dialect;
}

// On success the caller owns the result and must clear it. On failure it is cleared here, after
// PgError has copied the state and message that point into it. Errors libpq raises itself may
// carry no SQLSTATE and get 08006.
PGresult* PgDatabase::checked(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return result;
    }
    if (result == nullptr) {
        ThrowConnectionError(conn_);
    }
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    PgError error(state != nullptr ? state : "08006", Trimmed(PQresultErrorMessage(result)));
    PQclear(result);
    throw error;
}

void PgDatabase::exec(const std::string& sql) {
    PQclear(checked(PQexec(conn_, sql.c_str())));
}

// Entries are not removed while the database lives, so size + 1 gives unused names: s1, s2 and so
// on. Asking for the same text again returns the same object, restarted, which ends any reading
// still under way on it.
Statement& PgDatabase::prepared(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        auto statement =
            std::make_unique<PgStatement>(*this, "s" + std::to_string(statements_.size() + 1), sql);
        found = statements_.emplace(sql, std::move(statement)).first;
    }
    return found->second->restart();
}

void PgDatabase::begin(TransactionKind kind) {
    exec(kind == TransactionKind::Write ? "BEGIN" : "BEGIN READ ONLY");
}

void PgDatabase::commit() {
    releaseResults();
    exec("COMMIT");
}

// Uses PQexec directly and drops its result, since an exception from exec() would end the program
// in a noexcept function. On a broken connection nothing is sent; the server rolls back when the
// session ends.
void PgDatabase::rollback() noexcept {
    releaseResults();
    if (!broken()) {
        PQclear(PQexec(conn_, "ROLLBACK"));
    }
}

void PgDatabase::releaseResults() noexcept {
    // A list of a hundred thousand rows is tens of megabytes; an idle connection keeps none.
    for (auto& entry : statements_) {
        entry.second->restart();
    }
}

bool PgDatabase::broken() const {
    // The state libpq last saw, with no round trip: a dropped connection shows only after a call
    // on it has failed.
    return PQstatus(conn_) != CONNECTION_OK;
}

} // namespace cartwell::server

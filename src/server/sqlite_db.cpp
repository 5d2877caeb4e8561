#include "server/sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace cartwell::server {

namespace {

int systemErrnoOf(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    const bool fromSystem =
        primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
    return db != nullptr && fromSystem ? sqlite3_system_errno(db) : 0;
}

[[noreturn]] void throwError(sqlite3* db, int rc) {
    throw SqliteError(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                      systemErrnoOf(db, rc));
}

} // namespace

SqliteError::SqliteError(int code, const std::string& message, int systemErrno)
    : DatabaseError(message), code_(code), systemErrno_(systemErrno) {}

bool SqliteError::isConstraint() const {
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        throwError(db, rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

Statement& SqliteStatement::restart() {
    // The error of a failed earlier step comes back from reset; it was reported then.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement& SqliteStatement::bindInt64(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& SqliteStatement::bindText(int index, std::string_view value) {
    // A null pointer would bind NULL, not an empty text.
    check(sqlite3_bind_text64(stmt_, index, value.empty() ? "" : value.data(), value.size(),
                              SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throwError(db_, rc);
}

std::int64_t SqliteStatement::columnInt64(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

std::string SqliteStatement::columnText(int index) const {
    return std::string(columnTextView(index));
}

std::string_view SqliteStatement::columnTextView(int index) const {
    // Text first, then its size: asking for the size first could convert the value twice.
    const auto* text = sqlite3_column_text(stmt_, index);
    const int size = sqlite3_column_bytes(stmt_, index);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

void SqliteStatement::columnValues(int first, std::span<const FieldKind> kinds,
                                   std::span<FieldValue> values) const {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const int column = first + static_cast<int>(i);
        if (kinds[i] == FieldKind::Text) {
            const auto* text = sqlite3_column_text(stmt_, column);
            const int size = sqlite3_column_bytes(stmt_, column);
            values[i].text = text == nullptr ? std::string_view()
                                             : std::string_view(reinterpret_cast<const char*>(text),
                                                                static_cast<std::size_t>(size));
        } else {
            values[i].integer = sqlite3_column_int64(stmt_, column);
        }
    }
}

void SqliteStatement::check(int rc) const {
    if (rc != SQLITE_OK) {
        throwError(db_, rc);
    }
}

namespace {

// The file holds password hashes. SQLite would create it 0644 less the umask; created here
// first it is 0600, and SQLite gives its -wal and -shm files the database file's mode.
void createOwnerOnly(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, OpenMode mode) {
    // Each connection serves one thread at a time, so SQLite's own locking is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate) {
        flags |= SQLITE_OPEN_CREATE;
        createOwnerOnly(path);
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int systemErrno = systemErrnoOf(db_, rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(rc, message, systemErrno);
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() {
    statements_.clear();
    sqlite3_close_v2(db_);
}

void SqliteDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, text, systemErrnoOf(db_, rc));
    }
}

Statement& SqliteDatabase::prepared(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        found = statements_.emplace(sql, std::make_unique<SqliteStatement>(db_, sql)).first;
        return *found->second;
    }
    return found->second->restart();
}

std::int64_t SqliteDatabase::changes() const {
    return sqlite3_changes64(db_);
}

void SqliteDatabase::resetBusyStatements() {
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(db_, stmt)) {
        if (sqlite3_stmt_busy(stmt) != 0) {
            sqlite3_reset(stmt);
        }
    }
}

const SqlDialect& SqliteDatabase::dialect() const {
    // AUTOINCREMENT: an ID is never handed out twice, so a stale ID held by a client can never
    // reach a newer record. The default collation compares bytes.
    static const SqlDialect dialect{
        "ID INTEGER PRIMARY KEY AUTOINCREMENT",
        "INTEGER",
        "TEXT",
        "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?",
        "SELECT name FROM pragma_table_info(?)",
    };
    return dialect;
}

void SqliteDatabase::begin(TransactionKind kind) {
    // IMMEDIATE takes the write lock up front, so a writer never fails half-way on an upgrade.
    exec(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

void SqliteDatabase::rollback() noexcept {
    try {
        resetBusyStatements();
        exec("ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite has already rolled back after some errors; nothing is left to undo.
    }
}

void SqliteDatabase::commit() {
    resetBusyStatements();
    exec("COMMIT");
}

} // namespace cartwell::server

#include "server/storage.h"

#include "core/orm_reload.h"
#include "core/orm_user_logs.h"
#include "server/pg_db.h"
#include "server/record_table.h"
#include "server/sqlite_db.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace cartwell::server {

namespace {

// synchronous=FULL: every commit reaches the disk before its call answers, so a stored record
// survives a killed server and a power cut alike; at the call rates of this service the fsync
// is not what limits it.
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=FULL;PRAGMA foreign_keys=OFF;";

class UserTableWriter : public IUserTableWriter {
public:
    explicit UserTableWriter(Database& db) : db_(db) {}

    void AddUser(const TOrmUser& user) override {
        TOrmUser stored = user;
        StampInsert(stored, TimeLogNowUtc());
        Statement& insert = db_.prepared(InsertSql<TOrmUser>());
        BindInsert(insert, stored);
        insert.run();
    }

private:
    Database& db_;
};

constexpr std::int64_t kSchemaVersion = 1;
constexpr std::string_view kVersionTable = "SchemaVersion";

bool TableExists(Database& db, std::string_view table) {
    Statement& query = db.prepared(std::string(db.dialect().tableExists));
    query.bindText(1, table);
    const bool found = query.step();
    query.restart();
    return found;
}

template <class R> std::vector<std::string> ColumnNames(Database& db) {
    std::vector<std::string> names;
    Statement& query = db.prepared(std::string(db.dialect().columnNames));
    query.bindText(1, R::TableName);
    while (query.step()) {
        names.push_back(query.columnText(0));
    }
    return names;
}

// Creates the table, or adds the fields an older file lacks. Returns true when it created it.
template <class R, class OnCreated, class OnAddedField>
bool PrepareTable(Database& db, OnCreated onCreated, OnAddedField onAddedField) {
    if (!TableExists(db, R::TableName)) {
        db.exec(CreateTableSql<R>(db.dialect()));
        onCreated();
        return true;
    }
    const auto columns = ColumnNames<R>(db);
    for (const auto& field : R::Fields()) {
        if (std::find(columns.begin(), columns.end(), field.name) == columns.end()) {
            db.exec(AddColumnSql(db.dialect(), field));
            onAddedField(field.name);
        }
    }
    return false;
}

// "disk I/O error" alone does not tell a full disk from a file size limit or a failing disk.
std::string Describe(const std::string& database, const DatabaseError& error) {
    std::string text = "cannot open database " + database + ": " + error.what();
    const auto* sqlite = dynamic_cast<const SqliteError*>(&error);
    if (sqlite != nullptr && sqlite->systemErrno() != 0) {
        text += " (" + std::string(std::strerror(sqlite->systemErrno())) + ')';
    }
    return text;
}

// The tables of today are version 1; a file from before the version table holds them too.
void PrepareSchemaVersion(Database& db, const std::string& database) {
    if (!TableExists(db, kVersionTable)) {
        db.exec("CREATE TABLE " + QuotedName(kVersionTable) + "(\"Version\" " +
                std::string(db.dialect().integerType) + " NOT NULL)");
        db.prepared("INSERT INTO " + QuotedName(kVersionTable) + "(\"Version\")VALUES(?)")
            .bindInt64(1, kSchemaVersion)
            .run();
        return;
    }
    Statement& query = db.prepared("SELECT MAX(\"Version\") FROM " + QuotedName(kVersionTable));
    const std::int64_t version = query.step() ? query.columnInt64(0) : 0;
    query.restart();
    if (version > kSchemaVersion) {
        throw StorageError(StorageError::Reason::Unopenable,
                           "database " + database + " has schema version " +
                               std::to_string(version) + ", newer than this server's " +
                               std::to_string(kSchemaVersion));
    }
}

} // namespace

Storage::Storage(const StorageOptions& options)
    : options_(options), onPostgres_(IsPostgresTarget(options.database)) {
    try {
        if (onPostgres_) {
            openPostgres();
        } else {
            openSqlite();
        }
    } catch (const DatabaseError& error) {
        throw StorageError(StorageError::Reason::Unopenable, Describe(options_.database, error));
    }
    // Not needed again; keep it no longer than necessary.
    options_.firstAdmin.Password.assign(options_.firstAdmin.Password.size(), '\0');
    options_.firstAdmin.Password.clear();
}

Storage::~Storage() = default;

void Storage::openSqlite() {
    const bool existedBefore = std::filesystem::exists(options_.database);
    if (!existedBefore && options_.firstAdmin.Password.empty()) {
        throw StorageError(StorageError::Reason::NoAdminPassword,
                           "database " + options_.database +
                               " does not exist, and creating it needs the first "
                               "administrator's password");
    }
    auto db = openConnection(!existedBefore);
    // Reading the catalogue first also proves the file is a database before anything is written.
    requireAdminPasswordWithoutUsers(*db);
    Statement& mode = db->prepared("PRAGMA journal_mode=WAL");
    const std::string journal = mode.step() ? mode.columnText(0) : std::string();
    mode.restart();
    if (journal != "wal") {
        throw StorageError(StorageError::Reason::Unopenable,
                           "cannot open database " + options_.database +
                               ": the file system does not support the WAL journal");
    }
    Transaction transaction(*db, Transaction::Kind::Write);
    prepareSchema(*db);
    transaction.commit();
    idle_.push_back(std::move(db));
    openConnections_ = 1;
}

void Storage::openPostgres() {
    if (const auto problem = PostgresTargetProblem(options_.database)) {
        throw StorageError(StorageError::Reason::Unopenable, *problem);
    }
    auto db = openConnection(false);
    Transaction transaction(*db, Transaction::Kind::Write);
    // Servers starting together on an empty database take turns here, so the tables and the
    // first administrator are created once. The lock ends with the transaction.
    db->exec("SELECT pg_advisory_xact_lock(2146,hashtext(current_schema()))");
    requireAdminPasswordWithoutUsers(*db);
    prepareSchema(*db);
    transaction.commit();
    idle_.push_back(std::move(db));
    openConnections_ = 1;
}

std::unique_ptr<Database> Storage::openConnection(bool create) const {
    if (onPostgres_) {
        return std::make_unique<PgDatabase>(options_.database, PgTimeouts{});
    }
    auto db = std::make_unique<SqliteDatabase>(options_.database,
                                               create ? SqliteDatabase::OpenMode::ReadWriteCreate
                                                      : SqliteDatabase::OpenMode::ReadWrite);
    db->exec("PRAGMA busy_timeout=" + std::to_string(options_.busyTimeout.count()));
    db->exec(kConnectionPragmas);
    return db;
}

void Storage::requireAdminPasswordWithoutUsers(Database& db) const {
    if (!TableExists(db, TOrmUser::TableName) && options_.firstAdmin.Password.empty()) {
        throw StorageError(StorageError::Reason::NoAdminPassword,
                           "database " + options_.database +
                               " has no users table, and creating it needs the first "
                               "administrator's password");
    }
}

// Inside the caller's write transaction.
void Storage::prepareSchema(Database& db) {
    UserTableWriter writer(db);
    const auto& admin = options_.firstAdmin;
    createdTables_ = PrepareTable<TOrmUser>(
        db, [&] { TOrmUser::InitializeTable(writer, {}, admin); },
        [&](std::string_view field) { TOrmUser::InitializeTable(writer, field, admin); });
    PrepareTable<TOrmUserLogs>(
        db, [] {}, [](std::string_view) {});
    PrepareTable<TOrmReload>(
        db, [] {}, [](std::string_view) {});
    // A user name stands for one account: sign-in and CreatedBy/EditedBy rely on it.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS \"UserUserName\" ON " +
            QuotedName(TOrmUser::TableName) + "(\"UserName\")");
    PrepareSchemaVersion(db, options_.database);
}

std::unique_ptr<Database> Storage::acquire() {
    std::unique_lock lock(poolMutex_);
    poolFreed_.wait(lock, [&] {
        return !idle_.empty() ||
               openConnections_ < std::max<std::size_t>(options_.maxConnections, 1);
    });
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return db;
    }
    ++openConnections_;
    lock.unlock();
    try {
        return openConnection(false);
    } catch (...) {
        lock.lock();
        --openConnections_;
        poolFreed_.notify_one();
        throw;
    }
}

void Storage::release(std::unique_ptr<Database> db) {
    std::lock_guard lock(poolMutex_);
    // A lost connection is dropped, and the idle ones with it: when the database went away
    // they are lost too, and each would fail one more call. The next call connects anew.
    if (db->broken()) {
        openConnections_ -= 1 + idle_.size();
        idle_.clear();
        db.reset();
        poolFreed_.notify_all();
        return;
    }
    idle_.push_back(std::move(db));
    poolFreed_.notify_one();
}

} // namespace cartwell::server

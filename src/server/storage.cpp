#include "server/storage.h"

#include "core/orm_reload.h"
#include "core/orm_user_logs.h"
#include "server/record_table.h"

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

bool TableExists(Database& db, std::string_view table) {
    Statement& query = db.prepared("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    query.bindText(1, table);
    const bool found = query.step();
    query.restart();
    return found;
}

template <class R> std::vector<std::string> ColumnNames(Database& db) {
    std::vector<std::string> names;
    Statement& query = db.prepared("SELECT name FROM pragma_table_info(?)");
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
        db.exec(CreateTableSql<R>());
        onCreated();
        return true;
    }
    const auto columns = ColumnNames<R>(db);
    for (const auto& field : R::Fields()) {
        if (std::find(columns.begin(), columns.end(), field.name) == columns.end()) {
            db.exec(AddColumnSql(field));
            onAddedField(field.name);
        }
    }
    return false;
}

// "disk I/O error" alone does not tell a full disk from a file size limit or a failing disk.
std::string Describe(const std::filesystem::path& path, const SqliteError& error) {
    std::string text = "cannot open database " + path.string() + ": " + error.what();
    if (error.systemErrno() != 0) {
        text += " (" + std::string(std::strerror(error.systemErrno())) + ')';
    }
    return text;
}

} // namespace

Storage::Storage(const StorageOptions& options) : options_(options) {
    const bool existedBefore = std::filesystem::exists(options_.path);
    const bool havePassword = !options_.firstAdmin.Password.empty();
    if (!existedBefore && !havePassword) {
        throw StorageError(StorageError::Reason::NoAdminPassword,
                           "database " + options_.path.string() +
                               " does not exist, and creating it needs the first "
                               "administrator's password");
    }
    try {
        auto db = openConnection(existedBefore ? Database::OpenMode::ReadWrite
                                               : Database::OpenMode::ReadWriteCreate);
        prepareSchema(*db);
        idle_.push_back(std::move(db));
    } catch (const SqliteError& error) {
        throw StorageError(StorageError::Reason::Unopenable, Describe(options_.path, error));
    }
    // Not needed again; keep it no longer than necessary.
    options_.firstAdmin.Password.assign(options_.firstAdmin.Password.size(), '\0');
    options_.firstAdmin.Password.clear();
}

Storage::~Storage() = default;

std::unique_ptr<Database> Storage::openConnection(Database::OpenMode mode) const {
    auto db = std::make_unique<Database>(options_.path, mode);
    db->exec("PRAGMA busy_timeout=" + std::to_string(options_.busyTimeout.count()));
    db->exec(kConnectionPragmas);
    return db;
}

void Storage::prepareSchema(Database& db) {
    // Reading the catalogue first also proves the file is a database before anything is written.
    const bool hasUsers = TableExists(db, TOrmUser::TableName);
    if (!hasUsers && options_.firstAdmin.Password.empty()) {
        throw StorageError(StorageError::Reason::NoAdminPassword,
                           "database " + options_.path.string() +
                               " has no users table, and creating it needs the first "
                               "administrator's password");
    }
    {
        Statement& mode = db.prepared("PRAGMA journal_mode=WAL");
        const std::string journal = mode.step() ? mode.columnText(0) : std::string();
        mode.restart();
        if (journal != "wal") {
            throw StorageError(StorageError::Reason::Unopenable,
                               "cannot open database " + options_.path.string() +
                                   ": the file system does not support the WAL journal");
        }
    }
    Transaction transaction(db, Transaction::Kind::Write);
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
    transaction.commit();
}

std::unique_ptr<Database> Storage::acquire() {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    return openConnection(Database::OpenMode::ReadWrite);
}

void Storage::release(std::unique_ptr<Database> db) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(db));
}

} // namespace cartwell::server

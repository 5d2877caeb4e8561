/*
 * Checks what opening a Storage does to the database it is given: new, already filled, of an older
 * or newer schema, or no database at all. The first-start tests use the fixture, whose SetUp() has
 * already opened a new database, and those written with TEST_P run on both back ends. The
 * StorageOpenTest cases open SQLite files in a temp folder themselves, because there the opening
 * is what is tested. Results are read back through the services, through a second connection, or
 * from the bytes of the file.
 */
#include "core/password_hash.h"
#include "server/sqlite_db.h"
#include "storage_fixture.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

// Opens a connection of its own, so it sees what is committed and not what a Storage holds in
// memory. It makes one step and returns the first column of that row; a statement that yields no
// row gives "<no row>".
std::string QueryText(const std::filesystem::path& path, const std::string& sql) {
    SqliteDatabase db(path, SqliteDatabase::OpenMode::ReadWrite);
    Statement& query = db.prepared(sql);
    return query.step() ? query.columnText(0) : std::string("<no row>");
}

using StorageFirstStartTest = StorageTest;
using SqliteFirstStartTest = SqliteStorageTest;

TEST_P(StorageFirstStartTest, CreatesExactlyOneAdministratorWithTheHashedPassword) {
    EXPECT_TRUE(storage->createdTables());
    TOrmUserObjArray all;
    ASSERT_TRUE(users->ListUsers(false, all));
    ASSERT_EQ(all.size(), 1u);
    const TOrmUser& admin = *all[0];
    EXPECT_GT(admin.ID, 0);
    EXPECT_EQ(admin.UserName, kAdminUser);
    EXPECT_EQ(admin.Name, kAdminName);
    EXPECT_EQ(admin.Role, "Administrator");
    EXPECT_TRUE(admin.IsActive);
    EXPECT_EQ(admin.UserPass, PasswordHash(kAdminUser, kAdminPassword));
    EXPECT_EQ(admin.Surname, "");
    EXPECT_EQ(admin.CreatedBy, "");

    TOrmUser signedIn;
    EXPECT_TRUE(users->GetUser(kAdminUser, PasswordHash(kAdminUser, kAdminPassword), signedIn));
    EXPECT_EQ(signedIn.ID, admin.ID);
}

TEST_F(SqliteFirstStartTest, NeverStoresThePasswordItself) {
    // SQLite copies the write-ahead log into the main file when the last connection closes, so the
    // storage must go before the file is read. The fixture's services were built on it and must
    // not be called after this.
    storage.reset();
    std::ifstream file(dbPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes.find(kAdminPassword), std::string::npos);
    // Finding the hash proves that the administrator's row is in the bytes just read; without it,
    // an unreadable or empty file would pass the check above.
    EXPECT_NE(bytes.find(PasswordHash(kAdminUser, kAdminPassword)), std::string::npos);
}

TEST_P(StorageFirstStartTest, SecondStartAddsNoAdministratorAndNeedsNoPassword) {
    storage.reset();
    // An empty password is refused for a new database, so this opening succeeds only because the
    // tables and the administrator are already there.
    Storage again(OptionsFor(database(), ""));
    EXPECT_FALSE(again.createdTables());
    StoredUserService service(again);
    TOrmUserObjArray all;
    ASSERT_TRUE(service.ListUsers(false, all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->UserPass, PasswordHash(kAdminUser, kAdminPassword));
}

TEST_P(StorageFirstStartTest, RecordsTheSchemaVersionAndRefusesANewerOne) {
    const auto query = [&](const std::string& sql) {
        return backend() == Backend::Sqlite ? QueryText(dbPath(), sql) : schema().queryText(sql);
    };
    EXPECT_EQ(query(R"(SELECT "Version" FROM "SchemaVersion")"), "1");
    storage.reset();
    reopen();
    // Still one row: opening a database again must not add a second version entry.
    EXPECT_EQ(query(R"(SELECT COUNT(*) FROM "SchemaVersion")"), "1");

    storage.reset();
    // RETURNING 1 makes the UPDATE yield a row, as the query helpers read one. Version 2 is one
    // above the 1 that this code writes, the smallest step that must be refused.
    query(R"(UPDATE "SchemaVersion" SET "Version"=2 RETURNING 1)");
    try {
        Storage newer(OptionsFor(database()));
        FAIL() << "opened a database of a newer schema";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.reason(), StorageError::Reason::Unopenable);
        EXPECT_NE(std::string(error.what()).find("schema version 2"), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageFirstStartTest, AllBackends(), BackendName);

// The journal mode is kept in the database file, so a separate connection reports what Storage has
// set.
TEST_F(SqliteFirstStartTest, UsesTheWriteAheadLog) {
    EXPECT_EQ(QueryText(dbPath(), "PRAGMA journal_mode"), "wal");
}

// The mask drops the file type bits and keeps the permissions: a regular file's 0100600 becomes
// 0600. If stat fails, the test is marked as failed and the zeroed struct gives 0.
unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// They hold password hashes: no other account may read them, whatever umask the server had.
TEST(StorageOpenTest, DatabaseAndItsLogFilesAreOwnerOnly) {
    // Neither mask takes the read bits from group and others: 022 removes their write bits and 0
    // removes nothing. A result of 0600 therefore has to come from Storage and not from the umask.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        cartwell::test::TempDir dir;
        const auto path = dir.path() / "cartwell.db";
        const mode_t oldMask = ::umask(mask);
        {
            Storage storage(OptionsFor(path));
            StoredUserService users(storage);
            TOrmUser user;
            user.UserName = "kim";
            EXPECT_GT(users.CreateUser(user), 0); // a write, so the log files exist
            // The files are checked while the storage is still open, because SQLite normally
            // removes "-wal" and "-shm" when the last connection closes. The empty suffix stands
            // for the database file itself.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const auto file = std::filesystem::path(path.string() + suffix);
                ASSERT_TRUE(std::filesystem::exists(file)) << file;
                EXPECT_EQ(ModeOf(file), 0600u) << file;
            }
        }
        ::umask(oldMask);
    }
}

TEST(StorageOpenTest, RefusesToCreateANewDatabaseWithoutAPasswordAndLeavesNoFile) {
    cartwell::test::TempDir dir;
    const auto path = dir.path() / "new.db";
    try {
        Storage storage(OptionsFor(path, ""));
        FAIL() << "a new database was created without a password";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.reason(), StorageError::Reason::NoAdminPassword);
        EXPECT_NE(std::string(error.what()).find("password"), std::string::npos);
    }
    // The refusal has to come before the file is created, or a failed first start would leave an
    // empty database behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StorageOpenTest, RefusesAnEmptyFileWithoutAPasswordAndWritesNothing) {
    cartwell::test::TempDir dir;
    const auto path = dir.path() / "empty.db";
    // Makes a file of zero bytes, which SQLite takes for an empty database, so it needs a first
    // administrator just like a missing file.
    std::ofstream(path).close();
    EXPECT_THROW(Storage(OptionsFor(path, "")), StorageError);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(StorageOpenTest, ReportsAFileThatIsNoDatabaseAndLeavesItAlone) {
    cartwell::test::TempDir dir;
    const auto path = dir.path() / "notes.txt";
    const std::string text(4096, 'x');
    std::ofstream(path) << text;
    try {
        Storage storage(OptionsFor(path));
        FAIL() << "opened a text file as a database";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.reason(), StorageError::Reason::Unopenable);
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
        // The options carried the password, but an error text may end up in a log, so it names the
        // path and not the password.
        EXPECT_EQ(std::string(error.what()).find(kAdminPassword), std::string::npos);
    }
    std::ifstream file(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), text);
}

TEST(StorageOpenTest, ReportsAPathInAMissingFolder) {
    cartwell::test::TempDir dir;
    EXPECT_THROW(Storage(OptionsFor(dir.path() / "no" / "such" / "x.db")), StorageError);
}

TEST(StorageOpenTest, AddsTheColumnsAnOlderFileLacks) {
    cartwell::test::TempDir dir;
    const auto path = dir.path() / "old.db";
    {
        // The inner block closes this connection before Storage opens the same file.
        SqliteDatabase old(path, SqliteDatabase::OpenMode::ReadWriteCreate);
        old.exec(
            R"(CREATE TABLE "Reload"(ID INTEGER PRIMARY KEY, "Caliber" TEXT, "Quantity" INTEGER))");
        old.exec(R"(INSERT INTO "Reload"("Caliber","Quantity") VALUES('9mm',50))");
    }
    Storage storage(OptionsFor(path));
    StoredReloadService reloads(storage);
    TOrmReloadObjArray all;
    ASSERT_TRUE(reloads.ListReloads(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->Caliber, "9mm");
    EXPECT_EQ(all[0]->Quantity, 50);
    // The old row has no value for the added columns; it must read as empty text and a zero
    // amount, not make the listing fail.
    EXPECT_EQ(all[0]->Notes, "");
    EXPECT_EQ(all[0]->Grains, Currency{});

    // A file from before the version table holds the tables of version 1.
    EXPECT_EQ(QueryText(path, R"(SELECT "Version" FROM "SchemaVersion")"), "1");

    TOrmReload added;
    added.Notes = "new column works";
    const TID id = reloads.CreateReload(added);
    ASSERT_GT(id, 0);
    TOrmReload read;
    ASSERT_TRUE(reloads.ReadReload(id, read));
    EXPECT_EQ(read.Notes, "new column works");
}

} // namespace
} // namespace cartwell::server::test

/*
 * Serves reload records from the storage, running each call as one read or write on a connection
 * that storage_ hands to the lambda. The record_table.h templates do the SQL, with R standing for
 * TOrmReload. Creating and updating stamp a copy of the record first and answer a broken
 * constraint with 0 or false; other database errors reach the caller. The Fetch calls share
 * fetchDistinct and differ only in the column.
 */
#include "server/sqlite_reload_service.h"

#include "server/record_table.h"

namespace cartwell::server {

namespace {

using R = TOrmReload;

} // namespace

bool SqliteReloadService::ListReloads(TOrmReloadObjArray& Data) {
    // Data is assigned after the read has finished, so an error leaves the caller's list as it
    // was.
    Data = storage_.read([](Database& db) {
        static const std::string sql = SelectSql<R>("ORDER BY ID");
        TOrmReloadObjArray reloads;
        ReadAllRows(db.prepared(sql), reloads);
        return reloads;
    });
    return true;
}

std::int64_t SqliteReloadService::CreateReload(const TOrmReload& Data) {
    // TID is spelled out because a plain 0 would make the result type int and narrow the new ID.
    // Any ID in Data is ignored.
    return RefusedOnConstraint<TID>(0, [&] {
        return storage_.write([&](Database& db) {
            R reload = Data;
            StampInsert(reload, TimeLogNowUtc());
            return InsertRecord(db, reload);
        });
    });
}

bool SqliteReloadService::ReadReload(std::int64_t aID, TOrmReload& Data) {
    return storage_.read([&](Database& db) { return ReadRecordById(db, aID, Data); });
}

bool SqliteReloadService::UpdateReload(const TOrmReload& Data) {
    return RefusedOnConstraint(false, [&] {
        return storage_.write([&](Database& db) {
            R reload = Data;
            // Only modification stamps change; UpdateSql leaves the stored creation fields alone.
            StampUpdate(reload, TimeLogNowUtc());
            return UpdateRecord(db, reload);
        });
    });
}

bool SqliteReloadService::DeleteReload(const TOrmReload& Data) {
    // Only the ID of Data counts; its other fields are not compared with the stored row.
    return storage_.write([&](Database& db) { return DeleteRecordById<R>(db, Data.ID); });
}

bool SqliteReloadService::fetchDistinct(std::string_view field, TRawUtf8DynArray& Data) {
    // The byte-wise default collation gives the sort order asked for.
    const std::string column = QuotedName(field);
    // A placeholder cannot stand for a column name, so field becomes part of the SQL and must be a
    // fixed name from the code, as in the calls below. The text differs per field, so it is not
    // static, and each field gets its own prepared statement. Empty values are left out.
    const std::string sql = "SELECT DISTINCT " + column + " FROM " + QuotedName(R::TableName) +
                            " WHERE " + column + "<>'' ORDER BY " + column;
    Data = storage_.read([&](Database& db) { return ReadTextColumn(db.prepared(sql)); });
    return true;
}

bool SqliteReloadService::FetchReloaders(TRawUtf8DynArray& Data) {
    return fetchDistinct("Reloader", Data);
}
bool SqliteReloadService::FetchUsers(TRawUtf8DynArray& Data) {
    // These are the names stored in the reload records, not the accounts of the users table.
    return fetchDistinct("EndUser", Data);
}
bool SqliteReloadService::FetchCalibers(TRawUtf8DynArray& Data) {
    return fetchDistinct("Caliber", Data);
}
bool SqliteReloadService::FetchPowders(TRawUtf8DynArray& Data) {
    return fetchDistinct("Powder", Data);
}
bool SqliteReloadService::FetchBullets(TRawUtf8DynArray& Data) {
    return fetchDistinct("Bullet", Data);
}
bool SqliteReloadService::FetchPrimers(TRawUtf8DynArray& Data) {
    return fetchDistinct("Primer", Data);
}
bool SqliteReloadService::FetchCases(TRawUtf8DynArray& Data) {
    return fetchDistinct("ShellCase", Data);
}
bool SqliteReloadService::FetchCOLs(TRawUtf8DynArray& Data) {
    return fetchDistinct("COL", Data);
}
bool SqliteReloadService::FetchWeights(TRawUtf8DynArray& Data) {
    return fetchDistinct("AvgWeight", Data);
}

} // namespace cartwell::server

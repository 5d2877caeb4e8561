/*
 * Serves the reload records straight from the database. Each public call runs one lambda inside a
 * read or write transaction of Storage, so it sees one consistent state and either takes effect
 * whole or not at all. Writes stamp a copy of the caller's record, never the record itself. The
 * only state kept between calls is the size of the last JSON listing, a hint for reserving memory.
 */
#include "server/stored_reload_service.h"

#include "server/record_table.h"

namespace cartwell::server {

namespace {

using R = TOrmReload;

// Built on the first call and then shared by both listing methods, so the array and the JSON text
// come in the same order.
const std::string& listSql() {
    static const std::string sql = SelectSql<R>("ORDER BY ID");
    return sql;
}

} // namespace

bool StoredReloadService::ListReloads(TOrmReloadObjArray& Data) {
    Data = storage_.read([](Database& db) {
        TOrmReloadObjArray reloads;
        ReadAllRows(db.prepared(listSql()), reloads);
        return reloads;
    });
    return true;
}

bool StoredReloadService::WriteReloadListing(std::string& out) {
    const std::size_t start = out.size();
    // A little over the last size, so a few new reloads do not make it grow after all.
    const std::size_t expected = listingBytes_.load(std::memory_order_relaxed);
    // After a listing of 16000 bytes this reserves 16000 + 1000 + 64 bytes beyond what out already
    // holds; before the first listing it is just 64.
    out.reserve(start + expected + expected / 16 + 64);
    storage_.read([&](Database& db) {
        AppendAllRowsJson<R>(db.prepared(listSql()), out);
        // The value means nothing, but Storage keeps the lambda's result in a variable, so it
        // cannot return void.
        return true;
    });
    // Relaxed order is enough: no other data hangs on this number, and a stale one costs at most a
    // reallocation.
    listingBytes_.store(out.size() - start, std::memory_order_relaxed);
    return true;
}

std::int64_t StoredReloadService::CreateReload(const TOrmReload& Data) {
    // The wrapper stands outside the write, so an exception has already rolled the transaction
    // back when it arrives here.
    return RefusedOnConstraint<TID>(0, [&] {
        return storage_.write([&](Database& db) {
            R reload = Data;
            StampInsert(reload, TimeLogNowUtc());
            return InsertRecord(db, reload);
        });
    });
}

bool StoredReloadService::ReadReload(std::int64_t aID, TOrmReload& Data) {
    return storage_.read([&](Database& db) { return ReadRecordById(db, aID, Data); });
}

bool StoredReloadService::UpdateReload(const TOrmReload& Data) {
    return RefusedOnConstraint(false, [&] {
        return storage_.write([&](Database& db) {
            R reload = Data;
            StampUpdate(reload, TimeLogNowUtc());
            return UpdateRecord(db, reload);
        });
    });
}

bool StoredReloadService::DeleteReload(const TOrmReload& Data) {
    return storage_.write([&](Database& db) { return DeleteRecordById<R>(db, Data.ID); });
}

bool StoredReloadService::fetchDistinct(std::string_view field, TRawUtf8DynArray& Data) {
    // The byte-wise collation of both back ends gives the sort order asked for.
    const std::string column = QuotedName(field);
    // The name becomes part of the SQL text, so field must be a column name fixed in the code, as
    // in the callers below. NULL fails the <>'' test too and is left out.
    const std::string sql = "SELECT DISTINCT " + column + " FROM " + QuotedName(R::TableName) +
                            " WHERE " + column + "<>'' ORDER BY " + column;
    Data = storage_.read([&](Database& db) { return ReadTextColumn(db.prepared(sql)); });
    return true;
}

bool StoredReloadService::FetchReloaders(TRawUtf8DynArray& Data) {
    return fetchDistinct("Reloader", Data);
}
bool StoredReloadService::FetchUsers(TRawUtf8DynArray& Data) {
    return fetchDistinct("EndUser", Data);
}
bool StoredReloadService::FetchCalibers(TRawUtf8DynArray& Data) {
    return fetchDistinct("Caliber", Data);
}
bool StoredReloadService::FetchPowders(TRawUtf8DynArray& Data) {
    return fetchDistinct("Powder", Data);
}
bool StoredReloadService::FetchBullets(TRawUtf8DynArray& Data) {
    return fetchDistinct("Bullet", Data);
}
bool StoredReloadService::FetchPrimers(TRawUtf8DynArray& Data) {
    return fetchDistinct("Primer", Data);
}
bool StoredReloadService::FetchCases(TRawUtf8DynArray& Data) {
    return fetchDistinct("ShellCase", Data);
}
bool StoredReloadService::FetchCOLs(TRawUtf8DynArray& Data) {
    return fetchDistinct("COL", Data);
}
bool StoredReloadService::FetchWeights(TRawUtf8DynArray& Data) {
    return fetchDistinct("AvgWeight", Data);
}

} // namespace cartwell::server

/*
 * Lists, adds and deletes user log entries, each call in one transaction of Storage. A new entry
 * is stamped on a copy and then read back into the caller's record.
 */
#include "server/stored_user_logs_service.h"

#include "server/record_table.h"

namespace cartwell::server {

namespace {

using R = TOrmUserLogs;

} // namespace

bool StoredUserLogsService::ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) {
    Data.clear();
    // Must come before the query: SQLite takes a negative LIMIT as no limit, while PostgreSQL
    // rejects it.
    if (aLimit <= 0) {
        return true;
    }
    Data = storage_.read([&](Database& db) {
        // IDs grow with every entry, so the highest are the newest, also within one second.
        static const std::string sql = SelectSql<R>("ORDER BY ID DESC LIMIT ?");
        Statement& query = db.prepared(sql);
        query.bindInt64(1, aLimit);
        TOrmUserLogsObjArray entries;
        ReadAllRows(query, entries);
        return entries;
    });
    return true;
}

std::int64_t StoredUserLogsService::CreateEntry(TOrmUserLogs& Data) {
    return RefusedOnConstraint<TID>(0, [&] {
        return storage_.write([&](Database& db) {
            R entry = Data;
            StampInsert(entry, TimeLogNowUtc());
            const TID id = InsertRecord(db, entry);
            ReadRecordById(db, id, Data);
            return id;
        });
    });
}

bool StoredUserLogsService::DeleteUserLogs(const TIDDynArray& aIDArray) {
    return storage_.write([&](Database& db) {
        bool deletedAny = false;
        for (const TID id : aIDArray) {
            // The delete stands first on purpose: with deletedAny on the left, || would skip every
            // delete after the first success.
            deletedAny = DeleteRecordById<R>(db, id) || deletedAny;
        }
        return deletedAny;
    });
}

} // namespace cartwell::server

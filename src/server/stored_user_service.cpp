/*
 * Manages the user accounts and checks sign-ins against them, each call in one transaction of
 * Storage. Creating and updating work on a stamped copy and then read the row back into the
 * caller's record within the same transaction, so the caller gets what the database holds.
 * Expected refusals, such as an empty name or an unknown ID, come back as 0 or false rather than
 * as exceptions.
 */
#include "server/stored_user_service.h"

#include "server/record_table.h"

namespace cartwell::server {

namespace {

using R = TOrmUser;

} // namespace

bool StoredUserService::ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) {
    Data = storage_.read([&](Database& db) {
        static const std::string all = SelectSql<R>("ORDER BY ID");
        static const std::string active = SelectSql<R>("WHERE \"IsActive\"<>0 ORDER BY ID");
        TOrmUserObjArray users;
        ReadAllRows(db.prepared(aActiveOnly ? active : all), users);
        return users;
    });
    return true;
}

std::int64_t StoredUserService::CreateUser(TOrmUser& Data) {
    // Refused before a transaction starts, so on SQLite it does not wait for the writers' lock
    // either.
    if (Data.UserName.empty()) {
        return 0;
    }
    return RefusedOnConstraint<TID>(0, [&] {
        return storage_.write([&](Database& db) {
            R user = Data;
            StampInsert(user, TimeLogNowUtc());
            const TID id = InsertRecord(db, user);
            ReadRecordById(db, id, Data);
            return id;
        });
    });
}

bool StoredUserService::ReadUser(std::int64_t aID, TOrmUser& Data) {
    return storage_.read([&](Database& db) { return ReadRecordById(db, aID, Data); });
}

bool StoredUserService::UpdateUser(TOrmUser& Data) {
    if (Data.UserName.empty()) {
        return false;
    }
    return RefusedOnConstraint(false, [&] {
        return storage_.write([&](Database& db) {
            R user = Data;
            StampUpdate(user, TimeLogNowUtc());
            // With no row updated, Data keeps the caller's values, because only the copy was
            // stamped.
            if (!UpdateRecord(db, user)) {
                return false;
            }
            return ReadRecordById(db, user.ID, Data);
        });
    });
}

bool StoredUserService::DeleteUser(std::int64_t aID) {
    return storage_.write([&](Database& db) { return DeleteRecordById<R>(db, aID); });
}

bool StoredUserService::ListTechs(TRawUtf8DynArray& Data) {
    Data = storage_.read([](Database& db) {
        static const std::string sql = "SELECT \"UserName\" FROM " + QuotedName(R::TableName) +
                                       " WHERE \"IsActive\"<>0 ORDER BY \"UserName\"";
        return ReadTextColumn(db.prepared(sql));
    });
    return true;
}

namespace {

// What the client stores: the SHA-256 hash as 64 lower-case hex digits. Anything else would be
// a password in clear or a value no sign-in can ever match.
bool isPasswordHash(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

bool StoredUserService::ChangePassword(TID UserID, const RawUtf8& NewPass) {
    if (!isPasswordHash(NewPass)) {
        return false;
    }
    return storage_.write([&](Database& db) {
        // The statement touches the hash and the edit time alone, so a password change cannot
        // overwrite other fields with old values.
        static const std::string sql =
            "UPDATE " + QuotedName(R::TableName) + " SET \"UserPass\"=?,\"EditedOn\"=? WHERE ID=?";
        db.prepared(sql)
            .bindText(1, NewPass)
            .bindInt64(2, TimeLogNowUtc())
            .bindInt64(3, UserID)
            .run();
        // The count belongs to the update just run on this connection; 0 means that no user has
        // this ID.
        return db.changes() > 0;
    });
}

bool StoredUserService::GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) {
    return storage_.read([&](Database& db) {
        // Both back ends compare text bytes: no case folding, no trimming.
        static const std::string sql =
            SelectSql<R>("WHERE \"UserName\"=? AND \"UserPass\"=? AND \"IsActive\"<>0");
        Statement& query = db.prepared(sql);
        query.bindText(1, UserName).bindText(2, UserPass);
        // An unknown name, a wrong hash and an inactive account all end here alike, with Data left
        // as it was.
        if (!query.step()) {
            return false;
        }
        ReadRow(query, Data);
        return true;
    });
}

} // namespace cartwell::server

/*
 * Builds SQL text from R::Fields() and moves values between records and prepared statements, so a
 * field added to that table reaches the SQL and the row transfer alike. The text builders and the
 * bind and read helpers walk the fields in the same order and count positions as they go, so a
 * change to the order on one side needs the same change on the other. The whole-record functions
 * join the two: they get the connection's statement for a text, bind it, step it and read the
 * result. None of them opens or commits a transaction.
 */
#pragma once

#include "core/field_value.h"
#include "core/orm.h"
#include "server/sql_database.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace cartwell::server {

// SQL and row transfer for a record type, driven by its field table: the ID column first,
// then one column per field in declared order.

inline std::string QuotedName(std::string_view name) {
    // The quotes keep the name's case on PostgreSQL and let it be a reserved word. The name goes
    // in unchanged, so it must hold no double quote itself.
    std::string out = "\"";
    out += name;
    out += '"';
    return out;
}

// Every kind but Text is stored as an integer, matching BindField and ReadField. The default fills
// the rows already there when AddColumnSql extends a table; SQLite refuses to add a NOT NULL
// column without one.
inline std::string ColumnType(const SqlDialect& dialect, FieldKind kind) {
    return kind == FieldKind::Text ? std::string(dialect.textType) + " NOT NULL DEFAULT ''"
                                   : std::string(dialect.integerType) + " NOT NULL DEFAULT 0";
}

// CreatedOn and CreatedBy describe the first store; an update keeps what was stored.
template <class R> bool KeptOnUpdate(const FieldInfo<R>& field) {
    return field.kind == FieldKind::CreateTime || field.name == "CreatedBy";
}

// The dialect's idColumn is a whole column definition, so it goes in unquoted, and each field
// after it can start with a comma.
template <class R> std::string CreateTableSql(const SqlDialect& dialect) {
    std::string sql =
        "CREATE TABLE " + QuotedName(R::TableName) + '(' + std::string(dialect.idColumn);
    for (const auto& field : R::Fields()) {
        sql += ',' + QuotedName(field.name) + ' ';
        sql += ColumnType(dialect, field.kind);
    }
    return sql + ')';
}

template <class R> std::string AddColumnSql(const SqlDialect& dialect, const FieldInfo<R>& field) {
    return "ALTER TABLE " + QuotedName(R::TableName) + " ADD COLUMN " + QuotedName(field.name) +
           ' ' + ColumnType(dialect, field.kind);
}

// rest is SQL for the end of the statement, such as WHERE ID=?, and goes in unchanged. The ID
// lands in result column 0 and the first field in column 1, which ReadRow and AppendAllRowsJson
// count on.
template <class R> std::string SelectSql(std::string_view rest = {}) {
    std::string sql = "SELECT ID";
    for (const auto& field : R::Fields()) {
        sql += ',' + QuotedName(field.name);
    }
    sql += " FROM " + QuotedName(R::TableName);
    if (!rest.empty()) {
        sql += ' ';
        sql += rest;
    }
    return sql;
}

// The ID is left out so that the database assigns it, and RETURNING hands it back as the only
// result column. Two fields give two quoted names and VALUES(?,?).
template <class R> std::string InsertSql() {
    std::string columns;
    std::string values;
    for (const auto& field : R::Fields()) {
        columns += (columns.empty() ? "" : ",") + QuotedName(field.name);
        values += values.empty() ? "?" : ",?";
    }
    return "INSERT INTO " + QuotedName(R::TableName) + '(' + columns + ")VALUES(" + values +
           ")RETURNING ID";
}

// The ID is the last parameter.
template <class R> std::string UpdateSql() {
    // This loop must skip the same fields as BindUpdate, or values shift against their
    // placeholders. With fields Powder, CreatedBy and Bullet, Powder is parameter 1, Bullet is 2
    // and the ID is 3.
    std::string sets;
    for (const auto& field : R::Fields()) {
        if (!KeptOnUpdate(field)) {
            sets += (sets.empty() ? "" : ",") + QuotedName(field.name) + "=?";
        }
    }
    return "UPDATE " + QuotedName(R::TableName) + " SET " + sets + " WHERE ID=?";
}

// Text is bound as a view of the record's own string, so the record must stay alive and unchanged
// until the statement has been stepped.
template <class R>
void BindField(Statement& statement, int index, const FieldInfo<R>& field, const R& record) {
    switch (field.kind) {
    case FieldKind::Text:
        statement.bindText(index, record.*field.text);
        break;
    case FieldKind::Currency:
        // Currency is stored as its scaled integer, so nothing is rounded on the way; ReadField
        // restores it with FromScaled.
        statement.bindInt64(index, (record.*field.currency).scaled);
        break;
    case FieldKind::Boolean:
        statement.bindInt64(index, (record.*field.boolean) ? 1 : 0);
        break;
    // The remaining kinds, both time stamps among them, live in the integer member.
    default:
        statement.bindInt64(index, record.*field.integer);
        break;
    }
}

template <class R>
void ReadField(const Statement& statement, int index, const FieldInfo<R>& field, R& record) {
    switch (field.kind) {
    case FieldKind::Text:
        record.*field.text = statement.columnText(index);
        break;
    case FieldKind::Currency:
        record.*field.currency = Currency::FromScaled(statement.columnInt64(index));
        break;
    case FieldKind::Boolean:
        record.*field.boolean = statement.columnInt64(index) != 0;
        break;
    default:
        record.*field.integer = statement.columnInt64(index);
        break;
    }
}

// Binds every field from parameter 1 on; returns the next free parameter index.
template <class R> int BindInsert(Statement& statement, const R& record) {
    int index = 1;
    for (const auto& field : R::Fields()) {
        BindField(statement, index++, field, record);
    }
    return index;
}

template <class R> void BindUpdate(Statement& statement, const R& record) {
    int index = 1;
    for (const auto& field : R::Fields()) {
        if (!KeptOnUpdate(field)) {
            BindField(statement, index++, field, record);
        }
    }
    // After the loop, index is one past the last bound field, which is the ID's place in
    // UpdateSql.
    statement.bindInt64(index, record.ID);
}

// Reads a row of SelectSql.
template <class R> void ReadRow(const Statement& statement, R& record) {
    record.ID = statement.columnInt64(0);
    int index = 1;
    for (const auto& field : R::Fields()) {
        ReadField(statement, index++, field, record);
    }
}

// Both stamps get the same value, so a new record starts with equal creation and modification
// times. Call it before binding.
template <class R> void StampInsert(R& record, TTimeLog now) {
    for (const auto& field : R::Fields()) {
        if (field.kind == FieldKind::CreateTime || field.kind == FieldKind::ModTime) {
            record.*field.integer = now;
        }
    }
}

template <class R> void StampUpdate(R& record, TTimeLog now) {
    for (const auto& field : R::Fields()) {
        if (field.kind == FieldKind::ModTime) {
            record.*field.integer = now;
        }
    }
}

// Whole-record operations inside the caller's transaction.

template <class R> TID InsertRecord(Database& db, const R& record) {
    // Built once per record type. The text is also the key by which the connection finds its
    // prepared statement again.
    static const std::string sql = InsertSql<R>();
    Statement& insert = db.prepared(sql);
    BindInsert(insert, record);
    // Read the ID before run(), which steps past the returned row to finish the statement.
    const TID id = insert.step() ? insert.columnInt64(0) : 0;
    insert.run();
    return id;
}

// Leaves record as it was when there is no such row.
template <class R> bool ReadRecordById(Database& db, TID id, R& record) {
    static const std::string sql = SelectSql<R>("WHERE ID=?");
    Statement& query = db.prepared(sql);
    query.bindInt64(1, id);
    // The statement is not stepped to its end here. On SQLite the end of the transaction resets
    // it, and prepared() restarts it before the next use.
    if (!query.step()) {
        return false;
    }
    // Filled apart from record, so an error while reading leaves the caller's record whole.
    R found;
    ReadRow(query, found);
    record = std::move(found);
    return true;
}

template <class R> bool UpdateRecord(Database& db, const R& record) {
    static const std::string sql = UpdateSql<R>();
    Statement& update = db.prepared(sql);
    BindUpdate(update, record);
    update.run();
    // False means no row has this ID. Storing the same values again still counts as a change on
    // both engines.
    return db.changes() > 0;
}

template <class R> bool DeleteRecordById(Database& db, TID id) {
    static const std::string sql = "DELETE FROM " + QuotedName(R::TableName) + " WHERE ID=?";
    Statement& erase = db.prepared(sql);
    erase.bindInt64(1, id);
    erase.run();
    return db.changes() > 0;
}

// Appends every row of an already bound SelectSql statement.
template <class R> void ReadAllRows(Statement& query, TOrmObjArray<R>& records) {
    while (query.step()) {
        auto record = std::make_unique<R>();
        ReadRow(query, *record);
        records.push_back(std::move(record));
    }
}

// Appends every row of an already bound SelectSql statement as the JSON array
// AppendRecordArrayJson writes for the same records, without building them.
template <class R> void AppendAllRowsJson(Statement& query, std::string& out) {
    // The ID, then the fields.
    std::vector<FieldKind> kinds{FieldKind::Int64};
    for (const auto& field : R::Fields()) {
        kinds.push_back(field.kind);
    }
    // One slot per column, reused for each row. fieldValues points into this vector, so it must
    // not be resized from here on.
    std::vector<FieldValue> values(kinds.size());
    const std::span<const FieldValue> fieldValues = std::span<const FieldValue>(values).subspan(1);
    out += '[';
    bool first = true;
    while (query.step()) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Text values are views into the current row, so they must be written out before the next
        // step().
        query.columnValues(0, kinds, values);
        AppendFieldValuesJson<R>(out, values[0].integer, fieldValues);
    }
    out += ']';
}

inline TRawUtf8DynArray ReadTextColumn(Statement& query) {
    TRawUtf8DynArray values;
    while (query.step()) {
        values.push_back(query.columnText(0));
    }
    return values;
}

// A broken constraint is a refused call (0 or false), not a failure of the server.
template <class T, class Fn> T RefusedOnConstraint(T refused, Fn&& call) {
    // Put the whole transaction inside call, so the exception leaves it before becoming refused;
    // caught further in, the transaction would see a normal return.
    try {
        return call();
    } catch (const DatabaseError& error) {
        if (error.isConstraint()) {
            return refused;
        }
        throw;
    }
}

} // namespace cartwell::server

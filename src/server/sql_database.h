#pragma once

#include "core/field_value.h"
#include "core/orm.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cartwell::server {

// A failed database call. The message is the engine's own text, which never holds bound values.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A unique or other constraint refused the change: a refused call, not a failure.
    virtual bool isConstraint() const = 0;
};

// One prepared statement with ? placeholders. Text bound with bindText must outlive the next
// step().
class Statement {
public:
    virtual ~Statement() = default;
    // Back to the start with every parameter cleared, ready to be bound anew.
    virtual Statement& restart() = 0;
    virtual Statement& bindInt64(int index, std::int64_t value) = 0;
    virtual Statement& bindText(int index, std::string_view value) = 0;
    // True while a row is available; false when done.
    virtual bool step() = 0;
    // For statements that return no rows.
    void run() {
        while (step()) {
        }
    }
    virtual std::int64_t columnInt64(int index) const = 0;
    virtual std::string columnText(int index) const = 0;
    // The same bytes in place, valid until the next step() or restart().
    virtual std::string_view columnTextView(int index) const = 0;
    // Columns from `first` on, one per kind: the text in place of a Text column, the integer of
    // any other. A listing reads every column of every row through here.
    virtual void columnValues(int first, std::span<const FieldKind> kinds,
                              std::span<FieldValue> values) const {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const int column = first + static_cast<int>(i);
            if (kinds[i] == FieldKind::Text) {
                values[i].text = columnTextView(column);
            } else {
                values[i].integer = columnInt64(column);
            }
        }
    }
};

// What the schema's SQL needs to know of the engine; the rest of the SQL is the same on both.
struct SqlDialect {
    std::string_view idColumn;    // the ID column, handed out once and never again
    std::string_view integerType; // 64 bits
    std::string_view textType;    // compared and sorted byte-wise
    std::string_view tableExists; // ?: table name; a row when it exists
    std::string_view columnNames; // ?: table name; its column names
};

// One connection with its prepared statements kept for reuse. Used by one thread at a time.
class Database {
public:
    enum class TransactionKind { Read, Write };

    virtual ~Database() = default;
    virtual const SqlDialect& dialect() const = 0;
    virtual void exec(const std::string& sql) = 0;
    // The statement for this text, prepared on first use and restarted on every later one.
    virtual Statement& prepared(const std::string& sql) = 0;
    // Rows changed by the last statement that ran.
    virtual std::int64_t changes() const = 0;
    virtual void begin(TransactionKind kind) = 0;
    virtual void commit() = 0;
    // Never throws: after some errors the engine has already rolled back.
    virtual void rollback() noexcept = 0;
    // The connection is gone; it must not serve another call.
    virtual bool broken() const { return false; }
};

// Rolls back unless committed.
class Transaction {
public:
    using Kind = Database::TransactionKind;

    Transaction(Database& db, Kind kind) : db_(db) { db_.begin(kind); }
    ~Transaction() {
        if (open_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        db_.commit();
        open_ = false;
    }

private:
    Database& db_;
    bool open_ = true;
};

} // namespace cartwell::server

#pragma once

#include "currency.h"
#include "time_log.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

using TID = std::int64_t;
using RawUtf8 = std::string; // UTF-8 bytes
using TRawUtf8DynArray = std::vector<RawUtf8>;
using TIDDynArray = std::vector<TID>;

// An array that owns its records; the list windows' rows point into it, so elements never move.
template <class Record> using TOrmObjArray = std::vector<std::unique_ptr<Record>>;

struct TOrm {
    using Text = RawUtf8; // the type of the record's text fields
    TID ID = 0;
};

enum class FieldKind : std::uint8_t {
    Text,
    TimeLog,
    CreateTime,
    ModTime,
    Int64,
    Currency,
    Boolean
};

// One stored field of a record type, in declared order. Exactly one member pointer is set,
// chosen by kind (the three time kinds and Int64 share `integer`).
template <class Record> struct FieldInfo {
    std::string_view name;
    FieldKind kind;
    typename Record::Text Record::*text = nullptr;
    std::int64_t Record::*integer = nullptr;
    Currency Record::*currency = nullptr;
    bool Record::*boolean = nullptr;
};

template <class Record>
constexpr FieldInfo<Record> textField(std::string_view name,
                                      typename Record::Text Record::*member) {
    return {name, FieldKind::Text, member, nullptr, nullptr, nullptr};
}
template <class Record>
constexpr FieldInfo<Record> integerField(std::string_view name, FieldKind kind,
                                         std::int64_t Record::*member) {
    return {name, kind, nullptr, member, nullptr, nullptr};
}
template <class Record>
constexpr FieldInfo<Record> currencyField(std::string_view name, Currency Record::*member) {
    return {name, FieldKind::Currency, nullptr, nullptr, member, nullptr};
}
template <class Record>
constexpr FieldInfo<Record> booleanField(std::string_view name, bool Record::*member) {
    return {name, FieldKind::Boolean, nullptr, nullptr, nullptr, member};
}

void AppendInteger(std::string& out, std::int64_t value);

// Upper-cases ASCII a-z in place; every other byte (UTF-8 sequences included) stays.
void UpperAscii(std::string& text, std::size_t from = 0);

} // namespace cartwell

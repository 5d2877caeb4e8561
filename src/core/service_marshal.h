/*
 * Converts single parameter values to and from JSON, with the overload chosen by the C++ type at
 * compile time. Writers append to a string the caller has begun and add no separators, so commas
 * and brackets around the values are the caller's work. Scalar readers report a wrong kind of
 * value by throwing JsonReadError, which says what was expected but not where; the dispatcher adds
 * the parameter's name. Arrays and records are passed on to the shared record and text helpers.
 */
#pragma once

// The JSON form of each parameter type, shared by the client's proxies and the server's
// dispatcher. One overload per C++ type of the contracts' parameters.

#include "json_text.h"
#include "record_json.h"
#include "service_contracts.h"
#include "service_interfaces.h"

#include <string>

#include <simdjson.h>

namespace cartwell::marshal {

// Owning arrays cannot be copied; they are never in-out either.
template <class T> inline constexpr bool isObjArray = false;
template <class R> inline constexpr bool isObjArray<TOrmObjArray<R>> = true;

inline void writeValue(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void writeValue(std::string& out, std::int64_t value) {
    AppendJsonInteger(out, value);
}
inline void writeValue(std::string& out, const RawUtf8& value) {
    AppendJsonString(out, value);
}
inline void writeValue(std::string& out, const TRawUtf8DynArray& values) {
    AppendRawUtf8ArrayJson(out, values);
}
inline void writeValue(std::string& out, const TIDDynArray& values) {
    AppendIDArrayJson(out, values);
}
// The constraint limits this to record types, so that it does not compete for types such as the
// object arrays below.
template <class R>
requires std::is_base_of_v<TOrm, R>
void writeValue(std::string& out, const R& record) {
    AppendRecordJson(out, record);
}
template <class R> void writeValue(std::string& out, const TOrmObjArray<R>& records) {
    AppendRecordArrayJson(out, records);
}

// The value is read into a local first, so a failed read leaves the target as it was. The integer
// and string readers do the same.
inline void readValue(simdjson::ondemand::value value, bool& target) {
    bool result = false;
    if (value.get_bool().get(result) != simdjson::SUCCESS) {
        throw JsonReadError("true or false expected");
    }
    target = result;
}
// A fraction such as 1.5 or a number in quotes is refused, not converted.
inline void readValue(simdjson::ondemand::value value, std::int64_t& target) {
    std::int64_t result = 0;
    if (value.get_int64().get(result) != simdjson::SUCCESS) {
        throw JsonReadError("integer expected");
    }
    target = result;
}
inline void readValue(simdjson::ondemand::value value, RawUtf8& target) {
    std::string_view result;
    if (value.get_string().get(result) != simdjson::SUCCESS) {
        throw JsonReadError("string expected");
    }
    // The view points into the parser's memory, so the text is copied before that memory is used
    // again.
    target.assign(result);
}
inline void readValue(simdjson::ondemand::value value, TRawUtf8DynArray& target) {
    ReadRawUtf8Array(value, target);
}
inline void readValue(simdjson::ondemand::value value, TIDDynArray& target) {
    ReadIDArray(value, target);
}
template <class R>
requires std::is_base_of_v<TOrm, R>
void readValue(simdjson::ondemand::value value, R& record) {
    ReadRecord(value, record);
}
template <class R> void readValue(simdjson::ondemand::value value, TOrmObjArray<R>& records) {
    ReadRecordArray(value, records);
}

// Which table type a C++ parameter type stands for; the tests hold the proxies and the
// dispatcher to the contract table with it.
template <class T> constexpr bool matchesType(ParamType type) {
    using V = std::remove_cvref_t<T>;
    // Const and references are dropped first, so const RawUtf8& matches the same table type as
    // RawUtf8.
    if constexpr (std::is_same_v<V, bool>) {
        return type == ParamType::Boolean;
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        // Two table types share one C++ type here, so this check cannot tell an ID from a plain
        // integer.
        return type == ParamType::Int64 || type == ParamType::ID;
    } else if constexpr (std::is_same_v<V, RawUtf8>) {
        return type == ParamType::RawUtf8;
    } else if constexpr (std::is_same_v<V, TOrmUser>) {
        return type == ParamType::User;
    } else if constexpr (std::is_same_v<V, TOrmUserLogs>) {
        return type == ParamType::UserLogs;
    } else if constexpr (std::is_same_v<V, TOrmReload>) {
        return type == ParamType::Reload;
    } else if constexpr (std::is_same_v<V, TOrmUserObjArray>) {
        return type == ParamType::UserArray;
    } else if constexpr (std::is_same_v<V, TOrmUserLogsObjArray>) {
        return type == ParamType::UserLogsArray;
    } else if constexpr (std::is_same_v<V, TOrmReloadObjArray>) {
        return type == ParamType::ReloadArray;
    } else if constexpr (std::is_same_v<V, TRawUtf8DynArray>) {
        return type == ParamType::RawUtf8Array;
    } else if constexpr (std::is_same_v<V, TIDDynArray>) {
        return type == ParamType::IDArray;
    } else {
        // A type that the contracts do not use matches nothing, so a forgotten branch shows up as
        // a mismatch.
        return false;
    }
}

// Only the letters a to z are folded; other bytes, those of UTF-8 sequences included, must be
// equal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace cartwell::marshal

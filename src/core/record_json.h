#pragma once

#include "orm.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace cartwell {

// JSON that does not fit what was asked for. The message names the record type and, where one
// is to blame, the member: `TOrmUser: unknown member "Password"`, `TOrmReload.Grains: number
// expected`.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writing, as the client sends records: RowID first, then every field in declared order, no
// whitespace. R is TOrmUser, TOrmUserLogs or TOrmReload; array elements must not be null.
template <class R> void AppendRecordJson(std::string& out, const R& record);
template <class R> std::string RecordToJson(const R& record);
template <class R> void AppendRecordArrayJson(std::string& out, const TOrmObjArray<R>& records);
template <class R> std::string RecordArrayToJson(const TOrmObjArray<R>& records);
void AppendRawUtf8ArrayJson(std::string& out, const TRawUtf8DynArray& values);
void AppendIDArrayJson(std::string& out, const TIDDynArray& values);

// Reading from a value inside a larger document (a reply's result array, a request body).
// Members may come in any order; ID or RowID in any letter case sets ID. A record read into an
// existing object overwrites the fields present and keeps the others. On failure every target
// keeps what it held before and JsonReadError is thrown.
template <class R> void ReadRecord(simdjson::ondemand::value value, R& record);
// Replaces the array's content with new objects. Reloads go into an arena (record_arena.h)
// whose first block takes replyBytes, when known: the length of the document they come in.
template <class R>
void ReadRecordArray(simdjson::ondemand::value value, TOrmObjArray<R>& records,
                     std::size_t replyBytes = 0);
void ReadRawUtf8Array(simdjson::ondemand::value value, TRawUtf8DynArray& values);
void ReadIDArray(simdjson::ondemand::value value, TIDDynArray& values);

// Reading a whole document; anything after the value is rejected. The string_view forms copy
// the text into a padded buffer, the padded forms read it in place. Passing a parser lets
// repeated reads reuse its buffers. A list of reloads in the form the writers send is read from
// simdjson's structural index instead (indexed_array_reader.h), with the same result; anything
// else, or anything broken, by On-Demand.
template <class R> void RecordFromJson(std::string_view json, R& record);
template <class R> void RecordFromPaddedJson(simdjson::padded_string_view json, R& record);
template <class R> void RecordArrayFromJson(std::string_view json, TOrmObjArray<R>& records);
template <class R>
void RecordArrayFromPaddedJson(simdjson::padded_string_view json, TOrmObjArray<R>& records);
template <class R>
void RecordArrayFromPaddedJson(simdjson::ondemand::parser& parser,
                               simdjson::padded_string_view json, TOrmObjArray<R>& records);

} // namespace cartwell

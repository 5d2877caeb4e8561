// Reading records from JSON with simdjson On-Demand: members matched in declared order first,
// texts without escapes copied straight from the input, short integers parsed from their token.
// A whole document that is a list in the form our writers send takes the indexed reader first.

#include "currency.h"
#include "indexed_array_reader.h"
#include "json_places.h"
#include "json_text.h"
#include "json_tokens.h"
#include "orm_reload.h"
#include "orm_user.h"
#include "orm_user_logs.h"
#include "record_arena.h"
#include "record_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace cartwell {

namespace od = simdjson::ondemand;
using simdjson::error_code;

namespace {

using json_places::KeyPattern;
using json_places::placeLongRaw;
using json_places::placeShortRaw;
using json_places::placeText;
using json_tokens::hasBackslash;
using json_tokens::isJsonInteger;
using json_tokens::isJsonNumber;
using json_tokens::readShortCurrency;
using json_tokens::readShortInteger;

constexpr std::string_view kRawUtf8ArrayName = "TRawUtf8DynArray";
constexpr std::string_view kIDArrayName = "TIDDynArray";

// Ends every failed read, so callers need no path for a half-read value. Pass an empty member when
// the array or object as a whole is at fault.
[[noreturn]] void fail(std::string_view type, std::string_view member, std::string_view problem) {
    std::string message(type);
    if (!member.empty()) {
        message += '.';
        message += member;
    }
    message += ": ";
    message += problem;
    throw JsonReadError(message);
}

[[noreturn]] void failJson(std::string_view type, std::string_view member, error_code error) {
    fail(type, member, std::string("unreadable JSON (") + simdjson::error_message(error) + ")");
}

// A wrong kind of value reads as `expected`; anything else is broken JSON.
void check(error_code error, std::string_view type, std::string_view member,
           std::string_view expected) {
    if (error == simdjson::SUCCESS) {
        return;
    }
    // NUMBER_ERROR joins the wrong-type case because a malformed number is, to the caller, simply
    // not the value that was asked for.
    if (error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_ERROR) {
        fail(type, member, expected);
    }
    if (error == simdjson::NUMBER_OUT_OF_RANGE) {
        fail(type, member, "number out of range");
    }
    // What is left concerns the document and not the member's type, so simdjson's own description
    // is passed on.
    failJson(type, member, error);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value's own bytes, without the blanks up to the next token.
[[gnu::always_inline]] inline std::string_view tokenOf(od::value& value) {
    // Peeks without moving the cursor. The callers depend on this: they inspect the token first
    // and may then hand the same value to a simdjson getter.
    std::string_view token = value.raw_json_token();
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

// Tries the cheapest way first: CompactText gets its own raw placement, then any text without a
// backslash is placed from the input, and only the rest is unescaped by simdjson. Callers without
// an arena leave it null. Errors come back as codes so that check can name the member.
template <class Text>
[[gnu::always_inline]] inline error_code readString(od::value& value, Text& out,
                                                    RecordArena* arena = nullptr) {
    const std::string_view token = tokenOf(value);
    // Also keeps size() - 2 from wrapping on a token shorter than two quotes.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
        return simdjson::INCORRECT_TYPE;
    }
    const std::string_view content = token.substr(1, token.size() - 2);
    if constexpr (std::is_same_v<Text, CompactText>) {
        // The length selects the helper: up to kInlineBytes goes to placeShortRaw, anything longer
        // to placeLongRaw with the arena. True means the text is in place and only the cursor has
        // to move on; false falls through to the general path.
        if (content.size() <= CompactText::kInlineBytes ? placeShortRaw(content, out)
                                                        : placeLongRaw(content, out, arena)) {
            od::raw_json_string raw;
            return value.get_raw_json_string().get(raw);
        }
    }
    if (!hasBackslash(content)) {
        // The indexer has already checked UTF-8 and control bytes, so without escapes the raw
        // bytes are the text: copy them once instead of unescaping into the parser first.
        placeText(content, out, arena, true);
        // Called only to step over the string; the raw view it yields is not needed.
        od::raw_json_string raw;
        return value.get_raw_json_string().get(raw);
    }
    // The unescaped text lies in the parser's string buffer, which later documents reuse, so it is
    // placed into out at once.
    std::string_view text;
    if (const auto error = value.get_string().get(text)) {
        return error;
    }
    placeText(text, out, arena, false);
    return simdjson::SUCCESS;
}

// Built once for each record type, on the first call, and shared from then on; the initialisation
// of a local static is thread-safe. The order is that of Fields(), so patterns[i] belongs to
// fields[i], which readFields relies on.
template <class R> const std::vector<KeyPattern>& keyPatterns() {
    static const std::vector<KeyPattern> patterns = [] {
        std::vector<KeyPattern> built;
        for (const auto& field : R::Fields()) {
            built.emplace_back(field.name);
        }
        return built;
    }();
    return patterns;
}

// The slow path behind readInteger, kept out of line so that the inlined caller stays small.
// Looking at the token again after a failure works because get_int64 moves past a number only when
// it succeeds.
[[gnu::noinline]] void readLongInteger(od::value& value, std::int64_t& out, std::string_view type,
                                       std::string_view member) {
    const error_code error = value.get_int64().get(out);
    // simdjson calls a whole number beyond 64 bits a wrong type; it is the right kind, too big.
    if (error == simdjson::INCORRECT_TYPE && isJsonInteger(tokenOf(value))) {
        fail(type, member, "number out of range");
    }
    check(error, type, member, "integer expected");
}

// False from the short path means "not handled here", not "invalid": the full parser then decides,
// and it alone reports errors.
[[gnu::always_inline]] inline void readInteger(od::value& value, std::int64_t& out,
                                               std::string_view type, std::string_view member) {
    // Left unconsumed on success: the enclosing iterator steps over a scalar as cheaply.
    if (!readShortInteger(tokenOf(value), out)) {
        readLongInteger(value, out, type, member);
    }
}

// Parsed from the number's own text so that 0.1 stays exactly 1000 scaled.
void readCurrency(od::value& value, Currency& out, std::string_view type, std::string_view member) {
    const std::string_view token = tokenOf(value);
    // Takes the forms the short reader handles; everything else goes through the full grammar and
    // CurrencyFromText.
    if (readShortCurrency(token, out)) {
        return;
    }
    // The grammar is checked before conversion so that the two failures stay apart: text that is
    // no JSON number is "number expected", a number that cannot be converted is "number out of
    // range".
    if (!isJsonNumber(token)) {
        fail(type, member, "number expected");
    }
    const auto parsed = CurrencyFromText(token);
    if (!parsed) {
        fail(type, member, "number out of range");
    }
    out = *parsed;
}

// Writes into the record at once, so after an error it may be partly filled; callers pass a staged
// copy or a new object. The arena matters only to text fields and may be null.
template <class R>
[[gnu::always_inline]] inline void readField(od::value& value, R& record, const FieldInfo<R>& field,
                                             RecordArena* arena) {
    const std::string_view type = R::TypeName;
    switch (field.kind) {
    case FieldKind::Text:
        check(readString(value, record.*field.text, arena), type, field.name, "string expected");
        return;
    case FieldKind::TimeLog:
    case FieldKind::CreateTime:
    case FieldKind::ModTime:
    case FieldKind::Int64:
        readInteger(value, record.*field.integer, type, field.name);
        return;
    case FieldKind::Currency:
        readCurrency(value, record.*field.currency, type, field.name);
        return;
    case FieldKind::Boolean:
        check(value.get_bool().get(record.*field.boolean), type, field.name,
              "true or false expected");
        return;
    }
}

// ASCII only, and only `text` is folded: in "RowId" the 'o' (111) becomes 'O' (79). Bytes outside
// a to z must match exactly.
bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

bool isIdName(std::string_view name) {
    return equalsIgnoringCase(name, "ID") || equalsIgnoringCase(name, "ROWID");
}

// Unknown names are an error and are not skipped, so a misspelled member cannot pass unnoticed.
// The name is written as a JSON string inside the message.
[[noreturn]] void failUnknownMember(std::string_view type, std::string_view name) {
    std::string problem = "unknown member ";
    AppendJsonString(problem, name);
    fail(type, {}, problem);
}

template <class R> void readFields(od::object object, R& record, RecordArena* arena = nullptr) {
    const std::string_view type = R::TypeName;
    const auto fields = R::Fields();
    // Runs parallel to fields: one index serves both.
    const auto& patterns = keyPatterns<R>();
    static const KeyPattern rowId("RowID");
    // Writers send the declared order, so the field after the last one matched is tried first
    // and the search is only for members out of order.
    std::size_t next = 0;
    for (auto member : object) {
        // This test must come before value_unsafe, which hands out the field without looking at
        // the error.
        if (const auto error = member.error()) {
            failJson(type, {}, error);
        }
        // A reference, not a copy: copying the field out of its result stalls on every member.
        od::field&& field = std::move(member).value_unsafe();
        // The bound is tested first, since next equals fields.size() after the last field has
        // matched. Members in declared order end here without their names being unescaped.
        if (next < fields.size() && patterns[next].matches(field.key().raw())) {
            readField(field.value(), record, fields[next], arena);
            ++next;
            continue;
        }
        // RowID is not in the field table, so next stays where it is. Written records start with
        // it, and the following member is then tried against fields[0].
        if (rowId.matches(field.key().raw())) {
            readInteger(field.value(), record.ID, type, "RowID");
            continue;
        }
        // From here on the unescaped name counts, which also covers keys written with escapes and
        // other spellings of ID. Unescaping consumes the key, so the raw comparisons had to come
        // first.
        std::string_view name;
        if (const auto error = field.unescaped_key().get(name)) {
            failJson(type, {}, error);
        }
        if (isIdName(name)) {
            readInteger(field.value(), record.ID, type, "RowID");
            continue;
        }
        std::size_t index = 0;
        while (index < fields.size() && fields[index].name != name) {
            ++index;
        }
        if (index == fields.size()) {
            failUnknownMember(type, name);
        }
        readField(field.value(), record, fields[index], arena);
        // Resumes the declared order behind the member found: if fields[1] is missing and
        // fields[2] arrives, it is searched for once, next becomes 3 and the members after it
        // match directly again.
        next = index + 1;
    }
}

// The object shares the value's cursor, so its members have to be read before the enclosing array
// or object moves on.
od::object objectOf(od::value& value, std::string_view type) {
    od::object object;
    check(value.get_object().get(object), type, {}, "object expected");
    return object;
}

template <class R>
void readArrayItems(od::array array, TOrmObjArray<R>& records, std::size_t replyBytes) {
    if constexpr (ArenaRecord<R>) {
        // One arena serves all records of the call, and replyBytes is its size hint. The arena
        // object ends with this branch while the records live on in the caller's list, so their
        // memory must not depend on this object.
        RecordArena arena(replyBytes);
        for (auto item : array) {
            if (const auto error = item.error()) {
                failJson(R::TypeName, {}, error);
            }
            od::value&& value = std::move(item).value_unsafe();
            // Without parentheses this default-initialises R, so members absent from the JSON hold
            // whatever R's own initialisers give them. The unique_ptr later deletes through R, so
            // an ArenaRecord type needs an operator delete that suits arena memory.
            std::unique_ptr<R> record(new (arena) R);
            readFields(objectOf(value, R::TypeName), *record, &arena);
            records.push_back(std::move(record));
        }
    } else {
        for (auto item : array) {
            if (const auto error = item.error()) {
                failJson(R::TypeName, {}, error);
            }
            od::value&& value = std::move(item).value_unsafe();
            // Here the object comes from the ordinary heap, and readFields gets no arena.
            auto record = std::make_unique<R>();
            readFields(objectOf(value, R::TypeName), *record);
            records.push_back(std::move(record));
        }
    }
}

od::document iterate(od::parser& parser, simdjson::padded_string_view json, std::string_view type) {
    od::document document;
    if (const auto error = parser.iterate(json).get(document)) {
        failJson(type, {}, error);
    }
    return document;
}

void requireEnd(od::document& document, std::string_view type) {
    // An out-of-bounds location means that no token is left. This holds only after the value has
    // been read completely, so callers run it last, but before they touch the target.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        fail(type, {}, "unexpected content after the JSON value");
    }
}

} // namespace

template <class R> void ReadRecord(od::value value, R& record) {
    // Read into a copy so that a bad reply leaves the caller's record as it was.
    R staged = record;
    readFields(objectOf(value, R::TypeName), staged);
    record = std::move(staged);
}

template <class R>
void ReadRecordArray(od::value value, TOrmObjArray<R>& records, std::size_t replyBytes) {
    od::array array;
    check(value.get_array().get(array), R::TypeName, {}, "array expected");
    TOrmObjArray<R> read;
    // A replyBytes of 0 stands for an unknown document length.
    readArrayItems(array, read, replyBytes);
    records = std::move(read);
}

void ReadRawUtf8Array(od::value value, TRawUtf8DynArray& values) {
    od::array array;
    check(value.get_array().get(array), kRawUtf8ArrayName, {}, "array expected");
    TRawUtf8DynArray read;
    for (auto item : array) {
        od::value element;
        if (const auto error = std::move(item).get(element)) {
            failJson(kRawUtf8ArrayName, {}, error);
        }
        check(readString(element, read.emplace_back()), kRawUtf8ArrayName, {}, "string expected");
    }
    values = std::move(read);
}

void ReadIDArray(od::value value, TIDDynArray& values) {
    od::array array;
    check(value.get_array().get(array), kIDArrayName, {}, "array expected");
    TIDDynArray read;
    for (auto item : array) {
        if (const auto error = item.error()) {
            failJson(kIDArrayName, {}, error);
        }
        od::value&& element = std::move(item).value_unsafe();
        // The new element starts at 0 and is filled in place. If reading it throws, the local list
        // is dropped and values stays as it was.
        readInteger(element, read.emplace_back(), kIDArrayName, {});
    }
    values = std::move(read);
}

template <class R> void RecordFromPaddedJson(simdjson::padded_string_view json, R& record) {
    od::parser parser;
    od::document document = iterate(parser, json, R::TypeName);
    od::object object;
    check(document.get_object().get(object), R::TypeName, {}, "object expected");
    R staged = record;
    readFields(object, staged);
    // Placed before the move so that text after the object still counts as a failure that leaves
    // the record alone.
    requireEnd(document, R::TypeName);
    record = std::move(staged);
}

template <class R> void RecordFromJson(std::string_view json, R& record) {
    // Supplies the spare bytes simdjson may read past the end. The buffer is gone when this call
    // returns, so the record must not keep views into it.
    const simdjson::padded_string padded(json);
    RecordFromPaddedJson(padded, record);
}

template <class R>
void RecordArrayFromPaddedJson(od::parser& parser, simdjson::padded_string_view json,
                               TOrmObjArray<R>& records) {
    if constexpr (ArenaRecord<R>) {
        // Needs no parser, so the caller's is untouched when this succeeds. False sends the same
        // text through On-Demand, which may still throw; the promise that a failed read changes
        // nothing therefore needs records to be unaltered on false.
        if (ReadIndexedRecordArray(json, records)) {
            return;
        }
    }
    od::document document = iterate(parser, json, R::TypeName);
    od::array array;
    check(document.get_array().get(array), R::TypeName, {}, "array expected");
    TOrmObjArray<R> read;
    // The document's own length serves as the size hint for the arena.
    readArrayItems(array, read, json.size());
    requireEnd(document, R::TypeName);
    records = std::move(read);
}

template <class R>
void RecordArrayFromPaddedJson(simdjson::padded_string_view json, TOrmObjArray<R>& records) {
    // A new parser allocates its buffers on each call; callers that read often use the overload
    // above.
    od::parser parser;
    RecordArrayFromPaddedJson(parser, json, records);
}

template <class R> void RecordArrayFromJson(std::string_view json, TOrmObjArray<R>& records) {
    const simdjson::padded_string padded(json);
    RecordArrayFromPaddedJson(padded, records);
}

// Code elsewhere links only to the instantiations made here, so a further record type needs its
// own line below. The size parameter of ReadRecordArray is spelled out, since its default belongs
// to the declaration and not to the signature.
#define CARTWELL_RECORD_JSON_READ(R)                                                               \
    template void ReadRecord<R>(od::value, R&);                                                    \
    template void ReadRecordArray<R>(od::value, TOrmObjArray<R>&, std::size_t);                    \
    template void RecordFromJson<R>(std::string_view, R&);                                         \
    template void RecordFromPaddedJson<R>(simdjson::padded_string_view, R&);                       \
    template void RecordArrayFromJson<R>(std::string_view, TOrmObjArray<R>&);                      \
    template void RecordArrayFromPaddedJson<R>(simdjson::padded_string_view, TOrmObjArray<R>&);    \
    template void RecordArrayFromPaddedJson<R>(od::parser&, simdjson::padded_string_view,          \
                                               TOrmObjArray<R>&);

CARTWELL_RECORD_JSON_READ(TOrmUser)
CARTWELL_RECORD_JSON_READ(TOrmUserLogs)
CARTWELL_RECORD_JSON_READ(TOrmReload)

#undef CARTWELL_RECORD_JSON_READ

} // namespace cartwell

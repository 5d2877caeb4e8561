/*
 * Turns records into JSON text and back by walking the table each record type returns from
 * Fields(), so one set of templates serves every type instantiated at the end. Writing appends to
 * the caller's string, from array to record to field, where the field's kind picks the format.
 * Reading opens a value or document as an object or array, matches each member name against the
 * table and stores the value through a member pointer. Public readers fill a local first and move
 * it into the caller's target last, so a JsonReadError leaves that target alone. On-Demand is a
 * forward-only cursor over the input: values are taken in document order, and parser and text must
 * outlive the reading.
 */
#include "core/record_json.h"

#include <cstring>
#include <utility>

#include "core/currency.h"
#include "core/json_text.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"

namespace cartwell {

namespace od = simdjson::ondemand;
using simdjson::error_code;

namespace {

constexpr std::string_view kRawUtf8ArrayName = "TRawUtf8DynArray";
constexpr std::string_view kIDArrayName = "TIDDynArray";

// ---- writing ----

template <class R>
void appendField(std::string& out, const R& record, const FieldInfo<R>& field) {
    // The kind decides which member pointer of the descriptor is followed; the four integer kinds
    // share one. A kind without a case would write nothing, leaving the name and colon already put
    // out by AppendRecordJson without a value.
    switch (field.kind) {
    case FieldKind::Text:
        AppendJsonString(out, record.*field.text);
        return;
    case FieldKind::TimeLog:
    case FieldKind::CreateTime:
    case FieldKind::ModTime:
    case FieldKind::Int64:
        AppendJsonInteger(out, record.*field.integer);
        return;
    case FieldKind::Currency:
        // Always ".": this is the wire form, not the user's regional one.
        AppendCurrencyText(out, record.*field.currency, ".");
        return;
    case FieldKind::Boolean:
        out += record.*field.boolean ? "true" : "false";
        return;
    }
}

// ---- reading ----

[[noreturn]] void fail(std::string_view type, std::string_view member, std::string_view problem) {
    std::string message(type);
    // An empty member means the whole value is to blame, and the dot goes with it: "TIDDynArray:
    // array expected".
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
    // Both codes mean that the token is not the kind asked for, so 1.5 in an integer field reads
    // as "integer expected" whichever of them simdjson picks.
    if (error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_ERROR) {
        fail(type, member, expected);
    }
    if (error == simdjson::NUMBER_OUT_OF_RANGE) {
        fail(type, member, "number out of range");
    }
    failJson(type, member, error);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value's own bytes, without the blanks up to the next token.
std::string_view tokenOf(od::value& value) {
    // raw_json_token only peeks, so the value can still be read with a typed getter afterwards.
    // The token runs up to the next structural character: for `12 ,` it is `12 ` and the loop cuts
    // it to `12`.
    std::string_view token = value.raw_json_token();
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

// Returns a code instead of throwing, so that the caller can add the type and member names through
// check. Every successful path also moves the cursor past the string.
error_code readString(od::value& value, std::string& out) {
    const std::string_view token = tokenOf(value);
    // The size test comes first because a shorter token would make size() - 2 below wrap around.
    // The empty string `""` has size 2 and passes with empty content.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
        return simdjson::INCORRECT_TYPE;
    }
    const std::string_view content = token.substr(1, token.size() - 2);
    if (std::memchr(content.data(), '\\', content.size()) == nullptr) {
        // The indexer has already checked UTF-8 and control bytes, so without escapes the raw
        // bytes are the text: copy them once instead of unescaping into the parser first.
        out.assign(content);
        // The result is not used; the call is there to step the cursor over the string whose bytes
        // were just copied.
        od::raw_json_string raw;
        return value.get_raw_json_string().get(raw);
    }
    // This view points into the parser's string buffer, not into the input, so it is copied out
    // before the parser can be used for another document.
    std::string_view text;
    if (const auto error = value.get_string().get(text)) {
        return error;
    }
    out.assign(text);
    return simdjson::SUCCESS;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The JSON number grammar; CurrencyFromText alone would also take "+1", ".5" or "1.".
bool isJsonNumber(std::string_view text) {
    // One forward pass with a shared position: optional minus, integer part, optional fraction,
    // optional exponent. Each part leaves pos on the first character it did not take.
    std::size_t pos = 0;
    // Steps over a run of digits and returns its length, so that 0 tells the caller that a
    // required digit is missing.
    auto digits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
        }
        return pos - start;
    };
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
    }
    const std::size_t intStart = pos;
    const std::size_t intDigits = digits();
    // A lone "-" has no digits and fails. A leading zero is allowed only by itself: "0" and "0.5"
    // pass, "01" has two integer digits starting with 0 and fails.
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) {
        return false;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (digits() == 0) {
            return false;
        }
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            ++pos;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Whatever stopped the scan early makes the text invalid: "12a" ends with pos at 2 of 3.
    return pos == text.size();
}

// Parsed from the number's own text so that 0.1 stays exactly 1000 scaled.
void readCurrency(od::value& value, Currency& out, std::string_view type, std::string_view member) {
    const std::string_view token = tokenOf(value);
    // Quoted numbers, null and nested values fail here, since none begins with a digit or minus.
    // With the form settled, an empty result from CurrencyFromText is reported as a matter of
    // range.
    if (!isJsonNumber(token)) {
        fail(type, member, "number expected");
    }
    const auto parsed = CurrencyFromText(token);
    if (!parsed) {
        fail(type, member, "number out of range");
    }
    out = *parsed;
}

template <class R>
void readField(od::value& value, R& record, const FieldInfo<R>& field) {
    // Stores straight into the record, so a failure halfway through an object leaves earlier
    // members already changed. That is why callers pass a staged copy or a new object.
    const std::string_view type = R::TypeName;
    switch (field.kind) {
    case FieldKind::Text:
        check(readString(value, record.*field.text), type, field.name, "string expected");
        return;
    case FieldKind::TimeLog:
    case FieldKind::CreateTime:
    case FieldKind::ModTime:
    case FieldKind::Int64:
        check(value.get_int64().get(record.*field.integer), type, field.name, "integer expected");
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

// Only the first argument is folded, and only ASCII a to z: 'd' (100) becomes 'D' (68). The second
// must already be in upper case or it cannot match.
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

// The name goes into the problem part and not the member part, because the type has no such
// member.
[[noreturn]] void failUnknownMember(std::string_view type, std::string_view name) {
    std::string problem = "unknown member ";
    AppendJsonString(problem, name);
    fail(type, {}, problem);
}

template <class R>
void readFields(od::object object, R& record) {
    const std::string_view type = R::TypeName;
    const auto fields = R::Fields();
    // Writers send the declared order, so the field after the last one matched is tried first
    // and the search is only for members out of order.
    std::size_t next = 0;
    // Each key is tried as the expected next field, then as RowID, then by its unescaped name. If
    // a key occurs twice, the later value overwrites the earlier one.
    for (auto member : object) {
        od::field field;
        if (const auto error = std::move(member).get(field)) {
            failJson(type, {}, error);
        }
        if (next < fields.size() && field.key().unsafe_is_equal(fields[next].name)) {
            readField(field.value(), record, fields[next]);
            ++next;
            continue;
        }
        // In written records RowID comes first: it misses fields[0], matches here and leaves next
        // at 0 for the member after it.
        if (field.key().unsafe_is_equal("RowID")) {
            check(field.value().get_int64().get(record.ID), type, "RowID", "integer expected");
            continue;
        }
        std::string_view name;
        // Unescaping consumes the key, so it has to come after both raw comparisons.
        if (const auto error = field.unescaped_key().get(name)) {
            failJson(type, {}, error);
        }
        if (isIdName(name)) {
            check(field.value().get_int64().get(record.ID), type, "RowID", "integer expected");
            continue;
        }
        std::size_t index = 0;
        while (index < fields.size() && fields[index].name != name) {
            ++index;
        }
        if (index == fields.size()) {
            failUnknownMember(type, name);
        }
        readField(field.value(), record, fields[index]);
        // Picks the declared order up again from the member just found. With fields A, B, C, D and
        // input C, D, A, C is searched for and sets next to 3, D matches directly, and A is
        // searched for again.
        next = index + 1;
    }
}

// The returned object is a cursor on the same document as the value, so it must be walked before
// anything that follows it is read.
od::object objectOf(od::value& value, std::string_view type) {
    od::object object;
    check(value.get_object().get(object), type, {}, "object expected");
    return object;
}

template <class R>
void readArrayItems(od::array array, TOrmObjArray<R>& records) {
    for (auto item : array) {
        od::value value;
        if (const auto error = std::move(item).get(value)) {
            failJson(R::TypeName, {}, error);
        }
        // A new object for each element means that members missing from the JSON keep R's initial
        // values, not those of the previous element. It joins the list only once it is completely
        // read.
        auto record = std::make_unique<R>();
        readFields(objectOf(value, R::TypeName), *record);
        records.push_back(std::move(record));
    }
}

// The document refers to the parser's buffers, so the parser must stay alive and not start another
// document until this one is finished.
od::document iterate(od::parser& parser, simdjson::padded_string_view json,
                     std::string_view type) {
    od::document document;
    if (const auto error = parser.iterate(json).get(document)) {
        failJson(type, {}, error);
    }
    return document;
}

void requireEnd(od::document& document, std::string_view type) {
    // Only meaningful once the value has been read to its end, when the location is out of bounds.
    // For `[1] 2` it still points at the 2, and the input is rejected.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        fail(type, {}, "unexpected content after the JSON value");
    }
}

} // namespace

// RowID is written unconditionally, so each field can put a comma in front of itself without a
// first-item test. Field names are copied as they are, so names in Fields() must need no JSON
// escaping.
template <class R>
void AppendRecordJson(std::string& out, const R& record) {
    out += "{\"RowID\":";
    AppendJsonInteger(out, record.ID);
    for (const auto& field : R::Fields()) {
        out += ",\"";
        out += field.name;
        out += "\":";
        appendField(out, record, field);
    }
    out += '}';
}

template <class R>
std::string RecordToJson(const R& record) {
    std::string out;
    AppendRecordJson(out, record);
    return out;
}

// The comma goes before every element but the first, so an empty list gives `[]` and nothing has
// to be removed at the end.
template <class R>
void AppendRecordArrayJson(std::string& out, const TOrmObjArray<R>& records) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        AppendRecordJson(out, *records[i]);
    }
    out += ']';
}

template <class R>
std::string RecordArrayToJson(const TOrmObjArray<R>& records) {
    std::string out;
    AppendRecordArrayJson(out, records);
    return out;
}

void AppendRawUtf8ArrayJson(std::string& out, const TRawUtf8DynArray& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        AppendJsonString(out, values[i]);
    }
    out += ']';
}

void AppendIDArrayJson(std::string& out, const TIDDynArray& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        AppendJsonInteger(out, values[i]);
    }
    out += ']';
}

// Starting from a copy and not a new R is also what keeps the values of members the JSON leaves
// out.
template <class R>
void ReadRecord(od::value value, R& record) {
    // Read into a copy so that a bad reply leaves the caller's record as it was.
    R staged = record;
    readFields(objectOf(value, R::TypeName), staged);
    record = std::move(staged);
}

// Builds a separate list, so the old elements are replaced and not added to; `[]` empties the
// target.
template <class R>
void ReadRecordArray(od::value value, TOrmObjArray<R>& records) {
    od::array array;
    check(value.get_array().get(array), R::TypeName, {}, "array expected");
    TOrmObjArray<R> read;
    readArrayItems(array, read);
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
        // The string is read directly into a new last slot. If it fails, the throw discards the
        // whole local list with that slot.
        check(readString(element, read.emplace_back()), kRawUtf8ArrayName, {},
              "string expected");
    }
    values = std::move(read);
}

void ReadIDArray(od::value value, TIDDynArray& values) {
    od::array array;
    check(value.get_array().get(array), kIDArrayName, {}, "array expected");
    TIDDynArray read;
    for (auto item : array) {
        TID id = 0;
        // The getter is called on the iterator's result, so an error in stepping through the array
        // reaches check along with a wrong element type.
        check(item.get_int64().get(id), kIDArrayName, {}, "integer expected");
        read.push_back(id);
    }
    values = std::move(read);
}

template <class R>
void RecordFromPaddedJson(simdjson::padded_string_view json, R& record) {
    // Declared before the document so that it is destroyed after it.
    od::parser parser;
    od::document document = iterate(parser, json, R::TypeName);
    od::object object;
    check(document.get_object().get(object), R::TypeName, {}, "object expected");
    R staged = record;
    readFields(object, staged);
    // Has to run before the move below, so that trailing content also leaves the caller's record
    // unchanged.
    requireEnd(document, R::TypeName);
    record = std::move(staged);
}

template <class R>
void RecordFromJson(std::string_view json, R& record) {
    // simdjson reads in blocks that may run past the last byte, so the text is copied into a
    // buffer with spare bytes behind it.
    const simdjson::padded_string padded(json);
    RecordFromPaddedJson(padded, record);
}

template <class R>
void RecordArrayFromPaddedJson(od::parser& parser, simdjson::padded_string_view json,
                               TOrmObjArray<R>& records) {
    // Starting here invalidates any document the caller still has open on the same parser.
    od::document document = iterate(parser, json, R::TypeName);
    od::array array;
    check(document.get_array().get(array), R::TypeName, {}, "array expected");
    TOrmObjArray<R> read;
    readArrayItems(array, read);
    requireEnd(document, R::TypeName);
    records = std::move(read);
}

template <class R>
void RecordArrayFromPaddedJson(simdjson::padded_string_view json, TOrmObjArray<R>& records) {
    od::parser parser;
    RecordArrayFromPaddedJson(parser, json, records);
}

template <class R>
void RecordArrayFromJson(std::string_view json, TOrmObjArray<R>& records) {
    const simdjson::padded_string padded(json);
    RecordArrayFromPaddedJson(padded, records);
}

// The template bodies are in this .cpp, so other code can link only to the instantiations listed
// here. A further record type needs its own line below, and a new public template needs a line in
// the macro.
#define CARTWELL_RECORD_JSON(R)                                                                    \
    template void AppendRecordJson<R>(std::string&, const R&);                                     \
    template std::string RecordToJson<R>(const R&);                                                \
    template void AppendRecordArrayJson<R>(std::string&, const TOrmObjArray<R>&);                  \
    template std::string RecordArrayToJson<R>(const TOrmObjArray<R>&);                             \
    template void ReadRecord<R>(od::value, R&);                                                    \
    template void ReadRecordArray<R>(od::value, TOrmObjArray<R>&);                                 \
    template void RecordFromJson<R>(std::string_view, R&);                                         \
    template void RecordFromPaddedJson<R>(simdjson::padded_string_view, R&);                       \
    template void RecordArrayFromJson<R>(std::string_view, TOrmObjArray<R>&);                      \
    template void RecordArrayFromPaddedJson<R>(simdjson::padded_string_view, TOrmObjArray<R>&);    \
    template void RecordArrayFromPaddedJson<R>(od::parser&, simdjson::padded_string_view,          \
                                               TOrmObjArray<R>&);

CARTWELL_RECORD_JSON(TOrmUser)
CARTWELL_RECORD_JSON(TOrmUserLogs)
CARTWELL_RECORD_JSON(TOrmReload)

#undef CARTWELL_RECORD_JSON

} // namespace cartwell

// Writing records as JSON: a fast path into a stack buffer for the usual record, and a general
// writer for texts that need escapes.

#include "currency.h"
#include "field_value.h"
#include "json_number_text.h"
#include "json_text.h"
#include "json_words.h"
#include "orm_reload.h"
#include "orm_user.h"
#include "orm_user_logs.h"
#include "record_json.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace cartwell {

namespace {

using json_words::hasZeroByte;
using json_words::kHighs;
using json_words::kOnes;
using json_words::load4;
using json_words::load8;

// The subtraction sets a byte's high bit when that byte is below 0x20, and "& ~word" drops bytes
// of 0x80 and up, so UTF-8 text passes: 0x1F - 0x20 gives 0xFF and is caught, 0x20 - 0x20 gives 0
// and is not. A borrow can mark the byte above a real control byte, which does no harm because
// only the answer for the whole word counts. Quotes and backslashes are found by XOR, which turns
// a matching byte into zero.
[[gnu::always_inline]] inline bool wordNeedsEscape(std::uint64_t word) {
    constexpr std::uint64_t kQuotes = kOnes * '"';
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
    return control || hasZeroByte(word ^ kQuotes) || hasZeroByte(word ^ kBackslashes);
}

// Eight bytes at a time, reading only inside the text (short ones through overlapping loads).
[[gnu::always_inline]] inline bool needsEscape(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        std::size_t pos = 0;
        for (; pos + 8 <= size; pos += 8) {
            if (wordNeedsEscape(load8(bytes + pos))) {
                return true;
            }
        }
        // The last load ends at the text's last byte and overlaps what the loop has read: for 11
        // bytes the loop covers 0 to 7 and this covers 3 to 10. At a multiple of 8 it just tests
        // the last word again.
        return wordNeedsEscape(load8(bytes + size - 8));
    }
    if (size >= 4) {
        // Two loads cover 4 to 7 bytes: for 5 bytes they read 0 to 3 and 1 to 4.
        return wordNeedsEscape(load4(bytes) | std::uint64_t{load4(bytes + size - 4)} << 32);
    }
    // Must come before the byte loads below: an empty text has no byte 0, and size - 1 would wrap.
    if (size == 0) {
        return false;
    }
    // Unused bytes hold 'A', which needs no escape.
    const std::uint64_t word = 0x4141414141000000u | static_cast<unsigned char>(bytes[0]) |
                               std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
                               std::uint64_t{static_cast<unsigned char>(bytes[size - 1])} << 16;
    // The three low bytes are filled for each size left here: size 1 reads byte 0 three times,
    // size 2 reads bytes 0, 1, 1 and size 3 reads 0, 1, 2. A byte left at zero would count as a
    // control character and send a plain text to the general writer.
    return wordNeedsEscape(word);
}

// An inline copy: a record is mostly pieces of a few bytes, where a call costs more than the copy.
[[gnu::always_inline]] inline char* copyBytes(char* to, std::string_view from) {
    // Stores stay inside the size bytes at the target, so the caller needs room for exactly that
    // many, and the two ranges must not overlap. The returned pointer is one past the copy, which
    // lets appendFast chain the pieces.
    const char* bytes = from.data();
    const std::size_t size = from.size();
    if (size >= 16) {
        for (std::size_t pos = 0; pos + 16 <= size; pos += 16) {
            std::memcpy(to + pos, bytes + pos, 16);
        }
        // Covers the rest with one overlapping block: for 20 bytes the loop writes 0 to 15 and
        // this writes 4 to 19.
        std::memcpy(to + size - 16, bytes + size - 16, 16);
    } else if (size >= 8) {
        const std::uint64_t head = load8(bytes);
        const std::uint64_t tail = load8(bytes + size - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        const std::uint32_t head = load4(bytes);
        const std::uint32_t tail = load4(bytes + size - 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        to[0] = bytes[0];
        to[size / 2] = bytes[size / 2];
        to[size - 1] = bytes[size - 1];
    }
    return to + size;
}

// `,"Name":` for every field, with the opening quote already added for text fields.
template <class R> const std::vector<std::string>& memberPrefixes() {
    // Built once for each record type, on first use, and then shared. Entry i belongs to
    // R::Fields()[i], and the writers index both lists together. The leading comma is right even
    // for the first field because RowID comes before it. Names go in as they are, so a field name
    // must not need JSON escapes.
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> built;
        for (const auto& field : R::Fields()) {
            std::string prefix = ",\"";
            prefix += field.name;
            prefix += field.kind == FieldKind::Text ? "\":\"" : "\":";
            built.push_back(std::move(prefix));
        }
        return built;
    }();
    return prefixes;
}

constexpr std::string_view kRowIdPrefix = "{\"RowID\":";
constexpr std::size_t kIntegerChars = 20; // "-9223372036854775808"
// Upper limit for a record on the fast path; appendFast compares its bound with this before it
// writes a byte.
constexpr std::size_t kRecordBufferSize = 4096;

// The longest record text apart from the text fields' own bytes.
template <class R> std::size_t fixedRecordBound() {
    // This sum is what makes the unchecked stores in appendFast stay inside the buffer, so each
    // piece written there must be counted here. It starts with 9 bytes of RowID prefix, 20 for the
    // id and 1 for the closing brace, 30 in total.
    static const std::size_t bound = [] {
        std::size_t total = kRowIdPrefix.size() + kIntegerChars + 1;
        const auto& prefixes = memberPrefixes<R>();
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            total += prefixes[i].size();
            switch (R::Fields()[i].kind) {
            case FieldKind::Text:
                // The closing quote; the opening one is part of the prefix.
                total += 1;
                break;
            case FieldKind::Boolean:
                // Length of "false", the longer of the two words.
                total += 5;
                break;
            default: // integers and Currency ("-922337203685477.5808")
                // 21 bytes, the length of the Currency text shown. A new field kind lands here
                // too, so its text must fit in 21 bytes or get a case of its own.
                total += kIntegerChars + 1;
                break;
            }
        }
        return total;
    }();
    return bound;
}

// Where the writers take a record's values from: the record itself, or values read from
// storage. Both give the same bytes for the same values.
template <class R> struct FromRecord {
    // Held by reference, so the record must outlive the writer call. The index argument is ignored
    // here; it exists so that both sources can be called alike.
    const R& record;
    std::string_view text(const FieldInfo<R>& field, std::size_t) const {
        return record.*field.text;
    }
    std::int64_t integer(const FieldInfo<R>& field, std::size_t) const {
        return record.*field.integer;
    }
    Currency currency(const FieldInfo<R>& field, std::size_t) const {
        return record.*field.currency;
    }
    bool boolean(const FieldInfo<R>& field, std::size_t) const { return record.*field.boolean; }
};

template <class R> struct FromValues {
    // Must hold a value for each entry of R::Fields(), in the same order, since the index is not
    // checked. Currency arrives as its scaled integer and a boolean as zero or non-zero.
    std::span<const FieldValue> values;
    std::string_view text(const FieldInfo<R>&, std::size_t i) const { return values[i].text; }
    std::int64_t integer(const FieldInfo<R>&, std::size_t i) const { return values[i].integer; }
    Currency currency(const FieldInfo<R>&, std::size_t i) const {
        return Currency::FromScaled(values[i].integer);
    }
    bool boolean(const FieldInfo<R>&, std::size_t i) const { return values[i].integer != 0; }
};

// The general writer: any record, texts that need escapes included.
template <class R, class Source> void appendSlow(std::string& out, TID id, const Source& from) {
    const auto fields = R::Fields();
    const auto& prefixes = memberPrefixes<R>();
    out += kRowIdPrefix;
    AppendJsonInteger(out, id);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        std::string_view prefix = prefixes[i];
        switch (field.kind) {
        case FieldKind::Text:
            // Drops the opening quote from the shared prefix, because AppendJsonString writes its
            // own quotes.
            prefix.remove_suffix(1);
            out += prefix;
            AppendJsonString(out, from.text(field, i));
            break;
        case FieldKind::TimeLog:
        case FieldKind::CreateTime:
        case FieldKind::ModTime:
        case FieldKind::Int64:
            out += prefix;
            AppendJsonInteger(out, from.integer(field, i));
            break;
        case FieldKind::Currency:
            out += prefix;
            // Always ".": this is the wire form, not the user's regional one.
            AppendCurrencyText(out, from.currency(field, i), ".");
            break;
        case FieldKind::Boolean:
            out += prefix;
            out += from.boolean(field, i) ? "true" : "false";
            break;
        }
    }
    out += '}';
}

// The common case, written with plain stores into a stack buffer and appended once. Returns
// false, having written nothing, when a text needs escapes or the record would not fit.
template <class R, class Source> bool appendFast(std::string& out, TID id, const Source& from) {
    const auto fields = R::Fields();
    // This first pass only measures and looks for escapes. With every reason to refuse settled
    // before the first store, appendSlow can start from an untouched string.
    std::size_t bound = fixedRecordBound<R>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind == FieldKind::Text) {
            const std::string_view text = from.text(fields[i], i);
            if (needsEscape(text)) {
                return false;
            }
            bound += text.size();
        }
    }
    if (bound > kRecordBufferSize) {
        return false;
    }
    // Left uninitialised on purpose of speed: only the bytes up to p are appended at the end.
    char buffer[kRecordBufferSize];
    const auto& prefixes = memberPrefixes<R>();
    char* p = copyBytes(buffer, kRowIdPrefix);
    p = json_number_text::writeInteger(p, id);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        p = copyBytes(p, prefixes[i]);
        switch (field.kind) {
        case FieldKind::Text:
            p = copyBytes(p, from.text(field, i));
            *p++ = '"';
            break;
        case FieldKind::TimeLog:
        case FieldKind::CreateTime:
        case FieldKind::ModTime:
        case FieldKind::Int64:
            p = json_number_text::writeInteger(p, from.integer(field, i));
            break;
        case FieldKind::Currency:
            // Takes the scaled integer directly; the text has to match what appendSlow gets from
            // AppendCurrencyText with ".", or one value would have two forms depending on the
            // path.
            p = json_number_text::writeCurrency(p, from.currency(field, i).scaled);
            break;
        case FieldKind::Boolean:
            p = copyBytes(p, from.boolean(field, i) ? std::string_view("true")
                                                    : std::string_view("false"));
            break;
        }
    }
    *p++ = '}';
    out.append(buffer, p);
    return true;
}

// The fallback is correct only because appendFast leaves the output as it was when it returns
// false; otherwise the record's start would appear twice.
template <class R, class Source> void appendRecord(std::string& out, TID id, const Source& from) {
    if (!appendFast<R>(out, id, from)) {
        appendSlow<R>(out, id, from);
    }
}

} // namespace

// The id is passed apart because the values hold only the fields listed by R::Fields().
template <class R>
void AppendFieldValuesJson(std::string& out, TID id, std::span<const FieldValue> values) {
    appendRecord<R>(out, id, FromValues<R>{values});
}

template <class R> void AppendRecordJson(std::string& out, const R& record) {
    appendRecord<R>(out, record.ID, FromRecord<R>{record});
}

template <class R> std::string RecordToJson(const R& record) {
    std::string out;
    AppendRecordJson(out, record);
    return out;
}

// Appends to what the string already holds. Elements are dereferenced unchecked, so none may be
// null; an empty list gives "[]".
template <class R> void AppendRecordArrayJson(std::string& out, const TOrmObjArray<R>& records) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        AppendRecordJson(out, *records[i]);
    }
    out += ']';
}

template <class R> std::string RecordArrayToJson(const TOrmObjArray<R>& records) {
    std::string out;
    AppendRecordArrayJson(out, records);
    return out;
}

// Each text goes through AppendJsonString, so quotes and control characters inside a value cannot
// break the array.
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

// Ids are written as bare numbers, as in [3,17], without quotes.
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

// The templates above are defined in a source file, so other units can link only to the record
// types instantiated here. A further record type needs its own line below.
#define CARTWELL_RECORD_JSON_WRITE(R)                                                              \
    template void AppendFieldValuesJson<R>(std::string&, TID, std::span<const FieldValue>);        \
    template void AppendRecordJson<R>(std::string&, const R&);                                     \
    template std::string RecordToJson<R>(const R&);                                                \
    template void AppendRecordArrayJson<R>(std::string&, const TOrmObjArray<R>&);                  \
    template std::string RecordArrayToJson<R>(const TOrmObjArray<R>&);

CARTWELL_RECORD_JSON_WRITE(TOrmUser)
CARTWELL_RECORD_JSON_WRITE(TOrmUserLogs)
CARTWELL_RECORD_JSON_WRITE(TOrmReload)

#undef CARTWELL_RECORD_JSON_WRITE

} // namespace cartwell

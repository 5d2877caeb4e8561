// A list of reloads built from the input in the form the writers send, each value spelt in one
// of the ways JSON allows (escapes, unicode escapes, numbers of any length and form) and now and
// then a member out of place, a blank, a wrong byte. Read by the indexed reader and by On-Demand
// alone: the indexed reader may leave a list to On-Demand, but what it takes must be a list
// On-Demand reads as the same records. Mostly lists it takes, which the record target's inputs
// seldom are.

#include "core/indexed_array_reader.h"
#include "core/orm_reload.h"
#include "core/record_json.h"
#include "fuzz_support.h"
#include "reader_comparison.h"
#include "support/on_demand_list.h"
#include "support/record_compare.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <simdjson.h>

namespace {

using namespace cartwell;

void appendText(std::string& json, fuzz::Input& input) {
    static constexpr const char* kEscapes[] = {
        R"(\")",     R"(\\)",           R"(\/)",     R"(\b)",     R"(\n)", R"(\t)",
        R"(\u00e9)", R"(\ud83d\ude00)", R"(\u0000)", R"(\ud800)", R"(\x)", "\t"};
    json += '"';
    const std::size_t size = input.byte() % 48;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<char>(input.byte());
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            json += kEscapes[static_cast<unsigned char>(c) % std::size(kEscapes)];
        } else {
            json += c; // bytes above 0x7F may or may not make UTF-8
        }
    }
    json += '"';
}

void appendNumber(std::string& json, fuzz::Input& input, bool fraction) {
    const std::uint8_t form = input.byte();
    if (form & 1) {
        json += '-';
    }
    const std::size_t digits = 1 + input.byte() % 21;
    for (std::size_t i = 0; i < digits; ++i) {
        json += static_cast<char>('0' + input.byte() % 10);
    }
    if (fraction && (form & 2)) {
        json += '.';
        for (std::size_t i = input.byte() % 7; i > 0; --i) {
            json += static_cast<char>('0' + input.byte() % 10);
        }
    }
    if (form & 4 && form & 8) {
        json += (form & 16) ? "e-" : "E";
        json += static_cast<char>('0' + input.byte() % 10);
    }
}

void appendValue(std::string& json, fuzz::Input& input, FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        appendText(json, input);
        return;
    case FieldKind::Currency:
        appendNumber(json, input, true);
        return;
    default:
        appendNumber(json, input, false);
        return;
    }
}

// One control byte a member: mostly the plain form, sometimes one thing off.
void appendMember(std::string& json, fuzz::Input& input, std::string_view name, FieldKind kind) {
    const std::uint8_t control = input.byte();
    json += '"';
    json += control == 1 ? std::string("Row") : std::string(name);
    json += control == 2 ? "\" :" : "\":";
    if (control == 3) {
        json += "null";
    } else if (control == 4) {
        appendValue(json, input, kind == FieldKind::Text ? FieldKind::Int64 : FieldKind::Text);
    } else {
        appendValue(json, input, kind);
    }
    if (control == 5) {
        json += ' ';
    }
}

std::string buildList(fuzz::Input& input) {
    const auto fields = TOrmReload::Fields();
    std::string json = "[";
    const std::size_t records = input.byte() % 4;
    for (std::size_t r = 0; r < records; ++r) {
        if (r > 0) {
            json += ',';
        }
        json += '{';
        appendMember(json, input, "RowID", FieldKind::Int64);
        const std::uint8_t skipped = input.byte(); // a member left out when below the count
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i == skipped) {
                continue;
            }
            json += ',';
            appendMember(json, input, fields[i].name, fields[i].kind);
        }
        json += '}';
    }
    json += ']';
    if (input.byte() == 1) {
        json += input.rest();
    }
    return json;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string json = buildList(input);
    fuzz::compareReloadReaders(json);
    return 0;
}

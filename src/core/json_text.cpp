#include "json_text.h"

#include <charconv>

namespace cartwell {

namespace {

// 0 = copy as is, otherwise the letter after the backslash ('u' for \u00XX).
constexpr auto kEscapes = [] {
    struct Table {
        char code[256]{};
    } table;
    for (int c = 0; c < 0x20; ++c) {
        table.code[c] = 'u';
    }
    table.code['\b'] = 'b';
    table.code['\t'] = 't';
    table.code['\n'] = 'n';
    table.code['\f'] = 'f';
    table.code['\r'] = 'r';
    table.code['"'] = '"';
    table.code['\\'] = '\\';
    return table;
}();

} // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char code = kEscapes.code[static_cast<unsigned char>(text[i])];
        if (code == 0) {
            continue;
        }
        out.append(text.data() + runStart, i - runStart);
        out.push_back('\\');
        out.push_back(code);
        if (code == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "00";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
        runStart = i + 1;
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out.push_back('"');
}

void AppendJsonInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace cartwell

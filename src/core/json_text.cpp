/*
 * Writes strings and integers as JSON onto the end of a caller's string, and separately repairs
 * text that is not well-formed UTF-8. The string writer looks each byte up in a table built at
 * compile time and does not check the encoding, so text of doubtful origin needs the repair before
 * it is written.
 */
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
    // These overwrite the 'u' set by the loop above, so they have to come after it.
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
    // Bytes from runStart up to i need no escape and are still to be copied; each run goes out in
    // one append when an escape or the end is reached.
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
    // The longest value takes 20 characters, so to_chars cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 with the length of its maximal
// invalid subpart in invalidBytes (Unicode's "substitution of maximal subparts").
std::size_t wellFormedLength(std::string_view text, std::size_t i, std::size_t& invalidBytes) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The range allowed for the next byte. Some leads narrow it for the second byte: E0 and F0 to
    // shut out overlong forms, ED surrogates, F4 code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        invalidBytes = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || byte(i + k) < low || byte(i + k) > high) {
            // The failing byte is not counted, so the caller examines it afresh: E2 82 41 gives k
            // = 2, one replacement, then a plain 'A'.
            invalidBytes = k;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

} // namespace

std::string ReplaceInvalidUtf8(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t invalidBytes = 0;
        const std::size_t length = wellFormedLength(text, i, invalidBytes);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append(kReplacement);
            // At least 1 whenever the length is 0, so the loop moves on.
            i += invalidBytes;
        }
    }
    return out;
}

} // namespace cartwell

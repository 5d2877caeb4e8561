/*
 * Reads INI text into one flat map in a single pass and answers lookups from it. Parsing and
 * lookups build their map keys with the same function, so names are folded alike on both sides.
 * Values stay text until a Read call converts them, so a malformed number shows up as that call's
 * default, not as a parse failure.
 */
#include "ini_file.h"

#include <cctype>
#include <charconv>

namespace cartwell {

namespace {

// The result is a view into the argument's bytes, so it lives no longer than they do.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string lookupKey(std::string_view section, std::string_view key) {
    std::string result;
    result.reserve(section.size() + key.size() + 1);
    for (const char c : section) {
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // Parse cuts its input at newlines, so no parsed name contains one: "ab" with "c" and "a" with
    // "bc" stay different keys.
    result.push_back('\n');
    for (const char c : key) {
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return result;
}

template <class Int> Int wholeNumber(std::string_view text, Int defaultValue) {
    // from_chars takes a leading minus but no plus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" stops at the x and gives the default, as does a number
    // too large for Int.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() ? value
                                                                                     : defaultValue;
}

} // namespace

TIniFile TIniFile::Parse(std::string_view text) {
    TIniFile ini;
    // The UTF-8 byte order mark is not among the blanks trimmed drops; left in place, it would
    // hide a '[' opening the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::string section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' leaves the previous section in force.
            if (close != std::string_view::npos) {
                section = trimmed(line.substr(1, close - 1));
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // emplace keeps an existing entry, even when a section is opened again later. The split is
        // at the first '=', so "a=b=c" stores "b=c".
        ini.values_.emplace(lookupKey(section, trimmed(line.substr(0, equals))),
                            trimmed(line.substr(equals + 1)));
    }
    return ini;
}

const std::string* TIniFile::find(std::string_view section, std::string_view key) const {
    const auto found = values_.find(lookupKey(section, key));
    return found == values_.end() ? nullptr : &found->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    // A key present with an empty value gives the empty text, not the default.
    const std::string* value = find(section, key);
    return value != nullptr ? *value : std::string(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
    const std::string* value = find(section, key);
    return value != nullptr ? wholeNumber(std::string_view(*value), defaultValue) : defaultValue;
}

std::int64_t TIniFile::ReadInt64(std::string_view section, std::string_view key,
                                 std::int64_t defaultValue) const {
    const std::string* value = find(section, key);
    return value != nullptr ? wholeNumber(std::string_view(*value), defaultValue) : defaultValue;
}

} // namespace cartwell

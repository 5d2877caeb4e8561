#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace cartwell {

// An ordinary INI file: "[Section]" lines and "Key=Value" lines below them. Names match without
// regard to case; blanks around names and values are dropped; lines starting with ';' or '#'
// and lines of any other shape are ignored. The first value of a key counts.
class TIniFile final {
public:
    static TIniFile Parse(std::string_view text);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A value that is not a whole decimal number in the type's range gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    std::int64_t ReadInt64(std::string_view section, std::string_view key,
                           std::int64_t defaultValue) const;

private:
    const std::string* find(std::string_view section, std::string_view key) const;

    // "section\nkey", lower-case, to the value.
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace cartwell

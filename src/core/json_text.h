#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cartwell {

// Appends text as a JSON string: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it stands.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonInteger(std::string& out, std::int64_t value);

// The text with each ill-formed UTF-8 sequence (each maximal invalid subpart) replaced by
// U+FFFD; valid text is copied unchanged.
std::string ReplaceInvalidUtf8(std::string_view text);

} // namespace cartwell

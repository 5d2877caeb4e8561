#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cartwell {

// Appends text as a JSON string: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it stands.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonInteger(std::string& out, std::int64_t value);

} // namespace cartwell

#pragma once

#include <string>

namespace cartwell {

// The user's regional separators. The client fills this once at start-up from the desktop's
// locale; until then (and in the server, tests and tools) the defaults apply.
struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string TimeSeparator = ":";
};

TFormatSettings& FormatSettings();

} // namespace cartwell

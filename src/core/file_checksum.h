#pragma once

#include "platform.h"

#include <optional>
#include <string>

namespace cartwell {

// SHA-256 of everything from the file's current position to its end, as 64 lower-case
// hexadecimal characters; nothing when it cannot be read.
std::optional<std::string> Sha256HexOfFile(platform::OwnFile& file);

} // namespace cartwell

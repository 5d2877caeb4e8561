#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cartwell {

// SHA-256 of "qBnTvx" + userName + password as 64 lowercase hex digits. Both texts are used
// exactly as given: no trimming, no change of case.
std::string PasswordHash(std::string_view userName, std::string_view password);

// Bytes as lower-case hexadecimal, two digits each: the form hashes are stored and compared in.
std::string LowerHex(const unsigned char* bytes, std::size_t size);

} // namespace cartwell

#pragma once

// Cases of the version routines that the Linux suites and the Windows test program under wine
// both check, so the two platforms are held to one table. No test framework here: the Windows
// test program has none.
#include "core/version_info.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace cartwell::test {

struct VersionTextCase {
    TVersRec rec;
    const char* withBuild;
    const char* withoutBuild;
};

inline constexpr VersionTextCase kVersionTextCases[] = {
    {{0, 1, 6, 0}, "0.1.6.0", "0.1.6"},
    {{0, 0, 0, 0}, "0.0.0.0", "0.0.0"},
    {{65535, 65535, 65535, 65535}, "65535.65535.65535.65535", "65535.65535.65535"},
    {{-1, 2, -3, 4}, "-1.2.-3.4", "-1.2.-3"},
    {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
     "-2147483648.2147483647.-2147483648.-2147483648",
     "-2147483648.2147483647.-2147483648"},
};

// The version block's string table as cmake/CartwellVersion.cmake writes it, but for
// "ProductVersion", which follows the project's version.
inline constexpr std::pair<const char*, const char*> kFixedVersionStrings[] = {
    {"CompanyName", "Fenbyworks"},
    {"FileDescription", "Cartwell reload log client"},
    {"InternalName", "Cartwell"},
    {"LegalCopyright", "Copyright (C) 2026 Fenbyworks"},
    {"OriginalFilename", "cartwell.exe"},
    {"ProductName", "Cartwell"},
    {"Comments", "Shared log of ammunition reloads"},
};

} // namespace cartwell::test

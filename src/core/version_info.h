#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace cartwell {

// The program's version as four numbers, as the version block holds them.
struct TVersRec {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Revision = 0;
    std::int32_t Build = 0;

    friend constexpr bool operator==(const TVersRec&, const TVersRec&) = default;
};

// The running program's file version; 0.0.0.0 when it carries no version block.
TVersRec GetAppVersion();

// "Major.Minor.Revision.Build", or without ".Build".
std::string VersionToText(const TVersRec& rec, bool aWithBuild);

// What a version block says, for the version window. A program without a block reads as
// four zeros and no strings.
struct VersionInfo {
    TVersRec fileVersion;
    std::map<std::string, std::string, std::less<>> strings;

    // "" for a string the block does not hold.
    std::string text(std::string_view name) const;
};

VersionInfo readVersionInfo(const std::string& programFile);
VersionInfo readOwnVersionInfo();

// The fixed file version's two 32-bit halves as four numbers.
TVersRec versionFromFixed(std::uint32_t mostSignificant, std::uint32_t leastSignificant);

} // namespace cartwell

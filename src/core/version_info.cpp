/*
 * Turns the version block that the platform layer reads into four numbers and a map of strings,
 * and formats the numbers as text. A given file's block and the running program's block go through
 * the same conversion, so a missing one gives zeros and an empty map in both cases.
 */
#include "version_info.h"

#include "platform.h"

#include <cstdio>
#include <optional>

namespace cartwell {

namespace {

VersionInfo toVersionInfo(std::optional<platform::VersionBlock> block) {
    VersionInfo info;
    if (block) {
        info.fileVersion = versionFromFixed(block->fileVersionMs, block->fileVersionLs);
        info.strings = std::move(block->strings);
    }
    return info;
}

} // namespace

TVersRec versionFromFixed(std::uint32_t mostSignificant, std::uint32_t leastSignificant) {
    // High half first: 0x00020005 and 0x0001000A give 2.5.1.10.
    return TVersRec{static_cast<std::int32_t>(mostSignificant >> 16),
                    static_cast<std::int32_t>(mostSignificant & 0xFFFF),
                    static_cast<std::int32_t>(leastSignificant >> 16),
                    static_cast<std::int32_t>(leastSignificant & 0xFFFF)};
}

TVersRec GetAppVersion() {
    return readOwnVersionInfo().fileVersion;
}

std::string VersionToText(const TVersRec& rec, bool aWithBuild) {
    char buffer[48]; // four 11-character numbers and three points
    const int length = aWithBuild ? std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", rec.Major,
                                                  rec.Minor, rec.Revision, rec.Build)
                                  : std::snprintf(buffer, sizeof buffer, "%d.%d.%d", rec.Major,
                                                  rec.Minor, rec.Revision);
    // The longest text is 47 characters plus its terminator, so nothing is cut and the length lies
    // inside the buffer.
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string VersionInfo::text(std::string_view name) const {
    // The map's transparent comparison looks the view up without building a string.
    const auto found = strings.find(name);
    return found != strings.end() ? found->second : std::string();
}

VersionInfo readVersionInfo(const std::string& programFile) {
    return toVersionInfo(platform::readVersionBlock(programFile));
}

VersionInfo readOwnVersionInfo() {
    return toVersionInfo(platform::readOwnVersionBlock());
}

} // namespace cartwell

/*
 * Asks the update server for a small INI, compares the published revision with the running one,
 * and checks and starts a setup program. The steps share one TWebUpdateState: CheckForUpdate fills
 * in the versions, file name and checksum; SetupChecksumMatches needs that checksum and a
 * SetupPath and leaves the open file behind; RunSetup needs that file.
 */
#include "web_update.h"

#include "file_checksum.h"
#include "http_get.h"
#include "ini_file.h"

#include <cstdio>
#include <stdexcept>

namespace cartwell {

namespace {

// Far above any real INI; a server sending more is not sending an INI.
constexpr std::size_t kMaxIniBytes = std::size_t{1} << 20;

bool fetchIni(const std::string& url, platform::OwnFile& file) {
    std::size_t total = 0;
    try {
        HttpGet get(HttpGetSettings{.followRedirects = false});
        get.Perform(url, [&file, &total](const char* data, std::size_t size) -> std::size_t {
            // Counted before the write, so the chunk that crosses the limit does not reach the
            // file; returning 0 reports it as not taken.
            total += size;
            return total <= kMaxIniBytes && file.write(data, size) ? size : 0;
        });
    } catch (const HttpGetError&) {
        return false;
    }
    return true;
}

std::string versionLine(const char* format, const TVersRec& version) {
    char line[96];
    std::snprintf(line, sizeof line, format, version.Major, version.Minor, version.Revision);
    return line;
}

} // namespace

TWebUpdateState& WebUpdateState() {
    static TWebUpdateState state;
    return state;
}

bool CheckForUpdate(TWebUpdateState& state) {
    // Set before the early returns, so the running version is known even without an update server.
    state.CurrentVersion = GetAppVersion();
    if (UpdateServer().baseUrl.empty()) {
        return false;
    }
    const std::string iniPath = platform::tempFolder() + std::string(kUpdateIniFileName);
    // A leftover from an earlier check has to go, because the file is then created exclusively.
    if (!platform::removeFile(iniPath)) {
        return false;
    }
    platform::OwnFile file = platform::createFileExclusive(iniPath);
    if (!file.valid()) {
        return false;
    }
    const bool fetched = fetchIni(UpdateServer().baseUrl + std::string(kUpdateIniPath), file);
    // Closed on success and failure alike, before the file is removed or opened again.
    const bool closed = file.close();
    if (!fetched || !closed) {
        platform::removeFile(iniPath);
        return false;
    }
    platform::OwnFile stored = platform::openOwnFileForReading(iniPath);
    std::string text;
    char chunk[4096];
    for (std::ptrdiff_t n = 0; (n = stored.read(chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxIniBytes) {
            return false;
        }
    }
    if (!stored.valid()) {
        return false;
    }
    const TIniFile ini = TIniFile::Parse(text);
    // The published fields change only from here on, so a failed fetch or read keeps the earlier
    // ones. A missing number reads as 0.
    state.NewVersion.Major = ini.ReadInteger("VersInfo", "Major", 0);
    state.NewVersion.Minor = ini.ReadInteger("VersInfo", "Minor", 0);
    state.NewVersion.Revision = ini.ReadInteger("VersInfo", "Revision", 0);
    state.NewVersion.Build = ini.ReadInteger("VersInfo", "Build", 0);
    state.SetupFileName.clear();
    state.SetupFileName = ini.ReadString(kSetupSection, "FileName", "");
    state.SetupChecksum = ini.ReadString(kSetupSection, "Checksum", "");
    state.SetupFileSize = ini.ReadInt64(kSetupSection, "FileSize", 0);
    return IsNewerRevision(state.NewVersion, state.CurrentVersion);
}

bool IsNewerRevision(const TVersRec& published, const TVersRec& running) {
    // Published 3.0.1 is not newer than running 2.9.4, because 1 is below 4.
    return published.Revision > running.Revision;
}

bool IsBareFileName(std::string_view name) {
    const bool drivePart = name.size() >= 2 && name[1] == ':';
    // The length is given because the set ends in a NUL character, which a view of the plain
    // literal would leave out.
    return !name.empty() && name != "." && name != ".." && !drivePart &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string UpdateNoticeText(const TVersRec& current, const TVersRec& published) {
    return "New version found.\r\n" + versionLine("Your version = %d.%d.%d\r\n", current) +
           versionLine("New version = %d.%d.%d\r\n", published) +
           "\r\nNew version will be downloaded and\r\nthe Setup will begin";
}

std::string SetupUrl(const TWebUpdateState& state) {
    return UpdateServer().baseUrl + std::string(kSetupFolderPath) + state.SetupFileName;
}

bool SetupChecksumMatches(TWebUpdateState& state) {
    platform::OwnFile file = platform::openOwnFileForReading(state.SetupPath);
    if (!file.valid()) {
        return false;
    }
    const auto checksum = Sha256HexOfFile(file);
    // The order of the tests matters: the file becomes executable only once its checksum has
    // matched. VerifiedSetup is replaced only when all of them succeed.
    if (!checksum || *checksum != state.SetupChecksum || !platform::makeOwnerExecutable(file)) {
        return false;
    }
    state.VerifiedSetup = std::move(file);
    return true;
}

void RunSetup(TWebUpdateState& state) {
    // Only the file whose checksum was checked is started, not whatever the path names now.
    if (!platform::namesSameFile(state.SetupPath, state.VerifiedSetup) ||
        !platform::startProgram(state.SetupPath)) {
        throw std::runtime_error("The setup program cannot be started: " + state.SetupPath);
    }
    // Kept open until the start, since the same-file test compares the path with this open file.
    state.VerifiedSetup.close();
}

} // namespace cartwell

#pragma once

#include "platform.h"
#include "version_info.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cartwell {

// Where the maker publishes updates: "https://host:port" with no path, from the build setting
// CARTWELL_UPDATE_SERVER. Empty: no update check at all.
struct UpdateServerSettings {
    std::string baseUrl;
};
UpdateServerSettings& UpdateServer();

inline constexpr std::string_view kUpdateIniFileName = "CartwellVersion.ini";
inline constexpr std::string_view kUpdateIniPath = "/WebUpdates/.UpdateInfo/CartwellVersion.ini";
inline constexpr std::string_view kSetupFolderPath = "/WebUpdates/Cartwell/";
// The INI section naming this platform's setup program.
#ifdef _WIN32
inline constexpr std::string_view kSetupSection = "Win64";
#else
inline constexpr std::string_view kSetupSection = "Linux64";
#endif

// What the update check learns and the later steps use; one for the program's run.
struct TWebUpdateState {
    TVersRec CurrentVersion;
    TVersRec NewVersion;
    std::string SetupFileName;
    std::string SetupChecksum;
    std::int64_t SetupFileSize = 0;
    std::string SetupPath;
    // The setup whose checksum matched, held open from the check until it is started.
    platform::OwnFile VerifiedSetup;
};
TWebUpdateState& WebUpdateState();

// Fetches and reads the INI; true when it publishes a newer revision than the running one.
bool CheckForUpdate(TWebUpdateState& state);

// Whether a published revision is newer: only the revisions count, as signed numbers.
bool IsNewerRevision(const TVersRec& published, const TVersRec& running);

// A file name without any folder or drive part, usable inside the temporary folder.
bool IsBareFileName(std::string_view name);

// The notice text, with its CRLF line ends.
std::string UpdateNoticeText(const TVersRec& current, const TVersRec& published);

std::string SetupUrl(const TWebUpdateState& state);

// Opens the file at SetupPath and compares its SHA-256 with SetupChecksum character for
// character; on a match the file is made executable and kept as VerifiedSetup.
bool SetupChecksumMatches(TWebUpdateState& state);

// Starts the verified setup with no arguments and does not wait for it. Throws
// std::runtime_error when there is none or it cannot be started.
void RunSetup(TWebUpdateState& state);

} // namespace cartwell

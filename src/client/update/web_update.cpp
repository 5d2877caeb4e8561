/*
 * Runs the client's update steps over the single state object that WebUpdateState returns, so
 * later steps rely on what earlier ones left there. RunUpdateSequence sets the order: check,
 * notice, download, start. A false from the check or the download ends it before any setup is
 * started.
 */
#include "client/update/web_update.h"

#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/wait_cursor.h"
#include "client/update/http_downloader.h"
#include "core/web_update.h"

#include <exception>

namespace cartwell {

bool CheckForUpdate() {
    const WaitCursor waiting; // the INI fetch holds the interface for its duration
    return CheckForUpdate(WebUpdateState());
}

void ShowUpdateNotice() {
    const TWebUpdateState& state = WebUpdateState();
    TMessages::Information(
        nullptr, QString::fromStdString(UpdateNoticeText(state.CurrentVersion, state.NewVersion)));
}

bool DownloadSetup() {
    TWebUpdateState& state = WebUpdateState();
    if (state.SetupFileName.empty() || !IsBareFileName(state.SetupFileName)) {
        return false;
    }
    state.SetupPath = platform::tempFolder() + state.SetupFileName;
    try {
        Download(QStringLiteral("Downloading New Setup"), SetupUrl(state), state.SetupPath);
    } catch (const std::exception& error) {
        // A failed download is reported but does not return; the checksum result below decides
        // what the caller gets.
        TMessages::Information(nullptr, QString::fromStdString(error.what()));
    }
    return SetupChecksumMatches(state);
}

void RunSetup() {
    RunSetup(WebUpdateState());
}

bool RunUpdateSequence() noexcept {
    try {
        if (!CheckForUpdate()) {
            return false;
        }
        ShowUpdateNotice();
        if (!DownloadSetup()) {
            return false;
        }
        // Set first, so it already holds while RunSetup works; if the start throws, the handler
        // below takes it back.
        UpdateStarted = true;
        RunSetup();
        return true;
    } catch (const std::exception&) {
        UpdateStarted = false;
        return false;
    }
}

} // namespace cartwell

#pragma once

class QWidget;

namespace cartwell {

// The update steps over the program-wide update state (core/web_update.h), as the login's
// create handler runs them.
bool CheckForUpdate();
void ShowUpdateNotice();
bool DownloadSetup();
void RunSetup();

// The whole sequence. True when a setup was started (UpdateStarted is then set); any failure
// on the way, an INI that cannot be created or a setup that cannot be started included, lets
// the login go ahead.
bool RunUpdateSequence() noexcept;

} // namespace cartwell

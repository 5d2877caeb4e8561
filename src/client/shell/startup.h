#pragma once

namespace cartwell {

class TApplication;

// The whole run after the application object exists: theme, folders and settings, pictures,
// sign-in, then the main window until it closes. Returns the program's exit code.
int RunCartwell(TApplication& app);

} // namespace cartwell

#pragma once

namespace cartwell {

class TApplication;

// Loads the system's font configuration on a thread of its own while the application object is
// built; RunCartwell waits for it before the first window. Call first thing in main().
void StartFontWarmUp();

// The whole run after the application object exists: theme, folders and settings, pictures,
// sign-in, then the main window until it closes. Returns the program's exit code.
int RunCartwell(TApplication& app);

} // namespace cartwell

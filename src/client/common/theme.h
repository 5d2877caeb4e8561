#pragma once

class QApplication;

namespace cartwell {

// Asks the desktop whether applications should be dark: on Windows the user's app colour
// setting, on Linux the desktop's colour-scheme preference where one is set, else whether the
// platform's own palette is dark.
bool DesktopPrefersDark();

// Follows the desktop: when it wants dark, switches to the Fusion style with a dark palette.
// Call once, after the application object exists and before the first window.
void PrepareTheme(QApplication& app);

// Whether the dark theme is in effect (the answer PrepareTheme recorded).
bool IsDarkMode();

} // namespace cartwell

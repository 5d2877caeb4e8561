#pragma once

class QApplication;
class QPalette;
class QStyle;
class QWidget;

namespace cartwell {

// Asks the desktop whether applications should be dark: on Windows the user's app colour
// setting, on Linux the desktop's colour-scheme preference where one is set, else whether the
// platform's own palette is dark.
bool DesktopPrefersDark();

// Follows the desktop: when it wants dark, switches to a Fusion style with a dark palette.
// Call once, after the application object exists and before the first window.
void PrepareTheme(QApplication& app);

// Whether the dark theme is in effect (the answer PrepareTheme recorded).
bool IsDarkMode();

// The palette and the style PrepareTheme applies for the dark theme; the style is new, for
// QApplication::setStyle to own.
QPalette DarkPalette();
QStyle* MakeDarkStyle();

// A list's filter bar: the panel in the button-shadow colour, and the filter edit on it with a
// base and an edge that stand out from the panel (in the dark theme both are dark).
void ColourFilterPanel(QWidget& panel, QWidget& edit);

} // namespace cartwell

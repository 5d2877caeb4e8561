#pragma once

#include <string>

class QApplication;
class QPalette;
class QStyle;
class QWidget;

namespace cartwell {

// Follows the desktop: when it wants dark, switches to a Fusion style with a dark palette. The
// answer remembered in rememberFile (none when empty or unreadable) applies at once; the desktop
// is asked in the background, and its answer, applied when it comes, is remembered there for the
// next start. Call after the application object exists and before the first window.
void PrepareTheme(QApplication& app, const std::string& rememberFile = {});

// PrepareTheme in its two steps, for a start-up that asks only once its first window is drawn.
void ApplyRememberedTheme(QApplication& app, const std::string& rememberFile);
void AskDesktopForTheme();

// Waits, within the question's own time-out, for an answer still on its way and applies it.
void FinishThemeQuery();

// Switches between the dark theme and the platform's own, either way; windows already shown
// repaint in the new colours.
void ApplyDarkMode(QApplication& app, bool dark);

// Whether the dark theme is in effect.
bool IsDarkMode();

// The palette and the style the dark theme applies for the dark theme; the style is new, for
// QApplication::setStyle to own.
QPalette DarkPalette();
QStyle* MakeDarkStyle();

// A list's filter bar: the panel in the button-shadow colour, and the filter edit on it with a
// base and an edge that stand out from the panel (in the dark theme both are dark).
void ColourFilterPanel(QWidget& panel, QWidget& edit);

} // namespace cartwell

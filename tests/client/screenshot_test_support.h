#pragma once

#include "client/common/theme.h"
#include "client/gui_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// The pictures under docs/screenshots: where they go, the theme they are taken in, and the
// grab of a shown window.

namespace cartwell::test {

// The application in the light or the dark theme for one screenshot.
class ScreenshotTheme {
public:
    explicit ScreenshotTheme(bool dark)
        : palette_(QApplication::palette()), style_(QApplication::style()->name()) {
        if (dark) {
            QApplication::setStyle(MakeDarkStyle());
            QApplication::setPalette(DarkPalette());
        }
    }
    ~ScreenshotTheme() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }
    ScreenshotTheme(const ScreenshotTheme&) = delete;
    ScreenshotTheme& operator=(const ScreenshotTheme&) = delete;

private:
    QPalette palette_;
    QString style_;
};

// The folder CARTWELL_SCREENSHOTS names, or empty: then the screenshot tests skip.
inline QString screenshotFolder() {
    return qEnvironmentVariable("CARTWELL_SCREENSHOTS");
}
inline constexpr char kNoScreenshotFolder[] =
    "set CARTWELL_SCREENSHOTS to a folder to take the pictures";

// <folder>/<name>_light.png or <folder>/<name>_dark.png.
inline QString themedScreenshotFile(const QString& folder, const char* name, bool dark) {
    return folder + QLatin1Char('/') + QLatin1String(name) +
           (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
}

inline void saveScreenshot(QWidget* dialog, const QString& folder, const QString& file) {
    dialog->activateWindow();
    WaitFor([dialog] { return dialog->isActiveWindow(); }, 2s);
    EXPECT_TRUE(dialog->grab().save(folder + QLatin1Char('/') + file)) << file.toStdString();
}

} // namespace cartwell::test

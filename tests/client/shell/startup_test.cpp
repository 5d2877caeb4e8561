/*
 * Runs the whole client start-up against a fake gsettings program that holds back its answer until
 * the test creates a release file. The remembered theme is written to the cache first, and a
 * callback set before RunCartwell inspects the login while the desktop is still silent. The
 * callback then releases the answer, waits for the window to turn and cancels the login, which
 * ends the run. The application's palette and PATH are shared by the whole process, so the fixture
 * puts both back.
 */
#include "client/common/messages.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/reloads/message_box_guard.h"
#include "client/screenshot_test_support.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/startup.h"
#include "support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>

// Start-up draws the login in the theme the last run remembered, without waiting for the
// desktop's answer, and turns the shown window when that answer comes.

namespace cartwell::test {
namespace {

namespace fs = std::filesystem;

// The remembered theme is the exact text of the file, newline included. `darkAtFirst` follows from
// it and `darkAfter` from the desktop's answer.
struct TurnCase {
    const char* name;
    const char* rememberedBefore;
    const char* desktopAnswer;
    bool darkAtFirst;
    bool darkAfter;
};

void PrintTo(const TurnCase& c, std::ostream* out) {
    *out << c.name;
}

class StartupThemeTest : public ::testing::TestWithParam<TurnCase> {
protected:
    // The query is finished first, so no late answer can change the theme after it is set back to
    // light. The folder with the fake program is a member and still exists while this body runs.
    ~StartupThemeTest() override {
        FinishThemeQuery();
        ApplyDarkMode(*qApp, false);
        qputenv("PATH", oldPath_);
    }

    // A gsettings that answers only once the test lets it.
    void desktopAnswersWhenReleased(const std::string& answer) {
        const fs::path program = bin_.path() / "gsettings";
        // The script polls for the release file and then prints the answer in single quotes, the
        // way gsettings prints a string.
        std::ofstream(program) << "#!/bin/sh\nwhile [ ! -e '" << releaseFile().string()
                               << "' ]; do sleep 0.02; done\necho \"'" << answer << "'\"\n";
        // A file written through a stream is not executable, so without this the program could not
        // be started.
        fs::permissions(program, fs::perms::owner_all);
        // The folder goes in front so that the fake is found before a real gsettings; the old path
        // stays behind it because the script needs sleep.
        qputenv("PATH", QByteArray::fromStdString(bin_.path().string()) + ":" + oldPath_);
    }
    fs::path releaseFile() const { return bin_.path() / "release"; }

    QByteArray oldPath_ = qgetenv("PATH");
    TempDir bin_;
};

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the window and the base of its password edit are dark (1), light (0) or one of each
// (-1): the edit's style sheet keeps the colours it was polished with unless the theme change
// polishes it again.
int shownTheme(QWidget* window) {
    auto* password = FindChild<QLineEdit>(window, "edt_Password");
    // Samples a real pixel near the right edge at half height, away from any text, because the
    // palette alone would not show colours kept by the style sheet.
    const QColor base =
        password->grab().toImage().pixelColor(password->width() - 6, password->height() / 2);
    const bool windowDark =
        window->palette().color(QPalette::Window) == DarkPalette().color(QPalette::Window);
    const bool baseDark = base.lightness() < 128;
    // Agreement gives 1 or 0. A window that has turned while its edit has not gives -1, which
    // equals neither expected value.
    return windowDark == baseDark ? int(windowDark) : -1;
}

TEST_P(StartupThemeTest, LoginDrawnBeforeTheDesktopAnswersThenTurns) {
    const TurnCase& c = GetParam();
    ClientEnvironment env;
    const fs::path cache = env.home() / "Documents" / "Fenbyworks" / "Cartwell" / "Cache";
    fs::create_directories(cache);
    std::ofstream(cache / "Theme.txt") << c.rememberedBefore;
    desktopAnswersWhenReleased(c.desktopAnswer);
    MessageBoxGuard unexpectedBox;
    TMessages::SetNextAnswer(TMessages::Answer::Ok); // "Login Cancelled"

    // These start at values that fail the checks, so a login that never appears cannot pass.
    bool shownWhileUnanswered = false;
    int themeAtFirst = -1;
    bool turned = false;
    AnswerNext<TUsers_Login>([&](TUsers_Login* login) {
        // The missing release file proves that the desktop has not answered, so what is drawn now
        // comes from the remembered theme.
        shownWhileUnanswered = login->isVisible() && !fs::exists(releaseFile());
        themeAtFirst = shownTheme(login);
        const QString folder = screenshotFolder();
        const QString stem = QStringLiteral("login_turn_") + QLatin1String(c.name);
        if (!folder.isEmpty()) {
            saveScreenshot(login, folder, stem + QStringLiteral("_before.png"));
        }
        std::ofstream(releaseFile()) << "go";
        // Waits until window and edit both show the new theme; the answer arrives from another
        // process, so it cannot be checked at once.
        turned = WaitFor([&] { return shownTheme(login) == int(c.darkAfter); }, 5s);
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            saveScreenshot(login, folder, stem + QStringLiteral("_after.png"));
        }
        FindChild<QPushButton>(login, "btn_Cancel")->click();
    });

    EXPECT_EQ(RunCartwell(static_cast<TApplication&>(*qApp)), 0);
    EXPECT_TRUE(shownWhileUnanswered);
    EXPECT_EQ(themeAtFirst, int(c.darkAtFirst));
    EXPECT_TRUE(turned);
    EXPECT_EQ(IsDarkMode(), c.darkAfter);
    // The desktop's answer replaces the remembered theme, so the next start begins with it.
    EXPECT_EQ(readFile(cache / "Theme.txt"), c.darkAfter ? "dark\n" : "light\n");
}

INSTANTIATE_TEST_SUITE_P(
    Themes, StartupThemeTest,
    ::testing::Values(TurnCase{"LightToDark", "light\n", "prefer-dark", false, true},
                      TurnCase{"DarkToLight", "dark\n", "prefer-light", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

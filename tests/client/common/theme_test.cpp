#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "support/temp_home.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// In the dark theme an edit's and a tick box's edges must stand out from the dark window.

namespace cartwell::test {
namespace {

// The largest lightness step between the window colour and any pixel of the control's edge.
int edgeContrast(QWidget& control, const QColor& window) {
    const QImage shot = control.grab().toImage();
    int best = 0;
    const int y = shot.height() / 2;
    for (int x = 0; x < std::min(4, shot.width()); ++x) {
        best = std::max(best, std::abs(shot.pixelColor(x, y).lightness() - window.lightness()));
    }
    return best;
}

struct Controls {
    explicit Controls(QStyle* style) {
        window.setStyle(style);
        window.setPalette(DarkPalette());
        auto* column = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        tick = new QCheckBox(&window);
        column->addWidget(edit);
        column->addWidget(tick);
        for (QWidget* child : {static_cast<QWidget*>(edit), static_cast<QWidget*>(tick)}) {
            child->setStyle(style);
        }
        window.resize(200, 80);
        window.show();
    }
    QWidget window;
    QLineEdit* edit;
    QCheckBox* tick;
};

TEST(DarkThemeTest, EditAndTickBoxEdgesStandOutFromTheWindow) {
    const QColor windowColour = DarkPalette().color(QPalette::Window);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> dark(MakeDarkStyle());
    Controls plain(fusion.get());
    Controls ours(dark.get());
    // Fusion's own edge on the dark palette is nearly the window colour.
    EXPECT_LT(edgeContrast(*plain.edit, windowColour), 20);
    EXPECT_GE(edgeContrast(*ours.edit, windowColour), 30);
    QStyleOptionButton option;
    option.initFrom(ours.tick);
    const QRect box = dark->subElementRect(QStyle::SE_CheckBoxIndicator, &option, ours.tick);
    const QImage shot = ours.tick->grab().toImage();
    const QColor edge = shot.pixelColor(box.left(), box.center().y());
    EXPECT_GE(std::abs(edge.lightness() - windowColour.lightness()), 30);
}

// The desktop's colour-scheme question answered by a gsettings of ours, first on PATH, and the
// answer of the last run in a file; every test leaves the platform theme as it found it.
class DesktopThemeTest : public ::testing::Test {
protected:
    DesktopThemeTest() : oldPath_(qgetenv("PATH")) {}
    ~DesktopThemeTest() override {
        FinishThemeQuery();
        ApplyDarkMode(*qApp, false);
        qputenv("PATH", oldPath_);
    }

    // A gsettings that runs this shell text; none at all when empty (the program is missing).
    void desktopAnswers(const std::string& script) {
        if (!script.empty()) {
            const std::filesystem::path program = dir_.path() / "gsettings";
            std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        qputenv("PATH", QByteArray::fromStdString(dir_.path().string()) +
                            (script.empty() ? QByteArray() : ":" + oldPath_));
    }
    std::string rememberFile() const { return (dir_.path() / "Theme.txt").string(); }
    void rememberBefore(const std::string& text) { std::ofstream(rememberFile()) << text; }
    std::string remembered() const {
        std::ifstream file(rememberFile());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    QByteArray oldPath_;
    TempDir dir_;
};

bool applicationLooksDark() {
    return QApplication::palette().color(QPalette::Window) == DarkPalette().color(QPalette::Window);
}

struct AnswerCase {
    const char* name;
    std::string script;
    std::string rememberedBefore; // empty: no file
    bool darkAtOnce;
    bool darkAfterAnswer;
    std::string rememberedAfter;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopAnswerTest : public DesktopThemeTest,
                          public ::testing::WithParamInterface<AnswerCase> {};

// The remembered answer applies before the desktop has said anything; the desktop's answer (or,
// without one, the platform palette's lightness) replaces it when it comes, and is remembered.
TEST_P(DesktopAnswerTest, RememberedAnswerAtOnceThenTheDesktops) {
    const AnswerCase& c = GetParam();
    desktopAnswers(c.script);
    if (!c.rememberedBefore.empty()) {
        rememberBefore(c.rememberedBefore);
    }
    PrepareTheme(*qApp, rememberFile());
    EXPECT_EQ(IsDarkMode(), c.darkAtOnce);
    EXPECT_EQ(applicationLooksDark(), c.darkAtOnce);

    // Answered through the event loop, with nobody waiting for it.
    EXPECT_TRUE(WaitFor([&] { return remembered() == c.rememberedAfter; }))
        << "remembered: " << remembered();
    EXPECT_EQ(IsDarkMode(), c.darkAfterAnswer);
    EXPECT_EQ(applicationLooksDark(), c.darkAfterAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DesktopAnswerTest,
    ::testing::Values(AnswerCase{"DarkWithNothingRemembered", "echo \"'prefer-dark'\"", "", false,
                                 true, "dark\n"},
                      AnswerCase{"LightOverRememberedDark", "echo \"'prefer-light'\"", "dark\n",
                                 true, false, "light\n"},
                      AnswerCase{"NoPreferenceFallsBackToThePalette", "echo \"'default'\"",
                                 "dark\n", true, false, "light\n"},
                      AnswerCase{"FailingQuestionAndAFileNotOurs", "exit 1", "\x01\x02 not ours",
                                 false, false, "light\n"},
                      AnswerCase{"NoGsettingsAtAll", "", "dark", true, false, "light\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window already on the screen when the answer comes repaints in the new colours, whichever
// way the theme turns.
TEST_F(DesktopThemeTest, AShownWindowRepaintsWhenTheAnswerTurnsTheTheme) {
    for (const bool toDark : {true, false}) {
        SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
        desktopAnswers(toDark ? "echo \"'prefer-dark'\"" : "echo \"'prefer-light'\"");
        rememberBefore(toDark ? "light" : "dark");
        ApplyRememberedTheme(*qApp, rememberFile());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(QStringLiteral("text"), &window);
        // A style sheet keeps the colours it was polished with unless the change re-polishes.
        auto* sheeted = new QLineEdit(&window);
        sheeted->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        column->addWidget(edit);
        column->addWidget(sheeted);
        window.resize(200, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto windowColour = [&] { return window.grab().toImage().pixelColor(2, 2); };
        EXPECT_EQ(windowColour() == DarkPalette().color(QPalette::Window), !toDark);

        AskDesktopForTheme();
        ASSERT_TRUE(WaitFor([&] { return IsDarkMode() == toDark; }));
        EXPECT_EQ(windowColour() == DarkPalette().color(QPalette::Window), toDark);
        for (QLineEdit* shown : {edit, sheeted}) {
            const QColor base =
                shown->grab().toImage().pixelColor(shown->width() - 6, shown->height() / 2);
            EXPECT_EQ(base.lightness() < 128, toDark) << base.name().toStdString();
        }
        FinishThemeQuery();
    }
}

} // namespace
} // namespace cartwell::test

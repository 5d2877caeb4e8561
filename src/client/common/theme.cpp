#include "client/common/theme.h"

#include "client/common/error_boundary.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QSaveFile>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

#ifdef _WIN32
#include "core/platform.h"
#endif

namespace cartwell {

namespace {

bool darkMode = false;
bool darkStyleApplied = false;

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

// The platform's own style and palette, taken before the dark theme first replaces them, to go
// back to.
struct PlatformTheme {
    QString styleName;
    QPalette palette;
};

const PlatformTheme& platformTheme() {
    static const PlatformTheme theme{QApplication::style()->name(), QApplication::palette()};
    return theme;
}

#ifndef _WIN32
// What the desktop's answer becomes when it has none: the platform palette's own lightness.
bool platformIsDark() {
    return paletteIsDark(platformTheme().palette);
}

QString rememberedFile;

// The answer of the last run: 1 dark, 0 light, -1 none (no file, or not one we wrote).
int rememberedPreference() {
    QFile file(rememberedFile);
    if (rememberedFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = file.read(16).trimmed();
    return text == "dark" ? 1 : text == "light" ? 0 : -1;
}

void remember(bool dark) {
    if (rememberedFile.isEmpty() || rememberedPreference() == int(dark)) {
        return;
    }
    QSaveFile file(rememberedFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(dark ? "dark\n" : "light\n");
        file.commit(); // a failure leaves the old answer; the next run asks again anyway
    }
}

// The question can take a desktop's settings daemon this long; after it, there is no answer.
constexpr int kQueryTimeoutMs = 1500;

// The freedesktop colour-scheme preference as GNOME and others keep it: 1 dark, 0 light, -1
// when unset or when there is no such desktop.
int colourSchemeFromAnswer(const QByteArray& answer) {
    if (answer.contains("prefer-dark")) {
        return 1;
    }
    if (answer.contains("prefer-light")) {
        return 0;
    }
    return -1;
}

// The gsettings question on its way; null when none is.
QPointer<QProcess> pendingQuery;
QElapsedTimer queryClock;

void settleQuery(QProcess* process, int preference) {
    if (process == nullptr || pendingQuery != process) {
        return; // answered already
    }
    pendingQuery = nullptr;
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(100);
    }
    process->deleteLater();
    const bool dark = preference >= 0 ? preference == 1 : platformIsDark();
    ApplyDarkMode(*qApp, dark);
    remember(dark);
}

void answerFrom(QProcess* process) {
    const bool ran = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    settleQuery(process, ran ? colourSchemeFromAnswer(process->readAllStandardOutput()) : -1);
}

// Asks without waiting: start-up goes on to the first window, which repaints when the answer
// differs from the one applied.
void startQuery() {
    auto* process = new QProcess(qApp);
    pendingQuery = process;
    queryClock.start();
    QObject::connect(process, &QProcess::finished, process,
                     Guarded([process](int, QProcess::ExitStatus) { answerFrom(process); }));
    QObject::connect(process, &QProcess::errorOccurred, process,
                     Guarded([process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             settleQuery(process, -1);
                         }
                     }));
    QTimer::singleShot(kQueryTimeoutMs, process, Guarded([process] { settleQuery(process, -1); }));
    process->start(QStringLiteral("gsettings"),
                   {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                    QStringLiteral("color-scheme")});
}
#endif

// Lightness steps (0-255) that tell an edit from the panel around it.
constexpr int kVisibleStep = 40;

int lightnessGap(const QColor& a, const QColor& b) {
    return std::abs(a.lightness() - b.lightness());
}

// Fusion draws the edges of edits and tick boxes a shade darker than the window colour: on a
// dark window that is nearly black on black. Drawn from the mid colour instead, they show.
class TDarkStyle final : public QProxyStyle {
public:
    TDarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (option == nullptr || (element != PE_FrameLineEdit && element != PE_IndicatorCheckBox &&
                                  element != PE_IndicatorRadioButton)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            QStyleOptionFrame lifted(*frame);
            drawLifted(element, lifted, painter, widget);
        } else if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton lifted(*button);
            drawLifted(element, lifted, painter, widget);
        } else {
            QStyleOption lifted(*option);
            drawLifted(element, lifted, painter, widget);
        }
    }

private:
    void drawLifted(PrimitiveElement element, QStyleOption& lifted, QPainter* painter,
                    const QWidget* widget) const {
        // Fusion's edge is the window colour darkened by 140 %: this makes it the mid colour.
        lifted.palette.setColor(QPalette::Window, lifted.palette.color(QPalette::Mid).lighter(140));
        QProxyStyle::drawPrimitive(element, &lifted, painter, widget);
    }
};

} // namespace

QStyle* MakeDarkStyle() {
    return new TDarkStyle;
}

void PrepareTheme(QApplication& app, const std::string& rememberFile) {
    ApplyRememberedTheme(app, rememberFile);
    AskDesktopForTheme();
}

void ApplyRememberedTheme(QApplication& app, const std::string& rememberFile) {
    platformTheme();
#ifdef _WIN32
    // The registry answers at once.
    (void)rememberFile;
    ApplyDarkMode(app, platform::appsUseDarkMode());
#else
    rememberedFile = QString::fromStdString(rememberFile);
    const int remembered = rememberedPreference();
    ApplyDarkMode(app, remembered >= 0 ? remembered == 1 : platformIsDark());
#endif
}

void AskDesktopForTheme() {
#ifndef _WIN32
    if (!pendingQuery) {
        startQuery();
    }
#endif
}

void FinishThemeQuery() {
#ifndef _WIN32
    if (QProcess* process = pendingQuery) {
        const qint64 leftMs = std::max<qint64>(0, kQueryTimeoutMs - queryClock.elapsed());
        if (process->waitForFinished(int(leftMs))) {
            answerFrom(process);
        } else {
            settleQuery(process, -1);
        }
    }
#endif
}

void ApplyDarkMode(QApplication& app, bool dark) {
    const PlatformTheme& platform = platformTheme();
    // A platform palette that is dark already needs no dark style of ours.
    const bool ours = dark && !paletteIsDark(platform.palette);
    if (ours != darkStyleApplied) {
        darkStyleApplied = ours;
        // Palette first: the style change then polishes every widget again, and one with a
        // style sheet takes its colours from the palette in force at that moment.
        if (ours) {
            app.setPalette(DarkPalette());
            app.setStyle(MakeDarkStyle());
        } else {
            app.setPalette(platform.palette);
            app.setStyle(QStyleFactory::create(platform.styleName));
        }
    }
    darkMode = dark;
}

bool IsDarkMode() {
    return darkMode;
}

QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabled(0x80, 0x80, 0x80);
    const QColor highlight(0x2a, 0x82, 0xda);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x55, 0x55));
    p.setColor(QPalette::Link, highlight.lighter(130));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    // Light enough to draw a visible edge (a frameless window's frame) on the base colour.
    p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x60));
    p.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
    p.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return p;
}

void ColourFilterPanel(QWidget& panel, QWidget& edit) {
    QPalette panelColours = panel.palette();
    const QColor shadow = panelColours.color(QPalette::Dark);
    panelColours.setColor(QPalette::Window, shadow);
    panel.setPalette(panelColours);
    panel.setAutoFillBackground(true);

    QPalette editColours = edit.palette();
    if (lightnessGap(editColours.color(QPalette::Base), shadow) >= kVisibleStep) {
        return;
    }
    const int lighter = std::min(255, shadow.lightness() + kVisibleStep);
    editColours.setColor(QPalette::Base,
                         QColor::fromHsl(shadow.hslHue(), shadow.hslSaturation(), lighter));
    // Styles such as Fusion draw an edit's edge a shade darker than its window colour.
    const int edge = std::min(255, lighter + kVisibleStep);
    editColours.setColor(QPalette::Window, QColor::fromHsl(shadow.hslHue(), shadow.hslSaturation(),
                                                           std::min(255, edge * 140 / 100)));
    edit.setPalette(editColours);
}

} // namespace cartwell

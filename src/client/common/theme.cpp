#include "client/common/theme.h"

#include <cstdlib>

#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#ifdef _WIN32
#include "core/platform.h"
#endif

namespace cartwell {

namespace {

bool darkMode = false;

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

#ifndef _WIN32
// The freedesktop colour-scheme preference as GNOME and others keep it; nothing when unset or
// when there is no such desktop.
int colourSchemePreference() {
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                     QStringLiteral("color-scheme")});
    if (!gsettings.waitForFinished(1500) || gsettings.exitStatus() != QProcess::NormalExit ||
        gsettings.exitCode() != 0) {
        gsettings.kill();
        return -1;
    }
    const QString answer = QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
    if (answer.contains(QLatin1String("prefer-dark"))) {
        return 1;
    }
    if (answer.contains(QLatin1String("prefer-light"))) {
        return 0;
    }
    return -1;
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

bool DesktopPrefersDark() {
#ifdef _WIN32
    return platform::appsUseDarkMode();
#else
    const int preference = colourSchemePreference();
    if (preference >= 0) {
        return preference == 1;
    }
    return paletteIsDark(QApplication::palette());
#endif
}

void PrepareTheme(QApplication& app) {
    darkMode = DesktopPrefersDark();
    if (darkMode && !paletteIsDark(QApplication::palette())) {
        app.setStyle(MakeDarkStyle());
        app.setPalette(DarkPalette());
    }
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

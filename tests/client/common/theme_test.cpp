#include "client/common/theme.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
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

} // namespace
} // namespace cartwell::test

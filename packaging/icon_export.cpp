// Writes the program's own application picture as the icon files a desktop menu takes: one
// SVG and one PNG per pixel size, so the menu shows what the program's windows show.
// Usage: cartwell-icon-export OUT_DIR NAME SIZE...
#include "client/common/icon_painter.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSvgGenerator>

namespace {

// Side of the SVG in its own units. Size and view box both use it, so one drawing unit is one
// pixel at the nominal size.
constexpr int kDesignSide = 32;

// File name, size and view box must be set before painting begins, as the generator refuses
// changes while it is active. Beginning by hand shows whether the file could be opened, and ending
// by hand completes the document before the result is returned.
bool WriteSvg(const QString& path) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(kDesignSide, kDesignSide));
    svg.setViewBox(QRect(0, 0, kDesignSide, kDesignSide));
    svg.setTitle(QStringLiteral("Cartwell"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        return false;
    }
    cartwell::PaintPicture(painter, QRectF(0, 0, kDesignSide, kDesignSide),
                           cartwell::Picture::Application, QGuiApplication::palette());
    return painter.end();
}

bool WritePng(const QString& path, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, so it is cleared before the picture is drawn over it.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        cartwell::PaintPicture(painter, QRectF(0, 0, side, side), cartwell::Picture::Application,
                               QGuiApplication::palette());
    }
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: cartwell-icon-export OUT_DIR NAME SIZE...\n";
        return 2;
    }
    // Needed before any painting: the palette used for both formats comes from the application
    // object.
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString scalable = QStringLiteral("scalable/apps");
    // The folder is made first, and the SVG is not tried when that fails.
    if (!out.mkpath(scalable) ||
        !WriteSvg(out.filePath(scalable + u'/' + name + QStringLiteral(".svg")))) {
        std::cerr << "cartwell-icon-export: cannot write the SVG icon\n";
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // Text that is no number becomes 0 and is refused, while "48x" counts as 48. Icons already
        // written for earlier sizes stay in place.
        const int side = std::atoi(argv[i]);
        if (side <= 0) {
            std::cerr << "cartwell-icon-export: bad size " << argv[i] << '\n';
            return 2;
        }
        // Both marks take the same value: 48 gives "48x48/apps".
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        if (!out.mkpath(folder) ||
            !WritePng(out.filePath(folder + u'/' + name + QStringLiteral(".png")), side)) {
            std::cerr << "cartwell-icon-export: cannot write the " << side << " pixel icon\n";
            return 1;
        }
    }
    return 0;
}

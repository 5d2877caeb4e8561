/*
 * Draws the pictures with QPainter calls at whatever size is asked for. PictureIcon wraps a
 * Picture in an icon engine; when Qt paints the icon or wants a pixmap, the engine calls
 * PaintPicture, which fits the design square into the area and picks the drawing helper. The
 * helpers use fixed design coordinates and leave pen, brush and transform changed, relying on
 * PaintPicture to save the painter before and restore it after. A Picture without a case in its
 * switch draws nothing.
 */
#include "client/common/icon_painter.h"

#include <cmath>
#include <numbers>

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace cartwell {

namespace {

// Every picture is drawn in a 32 x 32 design square, scaled to the area.
constexpr qreal kDesign = 32.0;

const QColor kBlue(0x2f, 0x7d, 0xd1);
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kRed(0xd6, 0x3b, 0x3b);
const QColor kBrass(0xd9, 0xa4, 0x41);
const QColor kBrassDark(0x9c, 0x6d, 0x1c);
const QColor kCopper(0xc0, 0x6a, 0x3a);
const QColor kYellow(0xf2, 0xc1, 0x4e);

QColor outlineColour(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

// The width is in design units and scales with the picture. Round caps reach half the width beyond
// each end point, so a line of width 4 from y 9 to 23 covers 7 to 25.
QPen pen(const QColor& colour, qreal width) {
    QPen p(colour, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Leaves the painter without a pen and with the disc's colour as brush, so a caller sets its own
// before drawing the sign on top.
void disc(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(2, 2, 28, 28));
}

void drawAbout(QPainter& p) {
    disc(p, kBlue);
    // Only the brush changes here: the dot relies on disc() having switched the pen off, or it
    // would get an outline.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 7, 4, 4));
    p.setPen(pen(Qt::white, 4));
    p.drawLine(QPointF(16, 15), QPointF(16, 24));
}

void drawPlus(QPainter& p) {
    disc(p, kGreen);
    p.setPen(pen(Qt::white, 4));
    p.drawLine(QPointF(16, 9), QPointF(16, 23));
    p.drawLine(QPointF(9, 16), QPointF(23, 16));
}

void drawEdit(QPainter& p, const QPalette& palette) {
    // A pencil from the lower left to the upper right.
    p.translate(16, 16);
    // With y pointing down, -45 degrees turns the x axis towards the upper right. The pencil can
    // then be laid out flat along x, its point at -14 ending up at the lower left.
    p.rotate(-45);
    p.setPen(pen(outlineColour(palette), 1.2));
    p.setBrush(kYellow);
    p.drawRect(QRectF(-8, -4, 17, 8));
    p.setBrush(kRed);
    p.drawRect(QRectF(9, -4, 4, 8));
    QPainterPath tip;
    tip.moveTo(-8, -4);
    tip.lineTo(-14, 0);
    tip.lineTo(-8, 4);
    tip.closeSubpath();
    p.setBrush(QColor(0xe8, 0xd0, 0xa8));
    p.drawPath(tip);
    p.setBrush(outlineColour(palette));
    QPainterPath lead;
    lead.moveTo(-12, -1.3);
    lead.lineTo(-14, 0);
    lead.lineTo(-12, 1.3);
    lead.closeSubpath();
    p.drawPath(lead);
}

void drawDelete(QPainter& p) {
    // A waste bin.
    p.setPen(pen(kRed.darker(140), 1.5));
    p.setBrush(kRed);
    QPainterPath bin;
    bin.moveTo(8, 10);
    bin.lineTo(24, 10);
    bin.lineTo(22, 29);
    bin.lineTo(10, 29);
    bin.closeSubpath();
    p.drawPath(bin);
    p.drawRoundedRect(QRectF(5, 6, 22, 4), 1.5, 1.5);
    p.drawRect(QRectF(13, 3, 6, 3));
    p.setPen(pen(Qt::white, 1.8));
    for (const qreal x : {12.5, 16.0, 19.5}) {
        p.drawLine(QPointF(x, 14), QPointF(x, 25));
    }
}

void drawOk(QPainter& p) {
    p.setPen(pen(kGreen, 5));
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(5, 17);
    check.lineTo(13, 25);
    check.lineTo(27, 8);
    p.drawPath(check);
}

void drawCancel(QPainter& p) {
    disc(p, kRed);
    p.setPen(pen(Qt::white, 4));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

// Draws 140 degrees of a ring with radius 10 around the centre, and a head where it ends. Angles
// run counter-clockwise from three o'clock, and drawArc takes them in sixteenths of a degree.
void drawArrowArc(QPainter& p, qreal startDegrees) {
    const QRectF ring(6, 6, 20, 20);
    p.setPen(pen(kBlue, 3.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(ring, static_cast<int>(startDegrees * 16), static_cast<int>(140 * 16));
    // Arrow head at the arc's end, pointing along the turn.
    const qreal end = (startDegrees + 140) * std::numbers::pi / 180.0;
    // The sine is subtracted because y grows downwards. A start of 20 degrees ends at 160, which
    // puts the tip near (6.6, 12.6).
    const QPointF tip(16 + 10 * std::cos(end), 16 - 10 * std::sin(end));
    const QPointF along(-std::sin(end), -std::cos(end)); // direction of travel
    const QPointF across(std::cos(end), -std::sin(end));
    QPainterPath head;
    head.moveTo(tip + along * 5);
    head.lineTo(tip + across * 5);
    head.lineTo(tip - across * 5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPath(head);
}

void drawRefresh(QPainter& p) {
    // The arcs cover 20 to 160 and 200 to 340 degrees; the two gaps of 40 degrees leave room for
    // the heads.
    drawArrowArc(p, 20);
    drawArrowArc(p, 200);
}

// One cartridge standing upright inside the given design-space column.
void drawCartridge(QPainter& p, qreal x, qreal width, qreal top, qreal bottom) {
    // The bullet takes the upper 38 percent of the height: from top 3 to bottom 29 the neck lies
    // at 12.88. The other measures are shares of the column's width, so the shape follows any
    // column.
    const qreal neck = top + (bottom - top) * 0.38;
    p.setPen(pen(kBrassDark, 1.0));
    p.setBrush(kCopper);
    QPainterPath bullet;
    bullet.moveTo(x + width * 0.18, neck);
    bullet.cubicTo(x + width * 0.18, top + (neck - top) * 0.35, x + width * 0.42, top,
                   x + width * 0.5, top);
    bullet.cubicTo(x + width * 0.58, top, x + width * 0.82, top + (neck - top) * 0.35,
                   x + width * 0.82, neck);
    bullet.closeSubpath();
    p.drawPath(bullet);
    p.setBrush(kBrass);
    // The case ends 2 above the bottom and the rim starts 2.5 above it; the overlap of half a unit
    // keeps a gap from showing between them.
    p.drawRect(QRectF(x + width * 0.12, neck, width * 0.76, bottom - neck - 2));
    p.setBrush(kBrassDark);
    p.drawRect(QRectF(x + width * 0.06, bottom - 2.5, width * 0.88, 2.5));
}

void drawReloads(QPainter& p) {
    // Columns 8 wide at steps of 9 span 3 to 29, which leaves the same margin of 3 on both sides.
    drawCartridge(p, 3, 8, 3, 29);
    drawCartridge(p, 12, 8, 3, 29);
    drawCartridge(p, 21, 8, 3, 29);
}

void drawKey(QPainter& p) {
    p.setPen(pen(kBrassDark, 1.2));
    p.setBrush(kBrass);
    QPainterPath key;
    key.addEllipse(QRectF(2, 9, 14, 14));
    key.addRect(QRectF(14, 14, 16, 4));
    key.addRect(QRectF(24, 18, 3, 5));
    key.addRect(QRectF(19, 18, 3, 4));
    // Merges the overlapping parts into one outline. Without it the pen would draw the edges
    // inside the key, and the path's odd-even filling would leave the overlaps empty.
    key = key.simplified();
    QPainterPath hole;
    hole.addEllipse(QRectF(5, 13.5, 5, 5));
    // The hole is cut out of the path, not painted over it, so whatever lies behind the picture
    // shows through.
    p.drawPath(key.subtracted(hole));
}

void drawSortArrow(QPainter& p, const QPalette& palette, bool up) {
    QPainterPath arrow;
    if (up) {
        arrow.moveTo(16, 8);
        arrow.lineTo(26, 22);
        arrow.lineTo(6, 22);
    } else {
        arrow.moveTo(6, 10);
        arrow.lineTo(26, 10);
        arrow.lineTo(16, 24);
    }
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(outlineColour(palette));
    p.drawPath(arrow);
}

void drawApplication(QPainter& p) {
    // The gradient is given in design coordinates, so it runs over the full height at any size.
    QLinearGradient background(0, 0, 0, kDesign);
    background.setColorAt(0, kBlue.lighter(120));
    background.setColorAt(1, kBlue.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    drawCartridge(p, 5, 7, 6, 27);
    drawCartridge(p, 12.5, 7, 4, 27);
    drawCartridge(p, 20, 7, 6, 27);
}

// A box whose edge is the text colour, so that it stands out on the base colour it is filled
// with in both themes.
void drawTickBox(QPainter& p, const QPalette& palette, Picture picture) {
    const QColor ink = palette.color(QPalette::Text);
    const QColor tick = palette.color(QPalette::Highlight);
    p.setPen(pen(ink, 2));
    p.setBrush(palette.color(QPalette::Base));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
    // EmptyBox matches neither branch and stays the bare box drawn above.
    if (picture == Picture::TickedBox) {
        p.setPen(pen(tick, 4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{9, 16.5}, {14, 21.5}, {23, 10.5}}));
    } else if (picture == Picture::InvertedBox) {
        p.setPen(Qt::NoPen);
        p.setBrush(tick);
        // Fills the left half of the inside, from 9 to 16; the line at 16 then marks the border
        // between the halves.
        p.drawRect(QRectF(9, 9, 7, 14));
        p.setPen(pen(ink, 1.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 23));
    }
}

// Keeps only which picture to draw and paints it afresh on each request, so an icon is sharp at
// every size and takes the application's palette of that moment.
class PictureEngine final : public QIconEngine {
public:
    explicit PictureEngine(Picture picture) : picture_(picture) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled) {
            // PaintPicture doesn't touch the opacity, so this fades the whole picture; the restore
            // below takes it back.
            painter->setOpacity(0.4);
        }
        PaintPicture(*painter, rect, picture_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
        // A new QPixmap has undefined content, and the pictures don't cover their whole square.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new PictureEngine(picture_); }

private:
    Picture picture_;
};

} // namespace

void PaintPicture(QPainter& painter, const QRectF& area, Picture picture) {
    PaintPicture(painter, area, picture, QApplication::palette());
}

void PaintPicture(QPainter& painter, const QRectF& area, Picture picture, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale and the picture is centred along the longer one: an area of
    // 48 x 24 gives a side of 24, a scale of 0.75 and 12 free on the left and right. The
    // translation comes before the scaling, as its offset is in the caller's units.
    const qreal side = std::min(area.width(), area.height());
    painter.translate(area.center() - QPointF(side / 2, side / 2));
    painter.scale(side / kDesign, side / kDesign);
    switch (picture) {
    case Picture::About:
        drawAbout(painter);
        break;
    case Picture::Add:
        drawPlus(painter);
        break;
    case Picture::Edit:
        drawEdit(painter, palette);
        break;
    case Picture::Delete:
        drawDelete(painter);
        break;
    case Picture::Ok:
        drawOk(painter);
        break;
    case Picture::Cancel:
        drawCancel(painter);
        break;
    case Picture::Refresh:
        drawRefresh(painter);
        break;
    case Picture::Reloads:
        drawReloads(painter);
        break;
    case Picture::Key:
        drawKey(painter);
        break;
    case Picture::SortAscending:
        drawSortArrow(painter, palette, true);
        break;
    case Picture::SortDescending:
        drawSortArrow(painter, palette, false);
        break;
    case Picture::Application:
        drawApplication(painter);
        break;
    case Picture::TickedBox:
    case Picture::EmptyBox:
    case Picture::InvertedBox:
        drawTickBox(painter, palette, picture);
        break;
    }
    painter.restore();
}

QIcon PictureIcon(Picture picture) {
    // QIcon takes ownership of the engine and deletes it with the last copy of the icon.
    return QIcon(new PictureEngine(picture));
}

} // namespace cartwell

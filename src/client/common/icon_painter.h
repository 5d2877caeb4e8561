#pragma once

#include <QIcon>

class QPainter;
class QPalette;
class QRectF;

namespace cartwell {

// The program's pictures, drawn as vectors at whatever size is asked for, so they stay crisp
// at 16, 24, 32 and 128 pixels and on high-DPI screens. Outlines follow the palette's text
// colour, so they read in light and dark themes.
enum class Picture {
    About,
    Add,
    Edit,
    Delete,
    Ok,
    Cancel,
    Refresh,
    Reloads,
    Key,
    SortAscending,
    SortDescending,
    Application,
    // Tick boxes: ticked, empty, and half ticked (for inverting ticks).
    TickedBox,
    EmptyBox,
    InvertedBox,
};

// Outlines in the palette's text colours; tick boxes filled with its base colour and ticked in
// its highlight colour.
void PaintPicture(QPainter& painter, const QRectF& area, Picture picture);
void PaintPicture(QPainter& painter, const QRectF& area, Picture picture, const QPalette& palette);
QIcon PictureIcon(Picture picture);

} // namespace cartwell

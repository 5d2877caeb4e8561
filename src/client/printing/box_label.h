#pragma once

#include "core/orm_reload.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QRectF;

namespace cartwell {

// What one box label says: the caliber as its heading, the reload's fields ("Bullet: 168 SMK")
// below it, and the text its QR code holds.
struct TBoxLabel {
    QString Heading;
    QStringList Fields;
    std::string QrText;
};

TBoxLabel BoxLabelOf(const TOrmReload& reload);
// "Cartwell reload 1234 .308 Win": short enough for a small code that a phone reads at once.
std::string BoxLabelQrText(const TOrmReload& reload);

// A label stock: single labels on a roll (one per page) or a sheet of labels in a grid.
struct TLabelSize {
    QString Name;
    QSizeF LabelMm;
    QSizeF PageMm;   // the roll's page is the label itself
    QPointF FirstMm; // the top left label's corner on the page
    QSizeF PitchMm;  // from one label's corner to the next one's, across and down
    int Across = 1;
    int Down = 1;

    int PerPage() const { return Across * Down; }
};

std::span<const TLabelSize> LabelSizes();

// The page size of the stock, no margins, the whole page painted on.
void SetUpLabelPrinter(QPrinter& printer, const TLabelSize& size);

// One label inside `rect` (device units, `dotsPerMm` of them to the millimetre): the QR code
// on the left, the texts on the right, as many fields to a line as fit, in the largest font
// that lets every line fit. Below the smallest font a field is elided and lines that find no
// room are left out: nothing is painted outside the rect.
void PaintBoxLabel(QPainter& painter, const QRectF& rect, qreal dotsPerMm, const TBoxLabel& label);

using LabelProgress = std::function<bool(int page, int pageCount)>;

// The labels in order, as many per page as the stock holds. Returns the pages painted, -1
// when the device could not be painted on.
int PaintBoxLabels(QPagedPaintDevice& device, const TLabelSize& size,
                   const std::vector<TBoxLabel>& labels, const LabelProgress& progress = {});

} // namespace cartwell

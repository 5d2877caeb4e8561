/*
 * Turns reloads into printed box labels. BoxLabelOf gathers the texts and the QR content, and
 * PaintBoxLabels walks the grid of a label stock and hands each cell to PaintBoxLabel. Measures
 * are kept in millimetres and become device units through one factor, dotsPerMm, so the same
 * painting code serves devices of different resolutions. Within a cell the QR code takes its
 * square first, then fitText picks the font for the room that remains. SetUpLabelPrinter has to
 * run before painting begins on a printer, because cell positions count from the corner of the
 * paper.
 */
#include "client/printing/box_label.h"

#include "client/printing/qr_code.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

namespace cartwell {

namespace {

// Kept free on all four sides of a label, and again between the code and the texts.
constexpr qreal kMarginMm = 2;
// White modules on each side of the code, which a reader needs to find its edges. The square given
// to paintQrCode includes them.
constexpr int kQuietModules = 4;
// A caliber longer than this is cut in the code: its ID finds the reload anyway.
constexpr std::size_t kQrCaliberBytes = 40;
constexpr qreal kHeadingScale = 1.3;
// The code takes at most this much of the label's width; the rest is for the texts.
constexpr qreal kQrShareOfWidth = 0.33;
// Used by fitText to add up the lines and by PaintBoxLabel to step from one to the next. The two
// must agree, or lines that were found to fit would run out of room.
constexpr qreal kLineSpacing = 1.05;
// The largest letters a roomy label gets, about 12 pt, and the smallest still legible, 4 pt.
constexpr qreal kMaxTextMm = 4.2;
constexpr qreal kMinTextMm = 1.4;
const QString kFieldGap = QStringLiteral("   ");

// An empty value keeps its caption, as in "Primer: ", so the set of fields is the same for each
// reload.
QString field(const char* caption, const std::string& value) {
    return QLatin1String(caption) + QStringLiteral(": ") + QString::fromStdString(value);
}

// A text that cannot be encoded leaves the square blank; the caller is not told and still paints
// the texts.
void paintQrCode(QPainter& painter, const QRectF& square, const std::string& text) {
    const std::optional<TQrCode> code = TQrCode::Encode(text);
    if (!code) {
        return;
    }
    // A code 25 modules wide counts as 33 here, so in a square of 19.14 mm a module measures 0.58
    // mm.
    const int modules = code->Width() + 2 * kQuietModules;
    const qreal module = square.width() / modules;
    painter.fillRect(square, Qt::white);
    // An outline would widen each dark module at the cost of the light ones beside it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < code->Width(); ++y) {
        for (int x = 0; x < code->Width(); ++x) {
            if (code->Dark(x, y)) {
                // A hair wider than a module, so neighbours meet without a seam in any
                // rasteriser.
                painter.drawRect(QRectF(square.left() + (x + kQuietModules) * module,
                                        square.top() + (y + kQuietModules) * module, module * 1.02,
                                        module * 1.02));
            }
        }
    }
}

struct LabelFonts {
    QFont body;
    QFont heading;
};

// Sizes are in pixels rather than points because the caller has already multiplied by the device's
// resolution. Fractions are dropped: 16.8 gives a body of 16 and a heading of 21 (from 21.84). The
// lower bound of 1 is there because Qt refuses a pixel size of 0.
LabelFonts fontsOf(qreal pixels) {
    QFont font = QGuiApplication::font();
    // Ligatures would turn "fi" into one glyph that a search in the PDF no longer finds.
    font.setStyleStrategy(QFont::PreferNoShaping);
    LabelFonts fonts{font, font};
    fonts.body.setPixelSize(std::max(1, static_cast<int>(pixels)));
    fonts.heading.setBold(true);
    fonts.heading.setPixelSize(std::max(1, static_cast<int>(pixels * kHeadingScale)));
    return fonts;
}

// The fields joined into lines as long as each stays within `width`; a field wider than that
// has its line to itself.
QStringList packFields(const QStringList& fields, const QFontMetricsF& metrics, qreal width) {
    QStringList lines;
    for (const QString& field : fields) {
        // Only the last line is tried, so the fields keep their order and a gap left in an earlier
        // line stays.
        if (!lines.isEmpty()) {
            const QString joined = lines.back() + kFieldGap + field;
            if (metrics.horizontalAdvance(joined) <= width) {
                lines.back() = joined;
                continue;
            }
        }
        lines.push_back(field);
    }
    return lines;
}

struct LabelText {
    LabelFonts fonts;
    QStringList lines;
};

// The largest fonts, from `maxPixels` down to the smallest legible, whose heading and packed
// lines fit `area`.
LabelText fitText(QPaintDevice* device, const QSizeF& area, qreal maxPixels, qreal minPixels,
                  const TBoxLabel& label) {
    // Each round shrinks by 8 percent. From 4.2 mm down to 1.4 mm that makes at most 15 rounds,
    // and the last is held at exactly minPixels.
    for (qreal pixels = maxPixels;; pixels *= 0.92) {
        LabelText text{fontsOf(std::max(pixels, minPixels)), {}};
        const QFontMetricsF body(text.fonts.body, device);
        // Packed anew for each size, since smaller letters let more fields share a line and so
        // reduce the line count.
        text.lines = packFields(label.Fields, body, area.width());
        const qreal needed = (QFontMetricsF(text.fonts.heading, device).height() +
                              static_cast<qreal>(text.lines.size()) * body.height()) *
                             kLineSpacing;
        // The smallest size is returned whether it fits or not, which also ends the loop;
        // PaintBoxLabel then elides or drops what is too much.
        if (needed <= area.height() || pixels <= minPixels) {
            return text;
        }
    }
}

} // namespace

std::string BoxLabelQrText(const TOrmReload& reload) {
    std::string caliber = reload.Caliber.substr(0, kQrCaliberBytes);
    // A cut must not leave part of a UTF-8 character behind.
    std::size_t lead = caliber.size();
    // Steps back over continuation bytes (10xxxxxx), so that lead - 1 is the index of the byte
    // that starts the last character.
    while (lead > 0 && (static_cast<unsigned char>(caliber[lead - 1]) & 0xC0U) == 0x80U) {
        --lead;
    }
    if (lead > 0 && static_cast<unsigned char>(caliber[lead - 1]) >= 0xC0U) {
        const auto first = static_cast<unsigned char>(caliber[lead - 1]);
        // The first byte tells how long the character should be. With 39 ASCII bytes before a
        // two-byte character, the cut keeps only its first byte, at index 39; 39 + 2 is more than
        // 40, so the text shrinks to 39 bytes. A character that ends exactly at byte 40 stays.
        const std::size_t length = first >= 0xF0U ? 4 : first >= 0xE0U ? 3 : 2;
        if (lead - 1 + length > caliber.size()) {
            caliber.resize(lead - 1);
        }
    }
    std::string text = "Cartwell reload " + std::to_string(reload.ID);
    if (!caliber.empty()) {
        text += ' ' + caliber;
    }
    return text;
}

// The order of the fields here is their order on the label, as packFields never rearranges them.
TBoxLabel BoxLabelOf(const TOrmReload& reload) {
    TBoxLabel label;
    label.Heading = QString::fromStdString(reload.Caliber);
    label.Fields = {
        field("Powder", reload.Powder),         field("Charge", reload.GrainsText() + " gr"),
        field("Bullet", reload.Bullet),         field("Primer", reload.Primer),
        field("Case", reload.ShellCase),        field("C.O.L.", reload.COL),
        field("Date", reload.ReloadDateText()), field("Reloader", reload.Reloader),
        field("End user", reload.EndUser),      field("Quantity", reload.QuantityText()),
        field("ID", std::to_string(reload.ID)),
    };
    label.QrText = BoxLabelQrText(reload);
    return label;
}

// TLabelChoice::SizeIndex is a position in this array, so reordering the entries changes what an
// index means. In the last entry the columns leave equal side margins: 4.65 + 101.6 + 99.1 =
// 205.35, which is 4.65 short of 210.
std::span<const TLabelSize> LabelSizes() {
    static const std::array<TLabelSize, 5> sizes{{
        {QStringLiteral("62 \u00D7 29 mm label"), {62, 29}, {62, 29}, {0, 0}, {62, 29}, 1, 1},
        {QStringLiteral("89 \u00D7 36 mm label"), {89, 36}, {89, 36}, {0, 0}, {89, 36}, 1, 1},
        {QStringLiteral("100 \u00D7 50 mm label"), {100, 50}, {100, 50}, {0, 0}, {100, 50}, 1, 1},
        {QStringLiteral("A4 sheet, 3 \u00D7 8 labels of 70 \u00D7 37 mm"),
         {70, 37},
         {210, 297},
         {0, 0.5},
         {70, 37},
         3,
         8},
        {QStringLiteral("A4 sheet, 2 \u00D7 7 labels of 99.1 \u00D7 38.1 mm"),
         {99.1, 38.1},
         {210, 297},
         {4.65, 15.15},
         {101.6, 38.1},
         2,
         7},
    }};
    return sizes;
}

void SetUpLabelPrinter(QPrinter& printer, const TLabelSize& size) {
    // Puts the painter's origin at the corner of the paper instead of the printable area, which
    // FirstMm relies on.
    printer.setFullPage(true);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(size.PageMm, QPageSize::Millimeter, size.Name));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void PaintBoxLabel(QPainter& painter, const QRectF& rect, qreal dotsPerMm, const TBoxLabel& label) {
    painter.save();
    painter.setClipRect(rect);
    const qreal margin = kMarginMm * dotsPerMm;
    const QRectF inner = rect.adjusted(margin, margin, -margin, -margin);
    // On a 62 x 29 mm label the inner area is 58 x 25 mm, so the side is min(25, 19.14) = 19.14 mm
    // and the texts get 36.86 mm of width.
    const qreal side = std::min(inner.height(), inner.width() * kQrShareOfWidth);
    paintQrCode(painter,
                QRectF(inner.left(), inner.top() + (inner.height() - side) / 2, side, side),
                label.QrText);

    const QRectF texts = inner.adjusted(side + margin, 0, 0, 0);
    const LabelText text = fitText(painter.device(), texts.size(), kMaxTextMm * dotsPerMm,
                                   kMinTextMm * dotsPerMm, label);

    painter.setPen(Qt::black);
    qreal top = texts.top();
    const auto paintLine = [&](const QFont& lineFont, const QString& line) {
        const QFontMetricsF metrics(lineFont, painter.device());
        // Moving `top` to the bottom shuts out the later lines too. Otherwise body lines, being
        // lower than the heading, could still be painted after a heading that found no room.
        if (top + metrics.height() > texts.bottom()) {
            top = texts.bottom();
            return;
        }
        painter.setFont(lineFont);
        painter.drawText(QRectF(texts.left(), top, texts.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(line, Qt::ElideRight, texts.width()));
        top += metrics.height() * kLineSpacing;
    };
    paintLine(text.fonts.heading, label.Heading);
    for (const QString& line : text.lines) {
        paintLine(text.fonts.body, line);
    }
    painter.restore();
}

int PaintBoxLabels(QPagedPaintDevice& device, const TLabelSize& size,
                   const std::vector<TBoxLabel>& labels, const LabelProgress& progress) {
    QPainter painter;
    if (!painter.begin(&device)) {
        return -1;
    }
    const qreal dotsPerMm = device.logicalDpiX() / 25.4;
    const int perPage = size.PerPage();
    // Rounded up: 25 labels on a sheet of 24 need 2 pages. No labels still count as one page,
    // which stays blank.
    const int pageCount =
        std::max(1, static_cast<int>((labels.size() + static_cast<std::size_t>(perPage) - 1) /
                                     static_cast<std::size_t>(perPage)));
    int painted = 0;
    for (int page = 0; page < pageCount; ++page) {
        // The first page is open once the painter has begun. Progress is asked before newPage, so
        // a cancelled run does not end in an empty page.
        if ((progress && !progress(page + 1, pageCount)) || (page > 0 && !device.newPage())) {
            break;
        }
        for (int slot = 0; slot < perPage; ++slot) {
            const std::size_t index = static_cast<std::size_t>(page * perPage + slot);
            if (index >= labels.size()) {
                break;
            }
            // Slots run across, then down: on the 3 x 8 sheet slot 4 is column 1, row 1, with its
            // corner at 70 mm and 37.5 mm.
            const QPointF corner(size.FirstMm.x() + (slot % size.Across) * size.PitchMm.width(),
                                 size.FirstMm.y() + (slot / size.Across) * size.PitchMm.height());
            PaintBoxLabel(painter, QRectF(corner * dotsPerMm, size.LabelMm * dotsPerMm), dotsPerMm,
                          labels[index]);
        }
        ++painted;
    }
    painter.end();
    return painted;
}

} // namespace cartwell

/*
 * Prints a list as a paged table. TakeListPrint notes the visible columns and the records in their
 * current order, then TListPages measures the texts for the given device, fixes font size, column
 * widths and rows per page, and paints the requested pages. The measuring happens once, in the
 * constructor, and paintPage relies on its results without checking them again. Cell texts are not
 * copied but fetched from the model while measuring and painting.
 */
#include "client/printing/list_print.h"

#include "client/listtools/list_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>

namespace cartwell {

namespace {

// measure() starts at this size and goes down in half points, to kMinBodyPoints at the lowest.
constexpr qreal kBodyPoints = 8.5;
constexpr qreal kMinBodyPoints = 7;
constexpr qreal kTitlePoints = 12;
constexpr qreal kFooterPoints = 8;
// Column widths come from this many rows spread over the list: a million rows measured one
// by one would keep the user waiting before the first page for widths that barely differ.
constexpr std::size_t kMeasuredRows = 2000;
const QColor kHeaderShade(225, 225, 225);
const QColor kRule(160, 160, 160);

// Sizes are in points, which the device's resolution turns into dots, so letters keep their
// printed size on different devices. Measuring and painting both take their fonts from here; a
// font that differed between them would make the widths wrong.
QFont printFont(qreal points, bool bold = false) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    // Ligatures would turn "fi" into one glyph that a search in the PDF no longer finds.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

TListPrint TakeListPrint(const TListView& list, const QString& title, const QString& filter,
                         const QDateTime& printedAt) {
    TListPrint print;
    print.Title = title;
    print.Filter = filter;
    print.PrintedAt = printedAt;
    const TRecordListModel& model = *list.ListModel();
    const QHeaderView& header = *list.Header();
    // Goes by visual position, so columns the user has dragged elsewhere print in the order seen
    // on screen.
    for (int visual = 0; visual < header.count(); ++visual) {
        const int column = header.logicalIndex(visual);
        if (column >= 0 && !header.isSectionHidden(column)) {
            print.Columns.push_back(column);
            print.Headers.push_back(model.headerData(column, Qt::Horizontal).toString());
        }
    }
    const int rows = model.rowCount();
    print.Records.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        print.Records.push_back(model.RecordAt(row));
    }
    // Holds a reference to the model, which must therefore outlive the print. The list of records
    // is fixed above, but a cell's text is the one the model gives when it is asked.
    print.CellText = [&model](RowIndex record, int column) {
        return model.CellText(record, column);
    };
    return print;
}

// With a title of "Reloads" and a filter of 308 this gives: Reloads — filter “308”.
QString ListPrintTitle(const TListPrint& print) {
    if (print.Filter.isEmpty()) {
        return print.Title;
    }
    return print.Title + QStringLiteral(" \u2014 filter \u201C") + print.Filter +
           QStringLiteral("\u201D");
}

// Returns the widths unchanged when they fit, so a small table does not stretch to the page. For
// 50, 200 and 300 in 400, the first share is 133.3: the 50 stays and leaves 350, the next share is
// 175, and the other two columns get 175 each.
std::vector<qreal> FitColumnWidths(std::vector<qreal> wanted, qreal available) {
    const qreal total = std::accumulate(wanted.begin(), wanted.end(), qreal(0));
    if (total <= available || wanted.empty()) {
        return wanted;
    }
    // Water filling: a column narrower than an equal share keeps its width, and what it leaves
    // goes to the others, until every remaining column is wider than the share.
    std::vector<std::size_t> wide(wanted.size());
    std::iota(wide.begin(), wide.end(), std::size_t{0});
    qreal left = std::max<qreal>(available, 0);
    for (bool changed = true; changed && !wide.empty();) {
        changed = false;
        // The share stays fixed during a pass. Taking out columns no wider than it can only raise
        // the next share, so the order of the columns does not affect the result, and a pass that
        // removes nothing ends the loop.
        const qreal share = left / static_cast<qreal>(wide.size());
        for (auto it = wide.begin(); it != wide.end();) {
            if (wanted[*it] <= share) {
                left -= wanted[*it];
                it = wide.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    const qreal share = wide.empty() ? 0 : left / static_cast<qreal>(wide.size());
    for (const std::size_t column : wide) {
        wanted[column] = share;
    }
    return wanted;
}

// Page size, margins and resolution of the device must be set before this, since measure() reads
// them only here.
TListPages::TListPages(const TListPrint& print, QPagedPaintDevice& device)
    : print_(print), device_(device) {
    measure();
}

// The widths of the columns' headers and of their contents (a sample of the rows) in this size.
TListPages::TColumnTexts TListPages::measureTexts(qreal points) const {
    const QFontMetricsF body(printFont(points), &device_);
    const QFontMetricsF bold(printFont(points, true), &device_);
    TColumnTexts texts;
    const std::size_t rows = print_.Records.size();
    // A million rows give a step of 500 and so 2000 measured rows; below 4000 rows the step is 1
    // and each row counts. A longer text in a row that was skipped is elided when painted.
    const std::size_t step = std::max<std::size_t>(1, rows / kMeasuredRows);
    for (std::size_t c = 0; c < print_.Columns.size(); ++c) {
        texts.headers.push_back(bold.horizontalAdvance(print_.Headers[static_cast<qsizetype>(c)]));
        qreal content = 0;
        for (std::size_t r = 0; r < rows; r += step) {
            content = std::max(content, body.horizontalAdvance(
                                            print_.CellText(print_.Records[r], print_.Columns[c])));
        }
        texts.contents.push_back(content);
    }
    // The width a long header may be cut to when the table is too wide: about one short word
    // remains readable.
    texts.shortHeader = bold.horizontalAdvance(QStringLiteral("Reload"));
    return texts;
}

// The largest body size down to kMinBodyPoints at which every column shows its content and its
// header whole; failing that the smallest size, headers elided first, then the widest columns.
void TListPages::measure() {
    dotsPerMm_ = device_.logicalDpiX() / 25.4;
    pageWidth_ = device_.width();
    pageHeight_ = device_.height();
    padding_ = 1.2 * dotsPerMm_;
    // Rounded up: a text measured exactly as wide as its cell is elided.
    const auto cellWidth = [this](qreal text) { return std::ceil(text) + 1 + 2 * padding_; };
    // Only the text scales with the font size; the padding that cellWidth adds stays the same.
    // Without `wholeHeaders` a header asks for no more than shortHeader, while the contents still
    // ask for their full width.
    const auto wantedOf = [&](const TColumnTexts& texts, qreal scale, bool wholeHeaders) {
        std::vector<qreal> wanted;
        for (std::size_t c = 0; c < texts.contents.size(); ++c) {
            const qreal header =
                wholeHeaders ? texts.headers[c] : std::min(texts.headers[c], texts.shortHeader);
            wanted.push_back(cellWidth(std::max(texts.contents[c], header) * scale));
        }
        return wanted;
    };
    const auto total = [](const std::vector<qreal>& widths) {
        return std::accumulate(widths.begin(), widths.end(), qreal(0));
    };

    const TColumnTexts base = measureTexts(kBodyPoints);
    // Stands when none of the sizes tried below fits.
    bodyPoints_ = kMinBodyPoints;
    // Text widths grow with the size, so the base measure tells which size fits.
    for (qreal points = kBodyPoints; points >= kMinBodyPoints; points -= 0.5) {
        // Tries 8.5, 8, 7.5 and 7 points by scaling the base measure, which spares reading the
        // sampled rows again for each size. These numbers are exact in binary, so the comparison
        // with kBodyPoints further down is reliable.
        if (total(wantedOf(base, points / kBodyPoints, true)) <= pageWidth_) {
            bodyPoints_ = points;
            break;
        }
    }
    // Real letter widths need not scale exactly, so a smaller size is measured properly before the
    // widths are settled.
    const TColumnTexts chosen = bodyPoints_ == kBodyPoints ? base : measureTexts(bodyPoints_);
    std::vector<qreal> wanted = wantedOf(chosen, 1, true);
    // Headers give way first; if the columns are still too wide after that, FitColumnWidths
    // narrows the widest ones.
    if (total(wanted) > pageWidth_) {
        wanted = wantedOf(chosen, 1, false);
    }
    widths_ = FitColumnWidths(std::move(wanted), pageWidth_);

    titleHeight_ = QFontMetricsF(printFont(kTitlePoints, true), &device_).height() * 1.6;
    rowHeight_ = QFontMetricsF(printFont(bodyPoints_), &device_).height() * 1.35;
    footerHeight_ = QFontMetricsF(printFont(kFooterPoints), &device_).height() * 1.8;
    // One row height is taken off for the header row, which paintPage repeats on each page.
    const qreal rowsArea = pageHeight_ - titleHeight_ - rowHeight_ - footerHeight_;
    // At least one row, even on a tiny page, so the division below cannot be by zero.
    rowsPerPage_ = std::max(1, static_cast<int>(std::floor(rowsArea / rowHeight_)));
    const auto perPage = static_cast<std::size_t>(rowsPerPage_);
    // Rounded up: 100 records at 33 to a page make 4 pages. An empty list still has one page, with
    // the title and the headers.
    pageCount_ = std::max(1, static_cast<int>((print_.Records.size() + perPage - 1) / perPage));
}

// Pages count from 1, and a bound of 0 or less means that end of the list: (3, 0) of 10 pages
// paints 3 to 10. A `last` before `first` is raised to it, so (5, 2) paints page 5 alone. Returns
// the pages painted, or -1 when painting could not begin.
int TListPages::Paint(int first, int last, const PageProgress& progress) {
    first = std::clamp(first <= 0 ? 1 : first, 1, pageCount_);
    last = std::clamp(last <= 0 ? pageCount_ : last, first, pageCount_);
    QPainter painter;
    if (!painter.begin(&device_)) {
        return -1;
    }
    int painted = 0;
    for (int page = first; page <= last; ++page) {
        // Asked before newPage, so stopping leaves no blank page behind. The count passed is that
        // of the whole list, even when only a range is painted.
        if (progress && !progress(page, pageCount_)) {
            break;
        }
        if (page > first && !device_.newPage()) {
            break;
        }
        paintPage(painter, page);
        ++painted;
    }
    painter.end();
    return painted;
}

void TListPages::paintPage(QPainter& painter, int page) const {
    painter.setPen(Qt::black);
    const QString printed =
        QStringLiteral("Printed ") + print_.PrintedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    painter.setFont(printFont(kFooterPoints));
    // Measured while the small font is set; the title then gets the rest of the line and is elided
    // before it can run into the date.
    const qreal printedWidth = painter.fontMetrics().horizontalAdvance(printed) + padding_;
    const QRectF titleRect(0, 0, pageWidth_, titleHeight_);
    painter.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, printed);
    painter.setFont(printFont(kTitlePoints, true));
    painter.drawText(
        titleRect.adjusted(0, 0, -printedWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(painter.font(), painter.device())
            .elidedText(ListPrintTitle(print_), Qt::ElideRight, pageWidth_ - printedWidth));

    // Uses the painter's current font and pen, so both must be set before the call. `textOf`
    // receives the position among the printed columns, not the model's column number.
    const auto paintRow = [&](qreal top, auto textOf) {
        const QFontMetricsF metrics(painter.font(), painter.device());
        qreal left = 0;
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            const QRectF cell(left + padding_, top, widths_[c] - 2 * padding_, rowHeight_);
            const QString text = metrics.elidedText(textOf(c), Qt::ElideRight, cell.width());
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            left += widths_[c];
        }
    };
    const qreal tableWidth = std::accumulate(widths_.begin(), widths_.end(), qreal(0));
    qreal top = titleHeight_;
    painter.fillRect(QRectF(0, top, tableWidth, rowHeight_), kHeaderShade);
    painter.setFont(printFont(bodyPoints_, true));
    paintRow(top, [this](std::size_t c) { return print_.Headers[static_cast<qsizetype>(c)]; });
    top += rowHeight_;

    painter.setFont(printFont(bodyPoints_));
    const std::size_t perPage = static_cast<std::size_t>(rowsPerPage_);
    // With 40 rows to a page, page 3 starts at record 80 and ends before 120, or at the end of the
    // list if that comes first.
    const std::size_t begin = static_cast<std::size_t>(page - 1) * perPage;
    const std::size_t end = std::min(print_.Records.size(), begin + perPage);
    // A pen of width 0 draws one device dot at any scale. The rules are drawn in a pass of their
    // own, so the pen changes once for the page rather than twice for each row.
    painter.setPen(QPen(kRule, 0));
    for (std::size_t r = begin; r < end; ++r) {
        painter.drawLine(QPointF(0, top + rowHeight_), QPointF(tableWidth, top + rowHeight_));
        top += rowHeight_;
    }
    // Back to black for the texts, and `top` returns to the first row for the second pass.
    painter.setPen(Qt::black);
    top = titleHeight_ + rowHeight_;
    for (std::size_t r = begin; r < end; ++r) {
        const RowIndex record = print_.Records[r];
        paintRow(top, [&](std::size_t c) { return print_.CellText(record, print_.Columns[c]); });
        top += rowHeight_;
    }

    painter.setFont(printFont(kFooterPoints));
    painter.drawText(QRectF(0, pageHeight_ - footerHeight_, pageWidth_, footerHeight_),
                     Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("Page %1 of %2").arg(page).arg(pageCount_));
}

} // namespace cartwell

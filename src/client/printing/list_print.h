#pragma once

#include "core/row_sort.h"

#include <functional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

namespace cartwell {

class TListView;

// What a printout of a list shows, taken from the list when printing starts: the columns on
// screen in their order, the rows the filter lets through in their order.
struct TListPrint {
    QString Title;
    QString Filter;
    QDateTime PrintedAt;
    std::vector<int> Columns; // the model's column indexes, left to right
    QStringList Headers;
    std::vector<RowIndex> Records;
    std::function<QString(RowIndex, int)> CellText;
};

TListPrint TakeListPrint(const TListView& list, const QString& title, const QString& filter,
                         const QDateTime& printedAt);

// The title line: the list's name, the filter it was printed with, nothing for none.
QString ListPrintTitle(const TListPrint& print);

// Column widths that fit `available`: each column as wide as it asks while all fit; otherwise
// the narrow ones keep theirs and the wide ones share the rest equally.
std::vector<qreal> FitColumnWidths(std::vector<qreal> wanted, qreal available);

// Called before each page is painted (pages from 1); false stops the painting there.
using PageProgress = std::function<bool(int page, int pageCount)>;

// The pages of a printout on one device: every page repeats the title and the header row and
// ends in "Page n of m".
class TListPages final {
public:
    TListPages(const TListPrint& print, QPagedPaintDevice& device);

    int PageCount() const { return pageCount_; }
    int RowsPerPage() const { return rowsPerPage_; }
    // Paints pages first .. last (from 1; 0 for either end means the first or the last page).
    // Returns how many it painted, fewer when `progress` stopped it; -1 when the device
    // could not be painted on.
    int Paint(int first = 0, int last = 0, const PageProgress& progress = {});

private:
    struct TColumnTexts {
        std::vector<qreal> headers;
        std::vector<qreal> contents;
        qreal shortHeader = 0; // what a header may be cut to before any content is
    };
    TColumnTexts measureTexts(qreal points) const;
    void measure();
    void paintPage(QPainter& painter, int page) const;

    const TListPrint& print_;
    QPagedPaintDevice& device_;
    qreal dotsPerMm_ = 1;
    qreal pageWidth_ = 0;
    qreal pageHeight_ = 0;
    qreal titleHeight_ = 0;
    qreal rowHeight_ = 0;
    qreal footerHeight_ = 0;
    qreal padding_ = 0;
    qreal bodyPoints_ = 0;
    std::vector<qreal> widths_;
    int rowsPerPage_ = 1;
    int pageCount_ = 1;
};

} // namespace cartwell

#include "client/listtools/list_view.h"

#include "client/common/error_boundary.h"
#include "client/common/theme.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace cartwell {

namespace {

constexpr int kTextMarginPx = 4;
// Wide enough for 2147483647 in the design font.
constexpr int kDefaultColumnWidthPx = 80;
constexpr int kMinimumRowHeightPx = 18;
// Designed column widths are pixels for Tahoma 8 pt at 96 dpi, whose average character width
// (the alphabet's, as the original toolkit measures its dialog units) is 6 pixels. Segoe UI
// 9 pt (7 pixels) would leave digit-wide fonts such as DejaVu Sans a few pixels short of a date.
constexpr qreal kDesignAverageCharWidthPx = 6.0;

// Background and one line of text, elided on the right when it does not fit. Shaping text is
// most of a repaint's time and a list repeats its values (calibers, powders, people), so the
// shaped texts of recent repaints are kept and drawn again.
class TListDelegate : public QStyledItemDelegate {
public:
    explicit TListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group =
            option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        if (selected) {
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        } else if (const QVariant background = index.data(Qt::BackgroundRole);
                   background.isValid()) {
            painter->fillRect(option.rect, background.value<QColor>());
        }
        const QRect area = option.rect.adjusted(kTextMarginPx, 0, -kTextMarginPx, -1);
        const QString text = shownPart(index.data(Qt::DisplayRole).toString());
        if (text.isEmpty() || area.width() <= 0) {
            return;
        }
        painter->setPen(selected ? selectedTextColour(option, group)
                                 : option.palette.color(group, QPalette::Text));
        const QStaticText& shown = shaped(text, area.width(), option);
        const qreal top = area.top() + (area.height() - option.fontMetrics.height()) / 2.0;
        painter->drawStaticText(QPointF(area.left(), top), shown);
    }

private:
    static constexpr qsizetype kKeptTexts = 8192;
    // More than any column shows. A longer text (a megabyte note from the server) is cut before
    // it is shaped: shaping it whole took seconds, and the kept shapes held every glyph.
    static constexpr qsizetype kMaxShownChars = 4096;

    static QString shownPart(QString text) {
        if (text.size() <= kMaxShownChars) {
            return text;
        }
        text.truncate(text.at(kMaxShownChars - 1).isHighSurrogate() ? kMaxShownChars - 1
                                                                    : kMaxShownChars);
        text += QChar(0x2026); // the ellipsis the elided text would end with
        return text;
    }

    struct Key {
        QString text;
        int widthPx; // 0 once the text is known to fit at any width it was asked for
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed) {
            return qHashMulti(seed, key.text, key.widthPx);
        }
    };

    struct Shaped {
        QStaticText text;
        qreal widthPx = 0;
    };

    const QStaticText& shaped(const QString& text, int widthPx,
                              const QStyleOptionViewItem& option) const {
        if (option.font != font_ || shaped_.size() > kKeptTexts) {
            font_ = option.font;
            shaped_.clear();
        }
        auto whole = shaped_.find(Key{text, 0});
        if (whole == shaped_.end()) {
            whole = shaped_.insert(Key{text, 0}, prepare(oneLine(text), option.font));
        }
        if (whole->widthPx <= widthPx) {
            return whole->text;
        }
        const Key key{text, widthPx};
        auto elided = shaped_.find(key);
        if (elided == shaped_.end()) {
            const QString shortened =
                option.fontMetrics.elidedText(oneLine(text), Qt::ElideRight, widthPx);
            elided = shaped_.insert(key, prepare(shortened, option.font));
        }
        return elided->text;
    }

    static Shaped prepare(const QString& text, const QFont& font) {
        Shaped shaped{QStaticText(text), 0};
        shaped.text.setTextFormat(Qt::PlainText);
        shaped.text.setPerformanceHint(QStaticText::AggressiveCaching);
        shaped.text.prepare(QTransform(), font);
        shaped.widthPx = shaped.text.size().width();
        return shaped;
    }

    static QString oneLine(QString text) {
        for (QChar& c : text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
                c = QLatin1Char(' ');
            }
        }
        return text;
    }

    // Black on the selection as designed; the dark theme keeps its own contrast.
    static QColor selectedTextColour(const QStyleOptionViewItem& option,
                                     QPalette::ColorGroup group) {
        return IsDarkMode() ? option.palette.color(group, QPalette::HighlightedText)
                            : QColor(Qt::black);
    }

    mutable QFont font_;
    mutable QHash<Key, Shaped> shaped_;
};

QColor gridColour(const QPalette& palette) {
    return IsDarkMode() ? palette.color(QPalette::Midlight) : QColor(0xD6, 0xD6, 0xD6);
}

} // namespace

qreal ColumnWidthScale(const QFont& font) {
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const qreal averagePx = QFontMetricsF(font).horizontalAdvance(alphabet) / alphabet.size();
    return averagePx / kDesignAverageCharWidthPx;
}

TListView::TListView(TRecordListModel* model, QWidget* parent)
    : QTableView(parent), model_(model), header_(new TListHeader(this)) {
    const qreal scale = ColumnWidthScale(font());
    const auto scaled = [scale](int designedPx) { return qRound(designedPx * scale); };
    header_->setDefaultSectionSize(scaled(kDefaultColumnWidthPx));
    setHorizontalHeader(header_);
    setModel(model_);
    for (std::size_t i = 0; i < model_->Columns().size(); ++i) {
        const int width = model_->Columns()[i].WidthPx;
        if (width >= 0) {
            header_->resizeSection(static_cast<int>(i), scaled(width));
        }
    }

    QHeaderView* rowsHeader = verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setDefaultSectionSize(std::max(kMinimumRowHeightPx, fontMetrics().height() + 4));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false); // paintGrid draws them
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setItemDelegate(new TListDelegate(this));
    // After the view's own reset, which takes the selection.
    connect(model_, &QAbstractItemModel::modelReset, this, Guarded(this, &TListView::reselectKept));
}

int TListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return -1;
    }
    return std::min_element(rows.begin(), rows.end(),
                            [](const auto& a, const auto& b) { return a.row() < b.row(); })
        ->row();
}

int TListView::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

int TListView::currentColumn() const {
    const int column =
        currentIndex().isValid() ? currentIndex().column() : header_->logicalIndexAt(0);
    return std::max(column, 0);
}

void TListView::SelectRow(int row) {
    // The current column stays, so that scrolling to the row does not scroll sideways.
    const QModelIndex index = model_->index(row, currentColumn());
    if (!index.isValid()) {
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void TListView::SelectRecord(RowIndex record) {
    kept_ = KeptRecord{record, model_->LoadCount()};
    const int row = model_->RowOf(record);
    if (row < 0) {
        clearSelection();
        return;
    }
    SelectRow(row);
}

std::optional<RowIndex> TListView::ChosenRecord() const {
    if (!kept_ || kept_->load != model_->LoadCount()) {
        return std::nullopt;
    }
    return kept_->record;
}

void TListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    const int row = SelectedRow();
    if (row >= 0) {
        kept_ = KeptRecord{model_->RecordAt(row), model_->LoadCount()};
    }
}

void TListView::reselectKept() {
    if (!kept_ || kept_->load != model_->LoadCount()) {
        kept_.reset();
        return;
    }
    if (SelectedCount() == 0) {
        const int row = model_->RowOf(kept_->record);
        if (row >= 0) {
            SelectRow(row);
        }
    }
}

QModelIndex TListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if (cursorAction != MoveHome && cursorAction != MoveEnd) {
        return QTableView::moveCursor(cursorAction, modifiers);
    }
    const int rows = model_->rowCount();
    if (rows == 0) {
        return {};
    }
    return model_->index(cursorAction == MoveHome ? 0 : rows - 1, currentColumn());
}

void TListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    if (model_->rowCount() == 0) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(viewport()->rect().adjusted(kTextMarginPx, kTextMarginPx, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, emptyText_);
        return;
    }
    paintGrid(painter);
}

// One line per visible row and column rather than two per cell: each cell's right and bottom
// edge, over the rows there are.
void TListView::paintGrid(QPainter& painter) const {
    const int height = viewport()->height();
    const int first = std::max(0, rowAt(0));
    int last = rowAt(height - 1);
    if (last < 0) {
        last = model_->rowCount() - 1;
    }
    const int rowsBottom = std::min(height, rowViewportPosition(last) + rowHeight(last));
    const int columnsRight = std::min(viewport()->width(), header_->length() - header_->offset());
    painter.setPen(gridColour(palette()));
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.drawLine(0, y, columnsRight - 1, y);
    }
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int column = header_->logicalIndex(visual);
        if (header_->isSectionHidden(column)) {
            continue;
        }
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        if (x >= 0 && x < viewport()->width()) {
            painter.drawLine(x, 0, x, rowsBottom - 1);
        }
    }
}

void TListView::contextMenuEvent(QContextMenuEvent* event) {
    emit PopupRequested(event->pos(), event->globalPos());
    event->accept();
}

// One row stays selected: neither Ctrl+click on the last selected row nor a click beside the
// rows takes the selection away.
QItemSelectionModel::SelectionFlags TListView::selectionCommand(const QModelIndex& index,
                                                                const QEvent* event) const {
    if (!index.isValid()) {
        return QItemSelectionModel::NoUpdate;
    }
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    const bool takesRow =
        command.testFlag(QItemSelectionModel::Deselect) ||
        (command.testFlag(QItemSelectionModel::Toggle) && selectionModel()->isSelected(index));
    // A list that selects several rows may lose one of them, never its last.
    if (takesRow && SelectedCount() <= 1) {
        return QItemSelectionModel::NoUpdate;
    }
    return command;
}

void HandleHeaderClick(TListView& tree, TSortList& sortList, const THeaderHit& hit) {
    // With every column hidden no click can hit one, and the chooser is the only way back.
    const QHeaderView& header = *tree.Header();
    const bool noneVisible = header.hiddenSectionCount() == header.count();
    if (hit.Button == Qt::RightButton && (hit.Column >= 0 || noneVisible)) {
        emit tree.ColumnChooserRequested(hit.Column);
        return;
    }
    if (hit.Column < 0) {
        return;
    }
    if (hit.Button != Qt::LeftButton) {
        return;
    }
    if (hit.Shift.testFlag(Qt::ControlModifier)) {
        sortList.AddColumn(hit.Column);
    } else {
        sortList.SetColumn(hit.Column);
    }
    TRecordListModel& model = *tree.ListModel();
    model.Sort(sortList);
    model.SetSortImages(sortList);
}

} // namespace cartwell

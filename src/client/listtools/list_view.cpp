#include "client/listtools/list_view.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "client/common/theme.h"
#include "client/listtools/col_chooser.h"

namespace cartwell {

namespace {

constexpr int kTextMarginPx = 4;
constexpr int kDefaultColumnWidthPx = 50;
constexpr int kMinimumRowHeightPx = 18;

// Background, one elided line of text and the cell's right and bottom grid lines. The style's
// own item painting lays every cell's text out twice, which is most of a repaint's time.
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
        }
        const QRect area = option.rect.adjusted(kTextMarginPx, 0, -kTextMarginPx, -1);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && area.width() > 0) {
            painter->setPen(selected ? selectedTextColour(option, group)
                                     : option.palette.color(group, QPalette::Text));
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        }
        painter->setPen(gridColour(option));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }

private:
    // Black on the selection and D6D6D6 grid lines as designed; the dark theme keeps its own
    // contrast.
    static QColor selectedTextColour(const QStyleOptionViewItem& option,
                                     QPalette::ColorGroup group) {
        return IsDarkMode() ? option.palette.color(group, QPalette::HighlightedText)
                            : QColor(Qt::black);
    }
    static QColor gridColour(const QStyleOptionViewItem& option) {
        return IsDarkMode() ? option.palette.color(QPalette::Midlight) : QColor(0xD6, 0xD6, 0xD6);
    }
};

} // namespace

TListView::TListView(TRecordListModel* model, QWidget* parent)
    : QTableView(parent), model_(model), header_(new TListHeader(this)) {
    header_->setDefaultSectionSize(kDefaultColumnWidthPx);
    setHorizontalHeader(header_);
    setModel(model_);
    for (std::size_t i = 0; i < model_->Columns().size(); ++i) {
        const int width = model_->Columns()[i].WidthPx;
        if (width >= 0) {
            header_->resizeSection(static_cast<int>(i), width);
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
    setShowGrid(false); // the delegate draws the lines
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setItemDelegate(new TListDelegate(this));
}

int TListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return -1;
    }
    return std::min_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
               return a.row() < b.row();
           })->row();
}

int TListView::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

void TListView::SelectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid()) {
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void TListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (model_->rowCount() == 0 && !emptyText_.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(viewport()->rect().adjusted(kTextMarginPx, kTextMarginPx, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, emptyText_);
    }
}

void TListView::contextMenuEvent(QContextMenuEvent* event) {
    emit PopupRequested(event->pos(), event->globalPos());
    event->accept();
}

// One row stays selected: Ctrl+click on it must not take the selection away.
QItemSelectionModel::SelectionFlags TListView::selectionCommand(const QModelIndex& index,
                                                                const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command =
        QTableView::selectionCommand(index, event);
    if (command.testAnyFlags(QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
        return QItemSelectionModel::NoUpdate;
    }
    return command;
}

void HandleHeaderClick(TListView& tree, TSortList& sortList, const THeaderHit& hit) {
    if (hit.Column < 0) {
        return;
    }
    if (hit.Button == Qt::RightButton) {
        TColChooser::ShowChooser(&tree, hit.Column);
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

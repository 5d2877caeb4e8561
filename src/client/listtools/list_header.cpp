#include "client/listtools/list_header.h"

#include "client/common/error_boundary.h"

#include <QMouseEvent>

namespace cartwell {

TListHeader::TListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("Header"));
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(38);
    // A right click opens the column chooser, not the rows' popup menu of the list below.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // Qt reports a left click only when it did not end a drag or a resize.
    connect(this, &QHeaderView::sectionClicked, this, Guarded([this](int column) {
                emit HeaderClick({column, Qt::LeftButton, releaseModifiers_});
            }));
}

void TListHeader::mousePressEvent(QMouseEvent* event) {
    pressedButton_ = event->button();
    pressedColumn_ = logicalIndexAt(event->position().toPoint());
    QHeaderView::mousePressEvent(event);
}

void TListHeader::mouseReleaseEvent(QMouseEvent* event) {
    releaseModifiers_ = event->modifiers();
    const int column = logicalIndexAt(event->position().toPoint());
    const bool sameButton = event->button() == pressedButton_;
    pressedButton_ = Qt::NoButton;
    QHeaderView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton && sameButton && column == pressedColumn_) {
        emit HeaderClick({column, event->button(), event->modifiers()});
    }
}

} // namespace cartwell

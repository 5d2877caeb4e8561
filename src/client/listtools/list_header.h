#pragma once

#include <QHeaderView>

namespace cartwell {

// What a click on a list's header hit: the column index (-1 beside all columns), the button
// and the modifier keys.
struct THeaderHit {
    int Column = -1;
    Qt::MouseButton Button = Qt::NoButton;
    Qt::KeyboardModifiers Shift;
};

// The column header of a list: movable, resizable, hideable columns whose images are the sort
// arrows of every key, and a click report for every button.
class TListHeader final : public QHeaderView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListHeader)

public:
    explicit TListHeader(QWidget* parent = nullptr);

signals:
    // After a click (press and release on the same place) that neither moved nor resized a
    // column.
    void HeaderClick(const cartwell::THeaderHit& hit);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressedColumn_ = -1;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    Qt::KeyboardModifiers releaseModifiers_;
};

} // namespace cartwell

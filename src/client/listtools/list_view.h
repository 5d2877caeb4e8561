#pragma once

#include <cstdint>
#include <optional>

#include <QTableView>

class QPainter;

#include "client/listtools/list_header.h"
#include "client/listtools/list_model.h"

class QFont;

namespace cartwell {

// How much wider than designed a list's columns are in this font: its average character width
// over the design font's. A saved layout keeps the widths it holds.
qreal ColumnWidthScale(const QFont& font);

// The list control of the list windows: a flat grid over a TRecordListModel with uniform
// rows, columns as wide as designed for the list's font, one full-row selection that a click never
// takes away, grid lines, a text when empty, and a header whose clicks the window handles.
class TListView final : public QTableView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListView)

public:
    TListView(TRecordListModel* model, QWidget* parent = nullptr);

    TRecordListModel* ListModel() const { return model_; }
    TListHeader* Header() const { return header_; }

    // The first selected row, -1 when none.
    int SelectedRow() const;
    int SelectedCount() const;
    // Makes the row the only selected one and the current one, and scrolls to it.
    void SelectRow(int row);
    // Makes the record's row the only selected and current one. A record the filter hides is
    // kept: no row is selected, and its row is as soon as a filter shows it again (as is the
    // last selected record's, whatever hid it), until the next load.
    void SelectRecord(RowIndex record);

    // The record chosen last since the last load, also while the filter hides its row.
    std::optional<RowIndex> ChosenRecord() const;

    void SetEmptyText(const QString& text) { emptyText_ = text; }

signals:
    // A popup menu was asked for at this point of the rows area (viewport coordinates).
    void PopupRequested(const QPoint& position, const QPoint& globalPosition);
    // The user asked for the column chooser at this column (-1: at the header's left edge).
    void ColumnChooserRequested(int column);

protected:
    // Home and End go to the first and the last row.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void paintGrid(QPainter& painter) const;
    // The current cell's column, else the first one on screen.
    int currentColumn() const;
    void reselectKept();

    struct KeptRecord {
        RowIndex record;
        std::uint64_t load; // the model's LoadCount when it was kept
    };

    TRecordListModel* model_;
    TListHeader* header_;
    QString emptyText_ = QStringLiteral("Node Records");
    std::optional<KeptRecord> kept_;
};

// The header click of every list window: beside the columns nothing; the right button asks
// for the column chooser (anywhere on the header once no column is visible); the left button makes
// the column the only sort key (with Ctrl: adds, flips or drops it as one key of several), sorts
// every row and sets the arrows.
void HandleHeaderClick(TListView& tree, TSortList& sortList, const THeaderHit& hit);

} // namespace cartwell

/*
 * Drives a sortable, filterable list with synthesized mouse events and checks what header clicks,
 * drags, row clicks, filters, loads and fonts do to it. Each test builds its own ListWindow, acts
 * on the header or on the rows, and reads the outcome back from the sort keys, the model and the
 * tree. Sorting and filtering change which row shows a record, so the tests name records by their
 * record index and ask the model for the row. Several tests first assert that a click will land
 * where they mean it to, since a click that misses would prove nothing.
 */
#include "client/listtools/list_test_support.h"

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>

namespace cartwell::test {
namespace {

using Keys = std::vector<std::pair<int, TSortOrder>>;

// Flattens the key list into plain pairs, so that one comparison covers the columns, their
// directions and their priority. No keys give an empty vector.
Keys keysOf(const TSortList& list) {
    Keys keys;
    for (const auto& key : list.Items()) {
        keys.emplace_back(key->Column(), key->Direction());
    }
    return keys;
}

// Reads the record index behind each shown row from top to bottom, so both a wrong order and a
// missing row show up in a comparison.
std::vector<RowIndex> shownRows(const TRecordListModel& model) {
    std::vector<RowIndex> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.push_back(model.RecordAt(row));
    }
    return rows;
}

// One click and the full key list expected after it, first key first.
struct HeaderStep {
    int column;
    Qt::KeyboardModifiers modifiers;
    Keys keys;
};

// Header clicks as the user makes them: left cycles one key, Ctrl+left adds, flips and drops
// keys, Shift+left is a plain click. After each the rows stand in the key walk's order and
// every key's column carries its arrow.
TEST(ListHeaderTest, ClicksSetTheKeysSortTheRowsAndSetEveryArrow) {
    ListWindow list;
    // The steps build on each other, as the keys are not reset between them. The sixth, for
    // example, Ctrl-clicks kGrains while it is descending: the key drops out and kPowder moves up
    // to second place. The seventh is a plain click, which leaves kCaliber as the only key.
    const std::vector<HeaderStep> steps{
        {kCaliber, {}, {{kCaliber, soAscending}}},
        {kCaliber, {}, {{kCaliber, soDescending}}},
        {kGrains, Qt::ControlModifier, {{kCaliber, soDescending}, {kGrains, soAscending}}},
        {kGrains, Qt::ControlModifier, {{kCaliber, soDescending}, {kGrains, soDescending}}},
        {kPowder,
         Qt::ControlModifier,
         {{kCaliber, soDescending}, {kGrains, soDescending}, {kPowder, soAscending}}},
        {kGrains, Qt::ControlModifier, {{kCaliber, soDescending}, {kPowder, soAscending}}},
        {kCaliber, {}, {{kCaliber, soAscending}}},
        {kQuantity, Qt::ShiftModifier, {{kQuantity, soAscending}}},
    };
    // Starts as 0, 1, 2 and so on, then is carried from step to step, so each expected sort begins
    // with the order that the previous one left.
    std::vector<RowIndex> expected(list.reloads.size());
    std::iota(expected.begin(), expected.end(), RowIndex{0});
    const std::vector<SortColumn> columns(list.model->SortColumns().begin(),
                                          list.model->SortColumns().end());
    for (const HeaderStep& step : steps) {
        ClickHeader(list.header(), step.column, Qt::LeftButton, step.modifiers);
        // Ends the test on a wrong key list, since the following steps would start from the wrong
        // keys too.
        ASSERT_EQ(keysOf(list.keys), step.keys) << "after a click on " << step.column;
        SortRowsByKeyWalk(expected, list.keys, columns);
        EXPECT_EQ(shownRows(*list.model), expected);
        for (int column = 0; column < kColumnCount; ++column) {
            // An image of -1 means no arrow, 0 ascending and 1 descending. After the third step
            // kCaliber expects 1, kGrains 0 and the other columns -1.
            int image = -1;
            for (const auto& [keyColumn, order] : step.keys) {
                if (keyColumn == column) {
                    image = order == soAscending ? 0 : 1;
                }
            }
            EXPECT_EQ(list.model->ColumnImage(column), image) << column;
        }
    }
}

TEST(ListHeaderTest, MiddleClicksAndClicksBesideTheColumnsDoNothing) {
    ListWindow list({1000, 400});
    const int end = list.header()->length();
    // Makes sure the window leaves free space past the last column, so that the click 10 pixels
    // beyond it still lands in the header's viewport.
    ASSERT_LT(end + 20, list.header()->viewport()->width());
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                      {end + 10, list.header()->height() / 2});
    ClickHeader(list.header(), kCaliber, Qt::MiddleButton);
    EXPECT_TRUE(list.keys.Items().empty());
    EXPECT_EQ(list.model->RecordAt(0), 0u);
}

// Sends the event straight to the widget. A move carries no button of its own, only those held
// down, and a release is sent with none held because the button is already up.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Dragging a column to another place moves it; the release that ends the drag is no click.
TEST(ListHeaderTest, DraggingAColumnMovesItWithoutSorting) {
    ListWindow list;
    QWidget* header = list.header()->viewport();
    const QPoint from = SectionCentre(list.header(), kCaliber);
    const QPoint to = SectionCentre(list.header(), kPowder);
    sendMouse(header, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Multiplying before dividing keeps the path exact: over 95 pixels, step 10 gives 950 / 10 =
    // 95 and ends on `to`, while dividing first would round 9.5 to 10 and end at 100.
    for (int step = 1; step <= 10; ++step) {
        sendMouse(header, QEvent::MouseMove, from + (to - from) * step / 10, Qt::LeftButton);
    }
    sendMouse(header, QEvent::MouseButtonRelease, to, Qt::NoButton);
    // Visual and logical index agree until a section is moved. Only the fact of the move is
    // checked, not the place where the column lands.
    EXPECT_NE(list.header()->visualIndex(kCaliber), kCaliber);
    EXPECT_TRUE(list.keys.Items().empty());
}

// Gives the point in viewport coordinates, as a click sent to the viewport needs. The row must be
// scrolled into view for the click to hit it.
QPoint rowCentre(const TListView* tree, int row) {
    const QRect rect = tree->visualRect(tree->model()->index(row, kCaliber));
    return rect.center();
}

TEST(ListViewTest, RightClickSelectsARowAndNoClickTakesTheSelectionAway) {
    ListWindow list;
    QWidget* rows = list.tree->viewport();
    QTest::mouseClick(rows, Qt::RightButton, {}, rowCentre(list.tree, 3));
    EXPECT_EQ(list.tree->SelectedRow(), 3);
    EXPECT_EQ(list.tree->currentIndex().row(), 3);

    // In Qt's extended selection a Ctrl+click on a selected row deselects it; this list has to
    // keep the row.
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, rowCentre(list.tree, 3));
    EXPECT_EQ(list.tree->SelectedRow(), 3);
    // A point 30 pixels under row 11; the assertion keeps it inside the viewport.
    const QPoint belowTheRows(20, list.tree->visualRect(list.model->index(11, 0)).bottom() + 30);
    ASSERT_LT(belowTheRows.y(), rows->height());
    QTest::mouseClick(rows, Qt::LeftButton, {}, belowTheRows);
    EXPECT_EQ(list.tree->SelectedRow(), 3);
    EXPECT_EQ(list.tree->SelectedCount(), 1);

    // The selection is not frozen: a plain click on another row replaces row 3 instead of adding
    // to it.
    QTest::mouseClick(rows, Qt::LeftButton, {}, rowCentre(list.tree, 5));
    EXPECT_EQ(list.tree->SelectedRow(), 5);
    EXPECT_EQ(list.tree->SelectedCount(), 1);
}

TEST(ListViewTest, ThePopupIsAskedForOverTheRowsButNotOverTheHeader) {
    ListWindow list;
    QSignalSpy popups(list.tree, &TListView::PopupRequested);
    const QPoint overRow = rowCentre(list.tree, 2);
    QContextMenuEvent onRows(QContextMenuEvent::Mouse, overRow,
                             list.tree->viewport()->mapToGlobal(overRow));
    QApplication::sendEvent(list.tree->viewport(), &onRows);
    ASSERT_EQ(popups.count(), 1);
    // The signal carries the position in the viewport's coordinates, not the global one.
    EXPECT_EQ(popups.at(0).at(0).toPoint(), overRow);

    const QPoint overHeader = SectionCentre(list.header(), kPowder);
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, overHeader,
                               list.header()->viewport()->mapToGlobal(overHeader));
    QApplication::sendEvent(list.header()->viewport(), &onHeader);
    // The spy counts from its creation, so a count still at 1 means the header asked for no popup.
    EXPECT_EQ(popups.count(), 1);
}

// The selected row stays selected (and current) when a sort moves it.
TEST(ListViewTest, TheSelectionMovesWithItsRecordWhenSorted) {
    ListWindow list({900, 420}, {40, 40}, 200);
    list.tree->SelectRow(17);
    // Remembered by record index, because row 17 may show another record after the sort.
    const RowIndex record = list.model->RecordAt(17);
    ClickHeader(list.header(), kPowder);
    // The second click reverses the order, so the selection has to follow its record through two
    // sorts.
    ClickHeader(list.header(), kPowder);
    ASSERT_EQ(list.tree->SelectedCount(), 1);
    EXPECT_EQ(list.model->RecordAt(list.tree->SelectedRow()), record);
    EXPECT_EQ(list.model->RecordAt(list.tree->currentIndex().row()), record);
}

// A filter text that hides the record and shows some other.
std::string filterHiding(ListWindow& list, RowIndex record) {
    const std::string_view hidden = list.model->SearchTexts().rowText(record);
    for (const auto& reload : list.reloads) {
        std::string caliber = reload->Caliber;
        UpperAscii(caliber);
        if (hidden.find(caliber) == std::string_view::npos) {
            return caliber;
        }
    }
    return {};
}

// A record chosen while the filter hides it is selected once a filter shows it; a new load
// forgets it, since its row index then names another record.
TEST(ListViewTest, ARecordTheFilterHidesIsSelectedWhenShownUntilTheNextLoad) {
    ListWindow list;
    const RowIndex record = 3;
    const std::string hiding = filterHiding(list, record);
    ASSERT_FALSE(hiding.empty());
    // Gives the list an earlier selection, which must not survive the choice of the hidden record.
    list.tree->SelectRow(5);
    list.model->ApplyFilter(hiding);
    ASSERT_EQ(list.model->RowOf(record), -1);
    list.tree->SelectRecord(record);
    EXPECT_EQ(list.tree->SelectedCount(), 0);
    list.model->ApplyFilter("");
    ASSERT_EQ(list.tree->SelectedCount(), 1);
    EXPECT_EQ(list.model->RecordAt(list.tree->SelectedRow()), record);
    EXPECT_EQ(list.model->RecordAt(list.tree->currentIndex().row()), record);

    // Now the record is selected first and hidden afterwards. The load brings the same reloads
    // back, so record 3 exists again, and the empty selection at the end comes from the load and
    // not from missing data.
    list.model->ApplyFilter(hiding);
    list.model->Load(list.reloads.size(), [&list] { return SearchIndex(list.reloads); });
    list.model->ApplyFilter("");
    EXPECT_EQ(list.tree->SelectedCount(), 0);
}

// Whether the text stands whole in the column, between the cell's margins of 4 pixels.
bool holds(const TListView* tree, int column, const QString& text) {
    // The margin counts on both sides: a text 62 pixels wide needs a column of at least 70.
    return QFontMetrics(tree->font()).horizontalAdvance(text) + 2 * 4 <= tree->columnWidth(column);
}

// The designed widths grow with the font, the same for every column, so a date (70 designed
// pixels), a date and time (120) and the largest ID (the default width) show whole.
TEST(ListViewTest, DesignedWidthsFollowTheFontAndHoldWholeDatesAndIds) {
    struct Widths {
        qreal scale = 0;
        std::vector<int> px;
    };
    const auto widthsAt = [](const char* family, qreal points) {
        // Declared before the window, so that the font is in place when the window is built and
        // outlives it.
        AppFont font(family, points);
        ListWindow list;
        EXPECT_TRUE(holds(list.tree, kReloadDate, "2022-01-31")) << family << points;
        EXPECT_TRUE(holds(list.tree, kQuantity, "2022-01-31 12:34:56")) << family << points;
        EXPECT_TRUE(holds(list.tree, kID, "2147483647")) << family << points;
        Widths widths{ColumnWidthScale(list.tree->font()), {}};
        for (int column = 0; column < kColumnCount; ++column) {
            widths.px.push_back(list.tree->columnWidth(column));
        }
        return widths;
    };
    const Widths usual = widthsAt("DejaVu Sans", 9);
    const Widths large = widthsAt("DejaVu Sans", 16);
    EXPECT_GT(usual.px[kReloadDate], 70);
    // The point size grows by 16 / 9, about 1.78; the bound of 1.5 leaves room for the rounding of
    // font metrics.
    EXPECT_GT(large.scale, usual.scale * 1.5);
    for (int column = 0; column < kColumnCount; ++column) {
        const qreal grown = static_cast<qreal>(large.px[static_cast<std::size_t>(column)]) /
                            usual.px[static_cast<std::size_t>(column)];
        // Widths are whole pixels, so the ratios cannot agree exactly: half a pixel on a column of
        // 100 already shifts the ratio by 0.005.
        EXPECT_NEAR(grown, large.scale / usual.scale, 0.02) << column;
    }
}

} // namespace
} // namespace cartwell::test

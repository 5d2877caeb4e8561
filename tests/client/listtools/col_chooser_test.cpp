/*
 * Opens the column chooser as a user would, by right-clicking the header of a list window, and
 * checks what it offers, how it looks, where it appears and what it does to the columns. The tests
 * go through chooseAt, which arms an answer, clicks, and returns once the chooser has closed.
 * Whatever a test wants to know about the chooser is therefore copied out inside the answer, and
 * the answer must also close it, or the click does not return. A column's logical index is also
 * its row in the check list.
 */
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/col_chooser.h"
#include "client/listtools/list_test_support.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace cartwell::test {
namespace {

void hide(QHeaderView* header, const std::set<int>& columns) {
    for (const int column : columns) {
        header->setSectionHidden(column, true);
    }
}

QListWidget* checkList(TColChooser* chooser) {
    return FindChild<QListWidget>(chooser, "CheckListBox1");
}

// Right-clicks the header at the point and hands the chooser that opens to `answer`; false when
// none opened.
bool chooseAt(ListWindow& list, QPoint at, std::function<void(TColChooser*)> answer) {
    // Shared rather than plain locals, because the timer behind WhenReady outlives this call when
    // no chooser opens.
    auto opened = std::make_shared<bool>(false);
    auto waiting = std::make_shared<bool>(true);
    WhenReady(
        [waiting] {
            // The flag keeps such a leftover timer from answering a chooser that a later click
            // opens.
            return *waiting && qobject_cast<TColChooser*>(QApplication::activeModalWidget());
        },
        [opened, answer] {
            *opened = true;
            answer(qobject_cast<TColChooser*>(QApplication::activeModalWidget()));
        });
    // The chooser runs its event loop inside this click and the answer runs in that loop, so both
    // are over when the click returns and the result is known.
    QTest::mouseClick(list.header()->viewport(), Qt::RightButton, {}, at);
    *waiting = false;
    return *opened;
}

bool chooseOn(ListWindow& list, int column, std::function<void(TColChooser*)> answer) {
    return chooseAt(list, SectionCentre(list.header(), column), std::move(answer));
}

TEST(ColChooserTest, ListsTheColumnsInIndexOrderTickedWhenVisible) {
    ListWindow list;
    // Puts Caliber in the fifth place on screen. The captions must still follow the logical index,
    // so Caliber stays second in the list, and the hidden Reload Date gives the false at index 3.
    list.header()->moveSection(list.header()->visualIndex(kCaliber), 4);
    hide(list.header(), {kReloadDate});
    QStringList captions;
    std::vector<bool> ticks;
    QSize size;
    bool frameless = false;
    ASSERT_TRUE(chooseOn(list, kPowder, [&](TColChooser* chooser) {
        for (int i = 0; i < checkList(chooser)->count(); ++i) {
            captions << checkList(chooser)->item(i)->text();
            ticks.push_back(checkList(chooser)->item(i)->checkState() == Qt::Checked);
        }
        size = chooser->size();
        frameless = chooser->windowFlags().testFlag(Qt::FramelessWindowHint);
        FindChild<QPushButton>(chooser, "btn_Cancel")->click();
    }));
    EXPECT_EQ(captions,
              QStringList({"ID", "Caliber", "Load (Grains)", "Reload Date", "Powder", "Quantity"}));
    EXPECT_EQ(ticks, std::vector<bool>({true, true, true, false, true, true}));
    EXPECT_EQ(size, QSize(267, 311));
    EXPECT_TRUE(frameless);
}

// Its designed size is where it starts: at a large font it grows until every button shows its
// whole caption.
TEST(ColChooserTest, GrowsAtALargeFontSoNoButtonIsCut) {
    const QFont old = QApplication::font();
    QFont large = old;
    large.setPointSize(16);
    QApplication::setFont(large);
    ListWindow list;
    QSize size;
    std::vector<std::string> cut;
    ASSERT_TRUE(chooseOn(list, kPowder, [&](TColChooser* chooser) {
        size = chooser->size();
        for (QAbstractButton* button : chooser->findChildren<QAbstractButton*>()) {
            // The size hint is the room Qt works out for the whole caption, so a button smaller
            // than it in either direction counts as cut.
            if (button->width() < button->sizeHint().width() ||
                button->height() < button->sizeHint().height()) {
                cut.push_back(button->objectName().toStdString());
            }
        }
        FindChild<QPushButton>(chooser, "btn_Cancel")->click();
    }));
    QApplication::setFont(old);
    EXPECT_GE(size.width(), 267);
    EXPECT_GE(size.height(), 311);
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(cut.empty()) << cut.front();
}

// The answer gets the open chooser and has to close it. hiddenAfter is the complete set of hidden
// columns afterwards, not merely those that changed.
struct ChoiceCase {
    const char* name;
    std::function<void(TColChooser*)> answer;
    std::set<int> hiddenAfter;
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

void press(TColChooser* chooser, const char* button) {
    // A search by type finds nothing when the class differs, so the btn_ names fall through to the
    // push buttons while the sbtn_ ones are found here as tool buttons.
    if (auto* flat = FindChild<QToolButton>(chooser, button)) {
        QTest::mouseClick(flat, Qt::LeftButton);
    } else {
        QTest::mouseClick(FindChild<QPushButton>(chooser, button), Qt::LeftButton);
    }
}

class ColChooserChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Columns 0 and 2 are hidden when the chooser opens; the right-click sorts nothing.
TEST_P(ColChooserChoiceTest, OkAppliesTheTicksAndCancelChangesNothing) {
    ListWindow list;
    // Gives the list a sort key and a row order that the later right-click on Caliber could
    // disturb.
    ClickHeader(list.header(), kPowder);
    // Recorded after the sort and before the chooser opens, as the reference for the loop at the
    // end.
    const std::vector<RowIndex> sorted = [&] {
        std::vector<RowIndex> rows;
        for (int row = 0; row < list.model->rowCount(); ++row) {
            rows.push_back(list.model->RecordAt(row));
        }
        return rows;
    }();
    hide(list.header(), {kID, kGrains});
    ASSERT_TRUE(chooseOn(list, kCaliber, GetParam().answer));
    EXPECT_EQ(HiddenColumns(list.header()), GetParam().hiddenAfter);
    // A right-click that sorted would have replaced this key or added one for Caliber.
    ASSERT_EQ(list.keys.Items().size(), 1u);
    EXPECT_EQ(list.keys.Items()[0]->Column(), kPowder);
    EXPECT_EQ(list.keys.Items()[0]->Direction(), soAscending);
    for (int row = 0; row < list.model->rowCount(); ++row) {
        EXPECT_EQ(list.model->RecordAt(row), sorted[static_cast<std::size_t>(row)]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ColChooserChoiceTest,
    ::testing::Values(ChoiceCase{"InvertThenOk",
                                 [](TColChooser* c) {
                                     // From columns 0 and 2 hidden, the inversion brings those two
                                     // back and hides 1, 3, 4 and 5.
                                     press(c, "sbtn_SelectInvert");
                                     press(c, "btn_Ok");
                                 },
                                 {kCaliber, kReloadDate, kPowder, kQuantity}},
                      ChoiceCase{"NoneThenCancel",
                                 [](TColChooser* c) {
                                     // Clears every tick, yet after Cancel the header must still
                                     // hide just the two columns it hid before.
                                     press(c, "sbtn_SelectNone");
                                     press(c, "btn_Cancel");
                                 },
                                 {kID, kGrains}},
                      ChoiceCase{"NoneThenEscape",
                                 [](TColChooser* c) {
                                     press(c, "sbtn_SelectNone");
                                     QTest::keyClick(c, Qt::Key_Escape);
                                 },
                                 {kID, kGrains}},
                      ChoiceCase{"AllThenEnterInTheList",
                                 [](TColChooser* c) {
                                     press(c, "sbtn_SelectAll");
                                     // Return has to accept the chooser from inside the list as
                                     // well, so the focus is moved there first.
                                     checkList(c)->setFocus();
                                     QTest::keyClick(checkList(c), Qt::Key_Return);
                                 },
                                 {}},
                      ChoiceCase{"AClickOnABoxUnticksIt",
                                 [](TColChooser* c) {
                                     QListWidget* items = checkList(c);
                                     const QRect row = items->visualItemRect(items->item(kPowder));
                                     const int box =
                                         items->style()->pixelMetric(QStyle::PM_IndicatorWidth);
                                     // Aims at the middle of the tick box: 3 pixels in from the
                                     // row's left edge plus half the indicator's width. An
                                     // indicator 16 pixels wide puts the click 3 + 8 = 11 pixels
                                     // in.
                                     QTest::mouseClick(
                                         items->viewport(), Qt::LeftButton, {},
                                         {row.left() + 3 + box / 2, row.center().y()});
                                     press(c, "btn_Ok");
                                 },
                                 {kID, kGrains, kPowder}},
                      ChoiceCase{"SpaceUnticksTheCurrentItem",
                                 [](TColChooser* c) {
                                     checkList(c)->setFocus();
                                     // Space toggles the current item, so the row has to be made
                                     // current before the key is sent.
                                     checkList(c)->setCurrentRow(kQuantity);
                                     QTest::keyClick(checkList(c), Qt::Key_Space);
                                     press(c, "btn_Ok");
                                 },
                                 {kID, kGrains, kQuantity}}),
    [](const auto& info) { return std::string(info.param.name); });

// How far apart two colours are in lightness, 0 to 255.
int contrast(QColor a, QColor b) {
    // Hue plays no part: two different colours of equal lightness are 0 apart.
    return std::abs(a.lightness() - b.lightness());
}

struct ThemeCase {
    const char* name;
    bool dark;
    friend void PrintTo(const ThemeCase& c, std::ostream* out) { *out << c.name; }
};

class ColChooserLookTest : public ::testing::TestWithParam<ThemeCase> {};

// In either theme: the chooser belongs to the list's window, has a one-pixel edge in the mid
// colour, rows that hold their boxes apart, an empty box that stands out from the list's
// colour, and tick pictures drawn for the screen's pixel ratio.
TEST_P(ColChooserLookTest, FramedWithRowsThatHoldVisibleBoxes) {
    // Declared before the list, so it is in place when the list is built and is destroyed after
    // it.
    AppPalette palette(GetParam().dark ? DarkPalette() : QApplication::style()->standardPalette());
    ListWindow list;
    // Gives the chooser one empty box to examine beside the ticked one of Caliber.
    list.header()->setSectionHidden(kGrains, true);
    QWidget* parent = nullptr;
    QImage shot;
    QImage rows;
    std::vector<QRect> rowRects;
    int boxSide = 0;
    QColor edge;
    QColor background;
    QSize sharpIcon;
    ASSERT_TRUE(chooseOn(list, kCaliber, [&](TColChooser* c) {
        parent = c->parentWidget();
        shot = c->grab().toImage();
        edge = c->palette().color(QPalette::Mid);
        QListWidget* items = checkList(c);
        background = items->palette().color(QPalette::Window);
        rows = items->viewport()->grab().toImage();
        boxSide = items->style()->pixelMetric(QStyle::PM_IndicatorHeight);
        for (int i = 0; i < items->count(); ++i) {
            rowRects.push_back(items->visualItemRect(items->item(i)));
        }
        // Asks for a 16 by 16 picture at a pixel ratio of 2. QIcon does not enlarge a smaller
        // picture, so getting 32 by 32 shows that the icon really has one of that size.
        sharpIcon =
            FindChild<QToolButton>(c, "sbtn_SelectAll")->icon().pixmap(QSize(16, 16), 2.0).size();
        press(c, "btn_Cancel");
    }));
    EXPECT_EQ(parent, list.tree->window());

    shot = shot.convertToFormat(QImage::Format_RGB32);
    const int w = shot.width() / shot.devicePixelRatio();
    const int h = shot.height() / shot.devicePixelRatio();
    // The middle of each side and two opposite corners, so an edge missing on one side is noticed.
    for (const QPoint at : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2),
                            QPoint(w - 1, h / 2), QPoint(0, 0), QPoint(w - 1, h - 1)}) {
        EXPECT_EQ(shot.pixelColor(at).rgb(), edge.rgb()) << at.x() << "," << at.y();
    }
    EXPECT_GE(contrast(edge, background), 40);

    ASSERT_EQ(rowRects.size(), static_cast<std::size_t>(kColumnCount));
    for (std::size_t i = 0; i < rowRects.size(); ++i) {
        // Leaves at least 4 pixels beyond the box: with a 16-pixel box the row must be 20 or more
        // high.
        EXPECT_GE(rowRects[i].height(), boxSide + 4) << i;
        if (i > 0) {
            // bottom() is the last pixel line inside the rectangle, so rows that touch still pass:
            // one ending at 19 may be followed by one starting at 20.
            EXPECT_GT(rowRects[i].top(), rowRects[i - 1].bottom()) << i;
        }
    }
    // The unticked box (Load (Grains)) and a ticked one each draw an edge that stands out.
    for (const int row : {static_cast<int>(kGrains), static_cast<int>(kCaliber)}) {
        const QRect r = rowRects[static_cast<std::size_t>(row)];
        // Counts the pixels at the row's left end, in a strip as wide as the box plus 3, that
        // differ from the list's colour by 90 or more. The bound asks for two sides' worth: 32
        // pixels for a 16-pixel box, whose full one-pixel outline has 60.
        int standingOut = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x < r.left() + boxSide + 3; ++x) {
                if (contrast(rows.pixelColor(x, y), background) >= 90) {
                    ++standingOut;
                }
            }
        }
        EXPECT_GE(standingOut, 2 * boxSide) << "row " << row;
    }
    EXPECT_EQ(sharpIcon, QSize(32, 32));
}

INSTANTIATE_TEST_SUITE_P(Themes, ColChooserLookTest,
                         ::testing::Values(ThemeCase{"Light", false}, ThemeCase{"Dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing stops the user hiding every column; a right-click anywhere on the header then still
// opens the chooser (under the header's left edge), so the saved state cannot lock them out.
// While a column is visible, a right-click beside the columns opens nothing.
TEST(ColChooserTest, WithEveryColumnHiddenARightClickAnywhereOnTheHeaderOpensIt) {
    // Wide enough to leave free header space to the right of the last column.
    ListWindow list({1000, 400});
    const QPoint besideTheColumns(list.header()->length() + 10, list.header()->height() / 2);
    // Makes sure the point lies inside the header. Otherwise the click would miss it and the next
    // check would pass for the wrong reason.
    ASSERT_LT(besideTheColumns.x() + 10, list.header()->viewport()->width());
    // The answer matters just when a chooser opens after all: it closes it, so the test fails
    // instead of hanging.
    EXPECT_FALSE(chooseAt(list, besideTheColumns, [](TColChooser* c) { press(c, "btn_Cancel"); }));

    ASSERT_TRUE(chooseOn(list, kGrains, [](TColChooser* c) {
        press(c, "sbtn_SelectNone");
        press(c, "btn_Ok");
    }));
    EXPECT_EQ(HiddenColumns(list.header()).size(), static_cast<std::size_t>(kColumnCount));

    QPoint placed;
    // With no column left to aim at, the point is an arbitrary one, halfway across the header and
    // 5 pixels down.
    ASSERT_TRUE(chooseAt(list, {list.header()->viewport()->width() / 2, 5}, [&](TColChooser* c) {
        placed = c->pos();
        press(c, "sbtn_SelectAll");
        press(c, "btn_Ok");
    }));
    EXPECT_TRUE(HiddenColumns(list.header()).empty());
    EXPECT_EQ(placed, list.header()->mapToGlobal(QPoint(0, list.header()->height())));
    // None of the three right-clicks may have left a sort key behind.
    EXPECT_TRUE(list.keys.Items().empty());
}

struct PlaceCase {
    const char* name;
    int column;
    int scrolledPx;
    int windowRightGapPx; // from the window's right edge to the screen's
    // Whether the rule for the right edge is expected to apply. The test checks this against the
    // actual geometry before it relies on it.
    bool corrected;
    friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
};

class ColChooserPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// Under the column's left edge (scrolling counted), unless a 300-pixel box would pass the
// screen's right edge: then at the screen width minus 298.
TEST_P(ColChooserPlaceTest, OpensUnderTheColumnOrAtTheRightEdge) {
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    const QSize size(500, 300);
    // Places the window so that its right edge ends the given gap short of the screen's. On a
    // screen 800 wide with a gap of 250 it starts at 800 - 500 - 250 = 50.
    ListWindow list(size, {screenWidth - size.width() - GetParam().windowRightGapPx, 30});
    list.tree->horizontalScrollBar()->setValue(GetParam().scrolledPx);
    // A scroll bar clamps its value to its range, so this confirms that the columns really moved
    // that far.
    ASSERT_EQ(list.header()->offset(), GetParam().scrolledPx);
    const int column = GetParam().column;
    // sectionPosition does not count scrolling, so the offset is taken off: a column at 150 in a
    // header scrolled by 120 appears at 30.
    const QPoint under = list.header()->mapToGlobal(QPoint(
        list.header()->sectionPosition(column) - list.header()->offset(), list.header()->height()));
    ASSERT_EQ(under.x() + 300 > screenWidth, GetParam().corrected);
    QPoint placed;
    ASSERT_TRUE(chooseOn(list, column, [&](TColChooser* c) {
        placed = c->pos();
        press(c, "btn_Cancel");
    }));
    EXPECT_EQ(placed.y(), under.y());
    // On a screen 800 wide, a column edge at 500 gives 500 + 300 = 800, which does not pass the
    // edge, so the chooser stays at 500. An edge at 501 does pass it, and the chooser goes to 800
    // - 298 = 502.
    EXPECT_EQ(placed.x(), GetParam().corrected ? screenWidth - 298 : under.x());
}

// The first two windows stand 250 pixels clear of the edge, with and without scrolling. The third
// is flush with it and uses a column further right, so that the box would not fit.
INSTANTIATE_TEST_SUITE_P(Places, ColChooserPlaceTest,
                         ::testing::Values(PlaceCase{"FarFromTheEdge", kCaliber, 0, 250, false},
                                           PlaceCase{"ScrolledColumns", kCaliber, 120, 250, false},
                                           PlaceCase{"NearTheRightEdge", kPowder, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

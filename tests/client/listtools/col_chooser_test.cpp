#include "client/gui_test_support.h"
#include "client/listtools/col_chooser.h"
#include "client/listtools/list_test_support.h"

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
#include <QToolButton>

namespace cartwell::test {
namespace {

std::set<int> hiddenColumns(const QHeaderView* header) {
    std::set<int> hidden;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) {
            hidden.insert(i);
        }
    }
    return hidden;
}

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
    auto opened = std::make_shared<bool>(false);
    auto waiting = std::make_shared<bool>(true);
    WhenReady(
        [waiting] {
            return *waiting && qobject_cast<TColChooser*>(QApplication::activeModalWidget());
        },
        [opened, answer] {
            *opened = true;
            answer(qobject_cast<TColChooser*>(QApplication::activeModalWidget()));
        });
    QTest::mouseClick(list.header()->viewport(), Qt::RightButton, {}, at);
    *waiting = false;
    return *opened;
}

bool chooseOn(ListWindow& list, int column, std::function<void(TColChooser*)> answer) {
    return chooseAt(list, SectionCentre(list.header(), column), std::move(answer));
}

TEST(ColChooserTest, ListsTheColumnsInIndexOrderTickedWhenVisible) {
    ListWindow list;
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

struct ChoiceCase {
    const char* name;
    std::function<void(TColChooser*)> answer;
    std::set<int> hiddenAfter;
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

void press(TColChooser* chooser, const char* button) {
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
    ClickHeader(list.header(), kPowder);
    const std::vector<RowIndex> sorted = [&] {
        std::vector<RowIndex> rows;
        for (int row = 0; row < list.model->rowCount(); ++row) {
            rows.push_back(list.model->RecordAt(row));
        }
        return rows;
    }();
    hide(list.header(), {kID, kGrains});
    ASSERT_TRUE(chooseOn(list, kCaliber, GetParam().answer));
    EXPECT_EQ(hiddenColumns(list.header()), GetParam().hiddenAfter);
    ASSERT_EQ(list.keys.Items().size(), 1u);
    EXPECT_EQ(list.keys.Items()[0]->Column(), kPowder);
    EXPECT_EQ(list.keys.Items()[0]->Direction(), soAscending);
    for (int row = 0; row < list.model->rowCount(); ++row) {
        EXPECT_EQ(list.model->RecordAt(row), sorted[static_cast<std::size_t>(row)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, ColChooserChoiceTest,
                         ::testing::Values(ChoiceCase{"InvertThenOk",
                                                      [](TColChooser* c) {
                                                          press(c, "sbtn_SelectInvert");
                                                          press(c, "btn_Ok");
                                                      },
                                                      {kCaliber, kReloadDate, kPowder, kQuantity}},
                                           ChoiceCase{"NoneThenCancel",
                                                      [](TColChooser* c) {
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
                                                          checkList(c)->setFocus();
                                                          QTest::keyClick(checkList(c),
                                                                          Qt::Key_Return);
                                                      },
                                                      {}},
                                           ChoiceCase{"SpaceUnticksTheCurrentItem",
                                                      [](TColChooser* c) {
                                                          checkList(c)->setFocus();
                                                          checkList(c)->setCurrentRow(kQuantity);
                                                          QTest::keyClick(checkList(c),
                                                                          Qt::Key_Space);
                                                          press(c, "btn_Ok");
                                                      },
                                                      {kID, kGrains, kQuantity}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing stops the user hiding every column; a right-click anywhere on the header then still
// opens the chooser (under the header's left edge), so the saved state cannot lock them out.
// While a column is visible, a right-click beside the columns opens nothing.
TEST(ColChooserTest, WithEveryColumnHiddenARightClickAnywhereOnTheHeaderOpensIt) {
    ListWindow list({1000, 400});
    const QPoint besideTheColumns(list.header()->length() + 10, list.header()->height() / 2);
    ASSERT_LT(besideTheColumns.x() + 10, list.header()->viewport()->width());
    EXPECT_FALSE(chooseAt(list, besideTheColumns, [](TColChooser* c) { press(c, "btn_Cancel"); }));

    ASSERT_TRUE(chooseOn(list, kGrains, [](TColChooser* c) {
        press(c, "sbtn_SelectNone");
        press(c, "btn_Ok");
    }));
    EXPECT_EQ(hiddenColumns(list.header()).size(), static_cast<std::size_t>(kColumnCount));

    QPoint placed;
    ASSERT_TRUE(chooseAt(list, {list.header()->viewport()->width() / 2, 5}, [&](TColChooser* c) {
        placed = c->pos();
        press(c, "sbtn_SelectAll");
        press(c, "btn_Ok");
    }));
    EXPECT_TRUE(hiddenColumns(list.header()).empty());
    EXPECT_EQ(placed, list.header()->mapToGlobal(QPoint(0, list.header()->height())));
    EXPECT_TRUE(list.keys.Items().empty());
}

struct PlaceCase {
    const char* name;
    int column;
    int scrolledPx;
    int windowRightGapPx; // from the window's right edge to the screen's
    bool corrected;
    friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
};

class ColChooserPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// Under the column's left edge (scrolling counted), unless a 300-pixel box would pass the
// screen's right edge: then at the screen width minus 298.
TEST_P(ColChooserPlaceTest, OpensUnderTheColumnOrAtTheRightEdge) {
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    const QSize size(500, 300);
    ListWindow list(size, {screenWidth - size.width() - GetParam().windowRightGapPx, 30});
    list.tree->horizontalScrollBar()->setValue(GetParam().scrolledPx);
    ASSERT_EQ(list.header()->offset(), GetParam().scrolledPx);
    const int column = GetParam().column;
    const QPoint under = list.header()->mapToGlobal(QPoint(
        list.header()->sectionPosition(column) - list.header()->offset(), list.header()->height()));
    ASSERT_EQ(under.x() + 300 > screenWidth, GetParam().corrected);
    QPoint placed;
    ASSERT_TRUE(chooseOn(list, column, [&](TColChooser* c) {
        placed = c->pos();
        press(c, "btn_Cancel");
    }));
    EXPECT_EQ(placed.y(), under.y());
    EXPECT_EQ(placed.x(), GetParam().corrected ? screenWidth - 298 : under.x());
}

INSTANTIATE_TEST_SUITE_P(Places, ColChooserPlaceTest,
                         ::testing::Values(PlaceCase{"FarFromTheEdge", kCaliber, 0, 250, false},
                                           PlaceCase{"ScrolledColumns", kCaliber, 120, 250, false},
                                           PlaceCase{"NearTheRightEdge", kPowder, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

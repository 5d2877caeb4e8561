/*
 * Drives the Summary page inside the real main window, with a service that keeps its reloads in
 * memory. Each test may add records before open() builds the window, then switches to the page and
 * waits until it has counted. Counting is put off while the page is hidden, so the tests wait for
 * a page that is visible and not stale before reading totals. The tables are compared as text, and
 * the charts through their axes and themes.
 */
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/reloads/reload_form.h"
#include "client/screenshot_test_support.h"
#include "client/shell/main_form.h"
#include "client/summary/summary_form.h"
#include "core/connection.h"
#include "core/time_log.h"
#include "support/listed_reloads.h"
#include "support/reload_generator.h"

#include <memory>

#include <gtest/gtest.h>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

namespace cartwell::test {
namespace {

// Reloads with what the totals count; ListReloads counts its calls.
class CountedReloads final : public ListedReloads {
public:
    // The ID is one more than the number of records so far, so the first reload gets 1. `grains`
    // must be a readable number, since the parsed result is dereferenced directly.
    void add(TTimeLog date, const char* caliber, const char* powder, const char* grains,
             const char* primer, std::int64_t quantity) {
        TOrmReload& reload = ListedReloads::add(static_cast<TID>(records.size() + 1));
        reload.ReloadDate = date;
        reload.Caliber = caliber;
        reload.Powder = powder;
        reload.Grains = *CurrencyFromText(grains);
        reload.Primer = primer;
        reload.Quantity = quantity;
    }
};

// The hour is fixed at eight, as only the day matters to the totals.
TTimeLog day(int year, int month, int d) {
    return PartsToTimeLog({year, month, d, 8, 0, 0});
}

// The table's rows as "name=amount[=amount]".
QStringList tableRows(const QTableView* table) {
    // Reads the displayed text in the order of the model, so the comparisons also cover sorting
    // and number formatting.
    const QAbstractItemModel& model = *table->model();
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column) {
            cells.append(model.index(row, column).data().toString());
        }
        rows.append(cells.join(QLatin1Char('=')));
    }
    return rows;
}

class SummaryPageTest : public ::testing::Test {
protected:
    // The service is set before any form exists, because the main form fetches its list through
    // ReloadSvc. The three records cover two months across a new year and a reload without a date.
    void SetUp() override {
        EnsureResources();
        service->add(day(2024, 12, 30), "9mm Luger", "Winchester 231", "4.3", "CCI 500", 100);
        // The powder differs from the first record's only in the case of its first letter; both
        // must be counted as one, under "Winchester 231".
        service->add(day(2025, 1, 2), "9mm Luger", "winchester 231", "4.35", "CCI 500", 50);
        service->add(0, ".308 Win", "Hodgdon Varget", "44.5", "CCI 200", 20);
        ReloadSvc = service;
    }
    void TearDown() override { ReloadSvc.reset(); }

    // Called by each test and not by SetUp, so that a test can first add records or choose a
    // palette.
    void open() {
        form = std::make_unique<TMainForm>();
        form->resize(1300, 900);
        form->show();
        QApplication::setActiveWindow(form.get());
        // The tests send keys and depend on the focus, which needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
        pages = FindChild<QTabWidget>(form.get(), "PageControl1");
        reloads = form->findChild<TReloadForm*>();
        summary = form->findChild<TSummaryForm*>();
        ASSERT_NE(summary, nullptr);
        // The model testers stay attached for the rest of the test and check each change the
        // tables' models report.
        for (QTableView* table :
             {summary->grd_Calibers, summary->grd_Powders, summary->grd_Primers}) {
            watches.push_back(WatchModel(table->model()));
        }
    }
    QChart::ChartTheme chartTheme() const { return summary->chart_Powders->chart()->theme(); }
    // All three are needed: the tab may be current before the page is visible, and visible before
    // the count is done.
    bool summaryShownAndCounted() const {
        return pages->currentWidget() == summary && summary->isVisible() && !summary->IsStale();
    }

    TempConfig config;
    std::shared_ptr<CountedReloads> service = std::make_shared<CountedReloads>();
    std::unique_ptr<TMainForm> form;
    QTabWidget* pages = nullptr;
    TReloadForm* reloads = nullptr;
    TSummaryForm* summary = nullptr;
    // Declared after `form`, so the testers are destroyed before the window that owns the models
    // they watch.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> watches;
};

TEST_F(SummaryPageTest, SitsBesideReloadsAndShowsTheTotalsOfEveryRow) {
    open();
    EXPECT_EQ(pages->tabText(pages->indexOf(summary)), "&Summary");
    // The list sits inside a tab page, so its parent is what the tab widget knows. Summary must be
    // the very next tab.
    EXPECT_EQ(pages->indexOf(summary), pages->indexOf(reloads->parentWidget()) + 1);
    pages->setCurrentWidget(summary);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    // 100 + 50 + 20 rounds.
    EXPECT_EQ(summary->lbl_Totals->text(), "170 rounds in 3 reloads");
    EXPECT_EQ(tableRows(summary->grd_Calibers), (QStringList{"9mm Luger=150", ".308 Win=20"}));
    // 4.3*100 + 4.35*50 = 647.5 grains; 44.5*20 = 890 grains.
    EXPECT_EQ(tableRows(summary->grd_Powders),
              (QStringList{"Hodgdon Varget=890.00=0.13", "Winchester 231=647.50=0.09"}));
    // Sorted by rounds: 100 + 50 for CCI 500, then 20.
    EXPECT_EQ(tableRows(summary->grd_Primers), (QStringList{"CCI 500=150", "CCI 200=20"}));
    QChart* months = summary->chart_Months->chart();
    auto* axis = qobject_cast<QBarCategoryAxis*>(months->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    // The undated reload comes last, after the months in order.
    EXPECT_EQ(axis->categories(), (QStringList{"2024-12", "2025-01", "No date"}));
}

// The filter typed on the Reloads page is what the Summary counts; a filter typed while the
// Summary is hidden is counted once it is shown, not at each key.
TEST_F(SummaryPageTest, FollowsTheFilterAndCountsWhenShown) {
    open();
    reloads->vstReloads->setFocus();
    // Ctrl+Tab in the list has to reach the tab widget and bring up the Summary.
    QTest::keyClick(reloads->vstReloads, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    EXPECT_EQ(summary->Usage().rounds, 170);

    // Sent to whatever has the focus after the switch, so it also checks that the Summary page
    // lets the key through.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return pages->currentWidget() != summary; }));
    // Typed in capitals to show that the filter ignores case: it must match "9mm Luger".
    QTest::keyClicks(reloads->edt_Filter, "9MM");
    QApplication::processEvents();
    EXPECT_TRUE(summary->IsStale());
    // The old total stays while the page is hidden; only the stale mark has changed.
    EXPECT_EQ(summary->Usage().rounds, 170);

    QTest::keyClick(reloads->edt_Filter, Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    // The two 9mm reloads, 100 + 50 rounds.
    EXPECT_EQ(summary->lbl_Totals->text(), "150 rounds in 2 reloads");
    EXPECT_EQ(tableRows(summary->grd_Calibers), QStringList{"9mm Luger=150"});
    EXPECT_EQ(tableRows(summary->grd_Powders), QStringList{"Winchester 231=647.50=0.09"});

    // A filter applied while the Summary is on the screen is counted without a tab switch.
    reloads->edt_Filter->setText(QStringLiteral("varget"));
    ASSERT_TRUE(WaitFor([&] { return !summary->IsStale(); }));
    // Only the Varget reload passes the filter, with its 20 rounds.
    EXPECT_EQ(tableRows(summary->grd_Primers), QStringList{"CCI 200=20"});
}

TEST_F(SummaryPageTest, F5OnTheSummaryFetchesTheReloadsAgain) {
    open();
    pages->setCurrentWidget(summary);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    const int before = service->lists;
    // Added behind the window's back, so it can appear only through a new fetch.
    service->add(day(2025, 3, 1), ".223 Rem", "Hodgdon Varget", "25", "CCI 400", 1000);
    QTest::keyClick(form.get(), Qt::Key_F5);
    // Read straight after the key, so the fetch has to happen during the key press, and only once.
    EXPECT_EQ(service->lists, before + 1);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    // 1000 rounds move the new caliber above the 150 of 9mm Luger.
    EXPECT_EQ(tableRows(summary->grd_Calibers).value(0), ".223 Rem=1000");
    // 25 * 1000 = 25000 grains and the 890 from before make 25890. At 7000 grains to the pound
    // that is 3.698, shown as 3.70.
    EXPECT_EQ(tableRows(summary->grd_Powders).value(0), "Hodgdon Varget=25890.00=3.70");
    EXPECT_EQ(pages->currentWidget(), summary);
}

TEST_F(SummaryPageTest, TheChartsFollowTheLightOrDarkPalette) {
    open();
    pages->setCurrentWidget(summary);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    EXPECT_EQ(summary->chart_Powders->chart()->theme(), QChart::ChartThemeLight);
    {
        // The dark palette lasts until the end of this block, so the check after it sees the
        // charts turn back.
        AppPalette dark(DarkPalette());
        // Waits, because the charts may take up the new palette only when events are processed.
        EXPECT_TRUE(WaitFor([&] { return chartTheme() == QChart::ChartThemeDark; }));
        EXPECT_EQ(summary->chart_Months->chart()->backgroundBrush().color(),
                  DarkPalette().color(QPalette::Base));
    }
    EXPECT_TRUE(WaitFor([&] { return chartTheme() == QChart::ChartThemeLight; }));
}

TEST_F(SummaryPageTest, LongNamesAreElidedOnTheAxisAndWholeInTheTable) {
    const char* longName = "Vihtavuori N140 from the 2019 lot bought at the club's winter sale";
    // 4 * 1000 = 4000 grains, more than the 890 of Varget, so the long name is sure to lead the
    // table and the chart.
    service->add(day(2025, 1, 5), "9mm Luger", longName, "4", "CCI 500", 1000);
    // Empty names must get a label of their own. One round of 4 grains is far below a hundredth of
    // a pound, hence 0.00.
    service->add(day(2025, 1, 6), "9mm Luger", "", "4", "", 1);
    open();
    pages->setCurrentWidget(summary);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    EXPECT_EQ(tableRows(summary->grd_Powders).value(0),
              QString::fromUtf8(longName) + "=4000.00=0.57");
    EXPECT_TRUE(tableRows(summary->grd_Powders).contains("No powder=4.00=0.00"));
    EXPECT_TRUE(tableRows(summary->grd_Primers).contains("No primer=1"));
    // The powder names stand on the vertical axis, as the bars lie on their side.
    auto* axis = qobject_cast<QBarCategoryAxis*>(
        summary->chart_Powders->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(axis, nullptr);
    // The largest is drawn on top, the last category.
    const QString shown = axis->categories().constLast();
    // The label ends in the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without the ellipsis, what is left must be the beginning of the full name.
    EXPECT_TRUE(QString::fromUtf8(longName).startsWith(shown.chopped(1)));
}

// The pictures under docs/screenshots; taken only when CARTWELL_SCREENSHOTS names a folder.
class SummaryScreenshots : public SummaryPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SummaryScreenshots, SummaryPage) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << kNoScreenshotFolder;
    }
    // Replaces the fixture's three records, which has to happen before open() fetches the list.
    service->records = GenerateReloads(300, 7);
    // Set before the window is built, so it is drawn in this palette from the start, and kept
    // until the picture is taken.
    AppPalette palette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
    open();
    form->resize(1400, 900);
    pages->setCurrentWidget(summary);
    ASSERT_TRUE(WaitFor([&] { return summaryShownAndCounted(); }));
    QApplication::processEvents();
    const QString file = themedScreenshotFile(folder, "summary_page", GetParam());
    EXPECT_TRUE(form->grab().save(file));
}

// The parameter chooses the palette, false for light and true for dark, and also names the test.
INSTANTIATE_TEST_SUITE_P(Themes, SummaryScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace cartwell::test

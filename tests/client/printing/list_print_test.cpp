/*
 * Tests how the reload list gets onto paper: the division of the page width among columns, the
 * pages written to a PDF, and the preview opened from the menu. The page tests filter, sort and
 * rearrange the list on screen, take a TListPrint from it, and lay that out with TListPages for a
 * given printer. The PDF is read back as text and compared with rows worked out from the IDs
 * alone. The preview is modal, so its checks are armed before the action that opens it.
 */
#include "client/printing/list_print.h"
#include "client/printing/printing_test_support.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>

namespace cartwell::test {
namespace {

struct FitCase {
    const char* name;
    std::vector<qreal> wanted;
    qreal available;
    std::vector<qreal> expected;
};

// Narrow columns keep their width, wide ones share what is left; nothing grows.
TEST(FitColumnWidths, ShrinksOnlyTheWideColumnsToThePage) {
    // Worked through for "two wide share": an equal share of 100 is 33.3, so the column of 10
    // keeps its width, and the remaining 90 is split into 45 and 45. In "freed share cascades" the
    // share is 30: the first column fits exactly, and the other three divide the remaining 90, so
    // even the column that wanted 34 gets 30.
    const FitCase cases[] = {
        {"all fit", {10, 20, 30}, 100, {10, 20, 30}},
        {"exactly fit", {50, 50}, 100, {50, 50}},
        {"one wide", {10, 10, 200}, 100, {10, 10, 80}},
        {"two wide share", {10, 100, 200}, 100, {10, 45, 45}},
        {"freed share cascades", {30, 34, 100, 100}, 120, {30, 30, 30, 30}},
        {"all wide", {60, 70, 80}, 90, {30, 30, 30}},
        {"no columns", {}, 100, {}},
    };
    for (const FitCase& c : cases) {
        const std::vector<qreal> fitted = FitColumnWidths(c.wanted, c.available);
        // Checked first, because the loop indexes both vectors by the length of one.
        ASSERT_EQ(fitted.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            EXPECT_NEAR(fitted[i], c.expected[i], 1e-9) << c.name << " column " << i;
        }
    }
}

// 200 reloads; the even ones have the powder the filter looks for, and their calibers sort in
// the opposite order of their IDs.
class ListPrintTest : public PrintingPageTest {
protected:
    void SetUp() override {
        // Comes first, since the service filled below is set up by the base class.
        PrintingPageTest::SetUp();
        if (!HaveTool("pdftotext")) {
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        }
        for (TID id = 1; id <= 200; ++id) {
            TOrmReload& reload = service->add(id, caliberOf(id));
            reload.Powder = id % 2 == 0 ? "Varget" : "H4350";
            // A marker that must not turn up in the PDF once the Notes column is hidden.
            reload.Notes = "SECRETNOTE";
        }
        open();
    }

    // IDs 1 to 200 give CAL-999 down to CAL-800. All numbers have three digits, so sorting them as
    // text gives the same order as sorting them as numbers.
    static std::string caliberOf(TID id) { return "CAL-" + std::to_string(1000 - id); }

    // Filtered to the even reloads, sorted by caliber, Caliber moved first, Notes hidden.
    void arrangeList() {
        QTest::keyClicks(page->edt_Filter, QStringLiteral("Varget"));
        TListHeader* header = page->vstReloads->Header();
        // moveSection() takes visual positions, so the column's logical index is translated first;
        // hideSection() below takes the logical index itself.
        header->moveSection(header->visualIndex(columnOf("Caliber")), 0);
        header->hideSection(columnOf("Notes"));
        ClickHeader(header, columnOf("Caliber"));
        // Half of the 200 reloads have the powder, so 100 rows show that the filter has taken
        // effect.
        ASSERT_EQ(page->vstReloads->ListModel()->rowCount(), 100);
    }

    QString pdf = QString::fromStdString((files.path() / "reloads.pdf").string());
};

TEST_F(ListPrintTest, PdfHoldsTheShownRowsInOrderUnderTheHeaderOnEveryPage) {
    arrangeList();
    // The time is passed in, so the "Printed" line can be compared with a fixed text.
    const TListPrint print =
        TakeListPrint(*page->vstReloads, QStringLiteral("Reloads"), page->edt_Filter->text(),
                      QDateTime(QDate(2026, 12, 24), QTime(9, 30)));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Set before TListPages is built, because the page's shape decides how many rows fit on it.
    printer.setPageOrientation(QPageLayout::Landscape);
    TListPages pages(print, printer);
    // With three pages or more, the header and the numbering are checked on a first, a middle and
    // a last page.
    ASSERT_GE(pages.PageCount(), 3);
    ASSERT_EQ(pages.Paint(), pages.PageCount());

    const QStringList text = PdfPages(pdf);
    ASSERT_EQ(text.size(), pages.PageCount());
    EXPECT_TRUE(text[0].contains(QStringLiteral("Reloads \u2014 filter \u201CVarget\u201D")))
        << text[0].toStdString();
    EXPECT_TRUE(text[0].contains(QStringLiteral("Printed 2026-12-24 09:30")));
    QStringList printed;
    for (int p = 0; p < text.size(); ++p) {
        const QString& page = text[p];
        EXPECT_TRUE(page.contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(text.size())));
        // The header in the order on screen, the moved Caliber first (a header wider than its
        // column's content may be elided).
        const QRegularExpression header(
            QStringLiteral("Caliber +ID +Reload.{0,6} +Reloader +User +Powder"));
        EXPECT_TRUE(header.match(page).hasMatch()) << "page " << p + 1;
        EXPECT_FALSE(page.contains(QStringLiteral("Notes"))) << "page " << p + 1;
        EXPECT_FALSE(page.contains(QStringLiteral("SECRETNOTE"))) << "page " << p + 1;
        const QRegularExpression row(QStringLiteral("CAL-\\d+"));
        // Rows are collected across all pages in reading order, so the comparison at the end also
        // catches a row that is lost, repeated or out of place at a page break.
        for (const auto& match : row.globalMatch(page)) {
            printed.push_back(match.captured());
        }
    }
    QStringList expected;
    // Ascending calibers mean descending IDs: ID 200 is CAL-800 and comes first, ID 2 is CAL-998
    // and comes last.
    for (TID id = 200; id >= 2; id -= 2) {
        expected.push_back(QString::fromStdString(caliberOf(id)));
    }
    EXPECT_EQ(printed, expected);
}

// A page range paints only those pages, numbered as in the whole printout.
TEST_F(ListPrintTest, PageRangeKeepsTheWholeNumbering) {
    arrangeList();
    const TListPrint print = TakeListPrint(*page->vstReloads, QStringLiteral("Reloads"), QString(),
                                           QDateTime::currentDateTime());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    TListPages pages(print, printer);
    // Paint returns the number of pages it painted, here 1, while PageCount() still gives the
    // whole printout.
    ASSERT_EQ(pages.Paint(2, 2), 1);
    const QStringList text = PdfPages(pdf);
    ASSERT_EQ(text.size(), 1);
    EXPECT_TRUE(text[0].contains(QStringLiteral("Page 2 of %1").arg(pages.PageCount())));
    // Only even IDs are shown, so each row lowers the ID by 2. With 40 rows to a page, page 1
    // would end at ID 122, and page 2 would start at 200 - 80 = 120, which is CAL-880.
    const QString firstOfPage2 =
        QString::fromStdString(caliberOf(200 - 2 * static_cast<TID>(pages.RowsPerPage())));
    EXPECT_TRUE(text[0].contains(firstOfPage2)) << text[0].toStdString();
    // ID 200 is the first row of page 1, so its caliber must be absent here.
    EXPECT_FALSE(text[0].contains(QString::fromStdString(caliberOf(200))));
}

// The File menu entry opens the preview in landscape over every page of the shown rows.
TEST_F(ListPrintTest, FileMenuEntryPreviewsEveryPageInLandscape) {
    arrangeList();
    QAction* entry = action("act_PrintReloads");
    ASSERT_NE(entry, nullptr);
    const QList<QAction*> entries = fileMenu->actions();
    // One other action stands between this entry and the separator before Exit.
    EXPECT_EQ(entries.indexOf(entry) + 2, entries.indexOf(exitSeparator));
    EXPECT_EQ(entry->text(), QStringLiteral("&Print Reloads..."));

    int previewPages = 0;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    // trigger() below blocks while the preview is open. The first function tells when the preview
    // has pages; the second then copies out what the test needs and rejects the dialog, which lets
    // trigger() return.
    WhenReady(
        [] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            return preview != nullptr &&
                   preview->findChild<QPrintPreviewWidget*>()->pageCount() > 0;
        },
        [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            previewPages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
            orientation = preview->printer()->pageLayout().orientation();
            preview->reject();
        });
    entry->trigger();
    EXPECT_EQ(orientation, QPageLayout::Landscape);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    const TListPrint print =
        TakeListPrint(*page->vstReloads, QString(), QString(), QDateTime::currentDateTime());
    // The expected count comes from a second layout with the same orientation and rows. Title and
    // filter are left empty there, as only the number of pages is compared.
    EXPECT_EQ(previewPages, TListPages(print, printer).PageCount());
    EXPECT_GE(previewPages, 3);
}

// The preview holds what it is given in memory: past 200 pages it shows the first 200 and says
// so, numbered as in the whole printout.
TEST_F(PrintingPageTest, PreviewOfAVeryLongListShowsTheFirstPagesAndSaysSo) {
    // 12000 rows fill more than 200 pages as long as fewer than 60 fit on one; the assertion on
    // pageCount below confirms it.
    for (TID id = 1; id <= 12000; ++id) {
        service->add(id, "C");
    }
    open();
    int previewPages = 0;
    QString title;
    // The wait is given 20 seconds here, as the list is long and the preview has many pages to
    // paint.
    WhenReady(
        [] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            return preview != nullptr &&
                   preview->findChild<QPrintPreviewWidget*>()->pageCount() > 0;
        },
        [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            previewPages = preview->findChild<QPrintPreviewWidget*>()->pageCount();
            title = preview->windowTitle();
            preview->reject();
        },
        20s);
    action("act_PrintReloads")->trigger();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    const TListPrint print =
        TakeListPrint(*page->vstReloads, QString(), QString(), QDateTime::currentDateTime());
    const int pageCount = TListPages(print, printer).PageCount();
    ASSERT_GT(pageCount, 200);
    EXPECT_EQ(previewPages, 200);
    // The title names the full page count, although the preview itself stops at 200.
    EXPECT_EQ(title, QStringLiteral("Print Reloads (the preview shows the first 200 of %1 pages)")
                         .arg(pageCount));
}

} // namespace
} // namespace cartwell::test

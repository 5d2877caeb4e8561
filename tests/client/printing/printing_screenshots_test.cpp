/*
 * Takes pictures of the print preview, the label dialog and two printed pages, and writes them as
 * PNG files to a chosen folder. Windows are reached through the page the base fixture opens: a
 * handler is queued first, then a menu action opens the window, and the handler grabs and closes
 * it. Printed pages are painted through QPrinter into a PDF in the temporary directory, which
 * pdftoppm turns into a PNG. The test runs once with the dark palette and once with the light one,
 * and the light run also makes the printed pages.
 */
#include "client/common/theme.h"
#include "client/printing/box_label.h"
#include "client/printing/label_dialog.h"
#include "client/printing/list_print.h"
#include "client/printing/printing_test_support.h"
#include "client/screenshot_test_support.h"
#include "support/reload_generator.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QStyle>

namespace cartwell::test {
namespace {

// The pictures under docs/screenshots; taken only when CARTWELL_SCREENSHOTS names the folder
// to write them to. The printed pages look the same in either theme and are taken once.
class PrintingScreenshots : public PrintingPageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The folder is checked before the base SetUp, so a skipped run replaces no service.
        // GoogleTest still calls TearDown after a skip, where resetting the unopened page does
        // nothing.
        folder_ = screenshotFolder();
        if (folder_.isEmpty()) {
            GTEST_SKIP() << kNoScreenshotFolder;
        }
        PrintingPageTest::SetUp();
        service->records = GenerateReloads(120, 7);
    }
    QString themed(const char* name) const {
        return themedScreenshotFile(folder_, name, GetParam());
    }
    // The PDF's first page as a PNG in the folder.
    void savePage(const QString& pdf, const char* name) {
        if (!HaveTool("pdftoppm")) {
            ADD_FAILURE() << "pdftoppm (poppler-utils) is not installed";
            return;
        }
        const QString prefix = QString::fromStdString((files.path() / name).string());
        // With -singlefile pdftoppm converts one page and adds just .png to the prefix, so
        // print_page becomes print_page.png without a page number.
        ASSERT_TRUE(RunTool("pdftoppm",
                            {QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-png"),
                             QStringLiteral("-singlefile"), pdf, prefix}));
        const QString target =
            folder_ + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
        // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first; on a
        // first run there is nothing to remove and the result does not matter.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(prefix + QStringLiteral(".png"), target));
    }

    QString folder_;
};

TEST_P(PrintingScreenshots, PreviewAndLabelDialog) {
    AppPalette palette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
    open();
    QTest::keyClicks(page->edt_Filter, QStringLiteral("Win"));

    WhenReady(
        [] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            // The window can be active before its pages are laid out; waiting for a page count
            // above zero keeps an empty preview out of the picture.
            return preview != nullptr &&
                   preview->findChild<QPrintPreviewWidget*>()->pageCount() > 0;
        },
        [this] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            preview->resize(1100, 760);
            // Lets the new size reach the layout before the window is grabbed.
            QApplication::processEvents();
            EXPECT_TRUE(preview->grab().save(themed("print_preview")));
            preview->reject();
        });
    action("act_PrintReloads")->trigger();

    page->vstReloads->SelectRow(2);
    AnswerNext<TLabelDialog>([this](TLabelDialog* dialog) {
        dialog->cmb_LabelSize->setCurrentIndex(1);
        EXPECT_TRUE(dialog->grab().save(themed("label_dialog")));
        dialog->btn_Cancel->click();
    });
    action("act_PrintLabelsPopup")->trigger();

    if (GetParam()) {
        return;
    }
    const QString pagePdf = QString::fromStdString((files.path() / "page.pdf").string());
    {
        const TListPrint print =
            TakeListPrint(*page->vstReloads, QStringLiteral("Reloads"), page->edt_Filter->text(),
                          QDateTime::currentDateTime());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pagePdf);
        printer.setPageOrientation(QPageLayout::Landscape);
        TListPages(print, printer).Paint(1, 1);
    }
    savePage(pagePdf, "print_page");

    const QString sheetPdf = QString::fromStdString((files.path() / "sheet.pdf").string());
    {
        std::vector<TBoxLabel> labels;
        for (std::size_t r = 0; r < 24; ++r) {
            // Reloads() is indexed without a check, so at least 24 records must be loaded here.
            labels.push_back(BoxLabelOf(*page->Reloads()[r]));
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(sheetPdf);
        SetUpLabelPrinter(printer, LabelSizes()[3]);
        PaintBoxLabels(printer, LabelSizes()[3], labels);
    }
    savePage(sheetPdf, "label_sheet");
}

INSTANTIATE_TEST_SUITE_P(Themes, PrintingScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace cartwell::test

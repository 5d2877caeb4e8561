/*
 * Checks box labels from the reload's data to the painted result: the text for the QR code, whole
 * PDF pages, and the blank margin of a label painted into an image. The tests share one sample
 * reload and vary its ID, caliber and a few long values. The PDF test runs once per stock in
 * LabelSizes(), reads its own output back with command-line tools, and is skipped where one of
 * them is missing. The margin test loops over the same stocks and looks at pixels, so it needs no
 * tools.
 */
#include "client/printing/box_label.h"
#include "client/printing/printing_test_support.h"
#include "core/time_log.h"

#include <algorithm>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace cartwell::test {
namespace {

TOrmReload reloadOf(TID id, const std::string& caliber) {
    TOrmReload reload;
    reload.ID = id;
    reload.Caliber = caliber;
    reload.Powder = "Varget";
    // The scaled value has four decimals: 425000 stands for 42.5, which the label shows as "42.5
    // gr".
    reload.Grains = Currency::FromScaled(425000);
    reload.Bullet = "168 SMK";
    reload.Primer = "CCI BR2";
    reload.ShellCase = "Lapua";
    reload.COL = "2.800";
    reload.ReloadDate = PartsToTimeLog({2026, 11, 3, 0, 0, 0});
    reload.Reloader = "Joe Smith";
    reload.EndUser = "Ann Lee";
    reload.Quantity = 50;
    return reload;
}

struct QrTextCase {
    const char* name;
    TID id;
    std::string caliber;
    std::string expected;
};

// The code holds the ID and the caliber, the caliber cut short on a whole character.
TEST(BoxLabelQrText, IdAndCaliberCutOnAWholeCharacter) {
    // The limit is 40 bytes of caliber, not counting the text before it. With 39 letters in front,
    // "é" would end at byte 41 and is dropped whole; with 38 it ends at byte 40 and stays, and
    // only the "z" goes. An empty caliber leaves no trailing space.
    const std::string forty(40, 'x');
    const QrTextCase cases[] = {
        {"plain", 1234, ".308 Win", "Cartwell reload 1234 .308 Win"},
        {"no caliber", 7, "", "Cartwell reload 7"},
        {"long caliber", 8, forty + "TAIL", "Cartwell reload 8 " + forty},
        // "é" is two bytes; its first one would be byte 40.
        {"cut inside a character", 9, std::string(39, 'y') + "\xC3\xA9z",
         "Cartwell reload 9 " + std::string(39, 'y')},
        {"cut after a character", 10, std::string(38, 'y') + "\xC3\xA9z",
         "Cartwell reload 10 " + std::string(38, 'y') + "\xC3\xA9"},
    };
    for (const QrTextCase& c : cases) {
        EXPECT_EQ(BoxLabelQrText(reloadOf(c.id, c.caliber)), c.expected) << c.name;
    }
}

// Every stock: the text layer holds each label's fields, and each QR code scans back to its
// reload's text.
class BoxLabelPdfTest : public ::testing::TestWithParam<std::size_t> {
protected:
    // A skip in SetUp() also keeps the test body from running, so the body can rely on all three
    // tools.
    void SetUp() override {
        for (const char* tool : {"pdftotext", "pdftoppm", "zbarimg"}) {
            if (!HaveTool(tool)) {
                GTEST_SKIP() << tool << " (poppler-utils, zbar-tools) is not installed";
            }
        }
    }
    // Holds the PDF and the page images. The fixture is built anew for each stock, so the search
    // for page images does not pick up those of another stock.
    TempDir dir;
};

TEST_P(BoxLabelPdfTest, FieldsInTheTextAndTheCodeScansBack) {
    // The parameter is an index into LabelSizes(), not the size itself.
    const TLabelSize& size = LabelSizes()[GetParam()];
    std::vector<TBoxLabel> labels;
    std::vector<std::string> codes;
    // Two labels: a single-label stock prints two pages, a sheet both on one.
    for (const auto& [id, caliber] : {std::pair<TID, const char*>{1234, ".308 Win"},
                                      std::pair<TID, const char*>{56, "6.5 CM"}}) {
        labels.push_back(BoxLabelOf(reloadOf(id, caliber)));
        // The expected code comes from the label itself, so this test covers painting and
        // scanning; the wording is covered by the BoxLabelQrText test.
        codes.push_back(labels.back().QrText);
    }
    const QString pdf = QString::fromStdString((dir.path() / "labels.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The page setup has to be in place before painting starts, as the first page takes its size
    // from it.
    SetUpLabelPrinter(printer, size);
    const int expectedPages = size.PerPage() == 1 ? 2 : 1;
    ASSERT_EQ(PaintBoxLabels(printer, size, labels), expectedPages);

    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), expectedPages);
    const QString text = pages.join(QLatin1Char('\n'));
    for (const char* field :
         {".308 Win", "6.5 CM", "Powder: Varget", "Charge: 42.5 gr", "Bullet: 168 SMK",
          "Primer: CCI BR2", "Case: Lapua", "C.O.L.: 2.800", "Date: 2026-11-03",
          "Reloader: Joe Smith", "End user: Ann Lee", "Quantity: 50", "ID: 1234", "ID: 56"}) {
        EXPECT_TRUE(text.contains(QLatin1String(field)))
            << size.Name.toStdString() << ": " << field << "\n"
            << text.toStdString();
    }
    // pdftoppm appends the page number and ".png" to this prefix, which is what the "page*.png"
    // pattern below matches.
    const QString prefix = QString::fromStdString((dir.path() / "page").string());
    ASSERT_TRUE(RunTool("pdftoppm", {QStringLiteral("-r"), QStringLiteral("200"),
                                     QStringLiteral("-png"), pdf, prefix}));
    std::vector<std::string> scanned;
    for (const QString& png : QDir(QString::fromStdString(dir.path().string()))
                                  .entryList({QStringLiteral("page*.png")}, QDir::Files)) {
        const std::optional<QByteArray> out =
            RunTool("zbarimg", {QStringLiteral("--raw"), QStringLiteral("-q"),
                                QString::fromStdString((dir.path() / png.toStdString()).string())});
        ASSERT_TRUE(out);
        // zbarimg prints one code per line, so a sheet with two labels gives two lines. The output
        // ends in a newline, which leaves an empty piece to pass over.
        for (const QString& line : QString::fromUtf8(*out).split(QLatin1Char('\n'))) {
            if (!line.isEmpty()) {
                scanned.push_back(line.toStdString());
            }
        }
    }
    // Codes on one sheet need not be reported in the order they were painted. Sorting both lists
    // removes the order but still shows a code that is missing or read twice.
    std::sort(scanned.begin(), scanned.end());
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(scanned, codes) << size.Name.toStdString();
}

// The range excludes its end, so the parameters are the valid indexes 0 to size() - 1, and a stock
// added to LabelSizes() is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Stocks, BoxLabelPdfTest,
                         ::testing::Range(std::size_t{0}, LabelSizes().size()));

// Values far too long for any label: the letters shrink to the height and are elided at the
// width, so the label's own margin stays blank on every side and on every stock.
TEST(PaintBoxLabel, LongValuesStayInsideTheMargin) {
    TOrmReload reload = reloadOf(987654321, std::string(120, 'W'));
    reload.Powder = std::string(80, 'M');
    reload.Reloader = std::string(80, 'R');
    const TBoxLabel label = BoxLabelOf(reload);
    constexpr qreal dotsPerMm = 8;
    for (const TLabelSize& size : LabelSizes()) {
        // At 8 dots per millimetre a label of 89 by 36 mm becomes an image of 712 by 288 pixels.
        const QSizeF labelPx = size.LabelMm * dotsPerMm;
        QImage image(labelPx.toSize(), QImage::Format_RGB32);
        // A new QImage has undefined content, so without the fill unpainted pixels could count as
        // ink.
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            PaintBoxLabel(painter, QRectF(QPointF(0, 0), labelPx), dotsPerMm, label);
        }
        // Half the 2 mm margin: anti-aliasing may touch the inner edge.
        const int band = static_cast<int>(dotsPerMm);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // On an image 712 pixels wide the band covers x from 0 to 7 and from 704 to 711.
                const bool inBand =
                    x < band || y < band || x >= image.width() - band || y >= image.height() - band;
                // Anything but pure white counts, so even a faint anti-aliased edge in the band
                // fails the test.
                if (inBand && image.pixel(x, y) != qRgb(255, 255, 255)) {
                    ++inked;
                }
            }
        }
        EXPECT_EQ(inked, 0) << size.Name.toStdString();
    }
}

} // namespace
} // namespace cartwell::test

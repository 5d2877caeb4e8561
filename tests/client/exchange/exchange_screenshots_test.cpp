/*
 * Renders the import preview from a small CSV text and saves it as a picture, once in the light
 * palette and once in the dark. The bool parameter picks both the palette and the themed file
 * name. The folder is looked up in SetUp, and without one the test is skipped before any form is
 * built.
 */
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/exchange/reload_import_form.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/screenshot_test_support.h"
#include "core/csv_reader.h"

#include <gtest/gtest.h>
#include <QStyle>
#include <QTest>

namespace cartwell::test {
namespace {

// The pictures under docs/screenshots, light and dark; taken only when CARTWELL_SCREENSHOTS
// names the folder to write them to.
class ExchangeScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        folder_ = screenshotFolder();
        if (folder_.isEmpty()) {
            // The skip returns from SetUp at once, so the resources are not loaded and the test
            // body does not run.
            GTEST_SKIP() << kNoScreenshotFolder;
        }
        EnsureResources();
    }
    QString file(const char* name) const { return themedScreenshotFile(folder_, name, GetParam()); }

    QString folder_;
};

TEST_P(ExchangeScreenshots, ImportPreviewWithABadRow) {
    // Set before the form is made, so the form is built and grabbed in the chosen colours.
    AppPalette palette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
    // Semicolons separate the fields, which lets 42,5 stand unquoted with its decimal comma. The
    // quoted note in deon's row holds a line break, so seven text lines make a header and five
    // rows. Elsa's row has an empty Caliber.
    const CsvTable table = ReadCsv(
        "Reload Date;Reloader;Caliber;Powder;Load (Grains);Bullet;Primer;Case;Quantity;Notes\r\n"
        "2024-03-09;andre;.308 Win;Hodgdon Varget;42,5;Sierra MatchKing 168gr HPBT;CCI 200;"
        "Lapua;50;ladder test step\r\n"
        "2024-03-10;beatrix;9mm Luger;Winchester 231;4,2;FMJ 115gr;CCI 500;Starline;100;\r\n"
        "2024-03-11;carel;.223 Rem;Vihtavuori N140;24 gr;Nosler Ballistic Tip 55gr;CCI 400;"
        "Lapua;20;\r\n"
        "2024-03-12;deon;6.5 Creedmoor;Hodgdon H4350;41,5;Hornady ELD-M 140gr;Federal 210M;"
        "Hornady;25;\"accurate at 300 m,\r\n0.6 MOA\"\r\n"
        "2024-03-31;elsa;;IMR 4064;44;Berger VLD Hunting 168gr;Winchester WLR;Norma;40;\r\n");
    TReloadImportForm form(nullptr, QStringLiteral("/home/andre/Documents/reloads-2024.csv"),
                           table);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.grab().save(file("import_preview")));
}

INSTANTIATE_TEST_SUITE_P(Themes, ExchangeScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace cartwell::test

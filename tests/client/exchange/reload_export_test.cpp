/*
 * Drives the export entry of a reload page over four known reloads and compares the written file
 * byte for byte. SetUp fills the service, publishes it through the global ReloadSvc, then builds
 * and refreshes the page. Each export queues a file choice before triggering the menu action, so
 * the path is ready when the action asks for it. Shown messages are collected globally and cleared
 * around each test, which lets tests count them exactly.
 */
#include "client/common/messages.h"
#include "client/exchange/exchange_test_support.h"
#include "client/exchange/reload_export.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "core/connection.h"
#include "core/format_settings.h"
#include "support/listed_reloads.h"

#include <gtest/gtest.h>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace cartwell::test {
namespace {

// Reloads with the fields the export tests tell apart.
class ExportedReloads final : public ListedReloads {
public:
    // Grains are given in ten-thousandths, so 425000 is 42.5. The id doubles as the day in May
    // 2024, so it must be from 1 to 31.
    void add(TID id, const char* caliber, const char* powder, std::int64_t grainsScaled,
             const char* notes) {
        TOrmReload& reload = ListedReloads::add(id);
        reload.Caliber = caliber;
        reload.Powder = powder;
        reload.Grains = Currency{grainsScaled};
        reload.Notes = notes;
        reload.ReloadDate = PartsToTimeLog({2024, 5, static_cast<int>(id), 0, 0, 0});
    }
};

class ReloadExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        TMessages::ClearShownTexts();
        service->add(1, ".308 Win", "Varget", 425000, "plain");
        service->add(2, "6.5, \"Creedmoor\"", "H4350", 415500, "two\nlines");
        service->add(3, ".223 Rem", "N140", 240000, "");
        service->add(4, "9mm Luger", "Varget", 42000, "pistol");
        ReloadSvc = service;
        page = std::make_unique<ExchangePage>();
        (void)QTest::qWaitForWindowExposed(page->form.get());
        page->form->RefreshData();
    }
    void TearDown() override {
        // The page goes first, while the service it lists from is still published.
        page.reset();
        ReloadSvc.reset();
        TFileChoice::ClearNextChoice();
        TMessages::ClearShownTexts();
        // The format settings are global; a comma left behind by one test would reach the next.
        FormatSettings().DecimalSeparator = ".";
    }

    QHeaderView* header() const { return page->form->vstReloads->Header(); }
    // Gives the logical index, which stays the same when columns are moved or hidden, or -1 for an
    // unknown caption.
    int column(const char* caption) const {
        const auto& columns = page->form->vstReloads->ListModel()->Columns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].Header == QLatin1String(caption)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void clickHeader(const char* caption) {
        const int logical = column(caption);
        // Clicks five pixels inside the section's left edge, at its current place on screen, so
        // moved columns are hit too.
        QTest::mouseClick(
            header()->viewport(), Qt::LeftButton, {},
            QPoint(header()->sectionViewportPosition(logical) + 5, header()->height() / 2));
    }
    void exportTo(const std::filesystem::path& path) {
        TFileChoice::SetNextChoice(PathText(path));
        page->fileEntry("act_ReloadExport")->trigger();
    }

    TempConfig config;
    TempDir dir;
    std::shared_ptr<ExportedReloads> service = std::make_shared<ExportedReloads>();
    std::unique_ptr<ExchangePage> page;
};

// The list as seen: Varget rows only, sorted by Grains, Powder hidden, Caliber moved to the
// front, a comma for decimals on the desktop.
TEST_F(ReloadExportTest, WritesTheListAsShown) {
    // The expected file still has 4.2 and 42.5: the desktop's comma must not reach the CSV.
    FormatSettings().DecimalSeparator = ",";
    for (const char* caption :
         {"Reloader", "User", "Powder", "Bullet", "Primer", "Case", "C.O.L.", "Times Reloaded",
          "Avg Weight", "Quantity", "Created By", "Created On", "Edited By", "Edited On"}) {
        header()->hideSection(column(caption));
    }
    // moveSection takes visual positions, so the logical index is converted first.
    header()->moveSection(header()->visualIndex(column("Caliber")), 0);
    QTest::keyClicks(page->form->edt_Filter, "varget");
    clickHeader("Load (Grains)");
    // The lower-case filter matches Varget in reloads 1 and 4 even though the Powder column is
    // hidden.
    ASSERT_EQ(page->form->vstReloads->model()->rowCount(), 2);

    const std::filesystem::path path = dir.path() / "reloads.csv";
    exportTo(path);
    EXPECT_EQ(FileBytes(path), "Caliber,ID,Reload Date,Load (Grains),Notes\r\n"
                               "9mm Luger,4,2024-05-04,4.2,pistol\r\n"
                               ".308 Win,1,2024-05-01,42.5,plain\r\n");
    EXPECT_TRUE(TMessages::ShownTexts().isEmpty());

    // Shown again after the filter is cleared, quotes and line breaks quoted.
    page->form->btn_FilterClearClick();
    exportTo(path);
    // The order shows that the sort is by number: as text, 24 would come before 4.2. The caliber
    // is quoted for its comma and its inner quotes are doubled; the note keeps its bare \n while
    // rows end in \r\n. An empty note leaves a trailing comma.
    EXPECT_EQ(FileBytes(path), "Caliber,ID,Reload Date,Load (Grains),Notes\r\n"
                               "9mm Luger,4,2024-05-04,4.2,pistol\r\n"
                               ".223 Rem,3,2024-05-03,24,\r\n"
                               "\"6.5, \"\"Creedmoor\"\"\",2,2024-05-02,41.55,\"two\nlines\"\r\n"
                               ".308 Win,1,2024-05-01,42.5,plain\r\n");
}

TEST_F(ReloadExportTest, EveryColumnOfThePageIsExported) {
    EXPECT_EQ(ShownReloadColumns(*page->form).size(),
              page->form->vstReloads->ListModel()->Columns().size());
    const std::filesystem::path path = dir.path() / "all.csv";
    exportTo(path);
    // The first 50 bytes all fall within the header row, so the reloads themselves do not matter
    // here.
    EXPECT_EQ(FileBytes(path).substr(0, 50), "ID,Reload Date,Reloader,User,Caliber,Powder,Load (");
}

TEST_F(ReloadExportTest, TheEntriesAreInTheFileMenuAndThePopup) {
    QAction* entry = page->fileEntry("act_ReloadExport");
    ASSERT_NE(entry, nullptr);
    // The popup must hold the very same action object as the File menu, not a second one with the
    // same name.
    EXPECT_TRUE(page->form->pum_Reloads->actions().contains(entry));
    ASSERT_NE(page->fileEntry("act_ReloadImport"), nullptr);
    // Both before the separator above Exit.
    const QList<QAction*> entries = page->fileMenu.actions();
    EXPECT_LT(entries.indexOf(page->fileEntry("act_ReloadImport")),
              entries.indexOf(page->fileMenuEnd));
}

TEST_F(ReloadExportTest, AFailedExportSaysSoAndCancelWritesNothing) {
    const std::filesystem::path missing = dir.path() / "no such folder" / "reloads.csv";
    // Queued before the export, so the failure message is answered without a user.
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    exportTo(missing);
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    // Just the start is compared, because the reason after the colon depends on the system.
    EXPECT_TRUE(TMessages::ShownTexts()[0].startsWith(
        QStringLiteral("The reloads could not be exported to %1: ").arg(PathText(missing))))
        << TMessages::ShownTexts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A null string stands for a cancelled file choice.
    TFileChoice::SetNextChoice(QString());
    page->fileEntry("act_ReloadExport")->trigger();
    // Counts what is in the folder. Zero also shows that the failed export above did not create
    // the absent subfolder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              0);
    // Still the one message from the failure, so cancelling added none.
    EXPECT_EQ(TMessages::ShownTexts().size(), 1);
}

} // namespace
} // namespace cartwell::test

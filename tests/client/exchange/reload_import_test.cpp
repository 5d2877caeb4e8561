/*
 * Drives the reload import from its menu entry to the stored result against a running reference
 * server. The fixture signs in and builds the page; importFile then queues the answers to the
 * windows before it triggers the action, because the action runs through the dialogs before it
 * returns. The checks look at the message texts, the records read back through ReloadSvc and the
 * rows in the page's grid. Where a row has to be refused or the connection has to fail, the test
 * swaps ReloadSvc for a wrapper before importing.
 */
#include "client/common/messages.h"
#include "client/exchange/exchange_test_support.h"
#include "client/exchange/reload_import.h"
#include "client/exchange/reload_import_form.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "core/connection.h"
#include "core/password_hash.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace cartwell::test {
namespace {

// The reference server's service, refusing to create the reloads of one caliber.
class RefusingOneCaliber : public IReloadService {
public:
    RefusingOneCaliber(std::shared_ptr<IReloadService> inner, std::string caliber)
        : inner_(std::move(inner)), caliber_(std::move(caliber)) {}

    bool ListReloads(TOrmReloadObjArray& Data) override { return inner_->ListReloads(Data); }
    std::int64_t CreateReload(const TOrmReload& Data) override {
        // An ID of 0 stands for a refusal, which the import counts under "Refused by the server".
        // The inner service is not asked, so nothing is stored for that row.
        return Data.Caliber == caliber_ ? 0 : inner_->CreateReload(Data);
    }
    // The calls from here on go straight through, so what a test lists afterwards is what the
    // server holds.
    bool ReadReload(std::int64_t aID, TOrmReload& Data) override {
        return inner_->ReadReload(aID, Data);
    }
    bool UpdateReload(const TOrmReload& Data) override { return inner_->UpdateReload(Data); }
    bool DeleteReload(const TOrmReload& Data) override { return inner_->DeleteReload(Data); }
    bool FetchReloaders(TRawUtf8DynArray& Data) override { return inner_->FetchReloaders(Data); }
    bool FetchUsers(TRawUtf8DynArray& Data) override { return inner_->FetchUsers(Data); }
    bool FetchCalibers(TRawUtf8DynArray& Data) override { return inner_->FetchCalibers(Data); }
    bool FetchPowders(TRawUtf8DynArray& Data) override { return inner_->FetchPowders(Data); }
    bool FetchBullets(TRawUtf8DynArray& Data) override { return inner_->FetchBullets(Data); }
    bool FetchPrimers(TRawUtf8DynArray& Data) override { return inner_->FetchPrimers(Data); }
    bool FetchCases(TRawUtf8DynArray& Data) override { return inner_->FetchCases(Data); }
    bool FetchCOLs(TRawUtf8DynArray& Data) override { return inner_->FetchCOLs(Data); }
    bool FetchWeights(TRawUtf8DynArray& Data) override { return inner_->FetchWeights(Data); }

private:
    // Keeps the original service alive once ReloadSvc points at this wrapper instead.
    std::shared_ptr<IReloadService> inner_;
    std::string caliber_;
};

// A spreadsheet's export from a comma-decimal desktop: semicolons, a BOM, a note over two
// lines, a bad number on line 5 and a row without a caliber on line 6.
const std::string kSpreadsheet =
    "\xEF\xBB\xBF"
    "caliber;LOAD (GRAINS);Reload Date;Quantity;Powder;notes;ID\r\n"
    ".308 Win;42,5;2024-03-09;50;Varget;\"first\r\nsecond\";99\r\n"
    "9mm Luger;4,2;2024-03-10 14:30;100;N320;;98\r\n"
    ".223 Rem;24 gr;2024-03-11;20;N140;;97\r\n"
    ";25;2024-03-12;20;N140;;96\r\n"
    ";;;;;;\r\n"
    "6.5 Creedmoor;41,55;2024-03-13;2147483647;H4350;\"say \"\"hi\"\"\";95\r\n";

// Sorted, so a comparison does not depend on the order in which the records are listed. Duplicates
// are kept and would show as an extra entry.
std::vector<std::string> calibersOf(const TOrmReloadObjArray& reloads) {
    std::vector<std::string> calibers;
    for (const auto& reload : reloads) {
        calibers.push_back(reload->Caliber);
    }
    std::sort(calibers.begin(), calibers.end());
    return calibers;
}

// Reads the display role, so numbers and dates are compared as the text the user sees.
QString cell(QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

class ReloadImportTest : public ::testing::Test {
protected:
    // The user is looked up over the connection, so connecting comes first, and the page is built
    // with the user signed in. A failed ASSERT here skips the test body but not TearDown, which
    // then finds page still null; reset() accepts that.
    void SetUp() override {
        EnsureResources();
        TMessages::ClearShownTexts();
        ASSERT_TRUE(ConnectToServer());
        ASSERT_TRUE(UserSvc->GetUser("admin", PasswordHash("admin", "s3cret-Pass"), *CurrentUser));
        page = std::make_unique<ExchangePage>();
        (void)QTest::qWaitForWindowExposed(page->form.get());
        page->form->RefreshData();
    }
    void TearDown() override {
        // The page goes while the server is still up. The observer and the file choice live
        // outside the fixture and would otherwise carry over into the next test.
        page.reset();
        SetImportProgressObserver({});
        TFileChoice::ClearNextChoice();
        TMessages::ClearShownTexts();
        CancelPendingAnswers();
    }

    // Chooses the file and runs the import; `preview` answers the preview dialog.
    void importFile(const std::string& bytes,
                    std::function<void(TReloadImportForm*)> preview = {}) {
        const std::filesystem::path path = dir.path() / "import.csv";
        WriteFileBytes(path, bytes);
        TFileChoice::SetNextChoice(PathText(path));
        // Without a preview answer the caller expects the file to be turned down with a message
        // before any preview opens.
        if (preview) {
            AnswerNext<TReloadImportForm>(preview);
        }
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        page->fileEntry("act_ReloadImport")->trigger();
    }

    // Reads through ReloadSvc, and so through a test's wrapper if one is installed. EXPECT is used
    // because ASSERT needs a function that returns void.
    TOrmReloadObjArray stored() const {
        TOrmReloadObjArray reloads;
        EXPECT_TRUE(ReloadSvc->ListReloads(reloads));
        return reloads;
    }

    // Members are destroyed in reverse order, so the server and the temporary folders outlive the
    // page.
    ClientEnvironment env;
    TempConfig config;
    TempDir dir;
    std::unique_ptr<ExchangePage> page;
};

TEST_F(ReloadImportTest, ThePreviewShowsTheRowsAsStoredAndTheBadOnesWithLineAndReason) {
    bool seen = false;
    importFile(kSpreadsheet, [&](TReloadImportForm* form) {
        // Shows that the preview opened at all; without it, the checks in this callback could be
        // skipped unnoticed.
        seen = true;
        // Headers are matched whatever their case, and a field with no header in the file, such as
        // the bullet, stays at "(none)".
        EXPECT_EQ(FindChild<QComboBox>(form, "cb_Caliber")->currentText(), "caliber");
        EXPECT_EQ(FindChild<QComboBox>(form, "cb_Grains")->currentText(), "LOAD (GRAINS)");
        EXPECT_EQ(FindChild<QComboBox>(form, "cb_Bullet")->currentText(), "(none)");
        EXPECT_TRUE(form->lbl_File->text().endsWith("fields separated by semicolons"));

        QTableView* problems = form->grd_Problems;
        ASSERT_EQ(problems->model()->rowCount(), 2);
        EXPECT_EQ(cell(problems, 0, 0), "5"); // the note before spans two lines
        EXPECT_EQ(cell(problems, 0, 1), "bad number in Load (Grains): \"24 gr\"");
        EXPECT_EQ(cell(problems, 1, 0), "6");
        EXPECT_EQ(cell(problems, 1, 1), "missing caliber");

        QTableView* preview = form->grd_Preview;
        ASSERT_EQ(preview->model()->rowCount(), 3);
        EXPECT_EQ(cell(preview, 0, 0), "2"); // the line
        EXPECT_EQ(cell(preview, 0, 1), "2024-03-09");
        EXPECT_EQ(cell(preview, 0, 4), ".308 Win");
        // Written as 42,5 in the file; the comma is read as the decimal mark and shown as a point.
        EXPECT_EQ(cell(preview, 0, 6), "42.5");
        EXPECT_EQ(cell(preview, 2, 0), "8");
        // The largest signed 32-bit number, so the top of that range is still accepted.
        EXPECT_EQ(cell(preview, 2, 13), "2147483647");
        EXPECT_EQ(form->lbl_Counts->text(), "3 rows can be imported, 2 cannot be read.");

        // Without the amount's column the row with the bad amount can be read.
        QComboBox* grains = FindChild<QComboBox>(form, "cb_Grains");
        grains->setFocus();
        QTest::keyClick(grains, Qt::Key_Home);
        EXPECT_EQ(grains->currentText(), "(none)");
        EXPECT_EQ(problems->model()->rowCount(), 1);
        EXPECT_EQ(form->lbl_Counts->text(), "4 rows can be imported, 1 cannot be read.");
        // The button does not use Escape itself, so the key reaches the dialog and rejects it.
        // Nothing may be stored after that.
        QTest::keyClick(form->btn_Cancel, Qt::Key_Escape);
    });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(stored().empty());
}

TEST_F(ReloadImportTest, CreatesTheGoodRowsAndSaysWhatBecameOfEachRow) {
    ReloadSvc = std::make_shared<RefusingOneCaliber>(ReloadSvc, "9mm Luger");
    importFile(kSpreadsheet,
               [](TReloadImportForm* form) { QTest::mouseClick(form->btn_Ok, Qt::LeftButton); });
    EXPECT_EQ(TMessages::ShownTexts(),
              QStringList{"The import is finished.\nCreated: 2\nSkipped (cannot be read): 2\n"
                          "Refused by the server: 1"});

    const TOrmReloadObjArray reloads = stored();
    EXPECT_EQ(calibersOf(reloads), (std::vector<std::string>{".308 Win", "6.5 Creedmoor"}));
    const auto win = std::find_if(reloads.begin(), reloads.end(),
                                  [](const auto& r) { return r->Caliber == ".308 Win"; });
    const TOrmReload& reload = **win;
    EXPECT_NE(reload.ID, 99); // the server numbers them
    // Amounts are held as whole numbers scaled by 10000, so 42.5 becomes 425000.
    EXPECT_EQ(reload.Grains.scaled, 425000);
    EXPECT_EQ(reload.ReloadDateText(), "2024-03-09");
    EXPECT_EQ(reload.Quantity, 50);
    EXPECT_EQ(reload.Powder, "Varget");
    // The CRLF inside the quoted note is stored as a bare LF.
    EXPECT_EQ(reload.Notes, "first\nsecond");
    // Neither this nor the creation time is in the file; both are filled in during the import.
    EXPECT_EQ(reload.CreatedBy, "admin");
    EXPECT_NE(reload.CreatedOn, 0);
    // The page shows them.
    EXPECT_EQ(page->form->vstReloads->model()->rowCount(), 2);
}

TEST_F(ReloadImportTest, ACancelLeavesTheRestAndSaysTheCounts) {
    std::string bytes = "Caliber,Quantity\r\n";
    for (int i = 1; i <= 6; ++i) {
        bytes += "cal" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
    }
    bytes += "bad,x\r\n";
    // Clicks the progress dialog's button once two rows have been sent. Of the six readable rows,
    // 6 - 2 = 4 are then left. The row with quantity "x" counts as skipped and not as left,
    // although the import ended early.
    SetImportProgressObserver([](QProgressDialog& progress, std::size_t sent) {
        if (sent == 2) {
            QTest::mouseClick(progress.findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    importFile(bytes,
               [](TReloadImportForm* form) { QTest::keyClick(form->btn_Ok, Qt::Key_Return); });
    EXPECT_EQ(TMessages::ShownTexts(),
              QStringList{"The import was stopped.\nCreated: 2\nSkipped (cannot be read): 1\n"
                          "Refused by the server: 0\nLeft, not imported: 4"});
    EXPECT_EQ(calibersOf(stored()), (std::vector<std::string>{"cal1", "cal2"}));
    EXPECT_EQ(page->form->vstReloads->model()->rowCount(), 2);
}

// The connection breaks at the third row: the counts come first, then the error box.
TEST_F(ReloadImportTest, AFailedConnectionStillSaysWhatWasCreated) {
    class Breaking final : public RefusingOneCaliber {
    public:
        using RefusingOneCaliber::RefusingOneCaliber;
        // An exception ends the import, unlike a refusal, which returns 0 and lets the next row be
        // tried.
        std::int64_t CreateReload(const TOrmReload& Data) override {
            if (Data.Caliber == "cal3") {
                throw std::runtime_error("Connection lost");
            }
            return RefusingOneCaliber::CreateReload(Data);
        }
    };
    // No row has an empty caliber, so the base class refuses nothing here and the stop comes from
    // the exception alone.
    ReloadSvc = std::make_shared<Breaking>(ReloadSvc, "");
    TMessages::SetNextAnswer(TMessages::Answer::Ok); // the summary; importFile answers the box
    importFile("Caliber\r\ncal1\r\ncal2\r\ncal3\r\ncal4\r\n",
               [](TReloadImportForm* form) { form->btn_Ok->click(); });
    // The row that failed counts as left together with the one after it: 4 rows - 2 created = 2.
    ASSERT_EQ(TMessages::ShownTexts().size(), 2);
    EXPECT_EQ(TMessages::ShownTexts()[0],
              "The import was stopped.\nCreated: 2\nSkipped (cannot be read): 0\n"
              "Refused by the server: 0\nLeft, not imported: 2");
    EXPECT_TRUE(TMessages::ShownTexts()[1].contains("Connection lost"));
    EXPECT_EQ(calibersOf(stored()), (std::vector<std::string>{"cal1", "cal2"}));
    EXPECT_EQ(page->form->vstReloads->model()->rowCount(), 2);
}

TEST_F(ReloadImportTest, FilesThatCannotBeImportedSayWhyAndStoreNothing) {
    const std::filesystem::path big = dir.path() / "big.csv";
    WriteFileBytes(big, "Caliber\r\n");
    // One byte over the limit. Enlarging the file saves writing that much content, and the action
    // is triggered directly because importFile would write and choose a file of its own.
    std::filesystem::resize_file(big, kImportMaxBytes + 1);
    TFileChoice::SetNextChoice(PathText(big));
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    page->fileEntry("act_ReloadImport")->trigger();
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    EXPECT_EQ(TMessages::ShownTexts()[0],
              PathText(big) + " is larger than 64 MB, the most an import reads. Split it into "
                              "smaller files.");

    // Cleared before each further import, so the size check counts the messages of that import
    // alone.
    TMessages::ClearShownTexts();
    importFile("Caliber\r\n");
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    EXPECT_TRUE(TMessages::ShownTexts()[0].endsWith("holds no rows below its header line."));

    // An unclosed quote: the rows before it can be read, the break shows on its line.
    TMessages::ClearShownTexts();
    importFile("Caliber,Notes\r\ncal1,ok\r\ncal2,\"never closed\r\ncal3,x\r\n",
               [](TReloadImportForm* form) {
                   ASSERT_EQ(form->grd_Problems->model()->rowCount(), 1);
                   EXPECT_EQ(cell(form->grd_Problems, 0, 0), "3");
                   EXPECT_EQ(cell(form->grd_Problems, 0, 1),
                             "a quoted field is not closed; the rest of the file cannot be read");
                   EXPECT_EQ(form->grd_Preview->model()->rowCount(), 1);
                   form->btn_Cancel->click();
               });
    EXPECT_TRUE(stored().empty());
}

} // namespace
} // namespace cartwell::test

#include "client/common/messages.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/reloads/reload_form.h"
#include "core/connection.h"
#include "core/time_log.h"
#include "support/listed_reloads.h"
#include "support/reload_generator.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

namespace cartwell::test {
namespace {

// The page's list machinery at work: its keys, its remembered row behind the filter, its
// column widths and its filter bar.

// Reloads named by their ID; the editor's lists are refused.
class NumberedReloads final : public ListedReloads {
public:
    TOrmReload& add(TID id, const char* powder = "") {
        TOrmReload& reload = ListedReloads::add(id);
        reload.Caliber = "cal" + std::to_string(id);
        reload.Powder = powder;
        return reload;
    }
};

class ReloadFormListTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        ReloadSvc = service;
        TMessages::ClearShownTexts();
    }
    void TearDown() override {
        form.reset();
        ReloadSvc.reset();
        TMessages::ClearShownTexts();
    }

    void open() {
        form = std::make_unique<TReloadForm>();
        form->resize(1200, 600);
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get());
        form->RefreshData();
    }

    TListView* tree() const { return form->vstReloads; }
    TID selectedID() const {
        const TOrmReload* reload = form->GetReload();
        return reload ? reload->ID : 0;
    }
    int rowOf(TID id) const {
        for (int row = 0; row < tree()->model()->rowCount(); ++row) {
            if (form->GetReloadID(tree()->model()->index(row, 0)) == id) {
                return row;
            }
        }
        return -1;
    }
    // Keys reach a list's commands only in the active window, which the offscreen platform
    // does not give back by itself when a dialog closes.
    void focus(QWidget* widget) {
        form->activateWindow();
        widget->setFocus();
        ASSERT_TRUE(WaitFor([&] { return widget->hasFocus(); }));
    }
    // The title of the editor a key opened, closed again with Cancel; empty when none opened.
    QString editorTitleAfter(Qt::Key key) {
        QString title;
        AnswerNext<TReload_AddEditDelete>([&](TReload_AddEditDelete* editor) {
            title = editor->windowTitle();
            FindChild<QPushButton>(editor, "btn_Cancel")->click();
        });
        focus(tree());
        QTest::keyClick(tree(), key);
        CancelPendingAnswers();
        return title;
    }

    TempConfig config;
    std::shared_ptr<NumberedReloads> service = std::make_shared<NumberedReloads>();
    std::unique_ptr<TReloadForm> form;
};

// On the list, Enter and Return edit the selected reload, Insert adds one and Delete asks the
// delete question; in the filter box Delete deletes text.
TEST_F(ReloadFormListTest, TheListsKeysRunThePagesCommands) {
    service->add(5);
    service->add(7);
    open();
    tree()->SelectRow(rowOf(7));
    EXPECT_EQ(editorTitleAfter(Qt::Key_Return), "Edit Reload (7)");
    EXPECT_EQ(editorTitleAfter(Qt::Key_Enter), "Edit Reload (7)");
    EXPECT_EQ(editorTitleAfter(Qt::Key_Insert), "Add Reload");

    TMessages::SetNextAnswer(TMessages::Answer::No);
    focus(tree());
    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Delete Reload - ID=7"});
    EXPECT_EQ(tree()->model()->rowCount(), 2);

    QTest::keyClick(tree(), Qt::Key_Home);
    EXPECT_EQ(selectedID(), 5);
    QTest::keyClick(tree(), Qt::Key_End);
    EXPECT_EQ(selectedID(), 7);

    focus(form->edt_Filter);
    QTest::keyClicks(form->edt_Filter, "cal7");
    QTest::keyClick(form->edt_Filter, Qt::Key_Delete); // at the end: nothing to delete
    QTest::keyClick(form->edt_Filter, Qt::Key_Left);
    QTest::keyClick(form->edt_Filter, Qt::Key_Delete);
    EXPECT_EQ(form->edt_Filter->text(), "cal");
    EXPECT_EQ(TMessages::ShownTexts().size(), 1);
}

// A refresh while the filter hides the remembered reload keeps it chosen: Edit finds no row,
// and clearing the filter shows it selected.
TEST_F(ReloadFormListTest, ARefreshKeepsTheReloadTheFilterHidesForWhenItShowsAgain) {
    service->add(1, "Varget");
    service->add(2, "N140");
    service->add(3, "Varget");
    open();
    tree()->SelectRow(rowOf(2));
    QTest::keyClicks(form->edt_Filter, "varg");
    form->RefreshData();
    EXPECT_EQ(tree()->SelectedCount(), 0);
    EXPECT_EQ(form->SelectedID(), 2);

    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    form->act_ReloadEdit->trigger();
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Please select a record first"});

    QTest::mouseClick(form->btn_FilterClear, Qt::LeftButton);
    EXPECT_EQ(selectedID(), 2);
    EXPECT_EQ(tree()->currentIndex().row(), rowOf(2));
}

// At the default font of a new profile the dates, the times and the largest ID show whole.
TEST_F(ReloadFormListTest, DatesTimesAndIdsShowWholeAtTheDefaultFont) {
    TOrmReload& reload = service->add(2147483647);
    reload.ReloadDate = PartsToTimeLog({2022, 1, 31, 23, 58, 59});
    reload.CreatedOn = PartsToTimeLog({2022, 11, 30, 23, 58, 59});
    reload.EditedOn = PartsToTimeLog({2028, 12, 28, 20, 48, 58});
    open();
    const QFontMetrics metrics(tree()->font());
    const QModelIndex row = tree()->model()->index(0, 0);
    for (const int column : {0, 1, 16, 18}) {
        const QString text = form->vstReloadsGetText(row, column);
        EXPECT_LE(metrics.horizontalAdvance(text) + 2 * 4, tree()->columnWidth(column))
            << text.toStdString();
    }
}

// The filter box stands out from the dark filter panel: its inside and its edge.
TEST_F(ReloadFormListTest, TheFilterBoxStandsOutOnTheDarkPanel) {
    AppPalette dark(DarkPalette());
    open();
    const QImage panel = form->pnl_Filter->grab().toImage();
    const QRect box = form->edt_Filter->geometry();
    const QColor around = panel.pixelColor(box.left() - 3, box.center().y());
    const auto gap = [&](QPoint at) {
        return std::abs(panel.pixelColor(at).lightness() - around.lightness());
    };
    EXPECT_EQ(around.rgb(), DarkPalette().color(QPalette::Dark).rgb());
    EXPECT_GE(gap(box.center() + QPoint(box.width() / 4, 0)), 25);
    EXPECT_GE(gap({box.left(), box.center().y()}), 40);
}

// The IDs the page shows, top to bottom.
std::vector<TID> shownIDs(const TReloadForm& form) {
    std::vector<TID> ids;
    const QAbstractItemModel* rows = form.vstReloads->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        ids.push_back(form.GetReloadID(rows->index(row, 0)));
    }
    return ids;
}

// The IDs of the service's reloads whose text holds the filter, in the service's order.
std::vector<TID> holding(const TOrmReloadObjArray& reloads, const QString& filter) {
    std::string upper = filter.toStdString();
    UpperAscii(upper);
    std::vector<TID> ids;
    for (const auto& reload : reloads) {
        if (reload->SearchText().find(upper) != std::string::npos) {
            ids.push_back(reload->ID);
        }
    }
    return ids;
}

// Typed key by key, taken back, typed over, and refreshed between keys with other records
// from the server: after every key the page shows what the server's records hold, never what
// the rows shown before the refresh held.
TEST_F(ReloadFormListTest, TypingIntoTheFilterShowsWhatTheRecordsHoldThroughRefreshes) {
    service->records = GenerateReloads(600, 21);
    open();
    focus(form->edt_Filter);
    const auto expectShown = [&](const char* step) {
        ASSERT_EQ(shownIDs(*form), holding(service->records, form->edt_Filter->text()))
            << step << " '" << form->edt_Filter->text().toStdString() << "'";
    };
    for (const char c : std::string("magnum")) {
        QTest::keyClick(form->edt_Filter, c);
        expectShown("typed");
    }
    QTest::keyClick(form->edt_Filter, Qt::Key_Backspace);
    expectShown("taken back");

    // Records the shown rows did not include start holding the filter, and shown ones stop.
    for (std::size_t i = 0; i < service->records.size(); i += 30) {
        service->records[i]->Notes = i % 60 == 0 ? "Magnum primers" : "plain";
    }
    form->RefreshData();
    expectShown("refreshed");
    QTest::keyClick(form->edt_Filter, 'm');
    expectShown("typed after the refresh");
    QTest::keyClicks(form->edt_Filter, " pr");
    expectShown("typed after the refresh");

    form->edt_Filter->selectAll();
    QTest::keyClicks(form->edt_Filter, "WIN");
    expectShown("typed over");
    service->records.erase(service->records.begin(), service->records.begin() + 50);
    form->RefreshData();
    QTest::keyClick(form->edt_Filter, ' ');
    expectShown("typed after a refresh with fewer records");
}

} // namespace
} // namespace cartwell::test

/*
 * Drives the reload list page with real key, mouse and menu events and checks what its rows,
 * header, status bar and remembered selection show afterwards. Most tests fill an in-memory
 * service first, then create the page and call RefreshData, which is the step that brings the
 * records into the list. A second group signs in to a server, creates its reloads there and works
 * through the real editor dialog. Dialogs block the call that opens them, so each answer is
 * registered before the action that needs it. The last test runs the whole program from login to
 * exit and reads the results after it has returned.
 */
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/col_chooser.h"
#include "client/listtools/list_test_support.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/reloads/reload_form.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/main_form.h"
#include "client/shell/startup.h"
#include "client/users/users_test_support.h"
#include "core/connection.h"
#include "support/listed_reloads.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace cartwell::test {
namespace {

// Logical column numbers, in the order of the model's columns. They serve as header sections, as
// model columns and as positions in the first test's expected list, so a column inserted in the
// page must be inserted here at the same place. cPageColumns comes last and is therefore the
// count, 19, as well as the first number past the real columns.
enum PageColumn {
    cID,
    cReloadDate,
    cReloader,
    cUser,
    cCaliber,
    cPowder,
    cGrains,
    cBullet,
    cPrimer,
    cCase,
    cCOL,
    cTimesReloaded,
    cAvgWeight,
    cQuantity,
    cNotes,
    cCreatedBy,
    cCreatedOn,
    cEditedBy,
    cEditedOn,
    cPageColumns
};

// Reloads named by their ID, the rest filled by the test; nothing but ListReloads is used by
// the page.
class NumberedReloads final : public test::ListedReloads {
public:
    // The default caliber is set before fill runs, so fill can replace it, and fill can replace
    // the ID too, as the sort case for the ID column does. Without a fill, add(7) gives a reload
    // with ID 7 and caliber "cal7".
    void add(TID id, const std::function<void(TOrmReload&)>& fill = {}) {
        TOrmReload& reload = ListedReloads::add(id);
        reload.Caliber = "cal" + std::to_string(id);
        if (fill) {
            fill(reload);
        }
    }
};

// Key by key, as typed; QTest's own typing knows ASCII only.
void typeKeys(QWidget* target, const QString& text) {
    // The key code is 0 and the character travels only in the event's text, which is what a line
    // edit inserts. sendEvent returns after the widget has handled the event, so each character is
    // in the box before the next one comes. A character outside the 16-bit range would arrive as
    // two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

class ReloadFormTest : public ::testing::Test {
protected:
    // Only the service is put in place here. The page is left to open(), because the tests add
    // their records first and some open the page more than once.
    void SetUp() override {
        EnsureResources();
        ReloadSvc = service;
    }
    // The page goes before the service, so it is destroyed while ReloadSvc is still set.
    void TearDown() override {
        close();
        ReloadSvc.reset();
    }

    // Shows the page without loading rows; a test calls RefreshData itself. The wait for exposure
    // gives the view its real geometry, which the mouse helpers need to find cells. The model
    // tester is attached before that first refresh, so it checks the model's signals and indexes
    // during every later change.
    void open() {
        form = std::make_unique<TReloadForm>();
        form->resize(1200, 600);
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get());
        watch = WatchModel(form->vstReloads->model());
    }
    // The tester goes first because it observes a model that belongs to the page. Destroying the
    // page is also what writes its layout file. A second call finds both pointers empty and does
    // nothing, so a test may close the page itself before TearDown does.
    void close() {
        watch.reset();
        form.reset();
    }

    TListView* tree() const { return form->vstReloads; }
    TRecordListModel* model() const { return tree()->ListModel(); }

    // The IDs from top to bottom as displayed, so the result reflects both the filter and the sort
    // order.
    std::vector<TID> shownIDs() const {
        std::vector<TID> ids;
        for (int row = 0; row < model()->rowCount(); ++row) {
            ids.push_back(form->GetReloadID(model()->index(row, 0)));
        }
        return ids;
    }
    // The ID of the reload under the current selection, or 0 when GetReload returns null. This
    // differs from the page's own SelectedID(), which keeps the remembered ID even while no row is
    // selected.
    TID selectedID() const {
        const TOrmReload* reload = form->GetReload();
        return reload ? reload->ID : 0;
    }
    QString statusText() const {
        return FindChild<QLabel>(form->StatusBar1, "StatusPanel3")->text();
    }
    // Item views take mouse events in their viewport, so the click goes there and not to the view
    // itself. The row must be scrolled into view for its rectangle to be hit.
    void clickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
        const QRect cell = tree()->visualRect(model()->index(row, cCaliber));
        QTest::mouseClick(tree()->viewport(), button, {}, cell.center());
    }
    // QTest's right click sends only press and release, so the context menu request has to be sent
    // as an event of its own.
    void popupAt(QWidget* target, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
    }

    // Declared first and so destroyed last: the page writes its layout into this temporary
    // configuration when it closes.
    TempConfig config;
    std::shared_ptr<NumberedReloads> service = std::make_shared<NumberedReloads>();
    std::unique_ptr<TReloadForm> form;
    std::unique_ptr<QAbstractItemModelTester> watch;
};

TEST_F(ReloadFormTest, EachColumnShowsItsFieldAndTheZeroStampShowsTheZeroDate) {
    // Every field gets a value of its own, so two swapped columns cannot pass unnoticed. The
    // reload date carries a time of day that its column is expected to leave out.
    service->add(17, [](TOrmReload& r) {
        r.ReloadDate = PartsToTimeLog({2024, 5, 6, 15, 16, 17});
        r.Reloader = "andre";
        r.EndUser = "beatrix";
        r.Caliber = ".308 Win";
        r.Powder = "Hodgdon Varget";
        r.Grains = Currency{425000};
        r.Bullet = "SMK 168";
        r.Primer = "CCI 200";
        r.ShellCase = "Lapua";
        r.COL = "2.800";
        r.ReloadNum = 3;
        r.AvgWeight = "12.5 g";
        r.Quantity = 1200;
        r.Notes = "ladder";
        r.CreatedBy = "admin";
        r.CreatedOn = PartsToTimeLog({2023, 1, 2, 3, 4, 5});
        r.EditedBy = "elsa";
        r.EditedOn = 0;
    });
    open();
    form->RefreshData();
    // The load and the creation stamp are compared with the record's own text methods, so for
    // these two the test fixes which field is shown and not how it is formatted.
    const TOrmReload& r = *service->records[0];
    const std::vector<std::pair<QString, QString>> expected{
        {"ID", "17"},
        {"Reload Date", "2024-05-06"},
        {"Reloader", "andre"},
        {"User", "beatrix"},
        {"Caliber", ".308 Win"},
        {"Powder", "Hodgdon Varget"},
        {"Load (Grains)", QString::fromStdString(r.GrainsText())},
        {"Bullet", "SMK 168"},
        {"Primer", "CCI 200"},
        {"Case", "Lapua"},
        {"C.O.L.", "2.800"},
        {"Times Reloaded", "3"},
        {"Avg Weight", "12.5 g"},
        {"Quantity", "1200"},
        {"Notes", "ladder"},
        {"Created By", "admin"},
        {"Created On", QString::fromStdString(r.CreatedOnText())},
        {"Edited By", "elsa"},
        {"Edited On", "1899-12-30 00:00:00"},
    };
    // An assertion that ends the test, because the loop below uses the column number as an index
    // into the 19 expected pairs.
    ASSERT_EQ(model()->columnCount(), cPageColumns);
    const QModelIndex row = model()->index(0, 0);
    for (int column = 0; column < cPageColumns; ++column) {
        EXPECT_EQ(model()->headerData(column, Qt::Horizontal).toString(),
                  expected[static_cast<std::size_t>(column)].first);
        EXPECT_EQ(form->vstReloadsGetText(row, column),
                  expected[static_cast<std::size_t>(column)].second)
            << column;
    }
    // One past the last column: the text lookup answers with a fixed fallback text instead of
    // failing.
    EXPECT_EQ(form->vstReloadsGetText(row, cPageColumns), "Fix Me");
    // The designed widths, scaled to the page's font.
    const qreal scale = ColumnWidthScale(tree()->font());
    EXPECT_EQ(tree()->Header()->sectionSize(cReloader), qRound(200 * scale));
    EXPECT_EQ(tree()->Header()->sectionSize(cNotes), qRound(250 * scale));
    // The first refresh selects the first row.
    EXPECT_EQ(selectedID(), 17);
    // The selected row, the remembered ID and the status bar are separate pieces of state and must
    // agree after the first refresh.
    EXPECT_EQ(form->SelectedID(), 17);
    EXPECT_EQ(statusText(), "Reload ID = 17");
}

// One typed filter and the IDs that stay visible, in list order. PrintTo makes a failing case
// print its name, where the test library would otherwise dump the bytes of the struct.
struct FilterCase {
    const char* name;
    const char* typed;
    std::vector<TID> shown;
    friend void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }
};

class ReloadFormFilterTest : public ReloadFormTest,
                             public ::testing::WithParamInterface<FilterCase> {};

// Typed key by key into the box; "Clear" then shows every row again.
TEST_P(ReloadFormFilterTest, ShowsTheRowsWhoseJoinedTextsHoldTheFilter) {
    // Reloads 1 and 2 differ only in the case of ASCII letters, so "abc" must find both. Reloads 3
    // and 4 differ in the case of é as well, which is not folded, so each accent finds only one of
    // them.
    service->add(1, [](TOrmReload& r) { r.Powder = "Abc powder"; });
    service->add(2, [](TOrmReload& r) { r.Powder = "ABC POWDER"; });
    service->add(3, [](TOrmReload& r) { r.Notes = "café"; });
    service->add(4, [](TOrmReload& r) { r.Notes = "CAFÉ"; });
    // The bullet text is followed directly by the caliber in the searched text, giving
    // "NoslerMagnum 44". Typing "lermag" matches across that seam, with no separator between the
    // fields.
    service->add(5, [](TOrmReload& r) {
        r.Bullet = "Nosler";
        r.Caliber = "Magnum 44";
    });
    // Replaces the default caliber "cal4242", which would otherwise match the filter "4242" and
    // hide the fact that the ID itself is not searched.
    service->add(4242, [](TOrmReload& r) { r.Caliber = "plain"; });
    open();
    form->RefreshData();
    // The literals hold UTF-8, where é takes two bytes; decoding them as Latin-1 would type two
    // wrong characters.
    typeKeys(form->edt_Filter, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(shownIDs(), GetParam().shown);
    QTest::mouseClick(form->btn_FilterClear, Qt::LeftButton);
    EXPECT_TRUE(form->edt_Filter->text().isEmpty());
    EXPECT_EQ(shownIDs(), (std::vector<TID>{1, 2, 3, 4, 5, 4242}));
}

INSTANTIATE_TEST_SUITE_P(Filters, ReloadFormFilterTest,
                         ::testing::Values(FilterCase{"LowerCaseAscii", "abc", {1, 2}},
                                           FilterCase{"UpperCaseAscii", "ABC", {1, 2}},
                                           FilterCase{"MixedCaseAscii", "aBc pOw", {1, 2}},
                                           FilterCase{"SmallAccentOnlyAsTyped", "é", {3}},
                                           FilterCase{"CapitalAccentOnlyAsTyped", "É", {4}},
                                           FilterCase{"AcrossBulletAndCaliber", "lermag", {5}},
                                           FilterCase{"TheIdIsNotSearched", "4242", {}},
                                           FilterCase{"NothingMatches", "zzz", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// fills[i] prepares the reload created with ID i + 1, and ascending lists the IDs expected after
// one click on the header of column.
struct ColumnSortCase {
    const char* name;
    int column;
    std::function<void(TOrmReload&)> fills[3];
    std::vector<TID> ascending;
    friend void PrintTo(const ColumnSortCase& c, std::ostream* out) { *out << c.name; }
};

class ReloadFormColumnSortTest : public ReloadFormTest,
                                 public ::testing::WithParamInterface<ColumnSortCase> {};

// Each header sorts on its own field: time stamps and counts by value, text byte-wise.
TEST_P(ReloadFormColumnSortTest, AClickSortsByTheColumnsField) {
    for (int i = 0; i < 3; ++i) {
        service->add(i + 1, GetParam().fills[i]);
    }
    open();
    form->RefreshData();
    ClickHeader(tree()->Header(), GetParam().column);
    EXPECT_EQ(shownIDs(), GetParam().ascending);
}

// A stamp in May 2024 on the full hour, so the cases can differ by day or by hour alone.
TTimeLog at(int day, int hour) {
    return PartsToTimeLog({2024, 5, day, hour, 0, 0});
}

// The values are picked so that sorting by the wrong kind of key gives another order. Quantities
// 10, 9 and 100 sort by number to IDs 2, 1, 3, but as text to 1, 3, 2. Two reload dates share the
// day and differ only in the hour, which the displayed text does not show. The zero stamp comes
// first. For the case column, "Lap" precedes "Lapua" as its prefix, and capital L precedes small
// l. Average weights are text, so "10" comes before "9".
INSTANTIATE_TEST_SUITE_P(
    Columns, ReloadFormColumnSortTest,
    ::testing::Values(ColumnSortCase{"ReloadDateByTimeOfDay",
                                     cReloadDate,
                                     {[](TOrmReload& r) { r.ReloadDate = at(6, 15); },
                                      [](TOrmReload& r) { r.ReloadDate = at(6, 9); },
                                      [](TOrmReload& r) { r.ReloadDate = at(5, 23); }},
                                     {3, 2, 1}},
                      ColumnSortCase{"QuantityAsNumber",
                                     cQuantity,
                                     {[](TOrmReload& r) { r.Quantity = 10; },
                                      [](TOrmReload& r) { r.Quantity = 9; },
                                      [](TOrmReload& r) { r.Quantity = 100; }},
                                     {2, 1, 3}},
                      ColumnSortCase{"TimesReloadedAsNumber",
                                     cTimesReloaded,
                                     {[](TOrmReload& r) { r.ReloadNum = 20; },
                                      [](TOrmReload& r) { r.ReloadNum = 3; },
                                      [](TOrmReload& r) { r.ReloadNum = -1; }},
                                     {3, 2, 1}},
                      ColumnSortCase{"GrainsAsAmount",
                                     cGrains,
                                     {[](TOrmReload& r) { r.Grains = Currency{105000}; },
                                      [](TOrmReload& r) { r.Grains = Currency{95000}; },
                                      [](TOrmReload& r) { r.Grains = Currency{-5000}; }},
                                     {3, 2, 1}},
                      ColumnSortCase{"EditedOnByStamp",
                                     cEditedOn,
                                     {[](TOrmReload& r) { r.EditedOn = at(7, 1); },
                                      [](TOrmReload& r) { r.EditedOn = 0; },
                                      [](TOrmReload& r) { r.EditedOn = at(7, 0); }},
                                     {2, 3, 1}},
                      ColumnSortCase{"CreatedOnByStamp",
                                     cCreatedOn,
                                     {[](TOrmReload& r) { r.CreatedOn = at(9, 1); },
                                      [](TOrmReload& r) { r.CreatedOn = at(8, 1); },
                                      [](TOrmReload& r) { r.CreatedOn = at(8, 2); }},
                                     {2, 3, 1}},
                      ColumnSortCase{"CaseAsBytes",
                                     cCase,
                                     {[](TOrmReload& r) { r.ShellCase = "lapua"; },
                                      [](TOrmReload& r) { r.ShellCase = "Lapua"; },
                                      [](TOrmReload& r) { r.ShellCase = "Lap"; }},
                                     {3, 2, 1}},
                      ColumnSortCase{"AvgWeightAsText",
                                     cAvgWeight,
                                     {[](TOrmReload& r) { r.AvgWeight = "9"; },
                                      [](TOrmReload& r) { r.AvgWeight = "10"; },
                                      [](TOrmReload& r) { r.AvgWeight = ""; }},
                                     {3, 2, 1}},
                      ColumnSortCase{"IdAsNumber",
                                     cID,
                                     {[](TOrmReload& r) { r.ID = 100; },
                                      [](TOrmReload& r) { r.ID = 9; },
                                      [](TOrmReload& r) { r.ID = 20; }},
                                     {9, 20, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain clicks cycle one key; Ctrl+click adds a second; a refresh brings back the service's
// order but keeps keys and arrows, and the next click sorts from there.
TEST_F(ReloadFormTest, HeaderClicksSortAndARefreshShowsTheServiceOrderAgain) {
    // As caliber and powder the reloads are 1 = b y, 2 = a z, 3 = b x, 4 = a x, 5 = c w. Each of
    // the calibers a and b occurs twice, so the order within equal keys is visible as well.
    const char* calibers[] = {"b", "a", "b", "a", "c"};
    const char* powders[] = {"y", "z", "x", "x", "w"};
    for (int i = 0; i < 5; ++i) {
        service->add(i + 1, [&](TOrmReload& r) {
            r.Caliber = calibers[i];
            r.Powder = powders[i];
        });
    }
    open();
    form->RefreshData();
    TListHeader* header = tree()->Header();
    ClickHeader(header, cCaliber);
    EXPECT_EQ(shownIDs(), (std::vector<TID>{2, 4, 1, 3, 5}));
    ClickHeader(header, cCaliber);
    // Descending turns the groups around but not the ties: 1 still precedes 3 and 2 still precedes
    // 4. The third click returns to ascending, so there is no unsorted state in the cycle.
    EXPECT_EQ(shownIDs(), (std::vector<TID>{5, 1, 3, 2, 4}));
    ClickHeader(header, cCaliber);
    EXPECT_EQ(shownIDs(), (std::vector<TID>{2, 4, 1, 3, 5}));
    ClickHeader(header, cPowder, Qt::LeftButton, Qt::ControlModifier);
    // The powder decides only inside equal calibers: a gives 4 (x) then 2 (z), b gives 3 (x) then
    // 1 (y), and c gives 5.
    EXPECT_EQ(shownIDs(), (std::vector<TID>{4, 2, 3, 1, 5}));
    // Image 0 is the ascending arrow, 1 the descending one and -1 means no arrow.
    EXPECT_EQ(model()->ColumnImage(cCaliber), 0);
    EXPECT_EQ(model()->ColumnImage(cPowder), 0);

    form->RefreshData();
    EXPECT_EQ(shownIDs(), (std::vector<TID>{1, 2, 3, 4, 5}));
    EXPECT_EQ(model()->ColumnImage(cCaliber), 0);
    EXPECT_EQ(model()->ColumnImage(cPowder), 0);
    ASSERT_EQ(form->SortList().Items().size(), 2u);

    ClickHeader(header, cPowder, Qt::LeftButton, Qt::ControlModifier);
    // The kept powder key turns to descending while caliber stays ascending, so both pairs swap
    // compared with the order before the refresh: 2 (z), 4 (x), then 1 (y), 3 (x), then 5.
    EXPECT_EQ(shownIDs(), (std::vector<TID>{2, 4, 1, 3, 5}));
    EXPECT_EQ(model()->ColumnImage(cPowder), 1);
}

TEST_F(ReloadFormTest, ARefusedListShowsItsMessageOverAnEmptyList) {
    service->add(1);
    service->add(2);
    open();
    form->RefreshData();
    // Rows must be there first, otherwise the empty list below would prove nothing.
    ASSERT_EQ(model()->rowCount(), 2);
    service->refuse = true;
    QString message;
    // Stays -1 if the message box never comes, so the later comparison with 0 also proves that the
    // handler ran.
    int rowsMeanwhile = -1;
    AnswerNextMessageBox([&](QWidget* box) {
        message = MessageBoxText(box);
        // Read while the box is still open: the old rows have to be gone before the message
        // appears, not only after it is answered.
        rowsMeanwhile = model()->rowCount();
        PressMessageBoxButton(box, "OK");
    });
    form->RefreshData();
    EXPECT_EQ(message, "Error retrieving Reload");
    EXPECT_EQ(rowsMeanwhile, 0);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(form->Reloads().empty());
}

class ReloadFormCommandTest : public ReloadFormTest,
                              public ::testing::WithParamInterface<const char*> {};

// The list is empty, so the first refresh has no row to select. The single text expected shows
// that the command stops at this message and does not go on to a confirmation.
TEST_P(ReloadFormCommandTest, WithoutASelectedRowAsksForOne) {
    open();
    form->RefreshData();
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    form->findChild<QAction*>(GetParam())->trigger();
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{"Please select a record first"});
}

// These are the object names by which the test looks the actions up.
INSTANTIATE_TEST_SUITE_P(Commands, ReloadFormCommandTest,
                         ::testing::Values("act_ReloadEdit", "act_ReloadDelete"));

struct FilterKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class ReloadFormFilterKeyTest : public ReloadFormTest,
                                public ::testing::WithParamInterface<FilterKeyCase> {};

// From the rows, the key puts the focus into the filter with its text selected, so typing
// replaces the old filter.
TEST_P(ReloadFormFilterKeyTest, TakesTheFocusIntoTheFilterWithItsTextSelected) {
    const FilterKeyCase& c = GetParam();
    service->add(1, [](TOrmReload& r) { r.Powder = "Varget"; });
    service->add(2, [](TOrmReload& r) { r.Powder = "N140"; });
    open();
    form->RefreshData();
    // Keyboard focus is given only inside the active window, so the focus checks below depend on
    // this wait.
    form->activateWindow();
    ASSERT_TRUE(WaitFor([this] { return form->isActiveWindow(); }));
    // The Alt+L case rests on both lines: the ampersand makes L the mnemonic, and the buddy is the
    // widget that receives the focus when it is pressed.
    EXPECT_EQ(form->lbl_Filter->text(), "Fi&lter");
    EXPECT_EQ(form->lbl_Filter->buddy(), form->edt_Filter);
    QTest::keyClicks(form->edt_Filter, "varg");
    // Typing left the focus in the filter; it has to be back on the rows for the key to have
    // something to move.
    tree()->setFocus();
    ASSERT_TRUE(WaitFor([this] { return tree()->hasFocus(); }));

    QTest::keyClick(tree(), c.key, c.modifiers);

    ASSERT_TRUE(WaitFor([this] { return form->edt_Filter->hasFocus(); }, 2s));
    EXPECT_EQ(form->edt_Filter->selectedText(), "varg");
    // With the text selected, typing replaces it and "n14" finds N140. Without the selection the
    // box would hold "vargn14" and no row would be left.
    QTest::keyClicks(form->edt_Filter, "n14");
    EXPECT_EQ(form->edt_Filter->text(), "n14");
    EXPECT_EQ(shownIDs(), std::vector<TID>{2});
}

INSTANTIATE_TEST_SUITE_P(Keys, ReloadFormFilterKeyTest,
                         ::testing::Values(FilterKeyCase{"CtrlF", Qt::Key_F, Qt::ControlModifier},
                                           FilterKeyCase{"Mnemonic", Qt::Key_L, Qt::AltModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReloadFormTest, ThePopupOffersEditAndDeleteOnlyForASelectedRow) {
    open();
    form->RefreshData();
    // With an empty list there is no selection, so the menu still opens but only Add is usable.
    popupAt(tree()->viewport(), {30, 30});
    ASSERT_TRUE(WaitFor([&] { return form->pum_Reloads->isVisible(); }));
    EXPECT_EQ(form->pum_Reloads->actions(),
              (QList<QAction*>{form->act_ReloadAdd, form->act_ReloadEdit, form->act_ReloadDelete}));
    EXPECT_TRUE(form->act_ReloadAdd->isEnabled());
    EXPECT_FALSE(form->act_ReloadEdit->isEnabled());
    EXPECT_FALSE(form->act_ReloadDelete->isEnabled());
    form->pum_Reloads->close();

    service->add(7);
    service->add(8);
    form->RefreshData();
    // The press of the right button is what selects the row; the menu request follows separately
    // and then finds ID 8 selected.
    clickRow(1, Qt::RightButton);
    EXPECT_EQ(selectedID(), 8);
    popupAt(tree()->viewport(), tree()->visualRect(model()->index(1, 2)).center());
    ASSERT_TRUE(WaitFor([&] { return form->pum_Reloads->isVisible(); }));
    EXPECT_TRUE(form->act_ReloadEdit->isEnabled());
    EXPECT_TRUE(form->act_ReloadDelete->isEnabled());
    form->pum_Reloads->close();
    // Waits until the menu is really gone, so that the check after the click on the header cannot
    // be answered by this earlier menu.
    ASSERT_TRUE(WaitFor([&] { return !form->pum_Reloads->isVisible(); }));

    // The header above the rows opens no menu of rows.
    QHeaderView* header = tree()->Header();
    popupAt(header->viewport(), SectionCentre(header, cPowder));
    EXPECT_FALSE(form->pum_Reloads->isVisible());
}

TEST_F(ReloadFormTest, TheRememberedReloadIsSelectedAgainWhereverARefreshPutsIt) {
    for (TID id = 1; id <= 5; ++id) {
        service->add(id);
    }
    open();
    form->RefreshData();
    // Row 2 is ID 3. The page remembers the ID and not the row, which the changed order below
    // brings out.
    clickRow(2);
    EXPECT_EQ(statusText(), "Reload ID = 3");

    // Another user added one and the service lists newest first.
    service->add(6);
    // Six reloads in reverse put ID 3 at row 3, where it was at row 2 before. Selecting by the old
    // row number would give ID 4.
    std::reverse(service->records.begin(), service->records.end());
    form->RefreshData();
    EXPECT_EQ(shownIDs(), (std::vector<TID>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(selectedID(), 3);
    EXPECT_EQ(tree()->currentIndex().row(), 3);

    // Deleted elsewhere: nothing is selected and the page keeps waiting for ID 3.
    service->records.erase(service->records.begin() + 3);
    form->RefreshData();
    // ID 2 has moved up into row 3, and the selection must not slide onto it.
    EXPECT_EQ(tree()->SelectedCount(), 0);
    EXPECT_EQ(form->SelectedID(), 3);
    EXPECT_EQ(statusText(), "Reload ID = 3");
}

// A filter that hides the selected row takes its selection; showing the row again brings it
// back.
TEST_F(ReloadFormTest, TheSelectionFollowsTheRememberedReloadThroughTheFilter) {
    service->add(1, [](TOrmReload& r) { r.Powder = "Varget"; });
    service->add(2, [](TOrmReload& r) { r.Powder = "N140"; });
    service->add(3, [](TOrmReload& r) { r.Powder = "Varget"; });
    open();
    form->RefreshData();
    clickRow(1);
    QTest::keyClicks(form->edt_Filter, "varg");
    EXPECT_EQ(shownIDs(), (std::vector<TID>{1, 3}));
    // Only the selection is dropped. The remembered ID stays 2, and that is what lets the row be
    // selected again once the filter is cleared.
    EXPECT_EQ(tree()->SelectedCount(), 0);
    EXPECT_EQ(form->SelectedID(), 2);
    EXPECT_EQ(form->GetReload(), nullptr);
    QTest::mouseClick(form->btn_FilterClear, Qt::LeftButton);
    EXPECT_EQ(selectedID(), 2);

    // A refresh filters again with the text in the box.
    QTest::keyClicks(form->edt_Filter, "n14");
    // Matches the filter already in the box, so it must appear after the refresh, while reloads 1
    // and 3 must stay hidden.
    service->add(4, [](TOrmReload& r) { r.Powder = "n140 new lot"; });
    form->RefreshData();
    EXPECT_EQ(shownIDs(), (std::vector<TID>{2, 4}));
    EXPECT_EQ(selectedID(), 2);
}

// The chooser hides columns; the next page (as after a restart) still has them hidden, with
// no arrows; without the layout file it has the designed columns.
TEST_F(ReloadFormTest, HiddenColumnsStayHiddenInTheNextPageAndArrowsAreNotKept) {
    service->add(1);
    open();
    form->RefreshData();
    // Gives the page a sort arrow before it closes, so that the missing arrows in the next page
    // show that sorting is not stored.
    ClickHeader(tree()->Header(), cPowder);
    // The chooser runs inside the right click further down, so its answer has to be waiting by
    // then.
    AnswerNext<TColChooser>([](TColChooser* chooser) {
        auto* items = FindChild<QListWidget>(chooser, "CheckListBox1");
        // The chooser lists the columns by logical number, so the enum values pick its items
        // directly.
        items->item(cNotes)->setCheckState(Qt::Unchecked);
        items->item(cBullet)->setCheckState(Qt::Unchecked);
        FindChild<QPushButton>(chooser, "btn_Ok")->click();
    });
    ClickHeader(tree()->Header(), cCaliber, Qt::RightButton);
    EXPECT_EQ(HiddenColumns(tree()->Header()), (std::set<int>{cBullet, cNotes}));
    // moveSection takes visual positions, hence the conversion. Afterwards cQuantity is still the
    // column's logical number and only its place on screen is 0.
    tree()->Header()->moveSection(tree()->Header()->visualIndex(cQuantity), 0);
    close();
    ASSERT_TRUE(std::filesystem::exists(config.LayoutFile("vstReloads")));

    open();
    EXPECT_EQ(HiddenColumns(tree()->Header()), (std::set<int>{cBullet, cNotes}));
    EXPECT_EQ(tree()->Header()->visualIndex(cQuantity), 0);
    for (int column = 0; column < cPageColumns; ++column) {
        EXPECT_EQ(model()->ColumnImage(column), -1);
    }
    EXPECT_TRUE(form->SortList().Items().empty());
    close();

    // The page must be closed before the file is removed, since closing it would write the file
    // again.
    std::filesystem::remove(config.LayoutFile("vstReloads"));
    open();
    EXPECT_TRUE(HiddenColumns(tree()->Header()).empty());
    EXPECT_EQ(tree()->Header()->visualIndex(cQuantity), cQuantity);
}

// Against the reference server, through the real editor.
class ReloadFormServerTest : public ::testing::Test {
protected:
    // Signing in comes first because the reloads are created through the service it provides. If a
    // step fails, the test body is skipped but TearDown still runs, which works with form and
    // watch empty. The list is refreshed last, so it starts with three rows, and the tests rely on
    // row i showing ids[i].
    void SetUp() override {
        EnsureResources();
        ASSERT_NO_FATAL_FAILURE(SignInAs(kAdminUser, kAdminPassword));
        for (const char* caliber : {".223 Rem", ".308 Win", "9mm Luger"}) {
            TOrmReload reload;
            reload.Caliber = caliber;
            ids.push_back(ReloadSvc->CreateReload(reload));
            ASSERT_GT(ids.back(), 0);
        }
        form = std::make_unique<TReloadForm>();
        form->resize(1200, 500);
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get());
        watch = WatchModel(form->vstReloads->model());
        form->RefreshData();
    }
    void TearDown() override {
        watch.reset();
        form.reset();
    }

    TID selectedID() const {
        const TOrmReload* reload = form->GetReload();
        return reload ? reload->ID : 0;
    }
    void selectRow(int row) { form->vstReloads->SelectRow(row); }

    // Declared before the page and so destroyed after it, which keeps the server running for as
    // long as the page exists.
    ClientEnvironment env;
    TempConfig config;
    std::vector<TID> ids;
    std::unique_ptr<TReloadForm> form;
    std::unique_ptr<QAbstractItemModelTester> watch;
};

// The new reload must appear as a fourth row without taking the selection away from the second
// one.
TEST_F(ReloadFormServerTest, AfterAnAddThePreviouslySelectedReloadIsSelectedAgain) {
    ASSERT_EQ(form->vstReloads->model()->rowCount(), 3);
    selectRow(1);
    AnswerNext<TReload_AddEditDelete>([](TReload_AddEditDelete* editor) {
        FindChild<QComboBox>(editor, "cb_Caliber")->setCurrentText("6.5 Creedmoor");
        FindChild<QPushButton>(editor, "btn_Ok")->click();
    });
    form->act_ReloadAdd->trigger();
    EXPECT_EQ(form->vstReloads->model()->rowCount(), 4);
    EXPECT_EQ(selectedID(), ids[1]);
}

// The page keeps the deleted ID as the remembered one. No row carries it after the refresh, so
// nothing is selected and no neighbour takes its place.
TEST_F(ReloadFormServerTest, AfterADeleteNoRowIsSelected) {
    selectRow(2);
    TMessages::SetNextAnswer(TMessages::Answer::Yes);
    form->act_ReloadDeleteExecute();
    EXPECT_EQ(TMessages::ShownTexts(),
              QStringList{QStringLiteral("Delete Reload - ID=%1").arg(ids[2])});
    EXPECT_EQ(form->vstReloads->model()->rowCount(), 2);
    EXPECT_EQ(form->vstReloads->SelectedCount(), 0);
    EXPECT_EQ(form->SelectedID(), ids[2]);
}

// A double-click edits the row; cancelling the editor does not refresh the list.
TEST_F(ReloadFormServerTest, ADoubleClickEditsTheRowAndCancelLeavesTheListAsItWas) {
    // Created directly through the service, so the page does not know of it. Any refresh after
    // Cancel would turn the three rows into four and give itself away.
    TOrmReload behindTheBack;
    behindTheBack.Caliber = "added elsewhere";
    ASSERT_GT(ReloadSvc->CreateReload(behindTheBack), 0);
    QString title;
    AnswerNext<TReload_AddEditDelete>([&](TReload_AddEditDelete* editor) {
        title = editor->windowTitle();
        FindChild<QPushButton>(editor, "btn_Cancel")->click();
    });
    TListView* tree = form->vstReloads;
    // A real double-click: the first click's press and release, then the second press.
    const QPoint onRow = tree->visualRect(tree->model()->index(1, 4)).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onRow);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, onRow);
    EXPECT_EQ(title, QStringLiteral("Edit Reload (%1)").arg(ids[1]));
    EXPECT_EQ(tree->model()->rowCount(), 3);
}

struct FailedUpdateCase {
    const char* name;
    bool serverDown; // else the reload was deleted meanwhile, so the server refuses the update
};

class ReloadFormFailedUpdateTest : public ReloadFormServerTest,
                                   public ::testing::WithParamInterface<FailedUpdateCase> {};

// After a failed update and Cancel, the row and the filter both go by the values from before
// the dialog: the row does not show the edits as if they were saved.
TEST_P(ReloadFormFailedUpdateTest, CancelShowsTheOldValuesInTheRowAndTheFilter) {
    // The editor opens on a reload that is still there, and only then is the update made to fail,
    // so both cases reach the save itself. The reload was created with a caliber alone, which
    // makes its old powder empty.
    const FailedUpdateCase& c = GetParam();
    selectRow(1);
    ASSERT_EQ(selectedID(), ids[1]);
    // The count of messages further down must cover this update only.
    TMessages::ClearShownTexts();
    bool stayedOpen = false;
    AnswerNext<TReload_AddEditDelete>([&](TReload_AddEditDelete* editor) {
        if (c.serverDown) {
            env.server().stop();
        } else {
            // Only the ID is filled in, which is enough for the delete. The page is not told, so
            // its row stays in the list.
            TOrmReload gone;
            gone.ID = ids[1];
            ASSERT_TRUE(ReloadSvc->DeleteReload(gone));
        }
        auto* caliber = FindChild<QComboBox>(editor, "cb_Caliber");
        caliber->setCurrentText("7mm-08");
        FindChild<QComboBox>(editor, "cb_Powder")->setCurrentText("H4350");
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
        // Queued: a failure that raises ends in the error box without leaving this answer.
        QMetaObject::invokeMethod(FindChild<QPushButton>(editor, "btn_Ok"), "click",
                                  Qt::QueuedConnection);
        // Cancel is pressed only after the error message has been recorded. Visibility is read
        // just before that, because a failed save must leave the editor open with the user's
        // input.
        WhenReady([] { return !TMessages::ShownTexts().isEmpty(); },
                  [&stayedOpen, editor] {
                      stayedOpen = editor->isVisible();
                      FindChild<QPushButton>(editor, "btn_Cancel")->click();
                  });
    });
    form->act_ReloadEdit->trigger();

    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    // Only the refusal has a text fixed here; for the stopped server it is enough that exactly one
    // message came.
    if (!c.serverDown) {
        EXPECT_EQ(TMessages::ShownTexts().front(), "Error updating record");
    }
    const int row = form->vstReloads->SelectedRow();
    ASSERT_GE(row, 0);
    const QModelIndex index = form->vstReloads->model()->index(row, 0);
    EXPECT_EQ(form->GetReloadID(index), ids[1]);
    EXPECT_EQ(form->vstReloadsGetText(index, cCaliber), ".308 Win");
    EXPECT_EQ(form->vstReloadsGetText(index, cPowder), "");
    // "308 win" still finds the row through its old caliber, while neither value typed in the
    // editor finds anything. The filter's text is checked apart from the row's because the two
    // could go out of step.
    const std::pair<const char*, int> filters[] = {{"308 win", 1}, {"7mm-08", 0}, {"h4350", 0}};
    for (const auto& [filter, rows] : filters) {
        form->edt_Filter->setText(QString::fromLatin1(filter));
        EXPECT_EQ(form->vstReloads->model()->rowCount(), rows) << filter;
    }
}

INSTANTIATE_TEST_SUITE_P(Reload, ReloadFormFailedUpdateTest,
                         ::testing::Values(FailedUpdateCase{"Refused", false},
                                           FailedUpdateCase{"ServerDown", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own start: the main window's page lists the server's reloads, and closing the
// window writes the page's layout and the settings.
TEST(ReloadFormInMainWindowTest, ThePageListsTheReloadsAndItsLayoutIsWrittenOnClose) {
    ClientEnvironment env;
    ASSERT_NO_FATAL_FAILURE(SignInAs(kAdminUser, kAdminPassword));
    for (int i = 0; i < 3; ++i) {
        TOrmReload reload;
        reload.Caliber = "cal " + std::to_string(i);
        ASSERT_GT(ReloadSvc->CreateReload(reload), 0);
    }
    // The program is to sign in by itself through its login dialog, so the connection used for
    // creating the reloads is given up first.
    DisconnectFromServer();

    // RunCartwell below does not return until the program ends, so both this login and the steps
    // in the main window are registered beforehand.
    AnswerNext<TUsers_Login>([](TUsers_Login* login) {
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_UserName"), "admin");
        QTest::keyClicks(FindChild<QLineEdit>(login, "edt_Password"), "s3cret-Pass");
        QTest::keyClick(login, Qt::Key_Return);
    });
    int rows = -1;
    QString status;
    // MainForm is null until the program has created its window, so it is tested before its
    // visibility.
    WhenReady([] { return MainForm != nullptr && MainForm->isVisible(); },
              [&] {
                  auto* page = MainForm->findChild<TReloadForm*>("ReloadForm");
                  rows = page->vstReloads->model()->rowCount();
                  status = FindChild<QLabel>(page->StatusBar1, "StatusPanel3")->text();
                  // Changes the layout through the header, then leaves by the Exit action, which
                  // closes the window and lets RunCartwell return.
                  page->vstReloads->Header()->setSectionHidden(cNotes, true);
                  MainForm->act_Exit->trigger();
              });
    RunCartwell(static_cast<TApplication&>(*qApp));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(status, "Reload ID = 1");
    // Looked up after the program has ended, because both files are expected from the closing of
    // the window.
    const std::filesystem::path settings = env.configFile().parent_path();
    EXPECT_TRUE(std::filesystem::exists(settings / "vstReloads.dat"));
    EXPECT_TRUE(std::filesystem::exists(env.configFile()));
}

} // namespace
} // namespace cartwell::test

/*
 * Drives the reload editor through its add, edit and delete entry points and checks both what the
 * dialog shows and what ends up stored. An entry point does not return until its dialog is closed,
 * so a test first queues a callback that types, clicks and closes, then calls the entry point and
 * compares the result with records read back through the global ReloadSvc. Message boxes are
 * answered the same way, queued before the click that raises them. Refusals come from a wrapper
 * put in place of ReloadSvc or from deleting the record beforehand. The last test takes pictures.
 */
#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/integer_edit.h"
#include "client/common/resources.h"
#include "client/editor_test_support.h"
#include "client/gui_test_support.h"
#include "client/modal_result_print.h"
#include "client/reloads/message_box_guard.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/screenshot_test_support.h"
#include "client/users/users_test_support.h"
#include "core/connection.h"
#include "support/record_compare.h"

#include <set>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace cartwell::test {
namespace {

using Dialog = TReload_AddEditDelete;

// The order is shared with the fetch lists further down, which are matched to these names by
// index: cb_Caliber at 2 belongs to FetchCalibers. Reordering one list means reordering the
// others.
const char* const kComboNames[] = {"cb_Reloader",  "cb_EndUser", "cb_Caliber",
                                   "cb_Powder",    "cb_Bullet",  "cb_Primer",
                                   "cb_ShellCase", "cb_COL",     "cb_AvgWeight"};

// The real service, with the named methods answering as the server does when it refuses.
class RefusingReloadService final : public IReloadService {
public:
    // The set holds method names as plain text. CreateReload and the Fetch methods look themselves
    // up in it; naming ReadReload, for example, changes nothing. The inner service is shared, so
    // records made through the wrapper are also seen without it.
    RefusingReloadService(std::shared_ptr<IReloadService> inner, std::set<std::string> refused)
        : inner_(std::move(inner)), refused_(std::move(refused)) {}

    bool ListReloads(TOrmReloadObjArray& Data) override { return inner_->ListReloads(Data); }
    std::int64_t CreateReload(const TOrmReload& Data) override {
        // A refusal answers with ID 0, which store() counts as a failure, and the inner service is
        // not called, so nothing gets written.
        return refuses("CreateReload") ? 0 : inner_->CreateReload(Data);
    }
    bool ReadReload(std::int64_t aID, TOrmReload& Data) override {
        return inner_->ReadReload(aID, Data);
    }
    bool UpdateReload(const TOrmReload& Data) override { return inner_->UpdateReload(Data); }
    bool DeleteReload(const TOrmReload& Data) override { return inner_->DeleteReload(Data); }
    bool FetchReloaders(TRawUtf8DynArray& Data) override {
        return fetch("FetchReloaders", &IReloadService::FetchReloaders, Data);
    }
    bool FetchUsers(TRawUtf8DynArray& Data) override {
        return fetch("FetchUsers", &IReloadService::FetchUsers, Data);
    }
    bool FetchCalibers(TRawUtf8DynArray& Data) override {
        return fetch("FetchCalibers", &IReloadService::FetchCalibers, Data);
    }
    bool FetchPowders(TRawUtf8DynArray& Data) override {
        return fetch("FetchPowders", &IReloadService::FetchPowders, Data);
    }
    bool FetchBullets(TRawUtf8DynArray& Data) override {
        return fetch("FetchBullets", &IReloadService::FetchBullets, Data);
    }
    bool FetchPrimers(TRawUtf8DynArray& Data) override {
        return fetch("FetchPrimers", &IReloadService::FetchPrimers, Data);
    }
    bool FetchCases(TRawUtf8DynArray& Data) override {
        return fetch("FetchCases", &IReloadService::FetchCases, Data);
    }
    bool FetchCOLs(TRawUtf8DynArray& Data) override {
        return fetch("FetchCOLs", &IReloadService::FetchCOLs, Data);
    }
    bool FetchWeights(TRawUtf8DynArray& Data) override {
        return fetch("FetchWeights", &IReloadService::FetchWeights, Data);
    }

private:
    bool refuses(const std::string& method) const { return refused_.count(method) != 0; }
    // A refusing server may still have filled the list; the editor must not use it.
    bool fetch(const std::string& method, bool (IReloadService::*call)(TRawUtf8DynArray&),
               TRawUtf8DynArray& Data) {
        // shared_ptr has no ->* operator, hence the dereference before the member pointer is
        // applied. The call runs before the refusal is looked up, so Data can be filled although
        // false comes back.
        const bool answered = ((*inner_).*call)(Data);
        return refuses(method) ? false : answered;
    }

    std::shared_ptr<IReloadService> inner_;
    std::set<std::string> refused_;
};

TTimeLog localNow() {
    // The clock is read once so that date and time belong to the same moment, even around
    // midnight. Fractions of a second are dropped, so two calls within one second give equal
    // values.
    const QDateTime now = QDateTime::currentDateTime();
    return PartsToTimeLog({now.date().year(), now.date().month(), now.date().day(),
                           now.time().hour(), now.time().minute(), now.time().second()});
}

// Builds a record whose texts from Reloader to Notes each join a word of their own with the tag,
// so a value that lands in the wrong field shows up in a comparison. The date parts 4, 5, 6, 7 and
// 8 differ for the same reason. Grains counts ten-thousandths: 42500 is 4.25. Records with
// different tags add separate entries to the lists the server offers.
TOrmReload sample(const std::string& tag) {
    TOrmReload reload;
    reload.ReloadDate = PartsToTimeLog({2023, 4, 5, 6, 7, 8});
    reload.Reloader = "Reloader " + tag;
    reload.EndUser = "User " + tag;
    reload.Caliber = "Caliber " + tag;
    reload.Powder = "Powder " + tag;
    reload.Grains = Currency{42500};
    reload.Bullet = "Bullet " + tag;
    reload.Primer = "Primer " + tag;
    reload.ShellCase = "Case " + tag;
    reload.COL = "COL " + tag;
    reload.ReloadNum = 3;
    reload.AvgWeight = "Weight " + tag;
    reload.Quantity = 50;
    reload.Notes = "Notes " + tag + "\nsecond line";
    reload.CreatedBy = "admin";
    reload.EditedBy = "admin";
    return reload;
}

// Writes through whatever ReloadSvc currently is, so a wrapper put there applies here too. A
// failed create is reported but does not stop the caller, which goes on with the ID it was given.
TID store(const TOrmReload& reload) {
    const TID id = ReloadSvc->CreateReload(reload);
    EXPECT_GT(id, 0);
    return id;
}

TOrmReload stored(TID id) {
    TOrmReload reload;
    EXPECT_TRUE(ReloadSvc->ReadReload(id, reload)) << id;
    return reload;
}

TOrmReloadObjArray storedAll() {
    TOrmReloadObjArray reloads;
    EXPECT_TRUE(ReloadSvc->ListReloads(reloads));
    return reloads;
}

QComboBox* combo(Dialog* dialog, const char* name) {
    return FindChild<QComboBox>(dialog, name);
}

void click(Dialog* dialog, const char* button) {
    QTest::mouseClick(FindChild<QPushButton>(dialog, button), Qt::LeftButton);
}

void expectInformation(const ShownBox& seen, const char* text) {
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
}

ModalResult runAdd(std::function<void(Dialog*)> answer) {
    // The answer is queued first because ExecuteAdd blocks until the dialog closes. The answer
    // must therefore close it, through Ok, Cancel or the window frame. Locals it captures by
    // reference are still alive, since it runs before this function returns.
    answerDialog<Dialog>(std::move(answer));
    return Dialog::ExecuteAdd(nullptr);
}

ModalResult runEdit(TOrmReload& reload, std::function<void(Dialog*)> answer) {
    answerDialog<Dialog>(std::move(answer));
    // The record is handed over by reference and the dialog may write to it, so tests can check
    // the caller's object as well as the stored one.
    return Dialog::ExecuteEdit(nullptr, reload);
}

// Signs in the administrator for each test, in an environment of its own; tests that count records
// rely on starting with none. The guard closes message boxes nobody answered but not the editor
// itself, so a queued answer still has to close the dialog.
class ReloadEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Resources) {
            Resources = std::make_unique<TResources>();
        }
        SignInAs(kAdminUser, kAdminPassword);
    }

    ClientEnvironment env_;
    MessageBoxGuard guard_;
};

// Runs twice, the second time with a single space as caliber, which has to pass as a value
// although it looks empty. The other fields are left alone and must arrive as empty texts and
// zeros.
TEST_F(ReloadEditorTest, AddWithOnlyACaliberSendsEmptiesZerosNowAndTheSignedInUser) {
    store(sample("A")); // the lists are not empty
    for (const QString& caliber : {QStringLiteral("7mm-08"), QStringLiteral(" ")}) {
        const TTimeLog before = localNow();
        const ModalResult result = runAdd([&caliber](Dialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Add Reload");
            EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Ok")->text(), "Add");
            EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Cancel")->text(), "Cancel");
            for (const char* name : kComboNames) {
                EXPECT_GE(combo(dialog, name)->count(), 1) << name;
                // QComboBox selects the first item when an empty box is filled, so a filled list
                // with no text shown means that the dialog cleared the selection.
                EXPECT_EQ(combo(dialog, name)->currentText(), QString()) << name;
            }
            EXPECT_EQ(FindChild<TJCurrencyEdit>(dialog, "jce_Grains")->text(), "0.00");
            EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Reloads")->text(), "0");
            EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Quantity")->text(), "0");
            retype(combo(dialog, "cb_Caliber"), caliber);
            click(dialog, "btn_Ok");
        });
        const TTimeLog after = localNow();

        ASSERT_EQ(result, ModalResult::Ok) << caliber.toStdString();
        const TOrmReloadObjArray reloads = storedAll();
        const TOrmReload& added = *reloads.back();
        TOrmReload expected;
        // The exact second of saving cannot be known in advance, so the date is taken over from
        // the stored record and checked apart, against the readings taken before and after the
        // dialog.
        expected.ReloadDate = added.ReloadDate;
        expected.Caliber = caliber.toStdString();
        expected.CreatedBy = "admin";
        expected.EditedBy = "admin";
        EXPECT_EQ(RecordDifferences(added, expected, CompareWhat::Content), "");
        EXPECT_GE(added.ReloadDate, before);
        EXPECT_LE(added.ReloadDate, after);
    }
    EXPECT_EQ(storedAll().size(), 3u);
}

TEST_F(ReloadEditorTest, AddTakesEveryFieldInTabOrderIntoItsOwnField) {
    // The table is the expected tab order: each step presses Tab once and then demands that the
    // named field has the focus, so a field moved in the dialog has to move here too. The comma in
    // 4,35 must be read as a decimal sign, giving 43500 ten-thousandths.
    const std::pair<const char*, QString> typing[] = {
        {"cb_Reloader", "Ann"},   {"cb_EndUser", "Bob"},        {"cb_Caliber", "9mm Luger"},
        {"cb_Powder", "N340"},    {"jce_Grains", "4,35"},       {"cb_Bullet", "FMJ 124"},
        {"cb_Primer", "CCI 500"}, {"cb_ShellCase", "Starline"}, {"cb_COL", "29.7"},
        {"jie_Reloads", "-2"},    {"cb_AvgWeight", "11.9 g"},   {"jie_Quantity", "150"},
    };
    const ModalResult result = runAdd([&typing](Dialog* dialog) {
        EXPECT_EQ(dialog->minimumSize(), QSize(745, 579));
        EXPECT_EQ(dialog->size(), QSize(745, 579)); // it opens at its minimum
        auto* date = FindChild<TDateTimePicker>(dialog, "dtp_ReloadDate");
        date->setParts({2024, 2, 29, 23, 58, 7});
        auto* cancel = FindChild<QPushButton>(dialog, "btn_Cancel");
        cancel->setFocus();
        ASSERT_TRUE(WaitFor([cancel] { return cancel->hasFocus(); }));
        QTest::keyClick(cancel, Qt::Key_Tab); // round to the first field, as a user comes in
        ASSERT_TRUE(holdsFocus(date));
        for (const auto& [name, typed] : typing) {
            pressKey(Qt::Key_Tab);
            QWidget* field = FindChild<QWidget>(dialog, name);
            ASSERT_TRUE(holdsFocus(field)) << name;
            QTest::keyClicks(QApplication::focusWidget(), typed);
        }
        pressKey(Qt::Key_Tab);
        auto* notes = FindChild<QPlainTextEdit>(dialog, "mmo_Notes");
        ASSERT_TRUE(holdsFocus(notes));
        QTest::keyClicks(notes, "Light load");
        QTest::keyClick(notes, Qt::Key_Return);
        QTest::keyClicks(notes, "Ann's batch");
        // Return made a line break, but Tab has to leave the notes: the expected text holds no tab
        // character, and Ok must have the focus next. Space then presses Ok, because Enter is not
        // meant to save in this dialog.
        QTest::keyClick(notes, Qt::Key_Tab);
        auto* ok = FindChild<QPushButton>(dialog, "btn_Ok");
        ASSERT_TRUE(WaitFor([ok] { return ok->hasFocus(); }));
        QTest::keyClick(ok, Qt::Key_Space);
    });

    ASSERT_EQ(result, ModalResult::Ok);
    const TOrmReloadObjArray reloads = storedAll();
    ASSERT_EQ(reloads.size(), 1u);
    TOrmReload expected;
    expected.ReloadDate = PartsToTimeLog({2024, 2, 29, 23, 58, 7});
    expected.Reloader = "Ann";
    expected.EndUser = "Bob";
    expected.Caliber = "9mm Luger";
    expected.Powder = "N340";
    expected.Grains = Currency{43500};
    expected.Bullet = "FMJ 124";
    expected.Primer = "CCI 500";
    expected.ShellCase = "Starline";
    expected.COL = "29.7";
    expected.ReloadNum = -2;
    expected.AvgWeight = "11.9 g";
    expected.Quantity = 150;
    expected.Notes = "Light load\nAnn's batch";
    expected.CreatedBy = "admin";
    expected.EditedBy = "admin";
    EXPECT_EQ(RecordDifferences(*reloads[0], expected, CompareWhat::Content), "");
}

TEST_F(ReloadEditorTest, EditShowsTheRecordKeepsItsCreatorAndSignsTheEditor) {
    TOrmReload original = sample("A");
    // Stands for -1234.5678, which the field shows as -1,234.57; saving writes the shown amount
    // back, -12345700.
    original.Grains = Currency{-12345678};
    original.Notes = "First line\nSecond line\n";
    original.ReloadNum = -7;
    const TID id = store(original);
    AddUser("bob", "User", true);
    // The record is stored before the user changes and carries admin in both signatures, so the
    // one left by bob's edit can be told apart.
    DisconnectFromServer();
    SignInAs("bob", "pw-bob");

    TOrmReload row = stored(id); // the list's own object
    const ModalResult result = runEdit(row, [id](Dialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Reload (%1)").arg(id));
        EXPECT_EQ(FindChild<QPushButton>(dialog, "btn_Ok")->text(), "Update");
        EXPECT_EQ(FindChild<TDateTimePicker>(dialog, "dtp_ReloadDate")->text(),
                  "2023-04-05 06:07:08");
        const std::pair<const char*, const char*> texts[] = {
            {"cb_Reloader", "Reloader A"}, {"cb_EndUser", "User A"},  {"cb_Caliber", "Caliber A"},
            {"cb_Powder", "Powder A"},     {"cb_Bullet", "Bullet A"}, {"cb_Primer", "Primer A"},
            {"cb_ShellCase", "Case A"},    {"cb_COL", "COL A"},       {"cb_AvgWeight", "Weight A"},
        };
        for (const auto& [name, text] : texts) {
            EXPECT_EQ(combo(dialog, name)->currentText(), text) << name;
        }
        EXPECT_EQ(FindChild<TJCurrencyEdit>(dialog, "jce_Grains")->text(), "-1,234.57");
        EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Reloads")->text(), "-7");
        EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Quantity")->text(), "50");
        EXPECT_EQ(FindChild<QPlainTextEdit>(dialog, "mmo_Notes")->toPlainText(),
                  "First line\nSecond line\n");
        retype(combo(dialog, "cb_Powder"), QStringLiteral("Vihtavuori N140"));
        click(dialog, "btn_Ok");
    });

    ASSERT_EQ(result, ModalResult::Ok);
    TOrmReload expected = original;
    expected.Powder = "Vihtavuori N140";
    expected.Grains = Currency{-12345700}; // kept to two decimals
    expected.EditedBy = "bob";             // CreatedBy stays "admin"
    EXPECT_EQ(RecordDifferences(stored(id), expected, CompareWhat::Content), "");
    // The caller's object must carry the saved values too, or a list holding it would go on
    // showing the old ones.
    EXPECT_EQ(RecordDifferences(row, expected, CompareWhat::Content), "");
}

TEST_F(ReloadEditorTest, GrainsBeyondTwoDecimalsShowAndSaveWithTwo) {
    // Stored amount, text shown and amount saved, with the amounts in ten-thousandths. 4.5678 goes
    // up to 4.57 and 4.5649 down to 4.56; rounding in two steps, to 4.565 and then to 4.57, would
    // be wrong. Pressing Ok without touching the field still saves the shortened amount.
    const std::tuple<std::int64_t, const char*, std::int64_t> cases[] = {
        {45678, "4.57", 45700}, {45649, "4.56", 45600}, {12345678, "1,234.57", 12345700}};
    for (const auto& [scaled, shown, saved] : cases) {
        TOrmReload reload = sample("G");
        reload.Grains = Currency{scaled};
        TOrmReload row = stored(store(reload));
        QString seen;
        const ModalResult result = runEdit(row, [&seen](Dialog* dialog) {
            seen = FindChild<TJCurrencyEdit>(dialog, "jce_Grains")->text();
            click(dialog, "btn_Ok");
        });
        EXPECT_EQ(result, ModalResult::Ok);
        EXPECT_EQ(seen, shown);
        EXPECT_EQ(stored(row.ID).Grains.scaled, saved) << scaled;
    }
}

TEST_F(ReloadEditorTest, CountsBeyondThirtyTwoBitsStayWhenLeftAlone) {
    TOrmReload reload = sample("Q");
    // Both numbers lie outside the 32-bit range, so the fields show its nearest limits, 2147483647
    // and -2147483648. Saving what is shown would destroy the counts; a field nobody touched must
    // leave the record's own value in place.
    reload.Quantity = 5'000'000'000;
    reload.ReloadNum = -3'000'000'000;
    TOrmReload row = stored(store(reload));
    const ModalResult result = runEdit(row, [](Dialog* dialog) {
        EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Quantity")->text(), "2147483647");
        EXPECT_EQ(FindChild<TJIntegerEdit>(dialog, "jie_Reloads")->text(), "-2147483648");
        retype(combo(dialog, "cb_Powder"), QStringLiteral("H335"));
        click(dialog, "btn_Ok");
    });
    ASSERT_EQ(result, ModalResult::Ok);
    const TOrmReload saved = stored(row.ID);
    EXPECT_EQ(saved.Powder, "H335");
    EXPECT_EQ(saved.Quantity, 5'000'000'000);
    EXPECT_EQ(saved.ReloadNum, -3'000'000'000);
}

TEST_F(ReloadEditorTest, ANumberFieldThatIsNoNumberBlocksSaving) {
    // By mouse the field is left first; activated otherwise (as by a shortcut) Ok is pressed
    // with the focus still in the field.
    for (const bool byMouse : {true, false}) {
        ShownBox seen;
        bool stayedOpen = false;
        const ModalResult result = runAdd([&](Dialog* dialog) {
            auto* ok = FindChild<QPushButton>(dialog, "btn_Ok");
            auto* grains = FindChild<TJCurrencyEdit>(dialog, "jce_Grains");
            retype(combo(dialog, "cb_Caliber"), QStringLiteral("9mm"));
            retype(grains, QStringLiteral("4-5"));
            answerNextBox(seen);
            // QTest::mouseClick sends mouse events, which move the focus to the button; click()
            // just activates it and leaves the focus in the number field.
            byMouse ? QTest::mouseClick(ok, Qt::LeftButton) : ok->click();
            // The text of seen arrives with the message box, so the dialog's visibility is read
            // after the refusal and not before it.
            stayedOpen = WaitFor([&seen] { return !seen.text.isEmpty(); }) && dialog->isVisible();
            EXPECT_EQ(grains->text(), "4-5"); // left for the user to correct
            dialog->activateWindow();         // the offscreen platform does not give it back itself
            EXPECT_TRUE(WaitFor([grains] { return grains->hasFocus(); }));
            retype(grains, QStringLiteral("4.5"));
            click(dialog, "btn_Ok");
        });
        EXPECT_TRUE(seen.text.contains("4-5")) << seen.text.toStdString();
        EXPECT_TRUE(stayedOpen) << "by mouse: " << byMouse;
        EXPECT_EQ(result, ModalResult::Ok);
        const TOrmReloadObjArray reloads = storedAll();
        ASSERT_FALSE(reloads.empty());
        EXPECT_EQ(reloads.back()->Grains.scaled, 45000) << "by mouse: " << byMouse;
    }
    EXPECT_EQ(storedAll().size(), 2u);
}

TEST_F(ReloadEditorTest, NotesKeepTheLineBreaksTheyWereStoredWith) {
    // QPlainTextEdit hands its text back with \n alone, so notes stored with \r\n would lose the
    // \r if that text were saved as it is. The edit changes just the powder, and the notes must
    // come back exactly as stored.
    const std::pair<const char*, const char*> cases[] = {
        {"Windows\r\nline breaks\r\n", "Windows\r\nline breaks\r\n"},
        {"Plain\nline breaks", "Plain\nline breaks"},
    };
    for (const auto& [notes, saved] : cases) {
        TOrmReload reload = sample("N");
        reload.Notes = notes;
        TOrmReload row = stored(store(reload));
        const ModalResult result = runEdit(row, [](Dialog* dialog) {
            retype(combo(dialog, "cb_Powder"), QStringLiteral("H4350"));
            click(dialog, "btn_Ok");
        });
        EXPECT_EQ(result, ModalResult::Ok);
        EXPECT_EQ(stored(row.ID).Notes, saved);
    }
}

TEST_F(ReloadEditorTest, EmptyCaliberBlocksSavingAndFocusesTheCaliberBox) {
    ShownBox seen;
    bool stayedOpen = false;
    bool caliberFocused = false;
    const ModalResult result = runAdd([&](Dialog* dialog) {
        retype(combo(dialog, "cb_Reloader"), QStringLiteral("Ann"));
        retype(combo(dialog, "cb_Powder"), QStringLiteral("N340"));
        retype(FindChild<QWidget>(dialog, "jce_Grains"), QStringLiteral("4.2"));
        retype(FindChild<QWidget>(dialog, "mmo_Notes"), QStringLiteral("everything but it"));
        answerNextBox(seen);
        click(dialog, "btn_Ok");
        dialog->activateWindow(); // the offscreen platform does not give it back itself
        caliberFocused = WaitFor([dialog] { return holdsFocus(combo(dialog, "cb_Caliber")); });
        stayedOpen = dialog->isVisible();
        // Ok must not have closed the dialog, so Cancel ends it; that is why the expected result
        // is Cancel and the store stays empty.
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_FALSE(seen.text.isEmpty());
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_TRUE(caliberFocused);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(storedAll().empty());
}

TEST_F(ReloadEditorTest, TypedValuesNotInTheListsAreSavedAsTyped) {
    // This record supplies the list items 9mm Luger and N140. By default an editable QComboBox
    // completes typed text from its items without regard to case, which could turn 9mm into 9mm
    // Luger.
    TOrmReload existing = sample("L");
    existing.Caliber = "9mm Luger";
    existing.Powder = "N140";
    store(existing);
    const ModalResult result = runAdd([](Dialog* dialog) {
        // Prefixes of items, one in other letter case: nothing may complete them.
        retype(combo(dialog, "cb_Caliber"), QStringLiteral("9mm"));
        pressKey(Qt::Key_Return);
        retype(combo(dialog, "cb_Powder"), QStringLiteral("n1"));
        // By default an editable QComboBox also adds the typed text to its list on Enter, which
        // would make the count 2.
        EXPECT_EQ(combo(dialog, "cb_Caliber")->count(), 1); // Enter added nothing
        click(dialog, "btn_Ok");
    });
    ASSERT_EQ(result, ModalResult::Ok);
    const TOrmReloadObjArray reloads = storedAll();
    ASSERT_EQ(reloads.size(), 2u);
    EXPECT_EQ(reloads[1]->Caliber, "9mm");
    EXPECT_EQ(reloads[1]->Powder, "n1");
}

TEST_F(ReloadEditorTest, TheNineListsHoldWhatTheServerOffersInItsOrder) {
    // Zulu is stored twice and the tags arrive out of order, so the lists show that duplicates are
    // removed and the rest is sorted: Zulu, Alpha, Zulu, Mike becomes Alpha, Mike, Zulu.
    store(sample("Zulu"));
    store(sample("Alpha"));
    store(sample("Zulu"));
    store(sample("Mike"));
    using Fetch = bool (IReloadService::*)(TRawUtf8DynArray&);
    const Fetch fetches[] = {&IReloadService::FetchReloaders, &IReloadService::FetchUsers,
                             &IReloadService::FetchCalibers,  &IReloadService::FetchPowders,
                             &IReloadService::FetchBullets,   &IReloadService::FetchPrimers,
                             &IReloadService::FetchCases,     &IReloadService::FetchCOLs,
                             &IReloadService::FetchWeights};
    std::vector<QStringList> offered;
    for (const Fetch fetch : fetches) {
        TRawUtf8DynArray values;
        ASSERT_TRUE(((*ReloadSvc).*fetch)(values));
        QStringList list;
        for (const RawUtf8& value : values) {
            list.append(QString::fromStdString(value));
        }
        offered.push_back(list);
    }
    // Pins one list to literal values (index 2 is FetchCalibers), since the comparison further
    // down would also pass if the server and the dialog agreed on a wrong order.
    EXPECT_EQ(offered[2], QStringList({"Caliber Alpha", "Caliber Mike", "Caliber Zulu"}));

    std::vector<QStringList> shown;
    runAdd([&shown](Dialog* dialog) {
        for (const char* name : kComboNames) {
            QComboBox* box = combo(dialog, name);
            EXPECT_TRUE(box->isEditable()) << name;
            QStringList items;
            for (int i = 0; i < box->count(); ++i) {
                items.append(box->itemText(i));
            }
            shown.push_back(items);
        }
        click(dialog, "btn_Cancel");
    });
    ASSERT_EQ(shown.size(), offered.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], offered[i]) << kComboNames[i];
    }
}

TEST_F(ReloadEditorTest, ARefusedFetchLeavesOnlyItsOwnListEmpty) {
    // One record puts exactly one item in each list, so a count of 0 marks the refused fetch and 1
    // the others.
    store(sample("A"));
    const std::shared_ptr<IReloadService> real = ReloadSvc;
    const char* const fetchNames[] = {"FetchReloaders", "FetchUsers",   "FetchCalibers",
                                      "FetchPowders",   "FetchBullets", "FetchPrimers",
                                      "FetchCases",     "FetchCOLs",    "FetchWeights"};
    for (std::size_t refused = 0; refused < std::size(fetchNames); ++refused) {
        // Wraps the real service anew in each round; wrapping ReloadSvc instead would pile up the
        // refusals of earlier rounds.
        ReloadSvc = std::make_shared<RefusingReloadService>(
            real, std::set<std::string>{fetchNames[refused]});
        std::vector<int> counts;
        runAdd([&counts](Dialog* dialog) {
            for (const char* name : kComboNames) {
                counts.push_back(combo(dialog, name)->count());
            }
            click(dialog, "btn_Cancel");
        });
        ASSERT_EQ(counts.size(), std::size(kComboNames));
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // A fetch is matched with the combo box at the same index. A name misspelt in
            // fetchNames would refuse nothing and show up here as 1 where 0 is expected.
            EXPECT_EQ(counts[i], i == refused ? 0 : 1)
                << fetchNames[refused] << " refused, " << kComboNames[i];
        }
    }
    ReloadSvc = real;
}

TEST_F(ReloadEditorTest, RefusedAddShowsItsMessageAndStaysOpen) {
    // Listing still goes to the real service through the wrapper, so storedAll() at the end can
    // tell whether a record was created after all.
    ReloadSvc =
        std::make_shared<RefusingReloadService>(ReloadSvc, std::set<std::string>{"CreateReload"});
    ShownBox seen;
    bool stayedOpen = false;
    const ModalResult result = runAdd([&](Dialog* dialog) {
        retype(combo(dialog, "cb_Caliber"), QStringLiteral(".308 Win"));
        answerNextBox(seen);
        click(dialog, "btn_Ok");
        stayedOpen = WaitFor([&seen] { return !seen.text.isEmpty(); }) && dialog->isVisible();
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    expectInformation(seen, "Error adding record");
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(storedAll().empty());
}

TEST_F(ReloadEditorTest, RefusedUpdateStaysOpenAndCancelGivesTheRowItsOldValues) {
    TOrmReload row = stored(store(sample("U")));
    // The copy serves twice: it names the record to delete, and afterwards it holds the values the
    // row must have again. With the record gone the real service refuses the update, so no wrapper
    // is needed.
    TOrmReload gone = row;
    ASSERT_TRUE(ReloadSvc->DeleteReload(gone)); // someone else deleted it meanwhile
    ShownBox seen;
    bool stayedOpen = false;
    const ModalResult result = runEdit(row, [&](Dialog* dialog) {
        retype(combo(dialog, "cb_Caliber"), QStringLiteral(".223 Rem"));
        answerNextBox(seen);
        click(dialog, "btn_Ok");
        stayedOpen = WaitFor([&seen] { return !seen.text.isEmpty(); }) && dialog->isVisible();
        click(dialog, "btn_Cancel");
    });
    EXPECT_EQ(result, ModalResult::Cancel);
    expectInformation(seen, "Error updating record");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(RecordDifferences(row, gone), ""); // as it was before the dialog opened
}

TEST_F(ReloadEditorTest, EnterDoesNotSaveEscapeDoesNotCancelTheFrameCancels) {
    std::string closedBy;
    const ModalResult result = runAdd([&](Dialog* dialog) {
        // With a caliber filled in, an Enter that reached Ok would really save and close; left
        // empty, the caliber check would keep the dialog open and hide it.
        retype(combo(dialog, "cb_Caliber"), QStringLiteral("9mm"));
        closedBy = closerAmongEnterAndEscape(dialog, {"dtp_ReloadDate", "cb_Caliber", "jce_Grains",
                                                      "jie_Quantity", "cb_AvgWeight", "btn_Ok"});
        if (closedBy.empty()) {
            dialog->close(); // the window frame's close button
        }
    });
    EXPECT_EQ(closedBy, "");
    EXPECT_EQ(result, ModalResult::Cancel);
    EXPECT_TRUE(storedAll().empty());
}

// One way through the delete confirmation: what happened to the record beforehand, which key
// answers, and what must come of it. name becomes part of the test's name, so GoogleTest wants it
// unique and made of letters, digits or underscores. message is read through its first character,
// so it must be an empty string and not null when no second box is expected.
struct DeleteCase {
    const char* name;
    bool deletedMeanwhile;
    Qt::Key key; // Qt::Key_unknown: press Yes
    ModalResult result;
    bool stillStored;
    const char* message; // after the confirmation, or empty
};

class ReloadEditorDeleteTest : public ReloadEditorTest,
                               public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ReloadEditorDeleteTest, AsksAndDeletesOnlyOnYes) {
    const DeleteCase& c = GetParam();
    // Record A is a bystander that must survive, so the store ends with 2 records or with 1; an
    // empty store would mean too much was deleted.
    store(sample("A"));
    const TOrmReload row = stored(store(sample("B")));
    if (c.deletedMeanwhile) {
        ASSERT_TRUE(ReloadSvc->DeleteReload(row));
    }
    ShownBox confirm;
    answerNextBox(confirm, QStringLiteral("Yes"), c.key);
    ShownBox after;
    // Queued after the confirmation, in the order the boxes appear, and only when a message is
    // expected. An unexpected second box is then left unanswered and runs into the guard, which
    // fails the test.
    if (*c.message != '\0') {
        answerNextBox(after);
    }

    EXPECT_EQ(Dialog::ExecuteDelete(nullptr, row), c.result);

    EXPECT_EQ(confirm.title, "Delete Reload");
    EXPECT_EQ(confirm.text, QStringLiteral("Delete Reload - ID=%1").arg(row.ID));
    EXPECT_EQ(confirm.buttons, QMessageBox::Yes | QMessageBox::No);
    // No as the default button is why Enter pressed at once cancels.
    EXPECT_EQ(confirm.defaultButton, QMessageBox::No);
    if (*c.message != '\0') {
        expectInformation(after, c.message);
    }
    const TOrmReloadObjArray reloads = storedAll();
    EXPECT_EQ(reloads.size(), c.stillStored ? 2u : 1u);
}

// In the last case the record is already gone when Yes is pressed, so the service refuses, the
// result is Cancel although the user agreed, and one record is left.
INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorDeleteTest,
    ::testing::Values(
        DeleteCase{"Yes", false, Qt::Key_unknown, ModalResult::Ok, false, ""},
        DeleteCase{"EnterAtOnceIsNo", false, Qt::Key_Return, ModalResult::Cancel, true, ""},
        DeleteCase{"EscapeIsNo", false, Qt::Key_Escape, ModalResult::Cancel, true, ""},
        DeleteCase{"YesButRefused", true, Qt::Key_unknown, ModalResult::Cancel, false,
                   "Error Deleting Reload"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pictures under docs/screenshots, with real lists from the server; taken only when
// CARTWELL_SCREENSHOTS names the folder to write them to.
class ReloadEditorScreenshots : public ReloadEditorTest {};

TEST_F(ReloadEditorScreenshots, AddAndEdit) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set CARTWELL_SCREENSHOTS to a folder to take the pictures";
    }
    // Columns 0 to 8 fill the text fields from Reloader to AvgWeight in the order assigned below;
    // 9 and 10 are two lines of notes. grains runs parallel to the rows, so a new row needs an
    // entry there too.
    const char* const rows[][12] = {
        {"J. Fenby", "Club range", ".308 Win", "Vihtavuori N140", "Sierra MatchKing 168 gr",
         "CCI BR-2", "Lapua", "2.800 in", "168.4 gr", "Seated 0.020 in off the lands.",
         "Groups 0.6 MOA at 100 m.", ""},
        {"J. Fenby", "M. Olsen", "9mm Luger", "Vihtavuori N340", "FMJ 124 gr", "CCI 500",
         "Starline", "1.150 in", "124.1 gr", "Plinking load.", "", ""},
        {"A. Kerr", "M. Olsen", ".223 Rem", "Hodgdon H335", "Hornady V-Max 55 gr", "Federal 205M",
         "Lake City", "2.250 in", "55.2 gr", "Varmint load.", "", ""},
        {"A. Kerr", "Club range", "6.5 Creedmoor", "Hodgdon H4350", "Hornady ELD-M 140 gr",
         "CCI BR-2", "Hornady", "2.825 in", "140.3 gr", "", "", ""},
    };
    const std::int64_t grains[] = {435000, 45000, 252000, 418000};
    TID editedId = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        TOrmReload reload;
        reload.ReloadDate = PartsToTimeLog({2024, 3, 14 + static_cast<int>(i), 9, 30, 0});
        reload.Reloader = row[0];
        reload.EndUser = row[1];
        reload.Caliber = row[2];
        reload.Powder = row[3];
        reload.Grains = Currency{grains[i]};
        reload.Bullet = row[4];
        reload.Primer = row[5];
        reload.ShellCase = row[6];
        reload.COL = row[7];
        reload.ReloadNum = 3;
        reload.AvgWeight = row[8];
        reload.Quantity = 100;
        // The line break is added just when there is a second line, so notes of one line end
        // without an empty one.
        reload.Notes = std::string(row[9]) + (*row[10] != '\0' ? "\n" + std::string(row[10]) : "");
        reload.CreatedBy = "admin";
        reload.EditedBy = "admin";
        const TID id = store(reload);
        // Keeps the ID of the first row, the one with two lines of notes, for the edit picture.
        editedId = i == 0 ? id : editedId;
    }
    // Closes through Cancel, so taking a picture leaves the records as they are and lets the
    // blocked Execute call return.
    const auto grab = [&folder](Dialog* dialog, const char* file) {
        saveScreenshot(dialog, folder, QLatin1String(file));
        click(dialog, "btn_Cancel");
    };
    runAdd([&grab](Dialog* dialog) {
        retype(combo(dialog, "cb_Reloader"), QStringLiteral("J. Fenby"));
        retype(combo(dialog, "cb_Caliber"), QStringLiteral(".30-06 Springfield"));
        grab(dialog, "reload_editor_add.png");
    });
    TOrmReload row = stored(editedId);
    runEdit(row, [&grab](Dialog* dialog) { grab(dialog, "reload_editor_edit.png"); });
}

} // namespace
} // namespace cartwell::test

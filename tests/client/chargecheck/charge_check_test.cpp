/*
 * Drives the reload editor with real key presses and clicks to test the question it asks before
 * saving an unusual charge. Opening an editor blocks until it closes, so each test first registers
 * with answerEditor what is to happen inside it, then opens it, and afterwards checks the messages
 * shown and the records stored. Message boxes are handled the same way: their answer is set before
 * the click that brings them up. The save check is static to the editor class, so it has to be
 * cleared after each use.
 */
#include "client/chargecheck/charge_check.h"
#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/messages.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/modal_result_print.h"
#include "client/reloads/message_box_guard.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"
#include "client/screenshot_test_support.h"
#include "client/shell/main_form.h"
#include "core/connection.h"
#include "core/format_settings.h"
#include "core/password_hash.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

namespace cartwell::test {
namespace {

using Editor = TReload_AddEditDelete;

// Of the two Varget batches in the fixture, 43.00 and 44.00, the higher one is named and both are
// counted.
const QString kAbove44 = QStringLiteral(
    "Highest recorded for .308 Win / Varget / SMK 168gr: 44.00 gr in 2 batches.\nSave anyway?");

// A compound field may pass the focus to a widget inside it, so a focused descendant counts as
// well.
bool holdsFocus(QWidget* field) {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && (focused == field || field->isAncestorOf(focused));
}

// Replaces the field's text with what the keys type, as a user does.
void retype(Editor* editor, const char* name, const QString& typed) {
    auto* field = FindChild<QWidget>(editor, name);
    field->setFocus(Qt::OtherFocusReason);
    // A failure here leaves only this function; the caller carries on with its next step.
    ASSERT_TRUE(WaitFor([field] { return holdsFocus(field); })) << name;
    // Keys go to the widget that really has the focus, which may be the field itself or a part of
    // it. The branches below select its old text, so that the first key replaces it.
    QWidget* target = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(target)) {
        combo->lineEdit()->selectAll();
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->selectAll();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
        memo->selectAll();
    }
    QTest::keyClicks(target, typed);
}

void typeLoad(Editor* editor, const QString& bullet, const QString& grains) {
    retype(editor, "cb_Caliber", QStringLiteral(".308 Win"));
    retype(editor, "cb_Powder", QStringLiteral("Varget"));
    retype(editor, "cb_Bullet", bullet);
    retype(editor, "jce_Grains", grains);
}

void clickOk(Editor* editor) {
    QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Ok"), Qt::LeftButton);
}

// Holds copies of what the box showed, so that a test can compare them after the box has closed.
struct Question {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Notes the next message box and presses `answer` in it.
void answerQuestion(Question& seen, const QString& answer) {
    // The handler runs later, when the box opens, so seen is taken by reference and must live
    // until then, while the answer is copied.
    AnswerNextMessageBox([&seen, answer](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        // defaultButton() gives a push button; standardButton() turns it into the enum value the
        // tests compare, or NoButton when there is none.
        seen = {box->windowTitle(), box->text(), box->standardButtons(),
                box->standardButton(box->defaultButton())};
        PressMessageBoxButton(box, answer);
    });
}

// Runs `answer` in the next editor; one that stops early on a failed assertion must not leave
// the test waiting.
void answerEditor(std::function<void(Editor*)> answer) {
    // The function is copied into the handler because answerEditor returns before any editor
    // opens.
    AnswerNext<Editor>([answer](Editor* editor) {
        answer(editor);
        if (editor->isVisible()) {
            ADD_FAILURE() << "the editor was left open";
            // Closes the editor so that the blocking call which opened it can return and the test
            // can report its failure.
            editor->done(0);
        }
    });
}

// The log holds .308 Win / Varget / SMK 168gr at 43.00 and 44.00, and a higher charge of another
// powder; the page shows it, with the charge check installed as the main window does.
class ChargeCheckTest : public ::testing::Test {
protected:
    // The order matters: sign in, store the batches, let the page load them, and only then install
    // the check that works on that page.
    void SetUp() override {
        EnsureResources();
        ASSERT_TRUE(ConnectToServer());
        ASSERT_TRUE(UserSvc->GetUser("admin", PasswordHash("admin", "s3cret-Pass"), *CurrentUser));
        // Amounts are scaled by 10000, so 430000 is 43.00 grains.
        ids_.push_back(store("Varget", 430000));
        ids_.push_back(store("Varget", 440000));
        ids_.push_back(store("H4350", 480000));
        form = std::make_unique<TReloadForm>();
        form->resize(1200, 500);
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get());
        form->RefreshData();
        InstallChargeCheck(TReloadPageHooks{*form, menu_, nullptr, pages_});
    }
    void TearDown() override {
        // The check must go before the form it was installed with, or the editor class would hold
        // on to it after the page is destroyed.
        Editor::SetSaveCheck({});
        form.reset();
    }

    static TID store(const char* powder, std::int64_t scaledGrains) {
        TOrmReload reload;
        reload.Caliber = ".308 Win";
        reload.Powder = powder;
        reload.Bullet = "SMK 168gr";
        reload.Grains = Currency::FromScaled(scaledGrains);
        const TID id = ReloadSvc->CreateReload(reload);
        EXPECT_GT(id, 0);
        return id;
    }
    static TOrmReloadObjArray storedAll() {
        TOrmReloadObjArray reloads;
        EXPECT_TRUE(ReloadSvc->ListReloads(reloads));
        return reloads;
    }

    // Members are destroyed in reverse order, so the server environment outlasts the form, menu
    // and tabs declared after it.
    ClientEnvironment env;
    TempConfig config;
    MessageBoxGuard guard_;
    QMenu menu_;
    QTabWidget pages_;
    std::vector<TID> ids_;
    std::unique_ptr<TReloadForm> form;
};

// 5 % above 44.00 is 46.20, so 46.5 asks. The first OK is answered No and the second Yes, both in
// the same open editor.
TEST_F(ChargeCheckTest, AboveTheMarginAsksNoKeepsTheEditorUnsavedYesSaves) {
    Question first;
    Question second;
    bool openAfterNo = false;
    bool grainsFocused = false;
    Currency grainsAfterNo;
    QString bulletAfterNo;
    std::size_t storedAfterNo = 0;
    // What the handler sees goes into the locals above, which are checked once trigger() below has
    // returned and the editor is closed.
    answerEditor([&](Editor* editor) {
        typeLoad(editor, QStringLiteral("SMK 168gr"), QStringLiteral("46,5"));
        answerQuestion(first, QStringLiteral("No"));
        clickOk(editor);
        openAfterNo = editor->isVisible();
        auto* grains = FindChild<TJCurrencyEdit>(editor, "jce_Grains");
        // The offscreen platform gives the editor back no activation after the box.
        editor->activateWindow();
        grainsFocused = WaitFor([grains] { return holdsFocus(grains); });
        grainsAfterNo = grains->Value();
        bulletAfterNo = FindChild<QComboBox>(editor, "cb_Bullet")->currentText();
        // Counted while the editor is still open, between the two answers; afterwards the Yes
        // would have added its record.
        storedAfterNo = storedAll().size();

        answerQuestion(second, QStringLiteral("Yes"));
        clickOk(editor);
    });
    form->act_ReloadAdd->trigger();

    EXPECT_EQ(first.title, "Check Charge");
    EXPECT_EQ(first.text, kAbove44);
    EXPECT_EQ(first.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(first.defaultButton, QMessageBox::No);
    EXPECT_TRUE(openAfterNo);
    EXPECT_TRUE(grainsFocused);
    EXPECT_EQ(grainsAfterNo, Currency::FromScaled(465000));
    EXPECT_EQ(bulletAfterNo, "SMK 168gr");
    EXPECT_EQ(storedAfterNo, 3u) << "No saves nothing";

    EXPECT_EQ(second.text, kAbove44);
    const TOrmReloadObjArray reloads = storedAll();
    ASSERT_EQ(reloads.size(), 4u);
    // The listing is ordered by ID, so the last record is the one just saved.
    EXPECT_EQ(reloads.back()->Grains, Currency::FromScaled(465000));
    EXPECT_EQ(form->vstReloads->model()->rowCount(), 4);
}

TEST_F(ChargeCheckTest, WithinOrAtTheMarginSavesWithoutAQuestion) {
    // 46.20 is exactly 5 % above 44.00; the other powder's 48.00 is no part of this history.
    for (const char* typed : {"44,5", "46,2", "46.2"}) {
        ModalResult result = ModalResult::Cancel;
        answerEditor([typed](Editor* editor) {
            // Spaces and letter case differ from the stored "SMK 168gr" on purpose: if they did
            // not match, the check would find no history and ask about a new combination.
            typeLoad(editor, QStringLiteral(" smk 168GR "), QString::fromLatin1(typed));
            clickOk(editor);
        });
        result = Editor::ExecuteAdd(form.get());
        EXPECT_EQ(result, ModalResult::Ok) << typed;
    }
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{});
    const TOrmReloadObjArray reloads = storedAll();
    // Three batches from the fixture and one from each pass of the loop.
    ASSERT_EQ(reloads.size(), 6u);
    EXPECT_EQ(reloads[3]->Grains, Currency::FromScaled(445000));
    EXPECT_EQ(reloads[4]->Grains, Currency::FromScaled(462000));
}

TEST_F(ChargeCheckTest, TheMarginIsTheSetting) {
    struct Case {
        std::int32_t marginPercent;
        const char* typed;
        bool asks;
    };
    // The limits are 44.00 × 1.10 = 48.40 and 44.00 × 1.00 = 44.00; a charge equal to its limit
    // passes and one 0.01 higher asks. The cases rely on the highest staying 44.00 although the
    // first one saves 48.40, which holds because the page is not refreshed in between.
    const Case cases[] = {
        {10, "48,4", false}, {10, "48,41", true}, {0, "44,01", true}, {0, "44", false}};
    for (const Case& c : cases) {
        // Changed after the check was installed, so the margin has to be read at the time of the
        // save.
        Config->ChargeMarginPercent = c.marginPercent;
        TMessages::ClearShownTexts();
        TMessages::SetNextAnswer(TMessages::Answer::No);
        answerEditor([&c](Editor* editor) {
            typeLoad(editor, QStringLiteral("SMK 168gr"), QString::fromLatin1(c.typed));
            clickOk(editor);
            // After No the editor stays open and has to be cancelled; after a save it has already
            // closed.
            if (editor->isVisible()) {
                QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Cancel"), Qt::LeftButton);
            }
        });
        const ModalResult result = Editor::ExecuteAdd(form.get());
        EXPECT_EQ(TMessages::ShownTexts().size(), c.asks ? 1 : 0) << c.typed;
        EXPECT_EQ(result, c.asks ? ModalResult::Cancel : ModalResult::Ok) << c.typed;
    }
    TMessages::ClearShownTexts();
}

// The server is stopped so that the save fails and the editor stays open, which allows OK to be
// clicked three times in one session. The first click brings the question and a failure, the
// second only a failure, and the third, after the restart, saves without any message.
TEST_F(ChargeCheckTest, ANewCombinationAsksOnceInAnEditorSession) {
    QStringList textsWhileDown;
    ModalResult result = ModalResult::Cancel;
    answerEditor([&](Editor* editor) {
        typeLoad(editor, QStringLiteral("Berger 185gr"), QStringLiteral("42"));
        env.server().stop();
        // Yes to the question, then OK to the failed save, twice: the second Ok does not ask.
        for (const auto answer :
             {TMessages::Answer::Yes, TMessages::Answer::Ok, TMessages::Answer::Ok}) {
            // All three answers are queued before the first click and used up in the order in
            // which the messages appear.
            TMessages::SetNextAnswer(answer);
        }
        clickOk(editor);
        clickOk(editor);
        textsWhileDown = TMessages::ShownTexts();
        env.server().start();
        clickOk(editor);
    });
    result = Editor::ExecuteAdd(form.get());

    ASSERT_EQ(textsWhileDown.size(), 3);
    EXPECT_EQ(textsWhileDown[0],
              "No batch of .308 Win / Varget / Berger 185gr is recorded yet.\nSave anyway?");
    // Both are the failed save; libcurl's part of the text says how many ms the connect took.
    for (const QString& text : textsWhileDown.mid(1)) {
        EXPECT_TRUE(text.startsWith("IReloadService.CreateReload failed: ")) << text.toStdString();
    }
    EXPECT_EQ(TMessages::ShownTexts().size(), 3) << "after the restart it saved unasked";
    EXPECT_EQ(result, ModalResult::Ok);
    // One more than the fixture's three: neither of the failed attempts left a record.
    ASSERT_EQ(storedAll().size(), 4u);
    EXPECT_EQ(storedAll().back()->Bullet, "Berger 185gr");
}

TEST_F(ChargeCheckTest, AnEditIsMeasuredAgainstTheOtherBatchesAndAKeptChargeIsNotAsked) {
    form->vstReloads->SelectRow(1);
    // Makes sure that the selected row is the 44.00 batch, since the numbers below depend on it.
    ASSERT_EQ(form->GetReload()->ID, ids_[1]);
    Question seen;
    answerEditor([&seen](Editor* editor) {
        // Without its own 44.00 the highest is 43.00, and 45.50 is more than 5 % above it.
        retype(editor, "jce_Grains", QStringLiteral("45,5"));
        answerQuestion(seen, QStringLiteral("No"));
        clickOk(editor);
        QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Cancel"), Qt::LeftButton);
    });
    form->act_ReloadEdit->trigger();
    EXPECT_EQ(seen.text,
              "Highest recorded for .308 Win / Varget / SMK 168gr: 43.00 gr in 1 batch.\nSave "
              "anyway?");
    // No followed by Cancel leaves the stored charge as it was.
    EXPECT_EQ(storedAll()[1]->Grains, Currency::FromScaled(440000));

    TMessages::ClearShownTexts();
    answerEditor([](Editor* editor) {
        retype(editor, "mmo_Notes", QStringLiteral("Same load, new notes"));
        clickOk(editor);
    });
    form->act_ReloadEdit->trigger();
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{});
    EXPECT_EQ(storedAll()[1]->Notes, "Same load, new notes");
}

TEST_F(ChargeCheckTest, TheHighestShowsExactlyWithTheRegionalSeparator) {
    struct Case {
        const char* separator;
        std::int64_t scaledGrains;
        const char* bullet;
        const char* shown;
    };
    // Each case has a bullet of its own, so its one batch is the whole history. At least two
    // decimals are shown and further ones only when they are not zero: 44.1250 becomes 44.125,
    // while 44.5000 becomes 44,50.
    const Case cases[] = {{".", 441250, "Berger 185gr", "44.125"},
                          {",", 445000, "Hornady 178gr", "44,50"},
                          {".", 440000, "Nosler 165gr", "44.00"}};
    // Put back whatever happens, or the next test reads numbers with the wrong separator.
    struct SeparatorRestore {
        // Read when restore is constructed, before the loop changes the separator; the destructor
        // also runs when an assertion leaves the test early.
        std::string before = FormatSettings().DecimalSeparator;
        ~SeparatorRestore() { FormatSettings().DecimalSeparator = before; }
    } restore;
    for (const Case& c : cases) {
        TOrmReload reload;
        reload.Caliber = ".308 Win";
        reload.Powder = "Varget";
        reload.Bullet = c.bullet;
        reload.Grains = Currency::FromScaled(c.scaledGrains);
        ASSERT_GT(ReloadSvc->CreateReload(reload), 0);
        // The page has to load the new batch before the check can measure against it.
        form->RefreshData();
        FormatSettings().DecimalSeparator = c.separator;
        TMessages::ClearShownTexts();
        TMessages::SetNextAnswer(TMessages::Answer::No);
        answerEditor([&c](Editor* editor) {
            // 60 is above the 5 % limit of every case and has no decimal separator, so it reads
            // the same under both settings.
            typeLoad(editor, QString::fromLatin1(c.bullet), QStringLiteral("60"));
            clickOk(editor);
            QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Cancel"), Qt::LeftButton);
        });
        (void)Editor::ExecuteAdd(form.get());
        EXPECT_EQ(
            TMessages::ShownTexts(),
            QStringList{QStringLiteral("Highest recorded for .308 Win / Varget / %1: %2 gr in "
                                       "1 batch.\nSave anyway?")
                            .arg(QLatin1String(c.bullet), QLatin1String(c.shown))});
    }
}

// The main window puts the check into its page's editor; with the window gone, it checks
// nothing.
TEST(ChargeCheckMainWindowTest, ThePageOfTheMainWindowAsksAndAClosedOneNoLonger) {
    EnsureResources();
    TempConfig config;
    MemoryServer server;
    server.signIn();
    MessageBoxGuard guard;
    // Used once with the main window open and once after it is gone. Powder and bullet stay empty,
    // which the question shows as "(none)". The No is set both times, so a question in the second
    // run would end in Cancel instead of Ok.
    const auto addSevenMm = [](QWidget* parent) {
        answerEditor([](Editor* editor) {
            retype(editor, "cb_Caliber", QStringLiteral("7mm-08"));
            retype(editor, "jce_Grains", QStringLiteral("40"));
            TMessages::SetNextAnswer(TMessages::Answer::No);
            clickOk(editor);
            if (editor->isVisible()) {
                QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Cancel"), Qt::LeftButton);
            }
        });
        return Editor::ExecuteAdd(parent);
    };
    {
        // The block ends the window's life before the second run, which depends on the check going
        // with it.
        TMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(addSevenMm(&form), ModalResult::Cancel);
        EXPECT_EQ(TMessages::ShownTexts(),
                  QStringList{QStringLiteral(
                      "No batch of 7mm-08 / (none) / (none) is recorded yet.\nSave anyway?")});
    }
    TMessages::ClearShownTexts();
    server.signIn(); // closing the main window signed out
    EXPECT_EQ(addSevenMm(nullptr), ModalResult::Ok);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{});
    Editor::SetSaveCheck({});
}

// The picture under docs/screenshots; taken only when CARTWELL_SCREENSHOTS names the folder.
class ChargeCheckScreenshots : public ChargeCheckTest,
                               public ::testing::WithParamInterface<bool> {};

// The editor with the question over it, as the screen shows them.
QImage questionOverEditor(QWidget* editor, QWidget* box) {
    // Both areas are in screen coordinates, so their union is the smallest picture that holds
    // editor and box even where the box sticks out.
    const QRect editorArea(editor->mapToGlobal(QPoint(0, 0)), editor->size());
    const QRect boxArea(box->mapToGlobal(QPoint(0, 0)), box->size());
    const QRect all = editorArea.united(boxArea);
    QImage picture(all.size(), QImage::Format_RGB32);
    // Fills the parts that neither window covers, which would otherwise hold undefined pixels.
    picture.fill(editor->palette().color(QPalette::Window));
    QPainter painter(&picture);
    // Subtracting the union's corner turns screen positions into positions within the picture.
    painter.drawPixmap(editorArea.topLeft() - all.topLeft(), editor->grab());
    painter.drawPixmap(boxArea.topLeft() - all.topLeft(), box->grab());
    painter.setPen(box->palette().color(QPalette::Shadow));
    // A one-pixel outline is drawn one pixel wider and higher than its rectangle, so a 300 × 120
    // box needs 299 × 119 to keep the frame on its own edge.
    painter.drawRect(QRect(boxArea.topLeft() - all.topLeft(), boxArea.size() - QSize(1, 1)));
    return picture;
}

TEST_P(ChargeCheckScreenshots, QuestionOverTheEditor) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        GTEST_SKIP() << kNoScreenshotFolder;
    }
    AppPalette palette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
    const QString file = themedScreenshotFile(folder, "charge_question", GetParam());
    bool saved = false;
    answerEditor([&](Editor* editor) {
        // A fixed date keeps the picture from changing with the day it is taken.
        FindChild<TDateTimePicker>(editor, "dtp_ReloadDate")->setParts({2024, 3, 14, 9, 30, 0});
        retype(editor, "cb_Reloader", QStringLiteral("J. Fenby"));
        typeLoad(editor, QStringLiteral("SMK 168gr"), QStringLiteral("46,5"));
        AnswerNextMessageBox([&saved, &file, editor](QWidget* box) {
            // The picture has to be taken before the button is pressed, while both windows are
            // still open.
            saved = questionOverEditor(editor, box).save(file);
            PressMessageBoxButton(box, QStringLiteral("No"));
        });
        clickOk(editor);
        QTest::mouseClick(FindChild<QPushButton>(editor, "btn_Cancel"), Qt::LeftButton);
    });
    form->act_ReloadAdd->trigger();
    EXPECT_TRUE(saved);
}

// Runs the test once per theme; the parameter false is named Light and true Dark.
INSTANTIATE_TEST_SUITE_P(Themes, ChargeCheckScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace cartwell::test

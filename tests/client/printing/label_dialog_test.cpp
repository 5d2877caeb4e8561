/*
 * Runs the label dialog from the reloads page and on its own, and checks the saved PDF, the
 * messages, the keys and the layout in a large font. The dialog is modal and blocks the call that
 * opens it, so a test hands over its answers first: AnswerNext for the dialog, SetNextChoice for
 * the file and SetNextAnswer for a message. Only then does it trigger the action or call Execute.
 * Results are checked after that call returns, from captured variables, the recorded message texts
 * and the file on disk.
 */
#include "client/common/file_choice.h"
#include "client/printing/label_dialog.h"
#include "client/printing/printing_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

namespace cartwell::test {
namespace {

// pdfinfo's page count and the first page's size in millimetres.
struct PdfInfo {
    int pages = 0;
    QSizeF sizeMm;
};

// Runs pdfinfo and picks the two values out of its text. A failed run or a missing line gives no
// result at all, so a caller cannot mistake a default of zero pages for a real count.
std::optional<PdfInfo> ReadPdfInfo(const QString& pdf) {
    const std::optional<QByteArray> out = RunTool("pdfinfo", {pdf});
    if (!out) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*out);
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(text);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size: +([\\d.]+) x ([\\d.]+) pts")).match(text);
    if (!pages.hasMatch() || !size.hasMatch()) {
        return std::nullopt;
    }
    // A point is 1/72 inch and an inch 25.4 mm, so 252 points come to 88.9 mm.
    constexpr qreal mmPerPoint = 25.4 / 72;
    return PdfInfo{pages.captured(1).toInt(),
                   QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()) * mmPerPoint};
}

class LabelDialogTest : public PrintingPageTest {
protected:
    void TearDown() override {
        // A choice that a failed test never used up would otherwise answer the file question of a
        // later test.
        TFileChoice::ClearNextChoice();
        PrintingPageTest::TearDown();
    }
};

// From the popup, by keyboard: the second stock, three copies, Save as PDF, a file name without
// its suffix. The file has one page of the chosen size per copy.
TEST_F(LabelDialogTest, PopupSavesTheCopiesOnTheChosenStockAsPdf) {
    if (!HaveTool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    }
    service->add(1234, ".308 Win");
    open();
    QAction* entry = action("act_PrintLabelsPopup");
    ASSERT_NE(entry, nullptr);
    const QList<QAction*> popup = page->pum_Reloads->actions();
    // Asserted, not just expected, because the lines below index up to entry 4.
    ASSERT_EQ(popup.size(), 5);
    EXPECT_EQ(popup[2], page->act_ReloadDelete);
    EXPECT_TRUE(popup[3]->isSeparator());
    EXPECT_EQ(popup[4], entry);

    const QString chosen = QString::fromStdString((files.path() / "box").string());
    QString title;
    // The callback runs while trigger() below has the dialog open, so the locals it captures by
    // reference are still alive.
    AnswerNext<TLabelDialog>([&](TLabelDialog* dialog) {
        title = dialog->windowTitle();
        // Mnemonics reach only the active window, which the offscreen platform does not
        // make it by itself.
        dialog->activateWindow();
        EXPECT_TRUE(WaitFor([dialog] { return dialog->isActiveWindow(); }));
        // Down moves from the first stock to the second, whose size of 89 by 36 mm is checked in
        // the file at the end.
        QTest::keyClick(dialog->cmb_LabelSize, Qt::Key_Down);
        QTest::keyClick(dialog->cmb_LabelSize, Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), dialog->spn_Copies);
        // Selects the number already there, so that typing 3 replaces it instead of adding a
        // digit.
        QTest::keyClick(dialog->spn_Copies, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->spn_Copies, QStringLiteral("3"));
        EXPECT_EQ(dialog->lbl_Pages->text(), QStringLiteral("3 labels on 3 pages"));
        // Has to be set before Alt+D, because saving asks for the file name.
        TFileChoice::SetNextChoice(chosen);
        QTest::keyClick(dialog->spn_Copies, Qt::Key_D, Qt::AltModifier);
        // A mnemonic clicks its button after a short flash.
        if (!WaitFor([dialog] { return !dialog->isVisible(); }, 3s)) {
            ADD_FAILURE() << "Alt+D did not save";
            dialog->btn_Cancel->click();
        }
    });
    entry->trigger();
    EXPECT_EQ(title, QStringLiteral("Print Label"));
    EXPECT_TRUE(TMessages::ShownTexts().isEmpty())
        << TMessages::ShownTexts().join(u'|').toStdString();
    // The name was given as "box", so finding "box.pdf" shows that the suffix was added.
    const std::optional<PdfInfo> info = ReadPdfInfo(chosen + QStringLiteral(".pdf"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pages, 3);
    // A page size in whole points can be off by half a point, about 0.18 mm, which the tolerance
    // of 0.2 covers.
    EXPECT_NEAR(info->sizeMm.width(), 89, 0.2);
    EXPECT_NEAR(info->sizeMm.height(), 36, 0.2);
}

// A file that cannot be written is named in a message; nothing claims the labels were saved.
TEST_F(LabelDialogTest, AnUnwritablePdfFileIsNamedInAMessage) {
    service->add(7, ".45 ACP");
    open();
    // No one, not even root, creates files in /proc.
    const QString unwritable = QStringLiteral("/proc/cartwell-labels.pdf");
    AnswerNext<TLabelDialog>([&](TLabelDialog* dialog) {
        TFileChoice::SetNextChoice(unwritable);
        dialog->btn_SavePdf->click();
    });
    // Set before the trigger, since the message comes up while the trigger is still running.
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    action("act_PrintLabelsPopup")->trigger();
    // Comparing the whole list also proves that this was the only message, with none about success
    // before or after it.
    EXPECT_EQ(TMessages::ShownTexts(),
              QStringList{QStringLiteral("Could not write ") +
                          QDir::toNativeSeparators(unwritable) + QStringLiteral(".")});
    EXPECT_FALSE(QFile::exists(unwritable));
}

// No reload is added, so nothing can be selected. The action has to stop at the message; no answer
// for a label dialog is prepared.
TEST_F(LabelDialogTest, WithoutASelectedReloadItAsksForOne) {
    open();
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    action("act_PrintLabels")->trigger();
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{QStringLiteral("Please select a record first")});
}

// Enter prints, Escape cancels; the stock and copies come back as left.
TEST_F(LabelDialogTest, EnterPrintsAndEscapeCancels) {
    const std::vector<TBoxLabel> labels{TBoxLabel{QStringLiteral(".223 Rem"), {}, "x"}};
    struct KeyCase {
        Qt::Key key;
        ModalResult result;
    };
    for (const KeyCase& c :
         {KeyCase{Qt::Key_Return, ModalResult::Ok}, KeyCase{Qt::Key_Escape, ModalResult::Cancel}}) {
        AnswerNext<TLabelDialog>([&](TLabelDialog* dialog) {
            EXPECT_EQ(dialog->cmb_LabelSize->currentIndex(), 3);
            QTest::keyClick(dialog->cmb_LabelSize, Qt::Key_Up);
            QTest::keyClick(dialog->cmb_LabelSize, c.key);
        });
        // Both rounds start with stock 3, two copies and PDF, and the callback moves the stock up
        // to 2. Return hands back stock 2 with ToPdf off, because it prints; Escape has to leave
        // the choice untouched although the box in the dialog had already moved.
        TLabelChoice choice{3, 2, true};
        EXPECT_EQ(TLabelDialog::Execute(nullptr, labels, choice), c.result);
        const TLabelChoice expected =
            c.result == ModalResult::Ok ? TLabelChoice{2, 2, false} : TLabelChoice{3, 2, true};
        EXPECT_EQ(choice.SizeIndex, expected.SizeIndex);
        EXPECT_EQ(choice.Copies, expected.Copies);
        EXPECT_EQ(choice.ToPdf, expected.ToPdf);
    }
}

// At 16 pt the window grows: every caption and button shows whole, inside the window.
TEST_F(LabelDialogTest, LargeFontGrowsTheWindowInsteadOfCuttingText) {
    // Set before the dialog is built, so that its layout is worked out with the large font.
    AppFont large("DejaVu Sans", 16);
    const std::vector<TBoxLabel> labels{TBoxLabel{QStringLiteral(".223 Rem"), {}, "x"}};
    TLabelDialog dialog(nullptr, labels, TLabelChoice{});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    int checked = 0;
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        const bool captioned = qobject_cast<QLabel*>(widget) != nullptr ||
                               qobject_cast<QAbstractButton*>(widget) != nullptr ||
                               qobject_cast<QComboBox*>(widget) != nullptr;
        // Only visible widgets with names such as lbl_Pages or btn_Cancel are measured; labels and
        // buttons without an underscore in their names are passed over.
        if (!captioned || !widget->isVisibleTo(&dialog) ||
            !widget->objectName().contains(QLatin1Char('_'))) {
            continue;
        }
        ++checked;
        const std::string name = widget->objectName().toStdString();
        // Widgets may be nested, so their position is translated to the dialog's coordinates
        // before it is compared with the dialog's area.
        const QRect inDialog(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(dialog.rect().contains(inDialog)) << name;
        // A widget can lie inside the window and still cut its caption; the size hint is the room
        // that the caption needs in the current font.
        EXPECT_GE(widget->width(), widget->sizeHint().width()) << name;
        EXPECT_GE(widget->height(), widget->sizeHint().height()) << name;
    }
    // Keeps the test from passing because the filter above found hardly anything to check.
    EXPECT_GE(checked, 7);
}

} // namespace
} // namespace cartwell::test

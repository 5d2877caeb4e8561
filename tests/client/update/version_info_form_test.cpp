/*
 * Checks the version window: its table of program facts, its revision history, its size and its
 * opening from the Help menu. The tests of the contents call showAndClose, which queues an action
 * for the modal window, runs it and copies what both tabs hold before Ok closes it, so the checks
 * work on plain data afterwards. The table is filled once the window is shown, so the code that
 * reads it first waits for a row. A test that needs a certain history hands the form a function
 * returning the stream; otherwise the form is built without one.
 */
#include "client/common/dialog_form.h"
#include "client/common/messages.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/listtools/list_view.h"
#include "client/shell/main_form.h"
#include "client/update/version_info_form.h"
#include "core/platform.h"
#include "core/revision_history.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

namespace cartwell::test {
namespace {

using Rows = std::vector<std::pair<QString, QString>>;

QString cell(const QAbstractItemModel& model, int row, int column) {
    return model.index(row, column).data().toString();
}

// The rows are kept as a list of pairs in table order, not as a map, because keys can repeat:
// "Compiler" appears twice.
Rows versionRows(TfrmVersionInfo* form) {
    const QAbstractItemModel& model = *FindChild<TListView>(form, "vle")->model();
    Rows rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.emplace_back(cell(model, row, 0), cell(model, row, 1));
    }
    return rows;
}

QAbstractItemModel* history(TfrmVersionInfo* form) {
    return FindChild<TListView>(form, "DBGrid1")->model();
}

// What the window showed once its show handler ran, then Ok pressed.
struct Seen {
    // The starting values here and in vleHeaderShown are ones the tests do not expect, so a
    // handler that never ran cannot pass for a correct window.
    int currentTab = -1;
    QStringList tabs;
    Rows rows;
    std::vector<QStringList> history;
    QStringList historyHeaders;
    bool vleHeaderShown = true;
};

// The handler is queued before ExecModal, which returns only when the window has closed. It runs
// inside that call, so its reference to the local seen stays valid.
Seen showAndClose(TfrmVersionInfo& form, ModalResult& result) {
    Seen seen;
    AnswerNext<TfrmVersionInfo>([&seen](TfrmVersionInfo* shown) {
        // An empty table means that the window is not filled yet; reading at once could record no
        // rows.
        ASSERT_TRUE(WaitFor([shown] { return !versionRows(shown).empty(); }));
        auto* pages = FindChild<QTabWidget>(shown, "PageControl1");
        seen.currentTab = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            seen.tabs << pages->tabText(i);
        }
        seen.rows = versionRows(shown);
        seen.vleHeaderShown = !FindChild<TListView>(shown, "vle")->horizontalHeader()->isHidden();
        QAbstractItemModel* grid = history(shown);
        for (int column = 0; column < grid->columnCount(); ++column) {
            seen.historyHeaders << grid->headerData(column, Qt::Horizontal).toString();
        }
        // Texts are stored in column order, so tests index a row as 0 Hash, 1 Rev, 2 Author, 3
        // DateTime and 4 Notes.
        for (int row = 0; row < grid->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < grid->columnCount(); ++column) {
                texts << cell(*grid, row, column);
            }
            seen.history.push_back(texts);
        }
        // The click ends the modal loop, so everything must be copied before it.
        QTest::mouseClick(FindChild<QPushButton>(shown, "btn_Ok"), Qt::LeftButton);
    });
    result = ExecModal(form);
    return seen;
}

class VersionInfoFormTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureResources(); }
};

TEST_F(VersionInfoFormTest, VersionTabListsTheThirteenRowsInOrder) {
    TfrmVersionInfo form;
    ModalResult result = ModalResult::None;
    const Seen seen = showAndClose(form, result);
    EXPECT_EQ(result, ModalResult::Ok);
    EXPECT_EQ(seen.tabs, (QStringList{"Version Info", "Revision History"}));
    EXPECT_EQ(seen.currentTab, 0);
    EXPECT_FALSE(seen.vleHeaderShown);

    // Values that depend on the build are taken from the window itself, so for them this
    // comparison proves only the key and the position. The size is tested before each index
    // because the list is built before the row count is asserted.
    const Rows expected = {
        {"Company", "Fenbyworks"},
        {"File Description", "Cartwell reload log client"},
        {"Internal Name", "Cartwell"},
        {"Copyright", "Copyright (C) 2026 Fenbyworks"},
        {"Original Filename", "cartwell.exe"},
        {"Product Name", "Cartwell"},
        {"Product Version", CARTWELL_EXPECTED_PRODUCT_VERSION},
        {"File Version", CARTWELL_EXPECTED_VERSION},
        {"Comment", "Shared log of ammunition reloads"},
        {"Compiler", QStringLiteral("Qt v") + QLatin1String(QT_VERSION_STR)},
        {"Compiler", BuildCompilerText()},
        {"Compile Date", seen.rows.size() > 11 ? seen.rows[11].second : QString()},
#if defined(__x86_64__) || defined(_M_X64)
        {"Target CPU", "64 bit (x86_64)"},
#else
        {"Target CPU", seen.rows.size() > 12 ? seen.rows[12].second : QString()},
#endif
    };
    // The full comparison comes first so that a failure prints both lists. The assert after it
    // guards the fixed indexes 10 and 11 below.
    EXPECT_EQ(seen.rows, expected);
    ASSERT_EQ(seen.rows.size(), 13u);
    // A text such as "GCC v13.2.0" matches: one of three names and a version of three numbers.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(GCC|Clang|MSVC) v\\d+\\.\\d+\\.\\d+$"))
                    .match(seen.rows[10].second)
                    .hasMatch())
        << seen.rows[10].second.toStdString();
    const QString compiled = seen.rows[11].second;
    EXPECT_FALSE(compiled.contains(QLatin1Char('/')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} at \\d{2}:\\d{2}:\\d{2}$"))
                    .match(compiled)
                    .hasMatch())
        << compiled.toStdString();
    // The build date has slashes that the window shows as hyphens, so 2026/03/01 and 02:00:00
    // become "2026-03-01 at 02:00:00". The replacement works on a copy.
    EXPECT_EQ(compiled, QString(BuildDateText()).replace(QLatin1Char('/'), QLatin1Char('-')) +
                            QStringLiteral(" at ") + BuildTimeText());
}

TEST_F(VersionInfoFormTest, HistoryTabShowsTheEmbeddedStreamNewestFirst) {
    const auto stream = platform::readOwnResource(kRevisionHistoryResource);
    ASSERT_TRUE(stream.has_value()) << "the test program embeds the build's stream";
    const RevisionHistory embedded = DecodeRevisionHistory(*stream);
    // The window is compared with these decoded rows, so the stream must decode without an error
    // first.
    ASSERT_EQ(embedded.error, "");

    TfrmVersionInfo form;
    ModalResult result = ModalResult::None;
    const Seen seen = showAndClose(form, result);
    EXPECT_EQ(seen.historyHeaders, (QStringList{"Hash", "Rev", "Author", "DateTime", "Notes"}));
    ASSERT_EQ(seen.history.size(), embedded.rows.size());
    EXPECT_TRUE(TMessages::ShownTexts().isEmpty());
    for (std::size_t i = 0; i < embedded.rows.size(); ++i) {
        const RevisionRow& row = embedded.rows[i];
        const QStringList& shown = seen.history[i];
        EXPECT_EQ(shown[0], QString::fromStdString(row.Hash));
        // The revision number is counted from the position: with three rows, index 0 shows 3 and
        // index 2 shows 1.
        EXPECT_EQ(shown[1], QString::number(embedded.rows.size() - i)) << "newest first";
        EXPECT_EQ(shown[2], QString::fromStdString(row.Author));
        // The text depends on the desktop's locale, so here it only has to be present;
        // HistoryDateShowsInTheDesktopsFormat checks its form.
        EXPECT_FALSE(shown[3].isEmpty());
        EXPECT_EQ(shown[4], QString::fromStdString(row.Notes));
    }
}

TEST_F(VersionInfoFormTest, HistoryDateShowsInTheDesktopsFormat) {
    const RevisionRow rows[] = {
        {"9c41d0e ", "1", "J. Fenby", DateTimeParts{2026, 3, 1, 2, 0, 0}, "First"}};
    const std::string stream = EncodeRevisionHistory(rows);
    // The stream is captured by value, so the function does not depend on the local variable.
    TfrmVersionInfo form(nullptr, [stream] { return std::optional(stream); });
    ModalResult result = ModalResult::None;
    const Seen seen = showAndClose(form, result);
    ASSERT_EQ(seen.history.size(), 1u);
    // The expected date is formatted with the same system locale, so the test holds on any
    // desktop. The time stays 02:00 with no shift of zone, and the blank at the end of the hash is
    // kept.
    EXPECT_EQ(seen.history[0],
              (QStringList{"9c41d0e ", "1", "J. Fenby",
                           QLocale::system().toString(QDateTime(QDate(2026, 3, 1), QTime(2, 0)),
                                                      QLocale::ShortFormat),
                           "First"}));
}

// A stream the window cannot use: the version tab is still filled, the history is empty and
// the error box says why.
TEST_F(VersionInfoFormTest, MissingDamagedOrEmptyStreamShowsAnEmptyHistory) {
    const RevisionRow rows[] = {
        {"9c41d0e ", "1", "J. Fenby", DateTimeParts{2026, 3, 1, 2, 0, 0}, "First"}};
    const std::string good = EncodeRevisionHistory(rows);
    std::string oversized = good;
    // Counted from the end, the stream holds 4 closing bytes, one row of 352 bytes and before it
    // the 4-byte length of the rows. The new length is 0x02C0 in little-endian order, 704 = 2 *
    // 352, while only one row follows. The explicit 4 is needed because the literal contains zero
    // bytes.
    oversized.replace(good.size() - 4 - 352 - 4, 4, std::string("\xC0\x02\0\0", 4)); // two rows
    struct Case {
        const char* what;
        std::optional<std::string> stream;
        QString message; // empty: no box
    };
    // Cutting 100 bytes removes the 4 closing bytes and 96 bytes of the row. A valid stream
    // without rows is no error and brings up no box, unlike a missing one.
    const Case cases[] = {
        {"missing", std::nullopt, QStringLiteral("Resource \"GITHIS\" not found")},
        {"truncated", good.substr(0, good.size() - 100),
         QStringLiteral("The revision history is damaged: ")},
        {"oversized count", oversized, QStringLiteral("The revision history is damaged: ")},
        {"not a stream", std::string("GITHIS"),
         QStringLiteral("The revision history is damaged: ")},
        {"no rows", EncodeRevisionHistory({}), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list of shown texts is shared by all cases, so it is cleared before each.
        TMessages::ClearShownTexts();
        if (!c.message.isEmpty()) {
            // An answer is queued only where a box is due; an unused one would be left for a later
            // box.
            TMessages::SetNextAnswer(TMessages::Answer::Ok);
        }
        TfrmVersionInfo form(nullptr, [stream = c.stream] { return stream; });
        ModalResult result = ModalResult::None;
        const Seen seen = showAndClose(form, result);
        EXPECT_EQ(result, ModalResult::Ok);
        EXPECT_EQ(seen.rows.size(), 13u);
        EXPECT_TRUE(seen.history.empty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(TMessages::ShownTexts().isEmpty());
        } else {
            ASSERT_EQ(TMessages::ShownTexts().size(), 1);
            // Only the start is compared, so the detail after the colon may differ between the
            // kinds of damage.
            EXPECT_TRUE(TMessages::ShownTexts()[0].startsWith(c.message))
                << TMessages::ShownTexts()[0].toStdString();
        }
    }
}

TEST_F(VersionInfoFormTest, OpensAtItsDesignedSizeAndGrowsWithTheWindow) {
    TfrmVersionInfo form;
    // The window is shown without a modal loop, so the test itself can go on to resize it.
    form.show();
    ASSERT_TRUE(WaitFor([&form] { return !versionRows(&form).empty(); }));
    EXPECT_GE(form.width(), 882);
    EXPECT_GE(form.height(), 585);
    // The opening size is also the minimum, so the user can enlarge the window but not shrink it
    // below that.
    EXPECT_EQ(form.minimumSize(), form.size());
    auto* vle = FindChild<TListView>(&form, "vle");
    const int keyWidth = vle->horizontalHeader()->sectionSize(0);
    const int valueWidth = vle->horizontalHeader()->sectionSize(1);
    form.resize(form.width() + 200, form.height() + 100);
    // The new size reaches the columns through the layout, so pending events are handled before
    // the widths are read.
    QApplication::processEvents();
    EXPECT_EQ(vle->horizontalHeader()->sectionSize(0), keyWidth) << "the key column is fixed";
    // All 200 added pixels must go to the value column.
    EXPECT_EQ(vle->horizontalHeader()->sectionSize(1), valueWidth + 200);
    form.close();
}

// Help, About on the main window opens the version window for every signed-in user.
TEST_F(VersionInfoFormTest, HelpAboutOpensTheVersionWindow) {
    TempConfig config;
    MemoryServer server;
    server.signIn();
    TMainForm form;
    form.show();
    QAction* about = form.act_About;
    ASSERT_TRUE(about->isEnabled());
    auto* help = form.findChild<QMenu*>(QStringLiteral("men_Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->actions().contains(about));
    EXPECT_EQ(about->text(), "About");
    bool opened = false;
    // Queued before the action is triggered, because trigger returns only after the modal window
    // has closed.
    AnswerNext<TfrmVersionInfo>([&opened](TfrmVersionInfo* shown) {
        opened = true;
        // Return closes the window without a click on Ok; otherwise trigger would not come back.
        QTest::keyClick(shown, Qt::Key_Return);
    });
    about->trigger();
    EXPECT_TRUE(opened);
    form.close();
}

// CARTWELL_SCREENSHOTS names the folder to write the two tabs to, in the desktop's theme.
TEST_F(VersionInfoFormTest, Screenshots) {
    const QString folder = qEnvironmentVariable("CARTWELL_SCREENSHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set CARTWELL_SCREENSHOTS to a folder to take the pictures";
    }
    // The program's own theme set-up, undone afterwards for the tests that follow.
    const QPalette palette = QApplication::palette();
    // The name is kept rather than the pointer, because QApplication deletes the old style when a
    // new one is set.
    const QString style = QApplication::style()->name();
    PrepareTheme(*qApp);
    FinishThemeQuery();
    // The theme is read only after the query has finished, so the file names match the theme that
    // is drawn.
    const QString theme = IsDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
    TfrmVersionInfo form;
    AnswerNext<TfrmVersionInfo>([&](TfrmVersionInfo* shown) {
        ASSERT_TRUE(WaitFor([shown] { return !versionRows(shown).empty(); }));
        shown->activateWindow();
        // The result is not checked, so a desktop that withholds the focus does not prevent the
        // pictures.
        WaitFor([shown] { return shown->isActiveWindow(); });
        auto* pages = FindChild<QTabWidget>(shown, "PageControl1");
        EXPECT_TRUE(shown->grab().save(folder + QStringLiteral("/version_info_") + theme +
                                       QStringLiteral(".png")));
        pages->setCurrentIndex(1);
        // Lets the second tab be laid out before it is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(shown->grab().save(folder + QStringLiteral("/version_history_") + theme +
                                       QStringLiteral(".png")));
        QTest::mouseClick(FindChild<QPushButton>(shown, "btn_Ok"), Qt::LeftButton);
    });
    ExecModal(form);
    // The palette is put back last, so neither the dark mode switch nor the style change can alter
    // it afterwards.
    ApplyDarkMode(*qApp, false);
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(palette);
}

} // namespace
} // namespace cartwell::test

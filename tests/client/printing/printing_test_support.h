#pragma once

#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/printing/reload_printing.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"
#include "core/connection.h"
#include "support/listed_reloads.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTabWidget>

namespace cartwell::test {

// Whether a program the printing tests read their output with is on PATH.
inline bool HaveTool(const char* program) {
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

// The program's standard output, or none when it did not start, did not end in time or failed.
inline std::optional<QByteArray> RunTool(const char* program, const QStringList& arguments) {
    QProcess process;
    process.start(QLatin1String(program), arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(2000);
        ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The text layer of a PDF in reading layout, one string per page.
inline QStringList PdfPages(const QString& pdf) {
    const std::optional<QByteArray> text =
        RunTool("pdftotext", {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QStringList pages = text ? QString::fromUtf8(*text).split(QLatin1Char('\f')) : QStringList();
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) {
        pages.pop_back();
    }
    return pages;
}

// Reloads with an ID and a caliber; the rest as the test fills it.
class PrintedReloads final : public ListedReloads {
public:
    TOrmReload& add(TID id, const std::string& caliber) {
        TOrmReload& reload = ListedReloads::add(id);
        reload.Caliber = caliber;
        return reload;
    }
};

// A reload page with the printing entries installed in a File menu and popup of its own.
class PrintingPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        ReloadSvc = service;
        TMessages::ClearShownTexts();
    }
    void TearDown() override {
        CancelPendingAnswers();
        page.reset();
        ReloadSvc.reset();
        TMessages::ClearShownTexts();
    }

    void open() {
        page = std::make_unique<TReloadForm>();
        fileMenu = new QMenu(page.get());
        exitSeparator = fileMenu->addSeparator();
        fileMenu->addAction(QStringLiteral("E&xit"));
        pages = new QTabWidget(page.get());
        InstallReloadPrinting(TReloadPageHooks{*page, *fileMenu, exitSeparator, *pages});
        page->resize(1200, 600);
        page->show();
        (void)QTest::qWaitForWindowExposed(page.get());
        page->RefreshData();
    }

    QAction* action(const char* name) const { return page->findChild<QAction*>(name); }
    int columnOf(const char* header) const {
        const TRecordListModel& model = *page->vstReloads->ListModel();
        for (int column = 0; column < model.columnCount(); ++column) {
            if (model.headerData(column, Qt::Horizontal).toString() == QLatin1String(header)) {
                return column;
            }
        }
        return -1;
    }

    TempConfig config;
    TempDir files{true}; // HOME too, so nothing touches the real profile
    std::shared_ptr<PrintedReloads> service = std::make_shared<PrintedReloads>();
    std::unique_ptr<TReloadForm> page;
    QMenu* fileMenu = nullptr;
    QAction* exitSeparator = nullptr;
    QTabWidget* pages = nullptr;
};

} // namespace cartwell::test

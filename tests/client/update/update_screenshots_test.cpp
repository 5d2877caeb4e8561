/*
 * Saves pictures of the update notice and the download window, once in the light and once in the
 * dark palette. The test's bool parameter picks both the palette and the file name. For the
 * download pictures the server sends part of the body and then stalls, which holds the window
 * still; it is grabbed once its text shows the expected count, and Cancel then ends the download.
 */
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/screenshot_test_support.h"
#include "client/update/http_downloader.h"
#include "client/update/web_update.h"
#include "core/http_get.h"
#include "core/web_update.h"
#include "support/update_site.h"

#include <gtest/gtest.h>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace cartwell::test {
namespace {

// The pictures under docs/screenshots, light and dark; taken only when CARTWELL_SCREENSHOTS
// names the folder to write them to.
class UpdateScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        folder_ = screenshotFolder();
        if (folder_.isEmpty()) {
            GTEST_SKIP() << kNoScreenshotFolder;
        }
        // Resources is global and may already be filled by an earlier test, so it is created only
        // when missing.
        if (!Resources) {
            Resources = std::make_unique<TResources>();
        }
    }
    QString file(const char* name) const { return themedScreenshotFile(folder_, name, GetParam()); }

    // The download window once the body so far is on the screen, then cancelled.
    void shootDownload(HttpsReply::Length length, const char* name) {
        UpdateSite site;
        HttpsReply reply = HttpsReply::Body(std::string(450000, 's'));
        reply.length = length;
        reply.announcedLength = "1048576";
        reply.stallAfterBody = true;
        site.server().serve("/setup", reply);
        std::int64_t lastStatusBlocks = 0;
        THttpDownloader::SetProgressObserver(
            [&lastStatusBlocks](const THttpDownloader&) { ++lastStatusBlocks; });
        // 450000 * 100 / 1048576 is 42.9, which is shown cut off as 42.
        const QString expected = length == HttpsReply::Length::None
                                     ? QStringLiteral("Downloaded 450000 bytes")
                                     : QStringLiteral("Download @ 42% (450000 of 1048576 bytes)");
        WhenReady(
            [expected] {
                auto* form = qobject_cast<THttpDownloader*>(QApplication::activeModalWidget());
                // The body comes in several blocks, so earlier texts show smaller counts. The
                // picture also waits until painting of the form is not switched off.
                return form != nullptr && form->StatusPanel->Caption() == expected &&
                       form->updatesEnabled();
            },
            [this, name] {
                auto* form = qobject_cast<THttpDownloader*>(QApplication::activeModalWidget());
                EXPECT_TRUE(form->grab().save(file(name)));
                QTest::mouseClick(form->btn_Cancel, Qt::LeftButton);
            });
        TMemoryStream stream;
        // The cancel surfaces as an exception, so a normal return would mean that the stalled
        // download had ended in some other way.
        EXPECT_THROW(Download(QStringLiteral("Downloading New Setup"),
                              site.server().baseUrl() + "/setup", stream),
                     std::runtime_error);
        // The observer refers to a local counter and must be removed before this method returns.
        THttpDownloader::SetProgressObserver({});
        EXPECT_GT(lastStatusBlocks, 0);
    }

    QString folder_;
};

TEST_P(UpdateScreenshots, NoticeAndDownloadWindow) {
    AppPalette palette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
    WebUpdateState().CurrentVersion = TVersRec{0, 1, 6, 0};
    WebUpdateState().NewVersion = TVersRec{0, 1, 7, 3};
    // The answer is queued first, because ShowUpdateNotice waits in the message box.
    AnswerNextMessageBox([this](QWidget* box) {
        EXPECT_TRUE(box->grab().save(file("update_notice")));
        PressMessageBoxButton(box, QStringLiteral("OK"));
    });
    ShowUpdateNotice();
    // The version state is global; the reset keeps 0.1.6 and 0.1.7 out of later tests.
    WebUpdateState() = TWebUpdateState{};

    shootDownload(HttpsReply::Length::Announced, "download_progress");
    shootDownload(HttpsReply::Length::None, "download_bytes");
}

INSTANTIATE_TEST_SUITE_P(Themes, UpdateScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace cartwell::test

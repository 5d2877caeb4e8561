/*
 * Runs the download window against a test HTTPS server and checks its text, its bar and the stored
 * bytes. The fixture registers a progress observer that appends a snapshot of the window to
 * shown_, and the tests judge that list once the download has returned. Download blocks while its
 * window is open, so a test that must act on the window registers the action with WhenReady first.
 * A failed or cancelled download arrives as a std::runtime_error, whose text is compared.
 */
#include "client/gui_test_support.h"
#include "client/update/http_downloader.h"
#include "core/http_get.h"
#include "support/update_site.h"

#include <gtest/gtest.h>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace cartwell::test {
namespace {

// What the window showed after each block.
struct Shown {
    QString status;
    bool barShown;
    int barValue;
    int barMaximum;
};

class HttpDownloaderTest : public ::testing::Test {
protected:
    // The server's certificate can only be verified with the test CA, so the bundle is set before
    // a test starts a download. The observer is static and captures this, which ties it to the
    // life of the fixture.
    HttpDownloaderTest() {
        TrustedCaBundle() = TestCaFile().string();
        THttpDownloader::SetProgressObserver([this](const THttpDownloader& form) {
            shown_.push_back({form.StatusPanel->Caption(), !form.ProgressBar->isHidden(),
                              form.ProgressBar->value(), form.ProgressBar->maximum()});
        });
    }
    // Both settings outlive the fixture. An observer left in place would make a later download
    // write into a destroyed shown_.
    ~HttpDownloaderTest() override {
        THttpDownloader::SetProgressObserver({});
        TrustedCaBundle().clear();
    }

    // The stream variant; the error's text, empty when it completed.
    std::string download(const std::string& path) {
        // An exception of another type is not caught here and fails the test in GoogleTest.
        try {
            Download(QStringLiteral("Downloading"), server_.baseUrl() + path, stream_);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return {};
    }

    HttpsServer server_;
    TMemoryStream stream_;
    std::vector<Shown> shown_;
};

TEST_F(HttpDownloaderTest, AnnouncedSizeShowsABarAndPercentages) {
    // The body has 716800 bytes, so the last status must read "Download @ 100% (716800 of 716800
    // bytes)".
    const std::string body(700 * 1024, 'x');
    server_.serve("/setup", HttpsReply::Body(body));

    EXPECT_EQ(download("/setup"), "");
    EXPECT_EQ(stream_.Bytes(), body);
    ASSERT_FALSE(shown_.empty());
    const std::string total = std::to_string(body.size());
    EXPECT_EQ(shown_.back().status,
              QString::fromStdString("Download @ 100% (" + total + " of " + total + " bytes)"));
    // The bar counts bytes, not percent: its maximum is 716800 from the first snapshot on.
    for (const Shown& shown : shown_) {
        EXPECT_TRUE(shown.barShown);
        EXPECT_EQ(shown.barMaximum, static_cast<int>(body.size()));
    }
    EXPECT_EQ(shown_.back().barValue, static_cast<int>(body.size()));
}

TEST_F(HttpDownloaderTest, EveryBlockIsShownOnItsOwn) {
    // Many TLS records, each at most 16 KB of body: no update may be skipped or repeated.
    const std::string body(2 * 1024 * 1024 + 123, 'b');
    server_.serve("/setup", HttpsReply::Body(body));

    EXPECT_EQ(download("/setup"), "");
    // 2097275 / 16384 gives 128 in whole numbers, so fewer than 128 snapshots would mean that some
    // update covered more than one record.
    ASSERT_GE(shown_.size(), body.size() / 16384);
    int previous = 0;
    for (const Shown& shown : shown_) {
        // Starting from 0, each value must be higher than the one before: a repeated update fails
        // here, and a skipped one can fail the step limit below.
        EXPECT_GT(shown.barValue, previous);
        EXPECT_LE(shown.barValue - previous, 16384);
        previous = shown.barValue;
    }
    EXPECT_EQ(previous, static_cast<int>(body.size()));
}

TEST_F(HttpDownloaderTest, NoUsableSizeHidesTheBarAndCountsBytes) {
    struct Case {
        HttpsReply::Length length;
        std::string announced;
    };
    const std::string body(300 * 1024, 'y');
    // A missing length, 0, numbers from 2147483648 (one above the largest signed 32-bit value) and
    // text with trailing letters all count as no size. The body must still arrive whole, 307200
    // bytes, even where 0 was announced.
    for (const Case& c :
         {Case{HttpsReply::Length::None, ""}, Case{HttpsReply::Length::Announced, "0"},
          Case{HttpsReply::Length::Announced, "2147483648"},
          Case{HttpsReply::Length::Announced, "99999999999"},
          Case{HttpsReply::Length::Announced, "12ab"}}) {
        HttpsReply reply = HttpsReply::Body(body);
        reply.length = c.length;
        reply.announcedLength = c.announced;
        server_.serve("/setup", reply);
        // The cases share one fixture, so snapshots left from the case before would be judged as
        // this one's.
        shown_.clear();
        stream_ = TMemoryStream();

        EXPECT_EQ(download("/setup"), "") << c.announced;
        EXPECT_EQ(stream_.Bytes().size(), body.size());
        ASSERT_FALSE(shown_.empty());
        EXPECT_EQ(shown_.back().status,
                  QString::fromStdString("Downloaded " + std::to_string(body.size()) + " bytes"));
        for (const Shown& shown : shown_) {
            EXPECT_FALSE(shown.barShown) << c.announced;
            EXPECT_TRUE(shown.status.startsWith(QStringLiteral("Downloaded "))) << c.announced;
        }
    }
}

TEST_F(HttpDownloaderTest, ContentLengthIsA32BitNumberAfterBlanks) {
    struct Case {
        const char* text; // nullptr: no header
        std::int64_t total;
    };
    // Leading blanks are skipped, but a trailing blank or letter makes the whole text count as 0.
    // A minus sign is accepted and -5 comes back as it is, so a caller cannot rely on a result of
    // zero or more.
    for (const Case& c :
         {Case{nullptr, 0}, Case{"1234", 1234}, Case{"  77", 77}, Case{"2147483647", 2147483647},
          Case{"2147483648", 0}, Case{"", 0}, Case{"-5", -5}, Case{"5 ", 0}, Case{"0x10", 0}}) {
        // A std::string cannot be built from a null pointer, so the failure message gets an empty
        // text while the call still gets null.
        const std::string text = c.text != nullptr ? c.text : "";
        EXPECT_EQ(ContentLengthOf(c.text != nullptr ? &text : nullptr), c.total) << text;
    }
}

TEST_F(HttpDownloaderTest, ABodyLargerThanAnnouncedGoesAbove100Percent) {
    HttpsReply reply = HttpsReply::Body(std::string(25, 'z'));
    reply.length = HttpsReply::Length::Announced;
    reply.announcedLength = "10";
    server_.serve("/setup", reply);

    EXPECT_EQ(download("/setup"), "");
    ASSERT_FALSE(shown_.empty());
    // The percentage is not capped: 25 * 100 / 10 = 250. The bar must still end at its maximum of
    // 10, although a QProgressBar ignores a value above its range.
    EXPECT_EQ(shown_.back().status, "Download @ 250% (25 of 10 bytes)");
    EXPECT_EQ(shown_.back().barValue, 10);
}

TEST_F(HttpDownloaderTest, ARedirectIsFollowedAndTheFinalBodyStored) {
    server_.serve("/old", HttpsReply::Redirect(302, "/new"));
    server_.serve("/new", HttpsReply::Body("final body"));
    EXPECT_EQ(download("/old"), "");
    EXPECT_EQ(stream_.Bytes(), "final body");
}

TEST_F(HttpDownloaderTest, AStatusOtherThan200FailsBeforeAnyProgress) {
    EXPECT_EQ(download("/missing"), "Unexpected response status code: 404");
    EXPECT_TRUE(stream_.Bytes().empty());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(HttpDownloaderTest, CancelDuringAStalledTransferEndsItAndKeepsThePartialFile) {
    HttpsReply stalled = HttpsReply::Body("first part");
    stalled.stallAfterBody = true;
    server_.serve("/setup", stalled);
    TempDir temp;
    const std::string file = (temp.path() / "setup.run").string();

    // Clicks Cancel once the first block is on the screen.
    WhenReady([this] { return !shown_.empty(); },
              [] {
                  // The window is created inside Download, so the test reaches it as the active
                  // modal widget.
                  auto* form = qobject_cast<THttpDownloader*>(QApplication::activeModalWidget());
                  ASSERT_NE(form, nullptr);
                  QTest::mouseClick(form->btn_Cancel, Qt::LeftButton);
              });
    // Were the cancel not to end the stall, the server's release would; the test then fails.
    bool released = false;
    // The release must not outlive the test: it would fire in a later one on this fixture and
    // this frame, both gone by then.
    QObject releaseScope;
    QTimer::singleShot(10s, &releaseScope, [this, &released] {
        released = true;
        server_.releaseStalls();
    });

    // The fixture's helper covers the stream variant only, so the file variant gets its own try
    // block.
    std::string error;
    try {
        Download(QStringLiteral("Downloading New Setup"), server_.baseUrl() + "/setup", file);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Download terminated by user");
    EXPECT_FALSE(released);
    // The ten bytes that came before the cancel stay on disk.
    EXPECT_EQ(ReadFileBytes(file), "first part");
}

TEST_F(HttpDownloaderTest, TheWindowOpensWaitingWithAMarquee) {
    // With no body bytes there is no progress, so the window keeps its opening state until it is
    // closed.
    HttpsReply stalled = HttpsReply::Body("");
    stalled.stallAfterBody = true; // announces a byte it never sends
    server_.serve("/setup", stalled);
    QString status;
    bool marquee = false;
    QSize size;
    WhenReady([] { return qobject_cast<THttpDownloader*>(QApplication::activeModalWidget()); },
              [&] {
                  auto* form = qobject_cast<THttpDownloader*>(QApplication::activeModalWidget());
                  status = form->StatusPanel->Caption();
                  // Qt draws a busy indicator when minimum and maximum are both 0.
                  marquee = form->ProgressBar->minimum() == 0 && form->ProgressBar->maximum() == 0;
                  size = form->size();
                  QTest::keyClick(form, Qt::Key_Escape); // closing the window cancels too
              });
    EXPECT_EQ(download("/setup"), "Download terminated by user");
    EXPECT_EQ(status, "Waiting for connection");
    EXPECT_TRUE(marquee);
    EXPECT_EQ(size, QSize(512, 128));
}

} // namespace
} // namespace cartwell::test

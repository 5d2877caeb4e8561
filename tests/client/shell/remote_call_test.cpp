// What the user sees while a remote call waits on the server: the window keeps painting under
// the wait cursor, typed keys wait until the call is over, and a call that never gets its
// answer ends in the error box.

#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/shell/main_form.h"
#include "core/connection.h"
#include "core/service_proxies.h"
#include "support/fault_server.h"
#include "support/service_fault_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QTest>

namespace cartwell::test {
namespace {

// Answers from services in memory until told to go silent: then a request is read and never
// answered, as by a server that hangs.
class SilenceableServer {
public:
    void goSilent() {
        server_.setFault(
            [](const RecordedRequest&, ScriptedReply) { return ScriptedReply::Stall(); });
    }
    // Requests for this target so far.
    std::size_t requestsFor(std::string_view target) const { return server_.requestsFor(target); }
    int port() const { return server_.port(); }

private:
    ServiceFaultServer server_;
};

// Counts the paint events a widget gets while a remote call shows its wait cursor.
class PaintsDuringCall final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && QApplication::overrideCursor() != nullptr) {
            ++count;
        }
        return false;
    }
};

class RemoteCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureResources();
        // A time-out the test can wait out: one second without a byte.
        RestConnectionSettings settings;
        settings.port = std::to_string(server.port());
        settings.connectTimeoutMs = 1000;
        settings.sendTimeoutMs = 1000;
        settings.receiveTimeoutMs = 1000;
        RestClient = std::make_shared<RestConnection>(std::move(settings));
        ReloadSvc = std::make_shared<ReloadServiceProxy>(RestClient);
    }
    void TearDown() override { DisconnectFromServer(); }

    TempConfig config;
    SilenceableServer server;
};

TEST_F(RemoteCallTest, ASilentServerLeavesTheWindowPaintingAndHoldsTypingBackUntilTheBox) {
    TMainForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* filter = FindChild<QLineEdit>(&form, "edt_Filter");
    filter->setFocus();
    ASSERT_TRUE(WaitFor([&] { return filter->hasFocus(); }));
    ASSERT_EQ(server.requestsFor("ReloadService.ListReloads"), 1u); // the create-time refresh

    PaintsDuringCall paints;
    form.installEventFilter(&paints);
    std::optional<Qt::CursorShape> cursorDuringCall;
    server.goSilent();
    // Runs from the call's own event loop once the request is at the server.
    WhenReady([&] { return server.requestsFor("ReloadService.ListReloads") == 2; },
              [&] {
                  const QCursor* cursor = QApplication::overrideCursor();
                  cursorDuringCall = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
                  form.update();
                  QTest::keyClick(filter, Qt::Key_A);
                  QTest::keyClick(&form, Qt::Key_F5); // no second refresh inside this one
              });
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    form.act_SiteRefresh->trigger(); // returns once the call has timed out

    EXPECT_EQ(cursorDuringCall, Qt::WaitCursor);
    EXPECT_GT(paints.count, 0);
    EXPECT_EQ(filter->text(), QString());
    EXPECT_EQ(server.requestsFor("ReloadService.ListReloads"), 2u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    const QString box = TMessages::ShownTexts().front();
    EXPECT_TRUE(box.startsWith(
        QStringLiteral("IReloadService.ListReloads failed: URI root/ReloadService.ListReloads "
                       "returned status 666 (Client Side Connection Error - "
                       "Server not reachable or broken network/connection)")))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith(ErrorBoxText(QString())));
    // The window takes input again.
    QTest::keyClick(filter, Qt::Key_B);
    EXPECT_EQ(filter->text(), QStringLiteral("b"));
    form.removeEventFilter(&paints);
}

// A call made by a timer while another call waits for its answer: the second goes out on the
// same connection only once the first has its answer, and both get theirs.
TEST(NestedRemoteCallTest, ACallFromATimerDuringACallWaitsForTheFirstToEnd) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> firstArrived = false;
    FaultServer server([&](const RecordedRequest& request) {
        if (request.target == "/root/ReloadService.FetchPowders") {
            firstArrived = true;
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 10s, [&] { return released; });
            return ScriptedReply::Json(R"({"result":[["N140"],true]})");
        }
        if (request.target == "/root/ReloadService.FetchCalibers") {
            return ScriptedReply::Json(R"({"result":[["9mm"],true]})");
        }
        return StandardReply(request);
    });
    RestConnectionSettings settings;
    settings.port = server.portText();
    auto connection = std::make_shared<RestConnection>(std::move(settings));
    ReloadServiceProxy reloads(connection);

    TRawUtf8DynArray calibers;
    bool nestedStarted = false;
    bool nestedReturned = false;
    // The nested call, from the first call's event loop once the first is at the server.
    WhenReady([&] { return firstArrived.load(); },
              [&] {
                  nestedStarted = true;
                  reloads.FetchCalibers(calibers);
                  nestedReturned = true;
              });
    // From the nested call's event loop: the server may answer the first call now.
    WhenReady([&] { return nestedStarted; },
              [&] {
                  const std::lock_guard lock(mutex);
                  released = true;
                  changed.notify_all();
              });
    TRawUtf8DynArray powders;
    EXPECT_TRUE(reloads.FetchPowders(powders));

    EXPECT_TRUE(nestedReturned);
    EXPECT_EQ(powders, TRawUtf8DynArray{"N140"});
    EXPECT_EQ(calibers, TRawUtf8DynArray{"9mm"});
    EXPECT_EQ(server.targets(),
              (std::vector<std::string>{"/root/timestamp", "/root/ReloadService.FetchPowders",
                                        "/root/ReloadService.FetchCalibers"}));
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

} // namespace
} // namespace cartwell::test

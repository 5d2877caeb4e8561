#include "client/common/wait_cursor.h"

#include "core/rest_connection.h"

#include <exception>
#include <thread>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>

namespace cartwell {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

namespace {

// The local loop holds back the window system's input; input sent straight to a widget (by
// an accessibility tool or a test) would still arrive, and a handler started in the middle of a
// call is what holding input back is for preventing. It is dropped.
class InputBlocker final : public QObject {
public:
    InputBlocker() { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->isInputEvent() || event->type() == QEvent::Shortcut;
    }
};

} // namespace

void RunWhileWaiting(const std::function<void()>& transfer) {
    const WaitCursor wait;
    const InputBlocker blocker;
    QEventLoop loop;
    std::exception_ptr failure;
    // The quit is queued, so it cannot be lost even when the transfer ends before exec() starts;
    // the join before the loop goes means no quit arrives for a loop that is gone.
    std::thread worker([&] {
        try {
            transfer();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void InstallRemoteCallRunner() {
    RestConnection::SetCallRunner(RunWhileWaiting);
}

} // namespace cartwell

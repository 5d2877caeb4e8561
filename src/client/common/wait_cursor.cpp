#include "client/common/wait_cursor.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A thread kept for the next call once its job is done: starting and joining one per call
// measured 23 to 50 us, a third or more of a small call over loopback. Calls nest (a timer fires
// inside a call's loop), so there are as many workers as the deepest nesting, each idle one waiting
// for its next job.
class CallWorker {
public:
    // An idle worker, or a new one; the caller owns it until it hands it back with release().
    static CallWorker& acquire() {
        Pool& pool = thePool();
        {
            const std::lock_guard lock(pool.mutex);
            if (!pool.idle.empty()) {
                CallWorker* worker = pool.idle.back();
                pool.idle.pop_back();
                return *worker;
            }
        }
        // Never destroyed: an idle worker blocks on its own state until the process ends.
        auto* worker = new CallWorker;
        std::thread([worker] { worker->serve(); }).detach();
        return *worker;
    }

    void release() {
        Pool& pool = thePool();
        const std::lock_guard lock(pool.mutex);
        pool.idle.push_back(this);
    }

    void start(std::function<void()> job) {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
        done_ = false;
        changed_.notify_one();
    }

    // Returns once the job has returned.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    }

private:
    struct Pool {
        std::mutex mutex;
        std::vector<CallWorker*> idle;
    };
    static Pool& thePool() {
        static auto* pool = new Pool; // outlives every worker
        return *pool;
    }

    void serve() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return static_cast<bool>(job_); });
                job = std::move(job_);
                job_ = nullptr;
            }
            job();
            job = nullptr; // what it holds belongs to the caller's frame, gone once done_ is seen
            const std::lock_guard lock(mutex_);
            done_ = true;
            changed_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool done_ = false;
};

} // namespace

void RunWhileWaiting(const std::function<void()>& transfer) {
    const WaitCursor wait;
    const InputBlocker blocker;
    QEventLoop loop;
    std::exception_ptr failure;
    // The quit is queued, so it cannot be lost even when the transfer ends before exec() starts;
    // waiting for the job to return before the loop goes means no quit arrives for a loop that
    // is gone.
    CallWorker& worker = CallWorker::acquire();
    worker.start([&] {
        try {
            transfer();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.wait();
    worker.release();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace cartwell

#pragma once

#include <functional>

namespace cartwell {

// Shows the wait cursor for as long as it lives.
class WaitCursor final {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Runs a remote call's transfer on a worker thread under the wait cursor while this thread keeps
// painting and running timers but holds user input back; returns when the transfer has ended and
// rethrows what it threw. The caller waits for the result as before.
void RunWhileWaiting(const std::function<void()>& transfer);

// Makes every remote call of the program run through RunWhileWaiting.
void InstallRemoteCallRunner();

} // namespace cartwell

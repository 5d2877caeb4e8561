#pragma once

namespace cartwell {

// Shows the wait cursor for as long as it lives; remote calls block the window, and the
// cursor is the feedback the user gets meanwhile.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace cartwell

#include "client/common/wait_cursor.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>

// Calls run one after another through the runner, each off the window's thread and under the
// wait cursor; one that throws hands its exception to its own caller only, and the worker it ran
// on serves the next call.

namespace cartwell::test {
namespace {

TEST(RunWhileWaitingTest, EachCallRunsOnceOffTheWindowThreadAndGetsItsOwnOutcome) {
    struct Case {
        bool throws;
        std::string text;
    };
    const std::vector<Case> cases = {
        {false, "first"}, {true, "broken"},   {false, "after a failure"},
        {true, "twice"},  {true, "in a row"}, {false, "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int runs = 0;
        std::optional<std::thread::id> ranOn;
        std::optional<Qt::CursorShape> cursor;
        std::string result;
        std::optional<std::string> caught;
        try {
            RunWhileWaiting([&] {
                ++runs;
                ranOn = std::this_thread::get_id();
                if (const QCursor* shown = QApplication::overrideCursor()) {
                    cursor = shown->shape();
                }
                if (c.throws) {
                    throw std::runtime_error(c.text);
                }
                result = c.text;
            });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        EXPECT_EQ(runs, 1);
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_EQ(cursor, Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.throws) {
            EXPECT_EQ(caught, c.text);
            EXPECT_EQ(result, "");
        } else {
            EXPECT_EQ(caught, std::nullopt);
            EXPECT_EQ(result, c.text);
        }
    }
}

} // namespace
} // namespace cartwell::test

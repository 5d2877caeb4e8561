#include "client/common/messages.h"
#include "client/common/wait_cursor.h"
#include "client/gui_test_support.h"
#include "client/shell/application.h"
#include "client/shell/linked_session.h"

#include <gtest/gtest.h>

namespace {

// An answer left waiting by one test must never close a window of the next, and no test reads
// the message texts of the one before.
class DropPendingAnswers : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        cartwell::TMessages::ClearShownTexts();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        cartwell::test::CancelPendingAnswers();
        cartwell::TMessages::ClearShownTexts();
    }
};

} // namespace

// One application object for the whole run, as the program has. Tests run on the offscreen
// platform unless told otherwise (test discovery runs the program without CTest's environment).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    cartwell::TApplication app(argc, argv);
    // Every remote call of every test takes the program's own path.
    cartwell::InstallRemoteCallRunner();
    // Linked in whole, as the program has it once its session module is loaded.
    cartwell::SetSessionModule(&cartwell::LinkedSession());
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropPendingAnswers);
    return RUN_ALL_TESTS();
}

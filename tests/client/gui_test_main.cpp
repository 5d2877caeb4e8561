#include "client/gui_test_support.h"
#include "client/shell/application.h"

#include <gtest/gtest.h>

namespace {

// An answer left waiting by one test must never close a window of the next.
class DropPendingAnswers : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { cartwell::test::CancelPendingAnswers(); }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropPendingAnswers);
    return RUN_ALL_TESTS();
}

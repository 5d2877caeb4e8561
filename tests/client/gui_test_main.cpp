#include <gtest/gtest.h>

#include "client/shell/application.h"

// One application object for the whole run, as the program has. Tests run on the offscreen
// platform unless told otherwise (test discovery runs the program without CTest's environment).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    cartwell::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

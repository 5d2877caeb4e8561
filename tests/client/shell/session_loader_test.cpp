// A session module that cannot be used says why, naming the file, and leaves nothing loaded.

#include "client/shell/session_loader.h"
#include "support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

namespace fs = std::filesystem;

// `reason` is only a piece of the loader's message, since the path and other wording surround it.
struct BrokenCase {
    const char* name;
    const char* content; // null: no file at all; empty: an empty file
    const char* reason;
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class SessionLoaderTest : public ::testing::TestWithParam<BrokenCase> {};

// Each case gets a fresh folder, so the Missing case cannot find a file left by another. The error
// must begin with the full path and carry the reason somewhere in it.
TEST_P(SessionLoaderTest, BrokenModuleIsRefusedWithItsPathAndReason) {
    const BrokenCase& c = GetParam();
    TempDir folder;
    const fs::path path = folder.path() / "libcartwell-session.so";
    // Null and empty differ here: an empty text still creates a file, of zero bytes.
    if (c.content != nullptr) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the load.
        std::ofstream(path) << c.content;
    }
    const SessionModuleLoad load = LoadSessionModule(QString::fromStdString(path.string()));
    EXPECT_EQ(load.module, nullptr);
    EXPECT_TRUE(load.error.startsWith(QStringLiteral("Cannot load library ") +
                                      QString::fromStdString(path.string())))
        << load.error.toStdString();
    EXPECT_TRUE(load.error.contains(QLatin1String(c.reason))) << load.error.toStdString();
}

// The reasons are the wording of the Linux dynamic loader. The text file has to be longer than an
// ELF header, or it would be refused as too short, like the empty one.
INSTANTIATE_TEST_SUITE_P(Files, SessionLoaderTest,
                         ::testing::Values(BrokenCase{"Missing", nullptr, "No such file"},
                                           BrokenCase{"Empty", "", "file too short"},
                                           BrokenCase{"Text",
                                                      "#!/bin/sh\n# A script where a library "
                                                      "was expected, longer than an ELF "
                                                      "header.\nexit 0\n",
                                                      "invalid ELF header"}),
                         [](const auto& info) { return std::string(info.param.name); });

// This file is a real library that loads, so the failure comes from the missing entry point. The
// message therefore starts with "Cannot load" and the path, without the word "library".
TEST(SessionLoader, LibraryWithoutTheEntryPointIsNotASessionModule) {
    const QString path = QStringLiteral(CARTWELL_NOT_A_SESSION_MODULE);
    const SessionModuleLoad load = LoadSessionModule(path);
    EXPECT_EQ(load.module, nullptr);
    EXPECT_EQ(load.error, QStringLiteral("Cannot load ") + path +
                              QStringLiteral(": it is not a Cartwell session module"));
}

} // namespace
} // namespace cartwell::test

// Runs inside a program that links the version block and an embedded fixture, the way the
// client does, so the running program's own file is what gets read.
#include "core/platform.h"
#include "core/version_info.h"
#include "support/file_bytes.h"
#include "support/version_cases.h"

#include <string>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

TEST(VersionBlockTest, RunningProgramReportsTheProjectVersion) {
    const TVersRec version = GetAppVersion();
    EXPECT_EQ(VersionToText(version, true), CARTWELL_EXPECTED_VERSION);
    EXPECT_EQ(VersionToText(version, false) + "." + std::to_string(version.Build),
              CARTWELL_EXPECTED_VERSION);
}

TEST(VersionBlockTest, RunningProgramReportsTheVersionStrings) {
    const VersionInfo info = readOwnVersionInfo();
    for (const auto& [name, value] : test::kFixedVersionStrings) {
        EXPECT_EQ(info.text(name), value) << name;
    }
    EXPECT_EQ(info.text("ProductVersion"), CARTWELL_EXPECTED_PRODUCT_VERSION);
    EXPECT_EQ(info.text("LegalTrademarks"), "");
    EXPECT_EQ(VersionToText(info.fileVersion, true), CARTWELL_EXPECTED_VERSION);
}

TEST(VersionBlockTest, RunningProgramReadsItsEmbeddedResourceByteForByte) {
    const std::string fixture = test::ReadFileBytes(CARTWELL_RESOURCE_FIXTURE);
    ASSERT_FALSE(fixture.empty());
    EXPECT_EQ(platform::readOwnResource("CWTEST"), fixture);
    EXPECT_FALSE(platform::readOwnResource("GITHIS").has_value());
}

} // namespace
} // namespace cartwell

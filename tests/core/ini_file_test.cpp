/*
 * Parses INI text held in strings and reads keys back as strings and as 32-bit and 64-bit
 * integers. The tests pin down how names are matched, which of two equal keys wins, which texts
 * count as whole numbers and where a key belongs when it stands before a section line or after a
 * malformed one.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>

namespace cartwell {
namespace {

TEST(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCaseOrBlanks) {
    // The text starts with a UTF-8 byte order mark and opens VersInfo twice, so Minor must be
    // found in the second part. A value begins after the first equals sign, as ab=cd shows.
    const TIniFile ini = TIniFile::Parse("\xEF\xBB\xBF; published by the maker\r\n"
                                         "[VersInfo]\r\n"
                                         "Major=2\r\n"
                                         "  revision = 17  \r\n"
                                         "[ Linux64 ]\n"
                                         "FileName=cartwell-setup.run\n"
                                         "Checksum=ab=cd\n"
                                         "FileName=second.run\n"
                                         "no equals sign here\n"
                                         "[VersInfo]\n"
                                         "Minor=4\n");
    EXPECT_EQ(ini.ReadInteger("versinfo", "MAJOR", 0), 2);
    EXPECT_EQ(ini.ReadInteger("VersInfo", "Revision", 0), 17);
    EXPECT_EQ(ini.ReadInteger("VersInfo", "Minor", 0), 4);
    EXPECT_EQ(ini.ReadString("Linux64", "FileName", ""), "cartwell-setup.run"); // first one
    EXPECT_EQ(ini.ReadString("Linux64", "Checksum", ""), "ab=cd");
    EXPECT_EQ(ini.ReadString("Win64", "FileName", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("VersInfo", "Build", -1), -1);
}

TEST(IniFileTest, NumbersThatAreNotWholeOrDoNotFitGiveTheDefault) {
    struct Case {
        const char* text;
        std::int32_t int32;
        std::int64_t int64;
    };
    // 99 is none of the numbers in the texts, so it shows the default. 2147483648 is one above the
    // 32-bit range: ReadInteger gives 99 and ReadInt64 the number.
    const Case cases[] = {
        {"42", 42, 42},
        {"-7", -7, -7},
        {"+3", 3, 3},
        {"", 99, 99},
        {"12abc", 99, 99},
        {"1.5", 99, 99},
        {"0x10", 99, 99},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 99, 2147483648},
        {"-2147483649", 99, -2147483649},
        {"9223372036854775808", 99, 99},
    };
    for (const Case& c : cases) {
        const TIniFile ini = TIniFile::Parse(std::string("[S]\nK=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.int32) << c.text;
        EXPECT_EQ(ini.ReadInt64("S", "K", 99), c.int64) << c.text;
    }
}

TEST(IniFileTest, KeysBeforeAnySectionOrOfAnotherSectionAreNotMixedUp) {
    const TIniFile ini =
        TIniFile::Parse("Revision=5\n[Other]\nRevision=6\n[VersInfo\nRevision=7\n");
    // "[VersInfo" without its bracket is no section line, so the key stays under [Other].
    EXPECT_EQ(ini.ReadInteger("VersInfo", "Revision", 0), 0);
    EXPECT_EQ(ini.ReadInteger("Other", "Revision", 0), 6);
    // Keys above the first section line are found under the empty section name.
    EXPECT_EQ(ini.ReadInteger("", "Revision", 0), 5);
}

} // namespace
} // namespace cartwell

#include "core/json_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

struct RepairCase {
    std::string text;
    std::string expected;
};

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ReplaceInvalidUtf8, EachMaximalInvalidSubpartBecomesOneReplacementCharacter) {
    const std::vector<RepairCase> cases = {
        {"", ""},
        {"plain", "plain"},
        {"J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9D\x84\x9E",
         "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"caf\xE9", "caf" + kFffd},
        {"\xE9\xE9", kFffd + kFffd},
        {"\xE2\x82", kFffd},         // cut three-byte sequence
        {"\xE2\x82x", kFffd + "x"},  // the next byte is kept
        {"\xF0\x9F\x98", kFffd},     // cut four-byte sequence
        {"\xC0\xAF", kFffd + kFffd}, // overlong: no lead byte starts it
        {"\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},             // a surrogate half
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd}, // above U+10FFFF
        {"\x80", kFffd},
        {"a\xFF"
         "b",
         "a" + kFffd + "b"},
    };
    for (const RepairCase& c : cases) {
        EXPECT_EQ(ReplaceInvalidUtf8(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace cartwell

/*
 * Checks what the record types tell about themselves and how they turn into text: their field
 * lists, the formatted values an editor shows, the joined search texts, and the ASCII upper-casing
 * beneath those. The tests fill records directly and compare whole strings, so any change of order
 * or separator shows up. Date, time and decimal separators come from the settings behind
 * FormatSettings(), which the tests share; the fixture therefore puts them back after each test.
 */
#include "core/format_settings.h"
#include "core/orm_model.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// Restores the default separators after a test changes them.
class OrmRecordsTest : public ::testing::Test {
protected:
    // googletest runs this even when an ASSERT ended the test early, so a changed separator cannot
    // leak into the next test.
    void TearDown() override { FormatSettings() = TFormatSettings{}; }
};

TEST_F(OrmRecordsTest, FieldsAreListedInDeclaredOrder) {
    std::vector<std::string_view> names;
    for (const auto& field : TOrmUserLogs::Fields()) {
        names.push_back(field.name);
    }
    // The ID is not among the listed fields.
    EXPECT_EQ(names, (std::vector<std::string_view>{"UserName", "Name", "Surname", "ClientVer",
                                                    "CreatedOn", "CreatedBy"}));
    EXPECT_EQ(TOrmUser::Fields().size(), 12u);
    EXPECT_EQ(TOrmUser::Fields().back().name, "IsActive");
    EXPECT_EQ(TOrmReload::Fields().size(), 18u);
    EXPECT_EQ(TOrmReload::Fields()[5].name, "Grains");
    EXPECT_EQ(TOrmReload::Fields()[5].kind, FieldKind::Currency);
    // Counting from ReloadDate at 0, position 14 is CreatedOn.
    EXPECT_EQ(TOrmReload::Fields()[14].kind, FieldKind::CreateTime);
}

TEST_F(OrmRecordsTest, ZeroTimeStampsShowTheZeroDate) {
    TOrmUser user;
    EXPECT_EQ(user.CreatedOnText(), "1899-12-30 00:00:00");
    // The separator is looked up when the text is made: the record built before this change shows
    // dots as well.
    FormatSettings().TimeSeparator = ".";
    EXPECT_EQ(user.EditedOnText(), "1899-12-30 00.00.00");
    EXPECT_EQ(TOrmUserLogs{}.CreatedOnText(), "1899-12-30 00.00.00");
}

TEST_F(OrmRecordsTest, ReloadTexts) {
    TOrmReload reload;
    // The time of day is set on purpose; ReloadDateText leaves it out.
    reload.ReloadDate = PartsToTimeLog({2024, 3, 5, 14, 7, 9});
    // Currency counts ten-thousandths, so 45000 is 4.5, shown without trailing zeros.
    reload.Grains = Currency::FromScaled(45000);
    reload.Quantity = -3;
    reload.ReloadNum = 12;
    EXPECT_EQ(reload.ReloadDateText(), "2024-03-05");
    EXPECT_EQ(reload.GrainsText(), "4.5");
    EXPECT_EQ(reload.QuantityText(), "-3");
    EXPECT_EQ(reload.ReloadNumText(), "12");
    FormatSettings().DecimalSeparator = ",";
    EXPECT_EQ(reload.GrainsText(), "4,5");
}

TEST_F(OrmRecordsTest, UserSearchTextRepeatsNameAndUpperCasesAsciiOnly) {
    TOrmUser user;
    user.Name = "Ann";
    user.UserName = "ann1";
    user.Surname = "Müller";
    user.Role = "Reader";
    const std::string text = user.SearchText();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("ANNANN1ANNMüLLER", 0), 0u) << text;
    EXPECT_EQ(text, "ANNANN1ANNMüLLERREADER1899-12-30 00:00:001899-12-30 00:00:00");
}

TEST_F(OrmRecordsTest, UserLogsSearchText) {
    TOrmUserLogs entry;
    entry.UserName = "bob";
    entry.Name = "Bob";
    entry.Surname = "Smith";
    entry.ClientVer = "0.1.6.0";
    entry.CreatedOn = PartsToTimeLog({2025, 1, 2, 3, 4, 5});
    // UserName and Name upper-case to the same letters, so this fixes three BOBs but not their
    // order.
    EXPECT_EQ(entry.SearchText(), "BOBBOBBOBSMITH0.1.6.02025-01-02 03:04:05");
}

// The letters a to k follow the field names sorted without regard to case: COL comes after
// Caliber, and Reloader before ReloadNum. Numbers and dates land between them in the same order.
TEST_F(OrmRecordsTest, ReloadSearchTextJoinsFieldsInAlphabeticalOrder) {
    TOrmReload r;
    r.AvgWeight = "a";
    r.Bullet = "b";
    r.Caliber = "c";
    r.COL = "d";
    r.CreatedBy = "e";
    r.EditedBy = "f";
    r.EndUser = "g";
    r.Grains = Currency::FromScaled(12345);
    r.Notes = "é";
    r.Powder = "h";
    r.Primer = "i";
    r.Quantity = 50;
    r.ReloadDate = PartsToTimeLog({2024, 3, 5, 0, 0, 0});
    r.Reloader = "j";
    r.ReloadNum = 2;
    r.ShellCase = "k";
    EXPECT_EQ(r.SearchText(), "ABCDE1899-12-30 00:00:00F1899-12-30 00:00:00G1.2345éHI"
                              "502024-03-05J2K");
}

// The upper-casing works eight bytes at a time; every byte value in every lane must come out as
// the plain rule says.
TEST_F(OrmRecordsTest, UpperAsciiChangesOnlyAsciiLowerCaseLetters) {
    for (int value = 0; value < 256; ++value) {
        // Nineteen bytes make two groups of eight and a rest of three, so each value passes
        // through each lane and the tail.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'q');
            text[at] = static_cast<char>(value);
            std::string expected = text;
            for (char& c : expected) {
                c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            }
            UpperAscii(text);
            ASSERT_EQ(text, expected) << "byte " << value << " at " << at;
        }
    }
    std::string tail = "keep:abc";
    // The second argument is the offset to start from; the five bytes of "keep:" stay as they are.
    UpperAscii(tail, 5);
    EXPECT_EQ(tail, "keep:ABC");
}

TEST_F(OrmRecordsTest, ModelListsTheThreeTypesUnderRoot) {
    const auto model = CreateModel();
    EXPECT_EQ(model->Root, "root");
    EXPECT_EQ(model->TypeNames,
              (std::vector<std::string_view>{"TOrmUser", "TOrmUserLogs", "TOrmReload"}));
}

} // namespace
} // namespace cartwell

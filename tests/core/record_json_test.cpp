/*
 * Tests the JSON codec of the records in both directions: exact bytes when writing, and strict
 * reading that names the record type and member in its errors. Most reading tests go through
 * readRecord or readError, which start from a default record, while the later ones read values
 * inside a larger simdjson document, as the transport does. Throughout, a failed read has to leave
 * its target unchanged. RecordDifferences compares whole records, so a field lost on the way is
 * reported by name. The fixture restores the shared format settings after each test.
 */
#include "core/format_settings.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "core/record_json.h"
#include "support/record_compare.h"
#include "support/reload_generator.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell {
namespace {

// The complete output for a default record: RowID first, then the fields in declared order, with
// empty texts and zeros written out rather than left out. There is no whitespace, and the
// comparison is byte for byte, so a new or moved field has to be entered here too.
constexpr std::string_view kEmptyUser =
    R"({"RowID":0,"UserName":"","Name":"","Surname":"","Email":"","Role":"","UserPass":"",)"
    R"("Notes":"","CreatedOn":0,"CreatedBy":"","EditedOn":0,"EditedBy":"","IsActive":false})";
constexpr std::string_view kEmptyUserLogs =
    R"({"RowID":0,"UserName":"","Name":"","Surname":"","ClientVer":"","CreatedOn":0,)"
    R"("CreatedBy":""})";
constexpr std::string_view kEmptyReload =
    R"({"RowID":0,"ReloadDate":0,"Reloader":"","EndUser":"","Caliber":"","Powder":"",)"
    R"("Grains":0,"Bullet":"","Primer":"","ShellCase":"","COL":"","ReloadNum":0,)"
    R"("AvgWeight":"","Quantity":0,"Notes":"","CreatedOn":0,"CreatedBy":"","EditedOn":0,)"
    R"("EditedBy":""})";

// Gives each field a value other than its default, so a field that is dropped or swapped shows up
// in a comparison. Each call builds a new, equal record, which lets tests alter one and compare it
// with another. Keep a comma followed by a quote out of these texts, because the member order test
// splits the written JSON there.
TOrmReload filledReload() {
    TOrmReload r;
    r.ID = 42;
    r.ReloadDate = PartsToTimeLog({2024, 3, 5, 0, 0, 0});
    r.Reloader = "andre";
    r.EndUser = "Zoë";
    r.Caliber = ".308 Win";
    r.Powder = "Hodgdon Varget";
    r.Grains = Currency::FromScaled(445000);
    r.Bullet = "Sierra MatchKing 168gr HPBT";
    r.Primer = "CCI 200";
    r.ShellCase = "Lapua";
    r.COL = "2.800";
    r.ReloadNum = 3;
    r.AvgWeight = "168.2gr";
    r.Quantity = -50;
    r.Notes = "accurate at 300 m";
    r.CreatedOn = PartsToTimeLog({2024, 3, 5, 14, 7, 9});
    r.CreatedBy = "beatrix";
    r.EditedOn = PartsToTimeLog({2024, 3, 6, 8, 0, 1});
    r.EditedBy = "carel";
    return r;
}

using test::RecordDifferences;

// Turns the outcome into a string, so a table of cases can compare messages directly. Input that
// is wrongly taken yields "(accepted)", which no expected message equals. Only JsonReadError is
// caught; any other exception fails the test.
template <class R> std::string readError(std::string_view json) {
    R record;
    try {
        RecordFromJson(json, record);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    return "(accepted)";
}

// Reads into a fresh record, so members absent from the JSON show their defaults. A JsonReadError
// passes through to the caller, which the tests of broken documents rely on.
template <class R> R readRecord(std::string_view json) {
    R record;
    RecordFromJson(json, record);
    return record;
}

class RecordJsonTest : public ::testing::Test {
protected:
    void TearDown() override { FormatSettings() = TFormatSettings{}; }
};

// ---- writing ----

TEST_F(RecordJsonTest, NeverStoredRecordsAreWrittenWithEveryFieldInDeclaredOrder) {
    EXPECT_EQ(RecordToJson(TOrmUser{}), kEmptyUser);
    EXPECT_EQ(RecordToJson(TOrmUserLogs{}), kEmptyUserLogs);
    EXPECT_EQ(RecordToJson(TOrmReload{}), kEmptyReload);
}

TEST_F(RecordJsonTest, FilledRecordsAreWrittenExactly) {
    // The time stamps are packed bit fields: year << 26, month - 1 << 22, day - 1 << 17, hour <<
    // 12, minute << 6, and the second. For 2024-03-05 that is 2024 * 67108864 + 2 * 4194304 + 4 *
    // 131072 = 135837253632. The time 14:07:09 adds 14 * 4096 + 7 * 64 + 9 = 57801, which gives
    // CreatedOn.
    EXPECT_EQ(RecordToJson(filledReload()),
              R"({"RowID":42,"ReloadDate":135837253632,"Reloader":"andre","EndUser":"Zoë",)"
              R"("Caliber":".308 Win","Powder":"Hodgdon Varget","Grains":44.5,)"
              R"("Bullet":"Sierra MatchKing 168gr HPBT","Primer":"CCI 200","ShellCase":"Lapua",)"
              R"("COL":"2.800","ReloadNum":3,"AvgWeight":"168.2gr","Quantity":-50,)"
              R"("Notes":"accurate at 300 m","CreatedOn":135837311433,"CreatedBy":"beatrix",)"
              R"("EditedOn":135837417473,"EditedBy":"carel"})");

    TOrmUser user;
    user.ID = -7;
    user.UserName = "ann1";
    user.Role = "Administrator";
    // The lowest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow. Together with the highest value it also gives the longest digit strings.
    user.CreatedOn = std::numeric_limits<std::int64_t>::min();
    user.EditedOn = std::numeric_limits<std::int64_t>::max();
    user.IsActive = true;
    user.Notes = "say \"hi\""; // an escape takes the record off the plain-copy path
    EXPECT_EQ(RecordToJson(user),
              R"({"RowID":-7,"UserName":"ann1","Name":"","Surname":"","Email":"",)"
              R"("Role":"Administrator","UserPass":"","Notes":"say \"hi\"",)"
              R"("CreatedOn":-9223372036854775808,"CreatedBy":"",)"
              R"("EditedOn":9223372036854775807,"EditedBy":"","IsActive":true})");
}

TEST_F(RecordJsonTest, TextIsEscapedAsJsonRequiresAndOtherBytesStayAsTheyAre) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\loads", R"("C:\\loads")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"é and ü, </script>, \x7f", "\"é and ü, </script>, \x7f\""},
    };
    for (const auto& c : cases) {
        TOrmUserLogs log;
        log.Name = c.text;
        const std::string json = RecordToJson(log);
        // Looking for the name in front and the comma behind pins both ends of the value. Surname
        // follows Name, so the comma is there.
        EXPECT_NE(json.find("\"Name\":" + c.written + ","), std::string::npos) << json;
    }
}

// Every length around the word boundaries of the escape check, with the byte at each position.
TEST_F(RecordJsonTest, BytesNeedingEscapesAreFoundAtAnyPositionOfAnyLength) {
    // Quote and backslash stand for the two printable characters that need escapes; 0x01 and 0x1F
    // lie near and at the ends of the control range, where a wrong comparison would show.
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        for (std::size_t length = 1; length <= 40; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                TOrmUserLogs log;
                log.ClientVer.assign(length, 'x');
                log.ClientVer[at] = special;
                const std::string json = RecordToJson(log);
                // The check goes by way of reading back: a special byte left unescaped would make
                // the JSON invalid or change the text.
                const auto back = readRecord<TOrmUserLogs>(json);
                ASSERT_EQ(back.ClientVer, log.ClientVer) << json;
            }
        }
    }
}

TEST_F(RecordJsonTest, TextsTooLongForOneBufferAreWrittenWhole) {
    TOrmReload reload = filledReload();
    // The quote comes only after 10000 plain bytes, so the escape is needed late in the text. The
    // search then expects the next member right behind it, which shows that writing went on after
    // the long text.
    reload.Notes.assign(10000, 'n');
    reload.Notes += "\"end";
    const std::string json = RecordToJson(reload);
    EXPECT_NE(json.find(R"(nnnn\"end","CreatedOn":)"), std::string::npos);
    EXPECT_EQ(RecordDifferences(reload, readRecord<TOrmReload>(json)), "");
}

TEST_F(RecordJsonTest, GrainsAreWrittenInShortestExactFormWithAPoint) {
    FormatSettings().DecimalSeparator = ","; // regional settings never reach the wire
    // The scaled number counts ten-thousandths: 45000 is 4.5, 120000 is 12 without a point, and -1
    // is -0.0001, where the zeros after the point have to be filled in.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {45000, "4.5"}, {120000, "12"}, {1234, "0.1234"}, {-1, "-0.0001"}, {0, "0"}};
    for (const auto& [scaled, text] : cases) {
        TOrmReload reload;
        reload.Grains = Currency::FromScaled(scaled);
        const std::string json = RecordToJson(reload);
        // The comma and the next member's name enclose the number, so 4.50 would not pass for 4.5.
        EXPECT_NE(json.find(",\"Grains\":" + std::string(text) + ",\"Bullet\""), std::string::npos)
            << json;
    }
}

TEST_F(RecordJsonTest, ArraysAreWrittenWithoutWhitespace) {
    TOrmUserLogsObjArray logs;
    EXPECT_EQ(RecordArrayToJson(logs), "[]");
    logs.push_back(std::make_unique<TOrmUserLogs>());
    logs.push_back(std::make_unique<TOrmUserLogs>());
    logs[1]->ID = 2;
    std::string expected = "[" + std::string(kEmptyUserLogs) + "," + std::string(kEmptyUserLogs);
    // rfind picks the RowID of the second record. The nine characters replaced are the quoted
    // name, the colon and the 0.
    expected.replace(expected.rfind("\"RowID\":0"), 9, "\"RowID\":2");
    EXPECT_EQ(RecordArrayToJson(logs), expected + "]");

    // The leading x shows that these functions append to the string they get and do not clear it.
    // The empty lists in between have to appear as [] with nothing around them.
    std::string out = "x";
    AppendRawUtf8ArrayJson(out, {});
    AppendRawUtf8ArrayJson(out, {".308 Win", "say \"hi\"", ""});
    AppendIDArrayJson(out, {});
    AppendIDArrayJson(out, {1, -2, std::numeric_limits<TID>::max()});
    EXPECT_EQ(out, R"(x[][".308 Win","say \"hi\"",""][][1,-2,9223372036854775807])");
}

// ---- reading ----

TEST_F(RecordJsonTest, MembersAreReadInAnyOrder) {
    const auto user = readRecord<TOrmUser>(
        R"({"IsActive":true,"Role":"Reader","EditedOn":5,"UserName":"ann1","RowID":9,)"
        R"("Notes":"n","Name":"Ann"})");
    EXPECT_EQ(user.ID, 9);
    EXPECT_TRUE(user.IsActive);
    EXPECT_EQ(user.Role, "Reader");
    EXPECT_EQ(user.EditedOn, 5);
    EXPECT_EQ(user.UserName, "ann1");
    EXPECT_EQ(user.Notes, "n");
    EXPECT_EQ(user.Name, "Ann");

    // The written members of a full reload in reverse order, RowID last. No text of the
    // fixture holds `,"`, so splitting there yields the members.
    const std::string written = RecordToJson(filledReload());
    // Takes off the outer braces, leaving members separated by commas.
    const std::string_view inner = std::string_view(written).substr(1, written.size() - 2);
    std::vector<std::string_view> members;
    for (std::size_t from = 0; from < inner.size();) {
        // After the last member find returns npos, the largest size, so min falls back to the end
        // of the text. Then from moves one past the end and the loop stops.
        const std::size_t to = std::min(inner.find(",\"", from), inner.size());
        members.push_back(inner.substr(from, to - from));
        from = to + 1;
    }
    // One more than the declared fields, because RowID is written as well. This also guards the
    // splitting itself.
    ASSERT_EQ(members.size(), TOrmReload::Fields().size() + 1);
    std::string reversed = "{";
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        reversed += *member;
        reversed += ',';
    }
    // Each member was followed by a comma; the last comma turns into the closing brace.
    reversed.back() = '}';
    EXPECT_EQ(RecordDifferences(filledReload(), readRecord<TOrmReload>(reversed)), "");
}

TEST_F(RecordJsonTest, IdIsReadUnderEitherNameInAnyLetterCase) {
    // Writing uses RowID only, while reading takes either name. The ClientVer behind it shows that
    // reading carries on normally after the unusual spelling.
    for (const char* name : {"RowID", "ID", "rowid", "Id", "ROWID", "iD", "rOwId"}) {
        const std::string json = "{\"" + std::string(name) + "\":17,\"ClientVer\":\"1.0.0.1\"}";
        const auto log = readRecord<TOrmUserLogs>(json);
        EXPECT_EQ(log.ID, 17) << name;
        EXPECT_EQ(log.ClientVer, "1.0.0.1") << name;
    }
}

TEST_F(RecordJsonTest, EscapedMemberNamesAreMatchedByTheirText) {
    const auto log = readRecord<TOrmUserLogs>(R"({"Row\u0049D":3,"User\u004eame":"x\u00e9"})");
    EXPECT_EQ(log.ID, 3);
    EXPECT_EQ(log.UserName, "xé");
}

TEST_F(RecordJsonTest, AMemberTheRecordDoesNotHaveRejectsTheWholeObject) {
    EXPECT_EQ(readError<TOrmUser>(R"({"RowID":1,"UserName":"ann","Password":"secret"})"),
              R"(TOrmUser: unknown member "Password")");
    // Field names match exactly; only the ID is forgiving about case.
    EXPECT_EQ(readError<TOrmUser>(R"({"username":"ann"})"),
              R"(TOrmUser: unknown member "username")");
    EXPECT_EQ(readError<TOrmReload>(R"({"Grains ":1})"), R"(TOrmReload: unknown member "Grains ")");
    // Names that only start or end like the member expected next.
    EXPECT_EQ(readError<TOrmUser>(R"({"UserNames":"x"})"),
              R"(TOrmUser: unknown member "UserNames")");
    EXPECT_EQ(readError<TOrmUser>(R"({"UserNam":"x"})"), R"(TOrmUser: unknown member "UserNam")");
    // Here the expected name Name is followed by an escaped quote, not by the end of the string.
    // The error shows the name escaped again, as it stood in the JSON.
    EXPECT_EQ(readError<TOrmUser>(R"({"RowID":1,"UserName":"a","Name\"":"x"})"),
              R"(TOrmUser: unknown member "Name\"")");
    // IsActive is a field of TOrmUser, but each type knows only its own fields.
    EXPECT_EQ(readError<TOrmUserLogs>(R"({"IsActive":true})"),
              R"(TOrmUserLogs: unknown member "IsActive")");

    TOrmUser user;
    user.UserName = "kept";
    // The valid UserName comes before the unknown member, so it has been read by the time the
    // error is found. It must not reach the caller's record.
    EXPECT_THROW(RecordFromJson(R"({"UserName":"changed","Password":"x"})", user), JsonReadError);
    EXPECT_EQ(user.UserName, "kept");
}

TEST_F(RecordJsonTest, AValueOfTheWrongKindIsRejectedNamingTheMember) {
    struct Case {
        const char* json;
        const char* error;
    };
    // A wrong kind and a number too large give different messages. 9223372036854775808 is one
    // above the highest 64-bit value and so out of range, while 1.5, 1e3 and 01 are not integers
    // in the accepted form, even where the value would be whole. null does not count as an absent
    // member. The ID is reported as RowID even when the input calls it id.
    const Case userCases[] = {
        {R"({"UserName":12})", "TOrmUser.UserName: string expected"},
        {R"({"UserName":null})", "TOrmUser.UserName: string expected"},
        {R"({"UserName":["a"]})", "TOrmUser.UserName: string expected"},
        {R"({"UserName":{"a":1}})", "TOrmUser.UserName: string expected"},
        {R"({"CreatedOn":"12"})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":1.5})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":1e3})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":true})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":01})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"EditedOn":9223372036854775808})", "TOrmUser.EditedOn: number out of range"},
        {R"({"EditedOn":-9223372036854775809})", "TOrmUser.EditedOn: number out of range"},
        {R"({"EditedOn":99999999999999999999})", "TOrmUser.EditedOn: number out of range"},
        {R"({"CreatedOn":12345678.5})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":123456789e3})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":1234567x9})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"CreatedOn":-0123})", "TOrmUser.CreatedOn: integer expected"},
        {R"({"IsActive":1})", "TOrmUser.IsActive: true or false expected"},
        {R"({"IsActive":"true"})", "TOrmUser.IsActive: true or false expected"},
        {R"({"IsActive":null})", "TOrmUser.IsActive: true or false expected"},
        {R"({"RowID":"1"})", "TOrmUser.RowID: integer expected"},
        {R"({"id":2.0})", "TOrmUser.RowID: integer expected"},
        {R"([])", "TOrmUser: object expected"},
        {R"("user")", "TOrmUser: object expected"},
    };
    for (const auto& c : userCases) {
        EXPECT_EQ(readError<TOrmUser>(c.json), c.error) << c.json;
    }
    // Currency takes fractions and exponents, but the number has to follow JSON grammar, so .5,
    // +1, 1. and 01 fail as not being numbers. The highest amount is 922337203685477.5807, the
    // largest 64-bit integer divided by 10000; one more ten-thousandth is out of range.
    const Case reloadCases[] = {
        {R"({"Grains":"4.5"})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":true})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":null})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":[4.5]})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":.5})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":+1})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":1.})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":01})", "TOrmReload.Grains: number expected"},
        {R"({"Grains":1e30})", "TOrmReload.Grains: number out of range"},
        {R"({"Grains":922337203685477.5808})", "TOrmReload.Grains: number out of range"},
        {R"({"Grains":99999999999999999999})", "TOrmReload.Grains: number out of range"},
        {R"({"Grains":-99999999999999999999.5})", "TOrmReload.Grains: number out of range"},
        {R"({"ReloadNum":"3"})", "TOrmReload.ReloadNum: integer expected"},
        {R"({"Quantity":-})", "TOrmReload.Quantity: integer expected"},
        {R"({"ReloadDate":null})", "TOrmReload.ReloadDate: integer expected"},
        {R"({"COL":2.8})", "TOrmReload.COL: string expected"},
    };
    for (const auto& c : reloadCases) {
        EXPECT_EQ(readError<TOrmReload>(c.json), c.error) << c.json;
    }
}

TEST_F(RecordJsonTest, IntegersOfEveryLengthAreReadWhole) {
    std::int64_t magnitude = 0;
    for (int digits = 1; digits <= 19; ++digits) {
        // Adds one digit per round, running from 2 to 9 and then on from 1: 2, 23, 234 and so
        // forth. The digits differ from their neighbours, so a skipped or swapped one changes the
        // value. With 19 digits it is 2345678912345678912, which still fits into 64 bits.
        magnitude = magnitude * 10 + (digits % 9) + 1;
        for (const std::int64_t value : {magnitude, -magnitude}) {
            const std::string text = std::to_string(value);
            const auto log =
                readRecord<TOrmUserLogs>("{\"CreatedOn\":" + text + ",\"ID\":" + text + "}");
            // CreatedOn ends at a comma and ID at the closing brace, so both ways a number can end
            // are covered.
            EXPECT_EQ(log.CreatedOn, value) << text;
            EXPECT_EQ(log.ID, value) << text;
        }
    }
    // Minus zero is a valid JSON integer and reads as plain 0.
    EXPECT_EQ(readRecord<TOrmUserLogs>(R"({"CreatedOn":-0})").CreatedOn, 0);
    EXPECT_EQ(readRecord<TOrmUserLogs>(R"({"CreatedOn":-9223372036854775808})").CreatedOn,
              std::numeric_limits<std::int64_t>::min());
}

TEST_F(RecordJsonTest, CurrencyIsReadExactlyFromTheNumbersText) {
    // Some of these amounts have more digits than a double can hold: 12345678901234.9999 needs the
    // scaled value 123456789012349999, far above 2^53. Going through floating point would alter
    // the last digits. Exponents shift the point first, so 4.50e-1 is 0.45 and gives 4500.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0.1", 1000},
        {"4.5", 45000},
        {"12", 120000},
        {"0.1234", 1234},
        {"-0.0001", -1},
        {"-0", 0},
        {"1E2", 1000000},
        {"4.50e-1", 4500},
        {"0.00005", 1}, // beyond four decimals: half away from zero
        {"12345678901234.9999", 123456789012349999},
        {"-123456789012345.5", -1234567890123455000},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [text, scaled] : cases) {
        const std::string json = std::string(R"({"Grains":)") + text + R"(,"Quantity":1})";
        const auto reload = readRecord<TOrmReload>(json);
        EXPECT_EQ(reload.Grains.scaled, scaled) << text;
        // Reading the member behind the number shows that its end was found correctly.
        EXPECT_EQ(reload.Quantity, 1) << text;
    }
    // Blanks after the number are not part of it.
    EXPECT_EQ(readRecord<TOrmReload>("{ \"Grains\" : 4.5 \n, \"Quantity\":2 }").Grains.scaled,
              45000);
}

TEST_F(RecordJsonTest, ReadingIntoAnExistingRecordOverwritesOnlyTheMembersPresent) {
    TOrmReload reload = filledReload();
    // ReloadNum was 3 and is sent as 0: a zero that is present overwrites, unlike a member left
    // out.
    RecordFromJson(R"({"Notes":"new","Grains":0.1,"ReloadNum":0})", reload);
    TOrmReload expected = filledReload();
    expected.Notes = "new";
    expected.Grains = Currency::FromScaled(1000);
    expected.ReloadNum = 0;
    EXPECT_EQ(RecordDifferences(expected, reload), "");
}

TEST_F(RecordJsonTest, AFailedReadLeavesTheRecordAsItWas) {
    TOrmReload reload = filledReload();
    // Notes is valid and comes first, so the failure at Grains happens after a new value has
    // already been read.
    EXPECT_THROW(RecordFromJson(R"({"Notes":"new","Grains":"x"})", reload), JsonReadError);
    EXPECT_EQ(RecordDifferences(filledReload(), reload), "");
}

TEST_F(RecordJsonTest, StringsAreUnescaped) {
    const auto log = readRecord<TOrmUserLogs>(
        R"({"Name":"say \"hi\" C:\\x\/y \n\t\u00e9\u20ac\ud83d\ude00","Surname":"é€😀"})");
    EXPECT_EQ(log.Name, "say \"hi\" C:\\x/y \n\té€😀");
    EXPECT_EQ(log.Surname, "é€😀");
}

TEST_F(RecordJsonTest, ArraysCreateNewRecords) {
    TOrmUserLogsObjArray logs;
    // The array starts with one element, so an empty result shows that reading replaces the
    // contents and does not add to them.
    logs.push_back(std::make_unique<TOrmUserLogs>());
    RecordArrayFromJson("[]", logs);
    EXPECT_TRUE(logs.empty());

    RecordArrayFromJson(R"( [ {"ID":1,"UserName":"a"} , {"RowID":2,"CreatedOn":7} ] )", logs);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0]->ID, 1);
    EXPECT_EQ(logs[0]->UserName, "a");
    EXPECT_EQ(logs[1]->ID, 2);
    EXPECT_EQ(logs[1]->UserName, ""); // a new object, nothing carried over from the first
    EXPECT_EQ(logs[1]->CreatedOn, 7);
}

TEST_F(RecordJsonTest, AFailedArrayReadLeavesTheArrayAsItWas) {
    TOrmUserLogsObjArray logs;
    logs.push_back(std::make_unique<TOrmUserLogs>());
    logs[0]->UserName = "kept";
    // The address is kept to show that the very same object is still in the list, not an equal one
    // made anew.
    const TOrmUserLogs* kept = logs[0].get();
    // In the first two cases the first element is good and the error comes with the second; in the
    // last the array is complete and the error lies behind it. None of the elements already read
    // may show up in the caller's list.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"ID":1},{"Password":"x"}])", R"(TOrmUserLogs: unknown member "Password")"},
        {R"([{"ID":1},2])", "TOrmUserLogs: object expected"},
        {R"({"ID":1})", "TOrmUserLogs: array expected"},
        {R"([{"ID":1}][])", "TOrmUserLogs: unexpected content after the JSON value"},
    };
    for (const auto& [json, error] : cases) {
        try {
            RecordArrayFromJson(json, logs);
            ADD_FAILURE() << json << " accepted";
        } catch (const JsonReadError& e) {
            EXPECT_STREQ(e.what(), error) << json;
        }
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].get(), kept);
        EXPECT_EQ(logs[0]->UserName, "kept");
    }
}

// Broken input of every kind fails with JsonReadError; none of it may crash or read out of
// bounds (the asan preset runs this too).
TEST_F(RecordJsonTest, BrokenDocumentsAreRejected) {
    const std::string valid = RecordToJson(filledReload());
    // Tries each proper prefix, from the empty string to the one lacking only the closing brace.
    // The full length is left out because it is valid.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        EXPECT_THROW(readRecord<TOrmReload>(valid.substr(0, length)), JsonReadError) << length;
    }
    const std::string array = "[" + valid + "," + valid + "]";
    // Cutting the array also covers ends between two complete records, where only the closing
    // bracket is absent.
    for (std::size_t length = 0; length < array.size(); ++length) {
        TOrmReloadObjArray reloads;
        EXPECT_THROW(RecordArrayFromJson(array.substr(0, length), reloads), JsonReadError)
            << length;
    }
    // These are ordinary literals, so the hex escapes put raw bytes into the input. A hex escape
    // in C++ takes in all hex digits that follow, so each one here is followed by a quote, a
    // backslash or a letter beyond f; keep to that when adding cases.
    const char* broken[] = {
        "{\"Notes\":\"\xC3\x28\"}",           // invalid UTF-8 sequence
        "{\"Notes\":\"\xFF\"}",               // a byte that never occurs in UTF-8
        "{\"Notes\":\"\xC0\xAF\"}",           // overlong encoding
        "{\"Notes\":\"\xED\xA0\x80\"}",       // encoded surrogate
        "{\"Notes\":\"caf\xC3\"}",            // sequence cut short
        "{\"Not\xE9s\":\"x\"}",               // invalid UTF-8 in a member name
        "{\"Notes\":\"a\x01z\"}",             // unescaped control byte
        "{\"Notes\":\"a\\qz\"}",              // unknown escape
        "{\"Notes\":\"\\ud83d\"}",            // lone surrogate escape
        "{\"Notes\":\"x\"} x",                // trailing garbage
        "{\"Notes\":\"x\"}{}",                // a second document
        "{\"Notes\":\"x\"}}",                 // extra closing brace
        "{\"Notes\":\"x\",}",                 // trailing comma
        "{\"Notes\" \"x\"}",                  // missing colon
        "{\"Notes\":\"x\" \"Bullet\":\"y\"}", // missing comma
        "{Notes:\"x\"}",                      // unquoted name
        "",                                   // nothing at all
        "   ",                                // blanks only
    };
    for (const char* json : broken) {
        EXPECT_THROW(readRecord<TOrmReload>(json), JsonReadError) << json;
    }
}

TEST_F(RecordJsonTest, ErrorsFromBrokenJsonNameTheRecordType) {
    const std::string message = readError<TOrmReload>("{\"Notes\":\"\xFF\"}");
    // Only the prefix is fixed; the wording after it is left open.
    EXPECT_EQ(message.rfind("TOrmReload: ", 0), 0u) << message;
}

// The transport reads records sitting inside a reply, next to other values.
TEST_F(RecordJsonTest, RecordsAreReadFromValuesInsideALargerDocument) {
    // The reply holds one value per reader: reloads, a user, texts, IDs and a plain boolean.
    const std::string reply = R"({"result":[[{"RowID":5,"Reloader":"andre"},{"ID":6}],)"
                              R"({"UserName":"ann","IsActive":true},["a","b\u00e9"],[3,-4],true]})";
    const simdjson::padded_string padded(reply);
    simdjson::ondemand::parser parser;
    auto document = parser.iterate(padded);
    auto result = document["result"].get_array();
    // The on-demand parser moves through the reply once, forwards. Each value therefore has to be
    // read to its end before the iterator advances, and the buffer, parser and document have to
    // live until the last read.
    auto items = result.begin();

    TOrmReloadObjArray reloads;
    ReadRecordArray((*items).value(), reloads);
    ++items;
    TOrmUser user;
    // Email is not in the reply, so it has to survive. The name list set below is replaced as a
    // whole instead.
    user.Email = "kept@example.com";
    ReadRecord((*items).value(), user);
    ++items;
    TRawUtf8DynArray names{"old"};
    ReadRawUtf8Array((*items).value(), names);
    ++items;
    TIDDynArray ids;
    ReadIDArray((*items).value(), ids);
    ++items;
    bool flag = false;
    // Gets the right value only if the four readers before it each left the parser at the end of
    // their own value.
    ASSERT_EQ((*items).get(flag), simdjson::SUCCESS);

    ASSERT_EQ(reloads.size(), 2u);
    EXPECT_EQ(reloads[0]->ID, 5);
    EXPECT_EQ(reloads[0]->Reloader, "andre");
    EXPECT_EQ(reloads[1]->ID, 6);
    EXPECT_EQ(user.UserName, "ann");
    EXPECT_TRUE(user.IsActive);
    EXPECT_EQ(user.Email, "kept@example.com");
    EXPECT_EQ(names, (TRawUtf8DynArray{"a", "bé"}));
    EXPECT_EQ(ids, (TIDDynArray{3, -4}));
    EXPECT_TRUE(flag);
}

TEST_F(RecordJsonTest, AFailedReadFromAValueLeavesTheRecordAsItWas) {
    const simdjson::padded_string reply(
        std::string(R"({"result":[{"UserName":"changed","IsActive":"yes"}]})"));
    simdjson::ondemand::parser parser;
    auto document = parser.iterate(reply);
    // The value refers to the document and its buffer, so both are named variables that outlive
    // the read.
    auto value = (*document["result"].get_array().begin()).value();
    TOrmUser user;
    user.UserName = "kept";
    try {
        ReadRecord(value, user);
        ADD_FAILURE() << "accepted";
    } catch (const JsonReadError& e) {
        EXPECT_STREQ(e.what(), "TOrmUser.IsActive: true or false expected");
    }
    EXPECT_EQ(user.UserName, "kept");
    // The rejected member keeps its default as well, not just the one read before it.
    EXPECT_FALSE(user.IsActive);
}

TEST_F(RecordJsonTest, TextAndIdArraysRejectOtherKinds) {
    struct Case {
        const char* json;
        bool ids;
        const char* error;
    };
    const Case cases[] = {
        {R"(["a",1])", false, "TRawUtf8DynArray: string expected"},
        {R"({"a":1})", false, "TRawUtf8DynArray: array expected"},
        {R"([1,"2"])", true, "TIDDynArray: integer expected"},
        {R"([1.5])", true, "TIDDynArray: integer expected"},
        {R"(3)", true, "TIDDynArray: array expected"},
    };
    for (const auto& c : cases) {
        // The surrounding array makes each case an element of a document, so even the bare 3
        // arrives at the reader as a value like any other.
        const std::string wrapped = std::string("[") + c.json + "]";
        const simdjson::padded_string padded(wrapped);
        simdjson::ondemand::parser parser;
        auto document = parser.iterate(padded);
        auto value = (*document.get_array().begin()).value();
        // Both lists start with an entry though a case uses just one, so the checks at the end
        // need no distinction. In the cases with a good first element, that element must not have
        // been stored.
        TRawUtf8DynArray names{"kept"};
        TIDDynArray ids{99};
        try {
            if (c.ids) {
                ReadIDArray(value, ids);
            } else {
                ReadRawUtf8Array(value, names);
            }
            ADD_FAILURE() << c.json << " accepted";
        } catch (const JsonReadError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.json;
        }
        EXPECT_EQ(names, TRawUtf8DynArray{"kept"});
        EXPECT_EQ(ids, TIDDynArray{99});
    }
}

TEST_F(RecordJsonTest, PaddedInputIsReadInPlace) {
    // padded_string adds the spare bytes simdjson may read past the end, so this overload can work
    // on the buffer as it is. Both ways of reading have to give the same record.
    const simdjson::padded_string json(RecordToJson(filledReload()));
    TOrmReload reload;
    RecordFromPaddedJson(json, reload);
    EXPECT_EQ(RecordDifferences(filledReload(), reload), "");

    // A view that ends before the rest of its buffer reads only what it shows.
    const std::string buffer = "[" + RecordToJson(filledReload()) + "]garbage";
    TOrmReloadObjArray reloads;
    // Seven is the length of "garbage". Reading beyond the view would report content after the
    // JSON value.
    RecordArrayFromJson(std::string_view(buffer).substr(0, buffer.size() - 7), reloads);
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(RecordDifferences(filledReload(), *reloads[0]), "");
}

TEST_F(RecordJsonTest, GeneratedReloadsSurviveTheRoundTrip) {
    const auto reloads = test::GenerateReloads(2000, 3);
    const simdjson::padded_string json(RecordArrayToJson(reloads));
    simdjson::ondemand::parser parser;
    TOrmReloadObjArray back;
    // The caller supplies the parser here, together with a buffer that already has its padding.
    RecordArrayFromPaddedJson(parser, json, back);
    // Stops the test on a wrong count, because the loop uses the same index for both lists.
    ASSERT_EQ(back.size(), reloads.size());
    for (std::size_t i = 0; i < reloads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordDifferences(*reloads[i], *back[i]), "");
    }
}

TEST_F(RecordJsonTest, EveryByteValueOfTextSurvivesTheRoundTrip) {
    TOrmUser user;
    // Starts at 1; the NUL is added below with an explicit count, since a literal would end at it.
    for (int c = 1; c < 0x80; ++c) {
        user.Notes.push_back(static_cast<char>(c));
    }
    user.Notes += std::string(1, '\0') + "é€😀";
    // The first 33 bytes are the values 1 to 33, that is all control characters except NUL, then
    // the blank and the exclamation mark. This gives a second, shorter text in which nearly every
    // byte needs an escape.
    user.Name = user.Notes.substr(0, 33);
    user.IsActive = true;
    EXPECT_EQ(RecordDifferences(user, readRecord<TOrmUser>(RecordToJson(user))), "");
}

} // namespace
} // namespace cartwell

/*
 * Holds the indexed reader of record arrays to the results of simdjson's On-Demand reader. Cases
 * are JSON texts, most of them built from a plain record with one thing changed, and
 * expectSameAsOnDemand passes the text through three readers: On-Demand, the indexed one and the
 * public one. A case is taken by the indexed reader, valid but left to On-Demand, or broken for
 * both. Further tests cut a reply short, read generated lists of varying size, try the integer
 * token reader byte by byte, and check the memory that StructuralIndexRoom prepares ahead of a
 * read.
 */
#include "core/indexed_array_reader.h"
#include "core/json_tokens.h"
#include "core/orm_reload.h"
#include "core/page_prefault.h"
#include "core/record_json.h"
#include "support/on_demand_list.h"
#include "support/record_compare.h"
#include "support/reload_generator.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell {
namespace {

using test::RecordDifferences;
using Members = std::vector<std::pair<std::string, std::string>>;

// One reload as the writers send it, member by member, so that a case changes one thing.
Members plainReload() {
    return {
        {"RowID", "42"},
        {"ReloadDate", "135271071744"},
        {"Reloader", R"("andre")"},
        {"EndUser", R"("Zoë")"},
        {"Caliber", R"(".308 Win")"},
        {"Powder", R"("Hodgdon Varget")"},
        {"Grains", "44.5"},
        {"Bullet", R"("Sierra MatchKing 168gr HPBT")"},
        {"Primer", R"("CCI 200")"},
        {"ShellCase", R"("Lapua")"},
        {"COL", R"("2.800")"},
        {"ReloadNum", "3"},
        {"AvgWeight", R"("168.2gr")"},
        {"Quantity", "-50"},
        {"Notes", R"("accurate at 300 m")"},
        {"CreatedOn", "135271524809"},
        {"CreatedBy", R"("beatrix")"},
        {"EditedOn", "135272579073"},
        {"EditedBy", R"("carel")"},
    };
}

// The value is raw JSON, so a text brings its own quotes. A name that is not in the plain record
// changes nothing, and the case would then test the plain form.
Members with(std::string_view name, std::string value) {
    Members members = plainReload();
    for (auto& member : members) {
        if (member.first == name) {
            member.second = std::move(value);
        }
    }
    return members;
}

// Names and values go in unescaped, which lets a case place broken or escaped JSON in the text as
// it is.
std::string objectJson(const Members& members, std::string_view colon = ":") {
    std::string json = "{";
    for (const auto& [name, value] : members) {
        if (json.size() > 1) {
            json += ',';
        }
        json += '"' + name + '"';
        json += colon;
        json += value;
    }
    return json + "}";
}

// The plain record comes first, so a refusal over the second one follows a good record, and that
// record must not stay behind in the list.
std::string listJson(const Members& members) {
    return "[" + objectJson(plainReload()) + "," + objectJson(members) + "]";
}

// The indexed reader takes a document only to give what On-Demand gives; whether it took it
// or left it to On-Demand, the public reader's verdict is On-Demand's.
void expectSameAsOnDemand(const std::string& json, bool readable, bool indexed) {
    SCOPED_TRACE(json);
    const simdjson::padded_string padded(json);
    TOrmReloadObjArray slow;
    ASSERT_EQ(test::ReadReloadsOnDemand(padded, slow), readable);

    TOrmReloadObjArray fast;
    // One record is in the list beforehand. A document taken has to replace it, or the sizes
    // compared below differ; a document refused has to leave it there.
    fast.push_back(std::make_unique<TOrmReload>());
    ASSERT_EQ(ReadIndexedRecordArray(padded, fast), indexed);
    if (!indexed) {
        EXPECT_EQ(fast.size(), 1u) << "a document not taken leaves the list as it was";
        fast.clear();
    }

    TOrmReloadObjArray viaPublic;
    bool publicRead = true;
    try {
        RecordArrayFromPaddedJson(padded, viaPublic);
    } catch (const JsonReadError&) {
        publicRead = false;
    }
    ASSERT_EQ(publicRead, readable);
    if (!readable) {
        return;
    }
    // For a document left to On-Demand the records compared are the public reader's, which shows
    // that its fallback gives them whole; for one taken they are the indexed reader's own.
    if (!indexed) {
        fast = std::move(viaPublic);
    }
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(RecordDifferences(*slow[i], *fast[i]), "") << "record " << i;
    }
}

// readable is the verdict expected of On-Demand and of the public reader; indexed says whether the
// indexed reader takes the document itself.
struct Case {
    const char* what;
    std::string json;
    bool readable;
    bool indexed;
};

// Several cases sit on an edge: texts of 15 and 16 bytes, integers of 18 digits, and an amount
// with 14 digits before the point and 4 after it, which makes 18 again once scaled.
std::vector<Case> takenCases() {
    return {
        {"the writers' form", listJson(plainReload()), true, true},
        {"no records", "[]", true, true},
        {"simple escapes", listJson(with("Notes", R"("a\"b\\c\/d\n\t\r\b\f")")), true, true},
        {"an escape in a short text", listJson(with("COL", R"("2\"8")")), true, true},
        {"an escape in a long text",
         listJson(with("Notes", R"("a long note with a \"quoted\" word in it")")), true, true},
        {"unicode escapes", listJson(with("EndUser", R"("Zo\u00eb \u20ac")")), true, true},
        {"a surrogate pair", listJson(with("Notes", R"("\ud83d\ude00 grin")")), true, true},
        {"an empty text", listJson(with("Primer", R"("")")), true, true},
        {"15 bytes", listJson(with("Primer", R"("123456789012345")")), true, true},
        {"16 bytes", listJson(with("Primer", R"("1234567890123456")")), true, true},
        {"a long text", listJson(with("Notes", '"' + std::string(300, 'x') + '"')), true, true},
        {"18 digits", listJson(with("ReloadNum", "999999999999999999")), true, true},
        {"18 digits negative", listJson(with("Quantity", "-999999999999999999")), true, true},
        {"minus zero", listJson(with("Quantity", "-0")), true, true},
        {"an amount at its short edge", listJson(with("Grains", "-99999999999999.9999")), true,
         true},
        {"a whole amount", listJson(with("Grains", "7")), true, true},
        {"blanks around the array", " [" + objectJson(plainReload()) + "]\n", true, true},
        {"blanks around colons", "[" + objectJson(plainReload(), " : ") + "]", true, true},
    };
}

// Valid documents in forms the indexed reader leaves to On-Demand.
std::vector<Case> leftCases() {
    // The positions below count from the order of plainReload: swapping 3 and 4 exchanges EndUser
    // and Caliber, and erasing 5 removes Powder. A member inserted before them there shifts these
    // cases.
    Members reordered = plainReload();
    std::swap(reordered[3], reordered[4]);
    Members rowIdLast = plainReload();
    std::rotate(rowIdLast.begin(), rowIdLast.begin() + 1, rowIdLast.end());
    Members missing = plainReload();
    missing.erase(missing.begin() + 5);
    Members idName = plainReload();
    idName[0].first = "ID";
    Members twice = plainReload();
    // ReloadDate comes again with the same value, so the record is the same whichever of the two a
    // reader keeps.
    twice.push_back(twice[1]);
    Members escapedName = plainReload();
    escapedName[2].first = R"(Rel\u006fader)";
    return {
        {"the largest integer", listJson(with("ReloadNum", "9223372036854775807")), true, false},
        {"the smallest integer", listJson(with("ReloadNum", "-9223372036854775808")), true, false},
        {"an amount with an exponent", listJson(with("Grains", "1.5E-1")), true, false},
        {"an amount with a small e", listJson(with("Grains", "25e2")), true, false},
        {"an amount with 15 whole digits", listJson(with("Grains", "123456789012345")), true,
         false},
        {"an amount with 5 decimals", listJson(with("Grains", "0.12345")), true, false},
        {"a blank after a text", listJson(with("Notes", R"("x" )")), true, false},
        {"a blank after a number", listJson(with("Quantity", "5\t")), true, false},
        {"other member order", listJson(reordered), true, false},
        {"RowID last", listJson(rowIdLast), true, false},
        {"a missing member", listJson(missing), true, false},
        {"ID for RowID", listJson(idName), true, false},
        {"an escaped member name", listJson(escapedName), true, false},
        {"a member twice", listJson(twice), true, false},
    };
}

// On-Demand refuses these too, so the public reader has to throw. Some spoil one value of a good
// record; others damage the frame, such as a list that lost its closing bracket or has content
// after it.
std::vector<Case> brokenCases() {
    Members unknown = plainReload();
    unknown.emplace_back("Colour", R"("red")");
    const std::string plain = listJson(plainReload());
    return {
        {"an unknown member", listJson(unknown), false, false},
        {"null for a text", listJson(with("Notes", "null")), false, false},
        {"null for a number", listJson(with("Quantity", "null")), false, false},
        {"a text for a number", listJson(with("Quantity", R"("5")")), false, false},
        {"a number for a text", listJson(with("Notes", "5")), false, false},
        {"a bad escape", listJson(with("Notes", R"("a\x")")), false, false},
        {"a lone surrogate", listJson(with("Notes", R"("\ud800")")), false, false},
        {"a short unicode escape", listJson(with("Notes", R"("\u00")")), false, false},
        {"a leading zero", listJson(with("Quantity", "05")), false, false},
        {"a bare minus", listJson(with("Quantity", "-")), false, false},
        {"a plus sign", listJson(with("Quantity", "+5")), false, false},
        {"a point without decimals", listJson(with("Grains", "1.")), false, false},
        {"a point without whole digits", listJson(with("Grains", ".5")), false, false},
        {"an integer with a point", listJson(with("Quantity", "5.0")), false, false},
        {"letters after digits", listJson(with("Quantity", "5x")), false, false},
        {"an integer too large", listJson(with("Quantity", "9223372036854775808")), false, false},
        {"a control byte in a text", listJson(with("Notes", "\"a\tb\"")), false, false},
        {"bad UTF-8", listJson(with("Notes", "\"\xC3\x28\"")), false, false},
        {"an object for a text", listJson(with("Notes", "{}")), false, false},
        {"an unclosed array", plain.substr(0, plain.size() - 1), false, false},
        {"a comma before the end", plain.substr(0, plain.size() - 1) + ",]", false, false},
        {"content after the array", plain + "x", false, false},
        {"a second array", plain + "[]", false, false},
        {"no comma between records",
         "[" + objectJson(plainReload()) + objectJson(plainReload()) + "]", false, false},
        {"an object, not an array", objectJson(plainReload()), false, false},
        {"a member without a value", "[{\"RowID\":}]", false, false},
        {"an unclosed text", "[{\"RowID\":1,\"Reloader\":\"abc}]", false, false},
        {"nothing", "", false, false},
    };
}

// Googletest finds this through the namespace of Case and prints the short label in place of the
// bytes of the object.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class IndexedArrayReaderTest : public testing::TestWithParam<Case> {};

TEST_P(IndexedArrayReaderTest, GivesWhatOnDemandGivesOrLeavesTheDocumentToIt) {
    const Case& c = GetParam();
    expectSameAsOnDemand(c.json, c.readable, c.indexed);
}

// Googletest allows letters, digits and underscores here and requires names to be unique within a
// suite, so two labels of one group must differ in more than their punctuation. The label "the
// writers' form" becomes the_writers__form.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        // isalnum is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Taken, IndexedArrayReaderTest, testing::ValuesIn(takenCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Left, IndexedArrayReaderTest, testing::ValuesIn(leftCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Broken, IndexedArrayReaderTest, testing::ValuesIn(brokenCases()),
                         caseName);

// Cut anywhere, a reply is broken JSON: neither reader takes it, and nothing is read past
// the cut.
TEST(IndexedArrayReaderCuts, NoPrefixOfAReplyIsTaken) {
    // The quotes and the unicode escape let cuts fall inside an escape as well as between tokens.
    const std::string json = listJson(with("Notes", R"("a \"quoted\" \u00e9 note")"));
    for (std::size_t size = 0; size < json.size(); ++size) {
        // Each cut is copied into a buffer of its own, so the rest of the reply does not lie
        // behind it.
        const simdjson::padded_string cut(json.substr(0, size));
        TOrmReloadObjArray slow;
        TOrmReloadObjArray fast;
        ASSERT_FALSE(test::ReadReloadsOnDemand(cut, slow)) << size;
        ASSERT_FALSE(ReadIndexedRecordArray(cut, fast)) << size;
    }
}

// The token readers look at whole words past a short token: what follows it must not count,
// and a byte that is not a digit must refuse the token wherever it is.
TEST(ShortIntegerReader, ReadsEveryLengthAndRefusesAnyOtherByteAnywhere) {
    std::string digits;
    std::int64_t value = 0;
    for (std::size_t length = 1; length <= 18; ++length) {
        // The digits run from 2 to 9, then 1, then 2 again, so neighbours differ and a misplaced
        // digit changes the value; length 10 gives 2345678912.
        digits += static_cast<char>('1' + length % 9);
        value = value * 10 + static_cast<std::int64_t>(1 + length % 9);
        for (const bool negative : {false, true}) {
            const std::string token = (negative ? "-" : "") + digits;
            // The sevens are digits outside the token: at length 3 the result must be 234 and not
            // 2347.
            const std::string padded = token + "7777777777777777";
            std::int64_t read = 0;
            ASSERT_TRUE(json_tokens::readShortInteger({padded.data(), token.size()}, read));
            EXPECT_EQ(read, negative ? -value : value) << token;
            for (std::size_t at = negative ? 1 : 0; at < token.size(); ++at) {
                // '/' and ':' are the neighbours of '0' and '9' in ASCII, and \x80 has the high
                // bit set, which catches range checks that are off by one or that trip over a
                // signed char.
                for (const char bad : {'/', ':', 'a', ' ', '.', '\x80'}) {
                    std::string broken = padded;
                    broken[at] = bad;
                    EXPECT_FALSE(json_tokens::readShortInteger({broken.data(), token.size()}, read))
                        << broken.substr(0, token.size());
                }
            }
        }
    }
}

TEST(IndexedArrayReaderGenerated, TakesWhatTheWritersSendAndReadsItAsOnDemandDoes) {
    const auto reloads = test::GenerateReloads(500, 11);
    expectSameAsOnDemand(RecordArrayToJson(reloads), true, true);
}

// The indexer's buffers are reused from one reply to the next, of any size in any order.
TEST(IndexedArrayReaderGenerated, RepliesOfDifferentSizesInTurnAreEachReadWhole) {
    // A small list after a large one would show positions left over from the larger, and zero rows
    // an index that was not reset.
    for (const std::size_t rows : {300u, 2u, 1000u, 0u, 40u}) {
        const auto reloads = test::GenerateReloads(rows, 5);
        const simdjson::padded_string json(RecordArrayToJson(reloads));
        TOrmReloadObjArray read;
        ASSERT_TRUE(ReadIndexedRecordArray(json, read)) << rows;
        ASSERT_EQ(read.size(), rows);
        for (std::size_t i = 0; i < rows; ++i) {
            ASSERT_EQ(RecordDifferences(*reloads[i], *read[i]), "") << rows << " rows, row " << i;
        }
    }
}

// The room made ready while a reply arrives is the one its read writes into and keeps, on
// whichever thread the read happens; a document too long to keep its index gets none ahead.
TEST(IndexedArrayReaderGenerated, ReadsIntoTheRoomMadeReadyForIt) {
    StructuralIndexRoom room;
    EXPECT_TRUE(room.prepare(0).empty());
    // One byte above 64 MiB gets no memory, while the 60 MiB of the next test do.
    EXPECT_TRUE(room.prepare((std::size_t{64} << 20) + 1).empty());
    EXPECT_TRUE(room.empty());
    const auto reloads = test::GenerateReloads(200, 7);
    const simdjson::padded_string json(RecordArrayToJson(reloads));
    const std::span<std::byte> positions = room.prepare(2 * json.size());
    // Room for one four-byte position per byte of the expected document.
    ASSERT_GE(positions.size(), 2 * json.size() * sizeof(std::uint32_t));
    positions.back() = std::byte{1}; // all of it writable
    TOrmReloadObjArray read;
    bool taken = false;
    std::thread([&] { taken = ReadIndexedRecordArray(json, read, &room); }).join();
    ASSERT_TRUE(taken);
    ASSERT_EQ(read.size(), reloads.size());
    EXPECT_EQ(RecordDifferences(*reloads.back(), *read.back()), "");
    // The same address shows that the read kept the memory and that a smaller request reuses it.
    EXPECT_EQ(room.prepare(json.size()).data(), positions.data());
}

// Pages still queued when the room goes are claimed first: nothing faults in memory given back.
TEST(IndexedArrayReaderGenerated, ARoomThatGoesClaimsItsQueuedPages) {
    auto room = std::make_unique<StructuralIndexRoom>();
    const std::span<std::byte> positions = room->prepare(std::size_t{60} << 20);
    ASSERT_FALSE(positions.empty());
    ASSERT_TRUE(prefault::add(positions.data(), positions.data(), positions.size(),
                              prefault::Lane::Second));
    room.reset();
    // The address serves as a key here; the memory behind it went with the room and must not be
    // read.
    EXPECT_FALSE(prefault::pending(positions.data()));
}

} // namespace
} // namespace cartwell

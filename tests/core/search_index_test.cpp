#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "core/search_index.h"
#include "support/reload_generator.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// A record whose search text is exactly what the test says, upper-cased as the real ones are.
struct TextRecord {
    std::string text;
    void AppendSearchText(std::string& out) const {
        const std::size_t start = out.size();
        out += text;
        UpperAscii(out, start);
    }
};

SearchIndex indexOf(const std::vector<std::string>& texts) {
    TOrmObjArray<TextRecord> records;
    for (const auto& text : texts) {
        records.push_back(std::make_unique<TextRecord>(TextRecord{text}));
    }
    return SearchIndex(records);
}

struct FilterCase {
    const char* filter;
    std::vector<RowIndex> rows;
};

TEST(SearchIndexTest, FilterKeepsRowsWhoseOwnTextHoldsTheFilter) {
    const SearchIndex index =
        indexOf({"alpha", "", "Beta", "caf\xC3\xA9", "\xC3\x89T\xC3\x89", "", "gamma"});
    const FilterCase cases[] = {
        {"", {0, 1, 2, 3, 4, 5, 6}},
        {"alpha", {0}},
        {"ALPHA", {0}},
        {"aLpHa", {0}},
        {"al", {0}},              // the very start of the buffer
        {"mma", {6}},             // the very end
        {"a", {0, 2, 3, 6}},      // once per row however often it occurs
        {"ab", {}},               // end of row 0 and start of row 2 only meet across the empty row
        {"alphabeta", {}},        // longer than every row, though the buffer holds it
        {"caf\xC3\xA9", {3}},     // é matches é
        {"CAF\xC3\x89", {}},      // but not É
        {"\xC3\xA9\xC3\x89", {}}, // é ends row 3, É starts row 4
        {"\xC3\x89t\xC3\x89", {4}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.filter(c.filter), c.rows) << c.filter;
    }
}

TEST(SearchIndexTest, EmptyIndexMatchesNothing) {
    const SearchIndex index;
    EXPECT_TRUE(index.filter("").empty());
    EXPECT_TRUE(index.filter("a").empty());
}

TEST(SearchIndexTest, FilterMatchesAcrossTwoFieldsOfOneReloadButNotTwoReloads) {
    TOrmReloadObjArray reloads = test::GenerateReloads(2, 5);
    reloads[0]->Bullet = "Lapua Scenar 155gr";
    reloads[0]->Caliber = "6.5 Creedmoor";
    reloads[1]->AvgWeight = "XQ"; // its text starts with XQ
    reloads[0]->ShellCase = "ZJ"; // and the first one ends with ZJ
    const SearchIndex index(reloads);
    EXPECT_EQ(index.filter("155gr6.5 creed"), (std::vector<RowIndex>{0}));
    EXPECT_TRUE(index.filter("zjxq").empty());
    EXPECT_EQ(index.filter("zj"), (std::vector<RowIndex>{0}));
    EXPECT_EQ(index.filter("xq"), (std::vector<RowIndex>{1}));
}

TEST(SearchIndexTest, RowTextsAreTheRecordsSearchTexts) {
    const auto reloads = test::GenerateReloads(150, 9); // several blocks of rows
    const SearchIndex reloadIndex(reloads);
    ASSERT_EQ(reloadIndex.rowCount(), reloads.size());
    for (RowIndex r = 0; r < reloads.size(); ++r) {
        EXPECT_EQ(reloadIndex.rowText(r), reloads[r]->SearchText());
    }

    TOrmUserObjArray users;
    users.push_back(std::make_unique<TOrmUser>());
    users[0]->UserName = "elsa";
    users[0]->Role = "Reader";
    users.push_back(nullptr);
    const SearchIndex userIndex(users);
    EXPECT_EQ(userIndex.rowText(0), users[0]->SearchText());
    EXPECT_EQ(userIndex.rowText(1), "");
    EXPECT_EQ(userIndex.filter("reader"), (std::vector<RowIndex>{0}));

    TOrmUserLogsObjArray logs;
    logs.push_back(std::make_unique<TOrmUserLogs>());
    logs[0]->ClientVer = "0.1.6.0";
    const SearchIndex logIndex(logs);
    EXPECT_EQ(logIndex.rowText(0), logs[0]->SearchText());
    EXPECT_EQ(logIndex.filter(".6."), (std::vector<RowIndex>{0}));
}

// Small alphabet so that first and last bytes match often and verification decides.
std::string randomText(std::mt19937& random, std::size_t length) {
    std::string text(length, ' ');
    for (auto& c : text) {
        c = "abAB\xC3\xA9"[random() % 6];
    }
    return text;
}

TEST(SearchIndexTest, FindTextAgreesWithStringFind) {
    std::mt19937 random(3);
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = randomText(random, random() % 90);
        const std::string needle = randomText(random, random() % 6 == 0 ? 0 : 1 + random() % 7);
        // Views that start off alignment and end short of the allocation.
        const std::size_t skip = random() % (haystack.size() + 1);
        const std::size_t length = random() % (haystack.size() - skip + 1);
        const std::string_view view = std::string_view(haystack).substr(skip, length);
        ASSERT_EQ(FindText(view, needle), view.find(needle))
            << "haystack '" << view << "' needle '" << needle << "'";
    }
}

TEST(SearchIndexTest, FilterAgreesWithSearchingEachRow) {
    std::mt19937 random(4);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> texts(random() % 60);
        for (auto& text : texts) {
            text = randomText(random, random() % 12);
        }
        const SearchIndex index = indexOf(texts);
        for (int probe = 0; probe < 10; ++probe) {
            std::string filter = randomText(random, 1 + random() % 4);
            std::vector<RowIndex> expected;
            std::string upper = filter;
            UpperAscii(upper);
            for (RowIndex r = 0; r < texts.size(); ++r) {
                std::string row = texts[r];
                UpperAscii(row);
                if (row.find(upper) != std::string::npos) {
                    expected.push_back(r);
                }
            }
            ASSERT_EQ(index.filter(filter), expected) << "filter '" << filter << "'";
        }
    }
}

struct Found {
    RowIndex row;
    std::size_t at;
    friend bool operator==(const Found&, const Found&) = default;
    friend void PrintTo(const Found& f, std::ostream* out) { *out << f.row << "@" << f.at; }
};

// What a search of each upper-cased row says: the rows holding the needle and where it first
// stands.
std::vector<Found> foundByHand(const std::vector<std::string>& texts, std::string needle) {
    UpperAscii(needle);
    std::vector<Found> found;
    for (RowIndex r = 0; r < texts.size(); ++r) {
        std::string row = texts[r];
        UpperAscii(row);
        const std::size_t at = row.find(needle);
        if (at != std::string::npos) {
            found.push_back({r, at});
        }
    }
    return found;
}

// A scan tells where each match stands; a longer needle searched among those rows alone, from
// where the shorter one stands, finds what a search of every row finds. Rows long enough for
// several sixteen-byte blocks, with repeats, so that later matches and matches near a row's end
// (and past it, in the next row's bytes) all occur.
TEST(SearchIndexTest, NarrowingAmongMatchesFindsWhatEveryRowHolds) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> texts(random() % 80);
        for (auto& text : texts) {
            text = randomText(random, random() % 70);
        }
        const SearchIndex index = indexOf(texts);
        std::string needle = randomText(random, 1 + random() % 2);
        std::vector<Found> found;
        index.forEachMatchAt(needle, [&](RowIndex row, RowIndex tag, TextHit hit) {
            EXPECT_EQ(tag, row);
            found.push_back({row, hit.At()});
        });
        ASSERT_EQ(found, foundByHand(texts, needle)) << "needle '" << needle << "'";
        for (int longer = 0; longer < 3; ++longer) {
            const std::string before = randomText(random, random() % 3);
            const std::string wider = before + needle + randomText(random, random() % 3);
            std::vector<TextHit> hits(texts.size(), TextHit::None());
            for (const Found& f : found) {
                hits[f.row] = TextHit(f.at);
            }
            std::vector<Found> narrowed;
            index.forEachMatchAmong(
                wider, before.size(), [&](RowIndex row, RowIndex) { return hits[row]; },
                [&](RowIndex row, RowIndex, TextHit hit) {
                    narrowed.push_back({row, hit.At()});
                });
            const std::vector<Found> expected = foundByHand(texts, wider);
            ASSERT_EQ(narrowed, expected) << "'" << needle << "' to '" << wider << "'";
            needle = wider;
            found = narrowed;
        }
    }
}

} // namespace
} // namespace cartwell

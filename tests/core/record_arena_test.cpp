#include "core/compact_text.h"
#include "core/orm_reload.h"
#include "core/record_arena.h"
#include "core/record_json.h"
#include "support/record_compare.h"
#include "support/reload_generator.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell {
namespace {

using test::RecordDifferences;

// Lengths on both sides of the 15 bytes a text holds in place.
const std::string kTexts[] = {"", "a", std::string(15, 'b'), std::string(16, 'c'),
                              "load development, ladder test step é€"};

TEST(CompactTextTest, EveryWayOfSettingATextHoldsItsBytes) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text.size());
        const CompactText made(text);
        EXPECT_EQ(made, text);
        EXPECT_EQ(made.size(), text.size());
        CompactText assigned;
        assigned = "x";
        assigned = text;
        EXPECT_EQ(assigned, text);
        CompactText copied(made);
        EXPECT_EQ(copied, text);
        CompactText moved(std::move(copied));
        EXPECT_EQ(moved, text);
        CompactText overwritten(std::string(40, 'z'));
        overwritten = std::move(moved);
        EXPECT_EQ(overwritten, text);
        CompactText appended(text);
        appended += "!";
        EXPECT_EQ(appended, text + "!");
        EXPECT_EQ(static_cast<std::string>(made) + "?", made + "?");
        EXPECT_EQ(made < text + "\x01", true);
    }
}

TEST(CompactTextTest, AssigningPartOfItselfKeepsThoseBytes) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text.size());
        CompactText self(text);
        self = self.view().substr(text.size() / 2);
        EXPECT_EQ(self, text.substr(text.size() / 2));
    }
}

// A borrowed text points into its record's arena; anything copied or moved out of it must not.
TEST(CompactTextTest, CopiesAndMovesOfABorrowedTextOwnTheirBytes) {
    std::string arena = "borrowed text of twenty-nine";
    CompactText borrowed;
    borrowed.setBorrowed(arena.data(), static_cast<std::uint32_t>(arena.size()));
    const CompactText copied(borrowed);
    CompactText movedFrom;
    movedFrom.setBorrowed(arena.data(), static_cast<std::uint32_t>(arena.size()));
    const CompactText moved(std::move(movedFrom));
    CompactText assigned;
    assigned = borrowed;
    const std::string expected = arena;
    arena.assign(arena.size(), '#');
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(assigned, expected);
}

std::string overwriteFreedMemory() {
    std::vector<std::string> churn;
    for (int i = 0; i < 4000; ++i) {
        churn.emplace_back(300, static_cast<char>('A' + i % 26));
    }
    return churn.back();
}

// Read as a reply's result comes: an array inside a larger document, in several arena blocks.
TOrmReloadObjArray decodeInsideDocument(const TOrmReloadObjArray& sent) {
    auto json =
        std::make_unique<simdjson::padded_string>("{\"result\":[" + RecordArrayToJson(sent) + "]}");
    auto parser = std::make_unique<simdjson::ondemand::parser>();
    auto document = parser->iterate(*json);
    auto result = document["result"].get_array();
    TOrmReloadObjArray read;
    ReadRecordArray((*result.begin()).value(), read);
    // Nothing a record holds may point into the reply or the parser.
    std::memset(json->data(), ' ', json->size());
    parser.reset();
    json.reset();
    return read;
}

TEST(RecordArenaTest, DecodedRecordsLiveOnWhateverIsDeletedAroundThem) {
    const TOrmReloadObjArray sent = test::GenerateReloads(600, 11);
    TOrmReloadObjArray read = decodeInsideDocument(sent);
    ASSERT_EQ(read.size(), sent.size());
    // A record made by the editor joins the decoded ones, as the list page adds a new reload.
    read.push_back(std::make_unique<TOrmReload>(*sent.front()));
    for (std::size_t i = 0; i < read.size(); i += 2) {
        read[i].reset();
    }
    overwriteFreedMemory();
    for (std::size_t i = 1; i < sent.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordDifferences(*sent[i], *read[i]), "");
    }
    // One record kept once its list is gone, and a copy made from another before that.
    std::unique_ptr<TOrmReload> kept = std::move(read[sent.size() - 1]);
    const TOrmReload copied = *read[1];
    read.clear();
    overwriteFreedMemory();
    EXPECT_EQ(RecordDifferences(*sent.back(), *kept), "");
    EXPECT_EQ(RecordDifferences(*sent[1], copied), "");
}

TEST(RecordArenaTest, TextsAroundTheInlineLengthSurviveTheRoundTripWithEscapes) {
    const std::string texts[] = {
        std::string(14, 'a') + "\"",
        std::string(15, 'a') + "\"",
        std::string(13, 'a') + "\\",
        "\"" + std::string(15, 'q'),
        "tab\there",
        std::string(16, 'z'),
        std::string(200, 'n') + "\n",
        "é€😀 and more than fifteen",
    };
    TOrmReloadObjArray sent;
    for (const std::string& text : texts) {
        auto reload = std::make_unique<TOrmReload>();
        reload->Notes = text;
        reload->Caliber = text.substr(0, 15);
        reload->Bullet = text.substr(text.size() / 2);
        sent.push_back(std::move(reload));
    }
    const TOrmReloadObjArray read = decodeInsideDocument(sent);
    ASSERT_EQ(read.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(RecordDifferences(*sent[i], *read[i]), "");
    }
}

// The room holds what a reply of that length will need and is never more than one block ahead,
// so a reply that announces much and sends little costs little.
TEST(RecordRoomTest, GrowsWithTheBytesOfTheReplyAndAtMostOneBlockAhead) {
    constexpr std::size_t kMB = 1024 * 1024;
    for (const std::size_t replyBytes :
         {std::size_t{0}, 100 * kMB / 1024, kMB, 6 * kMB, 40 * kMB}) {
        SCOPED_TRACE(replyBytes);
        RecordRoom room;
        room.growFor(replyBytes / 2);
        room.growFor(replyBytes);
        room.growFor(replyBytes / 3); // an earlier, smaller figure takes nothing back
        const std::size_t needed = replyBytes / 100 * RecordRoom::kPercentOfReply;
        EXPECT_GE(room.bytes(), needed);
        EXPECT_LT(room.bytes(), needed + RecordRoom::kBlockBytes);
    }
}

TEST(RecordRoomTest, ArenasTakeItsBlocksOnlyOnItsThreadAndTheirRecordsOutliveIt) {
    const TOrmReloadObjArray sent = test::GenerateReloads(600, 5);
    TOrmReloadObjArray read;
    {
        RecordRoom room;
        room.growFor(6 * 1024 * 1024);
        const std::size_t blocks = room.blockCount();
        ASSERT_EQ(blocks, 2u);
        const RecordRoom::Use use(room);
        std::thread([&] { // an arena on another thread makes its own blocks
            const TOrmReloadObjArray elsewhere = decodeInsideDocument(sent);
            EXPECT_EQ(elsewhere.size(), sent.size());
        })
            .join();
        EXPECT_EQ(room.blockCount(), blocks);
        read = decodeInsideDocument(sent);
        EXPECT_EQ(room.blockCount(), blocks - 1); // 600 records fit in one block
    }
    overwriteFreedMemory();
    ASSERT_EQ(read.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordDifferences(*sent[i], *read[i]), "");
    }
}

} // namespace
} // namespace cartwell

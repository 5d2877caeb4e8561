/*
 * Runs the user log service on both back ends: what creating an entry fills in, the order and
 * limit of the listing, and when deleting counts as a success. Each test starts from a new
 * database whose log is empty, so the expected lists hold just the entries the test made.
 */
#include "storage_fixture.h"

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using UserLogsServiceTest = StorageTest;

TOrmUserLogs MakeEntry(std::string userName) {
    TOrmUserLogs entry;
    entry.UserName = std::move(userName);
    entry.Name = "Ann";
    entry.Surname = "Lee";
    entry.ClientVer = "0.1.6.0";
    return entry;
}

// Keeps the order of the list, so one comparison checks the order, the count and the identity of
// the entries.
std::vector<TID> Ids(const TOrmUserLogsObjArray& entries) {
    std::vector<TID> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry->ID);
    }
    return ids;
}

TEST_P(UserLogsServiceTest, CreateEntryFillsIdAndTimeAndKeepsWhatWasSent) {
    TOrmUserLogs data = MakeEntry("ann");
    // The ID and time sent here are decoys: CreateEntry must replace both in the caller's record
    // with the values it stored.
    data.ID = 50;
    data.CreatedOn = 1;
    TimeWindow window;
    const TID id = userLogs->CreateEntry(data);
    window.close();
    ASSERT_GT(id, 0);
    EXPECT_EQ(data.ID, id);
    EXPECT_TRUE(window.contains(data.CreatedOn));

    TOrmUserLogsObjArray list;
    ASSERT_TRUE(userLogs->ListUserLogs(1, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->ID, id);
    EXPECT_EQ(list[0]->UserName, "ann");
    EXPECT_EQ(list[0]->Name, "Ann");
    EXPECT_EQ(list[0]->Surname, "Lee");
    EXPECT_EQ(list[0]->ClientVer, "0.1.6.0");
    EXPECT_EQ(list[0]->CreatedOn, data.CreatedOn);
    EXPECT_EQ(list[0]->CreatedBy, "");
}

TEST_P(UserLogsServiceTest, ListGivesTheNewestEntriesNewestFirst) {
    std::vector<TID> ids;
    for (int i = 0; i < 5; ++i) {
        TOrmUserLogs entry = MakeEntry("u" + std::to_string(i));
        ids.push_back(userLogs->CreateEntry(entry));
    }
    // A limit above the five entries gives them all, while zero and negative limits give a
    // successful, empty list. The -1 needs care in the service, since SQLite reads LIMIT -1 as no
    // limit and PostgreSQL rejects it.
    struct Case {
        std::int64_t limit;
        std::vector<TID> expected;
    };
    const std::vector<Case> cases{
        {3, {ids[4], ids[3], ids[2]}},
        {5, {ids[4], ids[3], ids[2], ids[1], ids[0]}},
        {50, {ids[4], ids[3], ids[2], ids[1], ids[0]}},
        {1, {ids[4]}},
        {0, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        TOrmUserLogsObjArray list;
        // This leftover entry must be gone after the call; if the list were appended to, its ID
        // would show up in the comparison.
        list.push_back(std::make_unique<TOrmUserLogs>());
        ASSERT_TRUE(userLogs->ListUserLogs(c.limit, list)) << c.limit;
        EXPECT_EQ(Ids(list), c.expected) << "limit " << c.limit;
    }
}

TEST_P(UserLogsServiceTest, ListOfAnEmptyLogIsTrueAndEmpty) {
    TOrmUserLogsObjArray list;
    ASSERT_TRUE(userLogs->ListUserLogs(50, list));
    EXPECT_TRUE(list.empty());
}

TEST_P(UserLogsServiceTest, DeleteRemovesTheListedEntriesThatExist) {
    std::vector<TID> ids;
    for (int i = 0; i < 4; ++i) {
        TOrmUserLogs entry = MakeEntry("u");
        ids.push_back(userLogs->CreateEntry(entry));
    }
    // Unknown IDs do not spoil the call: two of these three exist, both are deleted and the result
    // is true.
    EXPECT_TRUE(userLogs->DeleteUserLogs({ids[1], ids[3], 9999}));
    TOrmUserLogsObjArray list;
    ASSERT_TRUE(userLogs->ListUserLogs(10, list));
    EXPECT_EQ(Ids(list), (std::vector<TID>{ids[2], ids[0]}));

    // Nothing is left to delete for these IDs, and an empty list has nothing either, so both calls
    // return false.
    EXPECT_FALSE(userLogs->DeleteUserLogs({ids[1], 9999}));
    EXPECT_FALSE(userLogs->DeleteUserLogs({}));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserLogsServiceTest, AllBackends(), BackendName);

} // namespace
} // namespace cartwell::server::test

/*
 * Calls the reload service directly, with no HTTP or JSON between, and checks what it stores,
 * changes, deletes and lists on each back end. Most tests create records from MakeReload(), keep
 * the IDs they get and read the rows back through the same service. The fetch tests share two
 * bodies, run for each pairing of a back end with a method and the field it reads. The concurrency
 * test instead gives each thread its own service over the one shared storage.
 */
#include "storage_fixture.h"
#include "support/record_compare.h"

#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using cartwell::test::CompareWhat;
using cartwell::test::RecordDifferences;

using ReloadServiceTest = StorageTest;

// Fills every field but ID, CreatedOn and EditedOn, with values that are easily damaged on the way
// to the database and back: a negative amount with four decimals, and quotes, a backslash and
// non-ASCII letters in Notes.
TOrmReload MakeReload(std::string caliber = "9mm Luger") {
    TOrmReload reload;
    reload.ReloadDate = PartsToTimeLog({2024, 3, 5, 0, 0, 0});
    reload.Reloader = "ann";
    reload.EndUser = "club";
    reload.Caliber = std::move(caliber);
    reload.Powder = "N340";
    reload.Grains = Currency::FromScaled(-12345678); // -1234.5678
    reload.Bullet = "FMJ 124gr";
    reload.Primer = "CCI 500";
    reload.ShellCase = "S&B";
    reload.COL = "29.70";
    reload.ReloadNum = 3;
    reload.AvgWeight = "11.9 g";
    // 2^40 is 1099511627776, which a 32-bit column or conversion could not hold.
    reload.Quantity = std::int64_t{1} << 40;
    reload.Notes = "héé \"quoted\" \\ back";
    reload.CreatedBy = "ann";
    reload.EditedBy = "ann";
    return reload;
}

TEST_P(ReloadServiceTest, CreateStoresEveryFieldWithANewIdAndServerTimeStamps) {
    TOrmReload sent = MakeReload();
    // The ID and both stamps are set to values the service has to ignore; if it took them over,
    // the checks below would find 31337, 5 or 6.
    sent.ID = 31337;
    sent.CreatedOn = 5;
    sent.EditedOn = 6;
    TimeWindow window;
    const TID id = reloads->CreateReload(sent);
    window.close();
    ASSERT_GT(id, 0);
    EXPECT_NE(id, 31337);

    TOrmReload read;
    ASSERT_TRUE(reloads->ReadReload(id, read));
    EXPECT_EQ(read.ID, id);
    // The content comparison has to leave out the ID and the time stamps, which differ here on
    // purpose; those are checked one by one.
    EXPECT_EQ(RecordDifferences(read, sent, CompareWhat::Content), "");
    EXPECT_TRUE(window.contains(read.CreatedOn));
    // On creation both stamps must be the same value, not two readings of the clock that may lie
    // apart.
    EXPECT_EQ(read.EditedOn, read.CreatedOn);
}

TEST_P(ReloadServiceTest, UpdateKeepsCreationStampsTheEditAndIsFalseForAMissingId) {
    const TID id = reloads->CreateReload(MakeReload());
    TOrmReload stored;
    ASSERT_TRUE(reloads->ReadReload(id, stored));

    TOrmReload edit = stored;
    edit.Caliber = ".45 ACP";
    edit.Grains = Currency::FromScaled(45000);
    edit.EditedBy = "bob";
    // An update may not rewrite who created the record or when, so these two values must be gone
    // when it is read back. EditedOn is also replaced, by the server's time, while EditedBy is
    // taken from the caller.
    edit.CreatedBy = "mallory";
    edit.CreatedOn = 1;
    edit.EditedOn = 1;
    TimeWindow window;
    ASSERT_TRUE(reloads->UpdateReload(edit));
    window.close();

    TOrmReload read;
    ASSERT_TRUE(reloads->ReadReload(id, read));
    EXPECT_EQ(read.Caliber, ".45 ACP");
    EXPECT_EQ(read.Grains, Currency::FromScaled(45000));
    EXPECT_EQ(read.EditedBy, "bob");
    EXPECT_EQ(read.CreatedBy, stored.CreatedBy);
    EXPECT_EQ(read.CreatedOn, stored.CreatedOn);
    EXPECT_TRUE(window.contains(read.EditedOn));

    // The table's only record has the ID id, so id + 1 matches nothing. The list afterwards shows
    // that the failed update did not insert a row instead.
    edit.ID = id + 1;
    EXPECT_FALSE(reloads->UpdateReload(edit));
    TOrmReloadObjArray all;
    ASSERT_TRUE(reloads->ListReloads(all));
    EXPECT_EQ(all.size(), 1u);
}

TEST_P(ReloadServiceTest, DeleteUsesTheRecordsIdAndIsFalseWhenThereIsNone) {
    const TID keep = reloads->CreateReload(MakeReload("keep"));
    const TID drop = reloads->CreateReload(MakeReload("drop"));
    // Its other fields match neither stored record, so the delete can succeed only by the ID.
    TOrmReload target = MakeReload("whatever the fields say");
    target.ID = drop;
    EXPECT_TRUE(reloads->DeleteReload(target));
    EXPECT_FALSE(reloads->DeleteReload(target));
    // A record that was never stored has ID 0, which must match no row.
    TOrmReload unsaved;
    EXPECT_FALSE(reloads->DeleteReload(unsaved));

    TOrmReloadObjArray all;
    ASSERT_TRUE(reloads->ListReloads(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->ID, keep);
}

TEST_P(ReloadServiceTest, ReadOfAMissingIdIsFalseAndLeavesDataAlone) {
    TOrmReload data = MakeReload("mine");
    EXPECT_FALSE(reloads->ReadReload(12, data));
    // The caller's record must come through a failed read unchanged, neither cleared nor partly
    // filled.
    EXPECT_EQ(data.Caliber, "mine");
    EXPECT_EQ(data.ID, 0);
}

TEST_P(ReloadServiceTest, ListReloadsGivesEveryRecordInIdOrderOrAnEmptyList) {
    TOrmReloadObjArray all;
    // An entry left from before must be gone after the call: the list is replaced, not appended
    // to, even when there is nothing to list.
    all.push_back(std::make_unique<TOrmReload>());
    ASSERT_TRUE(reloads->ListReloads(all));
    EXPECT_TRUE(all.empty());

    std::vector<TID> ids;
    for (const char* caliber : {"a", "b", "c"}) {
        ids.push_back(reloads->CreateReload(MakeReload(caliber)));
    }
    ASSERT_TRUE(reloads->ListReloads(all));
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(all[i]->ID, ids[i]);
    }
    EXPECT_EQ(RecordDifferences(*all[1], MakeReload("b"), CompareWhat::Content), "");
}

// Ties a fetch method to the field whose values it should return, both as member pointers, so one
// test body serves all the methods.
struct FetchCase {
    const char* method;
    bool (IReloadService::*fetch)(TRawUtf8DynArray&);
    TOrmReload::Text TOrmReload::*field;
};

// GoogleTest finds this by argument-dependent lookup and prints the method's name for the
// parameter instead of its raw bytes.
void PrintTo(const FetchCase& c, std::ostream* out) {
    *out << c.method;
}

// Its parameter is a tuple of back end and case, so SetUp() takes the back end out of it and opens
// the storage itself.
class ReloadFetchTest : public StorageTestBase,
                        public ::testing::WithParamInterface<std::tuple<Backend, FetchCase>> {
protected:
    void SetUp() override { open(std::get<0>(GetParam())); }
    const FetchCase& fetchCase() const { return std::get<1>(GetParam()); }
};

TEST_P(ReloadFetchTest, GivesTheDistinctNonEmptyValuesOfItsFieldSortedByteWise) {
    const FetchCase& c = fetchCase();
    for (const char* value : {"b", "", "a", "b", "B", "é", "a "}) {
        TOrmReload reload;
        reload.*c.field = value;
        // Other fields get values that must not show up.
        reload.Notes = "noise";
        ASSERT_GT(reloads->CreateReload(reload), 0);
    }
    // The old entry must disappear, as the result replaces what the array held.
    TRawUtf8DynArray values{"stale"};
    ASSERT_TRUE((reloads.get()->*c.fetch)(values));
    // The second "b" and the empty text are gone. The order is by byte: "B" is 0x42, "a" 0x61, "b"
    // 0x62 and "é" starts with 0xC3, while "a" comes before the longer "a ". A language-aware
    // collation would order these differently.
    EXPECT_EQ(values, (TRawUtf8DynArray{"B", "a", "a ", "b", "é"}));
}

TEST_P(ReloadFetchTest, IsTrueAndEmptyWithoutReloads) {
    TRawUtf8DynArray values{"stale"};
    ASSERT_TRUE((reloads.get()->*fetchCase().fetch)(values));
    // Having no values is a success with an empty array, not a false result.
    EXPECT_TRUE(values.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AllNine, ReloadFetchTest,
    ::testing::Combine(
        AllBackends(),
        ::testing::Values(
            FetchCase{"FetchReloaders", &IReloadService::FetchReloaders, &TOrmReload::Reloader},
            FetchCase{"FetchUsers", &IReloadService::FetchUsers, &TOrmReload::EndUser},
            FetchCase{"FetchCalibers", &IReloadService::FetchCalibers, &TOrmReload::Caliber},
            FetchCase{"FetchPowders", &IReloadService::FetchPowders, &TOrmReload::Powder},
            FetchCase{"FetchBullets", &IReloadService::FetchBullets, &TOrmReload::Bullet},
            FetchCase{"FetchPrimers", &IReloadService::FetchPrimers, &TOrmReload::Primer},
            FetchCase{"FetchCases", &IReloadService::FetchCases, &TOrmReload::ShellCase},
            FetchCase{"FetchCOLs", &IReloadService::FetchCOLs, &TOrmReload::COL},
            FetchCase{"FetchWeights", &IReloadService::FetchWeights, &TOrmReload::AvgWeight})),
    [](const auto& info) {
        // Test names must be unique and made of letters and digits, so the method name and the
        // back end are joined directly, as in FetchCalibersSqlite.
        return std::string(std::get<1>(info.param).method) +
               (std::get<0>(info.param) == Backend::Sqlite ? "Sqlite" : "Postgres");
    });

TEST_P(ReloadServiceTest, ConcurrentWritersAndReadersLoseNothing) {
    constexpr int kWriters = 8;
    constexpr int kPerWriter = 150;
    // One list per writer, sized up front, so the threads append without a lock; the main thread
    // reads them after the joins.
    std::vector<std::vector<TID>> created(kWriters);
    std::atomic<bool> writing = true;
    std::atomic<bool> readerSawTornList = false;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            StoredReloadService service(*storage);
            for (int i = 0; i < kPerWriter; ++i) {
                created[w].push_back(service.CreateReload(MakeReload("w" + std::to_string(w))));
            }
        });
    }
    std::thread reader([&] {
        StoredReloadService service(*storage);
        while (writing) {
            TOrmReloadObjArray all;
            service.ListReloads(all);
            for (std::size_t i = 1; i < all.size(); ++i) {
                // Once true the flag stays true. IDs must rise strictly, so a repeated or
                // misplaced row is caught, and Notes, the same in every record, shows a row that
                // was read incompletely.
                readerSawTornList = readerSawTornList || all[i - 1]->ID >= all[i]->ID ||
                                    all[i]->Notes != MakeReload().Notes;
            }
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    // Cleared only after all writers have been joined, so the reader can go on listing for as long
    // as rows are being added.
    writing = false;
    reader.join();

    std::set<TID> ids;
    for (const auto& list : created) {
        for (const TID id : list) {
            EXPECT_GT(id, 0);
            ids.insert(id);
        }
    }
    // The set drops duplicates, so 8 * 150 = 1200 entries mean that no ID was given twice.
    EXPECT_EQ(ids.size(), std::size_t{kWriters * kPerWriter});
    TOrmReloadObjArray all;
    ASSERT_TRUE(reloads->ListReloads(all));
    EXPECT_EQ(all.size(), ids.size());
    EXPECT_FALSE(readerSawTornList);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReloadServiceTest, AllBackends(), BackendName);

} // namespace
} // namespace cartwell::server::test

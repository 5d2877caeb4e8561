// The listing the dispatcher writes straight from storage against the one written from the
// records ListReloads gives: the same bytes on each back end, whatever the texts hold.

#include "core/record_json.h"
#include "core/service_dispatcher.h"
#include "server/record_table.h"
#include "storage_fixture.h"
#include "support/reload_service_refusing_all.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using namespace std::string_literals;

// Hands out the stored reloads as records only, so the dispatcher writes them itself.
class RecordsOnly : public cartwell::test::ReloadServiceRefusingAll {
public:
    explicit RecordsOnly(StoredReloadService& stored) : stored_(stored) {}
    bool ListReloads(TOrmReloadObjArray& Data) override { return stored_.ListReloads(Data); }

private:
    StoredReloadService& stored_;
};

class ReloadListingTest : public StorageTest {
protected:
    DispatchReply streamed(std::string_view body = "[]") {
        ServiceDispatcher dispatcher(*users, *userLogs, *reloads);
        return dispatcher.Dispatch("ReloadService.ListReloads", body);
    }
    DispatchReply fromRecords(std::string_view body = "[]") {
        RecordsOnly records(*reloads);
        ServiceDispatcher dispatcher(*users, *userLogs, records);
        return dispatcher.Dispatch("ReloadService.ListReloads", body);
    }
    // Every field as given, stamps and creator included, as no service call would store them.
    void store(const TOrmReload& reload) {
        storage->write([&](Database& db) { return InsertRecord(db, reload); });
    }
};

TOrmReload plainReload() {
    TOrmReload reload;
    reload.ReloadDate = 135837253632;
    reload.Reloader = "andre";
    reload.EndUser = "Zoë";
    reload.Caliber = ".308 Win";
    reload.Powder = "Hodgdon Varget";
    reload.Grains = Currency::FromScaled(445000);
    reload.Bullet = "Sierra MatchKing 168gr HPBT";
    reload.Primer = "CCI 200";
    reload.ShellCase = "Lapua";
    reload.COL = "2.800";
    reload.ReloadNum = 3;
    reload.AvgWeight = "168.2gr";
    reload.Quantity = -50;
    reload.Notes = "accurate at 300 m";
    reload.CreatedOn = 135837311433;
    reload.CreatedBy = "beatrix";
    reload.EditedOn = 135837417473;
    reload.EditedBy = "carel";
    return reload;
}

TEST_P(ReloadListingTest, IsWrittenExactly) {
    EXPECT_EQ(streamed().body, R"({"result":[[],true]})");

    store(plainReload());
    TOrmReload escaped;
    escaped.Notes = "tab\t \"q\" \\ nul\0 \x1f"s;
    escaped.Grains = Currency::FromScaled(-5);
    store(escaped);
    const DispatchReply reply = streamed();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(
        reply.body,
        R"({"result":[[{"RowID":1,"ReloadDate":135837253632,"Reloader":"andre","EndUser":"Zoë",)"
        R"("Caliber":".308 Win","Powder":"Hodgdon Varget","Grains":44.5,)"
        R"("Bullet":"Sierra MatchKing 168gr HPBT","Primer":"CCI 200","ShellCase":"Lapua",)"
        R"("COL":"2.800","ReloadNum":3,"AvgWeight":"168.2gr","Quantity":-50,)"
        R"("Notes":"accurate at 300 m","CreatedOn":135837311433,"CreatedBy":"beatrix",)"
        R"("EditedOn":135837417473,"EditedBy":"carel"},)"
        R"({"RowID":2,"ReloadDate":0,"Reloader":"","EndUser":"","Caliber":"","Powder":"",)"
        R"("Grains":-0.0005,"Bullet":"","Primer":"","ShellCase":"","COL":"","ReloadNum":0,)"
        R"("AvgWeight":"","Quantity":0,"Notes":"tab\t \"q\" \\ nul\u0000 \u001f",)"
        R"("CreatedOn":0,"CreatedBy":"","EditedOn":0,"EditedBy":""}],true]})");
}

TEST_P(ReloadListingTest, MatchesTheRecordsJsonWhateverTheFieldsHold) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        TOrmReload::Text TOrmReload::*text;
        std::string value;
        bool inEveryText = false;
    };
    const std::vector<Case> cases{
        {"empty", &TOrmReload::Notes, ""},
        {"one byte", &TOrmReload::COL, "x"},
        {"escapes", &TOrmReload::Caliber, "\"\\\b\f\n\r\t\x01\x7f"},
        {"multi-byte UTF-8", &TOrmReload::EndUser, "Zoë – 日本 🎯"},
        {"bytes that are not UTF-8", &TOrmReload::Powder, "\xff\xc3("},
        // Past the writer's record buffer, with and without escapes.
        {"long", &TOrmReload::Notes, std::string(5000, 'n')},
        {"long with an escape", &TOrmReload::Notes, std::string(5000, 'n') + "\n"},
        {"every text long", &TOrmReload::Bullet, std::string(300, 'b'), true},
    };
    // One listing before anything is stored and one after every row, so a listing larger than
    // the one before it is written too.
    EXPECT_EQ(streamed().body, fromRecords().body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOrmReload reload = plainReload();
        reload.*c.text = c.value;
        for (const auto& field : TOrmReload::Fields()) {
            if (c.inEveryText && field.kind == FieldKind::Text) {
                reload.*field.text = c.value;
            }
        }
        reload.Grains = Currency::FromScaled(c.value.size() % 2 == 0 ? kMin : kMax);
        reload.ReloadNum = kMin;
        reload.Quantity = kMax;
        store(reload);

        const DispatchReply reply = streamed();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, fromRecords().body);
    }
}

TEST_P(ReloadListingTest, RefusesTheSameBodiesAsTheRecordsPath) {
    store(plainReload());
    for (const char* body : {"[1]", "{}", "[] []", "", "[", "[null]"}) {
        SCOPED_TRACE(body);
        const DispatchReply reply = streamed(body);
        const DispatchReply expected = fromRecords(body);
        EXPECT_EQ(reply.status, 406);
        EXPECT_EQ(reply.status, expected.status);
        EXPECT_EQ(reply.body, expected.body);
    }
}

// The front end hands its kept buffer to every call: the listing writes into it, and any other
// reply, a refused listing included, must leave it for the next call.
TEST_P(ReloadListingTest, OnlyAListingTakesTheStorageItIsGiven) {
    store(plainReload());
    const std::string listing = streamed().body;
    struct Case {
        const char* target;
        const char* body;
        bool taken;
    };
    const std::vector<Case> cases{
        {"ReloadService.ListReloads", "[]", true},
        {"ReloadService.ListReloads", "[1]", false},
        {"ReloadService.FetchCalibers", "[]", false},
        {"UserService.ListUsers", "[]", false},
        {"NoService.Call", "[]", false},
    };
    ServiceDispatcher dispatcher(*users, *userLogs, *reloads);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + c.body);
        std::string storage(1 << 16, 'x');
        const char* kept = storage.data();
        const DispatchReply reply = dispatcher.Dispatch(c.target, c.body, storage);
        if (c.taken) {
            EXPECT_EQ(reply.body, listing);
            EXPECT_EQ(reply.body.data(), kept);
            EXPECT_TRUE(storage.empty());
        } else {
            EXPECT_NE(reply.body.data(), kept);
            EXPECT_EQ(storage, std::string(1 << 16, 'x'));
        }
    }
}

// The listing is written while the rows are read: a failure part-way must not leave a reply.
TEST_P(ReloadListingTest, AFailedReadGivesNoReplyAtAll) {
    store(plainReload());
    ASSERT_EQ(streamed().status, 200); // the statement is prepared now
    storage->write([](Database& db) {
        db.exec("DROP TABLE \"Reload\"");
        return true;
    });
    EXPECT_THROW(streamed(), DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReloadListingTest, AllBackends(), BackendName);

} // namespace
} // namespace cartwell::server::test

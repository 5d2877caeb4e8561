#include "program_fixture.h"
#include "server/sqlite_db.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

constexpr int kClients = 8;

TOrmReload ClientReload(int client, int sequence) {
    TOrmReload reload;
    reload.Caliber = "client " + std::to_string(client);
    reload.Notes = "sequence " + std::to_string(sequence);
    reload.Quantity = sequence;
    reload.Grains = Currency::FromScaled(client * 10000 + sequence);
    reload.CreatedBy = "load";
    return reload;
}

std::string CreateBody(int client, int sequence) {
    return "[" + RecordToJson(ClientReload(client, sequence)) + "]";
}

// Each reload names its creator and sequence; the stored copy must match in every field sent.
void ExpectStoredAsSent(const TOrmReload& stored, int client, int sequence) {
    const TOrmReload sent = ClientReload(client, sequence);
    EXPECT_EQ(stored.Caliber, sent.Caliber);
    EXPECT_EQ(stored.Notes, sent.Notes);
    EXPECT_EQ(stored.Quantity, sent.Quantity);
    EXPECT_EQ(stored.Grains, sent.Grains);
}

std::string IntegrityCheck(const std::string& path) {
    SqliteDatabase db(path, SqliteDatabase::OpenMode::ReadWrite);
    Statement& check = db.prepared("PRAGMA integrity_check");
    return check.step() ? check.columnText(0) : std::string();
}

using BackendLoadTest = BackendProgramTest;

TEST_P(BackendLoadTest, EightClientsCreatingAThousandEachLoseNothing) {
    constexpr int kPerClient = 1000;
    auto server = startServer();
    std::vector<std::vector<std::int64_t>> ids(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            HttpProbe probe(port_);
            for (int i = 0; i < kPerClient; ++i) {
                const HttpReply reply =
                    probe.post("/root/ReloadService.CreateReload", CreateBody(c, i));
                ids[c].push_back(reply.status == 200 ? ResultId(reply.body) : -reply.status);
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }

    std::map<std::int64_t, std::pair<int, int>> created;
    for (int c = 0; c < kClients; ++c) {
        for (int i = 0; i < kPerClient; ++i) {
            ASSERT_GT(ids[c][i], 0) << "client " << c << " call " << i;
            created[ids[c][i]] = {c, i};
        }
    }
    EXPECT_EQ(created.size(), std::size_t{kClients * kPerClient}) << "an ID was handed out twice";

    const HttpReply list = HttpProbe(port_).post("/root/ReloadService.ListReloads", "[]");
    ASSERT_EQ(list.status, 200);
    const auto reloads = ResultReloads(list.body);
    ASSERT_EQ(reloads.size(), std::size_t{kClients * kPerClient});
    for (const auto& reload : reloads) {
        const auto found = created.find(reload->ID);
        ASSERT_NE(found, created.end()) << reload->ID;
        ExpectStoredAsSent(*reload, found->second.first, found->second.second);
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->waitExit(), 0);
}

TEST_P(BackendLoadTest, AKilledServerKeepsEveryReloadWhoseCreateAnswered) {
    constexpr int kKillAfter = 1500;
    auto server = startServer();
    std::mutex mutex;
    std::condition_variable progressed;
    int answered = 0;
    std::vector<std::vector<std::pair<std::int64_t, int>>> acknowledged(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                HttpProbe probe(port_);
                for (int i = 0;; ++i) {
                    const HttpReply reply =
                        probe.post("/root/ReloadService.CreateReload", CreateBody(c, i));
                    if (reply.status != 200) {
                        return;
                    }
                    acknowledged[c].emplace_back(ResultId(reply.body), i);
                    std::lock_guard lock(mutex);
                    ++answered;
                    progressed.notify_all();
                }
            } catch (const std::runtime_error&) {
                // The server went away mid-call: that create was never acknowledged.
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(progressed.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return answered >= kKillAfter; }));
    }
    server->signal(SIGKILL);
    EXPECT_EQ(server->waitExit(), 128 + SIGKILL);
    for (auto& client : clients) {
        client.join();
    }

    auto restarted = startServer({});
    const HttpReply list = HttpProbe(port_).post("/root/ReloadService.ListReloads", "[]");
    ASSERT_EQ(list.status, 200);
    std::map<std::int64_t, const TOrmReload*> stored;
    const auto reloads = ResultReloads(list.body);
    for (const auto& reload : reloads) {
        stored[reload->ID] = reload.get();
    }
    std::size_t total = 0;
    for (int c = 0; c < kClients; ++c) {
        for (const auto& [id, sequence] : acknowledged[c]) {
            const auto found = stored.find(id);
            ASSERT_NE(found, stored.end()) << "acknowledged reload " << id << " was lost";
            ExpectStoredAsSent(*found->second, c, sequence);
            ++total;
        }
    }
    EXPECT_GE(total, std::size_t{kKillAfter});
    // At most the calls under way when it died were stored without an answer.
    EXPECT_LE(stored.size(), total + kClients);

    restarted->signal(SIGTERM);
    ASSERT_EQ(restarted->waitExit(), 0);
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(IntegrityCheck(dbPath()), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendLoadTest, AllBackends(), BackendName);

} // namespace
} // namespace cartwell::server::test

// Several cartwell-server processes in front of one PostgreSQL database.
#include "program_fixture.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

// Gives the call's argument array, whose one item is a reload that carries its origin: client 3,
// call 7 becomes Caliber "client 3" and Quantity 7. A listed row can then be tied back to the
// request that made it.
std::string CreateBody(int client, int sequence) {
    TOrmReload reload;
    reload.Caliber = "client " + std::to_string(client);
    reload.Quantity = sequence;
    return "[" + RecordToJson(reload) + "]";
}

// Reads the first item of "result", which holds the user list, and leaves whatever follows it
// unread.
TOrmUserObjArray ResultUsers(const std::string& body) {
    TOrmUserObjArray users;
    ReadResult(body, [&](simdjson::ondemand::array items) {
        ReadRecordArray((*items.begin()).value(), users);
    });
    return users;
}

class MultiServerTest : public ProgramTest {
protected:
    // Without a cluster usePostgres() marks the test as skipped and GoogleTest does not run its
    // body, so the bodies can rely on schema_ holding a value.
    void SetUp() override { usePostgres(); }

    // Returns without waiting for the port, unlike startServer(), so two servers can be starting
    // up at the same time. The caller has to go through waitListening() to learn the port before
    // it sends anything.
    std::unique_ptr<ServerProcess> launch(const std::string& database) {
        return std::make_unique<ServerProcess>(
            std::vector<std::string>{"--db", database, "--port", "0"},
            std::map<std::string, std::string>{{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
    }
};

TEST_F(MultiServerTest, SixteenClientsOverTwoServersGetDistinctIdsAndBothListTheSameRows) {
    constexpr int kClients = 16;
    constexpr int kPerClient = 1000;
    auto first = launch(database());
    auto second = launch(database());
    const int ports[] = {first->waitListening(), second->waitListening()};
    // Sized before the threads start: each client appends to its own element, so no lock is
    // needed.
    std::vector<std::vector<std::pair<std::int64_t, int>>> acknowledged(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            // Even clients talk to the first server and odd ones to the second, eight each, so
            // both processes insert during the same period.
            HttpProbe probe(ports[c % 2]);
            for (int i = 0; i < kPerClient; ++i) {
                const HttpReply reply =
                    probe.post("/root/ReloadService.CreateReload", CreateBody(c, i));
                // A failed call is recorded as ID 0 instead of being asserted here, where a fatal
                // assertion would only leave the lambda. The main thread rejects the 0 after the
                // joins.
                acknowledged[c].emplace_back(reply.status == 200 ? ResultId(reply.body) : 0, i);
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }

    std::map<std::int64_t, std::pair<int, int>> created;
    for (int c = 0; c < kClients; ++c) {
        for (const auto& [id, sequence] : acknowledged[c]) {
            ASSERT_GT(id, 0) << "client " << c << " call " << sequence;
            // A repeated ID overwrites the earlier entry, so each duplicate leaves the map one
            // short of 16 * 1000 = 16000.
            created[id] = {c, sequence};
        }
    }
    EXPECT_EQ(created.size(), std::size_t{kClients * kPerClient}) << "an ID was handed out twice";

    std::vector<std::string> lists;
    for (const int port : ports) {
        const HttpReply list = HttpProbe(port).post("/root/ReloadService.ListReloads", "[]");
        ASSERT_EQ(list.status, 200);
        lists.push_back(list.body);
    }
    // Compares the whole reply texts, so a difference in row order or in a single field fails as
    // well as a missing row.
    EXPECT_EQ(lists[0], lists[1]) << "the two servers list different rows";
    const auto reloads = ResultReloads(lists[0]);
    ASSERT_EQ(reloads.size(), created.size());
    for (const auto& reload : reloads) {
        // The row must carry the values sent by the very call that was given this ID; swapped
        // replies would show up here even with all IDs distinct.
        const auto found = created.find(reload->ID);
        ASSERT_NE(found, created.end()) << reload->ID;
        EXPECT_EQ(reload->Caliber, "client " + std::to_string(found->second.first));
        EXPECT_EQ(reload->Quantity, found->second.second);
    }
}

TEST_F(MultiServerTest, TwoServersStartedTogetherOnAnEmptyDatabaseCreateOneAdministrator) {
    const auto cluster = cartwell::test::TestPostgresCluster();
    // A few rounds: the race is lost or won by a hair each time.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The servers of the previous round went out of scope at its end, so none of them still
        // uses the schema replaced here. Each round needs a new one, or the administrator would
        // already exist.
        schema_.reset();
        schema_.emplace(*cluster);
        auto first = launch(database());
        auto second = launch(database());
        const int port = first->waitListening();
        // Both servers must be past their start-up before the users are counted, or a second
        // administrator could still be added after the check.
        second->waitListening();
        const HttpReply reply = HttpProbe(port).post("/root/UserService.ListUsers", "[false]");
        ASSERT_EQ(reply.status, 200) << reply.body;
        const auto users = ResultUsers(reply.body);
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0]->UserName, "admin");
        const bool firstCreated = first->err().find("created") != std::string::npos;
        const bool secondCreated = second->err().find("created") != std::string::npos;
        // On two flags, "not equal" means exactly one: it fails when both servers report a
        // creation and also when neither does.
        EXPECT_NE(firstCreated, secondCreated) << first->err() << second->err();
    }
}

// The cluster of the test command serves every other test; this one stops its own.
class PrivateCluster {
public:
    explicit PrivateCluster(const std::filesystem::path& folder) : dir_(folder / "cluster") {
        // The cluster's owner (nobody, when the tests run as root) must pass through.
        ::chmod(folder.c_str(), 0711);
        // Runs after dir_ is set, which run() needs for its command line. What the script prints
        // on start is kept as the target for --db.
        target_ = run("start");
    }
    ~PrivateCluster() { run("stop"); }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    const std::string& target() const { return target_; }
    void stop() { run("stop"); }
    // The output is dropped and target_ stays as it was, so a server launched before the stop has
    // to find the database at the same target again.
    void start() { run("start"); }

private:
    // Runs the cluster script through the shell and returns its standard output without the
    // trailing newlines. Throws when the command cannot be started or does not end with status 0.
    std::string run(const std::string& command) {
        const std::string line = std::string(CARTWELL_PG_CLUSTER_SCRIPT) + ' ' + command + " '" +
                                 dir_.string() + "' fast";
        std::FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            throw std::runtime_error("cannot run " + line);
        }
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        // pclose() waits for the script to end, so a start or stop has returned before the test
        // goes on. The output was read to its end first, so the script cannot block on a full
        // pipe.
        if (::pclose(pipe) != 0) {
            throw std::runtime_error(line + " failed");
        }
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    std::filesystem::path dir_;
    std::string target_;
};

TEST_F(MultiServerTest, CallsFailWhileTheDatabaseIsDownAndSucceedAfterItComesBack) {
    // Declared before the server, so it is destroyed after it and the database outlives the
    // process that uses it.
    PrivateCluster cluster(dir_.path());
    auto server = launch(cluster.target());
    const int port = server->waitListening();

    constexpr int kClients = 4;
    // Guards answered, failed, databaseBack, unexpected and the acknowledged lists while the
    // clients run. running is atomic because the loop condition reads it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    int failed = 0;
    bool databaseBack = false;
    std::vector<std::string> unexpected;
    std::atomic<bool> running = true;
    std::vector<std::vector<std::pair<std::int64_t, int>>> acknowledged(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                HttpProbe probe(port);
                for (int i = 0; running; ++i) {
                    const HttpReply reply =
                        probe.post("/root/ReloadService.CreateReload", CreateBody(c, i));
                    // Taken only once the reply is in, so the calls of the four clients still run
                    // in parallel.
                    std::unique_lock lock(mutex);
                    if (reply.status == 200) {
                        acknowledged[c].emplace_back(ResultId(reply.body), i);
                        ++answered;
                    } else if (reply.status == 500 && !databaseBack &&
                               reply.body.find("\"errorCode\":500") != std::string::npos) {
                        ++failed;
                        changed.notify_all();
                        // One failure each is the proof; more would only fill the server's log.
                        changed.wait(lock, [&] { return databaseBack; });
                    } else {
                        // Catches other statuses and also a 500 that arrives once databaseBack is
                        // set: from then on no call may fail.
                        unexpected.push_back(reply.statusLine + ' ' + reply.body);
                    }
                    changed.notify_all();
                }
            } catch (const std::exception& error) {
                // A call that never came back, past the probe's time-out.
                std::lock_guard lock(mutex);
                unexpected.push_back(error.what());
            }
        });
    }
    // Evaluates the condition with the mutex held, so it may read the shared counters. Gives false
    // if it does not hold within 30 seconds, which keeps a stuck server from hanging the test.
    const auto waitFor = [&](auto condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), condition);
    };

    EXPECT_TRUE(waitFor([&] { return answered >= 200; }));
    cluster.stop();
    EXPECT_TRUE(waitFor([&] { return failed == kClients; })) << "a call went on while it was down";
    int answeredWhenDown = 0;
    {
        std::lock_guard lock(mutex);
        // The starting point for the count after the restart: with 230 answers here, the later
        // wait needs 430.
        answeredWhenDown = answered;
    }
    cluster.start();
    {
        std::lock_guard lock(mutex);
        // Set only after start() has returned, and under the lock, so a client about to sleep
        // cannot miss the notification.
        databaseBack = true;
    }
    changed.notify_all();
    EXPECT_TRUE(waitFor([&] { return answered >= answeredWhenDown + 200; }))
        << "calls did not succeed again after the database came back";
    // Comes after databaseBack is set; a client still waiting for that flag would never reach the
    // loop condition, and join() would hang.
    running = false;
    for (auto& client : clients) {
        client.join();
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();

    const HttpReply list = HttpProbe(port).post("/root/ReloadService.ListReloads", "[]");
    ASSERT_EQ(list.status, 200);
    std::set<std::int64_t> stored;
    for (const auto& reload : ResultReloads(list.body)) {
        stored.insert(reload->ID);
    }
    for (int c = 0; c < kClients; ++c) {
        for (const auto& [id, sequence] : acknowledged[c]) {
            // Checks one direction only: a create that was answered with an error may or may not
            // have left a row, so extra stored rows are no failure.
            EXPECT_TRUE(stored.contains(id)) << "acknowledged reload " << id << " was lost";
        }
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->waitExit(), 0) << server->err();
}

} // namespace
} // namespace cartwell::server::test

#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "core/password_hash.h"
#include "core/service_proxies.h"
#include "program_fixture.h"
#include "server/sqlite_db.h"
#include "support/file_bytes.h"
#include "support/record_compare.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

using cartwell::test::ChildLimits;
using cartwell::test::CompareWhat;
using cartwell::test::RecordDifferences;

// The body of every failed call, whatever the cause; the cause goes to the server's log only.
constexpr std::string_view kFixed500 = R"({"errorCode":500,"errorText":"Internal server error"})";

// The three services through the client's own proxies on one connection.
struct ServiceClient {
    explicit ServiceClient(int port)
        : connection(std::make_shared<RestConnection>(settings(port))), users(connection),
          userLogs(connection), reloads(connection) {}

    static RestConnectionSettings settings(int port) {
        RestConnectionSettings settings;
        settings.port = std::to_string(port);
        settings.connectTimeoutMs = settings.sendTimeoutMs = settings.receiveTimeoutMs = 10000;
        return settings;
    }

    std::shared_ptr<RestConnection> connection;
    UserServiceProxy users;
    UserLogsServiceProxy userLogs;
    ReloadServiceProxy reloads;
};

// What the three services hold, by ID; the listing asks for every user and entry.
struct StoredRecords {
    std::map<TID, TOrmReload> reloads;
    std::map<TID, TOrmUser> users;
    std::map<TID, TOrmUserLogs> entries;
};

template <class R> std::map<TID, R> ById(const TOrmObjArray<R>& records) {
    std::map<TID, R> byId;
    for (const auto& record : records) {
        byId[record->ID] = *record;
    }
    return byId;
}

StoredRecords ListAll(ServiceClient& client) {
    TOrmReloadObjArray reloads;
    TOrmUserObjArray users;
    TOrmUserLogsObjArray entries;
    EXPECT_TRUE(client.reloads.ListReloads(reloads));
    EXPECT_TRUE(client.users.ListUsers(false, users));
    EXPECT_TRUE(client.userLogs.ListUserLogs(std::int64_t{1} << 40, entries));
    return {ById(reloads), ById(users), ById(entries)};
}

std::string IntegrityCheck(const std::string& path) {
    SqliteDatabase db(path, SqliteDatabase::OpenMode::ReadWrite);
    Statement& check = db.prepared("PRAGMA integrity_check");
    return check.step() ? check.columnText(0) : std::string();
}

class StorageFaultTest : public ProgramTest {
protected:
    std::unique_ptr<ServerProcess> startLimited(ChildLimits limits,
                                                std::map<std::string, std::string> env = {}) {
        auto process = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--db", dbPath(), "--port", "0"}, std::move(env), limits);
        port_ = process->waitListening();
        return process;
    }

    // A new database, served under a file size limit that leaves room for a dozen large reloads
    // in the log beside the database and the 32 KiB index of the log.
    std::unique_ptr<ServerProcess> startNearlyFull() {
        auto server = startLimited({}, {{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
        stop(server);
        const std::uint64_t limitBytes =
            std::max<std::uint64_t>(std::filesystem::file_size(dbPath()), 32768) + 256 * 1024;
        return startLimited({limitBytes});
    }

    static void stop(std::unique_ptr<ServerProcess>& server) {
        server->signal(SIGTERM);
        EXPECT_EQ(server->waitExit(), 0) << server->err();
        server.reset();
    }
};

// ---- Disk full ----

TOrmReload LargeReload(int sequence) {
    TOrmReload reload;
    reload.Caliber = "full " + std::to_string(sequence);
    // Several pages each, so a write cut off by the limit is cut inside one record.
    reload.Notes = std::string(12000, static_cast<char>('a' + sequence % 26));
    reload.Quantity = sequence;
    return reload;
}

TOrmUser LoadUser(const std::string& name) {
    TOrmUser user;
    user.UserName = name;
    user.Name = "Load";
    user.Surname = name;
    user.UserPass = PasswordHash(name, "pw");
    user.IsActive = true;
    return user;
}

TOrmUserLogs LoadEntry(const std::string& userName, int sequence) {
    TOrmUserLogs entry;
    entry.UserName = userName;
    entry.Name = "Load";
    entry.ClientVer = "1.0.0." + std::to_string(sequence);
    return entry;
}

// Every acknowledged record is stored as sent; the refused one is not stored at all.
template <class R>
void ExpectAcknowledgedAndNotTheRefused(const std::map<TID, R>& stored,
                                        const std::vector<std::pair<TID, R>>& acknowledged,
                                        const R& refused) {
    for (const auto& [id, sent] : acknowledged) {
        const auto found = stored.find(id);
        ASSERT_NE(found, stored.end()) << "acknowledged " << R::TypeName << ' ' << id << " lost";
        EXPECT_EQ(RecordDifferences(sent, found->second, CompareWhat::Content), "");
    }
    for (const auto& [id, record] : stored) {
        EXPECT_NE(RecordDifferences(refused, record, CompareWhat::Content), "")
            << "the refused " << R::TypeName << " was stored as " << id;
    }
}

// The acknowledged records, each as sent, and besides them only the given number of others.
template <class R>
void ExpectExactly(const std::map<TID, R>& stored,
                   const std::vector<std::pair<TID, R>>& acknowledged, std::size_t others = 0) {
    for (const auto& [id, sent] : acknowledged) {
        const auto found = stored.find(id);
        ASSERT_NE(found, stored.end()) << "acknowledged " << R::TypeName << ' ' << id << " lost";
        EXPECT_EQ(RecordDifferences(sent, found->second, CompareWhat::Content), "");
    }
    EXPECT_EQ(stored.size(), acknowledged.size() + others) << R::TypeName;
}

void ExpectFixed500(const RestError& error) {
    EXPECT_EQ(error.code(), RestErrorCode::HttpStatus) << error.what();
    EXPECT_TRUE(std::string_view(error.what()).ends_with(kFixed500)) << error.what();
}

// Creates until the limit refuses one; the refused call must be a plain failed call.
template <class R>
void FillUntilRefused(const char* service, std::function<R(int)> make,
                      std::function<TID(const R&)> create,
                      std::vector<std::pair<TID, R>>& acknowledged, R& refused) {
    constexpr int kBound = 200;
    for (int i = 0; i < kBound; ++i) {
        const R record = make(i);
        try {
            const TID id = create(record);
            ASSERT_GT(id, 0) << service << " refused create " << i;
            acknowledged.emplace_back(id, record);
        } catch (const RestError& error) {
            ExpectFixed500(error);
            refused = record;
            return;
        }
    }
    FAIL() << service << ": " << kBound << " creates and the file size limit refused none";
}

// What the test wrote through each service while the disk was full, and what was refused.
struct FullDiskWrites {
    std::vector<std::pair<TID, TOrmReload>> reloads;
    std::vector<std::pair<TID, TOrmUser>> users;
    std::vector<std::pair<TID, TOrmUserLogs>> entries;
    TOrmReload refusedReload;
    TOrmUser refusedUser;
    TOrmUserLogs refusedEntry;

    void expectHeldBy(const StoredRecords& stored) const {
        ExpectAcknowledgedAndNotTheRefused(stored.reloads, reloads, refusedReload);
        ExpectAcknowledgedAndNotTheRefused(stored.users, users, refusedUser);
        ExpectAcknowledgedAndNotTheRefused(stored.entries, entries, refusedEntry);
    }
};

TEST_F(StorageFaultTest, AFullDiskFailsCreatesServesReadsAndTakesWritesOnceSpaceReturns) {
    auto server = startNearlyFull();
    ServiceClient client(port_);

    FullDiskWrites writes;
    // Each service in turn fills what the one before left, so every one meets a full disk.
    FillUntilRefused<TOrmReload>(
        "ReloadService", LargeReload,
        [&](const TOrmReload& r) { return client.reloads.CreateReload(r); }, writes.reloads,
        writes.refusedReload);
    FillUntilRefused<TOrmUser>(
        "UserService", [](int i) { return LoadUser("full-" + std::to_string(i)); },
        [&](const TOrmUser& u) {
            TOrmUser sent = u;
            return client.users.CreateUser(sent);
        },
        writes.users, writes.refusedUser);
    FillUntilRefused<TOrmUserLogs>(
        "UserLogsService", [](int i) { return LoadEntry("full", i); },
        [&](const TOrmUserLogs& e) {
            TOrmUserLogs sent = e;
            return client.userLogs.CreateEntry(sent);
        },
        writes.entries, writes.refusedEntry);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(writes.reloads.empty()) << "the limit left no room for a single reload";

    // Still full: reads answer, on the connection that just carried the failures.
    writes.expectHeldBy(ListAll(client));
    auto& [firstId, first] = writes.reloads.front();
    TOrmReload read;
    EXPECT_TRUE(client.reloads.ReadReload(firstId, read));
    EXPECT_EQ(RecordDifferences(first, read, CompareWhat::Content), "");
    TOrmUser admin;
    EXPECT_TRUE(client.users.GetUser("admin", PasswordHash("admin", kProgramPassword), admin));
    // An update needs room too, and a refused one leaves the record as it was.
    TOrmReload changed = first;
    changed.ID = firstId;
    changed.Notes = std::string(12000, '!');
    try {
        client.reloads.UpdateReload(changed);
        ADD_FAILURE() << "an update of 12 KB went through on a full disk";
    } catch (const RestError& error) {
        ExpectFixed500(error);
    }
    EXPECT_TRUE(client.reloads.ReadReload(firstId, read));
    EXPECT_EQ(read.Notes, first.Notes);

    // Space returns while the server runs: the connections that met the failures write again.
    server->setFileSizeLimit(std::uint64_t{64} << 20);
    EXPECT_TRUE(client.reloads.UpdateReload(changed));
    first = changed;
    const TID reloadId = client.reloads.CreateReload(writes.refusedReload);
    TOrmUser user = writes.refusedUser;
    const TID userId = client.users.CreateUser(user);
    TOrmUserLogs entry = writes.refusedEntry;
    const TID entryId = client.userLogs.CreateEntry(entry);
    ASSERT_GT(reloadId, 0);
    ASSERT_GT(userId, 0);
    ASSERT_GT(entryId, 0);
    writes.reloads.emplace_back(reloadId, writes.refusedReload);
    writes.users.emplace_back(userId, writes.refusedUser);
    writes.entries.emplace_back(entryId, writes.refusedEntry);
    stop(server);

    // Nothing half-written or doubled reached the file: after a restart the store holds what
    // was acknowledged, once each, beside the administrator.
    server = startLimited({});
    ServiceClient again(port_);
    const StoredRecords stored = ListAll(again);
    ExpectExactly(stored.reloads, writes.reloads);
    ExpectExactly(stored.users, writes.users, 1);
    ExpectExactly(stored.entries, writes.entries);
    stop(server);
    EXPECT_EQ(IntegrityCheck(dbPath()), "ok");
}

TEST_F(StorageFaultTest, AServerKilledOnAFullDiskComesBackWithoutTheRefusedWrite) {
    auto server = startNearlyFull();
    std::vector<std::pair<TID, TOrmReload>> acknowledged;
    TOrmReload refused;
    {
        ServiceClient client(port_);
        FillUntilRefused<TOrmReload>(
            "ReloadService", LargeReload,
            [&](const TOrmReload& r) { return client.reloads.CreateReload(r); }, acknowledged,
            refused);
        ASSERT_FALSE(HasFailure());
    }
    // The log ends in the torn frames of the refused write; recovery must stop before them.
    server->signal(SIGKILL);
    EXPECT_EQ(server->waitExit(), 128 + SIGKILL);

    server = startLimited({});
    ServiceClient client(port_);
    ExpectExactly(ListAll(client).reloads, acknowledged);
    EXPECT_GT(client.reloads.CreateReload(refused), 0);
    stop(server);
    EXPECT_EQ(IntegrityCheck(dbPath()), "ok");
}

TEST_F(StorageFaultTest, AServerStartedOnAFullDiskSaysWhyAndLeavesTheDatabaseAsItWas) {
    auto server = startLimited({}, {{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
    stop(server);
    const std::string before = cartwell::test::ReadFileBytes(dbPath());

    // Below the 32 KiB the index of the write-ahead log needs.
    ServerProcess refused({"--db", dbPath(), "--port", "0"}, {}, {16 * 1024});
    EXPECT_EQ(refused.waitExit(), 1);
    EXPECT_EQ(refused.out().find("listening"), std::string::npos);
    EXPECT_NE(refused.err().find("cannot open database " + dbPath()), std::string::npos)
        << refused.err();
    EXPECT_NE(refused.err().find(std::strerror(EFBIG)), std::string::npos) << refused.err();
    EXPECT_EQ(cartwell::test::ReadFileBytes(dbPath()), before);

    server = startLimited({});
    ServiceClient client(port_);
    EXPECT_GT(client.reloads.CreateReload(LargeReload(1)), 0);
    stop(server);
    EXPECT_EQ(IntegrityCheck(dbPath()), "ok");
}

// ---- Killed during a write load ----

// One client's view of a table: what its acknowledged writes left there, and the write it had
// sent when the server died (which may or may not have been stored).
template <class R> struct Ledger {
    enum class Pending { None, Create, Update, Delete };

    std::map<TID, R> live;
    std::set<TID> deleted;
    Pending pending = Pending::None;
    TID pendingId = 0;
    R pendingAfter;

    // Each write is held as under way until its answer, then as acknowledged.
    template <class Call> TID create(const R& record, Call call) {
        begin(Pending::Create, 0, record);
        const TID id = call(record);
        live[id] = record;
        pending = Pending::None;
        return id;
    }
    template <class Call> bool update(TID id, R after, Call call) {
        after.ID = id;
        begin(Pending::Update, id, after);
        const bool done = call(after);
        live[id] = after;
        pending = Pending::None;
        return done;
    }
    template <class Call> bool erase(TID id, Call call) {
        begin(Pending::Delete, id, {});
        const bool done = call(id);
        live.erase(id);
        deleted.insert(id);
        pending = Pending::None;
        return done;
    }

private:
    void begin(Pending kind, TID id, const R& after) {
        pending = kind;
        pendingId = id;
        pendingAfter = after;
    }
};

struct ClientLedger {
    Ledger<TOrmReload> reloads;
    Ledger<TOrmUser> users;
    Ledger<TOrmUserLogs> entries;
};

std::string Owner(int client) {
    return "client " + std::to_string(client);
}

// Every acknowledged write is there as acknowledged; only the write under way may differ.
template <class R>
void ExpectKept(const std::map<TID, R>& stored, const Ledger<R>& ledger,
                const std::function<bool(const R&)>& owned, std::size_t& unacknowledgedCreates) {
    using Pending = typename Ledger<R>::Pending;
    for (const auto& [id, want] : ledger.live) {
        const bool pendingHere = ledger.pending != Pending::Create && ledger.pendingId == id;
        const auto found = stored.find(id);
        if (found == stored.end()) {
            EXPECT_TRUE(pendingHere && ledger.pending == Pending::Delete)
                << "acknowledged " << R::TypeName << ' ' << id << " was lost";
            continue;
        }
        const std::string differences =
            RecordDifferences(want, found->second, CompareWhat::Content);
        if (!differences.empty()) {
            EXPECT_TRUE(
                pendingHere && ledger.pending == Pending::Update &&
                RecordDifferences(ledger.pendingAfter, found->second, CompareWhat::Content).empty())
                << "acknowledged " << R::TypeName << ' ' << id << " differs:\n"
                << differences;
        }
    }
    for (const TID id : ledger.deleted) {
        EXPECT_FALSE(stored.contains(id)) << "deleted " << R::TypeName << ' ' << id << " is back";
    }
    for (const auto& [id, record] : stored) {
        if (!owned(record) || ledger.live.contains(id)) {
            continue;
        }
        EXPECT_TRUE(ledger.pending == Pending::Create &&
                    RecordDifferences(ledger.pendingAfter, record, CompareWhat::Content).empty())
            << R::TypeName << ' ' << id << " was stored without being sent";
        ++unacknowledgedCreates;
    }
}

// Writes of all three services in turn, each one acknowledged before the next is sent: creates,
// updates of what it created, deletes. Stops when the server goes away.
void WriteUntilKilled(int port, int client, ClientLedger& ledger, std::atomic<int>& acknowledged,
                      std::condition_variable& progressed) {
    ServiceClient service(port);
    TID lastReload = 0;
    TID lastUser = 0;
    TID lastEntry = 0;
    try {
        for (int i = 0;; ++i) {
            const std::string tag = std::to_string(i);
            bool ok = true;
            switch (i % 6) {
            case 0: {
                TOrmReload reload;
                reload.Caliber = Owner(client);
                reload.Notes = "sequence " + tag;
                reload.Quantity = i;
                reload.Grains = Currency::FromScaled(client * 100000 + i);
                lastReload = ledger.reloads.create(
                    reload, [&](const TOrmReload& r) { return service.reloads.CreateReload(r); });
                ok = lastReload > 0;
                break;
            }
            case 1: {
                TOrmReload reload = ledger.reloads.live.at(lastReload);
                reload.Notes = "updated " + tag;
                reload.Quantity = i;
                ok = ledger.reloads.update(lastReload, reload, [&](const TOrmReload& r) {
                    return service.reloads.UpdateReload(r);
                });
                break;
            }
            case 2: {
                TOrmUser user = LoadUser("load-" + std::to_string(client) + '-' + tag);
                user.Surname = Owner(client);
                lastUser = ledger.users.create(
                    user, [&](TOrmUser sent) { return service.users.CreateUser(sent); });
                ok = lastUser > 0;
                break;
            }
            case 3: {
                TOrmUser user = ledger.users.live.at(lastUser);
                user.Notes = "updated " + tag;
                ok = ledger.users.update(
                    lastUser, user, [&](TOrmUser sent) { return service.users.UpdateUser(sent); });
                break;
            }
            case 4:
                lastEntry =
                    ledger.entries.create(LoadEntry(Owner(client), i), [&](TOrmUserLogs sent) {
                        return service.userLogs.CreateEntry(sent);
                    });
                ok = lastEntry > 0;
                break;
            default:
                if (i / 6 % 2 == 0) {
                    ok = ledger.reloads.erase(lastReload, [&](TID id) {
                        TOrmReload reload;
                        reload.ID = id;
                        return service.reloads.DeleteReload(reload);
                    });
                } else {
                    ok = ledger.entries.erase(
                        lastEntry, [&](TID id) { return service.userLogs.DeleteUserLogs({id}); });
                }
                break;
            }
            if (!ok) {
                ADD_FAILURE() << "client " << client << ": write " << i << " was refused";
                return;
            }
            ++acknowledged;
            progressed.notify_all();
        }
    } catch (const RestError&) {
        // The server died with this write under way; the ledger holds it as pending.
    }
}

TEST_F(StorageFaultTest, AKilledServerKeepsEveryAcknowledgedWriteOfAllThreeServices) {
    constexpr int kClients = 8;
    constexpr int kKillAfter = 1500;
    auto server = startLimited({}, {{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
    std::vector<ClientLedger> ledgers(kClients);
    std::atomic<int> acknowledged = 0;
    std::mutex mutex;
    std::condition_variable progressed;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back(
            [&, c] { WriteUntilKilled(port_, c, ledgers[c], acknowledged, progressed); });
    }
    {
        std::unique_lock lock(mutex);
        const bool reached = progressed.wait_for(lock, std::chrono::seconds(60),
                                                 [&] { return acknowledged >= kKillAfter; });
        server->signal(SIGKILL);
        EXPECT_TRUE(reached) << acknowledged << " writes in 60 s";
    }
    EXPECT_EQ(server->waitExit(), 128 + SIGKILL);
    for (auto& client : clients) {
        client.join();
    }
    server.reset();

    server = startLimited({});
    ServiceClient client(port_);
    const StoredRecords stored = ListAll(client);
    std::size_t unacknowledgedCreates = 0;
    for (int c = 0; c < kClients; ++c) {
        const std::string owner = Owner(c);
        SCOPED_TRACE(owner);
        ExpectKept<TOrmReload>(
            stored.reloads, ledgers[c].reloads,
            [&](const TOrmReload& r) { return r.Caliber == owner; }, unacknowledgedCreates);
        ExpectKept<TOrmUser>(
            stored.users, ledgers[c].users, [&](const TOrmUser& u) { return u.Surname == owner; },
            unacknowledgedCreates);
        ExpectKept<TOrmUserLogs>(
            stored.entries, ledgers[c].entries,
            [&](const TOrmUserLogs& e) { return e.UserName == owner; }, unacknowledgedCreates);
    }
    // Each client had at most one write under way.
    EXPECT_LE(unacknowledgedCreates, std::size_t{kClients});
    stop(server);
    EXPECT_EQ(IntegrityCheck(dbPath()), "ok");
}

} // namespace
} // namespace cartwell::server::test

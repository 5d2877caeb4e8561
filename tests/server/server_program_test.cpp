#include "core/json_text.h"
#include "core/orm_user.h"
#include "core/password_hash.h"
#include "program_fixture.h"

#include <csignal>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

namespace cartwell::server::test {
namespace {

std::string GetUserBody(const std::string& userName, const std::string& hash) {
    std::string body = "[";
    AppendJsonString(body, userName);
    body += ',';
    AppendJsonString(body, hash);
    body += ',' + RecordToJson(TOrmUser{}) + ']';
    return body;
}

struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramStopTest : public ProgramTest,
                        public ::testing::WithParamInterface<std::tuple<Backend, StopCase>> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Backend::Postgres) {
            usePostgres();
        }
    }
};

TEST_P(ProgramStopTest, AnswersTheTimeAndExitsCleanlyOnTheSignal) {
    auto server = startServer();
    EXPECT_NE(server->out().find("listening on 127.0.0.1:" + std::to_string(port_) + "\n"),
              std::string::npos);
    HttpProbe probe(port_);
    const HttpReply time = probe.get("/root/timestamp");
    EXPECT_EQ(time.status, 200);
    EXPECT_GT(std::stoll(time.body), 0);

    server->signal(std::get<1>(GetParam()).signal);
    EXPECT_EQ(server->waitExit(), 0) << server->err();
    EXPECT_TRUE(probe.waitClosedByServer());
    if (std::get<0>(GetParam()) == Backend::Sqlite) {
        // Closed cleanly: the last connection folded the log back into the database.
        EXPECT_FALSE(std::filesystem::exists(dbPath() + "-wal"));
    }
    EXPECT_EQ(server->out().find(kProgramPassword), std::string::npos);
    EXPECT_EQ(server->err().find(kProgramPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStopTest,
                         ::testing::Combine(AllBackends(),
                                            ::testing::Values(StopCase{"SIGTERM", SIGTERM},
                                                              StopCase{"SIGINT", SIGINT})),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param) == Backend::Sqlite ? "Sqlite"
                                                                                : "Postgres");
                         });

TEST_F(ProgramTest, RefusesANewDatabaseWithoutAPasswordAndSaysHowToGiveOne) {
    ServerProcess server({"--db", dbPath(), "--port", "0"});
    EXPECT_NE(server.waitExit(), 0);
    EXPECT_EQ(server.out().find("listening"), std::string::npos);
    EXPECT_NE(server.err().find("--admin-password-file"), std::string::npos) << server.err();
    EXPECT_NE(server.err().find("CARTWELL_ADMIN_PASSWORD"), std::string::npos) << server.err();
    EXPECT_FALSE(std::filesystem::exists(dbPath()));
}

TEST_F(ProgramTest, RefusesAnEmptyPostgresDatabaseWithoutAPasswordAndCreatesNothing) {
    usePostgres();
    if (IsSkipped()) {
        return;
    }
    ServerProcess server({"--db", database(), "--port", "0"});
    EXPECT_NE(server.waitExit(), 0);
    EXPECT_EQ(server.out().find("listening"), std::string::npos);
    EXPECT_NE(server.err().find("--admin-password-file"), std::string::npos) << server.err();
    EXPECT_EQ(schema_->queryText("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                 "table_schema=current_schema()"),
              "0");
}

TEST_P(BackendProgramTest, TheFirstAdministratorSignsInWithThePasswordFilesFirstLine) {
    const auto passwordFile = dir_.path() / "admin.pw";
    std::ofstream(passwordFile) << "pass word\nsecond line\n";
    std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read);
    ServerProcess server({"--db", database(), "--port", "0", "--admin-user", "chief",
                          "--admin-password-file", passwordFile.string()},
                         {{"CARTWELL_ADMIN_PASSWORD", "ignored"}});
    port_ = server.waitListening();
    HttpProbe probe(port_);
    const struct {
        std::string userName;
        std::string password;
        bool accepted;
    } cases[] = {
        {"chief", "pass word", true},
        {"chief", "pass word\n", false},
        {"chief", "ignored", false},
        {"admin", "pass word", false},
    };
    for (const auto& c : cases) {
        const HttpReply reply =
            probe.post("/root/UserService.GetUser",
                       GetUserBody(c.userName, PasswordHash(c.userName, c.password)));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(ResultFlag(reply.body), c.accepted) << c.userName << " / " << c.password;
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(), 0);
    EXPECT_EQ(server.err().find("pass word"), std::string::npos);
}

TEST_P(BackendProgramTest, ASecondStartNeedsNoPasswordAndKeepsTheData) {
    {
        auto first = startServer();
        HttpProbe probe(port_);
        ASSERT_EQ(probe.post("/root/ReloadService.CreateReload", "[{\"Caliber\":\"9mm\"}]").status,
                  200);
        first->signal(SIGTERM);
        ASSERT_EQ(first->waitExit(), 0);
    }
    auto second = startServer({});
    const HttpReply reply = HttpProbe(port_).post("/root/ReloadService.ListReloads", "[]");
    ASSERT_EQ(reply.status, 200);
    const auto reloads = ResultReloads(reply.body);
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0]->Caliber, "9mm");
}

TEST_P(BackendProgramTest, AnswersTheContractAndTheDispatchersErrorStatuses) {
    auto server = startServer();
    HttpProbe probe(port_);
    const struct {
        const char* path;
        const char* body;
        int status;
    } cases[] = {
        {"/root/UserService._contract_", "[]", 200},
        {"/root/ReloadService._contract_", "[]", 200},
        {"/root/NoSuchService.GetUser", "[]", 404},
        {"/root/UserService.NoSuchMethod", "[]", 400},
        {"/root/UserService.GetUser", "[\"admin\",", 406},
        {"/root/UserService.ListUsers", "[\"yes\"]", 406},
        {"/root/ReloadService.CreateReload", "[{\"Password\":\"x\"}]", 406},
        {"/root/UserService.GetUser", "", 406},
    };
    for (const auto& c : cases) {
        const HttpReply reply = probe.post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << ' ' << c.body << " -> " << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, "{\"result\":[\"1\"]}");
        } else {
            EXPECT_NE(reply.body.find("\"errorCode\":" + std::to_string(c.status)),
                      std::string::npos)
                << reply.body;
        }
    }
    const HttpReply list = probe.post("/root/ReloadService.ListReloads", "[]");
    EXPECT_TRUE(ResultReloads(list.body).empty()) << "a refused call wrote something";
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendProgramTest, AllBackends(), BackendName);

TEST_F(ProgramTest, ABodyOverSixtyFourMegabytesIs413) {
    auto server = startServer();
    HttpProbe probe(port_);
    const std::string big(std::size_t{64} << 20 | 1, ' ');
    const HttpReply reply = probe.post("/root/ReloadService.CreateReload", big);
    EXPECT_EQ(reply.status, 413);
    EXPECT_NE(reply.body.find("\"errorCode\":413"), std::string::npos);
}

TEST_F(ProgramTest, ReportsBadOptionsAndExitsWithoutListening) {
    const std::vector<std::vector<std::string>> commandLines{
        {},
        {"--db"},
        {"--db", "x.db", "--port", "http"},
        {"--db", "x.db", "--port", "70000"},
        {"--db", "x.db", "--frobnicate"},
        {"--db", "x.db", "stray"},
        {"--db", "x.db", "--admin-password-file", "/no/such/file"},
    };
    for (const auto& args : commandLines) {
        ServerProcess server(args, {{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
        std::string line;
        for (const auto& arg : args) {
            line += arg + ' ';
        }
        EXPECT_NE(server.waitExit(), 0) << line;
        EXPECT_NE(server.err().find("cartwell-server: "), std::string::npos) << line;
        EXPECT_EQ(server.out().find("listening"), std::string::npos) << line;
    }
    EXPECT_FALSE(std::filesystem::exists("x.db"));
}

TEST_F(ProgramTest, ReportsADatabaseItCannotOpen) {
    const auto notADatabase = dir_.path() / "notes.txt";
    std::ofstream(notADatabase) << std::string(4096, 'x');
    for (const std::string& path : {notADatabase.string(), dir_.path().string()}) {
        ServerProcess server({"--db", path, "--port", "0"},
                             {{"CARTWELL_ADMIN_PASSWORD", kProgramPassword}});
        EXPECT_NE(server.waitExit(), 0) << path;
        EXPECT_NE(server.err().find("cannot open database " + path), std::string::npos)
            << server.err();
    }
}

TEST_F(ProgramTest, ReportsAPortInUse) {
    auto first = startServer();
    ServerProcess second({"--db", dbPath(), "--port", std::to_string(port_)});
    EXPECT_NE(second.waitExit(), 0);
    EXPECT_NE(second.err().find("cannot listen on 127.0.0.1:" + std::to_string(port_)),
              std::string::npos)
        << second.err();
}

} // namespace
} // namespace cartwell::server::test

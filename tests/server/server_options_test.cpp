#include "server/server_options.h"
#include "support/temp_home.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace cartwell::server {
namespace {

ServerOptions Parse(std::vector<std::string> args) {
    return ParseServerOptions(args);
}

TEST(ServerOptionsTest, DefaultsToLoopbackOnTheServicePortAndAnAdminNamedAdmin) {
    const ServerOptions options = Parse({"--db", "x.db"});
    EXPECT_EQ(options.dbPath, "x.db");
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.port, 12424);
    EXPECT_EQ(options.adminUser, "admin");
    EXPECT_FALSE(options.adminPasswordFile);
}

TEST(ServerOptionsTest, ReadsEveryOptionInBothSpellings) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--db", "d.db", "--bind", "0.0.0.0", "--port", "0", "--admin-user", "root",
              "--admin-name", "Rita", "--admin-password-file", "pw.txt"},
             {"--db=d.db", "--bind=0.0.0.0", "--port=0", "--admin-user=root", "--admin-name=Rita",
              "--admin-password-file=pw.txt"}}) {
        const ServerOptions options = Parse(args);
        EXPECT_EQ(options.dbPath, "d.db");
        EXPECT_EQ(options.bindAddress, "0.0.0.0");
        EXPECT_EQ(options.port, 0);
        EXPECT_EQ(options.adminUser, "root");
        EXPECT_EQ(options.adminName, "Rita");
        EXPECT_EQ(options.adminPasswordFile, "pw.txt");
    }
}

TEST(ServerOptionsTest, RejectsWhatItCannotUse) {
    const std::vector<std::vector<std::string>> bad{
        {},
        {"--db"},
        {"--db", ""},
        {"--db", "x", "--port", "-1"},
        {"--db", "x", "--port", "65536"},
        {"--db", "x", "--port", "12a"},
        {"--db", "x", "--port="},
        {"--db", "x", "--admin-user", ""},
        {"--db", "x", "--verbose"},
        {"--db", "x", "extra"},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(Parse(args), OptionError) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(Parse({"--db", "x", "--port", "65535"}).port, 65535);
    EXPECT_TRUE(Parse({"--help"}).help);
}

TEST(ServerOptionsTest, TakesAPostgresTargetOnlyWithoutAPasswordAndSaysWhy) {
    const struct {
        const char* db;
        bool accepted;
    } cases[] = {
        {"postgresql://carl@db.example/cartwell", true},
        {"postgres:///cartwell?host=/run/postgresql", true},
        {"host=/run/postgresql dbname=cartwell", true},
        {"service=cartwell", true},
        {"postgresql://carl:hunter2@db.example/cartwell", false},
        {"postgres://db.example/cartwell?password=hunter2", false},
        {"host=db.example password=hunter2 dbname=cartwell", false},
        {"host=db.example password='' dbname=cartwell", false},
        {"host=db.example dbname='cartwell", false},
        {"postgresql://db.example/cartwell?nosuchoption=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        if (c.accepted) {
            EXPECT_EQ(Parse({"--db", c.db}).dbPath, c.db);
            continue;
        }
        try {
            Parse({"--db", c.db});
            ADD_FAILURE() << "accepted";
        } catch (const OptionError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
            if (std::string_view(c.db).find("password") != std::string_view::npos ||
                std::string_view(c.db).find(":hunter2@") != std::string_view::npos) {
                EXPECT_NE(message.find("process list"), std::string::npos) << message;
            }
        }
    }
}

void MakePrivate(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
}

TEST(ServerOptionsTest, ThePasswordFilesFirstLineWinsOverTheEnvironment) {
    cartwell::test::TempDir dir;
    const auto environment = [](const std::string& name) -> std::optional<std::string> {
        return name == "CARTWELL_ADMIN_PASSWORD" ? std::optional<std::string>("from env")
                                                 : std::nullopt;
    };
    const struct {
        std::string content;
        std::string password;
    } cases[] = {
        {"top secret\n", "top secret"},
        {"top secret\r\nsecond\n", "top secret"},
        {"no newline", "no newline"},
        {" padded \n", " padded "},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "pw";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        MakePrivate(path);
        ServerOptions options = Parse({"--db", "x", "--admin-password-file", path.string()});
        EXPECT_EQ(LoadAdminPassword(options, environment), c.password);
    }
    EXPECT_EQ(LoadAdminPassword(Parse({"--db", "x"}), environment), "from env");
    EXPECT_EQ(LoadAdminPassword(Parse({"--db", "x"}),
                                [](const std::string&) { return std::optional<std::string>(); }),
              "");
}

TEST(ServerOptionsTest, AnUnreadableOrEmptyPasswordFileIsAnError) {
    cartwell::test::TempDir dir;
    const auto empty = dir.path() / "empty";
    std::ofstream(empty) << "\nsecond line\n";
    MakePrivate(empty);
    const auto environment = [](const std::string&) { return std::optional<std::string>("env"); };
    for (const auto& path : {empty, dir.path() / "missing"}) {
        const ServerOptions options = Parse({"--db", "x", "--admin-password-file", path.string()});
        EXPECT_THROW(LoadAdminPassword(options, environment), OptionError) << path;
    }
}

TEST(ServerOptionsTest, APasswordFileOthersCanReadIsRefusedAndTheMessageSaysWhy) {
    cartwell::test::TempDir dir;
    const auto path = dir.path() / "pw";
    std::ofstream(path) << "top secret\n";
    const auto environment = [](const std::string&) { return std::optional<std::string>(); };
    using std::filesystem::perms;
    for (const perms mode :
         {perms::owner_read | perms::group_read, perms::owner_read | perms::others_read,
          perms::owner_all | perms::group_all | perms::others_all}) {
        std::filesystem::permissions(path, mode);
        const ServerOptions options = Parse({"--db", "x", "--admin-password-file", path.string()});
        try {
            LoadAdminPassword(options, environment);
            ADD_FAILURE() << "accepted mode " << static_cast<int>(mode);
        } catch (const OptionError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("can be read by other users"), std::string::npos) << message;
            EXPECT_NE(message.find("chmod 600 " + path.string()), std::string::npos) << message;
            EXPECT_EQ(message.find("top secret"), std::string::npos) << message;
        }
    }
    std::filesystem::permissions(path, perms::owner_read);
    EXPECT_EQ(LoadAdminPassword(Parse({"--db", "x", "--admin-password-file", path.string()}),
                                environment),
              "top secret");
}

} // namespace
} // namespace cartwell::server

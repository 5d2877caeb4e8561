#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace cartwell::test {

class ServerProcess;

// The reference server as a child process on a loopback port, its database in a folder of the
// test's or on PostgreSQL. The first start creates the administrator with the given password.
class ReferenceServer {
public:
    struct Options {
        std::filesystem::path folder;
        std::string adminUser = "admin";
        std::string adminName = "Admin";
        std::string adminPassword = "s3cret-Pass";
        int port = 0; // 0: any free port
        // A PostgreSQL target (see cartwell-server --db); empty: a SQLite file in folder.
        std::string database = {};
    };

    explicit ReferenceServer(Options options);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // Starts it (again) and waits until it listens; the port stays the same across restarts.
    void start();
    // SIGTERM and wait for a clean exit.
    void stop();
    bool running() const { return process_ != nullptr; }

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    const std::filesystem::path& databaseFile() const { return database_; }
    // What the server was given as --db.
    std::string database() const {
        return options_.database.empty() ? database_.string() : options_.database;
    }

private:
    Options options_;
    std::filesystem::path database_;
    std::filesystem::path passwordFile_;
    std::unique_ptr<ServerProcess> process_;
    int port_ = 0;
};

// The path of the server program, as the build put it.
std::string ReferenceServerProgram();

} // namespace cartwell::test

/*
 * Runs the server program through a ServerProcess object, which exists only while the server
 * counts as running. Stopping and starting again reuses the same database, password file and port.
 */
#include "support/reference_server.h"

#include "support/server_process.h"

#include <csignal>
#include <filesystem>
#include <fstream>

namespace cartwell::test {

std::string ReferenceServerProgram() {
    return ServerProgram();
}

// options_ is declared first, so the other members can be built from it after the move. The folder
// must exist already, as ofstream creates none.
ReferenceServer::ReferenceServer(Options options)
    : options_(std::move(options)), database_(options_.folder / "cartwell.db"),
      passwordFile_(options_.folder / "admin-password"), port_(options_.port) {
    std::ofstream(passwordFile_) << options_.adminPassword << '\n';
    // The server refuses a password file that others can read.
    std::filesystem::permissions(passwordFile_, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
    start();
}

ReferenceServer::~ReferenceServer() {
    stop();
}

void ReferenceServer::start() {
    if (running()) {
        return;
    }
    process_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--db", database(), "--port", std::to_string(port_), "--admin-user", options_.adminUser,
        "--admin-name", options_.adminName, "--admin-password-file", passwordFile_.string()});
    try {
        // With port 0 this stores the port really taken, and the next start asks for that one.
        port_ = process_->waitListening();
    } catch (...) {
        // Leaves running() false, so start() can be tried again.
        process_.reset();
        throw;
    }
}

void ReferenceServer::stop() {
    if (!running()) {
        return;
    }
    process_->signal(SIGTERM);
    process_->waitExit();
    process_.reset();
}

} // namespace cartwell::test

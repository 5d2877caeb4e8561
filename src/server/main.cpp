#include "core/service_dispatcher.h"
#include "server/http_server.h"
#include "server/server_options.h"
#include "server/storage.h"
#include "server/stored_reload_service.h"
#include "server/stored_user_logs_service.h"
#include "server/stored_user_service.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace cartwell;
using namespace cartwell::server;

namespace {

void PrintError(const std::string& message) {
    std::cerr << "cartwell-server: " << message << std::endl;
}

sigset_t BlockStopSignals() {
    // Blocked before any thread starts, so every thread inherits it and only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit the write then fails like one on a full disk: that call fails and
    // the server goes on serving, instead of dying with every client's call under way.
    std::signal(SIGXFSZ, SIG_IGN);
    return signals;
}

// Every connection is a descriptor; the soft limit (often 1024) would refuse clients long before
// the machine runs short.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Request bodies come and go in bursts; a fixed mapping threshold gives large ones back to the
// system when they are freed instead of keeping them in the allocator's arenas.
void GiveLargeFreedBlocksBack() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

int Serve(const ServerOptions& options, std::string password, const sigset_t& stopSignals) {
    HttpServerOptions httpOptions;
    httpOptions.bindAddress = options.bindAddress;
    httpOptions.port = options.port;
    StorageOptions storageOptions;
    storageOptions.database = options.dbPath;
    storageOptions.maxConnections = httpOptions.workerThreads;
    storageOptions.firstAdmin = {options.adminUser, options.adminName, std::move(password)};
    Storage storage(storageOptions);
    storageOptions.firstAdmin.Password.clear();
    if (storage.createdTables()) {
        std::cerr << "cartwell-server: created " << options.dbPath << " with administrator \""
                  << options.adminUser << "\"" << std::endl;
    }

    StoredUserService users(storage);
    StoredUserLogsService userLogs(storage);
    StoredReloadService reloads(storage);
    ServiceDispatcher dispatcher(users, userLogs, reloads);
    HttpServer http(
        [&](std::string_view target, std::string_view body, std::string& storage) {
            return dispatcher.Dispatch(target, body, storage);
        },
        httpOptions, [](std::string_view message) { PrintError(std::string(message)); });
    const int port = http.start();
    std::cout << "listening on " << options.bindAddress << ':' << port << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    http.stop();
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    GiveLargeFreedBlocksBack();
    RaiseDescriptorLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    ServerOptions options;
    std::string password;
    try {
        options = ParseServerOptions(args);
        if (options.help) {
            std::cout << UsageText();
            return EXIT_SUCCESS;
        }
        password = LoadAdminPassword(options, [](const std::string& name) {
            const char* value = std::getenv(name.c_str());
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        });
    } catch (const OptionError& error) {
        PrintError(std::string(error.what()) + "\n" + UsageText());
        return 2;
    }

    const sigset_t stopSignals = BlockStopSignals();
    try {
        return Serve(options, std::move(password), stopSignals);
    } catch (const StorageError& error) {
        std::string message = error.what();
        if (error.reason() == StorageError::Reason::NoAdminPassword) {
            message += "; give it with --admin-password-file FILE or CARTWELL_ADMIN_PASSWORD";
        }
        PrintError(message);
    } catch (const std::exception& error) {
        PrintError(error.what());
    }
    return EXIT_FAILURE;
}

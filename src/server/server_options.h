#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace cartwell::server {

struct ServerOptions {
    std::string dbPath;
    std::string bindAddress = "127.0.0.1";
    int port = 12424;
    std::string adminUser = "admin";
    std::string adminName = "Administrator";
    std::optional<std::string> adminPasswordFile;
    bool help = false;
};

// A command line or password source that cannot be used; what() is meant for the operator.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args without the program name. "--name value" and "--name=value" both work.
ServerOptions ParseServerOptions(std::span<const std::string> args);

// The first administrator's password: the first line of --admin-password-file, else the
// environment's CARTWELL_ADMIN_PASSWORD; empty when neither gives one.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::string LoadAdminPassword(const ServerOptions& options, const EnvironmentLookup& environment);

std::string UsageText();

} // namespace cartwell::server

/*
 * Turns the command line into ServerOptions and fetches the first administrator's password.
 * Parsing goes through the arguments once, then checks the collected options together, so their
 * order does not matter. The password is loaded by a separate call that takes the parsed options,
 * as the file's name is one of them. Unusable input ends in an OptionError whose text names the
 * option or file at fault.
 */
#include "server/server_options.h"

#include "server/pg_db.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <sys/stat.h>

namespace cartwell::server {

namespace {

// The whole text must be a number: 80x stops before the end, 70000 is above the range, and a
// number too large for int sets ec. Port 0 is allowed and asks for a free port.
int ParsePort(const std::string& text) {
    int port = -1;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || stop != end || port < 0 || port > 65535) {
        throw OptionError("--port needs a number from 0 to 65535, not \"" + text + "\"");
    }
    return port;
}

} // namespace

ServerOptions ParseServerOptions(std::span<const std::string> args) {
    ServerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first equals sign splits, so --db=host=x dbname=y gives the name --db and the
        // value host=x dbname=y.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Tested before the check for two dashes, which would refuse -h. Parsing goes on, so a
        // later unknown option still throws.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (!name.starts_with("--")) {
            throw OptionError("unexpected argument \"" + name + "\"");
        }
        // Uses the value after the equals sign, even an empty one; otherwise it takes the next
        // argument and moves i past it, so the loop does not read it as an option. Call it once
        // per option.
        const auto takeValue = [&]() -> std::string {
            if (value) {
                return *value;
            }
            if (i + 1 >= args.size()) {
                throw OptionError(name + " needs a value");
            }
            return args[++i];
        };
        if (name == "--db") {
            options.dbPath = takeValue();
        } else if (name == "--bind") {
            options.bindAddress = takeValue();
        } else if (name == "--port") {
            options.port = ParsePort(takeValue());
        } else if (name == "--admin-user") {
            options.adminUser = takeValue();
        } else if (name == "--admin-name") {
            options.adminName = takeValue();
        } else if (name == "--admin-password-file") {
            options.adminPasswordFile = takeValue();
        } else {
            throw OptionError("unknown option " + name);
        }
    }
    // Help needs no database, so the checks below are skipped.
    if (options.help) {
        return options;
    }
    if (options.dbPath.empty()) {
        throw OptionError("--db FILE is required");
    }
    // A malformed PostgreSQL target is reported here as a command line error, before any
    // connection is tried.
    if (IsPostgresTarget(options.dbPath)) {
        if (const auto problem = PostgresTargetProblem(options.dbPath)) {
            throw OptionError("--db: " + *problem);
        }
    }
    if (options.bindAddress.empty()) {
        throw OptionError("--bind needs an address");
    }
    if (options.adminUser.empty()) {
        throw OptionError("--admin-user needs a name");
    }
    return options;
}

std::string LoadAdminPassword(const ServerOptions& options, const EnvironmentLookup& environment) {
    // A named file takes precedence: if it is unusable the call throws and does not fall back to
    // the environment.
    if (options.adminPasswordFile) {
        std::ifstream file(*options.adminPasswordFile, std::ios::binary);
        if (!file) {
            throw OptionError("cannot read the password file " + *options.adminPasswordFile);
        }
        // As ssh does with keys: a secret others can read is not one.
        struct stat info {};
        if (::stat(options.adminPasswordFile->c_str(), &info) == 0 &&
            (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            char mode[8];
            // The mask drops the file type bits and leaves at most four octal digits, which fit in
            // mode with the final null. A mode of 0640 has the group read bit set and is refused.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            throw OptionError("the password file " + *options.adminPasswordFile +
                              " can be read by other users (mode " + mode +
                              "); make it private with: chmod 600 " + *options.adminPasswordFile);
        }
        std::string line;
        std::getline(file, line);
        // A file with CRLF line ends leaves the carriage return on the line, and it would become
        // part of the password. Spaces are kept.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (line.empty()) {
            throw OptionError("the password file " + *options.adminPasswordFile +
                              " holds no password on its first line");
        }
        return line;
    }
    // Empty is no error here: Storage refuses an empty password only when it has to create the
    // users table.
    return environment("CARTWELL_ADMIN_PASSWORD").value_or(std::string());
}

// The address and port quoted here repeat the defaults in ServerOptions; change both together.
std::string UsageText() {
    return "usage: cartwell-server --db FILE|URI [--bind ADDR] [--port N] [--admin-user NAME]\n"
           "                       [--admin-name NAME] [--admin-password-file FILE]\n"
           "Serves the Cartwell services over HTTP on ADDR:N (default 127.0.0.1:12424; port 0\n"
           "picks a free one). --db is a SQLite file, or a PostgreSQL database as a\n"
           "postgresql:// URI or a libpq string (\"host=... dbname=...\") without a password\n"
           "(libpq reads it from ~/.pgpass, PGPASSFILE or a service file); several servers\n"
           "may share one PostgreSQL database. A new database needs the first administrator's\n"
           "password: the first line of --admin-password-file (readable by its owner only), or\n"
           "the variable CARTWELL_ADMIN_PASSWORD.\n";
}

} // namespace cartwell::server

/*
 * Gives a test its own PostgreSQL schema by creating it under a unique name and dropping it in the
 * destructor. Each statement goes through Run, which opens a fresh connection, so session state
 * such as a SET or a temporary table does not last from one call to the next.
 */
#include "support/pg_test_schema.h"

#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace cartwell::test {

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Connection Connect(const std::string& target) {
    // libpq returns a connection object even on failure; it carries the error message and still
    // needs PQfinish.
    Connection conn(PQconnectdb(target.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error("cannot connect to " + target + ": " + PQerrorMessage(conn.get()));
    }
    return conn;
}

Result Run(const std::string& target, const std::string& sql) {
    const Connection conn = Connect(target);
    // Silences the notices that DROP ... IF EXISTS and CASCADE would otherwise print.
    PQclear(PQexec(conn.get(), "SET client_min_messages=warning"));
    Result result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    }
    // A libpq result stays valid after its connection is closed.
    return result;
}

} // namespace

std::optional<std::string> TestPostgresCluster() {
    const char* value = std::getenv("CARTWELL_TEST_PG");
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

PgTestSchema::PgTestSchema(const std::string& cluster) : cluster_(cluster) {
    // Unique across the test processes ctest runs side by side.
    static std::atomic<int> counter = 0;
    // The first schema of process 4321 is t4321_1. An earlier run may have left that name behind
    // under a reused process ID, hence the DROP before the CREATE.
    name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    Run(cluster_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE;CREATE SCHEMA " + name_);
    target_ = cluster_ + " options='-csearch_path=" + name_ + "'";
}

PgTestSchema::~PgTestSchema() {
    try {
        Run(cluster_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
    } catch (const std::exception&) {
        // A test that stopped the cluster leaves the schema to the cluster's own removal.
    }
}

void PgTestSchema::exec(const std::string& sql) const {
    Run(target_, sql);
}

std::string PgTestSchema::queryText(const std::string& sql) const {
    const Result result = Run(target_, sql);
    // The text is copied into the returned string before result is cleared. An SQL NULL comes back
    // as an empty string.
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "<no row>";
}

} // namespace cartwell::test

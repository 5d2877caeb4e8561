#pragma once

#include <optional>
#include <string>

namespace cartwell::test {

// The connection string of the PostgreSQL cluster the test command started
// (CARTWELL_TEST_PG, a libpq key-value string), or nothing: tests on PostgreSQL then skip.
std::optional<std::string> TestPostgresCluster();

inline constexpr const char* kNoPostgresCluster =
    "CARTWELL_TEST_PG is not set: no PostgreSQL cluster to test on (scripts/test.sh starts one)";

// A schema of its own in the test cluster for one test, dropped with the object: cheaper than a
// database per test, and as empty.
class PgTestSchema {
public:
    explicit PgTestSchema(const std::string& cluster);
    ~PgTestSchema();
    PgTestSchema(const PgTestSchema&) = delete;
    PgTestSchema& operator=(const PgTestSchema&) = delete;

    // The cluster's connection string with the schema as the search path.
    const std::string& target() const { return target_; }
    // Runs SQL in the schema; throws std::runtime_error with the server's message.
    void exec(const std::string& sql) const;
    // The first column of the first row, or "<no row>".
    std::string queryText(const std::string& sql) const;

private:
    std::string cluster_;
    std::string name_;
    std::string target_;
};

} // namespace cartwell::test

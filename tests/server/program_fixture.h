#pragma once

#include "core/orm_reload.h"
#include "core/record_json.h"
#include "http_probe.h"
#include "storage_fixture.h"
#include "support/pg_test_schema.h"
#include "support/server_process.h"
#include "support/temp_home.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace cartwell::server::test {
using cartwell::test::ServerProcess;
using cartwell::test::ServerProgram;

inline constexpr const char* kProgramPassword = "s3cret-for-tests";

// A temp folder holding the database of cartwell-server children started on port 0, or a
// schema of its own in the test cluster once usePostgres() has run.
class ProgramTest : public ::testing::Test {
protected:
    std::string dbPath() const { return (dir_.path() / "cartwell.db").string(); }
    // What --db is given.
    std::string database() const { return schema_ ? schema_->target() : dbPath(); }

    // Skips the test when there is no cluster.
    void usePostgres() {
        const auto cluster = cartwell::test::TestPostgresCluster();
        if (!cluster) {
            GTEST_SKIP() << cartwell::test::kNoPostgresCluster;
        }
        schema_.emplace(*cluster);
    }

    // Starts a server on the database; waits for its "listening on" line.
    std::unique_ptr<ServerProcess> startServer(std::map<std::string, std::string> env = {
                                                   {"CARTWELL_ADMIN_PASSWORD", kProgramPassword}}) {
        auto process = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--db", database(), "--port", "0"}, std::move(env));
        port_ = process->waitListening();
        return process;
    }

    cartwell::test::TempDir dir_;
    std::optional<cartwell::test::PgTestSchema> schema_;
    int port_ = 0;
};

// The same tests on each back end (INSTANTIATE_TEST_SUITE_P with AllBackends()).
class BackendProgramTest : public ProgramTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            usePostgres();
        }
    }
};

// The items of a reply's "result" array, read by fn(simdjson::ondemand::array).
template <class Fn> void ReadResult(const std::string& body, Fn fn) {
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(body);
    auto document = parser.iterate(padded);
    fn(document["result"].get_array().value());
}

inline bool ResultFlag(const std::string& body) {
    bool flag = false;
    ReadResult(body, [&](simdjson::ondemand::array items) {
        for (auto item : items) {
            if (item.type().value() == simdjson::ondemand::json_type::boolean) {
                flag = item.get_bool().value();
            }
        }
    });
    return flag;
}

inline std::int64_t ResultId(const std::string& body) {
    std::int64_t id = 0;
    ReadResult(body, [&](simdjson::ondemand::array items) {
        for (auto item : items) {
            id = item.get_int64().value();
        }
    });
    return id;
}

inline TOrmReloadObjArray ResultReloads(const std::string& body) {
    TOrmReloadObjArray reloads;
    ReadResult(body, [&](simdjson::ondemand::array items) {
        ReadRecordArray((*items.begin()).value(), reloads);
    });
    return reloads;
}

} // namespace cartwell::server::test

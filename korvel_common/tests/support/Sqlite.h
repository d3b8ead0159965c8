#pragma once

// Helpers of the tests that meet a database: sqlite3(1) as the peer that
// makes and inspects database files, and a listener that keeps what the
// library reports.
#include "Foundation/Database.h"
#include "support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

// Keeps every report the library makes to a database listener, in order.
struct SqlResults : MDBAccessListener
{
    void OnDBMessage(int32_t level, const char* text) override { results.emplace_back(level, text ? text : ""); }
    std::vector<std::pair<int, std::string>> results;
};

// Runs statements (or dot-commands) through the sqlite3 program on the
// database file db and gives its output without the final line end. The test
// fails when sqlite3 does.
inline std::string Sqlite(const std::string& db, const std::string& sql)
{
    const ProcessResult r = Run({"sqlite3", "-bail", "-cmd", ".timeout 10000", db}, sql + "\n");
    EXPECT_EQ(r.exitCode, 0) << sql << "\n" << r.err;
    return TrimNewlines(r.out);
}

} // namespace kvtest

/*
 * Runs the SQLite helpers against a real file that the sqlite3 program fills before each test. The
 * helpers return a code or a text and pass failures to a listener as pairs of code and message, so
 * the tests check the returned value together with the number of pairs collected. Where a write
 * has to be proved, the sqlite3 program reads the file again as a second, independent client.
 */
#include "Foundation/Database.h"
#include "Utils/CUtils.h"

#include "support/Sqlite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Collector = kvtest::SqlResults;

// A database file made and inspected by the sqlite3 program, opened by us.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kvtest::HaveProgram("sqlite3"))
            GTEST_SKIP() << "sqlite3 is not installed";
        path_ = dir_ / "data.db";
        // A hex escape in a literal swallows the hex digits that follow it, so a letter from a to
        // f directly after one needs a new literal. The five rows carry n from 1 to 5, which the
        // tests use for ordering.
        Cli("CREATE TABLE t (k TEXT, v TEXT, n integer);"
            "INSERT INTO t VALUES ('a', 'first', 1), ('a', 'second', 2), ('nul', NULL, 3),"
            "('wide', '\xC5\xBDlu\xC5\xA5"
            "ou\xC4\x8Dk\xC3\xBD "
            "\xF0\x9F\x98\x80', 4), ('empty', '', 5);");
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    }

    void TearDown() override
    {
        // A skipped SetUp leaves the handle null, and TearDown still runs.
        if (db_)
            sqlite3_close(db_);
    }

    std::string Cli(const std::string& sql) { return kvtest::Sqlite(path_, sql); }

    kvtest::TempDir dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

TEST_F(DatabaseTest, ExecuteSqlReportsFailuresToTheListener)
{
    Collector listener;
    EXPECT_EQ(ExecuteSql(db_, "INSERT INTO t VALUES ('b', 'third', 6)", &listener), SQLITE_OK);
    EXPECT_TRUE(listener.results.empty());
    EXPECT_EQ(Cli("SELECT v FROM t WHERE k='b';"), "third");

    EXPECT_EQ(ExecuteSql(db_, "INSERT INTO nowhere VALUES (1)", &listener), SQLITE_ERROR);
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].first, 1);
    EXPECT_EQ(listener.results[0].second, "no such table: nowhere");

    EXPECT_EQ(ExecuteSql(db_, "SELEC 1"), SQLITE_ERROR); // no listener: silent
    EXPECT_EQ(ExecuteSql(nullptr, "SELECT 1", &listener), SQLITE_MISUSE);
    // The call without a listener added nothing, while the null connection was reported: one
    // earlier pair plus one makes two.
    EXPECT_EQ(listener.results.size(), 2u);
}

TEST_F(DatabaseTest, QuerySingleTextGivesTheFirstColumnOfTheFirstRow)
{
    Collector listener;
    struct Case
    {
        const char* sql;
        std::string expected;
    };
    // A missing row, a NULL and an empty text all give "", so a caller cannot tell them apart;
    // numbers come back as their text.
    const Case cases[] = {
        {"SELECT v FROM t WHERE k='a' ORDER BY n", "first"},
        {"SELECT n, v FROM t WHERE k='a' ORDER BY n DESC", "2"},
        {"SELECT v FROM t WHERE k='absent'", ""},
        {"SELECT v FROM t WHERE k='nul'", ""},
        {"SELECT v FROM t WHERE k='empty'", ""},
        {"SELECT v FROM t WHERE k='wide'", "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuerySingleText(db_, c.sql, &listener), c.expected) << c.sql;
    EXPECT_TRUE(listener.results.empty());

    // A failed query returns "" as well, so the listener is what separates failure from an empty
    // result.
    EXPECT_EQ(QuerySingleText(db_, "SELECT missing_column FROM t", &listener), "");
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0], std::make_pair(1, std::string("no such column: missing_column")));
}

TEST_F(DatabaseTest, BoundTextsNeverBecomeStatementText)
{
    Collector listener;
    // Pasted into the statement, the quote would close the literal and the DROP would run.
    const std::string sly = "x'); DROP TABLE t; --";
    EXPECT_EQ(ExecuteSql(db_, "INSERT INTO t (k, v) VALUES (?, ?)", {sly, "it's"}, &listener), SQLITE_OK);
    EXPECT_EQ(QuerySingleText(db_, "SELECT v FROM t WHERE k = ?", {sly}, &listener), "it's");
    // Five rows from SetUp plus the one inserted here.
    EXPECT_EQ(Cli("SELECT count(*) FROM t;"), "6");
    // "=" compares exactly where LIKE would match a pattern.
    EXPECT_EQ(QuerySingleText(db_, "SELECT v FROM t WHERE k = ?", {"_"}, &listener), "");
    EXPECT_EQ(QuerySingleText(db_, "SELECT v FROM t WHERE k LIKE ?", {"_"}, &listener), "first");
    EXPECT_TRUE(listener.results.empty());

    // More texts than placeholders is an error of its own.
    EXPECT_EQ(QuerySingleText(db_, "SELECT v FROM t WHERE k = ?", {"a", "b"}, &listener), "");
    EXPECT_EQ(listener.results.size(), 1u);
    EXPECT_NE(ExecuteSql(db_, "INSERT INTO t (k) VALUES (?)", {"a", "b"}, &listener), SQLITE_OK);
    EXPECT_EQ(listener.results.size(), 2u);
}

TEST_F(DatabaseTest, ReadColumnAsWstringDecodesUtf8)
{
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db_, "SELECT k, v FROM t WHERE k IN ('wide', 'nul') ORDER BY n", -1, &statement, nullptr),
        SQLITE_OK);
    // The old content shows that a NULL column overwrites the target and does not leave it alone.
    std::wstring text = L"stale";
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    ReadColumnAsWstring(db_, nullptr, 1, statement, text);
    EXPECT_EQ(text, L""); // NULL
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    ReadColumnAsWstring(nullptr, nullptr, 1, statement, text);
    // Z with caron ... y with acute, a blank, then U+1F600 as a surrogate pair.
    const std::wstring expected{0x017D, L'l', L'u', 0x0165, L'o', L'u', 0x010D, L'k', 0x00FD, L' ', 0xD83D, 0xDE00};
    // U+1F600 minus 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(text, expected);
    ReadColumnAsWstring(db_, nullptr, 0, statement, text);
    EXPECT_EQ(text, L"wide");
    // sqlite3_close refuses with SQLITE_BUSY while a statement is still open, so this has to come
    // before TearDown.
    sqlite3_finalize(statement);
}

} // namespace

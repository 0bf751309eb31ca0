// SQLite's memory statistics are off in every process that opens a
// connection through the store, so that connections of different threads
// never wait on the statistics' process-wide mutex.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "vz-store/statement.h"
#include "vz-store/store_log.h"

namespace vz::store {
namespace {

void work(Connection& conn) {
    ASSERT_TRUE(execute_batch(conn,
                              "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 2000) INSERT INTO t SELECT i, hex(randomblob(64)) FROM n;"
                              "CREATE INDEX tb ON t (b);"));
    auto rows = query_one(conn, "SELECT count(*) FROM t WHERE b > '8'", {}, first_i64);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_GT(*rows, 0);
}

// Nothing in this program touches SQLite before the first connection opens.
TEST(MemoryStatistics, AreOffOnceTheFirstConnectionHasOpened) {
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    auto conn = Connection::open(":memory:");
    set_store_log_sink(previous);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_TRUE(events.empty());
    work(*conn);

    // Connections of several threads doing work: SQLite counted none of it.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            auto other = Connection::open(":memory:");
            ASSERT_TRUE(other);
            work(*other);
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
    sqlite3_int64 current = -1;
    sqlite3_int64 highest = -1;
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MALLOC_COUNT, &current, &highest, 0), SQLITE_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(highest, 0);
    // Asked again, the answer stands and nothing more is logged.
    EXPECT_TRUE(turn_off_memory_statistics());
}

}  // namespace
}  // namespace vz::store

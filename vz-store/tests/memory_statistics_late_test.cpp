// A process in which SQLite started before the store opened its first
// connection: the memory statistics cannot be turned off any more; the store
// says so in the log, once, and its connections still open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "vz-store/statement.h"
#include "vz-store/store_log.h"

namespace vz::store {
namespace {

TEST(MemoryStatistics, TooLateIsLoggedOnceAndTheConnectionStillOpens) {
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    auto first = Connection::open(":memory:");
    auto second = Connection::open(":memory:");
    set_store_log_sink(previous);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, LogLevel::Warn);
    EXPECT_EQ(events[0].target, "vz_store::statement");
    EXPECT_EQ(events[0].message,
              "SQLite had started before its memory statistics could be turned off");
    EXPECT_EQ(events[0].field("code"), std::to_string(SQLITE_MISUSE));
    EXPECT_FALSE(turn_off_memory_statistics());

    // Still counting: the statistics see this connection's memory.
    ASSERT_TRUE(
        execute_batch(*first, "CREATE TABLE t (a); INSERT INTO t VALUES (randomblob(9000));"));
    EXPECT_GT(sqlite3_memory_used(), 0);
}

}  // namespace
}  // namespace vz::store

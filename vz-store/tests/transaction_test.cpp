// Write transactions with the thread's write hook, the vz_atomic savepoint,
// further and read-only connections, and the store's error texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "vz-store/db.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::TestLibrary;

std::int64_t count_rows(Db& db, std::string_view table) {
    auto n = query_one(db, fmt::format("SELECT count(*) FROM {}", table), {}, first_i64);
    EXPECT_TRUE(n) << n.error().text();
    return n.value_or(-1);
}

StoreResult<void> exec(Connection& conn, std::string_view sql,
                       std::initializer_list<SqlValue> values = {}) {
    auto r = execute_statement(conn, sql, values);
    if (!r) return std::unexpected(StoreError(r.error()));
    return {};
}

// A hook that records each run in its own table, as the outbox answer does.
struct Recorder {
    int before_runs = 0;
    int after_runs = 0;
    WriteHook hook(bool fail_before = false, bool fail_after = false) {
        return WriteHook{[this, fail_before](Connection& conn) -> StoreResult<void> {
                             ++before_runs;
                             if (fail_before)
                                 return std::unexpected(StoreError::refused("before refused"));
                             return exec(conn, "INSERT INTO hook_log (what) VALUES ('before')");
                         },
                         [this, fail_after](Connection& conn) -> StoreResult<void> {
                             ++after_runs;
                             if (fail_after)
                                 return std::unexpected(StoreError::refused("after refused"));
                             return exec(conn, "INSERT INTO hook_log (what) VALUES ('after')");
                         }};
    }
};

class WriteTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(execute_batch(lib.db(),
                                  "CREATE TABLE hook_log (what TEXT);"
                                  "CREATE TABLE work (n INTEGER);"));
    }
    TestLibrary lib;
};

TEST_F(WriteTransactionTest, TwoTransactionsInOneCallRunTheHookOnce) {
    Recorder rec;
    WriteHookScope scope(rec.hook());
    EXPECT_FALSE(scope.committed());
    auto first =
        write_transaction(lib.db(), [](Db& db) { return exec(db, "INSERT INTO work VALUES (1)"); });
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(scope.committed());
    auto second =
        write_transaction(lib.db(), [](Db& db) { return exec(db, "INSERT INTO work VALUES (2)"); });
    ASSERT_TRUE(second);
    EXPECT_EQ(rec.before_runs, 1);
    EXPECT_EQ(rec.after_runs, 1);
    EXPECT_EQ(count_rows(lib.db(), "hook_log"), 2);
    EXPECT_EQ(count_rows(lib.db(), "work"), 2);
    EXPECT_TRUE(scope.committed());
}

TEST_F(WriteTransactionTest, TheScopeEmptiesTheSlotAndRestoresTheFlag) {
    Recorder rec;
    { WriteHookScope scope(rec.hook()); }
    EXPECT_FALSE(take_write_hook().has_value());
    EXPECT_FALSE(write_hook_committed());
    auto r =
        write_transaction(lib.db(), [](Db& db) { return exec(db, "INSERT INTO work VALUES (1)"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(rec.before_runs, 0);
    EXPECT_FALSE(write_hook_committed());  // no hook ran
}

TEST_F(WriteTransactionTest, FailuresLeaveNothingAndTheConnectionInAutocommit) {
    struct Case {
        const char* name;
        bool fail_before, fail_work, fail_after;
        std::string text;
    };
    const Case cases[] = {
        {"before", true, false, false, "before refused"},
        {"work", false, true, false, "no such table: missing"},
        {"after", false, false, true, "after refused"},
    };
    for (const auto& c : cases) {
        Recorder rec;
        WriteHookScope scope(rec.hook(c.fail_before, c.fail_after));
        auto r = write_transaction(lib.db(), [&](Db& db) -> StoreResult<int> {
            if (auto w = exec(db, "INSERT INTO work VALUES (1)"); !w)
                return std::unexpected(w.error());
            if (c.fail_work) {
                if (auto w = exec(db, "INSERT INTO missing VALUES (1)"); !w) {
                    return std::unexpected(w.error());
                }
            }
            return 7;
        });
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
        EXPECT_FALSE(lib.db().in_transaction()) << c.name;
        EXPECT_EQ(count_rows(lib.db(), "work"), 0) << c.name;
        EXPECT_EQ(count_rows(lib.db(), "hook_log"), 0) << c.name;
        EXPECT_FALSE(scope.committed()) << c.name;
        EXPECT_EQ(rec.before_runs, 1) << c.name;
        // The hook is gone: the next transaction of the call runs without it.
        auto next = write_transaction(lib.db(), [](Db&) -> StoreResult<int> { return 1; });
        ASSERT_TRUE(next);
        EXPECT_EQ(rec.before_runs, 1) << c.name;
    }
}

TEST_F(WriteTransactionTest, TheWorkResultComesBack) {
    auto r = write_transaction(lib.db(), [](Db& db) -> StoreResult<std::int64_t> {
        if (auto w = exec(db, "INSERT INTO work VALUES (41)"); !w)
            return std::unexpected(w.error());
        return last_insert_id(db);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1);
}

TEST_F(WriteTransactionTest, HookSlotsArePerThread) {
    Recorder rec;
    WriteHookScope scope(rec.hook());
    std::thread other([&] {
        auto db = lib.share();
        auto r =
            write_transaction(db, [](Db& d) { return exec(d, "INSERT INTO work VALUES (1)"); });
        EXPECT_TRUE(r);
        EXPECT_FALSE(write_hook_committed());
    });
    other.join();
    EXPECT_EQ(rec.before_runs, 0);
    EXPECT_TRUE(take_write_hook().has_value());
}

TEST_F(WriteTransactionTest, AFailingSavepointKeepsTheEarlierStatements) {
    auto r = write_transaction(lib.db(), [](Db& db) -> StoreResult<void> {
        if (auto w = exec(db, "INSERT INTO work VALUES (1)"); !w) return w;
        auto inner = vz_atomic(db, [&]() -> StoreResult<void> {
            if (auto w = exec(db, "INSERT INTO work VALUES (2)"); !w) return w;
            return exec(db, "INSERT INTO missing VALUES (3)");
        });
        EXPECT_FALSE(inner);
        EXPECT_TRUE(db.in_transaction());
        return exec(db, "INSERT INTO work VALUES (4)");
    });
    ASSERT_TRUE(r) << r.error().text();
    auto rows = query_list(lib.db(), "SELECT n FROM work ORDER BY n", {}, first_i64);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::int64_t>{1, 4}));
}

TEST_F(WriteTransactionTest, ASavepointOutsideATransactionCommitsOnItsOwn) {
    auto ok = vz_atomic(lib.db(), [&]() { return exec(lib.db(), "INSERT INTO work VALUES (1)"); });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(lib.db().in_transaction());
    auto failed = vz_atomic(lib.db(), [&]() -> StoreResult<void> {
        if (auto w = exec(lib.db(), "INSERT INTO work VALUES (2)"); !w) return w;
        return std::unexpected(StoreError::refused("no"));
    });
    ASSERT_FALSE(failed);
    EXPECT_FALSE(lib.db().in_transaction());
    auto other = lib.share();
    EXPECT_EQ(count_rows(other, "work"), 1);
}

TEST(Connections, ReadOnlyConnectionsRefuseWrites) {
    TestLibrary lib;
    auto ro = open_library_read_only(lib.path());
    ASSERT_TRUE(ro) << ro.error().text();
    EXPECT_EQ(ro->lock_fd(), -1);
    auto read = query_one(*ro, "SELECT count(*) FROM settings", {}, first_i64);
    EXPECT_TRUE(read) << read.error().text();
    auto write = execute_statement(*ro, "INSERT INTO settings (key, value) VALUES ('a', 'b')");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().text(), "attempt to write a readonly database");
}

TEST(Connections, FurtherConnectionsGetTheirSettings) {
    TestLibrary lib;
    auto other = lib.share();
    EXPECT_EQ(*query_one(other, "PRAGMA foreign_keys", {}, first_i64), 1);
    EXPECT_EQ(*query_one(other, "PRAGMA synchronous", {}, first_i64), 1);  // NORMAL
    EXPECT_EQ(*query_one(other, "PRAGMA busy_timeout", {}, first_i64), 30000);
    EXPECT_EQ(*query_one(other, "PRAGMA recursive_triggers", {}, first_i64), 0);
    EXPECT_EQ(*query_one(other, "PRAGMA journal_mode", {}, first_text), "wal");
    EXPECT_EQ(*query_one(lib.db(), "PRAGMA busy_timeout", {}, first_i64), 5000);
    EXPECT_EQ(*query_one(lib.db(), "PRAGMA recursive_triggers", {}, first_i64), 0);
    EXPECT_EQ(*query_one(lib.db(), "PRAGMA foreign_keys", {}, first_i64), 1);
}

TEST(Connections, DataVersionMovesWhenAnotherConnectionCommits) {
    TestLibrary lib;
    auto other = lib.share();
    auto before = data_version(lib.db());
    ASSERT_TRUE(before);
    ASSERT_TRUE(execute_statement(other, "INSERT INTO settings (key, value) VALUES ('x', 'y')"));
    auto after = data_version(lib.db());
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);
    EXPECT_EQ(*user_version(lib.db()), static_cast<std::uint32_t>(kCurrentSchemaVersion));
}

TEST(Connections, AStoreInMemoryCannotBeShared) {
    auto db = open_library_in_memory();
    ASSERT_TRUE(db) << db.error().text();
    auto shared = share_store(*db);
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error().kind(), StoreErrorKind::Corrupt);
    EXPECT_EQ(shared.error().text(),
              "corrupt or unexpected value in the database: an in-memory store cannot be shared");
}

TEST(StoreErrors, Texts) {
    EXPECT_EQ(StoreError::schema_too_new(73, 72).text(),
              "the database is at schema 73, newer than this build understands (72)");
    EXPECT_EQ(StoreError::corrupt("job 4 state lost").text(),
              "corrupt or unexpected value in the database: job 4 state lost");
    EXPECT_EQ(StoreError::in_use("/x/library.db").text(),
              "/x/library.db is in use by another vinzel process");
    EXPECT_EQ(StoreError::io("/x/library.db.lock", ENOSPC).text(),
              "/x/library.db.lock: No space left on device (os error 28)");
    EXPECT_EQ(StoreError::refused("no user 4").text(), "no user 4");
    EXPECT_EQ(StoreError::no_room("Needs about 1 GB; 0 KB free").text(),
              "Needs about 1 GB; 0 KB free");
    const StoreError sql = SqlError::no_rows();
    EXPECT_EQ(sql.kind(), StoreErrorKind::Sqlite);
    EXPECT_TRUE(sql.is_no_rows());
    EXPECT_EQ(sql.text(), "Query returned no rows");
}

}  // namespace
}  // namespace vz::store

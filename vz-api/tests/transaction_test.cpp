// The API write transaction, the write noting of a call, and read connections.

#include "vz-api/transaction.h"

#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "api_fixture.h"
#include "vz-api/call.h"
#include "vz-api/reading.h"
#include "vz-core/memory.h"
#include "vz-store/settings.h"
#include "vz-store/statement.h"

namespace vz::api {
namespace {

using json::JsonValue;
using testing::ApiFixture;

std::int64_t settings_named(store::Db& db, std::string_view prefix) {
    auto r =
        store::query_one(db, "SELECT count(*) FROM settings WHERE key LIKE ?1 || '%'", {prefix},
                         [](const store::Row& row) { return store::sql_column_i64(row, 0); });
    EXPECT_TRUE(r);
    return r.value_or(-1);
}

TEST(ApiWrite, RefusalRollsBackAndAnswersTheRefusal) {
    ApiFixture f;
    auto r =
        api_write(f.api->write(), [](store::Db& db, RefusalSlot& slot) -> store::StoreResult<int> {
            if (auto w = store::write_setting(db, "t.one", "1"); !w)
                return std::unexpected(w.error());
            if (auto w = store::write_setting(db, "t.two", "2"); !w)
                return std::unexpected(w.error());
            return std::unexpected(
                slot.refuse(ApiError{"That isn’t yours.", "level", ErrorCode::Refused}));
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (ApiError{"That isn’t yours.", "level", ErrorCode::Refused}));
    EXPECT_EQ(settings_named(f.lib.db(), "t."), 0);
}

TEST(ApiWrite, StoreErrorsBecomeApiErrors) {
    ApiFixture f;
    auto sql = api_write(f.api->write(), [](store::Db& db) -> store::StoreResult<void> {
        if (auto w = store::write_setting(db, "t.one", "1"); !w) return std::unexpected(w.error());
        auto bad = store::execute_statement(db, "INSERT INTO no_such_table VALUES (1)");
        if (!bad) return std::unexpected(store::StoreError(std::move(bad.error())));
        return {};
    });
    ASSERT_FALSE(sql);
    EXPECT_EQ(sql.error().code, ErrorCode::Unreadable);
    EXPECT_NE(sql.error().message.find("no_such_table"), std::string::npos);
    EXPECT_EQ(settings_named(f.lib.db(), "t."), 0);

    auto plain = api_write(f.api->write(), []() -> store::StoreResult<int> {
        return std::unexpected(store::StoreError::refused("the disk is full"));
    });
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), (ApiError{"the disk is full", std::nullopt, ErrorCode::Refused}));

    auto ok = api_write(f.api->write(), [](store::Db&) -> store::StoreResult<int> { return 7; });
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
}

TEST(ApiWrite, UnwindingWorkRollsBackAndTheNextWriteBegins) {
    ApiFixture f;
    EXPECT_THROW((void)api_write(f.api->write(),
                                 [](store::Db& db) -> store::StoreResult<void> {
                                     (void)store::write_setting(db, "t.thrown", "1");
                                     throw std::logic_error("bug");
                                 }),
                 std::logic_error);
    auto guard = f.api->write().lock();
    EXPECT_FALSE(guard->in_transaction());
    auto next = api_write(guard.db(),
                          [](store::Db& db) { return store::write_setting(db, "t.after", "1"); });
    EXPECT_TRUE(next);
    EXPECT_EQ(settings_named(guard.db(), "t.thrown"), 0);
    EXPECT_EQ(settings_named(guard.db(), "t.after"), 1);
}

TEST(WriteNoting, HookRunsInTheFirstTransactionOnly) {
    ApiFixture f;
    std::vector<std::string> order;
    f.api->handlers().add(
        "revision", [&](Api& api, const Caller&, std::string_view, const JsonValue&) -> CallResult {
            for (int i = 0; i < 2; ++i) {
                auto w = api_write(api.write(), [&](store::Db& db) {
                    order.push_back("work");
                    return store::write_setting(db, "t.w" + std::to_string(i), "1");
                });
                if (!w) return std::unexpected(w.error());
            }
            return JsonValue::object();
        });
    store::WriteHook hook;
    hook.before = [&](store::Connection&) -> store::StoreResult<void> {
        order.push_back("before");
        return {};
    };
    hook.after = [&](store::Connection&) -> store::StoreResult<void> {
        order.push_back("after");
        return {};
    };
    auto [result, committed] = call_api_noting_writes(
        std::move(hook), *f.api, testing::owner_caller(), "revision", JsonValue::object());
    ASSERT_TRUE(result);
    EXPECT_TRUE(committed);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "work", "after", "work"}));
    EXPECT_FALSE(store::take_write_hook().has_value());
    EXPECT_FALSE(store::write_hook_committed());
}

TEST(WriteNoting, CallWithoutWritesOrWithAFailingHookReportsNothingCommitted) {
    ApiFixture f;
    bool write = false;
    f.api->handlers().add(
        "revision", [&](Api& api, const Caller&, std::string_view, const JsonValue&) -> CallResult {
            if (write) {
                auto w = api_write(api.write(), [](store::Db& db) {
                    return store::write_setting(db, "t.hooked", "1");
                });
                if (!w) return std::unexpected(w.error());
            }
            return JsonValue::object();
        });
    auto plain = call_api_noting_writes(store::WriteHook{}, *f.api, testing::owner_caller(),
                                        "revision", JsonValue::object());
    EXPECT_FALSE(plain.second);

    write = true;
    store::WriteHook failing;
    failing.after = [](store::Connection&) -> store::StoreResult<void> {
        return std::unexpected(store::StoreError::refused("hook failed"));
    };
    auto failed = call_api_noting_writes(std::move(failing), *f.api, testing::owner_caller(),
                                         "revision", JsonValue::object());
    ASSERT_FALSE(failed.first);
    EXPECT_EQ(failed.first.error().message, "hook failed");
    EXPECT_FALSE(failed.second);
    EXPECT_EQ(settings_named(f.lib.db(), "t.hooked"), 0);
}

TEST(ReadPool, IdleConnectionsFollowTheProcessorsWithinBounds) {
    const std::pair<std::uint64_t, std::size_t> cases[] = {
        {0, 4}, {1, 4}, {4, 4}, {5, 5}, {8, 8}, {15, 15}, {16, 16}, {17, 16}, {256, 16},
    };
    for (const auto& [cores, idle] : cases) {
        EXPECT_EQ(idle_read_connections_for(cores), idle) << cores << " processors";
    }
    ApiFixture f;
    EXPECT_EQ(f.api->read_pool().idle_limit(), idle_read_connections_for(core::available_cores()));
}

TEST(ReadPool, KeepsItsLimitOfIdleConnectionsAndHandsOutTheLastReturned) {
    ApiFixture f;
    const std::size_t limit = f.api->read_pool().idle_limit();
    ASSERT_GE(limit, kMinIdleReadConnections);
    std::vector<ReadConnection> held;
    for (std::size_t i = 0; i < limit + 1; ++i) {
        auto r = f.api->read();
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_FALSE(r->shared());
        held.push_back(std::move(*r));
    }
    EXPECT_EQ(f.api->read_pool().idle_count(), 0u);
    sqlite3* last_kept = held[limit - 1].db().handle();
    for (auto& c : held) {
        ReadConnection returned = std::move(c);  // given back in order; the last one is closed
    }
    EXPECT_EQ(f.api->read_pool().idle_count(), limit);
    auto next = f.api->read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->db().handle(), last_kept);
    EXPECT_EQ(f.api->read_pool().idle_count(), limit - 1);
}

// Eight threads reading at once, again and again, leave eight idle
// connections behind and open no more than that between them.
TEST(ReadPool, ConcurrentReadersReuseTheirConnections) {
    ApiFixture f;
    ReadPool pool(f.lib.path(), 8);
    WriteConnection& write = f.api->write();
    std::mutex mutex;
    std::set<sqlite3*> seen;
    std::barrier together(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                auto r = take_read_connection(pool, write);
                if (!r) {
                    ADD_FAILURE() << r.error().message;
                    together.arrive_and_drop();
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    seen.insert(r->db().handle());
                }
                together.arrive_and_wait();  // all eight hold one at once
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(pool.idle_count(), 8u);
    EXPECT_EQ(seen.size(), 8u);
}

TEST(ReadPool, ReadConnectionsCannotWrite) {
    ApiFixture f;
    auto r = f.api->read();
    ASSERT_TRUE(r);
    EXPECT_FALSE(store::write_setting(r->db(), "t.read", "1"));
}

}  // namespace
}  // namespace vz::api

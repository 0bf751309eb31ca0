// The access list snapshot.

#include "vz-store/access_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "vz-store/devices.h"
#include "vz-store/rows.h"
#include "vz-store/settings.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

TEST(AccessList, HoldsRemovedRowsButOnlyLiveGrants) {
    TestLibrary lib;
    auto& db = lib.db();
    PersonSpec s;
    s.name = "Mo";
    const auto mo = expect_ok(add_person(db, s)).id;
    auto phone = expect_ok(insert_device(db, new_device_spec(mo, std::string(64, 'c'), "P", 1)));
    auto pw = expect_ok(add_app_password(db, mo, "pw", 1));
    expect_ok(remember_key(db, std::string(64, 'e'), 1, "owner", 5));
    expect_ok(remember_key(db, std::string(64, 'd'), 1, "owner", 5));
    expect_ok(remember_key(db, std::string(64, 'd'), mo, "listener", 5));
    expect_ok(remove_person(db, mo, 9));

    auto a = expect_ok(load_access_list(db));
    EXPECT_EQ(a.everything_view, 1);
    ASSERT_EQ(a.users.size(), 2u);
    EXPECT_EQ(a.users[1].removed_at, 9);
    ASSERT_EQ(a.devices.size(), 2u);
    EXPECT_EQ(a.devices[1].id, phone.id);
    EXPECT_TRUE(a.devices[1].removed_at);
    ASSERT_EQ(a.app_passwords.size(), 1u);
    EXPECT_EQ(a.app_passwords[0].id, pw.id);
    EXPECT_TRUE(a.app_passwords[0].revoked_at);
    ASSERT_EQ(a.grants.size(), 1u);
    EXPECT_EQ(a.grants[0].user_id, 1);
    ASSERT_EQ(a.remembered_keys.size(), 3u);
    EXPECT_EQ(a.remembered_keys[0].key, std::string(64, 'd'));
    EXPECT_EQ(a.remembered_keys[0].by_user, 1);
    EXPECT_EQ(a.remembered_keys[1].by_user, mo);
    EXPECT_EQ(a.remembered_keys[2].key, std::string(64, 'e'));
    EXPECT_FALSE(a.restored);
}

TEST(AccessList, RestoredMarkAndNoEverythingView) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(write_setting(db, kRestoredAtKey, ""));
    expect_ok(rows::exec(db, "DELETE FROM views WHERE everything = 1"));
    auto a = expect_ok(load_access_list(db));
    EXPECT_TRUE(a.restored);
    EXPECT_FALSE(a.everything_view);
}

TEST(AccessList, AFailingReadLeavesNoTransactionOpen) {
    TestLibrary lib;
    auto& db = lib.db();
    // A kind word outside the four (the CHECK turned off to store one).
    expect_ok(rows::exec(db, "PRAGMA ignore_check_constraints = 1"));
    expect_ok(rows::exec(db, "UPDATE devices SET kind = 'local' WHERE id = 1"));
    auto r = load_access_list(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "device kind local");
    EXPECT_FALSE(db.in_transaction());
}

// SQLite asks the authorizer while it prepares a statement, never while one
// runs: the number of questions tells how much was prepared. (Setting it
// makes every statement prepared before it prepare again.)
struct PrepareCounter {
    explicit PrepareCounter(Db& db) : db_(db) {
        sqlite3_set_authorizer(db_.handle(), &PrepareCounter::ask, this);
    }
    ~PrepareCounter() { sqlite3_set_authorizer(db_.handle(), nullptr, nullptr); }
    static int ask(void* self, int, const char*, const char*, const char*, const char*) {
        ++static_cast<PrepareCounter*>(self)->questions;
        return SQLITE_OK;
    }
    Db& db_;
    int questions = 0;
};

// Every caller of an API call is resolved from this list, so after the first
// load its statements, the savepoint's included, come from the connection's
// cache, even when the calls in between ran many statements of their own.
TEST(AccessList, LaterLoadsPrepareNothing) {
    TestLibrary lib;
    auto& db = lib.db();
    PersonSpec s;
    s.name = "Mo";
    const auto mo = expect_ok(add_person(db, s)).id;
    expect_ok(insert_device(db, new_device_spec(mo, std::string(64, 'c'), "P", 1)));
    expect_ok(add_app_password(db, mo, "pw", 1));
    expect_ok(write_setting(db, kRestoredAtKey, "1"));
    PrepareCounter counter(db);
    const auto first = expect_ok(load_access_list(db));
    ASSERT_GT(counter.questions, 0);

    // What a call does between two loads: a couple of dozen other statements.
    for (int i = 0; i < 24; ++i) {
        auto other = query_one(db, fmt::format("SELECT {} FROM users LIMIT 1", i), {}, first_i64,
                               Prepare::Cached);
        ASSERT_TRUE(other) << other.error().text();
    }
    counter.questions = 0;
    const auto again = expect_ok(load_access_list(db));
    EXPECT_EQ(counter.questions, 0);
    // The same list, the restored mark included.
    EXPECT_TRUE(again.restored);
    EXPECT_EQ(again.users.size(), first.users.size());
    EXPECT_EQ(again.devices.size(), first.devices.size());
    EXPECT_EQ(again.app_passwords.size(), 1u);
    EXPECT_EQ(again.grants.size(), first.grants.size());

    // Nested in a write transaction it still reads, inside it.
    auto inside = write_transaction(db, [&](Db& w) -> StoreResult<std::size_t> {
        PersonSpec t;
        t.name = "Jo";
        if (auto added = add_person(w, t); !added) return std::unexpected(added.error());
        auto list = load_access_list(w);
        if (!list) return std::unexpected(list.error());
        return list->users.size();
    });
    ASSERT_TRUE(inside) << inside.error().text();
    EXPECT_EQ(*inside, first.users.size() + 1);
    EXPECT_FALSE(db.in_transaction());
}

// While another connection adds people (each with a grant, in one write
// transaction), every loaded list holds the same people in users and grants.
TEST(AccessList, IsOneSnapshotWhileAnotherConnectionWrites) {
    TestLibrary lib;
    auto writer_db = lib.share();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 150; ++i) {
            auto r = write_transaction(writer_db, [&](Db& w) -> StoreResult<void> {
                PersonSpec s;
                s.name = fmt::format("p{}", i);
                auto added = add_person(w, s);
                if (!added) return std::unexpected(std::move(added.error()));
                return {};
            });
            EXPECT_TRUE(r) << (r ? "" : r.error().text());
        }
        done = true;
    });
    int loads = 0;
    while (!done || loads < 5) {
        auto a = load_access_list(lib.db());
        ASSERT_TRUE(a) << a.error().text();
        std::set<std::int64_t> people, granted;
        for (const auto& u : a->users) people.insert(u.id);
        for (const auto& g : a->grants) granted.insert(g.user_id);
        ASSERT_EQ(people, granted) << "load " << loads;
        ++loads;
    }
    writer.join();
}

}  // namespace
}  // namespace vz::store

// The access list snapshot.

#include "vz-store/access_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "vz-store/devices.h"
#include "vz-store/people_support.h"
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
    expect_ok(people_sql::exec(db, "DELETE FROM views WHERE everything = 1"));
    auto a = expect_ok(load_access_list(db));
    EXPECT_TRUE(a.restored);
    EXPECT_FALSE(a.everything_view);
}

TEST(AccessList, AFailingReadLeavesNoTransactionOpen) {
    TestLibrary lib;
    auto& db = lib.db();
    // A kind word outside the four (the CHECK turned off to store one).
    expect_ok(people_sql::exec(db, "PRAGMA ignore_check_constraints = 1"));
    expect_ok(people_sql::exec(db, "UPDATE devices SET kind = 'local' WHERE id = 1"));
    auto r = load_access_list(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "device kind local");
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

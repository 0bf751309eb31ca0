// Listeners, pick lists, remembered keys and notices.

#include "vz-store/listeners.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "vz-store/devices.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

struct Household {
    TestLibrary lib;
    std::int64_t mo = 0, tv = 0, phone = 0, page = 0;
    Household() {
        auto& db = lib.db();
        PersonSpec s;
        s.name = "Mo";
        mo = expect_ok(add_person(db, s)).id;
        tv = expect_ok(
                 insert_device(db, shared_device_spec(std::string(64, 'a'), std::nullopt, "TV", 1)))
                 .id;
        phone = expect_ok(insert_device(db, new_device_spec(mo, std::string(64, 'b'), "P", 1))).id;
        page = expect_ok(ensure_page_device(db, "page")).id;
    }
};

TEST(Listeners, PicksOnlyOnTheWindowAndLiveSharedDevices) {
    Household h;
    auto& db = h.lib.db();
    expect_ok(choose_listener(db, 1, h.mo, 10, std::nullopt));
    expect_ok(choose_listener(db, h.tv, h.mo, 10, 3));
    for (std::int64_t bad : {h.phone, h.page, std::int64_t{999}}) {
        auto r = choose_listener(db, bad, h.mo, 10, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), fmt::format("no device {} to pick on", bad));
    }
    auto nobody = choose_listener(db, h.tv, 77, 10, std::nullopt);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().text(), "no user 77");

    expect_ok(touch_listener(db, h.tv, 50));
    expect_ok(touch_listener(db, h.tv, 40));
    auto l = expect_ok(read_listener(db, h.tv));
    EXPECT_EQ(l->at, 10);
    EXPECT_EQ(l->last, 50);
    EXPECT_EQ(l->pin_epoch, 3);
    expect_ok(choose_listener(db, h.tv, 1, 60, std::nullopt));
    l = expect_ok(read_listener(db, h.tv));
    EXPECT_EQ(l->user_id, 1);
    EXPECT_EQ(l->at, 60);
    EXPECT_EQ(l->last, 60);
    EXPECT_FALSE(l->pin_epoch);
    EXPECT_EQ(expect_ok(list_listener_devices(db, h.mo)), std::vector<std::int64_t>{1});

    expect_ok(remove_device(db, h.tv, false, 70));
    auto removed = choose_listener(db, h.tv, h.mo, 80, std::nullopt);
    ASSERT_FALSE(removed);
    expect_ok(clear_listener(db, 1));
    expect_ok(clear_listener(db, 1));
    EXPECT_FALSE(expect_ok(read_listener(db, 1)));
}

TEST(PickLists, AddingTwiceAndTakingOff) {
    Household h;
    auto& db = h.lib.db();
    EXPECT_TRUE(expect_ok(add_to_pick_list(db, h.tv, h.mo, 1, 100)));
    EXPECT_FALSE(expect_ok(add_to_pick_list(db, h.tv, h.mo, 1, 200)));
    EXPECT_TRUE(expect_ok(add_to_pick_list(db, h.tv, 1, std::nullopt, 50)));
    EXPECT_EQ(expect_ok(list_pick_list(db, h.tv)), (std::vector<std::int64_t>{1, h.mo}));
    auto bad = add_to_pick_list(db, h.phone, h.mo, std::nullopt, 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              fmt::format("no shared device {} (a shared device, or the library's own computer "
                          "when it is shared)",
                          h.phone));

    expect_ok(choose_listener(db, h.tv, 1, 5, std::nullopt));
    EXPECT_FALSE(expect_ok(remove_from_pick_list(db, h.tv, 99)));
    EXPECT_TRUE(expect_ok(read_listener(db, h.tv)));  // someone else's pick stays
    EXPECT_TRUE(expect_ok(remove_from_pick_list(db, h.tv, 1)));
    EXPECT_FALSE(expect_ok(read_listener(db, h.tv)));
}

TEST(RememberedKeys, KeysLevelsAndTheCapOfThirtyTwo) {
    Household h;
    auto& db = h.lib.db();
    auto bad_key = remember_key(db, "xyz", h.mo, "owner", 1);
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().text(), "that is not a device key");
    auto bad_level = remember_key(db, std::string(64, 'a'), h.mo, "Owner", 1);
    ASSERT_FALSE(bad_level);
    EXPECT_EQ(bad_level.error().text(), "a level is owner, administrator or listener");

    const std::int64_t day = 86'400'000;
    EXPECT_TRUE(expect_ok(remember_key(db, std::string(64, 'A'), h.mo, "listener", 0)));
    for (int i = 1; i < 32; ++i) {
        expect_ok(remember_key(db, fmt::format("{:064x}", i), h.mo, "listener", 10 * day));
    }
    auto full = remember_key(db, fmt::format("{:064x}", 99), h.mo, "listener", 10 * day);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), "too many removed devices are remembered for that person");
    // A repeat refreshes even at 32, and keeps one row.
    expect_ok(remember_key(db, fmt::format("{:064x}", 5), h.mo, "owner", 10 * day + 1));
    auto count = [&] {
        return expect_ok(rows::one_row(db, "SELECT count(*) FROM remembered_keys", {}, first_i64));
    };
    EXPECT_EQ(count(), 32);
    const std::int64_t ninety = 90 * day;
    // One millisecond short of 90 days the oldest key stays, and the refusal
    // undoes nothing else.
    EXPECT_FALSE(remember_key(db, fmt::format("{:064x}", 99), h.mo, "listener", ninety - 1));
    EXPECT_EQ(count(), 32);
    EXPECT_TRUE(expect_ok(remember_key(db, fmt::format("{:064x}", 99), h.mo, "listener", ninety)));
    EXPECT_EQ(count(), 32);
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT count(*) FROM remembered_keys WHERE key = ?1",
                                      {std::string(64, 'a')}, first_i64)),
              0);
    // The clean-up saturates instead of overflowing.
    EXPECT_TRUE(expect_ok(remember_key(db, fmt::format("{:064x}", 98), 1, "owner",
                                       std::numeric_limits<std::int64_t>::min())));
}

TEST(Notices, TheNewestTwoHundredAreKept) {
    Household h;
    auto& db = h.lib.db();
    const std::int64_t other = expect_ok(add_notice(db, 1, "k", "owner's", 1));
    std::int64_t first = 0;
    for (int i = 0; i < 201; ++i) {
        const auto id = expect_ok(add_notice(db, h.mo, "k", fmt::format("n{}", i), i));
        if (i == 0) first = id;
    }
    auto list = expect_ok(list_notices(db, h.mo));
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().body, "n200");
    EXPECT_EQ(list.back().body, "n1");
    EXPECT_EQ(expect_ok(list_notices(db, 1)).size(), 1u);

    EXPECT_EQ(expect_ok(mark_notices_seen(db, h.mo, {list[0].id, first, other, list[1].id}, 7)), 2);
    EXPECT_EQ(expect_ok(mark_notices_seen(db, h.mo, {list[0].id}, 9)), 0);
    EXPECT_EQ(expect_ok(list_notices(db, h.mo)).front().seen_at, 7);
    EXPECT_FALSE(expect_ok(list_notices(db, 1)).front().seen_at);
    EXPECT_FALSE(add_notice(db, 4242, "k", "b", 1));  // the foreign key refuses it
}

}  // namespace
}  // namespace vz::store

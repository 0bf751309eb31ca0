// Devices: adding, keys, removing and putting back, app passwords in the
// combined id space, Follow values and the tree of added devices.

#include "vz-store/devices.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/listeners.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::string key_of(int n) {
    return fmt::format("{:064x}", n);
}

std::int64_t add_member(Db& db, std::string name = "Mo") {
    PersonSpec s;
    s.name = std::move(name);
    s.created_at = 1;
    return expect_ok(add_person(db, s)).id;
}

TEST(Devices, KeysAreCheckedAndLowerCased) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto m = add_member(db);
    const std::string upper = "ABCDEF" + std::string(58, '0');
    auto d = expect_ok(insert_device(db, new_device_spec(m, upper, "", 10)));
    EXPECT_EQ(d.key, "abcdef" + std::string(58, '0'));
    EXPECT_EQ(d.label, "Mo’s device");
    EXPECT_EQ(d.uid.size(), 16u);
    EXPECT_TRUE(expect_ok(read_device_follow(db, d.id)));
    EXPECT_EQ(expect_ok(find_device_by_key(db, upper))->id, d.id);

    for (const std::string& bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
        auto r = insert_device(db, new_device_spec(m, bad, "x", 10));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "that is not a device key");
    }
    auto twice = insert_device(db, new_device_spec(m, upper, "x", 10));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "This device is already in this library.");
}

TEST(Devices, InsertRefusalsTable) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto m = add_member(db);
    struct Case {
        const char* what;
        NewDevice wanted;
        std::string_view text;
    };
    NewDevice window = shared_device_spec(key_of(1), std::nullopt, "w", 1);
    window.kind = DeviceKind::Window;
    NewDevice shared_with_person = shared_device_spec(key_of(2), std::nullopt, "s", 1);
    shared_with_person.user_id = m;
    NewDevice bare_shared = shared_device_spec(std::nullopt, std::nullopt, "s", 1);
    NewDevice caps = shared_device_spec(key_of(3), std::nullopt, "s", 1);
    caps.songs = "Play";
    NewDevice no_person = new_device_spec(0, key_of(4), "p", 1);
    no_person.user_id.reset();
    NewDevice no_key = new_device_spec(m, key_of(5), "p", 1);
    no_key.key.reset();
    NewDevice long_label = shared_device_spec(key_of(6), std::nullopt, std::string(101, 'l'), 1);
    const Case cases[] = {
        {"window", window, "the library’s own computer and its page are not added"},
        {"shared with a person", shared_with_person, "a shared device has no person of its own"},
        {"shared bare", bare_shared, "a shared device needs a key or a login"},
        {"songs in capitals", caps, "a songs limit is play, clean or hide, not Play"},
        {"personal without person", no_person, "a personal device needs its person"},
        {"personal without key", no_key, "a personal device needs its key"},
        {"personal of nobody", new_device_spec(77, key_of(7), "p", 1), "no user 77"},
        {"long label", long_label, "a device’s name is too long"},
    };
    for (const Case& c : cases) {
        auto r = insert_device(db, c.wanted);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.text) << c.what;
    }
    EXPECT_EQ(expect_ok(list_device_rows(db)).size(), 1u);  // the window alone
}

TEST(Devices, SharedDevicesTakeDefaults) {
    TestLibrary lib;
    auto& db = lib.db();
    auto login = expect_ok(
        insert_device(db, shared_device_spec(std::nullopt, std::string("$argon2id$x"), "  ", 1)));
    EXPECT_FALSE(login.key);
    EXPECT_EQ(login.label, "Shared device");
    EXPECT_EQ(login.songs, "play");
    EXPECT_FALSE(login.user_id);
    EXPECT_FALSE(expect_ok(read_device_follow(db, login.id)));
    EXPECT_FALSE(expect_ok(give_device_follow(db, login.id)));
    expect_ok(set_shared_songs(db, login.id, "hide"));
    EXPECT_EQ(expect_ok(read_device_row(db, login.id))->songs, "hide");
    auto wrong = set_shared_songs(db, 1, "hide");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "no shared device 1");
}

TEST(Devices, RemovingAndPuttingBackLostDevices) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto m = add_member(db);
    auto d = expect_ok(insert_device(db, new_device_spec(m, key_of(1), "Phone", 10)));
    auto own = remove_device(db, 1, false, 5);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().text(), "the library’s own computer cannot be removed");

    EXPECT_EQ(expect_ok(remove_device(db, d.id, false, 20)), std::vector<std::int64_t>{d.id});
    EXPECT_EQ(expect_ok(read_user_row(db, m))->removal_no, 1);
    EXPECT_TRUE(expect_ok(remove_device(db, d.id, false, 30)).empty());
    auto not_lost = restore_lost_device(db, d.id);
    ASSERT_FALSE(not_lost);
    EXPECT_EQ(not_lost.error().text(), "that device was not marked lost");
    EXPECT_EQ(expect_ok(remove_device(db, d.id, true, 40)), std::vector<std::int64_t>{d.id});
    EXPECT_TRUE(expect_ok(remove_device(db, d.id, true, 50)).empty());
    EXPECT_EQ(expect_ok(read_device_row(db, d.id))->removed_at, 20);

    auto taker = expect_ok(insert_device(db, new_device_spec(m, key_of(1), "New", 60)));
    auto taken = restore_lost_device(db, d.id);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), "This device is already in this library.");
    EXPECT_TRUE(expect_ok(read_device_row(db, d.id))->removed_lost);

    expect_ok(remove_device(db, taker.id, false, 70));
    const auto follow = expect_ok(read_device_follow(db, d.id));
    expect_ok(restore_lost_device(db, d.id));
    auto back = expect_ok(read_device_row(db, d.id));
    EXPECT_FALSE(back->removed_at);
    EXPECT_FALSE(back->removed_lost);
    EXPECT_EQ(expect_ok(give_device_follow(db, d.id)), follow);
}

TEST(Devices, RemovingADeviceClearsItsPicks) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto m = add_member(db);
    auto tv = expect_ok(insert_device(db, shared_device_spec(key_of(9), std::nullopt, "TV", 1)));
    expect_ok(add_to_pick_list(db, tv.id, m, std::nullopt, 1));
    expect_ok(choose_listener(db, tv.id, m, 2, std::nullopt));
    expect_ok(remove_device(db, tv.id, false, 3));
    EXPECT_FALSE(expect_ok(read_listener(db, tv.id)));
    EXPECT_TRUE(expect_ok(list_pick_list(db, tv.id)).empty());
}

TEST(Devices, AppPasswordsShareTheIdSpace) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto m = add_member(db);
    for (int i = 0; i < 5; ++i) expect_ok(add_app_password(db, m, fmt::format("pw{}", i), 1));
    const std::int64_t five = kAppPasswordIdBase + 5;
    EXPECT_EQ(kAppPasswordIdBase, 1'099'511'627'776);
    expect_ok(rename_device(db, five, " Sonic "));
    EXPECT_EQ(expect_ok(read_app_password(db, 5))->label, "Sonic");
    EXPECT_EQ(expect_ok(remove_device(db, five, false, 9)), std::vector<std::int64_t>{five});
    EXPECT_EQ(expect_ok(read_app_password(db, 5))->revoked_at, 9);
    EXPECT_EQ(expect_ok(read_user_row(db, m))->removal_no, 1);
    EXPECT_TRUE(expect_ok(remove_device(db, five, false, 10)).empty());
    auto missing = remove_device(db, kAppPasswordIdBase + 99, false, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no app password 99");
    auto no_device = rename_device(db, 4242, "x");
    ASSERT_FALSE(no_device);
    EXPECT_EQ(no_device.error().text(), "no device 4242");
    // The id just below 2^40 is a device id.
    auto below = rename_device(db, kAppPasswordIdBase - 1, "x");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().text(), fmt::format("no device {}", kAppPasswordIdBase - 1));
}

TEST(Devices, AddedTreeStopsAtSixtyFour) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_TRUE(expect_ok(list_devices_added_by(db, 1)).empty());
    std::int64_t by = 1;
    for (int i = 0; i < 70; ++i) {
        auto wanted = shared_device_spec(key_of(100 + i), std::nullopt, "d", 1000 - i);
        wanted.added_by_device = by;
        by = expect_ok(insert_device(db, wanted)).id;
    }
    auto tree = expect_ok(list_devices_added_by(db, 1));
    ASSERT_EQ(tree.size(), 64u);
    for (std::size_t i = 1; i < tree.size(); ++i) {
        EXPECT_LT(tree[i - 1].created_at, tree[i].created_at);
    }
    // A loop ends: the first device now says the last one added it.
    expect_ok(rows::exec(db, "UPDATE devices SET added_by_device = ?1 WHERE id = 2", {by}));
    EXPECT_EQ(expect_ok(list_devices_added_by(db, 2)).size(), 64u);
}

TEST(DeviceChecks, WordsAndKeys) {
    EXPECT_TRUE(is_songs_limit_word("hide"));
    EXPECT_FALSE(is_songs_limit_word("Play"));
    EXPECT_FALSE(is_songs_limit_word(" play"));
    EXPECT_TRUE(is_lower_hex64(std::string(64, 'a')));
    EXPECT_FALSE(is_lower_hex64(std::string(64, 'A')));
    EXPECT_FALSE(is_lower_hex64(std::string(63, 'a')));
    EXPECT_FALSE(is_lower_hex64(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace vz::store

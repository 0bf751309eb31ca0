// Settings routed to the library or to the asking device, the library id,
// generations, rule versions and row uids.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "vz-store/library_rows.h"
#include "vz-store/settings.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/uids.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

TEST(DeviceKeys, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"window.", true},
        {"window.zoom", true},
        {"window", false},
        {"Window.zoom", false},
        {"device.profile", true},
        {"playback.mpris", true},
        {"playback.latency", true},
        {"playback.leveling", true},
        {"playback.idle_close_s", true},
        {"playback.leveling.target", true},
        {"playback.leveling.targets", false},
        {"playback.levelin", false},
        {"device.profil", false},
        {"playback.crossfade", false},
        {"", false},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(is_device_key(key), want) << key;
}

class SettingsTest : public ::testing::Test {
  protected:
    std::int64_t window_id() { return expect_ok(find_window_device_id(lib.db())); }
    std::int64_t add_phone() {
        auto r = execute_statement(
            lib.db(),
            "INSERT INTO devices (uid, user_id, kind, key, label, created_at) VALUES "
            "('0123456789abcdef', (SELECT id FROM users WHERE kind = 'owner'), 'personal', ?1, "
            "'phone', 1)",
            {std::string(64, 'a')});
        EXPECT_TRUE(r) << r.error().text();
        return last_insert_id(lib.db());
    }
    std::optional<std::string> read(std::string_view key) {
        return expect_ok(lib.db().setting(key));
    }
    TestLibrary lib;
};

TEST_F(SettingsTest, LibraryKeysAreTheSameForEveryDevice) {
    EXPECT_EQ(read("playback.crossfade"), std::nullopt);
    expect_ok(write_setting(lib.db(), "playback.crossfade", "4"));
    expect_ok(write_setting(lib.db(), "playback.crossfade", "6"));
    EXPECT_EQ(read("playback.crossfade"), "6");
    const auto phone = add_phone();
    {
        AskingDeviceScope asking(phone);
        EXPECT_EQ(read("playback.crossfade"), "6");
    }
    auto rows = query_one(
        lib.db(), "SELECT count(*) FROM settings WHERE key = 'playback.crossfade'", {}, first_i64);
    EXPECT_EQ(*rows, 1);
}

TEST_F(SettingsTest, DeviceKeysGoToTheAskingDeviceElseTheWindow) {
    const auto phone = add_phone();
    expect_ok(write_setting(lib.db(), "playback.latency", "window-value"));
    {
        AskingDeviceScope asking(phone);
        EXPECT_EQ(asking_device(), phone);
        EXPECT_EQ(read("playback.latency"), std::nullopt);  // no fallback to the window's
        expect_ok(write_setting(lib.db(), "playback.latency", "phone-value"));
        EXPECT_EQ(read("playback.latency"), "phone-value");
        {
            AskingDeviceScope nested(std::nullopt);
            EXPECT_EQ(read("playback.latency"), "window-value");
        }
        EXPECT_EQ(asking_device(), phone);
    }
    EXPECT_EQ(asking_device(), std::nullopt);
    EXPECT_EQ(read("playback.latency"), "window-value");
    auto stored =
        query_one(lib.db(), "SELECT value FROM device_settings WHERE device_id = ?1 AND key = ?2",
                  {window_id(), "playback.latency"}, first_text);
    EXPECT_EQ(*stored, "window-value");
    auto library_row = query_one(
        lib.db(), "SELECT count(*) FROM settings WHERE key = 'playback.latency'", {}, first_i64);
    EXPECT_EQ(*library_row, 0);
}

TEST_F(SettingsTest, TheAskingDeviceIsPerThread) {
    const auto phone = add_phone();
    AskingDeviceScope asking(phone);
    std::optional<std::int64_t> seen = 99;
    std::thread([&] { seen = asking_device(); }).join();
    EXPECT_EQ(seen, std::nullopt);
}

TEST_F(SettingsTest, DeletingReportsWhetherARowWent) {
    EXPECT_FALSE(expect_ok(delete_setting(lib.db(), "x.y")));
    expect_ok(write_setting(lib.db(), "x.y", "1"));
    EXPECT_TRUE(expect_ok(delete_setting(lib.db(), "x.y")));
    EXPECT_EQ(read("x.y"), std::nullopt);
    expect_ok(write_setting(lib.db(), "window.zoom", "1.5"));
    EXPECT_TRUE(expect_ok(delete_setting(lib.db(), "window.zoom")));
    EXPECT_EQ(read("window.zoom"), std::nullopt);
}

TEST_F(SettingsTest, WithoutAWindowDeviceDeviceKeysAreRefused) {
    ASSERT_TRUE(execute_batch(
        lib.db(), "PRAGMA foreign_keys = 0; DELETE FROM devices WHERE kind = 'window';"));
    expect_ok(write_setting(lib.db(), "playback.crossfade", "1"));
    EXPECT_EQ(read("playback.crossfade"), "1");
    auto check = [](const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::Refused);
        EXPECT_EQ(e.text(), "the library has no device of its own");
    };
    auto r1 = lib.db().setting("window.zoom");
    ASSERT_FALSE(r1);
    check(r1.error());
    auto r2 = write_setting(lib.db(), "window.zoom", "2");
    ASSERT_FALSE(r2);
    check(r2.error());
    auto r3 = delete_setting(lib.db(), "window.zoom");
    ASSERT_FALSE(r3);
    check(r3.error());
}

TEST_F(SettingsTest, ADeviceThatIsGoneCannotTakeSettings) {
    AskingDeviceScope asking(424242);
    auto r = write_setting(lib.db(), "playback.mpris", "off");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(SettingsTest, RemovingADeviceRemovesItsSettings) {
    const auto phone = add_phone();
    {
        AskingDeviceScope asking(phone);
        expect_ok(write_setting(lib.db(), "window.zoom", "2"));
    }
    ASSERT_TRUE(execute_statement(lib.db(), "DELETE FROM devices WHERE id = ?1", {phone}));
    auto left = query_one(lib.db(), "SELECT count(*) FROM device_settings WHERE device_id = ?1",
                          {phone}, first_i64);
    EXPECT_EQ(*left, 0);
}

TEST_F(SettingsTest, TheLibraryIdIsMadeOnceAsAVersion4Uuid) {
    const std::string id = expect_ok(read_or_make_library_id(lib.db()));
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(expect_ok(read_or_make_library_id(lib.db())), id);
    auto other = lib.share();
    EXPECT_EQ(expect_ok(read_or_make_library_id(other)), id);
    EXPECT_EQ(read("library.id"), id);
}

TEST_F(SettingsTest, Generations) {
    ASSERT_TRUE(execute_batch(lib.db(),
                              "INSERT INTO generations (id, created_at, run_id, digest, entries) "
                              "VALUES (7, 1000, NULL, 'abc', 12);"));
    const auto g = expect_ok(load_generation(lib.db(), 7));
    EXPECT_EQ(g.id, 7);
    EXPECT_EQ(g.created_at, 1000);
    EXPECT_EQ(g.run_id, std::nullopt);
    EXPECT_EQ(g.digest, "abc");
    EXPECT_EQ(g.entries, 12);
    auto missing = load_generation(lib.db(), 8);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

TEST_F(SettingsTest, RuleVersions) {
    EXPECT_EQ(expect_ok(save_policy(lib.db(), "prefer-flac", "{\"a\":1}")), 1u);
    EXPECT_EQ(expect_ok(save_policy(lib.db(), "prefer-flac", "{\"a\":1}")), 1u);  // unchanged
    EXPECT_EQ(expect_ok(save_policy(lib.db(), "prefer-flac", "{\"a\":2}")), 2u);
    EXPECT_EQ(expect_ok(save_policy(lib.db(), "other", "{}")), 1u);
    // A removed rule comes back with a new number, even with its old body.
    ASSERT_TRUE(execute_batch(
        lib.db(), "INSERT INTO policy_removals (name, removed_at) VALUES ('prefer-flac', 5);"));
    EXPECT_EQ(expect_ok(save_policy(lib.db(), "prefer-flac", "{\"a\":2}")), 3u);
    auto removals = query_one(lib.db(), "SELECT count(*) FROM policy_removals", {}, first_i64);
    EXPECT_EQ(*removals, 0);
    auto versions = query_one(lib.db(), "SELECT count(*) FROM policies WHERE name = 'prefer-flac'",
                              {}, first_i64);
    EXPECT_EQ(*versions, 3);
}

TEST(Uids, UuidsFromDigits) {
    EXPECT_EQ(uuid_from_hex("0123456789abcdef0123456789abcdef"),
              "01234567-89ab-4def-8123-456789abcdef");
    EXPECT_EQ(uuid_from_hex("ffffffffffffffffaaaaaaaaaaaaaaaa"),
              "ffffffff-ffff-4fff-9aaa-aaaaaaaaaaaa");
    const std::pair<char, char> variants[] = {{'0', '8'}, {'1', '9'}, {'2', 'a'}, {'3', 'b'},
                                              {'c', 'b'}, {'d', '8'}, {'e', '9'}, {'f', 'a'}};
    for (const auto& [digit, want] : variants) {
        std::string h(32, '0');
        h[16] = digit;
        EXPECT_EQ(uuid_from_hex(h)[19], want) << digit;
    }
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(0xff);
    EXPECT_EQ(uuid_text(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    bytes.fill(0x00);
    EXPECT_EQ(uuid_text(bytes), "00000000-0000-4000-8000-000000000000");
}

TEST(Uids, FromSqlitesRandomBytes) {
    auto conn = Connection::open(":memory:");
    ASSERT_TRUE(conn);
    for (std::int64_t n : {8, 16}) {
        const auto hex = expect_ok(random_hex(*conn, n));
        EXPECT_TRUE(std::regex_match(hex, std::regex(fmt::format("[0-9a-f]{{{}}}", 2 * n)))) << hex;
    }
    EXPECT_NE(expect_ok(random_hex(*conn, 16)), expect_ok(random_hex(*conn, 16)));
    for (int i = 0; i < 20; ++i) {
        const auto uuid = expect_ok(new_uuid(*conn));
        ASSERT_EQ(uuid.size(), 36u);
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
    }
}

}  // namespace
}  // namespace vz::store

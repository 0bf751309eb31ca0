// Asks of locked devices and the lock switches.

#include "vz-store/asks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/devices.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

struct Phones {
    TestLibrary lib;
    std::int64_t a = 0, b = 0, tv = 0;
    Phones() {
        auto& db = lib.db();
        a = expect_ok(insert_device(db, new_device_spec(1, std::string(64, 'a'), "A", 1))).id;
        b = expect_ok(insert_device(db, new_device_spec(1, std::string(64, 'b'), "B", 1))).id;
        tv = expect_ok(
                 insert_device(db, shared_device_spec(std::string(64, 'c'), std::nullopt, "TV", 1)))
                 .id;
    }
};

TEST(DeviceAsks, TheSameAskWaitsOnce) {
    Phones p;
    auto& db = p.lib.db();
    auto first = expect_ok(add_device_ask(db, p.a, "lock", "", 10));
    auto second = expect_ok(add_device_ask(db, p.a, "lock", "", 11));
    EXPECT_TRUE(first.is_new);
    EXPECT_FALSE(second.is_new);
    EXPECT_EQ(first.id, second.id);

    const std::string long_detail(200, 'd');
    auto l = expect_ok(add_device_ask(db, p.a, "add_library", "  " + long_detail + " ", 12));
    EXPECT_EQ(expect_ok(read_device_ask_row(db, l.id))->detail, std::string(120, 'd'));
    EXPECT_EQ(expect_ok(add_device_ask(db, p.a, "add_library", long_detail, 13)).id, l.id);

    auto bad = add_device_ask(db, p.a, "Lock\n", "", 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "\"Lock\\n\" is not something a device can ask");
}

TEST(DeviceAsks, FiveWaitAtMostAndARefusalUndoesTheLapsing) {
    Phones p;
    auto& db = p.lib.db();
    const std::int64_t day = 86'400'000;
    auto old = expect_ok(add_device_ask(db, p.b, "reset", "", 0));
    const char* whats[] = {"lock", "unlock", "clean_on", "clean_off", "reset"};
    for (const char* w : whats) expect_ok(add_device_ask(db, p.a, w, "", day - 10));
    auto sixth = add_device_ask(db, p.a, "add_library", "x", day);
    ASSERT_FALSE(sixth);
    EXPECT_EQ(sixth.error().text(), "5 asks from this device are waiting already");
    EXPECT_EQ(expect_ok(read_device_ask_row(db, old.id))->state, "waiting");
    EXPECT_FALSE(expect_ok(add_device_ask(db, p.a, "lock", "", day)).is_new);
    EXPECT_TRUE(expect_ok(add_device_ask(db, p.b, "lock", "", day)).is_new);
    auto lapsed = expect_ok(read_device_ask_row(db, old.id));
    EXPECT_EQ(lapsed->state, "refused");
    EXPECT_EQ(lapsed->decided_how, "expired");
    EXPECT_FALSE(lapsed->decided_by);
}

TEST(DeviceAsks, LapseAfterADay) {
    Phones p;
    auto& db = p.lib.db();
    const std::int64_t t = 5'000;
    auto ask = expect_ok(add_device_ask(db, p.a, "unlock", "", t));
    EXPECT_EQ(expect_ok(list_waiting_device_asks(db, t + 86'399'999)).size(), 1u);
    EXPECT_TRUE(expect_ok(list_waiting_device_asks(db, t + 86'400'000)).empty());
    EXPECT_EQ(expect_ok(expire_device_asks(db, t + 86'400'000)), 1);
    EXPECT_EQ(expect_ok(expire_device_asks(db, t + 86'400'000)), 0);
    EXPECT_FALSE(expect_ok(decide_device_ask(db, ask.id, "allowed", 1, "pin", t + 86'400'001)));

    auto other = expect_ok(add_device_ask(db, p.a, "lock", "", t));
    EXPECT_FALSE(expect_ok(use_allowed_device_ask(db, other.id)));
    EXPECT_TRUE(expect_ok(decide_device_ask(db, other.id, "allowed", 1, "device", t + 1)));
    EXPECT_TRUE(expect_ok(use_allowed_device_ask(db, other.id)));
    EXPECT_FALSE(expect_ok(use_allowed_device_ask(db, other.id)));

    auto gone = expect_ok(add_device_ask(db, p.b, "lock", "", t));
    expect_ok(remove_device(db, p.b, false, t + 2));
    for (const auto& a : expect_ok(list_waiting_device_asks(db, t + 3))) EXPECT_NE(a.id, gone.id);
}

TEST(DeviceAsks, LockSwitches) {
    Phones p;
    auto& db = p.lib.db();
    expect_ok(set_device_locked(db, p.a, true));
    expect_ok(set_clean_here(db, p.a, true));
    expect_ok(set_locked_heard(db, p.a, 1));
    expect_ok(set_device_locked(db, p.a, false));
    auto d = expect_ok(read_device_row(db, p.a));
    EXPECT_FALSE(d->locked);
    EXPECT_FALSE(d->clean_here);
    EXPECT_EQ(expect_ok(read_locked_heard(db, p.a)), 0);
    expect_ok(set_device_locked(db, p.tv, true));
    expect_ok(set_clean_here(db, p.tv, true));
    d = expect_ok(read_device_row(db, p.tv));
    EXPECT_FALSE(d->locked);
    EXPECT_FALSE(d->clean_here);
    EXPECT_EQ(expect_ok(read_locked_heard(db, 4242)), 0);
    expect_ok(set_device_locked(db, 4242, true));
}

}  // namespace
}  // namespace vz::store

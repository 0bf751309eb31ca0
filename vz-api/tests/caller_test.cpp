// Resolving the caller: the default caller, this computer's own app over a
// fresh library, devices by key, door requests by id, app passwords, a shared
// computer with nobody chosen, a restored library, an unreadable access list.

#include "vz-api/caller.h"

#include <gtest/gtest.h>

#include "vz-api/access_check.h"
#include "vz-store/devices.h"
#include "vz-store/listeners.h"
#include "vz-store/people.h"
#include "vz-store/settings.h"
#include "vz-store/statement.h"
#include "vz-store/tests/fixture.h"

namespace vz::api {
namespace {

using store::testing::expect_ok;
using store::testing::TestLibrary;
namespace s = access::sentence;

constexpr std::int64_t kNow = 1'700'000'000'000;

access::DeviceKey key_of(char digit) {
    auto key = access::DeviceKey{};
    const int value = digit >= 'a' ? digit - 'a' + 10 : digit - '0';
    key.fill(static_cast<std::uint8_t>(value * 17));
    return key;
}

CallerContext context_of(store::Db& db) {
    CallerContext context;
    context.own_device_id = expect_ok(store::find_window_device_id(db));
    context.access_clock = kNow;
    context.mode = 1;
    return context;
}

std::string check_answer(const Caller& caller, std::string_view method) {
    auto passed = check_access(caller, method, json::JsonValue::object());
    if (passed) return "pass";
    return std::string(passed.error().wire_code()) + ": " + passed.error().message;
}

void run_sql(store::Db& db, std::string_view sql) {
    auto statement = store::prepare_single(db, sql);
    ASSERT_TRUE(statement.has_value()) << statement.error().text();
    auto done = store::execute_bound(*statement);
    ASSERT_TRUE(done.has_value()) << done.error().text();
}

std::int64_t add_listener(store::Db& db, std::string name) {
    store::PersonSpec wanted;
    wanted.name = std::move(name);
    wanted.created_at = kNow - 1000;
    return expect_ok(store::add_person(db, wanted)).id;
}

TEST(NewCaller, DefaultsOfEachConnection) {
    const std::pair<ConnectionKind, std::uint8_t> channels[] = {
        {ConnectionKind::App, 0},          {ConnectionKind::Page, 0},
        {ConnectionKind::DeviceKey, 1},    {ConnectionKind::DoorToken, 2},
        {ConnectionKind::DoorTokenAlt, 3}, {ConnectionKind::DoorDevice, 3},
        {ConnectionKind::AppPassword, 4}};
    for (const auto& [kind, channel] : channels) {
        const CallerConnection connection{.id = 42, .kind = kind, .explicit_wish = kWishClean};
        const Caller caller = new_caller(connection, 7);
        EXPECT_EQ(caller.channel, channel) << static_cast<int>(kind);
        EXPECT_EQ(caller.connection, connection);
        EXPECT_EQ(caller.settings_device, 42);
        EXPECT_EQ(caller.mode, 7);
        EXPECT_TRUE(caller.nobody_known);
        EXPECT_EQ(caller.person_id, 0);
        EXPECT_EQ(caller.level, kLevelNone);
        EXPECT_EQ(caller.decision.rights, std::vector<std::uint8_t>{0});
        ASSERT_TRUE(caller.decision.views.has_value());
        EXPECT_TRUE(caller.decision.views->empty());
        EXPECT_TRUE(caller.view_ids.empty());
        EXPECT_EQ(caller.explicit_songs, kExplicitHidden);
        EXPECT_TRUE(caller.explicit_filtered);
        EXPECT_TRUE(caller.unknown_explicit_hidden);
        EXPECT_TRUE(caller.not_owner);
        EXPECT_FALSE(caller.in_app);
        EXPECT_FALSE(caller.here);
        EXPECT_FALSE(caller.shared_device);
        EXPECT_FALSE(caller.refusal.has_value());
        EXPECT_EQ(caller.subject.tag, SubjectTag::UnknownDevice);
        EXPECT_TRUE(caller.person_unknown());
        EXPECT_FALSE(caller.must_choose_listener());
    }
}

TEST(NewCaller, SharedSettingWords) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"1", true},      {"on", true},   {"yes", true},
        {"true", true},        {" yes\t", true}, {"Yes", false}, {"enabled", false},
        {"", false},           {"0", false},     {"y es", false}};
    for (const auto& [value, on] : cases) {
        EXPECT_EQ(shared_setting_on(value), on) << value.value_or("(none)");
    }
}

TEST(ResolveCaller, ThisComputersAppOverAFreshLibraryIsTheOwner) {
    TestLibrary lib;
    auto& db = lib.db();
    const CallerContext context = context_of(db);
    const Caller caller = resolve_caller(db, context, CallerConnection::app());

    EXPECT_FALSE(caller.refusal.has_value());
    const auto owner = expect_ok(store::load_owner(db));
    EXPECT_EQ(caller.person_id, owner.id);
    EXPECT_EQ(caller.level, kLevelOwner);
    EXPECT_FALSE(caller.not_owner);
    EXPECT_EQ(caller.channel, kChannelHere);
    EXPECT_EQ(caller.subject.tag, SubjectTag::ThisComputer);
    EXPECT_TRUE(caller.here);
    EXPECT_TRUE(caller.in_app);
    EXPECT_TRUE(caller.app_itself);
    EXPECT_FALSE(caller.page);
    EXPECT_FALSE(caller.nobody_known);
    EXPECT_FALSE(caller.shared_device);
    EXPECT_FALSE(caller.restored);
    EXPECT_EQ(caller.decision.rights, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(caller.decision.views.has_value());  // the whole library
    const auto everything = expect_ok(store::find_everything_view_id(db));
    ASSERT_TRUE(everything.has_value());
    EXPECT_EQ(caller.view_ids, std::vector<std::int64_t>{*everything});
    EXPECT_EQ(caller.keep_view_ids, caller.view_ids);
    EXPECT_EQ(caller.settings_device, context.own_device_id);
    EXPECT_EQ(caller.device_id(), context.own_device_id);
    EXPECT_EQ(caller.explicit_songs, kExplicitAllowed);
    EXPECT_FALSE(caller.explicit_filtered);
    EXPECT_EQ(caller.mode, 1);

    // The desktop program may call every method of the table.
    for (const MethodRow& row : method_table()) {
        EXPECT_EQ(check_answer(caller, row.name), "pass") << row.name;
    }
}

TEST(ResolveCaller, PageOfThisComputerUsesItsOwnSettingsDevice) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto page = expect_ok(store::ensure_page_device(db, "page"));
    const Caller caller = resolve_caller(
        db, context_of(db), CallerConnection{.id = page.id, .kind = ConnectionKind::Page});
    EXPECT_TRUE(caller.page);
    EXPECT_TRUE(caller.here);
    EXPECT_FALSE(caller.app_itself);
    EXPECT_EQ(caller.settings_device, page.id);
    EXPECT_EQ(caller.level, kLevelOwner);
}

TEST(ResolveCaller, SharedComputerWithNobodyChosen) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(store::write_setting(db, "library.shared", " yes "));
    const Caller caller = resolve_caller(db, context_of(db), CallerConnection::app());
    EXPECT_FALSE(caller.refusal.has_value());
    EXPECT_TRUE(caller.nobody_known);
    EXPECT_TRUE(caller.shared_device);
    EXPECT_TRUE(caller.must_choose_listener());
    EXPECT_EQ(check_answer(caller, "status"), "pass");
    EXPECT_EQ(check_answer(caller, "listener.choose"), "pass");
    EXPECT_EQ(check_answer(caller, "albums"), "CHOOSE_LISTENER: Choose who’s listening first.");

    // "Yes" with a capital does not count: the owner again.
    expect_ok(store::write_setting(db, "library.shared", "Yes"));
    const Caller owner = resolve_caller(db, context_of(db), CallerConnection::app());
    EXPECT_EQ(owner.level, kLevelOwner);
    EXPECT_EQ(check_answer(owner, "albums"), "pass");
}

TEST(ResolveCaller, SharedComputerWithAListenerChosen) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const CallerContext context = context_of(db);
    expect_ok(store::write_setting(db, "library.shared", "1"));
    ASSERT_TRUE(expect_ok(store::add_to_pick_list(db, context.own_device_id, mo, {}, kNow)));
    expect_ok(store::choose_listener(db, context.own_device_id, mo, kNow - 60'000, {}));
    const Caller caller = resolve_caller(db, context, CallerConnection::app());
    EXPECT_FALSE(caller.refusal.has_value());
    EXPECT_EQ(caller.person_id, mo);
    EXPECT_EQ(caller.level, kLevelListener);
    EXPECT_TRUE(caller.shared_device);
    EXPECT_FALSE(caller.must_choose_listener());
    EXPECT_EQ(check_answer(caller, "albums"), "pass");
    EXPECT_EQ(check_answer(caller, "review.left"),
              "channel: This device can listen only; changes are made from your own phone or "
              "computer.");
}

TEST(ResolveCaller, AnUnreadableAccessListGivesNobody) {
    TestLibrary lib;
    auto& db = lib.db();
    const CallerContext context = context_of(db);
    run_sql(db, "PRAGMA ignore_check_constraints = 1");
    run_sql(db, "UPDATE devices SET kind = 'local' WHERE id = 1");
    const CallerConnection connection{.id = 0, .kind = ConnectionKind::App};
    const Caller caller = resolve_caller(db, context, connection);
    EXPECT_TRUE(caller.nobody_known);
    EXPECT_FALSE(caller.in_app);
    EXPECT_FALSE(caller.refusal.has_value());
    EXPECT_EQ(caller.mode, 1);
    EXPECT_EQ(check_answer(caller, "status"), "pass");
    EXPECT_EQ(check_answer(caller, "albums"),
              "NOBODY: Who’s using this can’t be told right now, so nothing but the basics is "
              "open. Try again in a moment.");
    EXPECT_EQ(check_answer(caller, "listener.manage"),
              "channel: That can’t be done over this connection; use our app.");
}

TEST(ResolveCaller, UnreadableSettingGivesNobodyToo) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto rows = store::load_access_list(db);
    const store::StoreResult<std::optional<std::string>> failed =
        std::unexpected(store::StoreError::corrupt("settings"));
    const Caller caller =
        resolve_caller_from(rows, failed, context_of(db), CallerConnection::app());
    EXPECT_TRUE(caller.nobody_known);
    EXPECT_EQ(caller.decision.rights, std::vector<std::uint8_t>{0});
}

TEST(ResolveCaller, DeviceByItsKey) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const auto phone = expect_ok(
        store::insert_device(db, store::new_device_spec(mo, std::string(64, 'c'), "P", 1)));
    const CallerContext context = context_of(db);

    const Caller caller = resolve_caller(
        db, context,
        CallerConnection{.id = 999, .kind = ConnectionKind::DeviceKey, .key = key_of('c')});
    EXPECT_FALSE(caller.refusal.has_value());
    EXPECT_EQ(caller.person_id, mo);
    EXPECT_EQ(caller.device_id(), phone.id);
    EXPECT_EQ(caller.connection.id, phone.id);  // replaced by the device found
    EXPECT_EQ(caller.channel, kChannelKeyed);
    EXPECT_EQ(caller.subject, (Subject{SubjectTag::Device, phone.id, 0}));
    EXPECT_TRUE(caller.in_app);
    EXPECT_FALSE(caller.here);
    EXPECT_EQ(caller.settings_device, phone.id);
    EXPECT_EQ(caller.mode, 2);
    EXPECT_EQ(check_answer(caller, "browse.items"), "pass");
    EXPECT_EQ(check_answer(caller, "outbox.apply"), "pass");
    EXPECT_EQ(check_answer(caller, "people.list"),
              "level: Only the library’s owner or an administrator can do that.");

    // A key of no device: refused as unknown, for every method.
    const Caller stranger = resolve_caller(
        db, context, CallerConnection{.kind = ConnectionKind::DeviceKey, .key = key_of('d')});
    ASSERT_TRUE(stranger.refusal.has_value());
    EXPECT_EQ(stranger.subject.tag, SubjectTag::UnknownDevice);
    EXPECT_EQ(stranger.channel, kChannelKeyed);
    EXPECT_EQ(check_answer(stranger, "status"), "nobody: This device isn’t let into this library.");
    // No key at all: the same.
    const Caller keyless =
        resolve_caller(db, context, CallerConnection{.kind = ConnectionKind::DeviceKey});
    EXPECT_EQ(keyless.subject.tag, SubjectTag::UnknownDevice);
    EXPECT_EQ(check_answer(keyless, "status"), "nobody: This device isn’t let into this library.");
}

TEST(ResolveCaller, SameKeyRemovedThenLiveUsesTheLiveDevice) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const std::string key(64, 'a');
    const auto first = expect_ok(store::insert_device(db, store::new_device_spec(mo, key, "P", 1)));
    expect_ok(store::remove_device(db, first.id, false, 2));
    const CallerContext context = context_of(db);
    const CallerConnection connection{.kind = ConnectionKind::DeviceKey, .key = key_of('a')};

    const Caller removed = resolve_caller(db, context, connection);
    EXPECT_EQ(removed.subject, (Subject{SubjectTag::Device, first.id, 0}));
    EXPECT_EQ(check_answer(removed, "status"),
              "removed: This device was removed from this library.");
    auto answer = check_access(removed, "status", json::JsonValue::object());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, ErrorCode::CantComeIn);

    const auto second =
        expect_ok(store::insert_device(db, store::new_device_spec(mo, key, "Q", 3)));
    const Caller live = resolve_caller(db, context, connection);
    EXPECT_EQ(live.subject, (Subject{SubjectTag::Device, second.id, 0}));
    EXPECT_FALSE(live.refusal.has_value());
    EXPECT_EQ(live.person_id, mo);
}

TEST(ResolveCaller, DoorRequestsByDeviceId) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const auto phone = expect_ok(
        store::insert_device(db, store::new_device_spec(mo, std::string(64, 'b'), "P", 1)));
    const CallerContext context = context_of(db);

    // The window device's id is this computer, whatever key comes with it.
    const Caller window = resolve_caller(
        db, context,
        CallerConnection{
            .id = context.own_device_id, .kind = ConnectionKind::DoorDevice, .key = key_of('e')});
    EXPECT_EQ(window.channel, kChannelHere);
    EXPECT_EQ(window.subject.tag, SubjectTag::ThisComputer);
    EXPECT_EQ(window.level, kLevelOwner);
    EXPECT_EQ(window.mode, 2);

    struct Case {
        std::optional<access::DeviceKey> key;
        SubjectTag tag;
        std::uint8_t channel;
        std::string status_answer;
        std::string browse_answer;
    };
    const Case cases[] = {
        {std::nullopt, SubjectTag::DeviceUnproved, kChannelDoorUnproved, "pass", "pass"},
        {key_of('b'), SubjectTag::Device, kChannelKeyed, "pass", "pass"},
        {key_of('f'), SubjectTag::UnknownDevice, kChannelKeyed,
         "nobody: This device isn’t let into this library.",
         "nobody: This device isn’t let into this library."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tag));
        const Caller caller = resolve_caller(
            db, context,
            CallerConnection{.id = phone.id, .kind = ConnectionKind::DoorDevice, .key = c.key});
        EXPECT_EQ(caller.subject.tag, c.tag);
        EXPECT_EQ(caller.channel, c.channel);
        EXPECT_EQ(check_answer(caller, "status"), c.status_answer);
        EXPECT_EQ(check_answer(caller, "browse.items"), c.browse_answer);
    }
    // Without proof of its key a device may only listen.
    const Caller unproved = resolve_caller(
        db, context, CallerConnection{.id = phone.id, .kind = ConnectionKind::DoorDevice});
    EXPECT_TRUE(unproved.listen_only());
    EXPECT_FALSE(unproved.in_app);
}

TEST(ResolveCaller, DeviceNamedByItsTokenAtTheDoor) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const auto phone = expect_ok(
        store::insert_device(db, store::new_device_spec(mo, std::string(64, 'c'), "P", 1)));
    const CallerContext context = context_of(db);
    const std::pair<ConnectionKind, std::uint8_t> cases[] = {
        {ConnectionKind::DoorToken, kChannelDoor},
        {ConnectionKind::DoorTokenAlt, kChannelDoorUnproved}};
    for (const auto& [kind, channel] : cases) {
        const Caller caller =
            resolve_caller(db, context, CallerConnection{.id = phone.id, .kind = kind});
        EXPECT_EQ(caller.subject, (Subject{SubjectTag::Device, phone.id, 0}));
        EXPECT_EQ(caller.channel, channel);
        EXPECT_FALSE(caller.in_app);
        EXPECT_EQ(caller.mode, 2);
        // Whether the rules let a personal device in over the door is theirs
        // to say; an app-only method is refused either way.
        EXPECT_NE(check_answer(caller, "outbox.apply"), "pass");
    }
}

TEST(ResolveCaller, AppPasswordCaller) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    const auto password = expect_ok(store::add_app_password(db, mo, "phone player", kNow));
    const Caller caller =
        resolve_caller(db, context_of(db),
                       CallerConnection{.id = password.id, .kind = ConnectionKind::AppPassword});
    EXPECT_FALSE(caller.refusal.has_value());
    EXPECT_EQ(caller.person_id, mo);
    EXPECT_EQ(caller.channel, kChannelAppPassword);
    EXPECT_EQ(caller.subject,
              (Subject{SubjectTag::AppPassword, password.id + access::kAppPasswordIdBase, 0}));
    EXPECT_EQ(caller.settings_device, -1);
    EXPECT_FALSE(caller.in_app);
    EXPECT_EQ(check_answer(caller, "search"), "pass");
    EXPECT_EQ(check_answer(caller, "copies.play"),
              "channel: That can’t be done over this connection; use our app.");
}

TEST(ResolveCaller, RestoredLibrary) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::int64_t mo = add_listener(db, "Mo");
    expect_ok(store::insert_device(db, store::new_device_spec(mo, std::string(64, 'c'), "P", 1)));
    expect_ok(store::write_setting(db, store::kRestoredAtKey, "1"));
    const CallerContext context = context_of(db);

    const Caller here = resolve_caller(db, context, CallerConnection::app());
    EXPECT_TRUE(here.restored);
    EXPECT_FALSE(here.refusal.has_value());
    EXPECT_EQ(check_answer(here, "library.identity"), "pass");
    EXPECT_EQ(check_answer(here, "people.remove"), "pass");
    EXPECT_EQ(check_answer(here, "browse.items"),
              "closed: This library was restored from a backup and is waiting for its owner to "
              "check it at its computer.");

    const Caller phone = resolve_caller(
        db, context, CallerConnection{.kind = ConnectionKind::DeviceKey, .key = key_of('c')});
    ASSERT_TRUE(phone.refusal.has_value());
    EXPECT_TRUE(phone.restored);
    EXPECT_EQ(check_answer(phone, "library.identity"),
              "closed: This library was restored from a backup and is waiting for its owner to "
              "check it at its computer.");
}

TEST(ResolveCaller, ViewsOfAPersonWhoHearsPartOfTheLibrary) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto view = expect_ok(store::create_view(db, "Kids", {}, std::nullopt));
    store::PersonSpec wanted;
    wanted.name = "Kid";
    wanted.views = std::vector<std::int64_t>{view.id};
    const std::int64_t kid = expect_ok(store::add_person(db, wanted)).id;
    expect_ok(store::insert_device(db, store::new_device_spec(kid, std::string(64, '9'), "P", 1)));

    const Caller caller =
        resolve_caller(db, context_of(db),
                       CallerConnection{.kind = ConnectionKind::DeviceKey, .key = key_of('9')});
    ASSERT_FALSE(caller.refusal.has_value());
    ASSERT_TRUE(caller.decision.views.has_value());
    EXPECT_EQ(*caller.decision.views, std::vector<std::int64_t>{view.id});
    EXPECT_EQ(caller.view_ids, std::vector<std::int64_t>{view.id});
    EXPECT_TRUE(caller.keep_view_ids.empty());  // no keeping copies without level 2
}

TEST(ResolveCaller, ExplicitHandlingOfTheConnectionAndThePerson) {
    TestLibrary lib;
    auto& db = lib.db();
    store::PersonSpec wanted;
    wanted.name = "Teen";
    wanted.explicit_songs = store::SongFilter::Hidden;
    const std::int64_t teen = expect_ok(store::add_person(db, wanted)).id;
    expect_ok(store::insert_device(db, store::new_device_spec(teen, std::string(64, '7'), "P", 1)));
    const std::int64_t mo = add_listener(db, "Mo");
    expect_ok(store::insert_device(db, store::new_device_spec(mo, std::string(64, '8'), "P", 1)));
    const CallerContext context = context_of(db);

    const Caller hidden = resolve_caller(
        db, context, CallerConnection{.kind = ConnectionKind::DeviceKey, .key = key_of('7')});
    EXPECT_EQ(hidden.explicit_songs, kExplicitHidden);
    EXPECT_TRUE(hidden.explicit_filtered);
    EXPECT_TRUE(hidden.unknown_explicit_hidden);  // their own switch is not "allowed"

    const Caller clean = resolve_caller(
        db, context,
        CallerConnection{
            .kind = ConnectionKind::DeviceKey, .explicit_wish = kWishClean, .key = key_of('8')});
    EXPECT_EQ(clean.explicit_songs, kExplicitClean);
    EXPECT_TRUE(clean.explicit_filtered);
    EXPECT_FALSE(clean.unknown_explicit_hidden);  // their own switch is "allowed"

    const Caller plain = resolve_caller(
        db, context, CallerConnection{.kind = ConnectionKind::DeviceKey, .key = key_of('8')});
    EXPECT_EQ(plain.explicit_songs, kExplicitAllowed);
    EXPECT_FALSE(plain.explicit_filtered);
}

TEST(ResolveCaller, ManagerAtThisComputerCountsForFiveMinutes) {
    TestLibrary lib;
    auto& db = lib.db();
    store::PersonSpec wanted;
    wanted.name = "Admin";
    const std::int64_t admin = expect_ok(store::add_person(db, wanted)).id;
    store::PersonChanges promote;
    promote.level = store::PersonLevel::Administrator;
    expect_ok(store::update_person(db, admin, promote));
    expect_ok(store::write_setting(db, "library.shared", "1"));
    CallerContext context = context_of(db);
    context.pin_epochs = std::vector<std::pair<std::int64_t, std::int64_t>>{{admin, 3}};

    struct Case {
        std::int64_t since_ago_ms;
        bool counts;
    };
    for (const Case& c : {Case{0, true}, Case{299'999, true}, Case{300'000, false}}) {
        context.manager = ManagerState{admin, kNow - c.since_ago_ms};
        const Caller caller = resolve_caller(db, context, CallerConnection::app());
        EXPECT_EQ(caller.subject,
                  (Subject{SubjectTag::ThisComputerManager, admin, kNow - c.since_ago_ms}));
        EXPECT_EQ(caller.person_id, c.counts ? admin : 0) << c.since_ago_ms;
        EXPECT_EQ(caller.must_choose_listener(), !c.counts) << c.since_ago_ms;
    }
    // Without a PIN (or with the access secrets unreadable) manager mode does not hold.
    context.manager = ManagerState{admin, kNow};
    context.pin_epochs.reset();
    EXPECT_EQ(resolve_caller(db, context, CallerConnection::app()).person_id, 0);
}

}  // namespace
}  // namespace vz::api

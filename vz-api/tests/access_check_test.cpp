// The access check over the method table: each level and flag, the guest
// list, a restored library, a shared device with nobody chosen, stored
// refusals; exact sentences, reasons and codes.

#include "vz-api/access_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::api {
namespace {

using json::JsonValue;
namespace s = access::sentence;

// A caller let in by the access rules.
struct Who {
    std::uint8_t channel = kChannelHere;
    std::uint8_t path = kPathHere;
    std::vector<std::uint8_t> rights{0, 1, 2, 3, 4, 5, 6};
    std::uint8_t level = kLevelOwner;
    bool person = true;
    bool guest = false;
    bool listen_only = false;
    bool restored = false;
};

Caller make(const Who& who) {
    Caller caller = new_caller(CallerConnection::app(), 0);
    caller.decision.rights = who.rights;
    caller.decision.level = who.level;
    caller.decision.path = who.path;
    caller.decision.guest = who.guest;
    caller.decision.listen_only = who.listen_only;
    if (who.person) {
        caller.decision.person = 7;
        caller.person_id = 7;
    }
    caller.channel = who.channel;
    caller.here = who.channel == kChannelHere;
    caller.in_app = who.channel < kChannelDoor;
    caller.shared_device = who.path == kPathSharedDevice;
    caller.nobody_known = !who.person;
    caller.restored = who.restored;
    return caller;
}

Caller owner_here() {
    return make({});
}
Caller listener_here() {
    return make({.rights = {0, 1, 3}, .level = kLevelListener});
}
Caller owner_phone() {
    return make({.channel = kChannelKeyed, .path = kPathOwnDevice, .rights = {0, 1, 2, 3, 4, 5}});
}
Caller listener_on_shared_device() {
    return make({.channel = kChannelDoor,
                 .path = kPathSharedDevice,
                 .rights = {0, 1, 3},
                 .level = kLevelListener});
}
Caller nobody_on_shared_device() {
    return make({.channel = kChannelDoor,
                 .path = kPathSharedDevice,
                 .rights = {0},
                 .level = kLevelNone,
                 .person = false});
}
Caller guest_here() {
    return make({.rights = {0, 1, 3}, .level = kLevelListener, .guest = true});
}
Caller app_password_listener() {
    return make({.channel = kChannelAppPassword,
                 .path = kPathAppPassword,
                 .rights = {0, 1},
                 .level = kLevelListener});
}
Caller door_owner() {
    return make({.channel = kChannelDoor, .path = kPathOwnDevice, .rights = {0, 1, 2, 3, 4, 5}});
}
Caller nothing_shared() {
    return make(
        {.channel = kChannelKeyed, .path = kPathOwnDevice, .rights = {0}, .level = kLevelListener});
}

struct Expect {
    std::optional<std::string> message{};  // none: the call passes
    std::optional<std::string_view> reason{};
    ErrorCode code = ErrorCode::Refused;
};

Expect pass() {
    return {};
}
Expect refusal(std::string_view sentence, std::optional<std::string_view> reason,
               ErrorCode code = ErrorCode::Refused) {
    return {std::string(sentence), reason, code};
}

void expect_check(const Caller& caller, std::string_view method, const JsonValue& params,
                  const Expect& want) {
    SCOPED_TRACE(std::string(method));
    auto got = check_access(caller, method, params);
    if (!want.message) {
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ((*got)->name, method);
        return;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, *want.message);
    EXPECT_EQ(got.error().reason, want.reason);
    EXPECT_EQ(got.error().code, want.code);
}

void expect_check(const Caller& caller, std::string_view method, const Expect& want) {
    expect_check(caller, method, JsonValue::object(), want);
}

TEST(AccessCheck, StoredRefusalBeatsEveryMethod) {
    Caller removed = new_caller({.kind = ConnectionKind::DeviceKey}, 2);
    removed.refusal = access::Refusal{s::kDeviceRemoved, access::RefusalReason::Removed};
    for (std::string_view method : {"status", "library.identity", "no.such.method"}) {
        expect_check(removed, method, refusal(s::kDeviceRemoved, "removed", ErrorCode::CantComeIn));
    }
    Caller closed = new_caller({.kind = ConnectionKind::DoorToken}, 2);
    closed.refusal = access::Refusal{s::kRestored, access::RefusalReason::Closed};
    expect_check(closed, "library.identity", refusal(s::kRestored, "closed"));
}

TEST(AccessCheck, NameOutsideTheTable) {
    for (std::string_view name : {"nope", "Status", "status ", "", "player.", "people.list."}) {
        expect_check(owner_here(), name, refusal("no method " + std::string(name), std::nullopt));
    }
}

TEST(AccessCheck, EachLevelRefusedWithItsSentence) {
    // One caller per missing level, each holding every other level it may.
    expect_check(nothing_shared(), "browse.items",
                 refusal(s::kNothingShared, "nothing_shared", ErrorCode::NothingShared));
    expect_check(listener_here(), "copies.plan", refusal(s::kNoKeepingCopies, "level"));
    expect_check(make({.channel = kChannelKeyed,
                       .path = kPathOwnDevice,
                       .rights = {0, 1, 2},
                       .level = kLevelListener}),
                 "player.play", refusal(s::kNoPlayHere, "level"));
    expect_check(listener_here(), "review.left", refusal(s::kNoSortEdit, "level"));
    expect_check(listener_here(), "people.update", refusal(s::kOwnerOrAdmin, "level"));
    expect_check(owner_phone(), "materialize.run", refusal(s::kChangeFilesHere, "local_only"));
}

TEST(AccessCheck, HeldLevelsPass) {
    for (std::string_view method : {"status", "browse.items", "copies.plan", "player.play",
                                    "review.left", "people.update", "materialize.run"}) {
        expect_check(owner_here(), method, pass());
    }
    for (std::string_view method : {"copies.plan", "review.left", "people.update"}) {
        expect_check(owner_phone(), method, pass());
    }
}

TEST(AccessCheck, ListenOnlyDevicesGetTheListenOnlySentenceForChanges) {
    const Expect listen_only = refusal(s::kListenOnly, "channel");
    expect_check(listener_on_shared_device(), "review.left", listen_only);
    expect_check(listener_on_shared_device(), "people.list", listen_only);
    expect_check(app_password_listener(), "policy.save", listen_only);
    Caller unproved = make({.channel = kChannelDoorUnproved,
                            .path = kPathOwnDevice,
                            .rights = {0, 1},
                            .level = kLevelOwner,
                            .listen_only = true});
    expect_check(unproved, "review.left", listen_only);
    // Other levels keep their own sentences on those devices.
    expect_check(listener_on_shared_device(), "materialize.run",
                 refusal(s::kChangeFilesHere, "local_only"));
    expect_check(app_password_listener(), "player.play", refusal(s::kNoPlayHere, "level"));
}

TEST(AccessCheck, AppOnlyMethodsNeedOurApp) {
    const Expect use_app = refusal(s::kUseOurApp, "channel");
    expect_check(door_owner(), "listener.manage", use_app);
    expect_check(door_owner(), "outbox.apply", use_app);
    expect_check(app_password_listener(), "copies.play", use_app);
    Caller unproved = door_owner();
    unproved.channel = kChannelDoorUnproved;
    expect_check(unproved, "devices.add", use_app);
    // Over our own app's channels they pass.
    expect_check(owner_here(), "listener.manage", pass());
    expect_check(owner_phone(), "outbox.apply", pass());
    // Methods open to any connection pass at the door.
    expect_check(door_owner(), "browse.items", pass());
    expect_check(app_password_listener(), "search", pass());
}

TEST(AccessCheck, NobodyChosenOnASharedDevice) {
    expect_check(nobody_on_shared_device(), "status", pass());
    expect_check(nobody_on_shared_device(), "listener.choose", pass());
    expect_check(nobody_on_shared_device(), "browse.items",
                 refusal(kChooseListenerFirst, std::nullopt, ErrorCode::ChooseListener));
    expect_check(nobody_on_shared_device(), "people.update",
                 refusal(kChooseListenerFirst, std::nullopt, ErrorCode::ChooseListener));
}

TEST(AccessCheck, UnreadableAccessListOpensOnlyTheBasics) {
    const Caller nobody = new_caller(CallerConnection::app(), 0);
    expect_check(nobody, "status", pass());
    expect_check(nobody, "settings", pass());
    expect_check(nobody, "albums", refusal(kNobodyBasicsOnly, std::nullopt, ErrorCode::Nobody));
    expect_check(nobody, "materialize.run",
                 refusal(kNobodyBasicsOnly, std::nullopt, ErrorCode::Nobody));
    expect_check(nobody, "listener.manage", refusal(s::kUseOurApp, "channel"));
}

TEST(AccessCheck, GuestListOnly) {
    expect_check(guest_here(), "search", pass());
    expect_check(guest_here(), "player.play", pass());
    expect_check(guest_here(), "playlists.create", pass());
    const Expect guest_refusal = refusal(s::kGuestListensOnly, "level");
    expect_check(guest_here(), "search.lyrics", guest_refusal);
    expect_check(guest_here(), "settings", guest_refusal);
    expect_check(guest_here(), "playlists.import", guest_refusal);
    expect_check(guest_here(), "player.sound78", guest_refusal);
    // A level the guest does not hold is refused by its level first.
    expect_check(guest_here(), "copies.plan", refusal(s::kNoKeepingCopies, "level"));
}

TEST(AccessCheck, RestoredLibraryAtThisComputer) {
    Caller owner = make({.restored = true});
    expect_check(owner, "library.identity", pass());
    expect_check(owner, "people.remove", pass());
    expect_check(owner, "library.open_restored", pass());
    expect_check(owner, "browse.items", refusal(s::kRestored, "closed"));
    expect_check(owner, "status", refusal(s::kRestored, "closed"));
    Caller listener = make({.rights = {0, 1, 3}, .level = kLevelListener, .restored = true});
    expect_check(listener, "people.remove", refusal(s::kOwnerOrAdmin, "level"));
    // The restored check comes before nobody known.
    Caller nobody = nobody_on_shared_device();
    nobody.restored = true;
    expect_check(nobody, "browse.items", refusal(s::kRestored, "closed"));
}

TEST(AccessCheck, SettingsSetOfALibraryKeyNeedsLevelFive) {
    const Expect owner_only = refusal(s::kOwnerOrAdmin, "level");
    struct Case {
        JsonValue params;
        bool listener_passes;
    };
    auto with_key = [](JsonValue key) {
        JsonValue params = JsonValue::object();
        params.set("key", std::move(key));
        params.set("value", "1");
        return params;
    };
    const Case cases[] = {
        {with_key("window.glass"), true},
        {with_key("playback.mpris"), true},
        {with_key("jobs.workers"), false},
        {with_key("Window.glass"), false},
        {with_key(5), false},
        {with_key(nullptr), false},
        {JsonValue::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json::json_value_to_string(c.params));
        expect_check(listener_here(), "settings.set", c.params,
                     c.listener_passes ? pass() : owner_only);
        expect_check(owner_here(), "settings.set", c.params, pass());
    }
    expect_check(listener_on_shared_device(), "settings.set", with_key("jobs.workers"),
                 refusal(s::kListenOnly, "channel"));
}

// How many of the table's methods each caller may call, from the group
// counts: 13 + 20 at level 0, 90 + 15 at 1, 1 at 2, 16 at 3, 77 at 4, 64
// at 5, 28 at 6 (open + app-only), and the 80 of the guest list. Without
// level 5, "settings.set" with no key is refused too.
TEST(AccessCheck, CallersOverTheWholeTable) {
    struct Case {
        const char* who;
        Caller caller;
        int passes;
    };
    Caller guest_phone = guest_here();
    guest_phone.channel = kChannelKeyed;
    const Case cases[] = {
        {"owner here", owner_here(), 324},
        {"owner's phone", owner_phone(), 324 - 28},
        {"owner at the door", door_owner(), 13 + 90 + 16},
        {"listener here", listener_here(), 13 + 20 + 90 + 15 + 16 - 1},
        {"nobody known", new_caller(CallerConnection::app(), 0), 13 - 1},
        {"nobody chosen on a shared device", nobody_on_shared_device(), 13 - 1},
        {"guest", guest_here(), 80},
        {"guest on a phone", guest_phone, 80},
        {"app password", app_password_listener(), 13 + 90 - 1},
        {"nothing shared", nothing_shared(), 13 + 20 - 1},
    };
    for (const Case& c : cases) {
        int passes = 0;
        for (const MethodRow& row : method_table()) {
            if (check_access(c.caller, row.name, json::JsonValue::object())) ++passes;
        }
        EXPECT_EQ(passes, c.passes) << c.who;
    }
}

TEST(AccessCheck, RefusalReasonsMapToCodes) {
    using R = access::RefusalReason;
    const std::pair<R, ErrorCode> cases[] = {
        {R::Nobody, ErrorCode::Nobody},    {R::Removed, ErrorCode::CantComeIn},
        {R::Ended, ErrorCode::Ended},      {R::NothingShared, ErrorCode::NothingShared},
        {R::Closed, ErrorCode::Refused},   {R::Channel, ErrorCode::Refused},
        {R::Level, ErrorCode::Refused},    {R::LocalOnly, ErrorCode::Refused},
        {R::NeedsPin, ErrorCode::Refused}, {R::NotOnList, ErrorCode::Refused},
    };
    for (const auto& [reason, code] : cases) {
        ApiError error = api_error_from_refusal(access::Refusal{s::kAccessEnded, reason});
        EXPECT_EQ(error.code, code) << access::reason_key(reason);
        EXPECT_EQ(error.message, s::kAccessEnded);
        EXPECT_EQ(error.reason, access::reason_key(reason));
        EXPECT_EQ(error.wire_code(), access::reason_key(reason));
    }
}

TEST(AccessCheck, RowVariantSkipsTheLookUp) {
    const MethodRow* row = find_method("people.update");
    ASSERT_NE(row, nullptr);
    auto passed = check_access_row(owner_here(), *row, JsonValue::object());
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(*passed, row);
    auto refused_here = check_access_row(listener_here(), *row, JsonValue::object());
    ASSERT_FALSE(refused_here.has_value());
    EXPECT_EQ(refused_here.error().message, s::kOwnerOrAdmin);
}

}  // namespace
}  // namespace vz::api

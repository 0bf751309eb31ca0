#include "vz-access/rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace vz::access {

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << "Refusal{\"" << refusal.sentence << "\", " << reason_key(refusal.reason) << "}";
}

namespace {

namespace s = sentence;
using R = RefusalReason;
using K = AccessAction::Kind;

constexpr std::int64_t kNow = 1'700'000'000'000;

// People of the household.
constexpr std::int64_t kOwner = 1;
constexpr std::int64_t kAdmin = 2;   // administrator; hears views 10 and 11
constexpr std::int64_t kLou = 3;     // listener; hears view 10; own devices off
constexpr std::int64_t kKim = 4;     // listener; hears everything; own devices on
constexpr std::int64_t kGuest = 5;   // the Guest, turned on
constexpr std::int64_t kGone = 6;    // removed
constexpr std::int64_t kEnded = 7;   // end date passed
constexpr std::int64_t kAdmin2 = 8;  // a second administrator
constexpr std::int64_t kMissing = 99;

// Devices.
constexpr std::int64_t kWindow = 100;  // the own computer: pick list Lou, Kim
constexpr std::int64_t kShared = 101;  // a shared device: pick list Lou, Kim
constexpr std::int64_t kOwnerPhone = 200;
constexpr std::int64_t kAdminPhone = 201;
constexpr std::int64_t kLouPhone = 202;      // clean here
constexpr std::int64_t kKimLocked = 203;     // locked
constexpr std::int64_t kStray = 204;         // personal device without a person
constexpr std::int64_t kRemovedPhone = 205;  // Lou's, removed
constexpr std::int64_t kLostPhone = 206;     // Kim's, removed as lost
constexpr std::int64_t kAdmin2Phone = 207;
constexpr std::int64_t kLouPassword = kAppPasswordIdBase + 1;

DeviceKey key_of(std::uint8_t b) {
    DeviceKey key;
    key.fill(b);
    return key;
}

PersonEntry person(std::int64_t id, Level level) {
    PersonEntry p;
    p.id = id;
    p.level = level;
    return p;
}

DeviceEntry device(std::int64_t id, DeviceWho who, std::uint8_t key = 0) {
    DeviceEntry d;
    d.id = id;
    d.who = std::move(who);
    if (key) d.key = key_of(key);
    return d;
}

AccessList household() {
    AccessList list;
    PersonEntry owner = person(kOwner, Level::Owner);
    owner.views = Views::whole_library();
    owner.pin = PinState::set(7);
    PersonEntry admin = person(kAdmin, Level::Administrator);
    admin.views = Views::list({10, 11});
    admin.switches = {true, true, false, true, true};
    admin.songs = Songs::Clean;
    admin.pin = PinState::set(3);
    PersonEntry lou = person(kLou, Level::Listener);
    lou.views = Views::list({10});
    lou.switches = {true, true, true, false, false};
    lou.songs = Songs::Play;
    PersonEntry kim = person(kKim, Level::Listener);
    kim.views = Views::whole_library();
    kim.switches = {true, false, false, true, false};
    kim.songs = Songs::Clean;
    kim.pin = PinState::set(42);
    PersonEntry guest = person(kGuest, Level::Listener);
    guest.guest = GuestState::On;
    guest.views = Views::whole_library();
    guest.switches.can_listen = true;
    PersonEntry gone = person(kGone, Level::Listener);
    gone.removed = true;
    PersonEntry ended = person(kEnded, Level::Listener);
    ended.ends_at = kNow;
    PersonEntry admin2 = person(kAdmin2, Level::Administrator);
    admin2.views = Views::whole_library();
    admin2.switches = Switches::all();
    list.people = {owner, admin, lou, kim, guest, gone, ended, admin2};

    DeviceEntry window = device(kWindow, PickList{{kLou, kKim}}, 0x10);
    window.is_window = true;
    window.songs = Songs::Play;
    DeviceEntry shared = device(kShared, PickList{{kLou, kKim}}, 0x11);
    shared.songs = Songs::Play;
    DeviceEntry lou_phone = device(kLouPhone, PersonalDevice{kLou, false, true}, 0x22);
    DeviceEntry removed = device(kRemovedPhone, PersonalDevice{kLou, false, false}, 0x25);
    removed.state = DeviceState::Removed;
    DeviceEntry lost = device(kLostPhone, PersonalDevice{kKim, false, false}, 0x26);
    lost.state = DeviceState::RemovedLost;
    list.devices = {window,
                    shared,
                    device(kOwnerPhone, PersonalDevice{kOwner, false, false}, 0x20),
                    device(kAdminPhone, PersonalDevice{kAdmin, false, false}, 0x21),
                    lou_phone,
                    device(kKimLocked, PersonalDevice{kKim, true, false}, 0x23),
                    device(kStray, NoOne{}, 0x24),
                    removed,
                    lost,
                    device(kAdmin2Phone, PersonalDevice{kAdmin2, false, false}, 0x27),
                    device(kLouPassword, AppPassword{kLou})};
    list.removal_numbers = {{kOwner, 0}, {kAdmin, 2}, {kLou, 1}, {kKim, 0}};
    return list;
}

DeviceEntry& dev(AccessList& list, std::int64_t id) {
    for (auto& d : list.devices) {
        if (d.id == id) return d;
    }
    throw std::logic_error("no device");
}

PersonEntry& who(AccessList& list, std::int64_t id) {
    for (auto& p : list.people) {
        if (p.id == id) return p;
    }
    throw std::logic_error("no person");
}

Refusal refusal(std::string_view sentence, R reason) {
    return Refusal{sentence, reason};
}

const CallerIdentity kAtWindow = CallerIdentity::window();
CallerIdentity phone(std::int64_t id) {
    return CallerIdentity::device(id, Connection::DeviceApp);
}

struct RuleCase {
    const char* name;
    CallerIdentity caller;
    AccessAction action;
    std::optional<Refusal> want;
};

void run_rules(const AccessList& list, const std::vector<RuleCase>& cases, Clock clock = kNow) {
    for (const auto& c : cases) {
        EXPECT_EQ(check_access_rule(&list, c.caller, c.action, clock), c.want) << c.name;
    }
}

std::vector<Right> all_rights() {
    return {Right::LetIn,    Right::Listen, Right::KeepCopies, Right::PlayHere,
            Right::SortEdit, Right::Manage, Right::ChangeFiles};
}

// ---- Words and clock ---------------------------------------------------------------

TEST(Refusals, ReasonKeysInOrder) {
    const char* keys[] = {"nobody",     "removed",        "ended",       "closed",
                          "channel",    "level",          "local_only",  "floor",
                          "old_number", "remembered",     "listed",      "full",
                          "needs_pin",  "needs_approval", "not_on_list", "nothing_shared"};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(reason_key(static_cast<RefusalReason>(i)), keys[i]) << i;
    }
    // The sentences use the typographic apostrophe.
    EXPECT_EQ(s::kNotLetIn, "This device isn\u2019t let into this library.");
    EXPECT_EQ(s::kOwnerPinFirst, "Set the owner\u2019s PIN before making this computer shared.");
}

TEST(Words, LevelsAndSongs) {
    EXPECT_EQ(level_from_word("owner"), Level::Owner);
    EXPECT_EQ(level_from_word("administrator"), Level::Administrator);
    EXPECT_EQ(level_from_word("listener"), Level::Listener);
    EXPECT_EQ(level_from_word("Owner"), Level::Listener);
    EXPECT_EQ(level_from_word("root"), Level::Listener);
    EXPECT_EQ(songs_from_explicit("allowed"), Songs::Play);
    EXPECT_EQ(songs_from_explicit("clean"), Songs::Clean);
    EXPECT_EQ(songs_from_explicit("hidden"), Songs::Hide);
    EXPECT_EQ(songs_from_explicit("whatever"), Songs::Play);
    EXPECT_EQ(stricter(Songs::Play, Songs::Clean), Songs::Clean);
    EXPECT_EQ(stricter(Songs::Hide, Songs::Clean), Songs::Hide);
}

TEST(AccessClock, NeverMoreThanADayBehindTheHighestTimeSeen) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(access_clock(true, kNow, false, 0), std::nullopt);
    EXPECT_EQ(access_clock(false, 0, true, kNow), std::nullopt);
    EXPECT_EQ(access_clock(true, kNow, true, kNow - 5), kNow);
    EXPECT_EQ(access_clock(true, kNow, true, kNow + 1000), kNow + 1000);
    EXPECT_EQ(access_clock(true, kNow, true, kNow + 10 * kDayMs), kNow + kDayMs);
    EXPECT_EQ(access_clock(true, kMax - 5, true, kMax), kMax);
}

// ---- Look-ups ----------------------------------------------------------------------

TEST(AccessList, LookUps) {
    AccessList list = household();
    EXPECT_EQ(list.owner()->id, kOwner);
    EXPECT_EQ(list.window_device()->id, kWindow);
    EXPECT_EQ(list.device_with_key(key_of(0x22))->id, kLouPhone);
    EXPECT_EQ(list.device_with_key(key_of(0x25)), nullptr);  // removed devices are not live
    EXPECT_EQ(list.removal_number(kAdmin), 2u);
    EXPECT_EQ(list.removal_number(kMissing), 0u);
    EXPECT_EQ(list.count_devices_of(kLou), 2);  // phone and app password, not the removed one
    EXPECT_EQ(list.count_devices_of(kKim), 1);

    EXPECT_TRUE(list.has_level(kAdmin, Level::Administrator, kNow));
    EXPECT_FALSE(list.has_level(kAdmin, Level::Owner, kNow));
    EXPECT_FALSE(list.has_level(kGuest, Level::Listener, kNow));
    EXPECT_FALSE(list.has_level(kGone, Level::Listener, kNow));
    EXPECT_FALSE(list.has_level(kEnded, Level::Listener, kNow));
    EXPECT_TRUE(list.has_level(kEnded, Level::Listener, kNow - 1));
    EXPECT_FALSE(list.has_level(kEnded, Level::Listener, std::nullopt));
    EXPECT_TRUE(list.has_level(kLou, Level::Listener, std::nullopt));

    // Two owners, or two window devices: neither is answered.
    list.people.push_back(person(50, Level::Owner));
    EXPECT_EQ(list.owner(), nullptr);
    DeviceEntry second = device(300, PickList{}, 0);
    second.is_window = true;
    list.devices.push_back(second);
    EXPECT_EQ(list.window_device(), nullptr);
}

// ---- Not shared: the window acts as the owner ----------------------------------------

TEST(NotShared, WindowIsTheOwnerWithEveryRight) {
    AccessList list = household();
    auto standing = identify_caller(&list, kAtWindow, kNow);
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->person, kOwner);
    EXPECT_EQ(standing->device, kWindow);
    EXPECT_EQ(standing->channel, Channel::OwnComputer);

    auto access = caller_access(&list, kAtWindow, kNow, std::nullopt);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->rights, all_rights());
    EXPECT_TRUE(access->views.whole);
    EXPECT_TRUE(access->acts_fully);
    EXPECT_TRUE(access->sees_family);
    EXPECT_EQ(access->songs, Songs::Play);
    // The connection's limit still applies.
    auto clean = caller_access(&list, kAtWindow, kNow, Songs::Clean);
    EXPECT_EQ(clean->songs, Songs::Clean);
    EXPECT_TRUE(clean->holds(Right::SortEdit));  // the owner sorts whatever the limit
}

TEST(NotShared, WindowWithoutASingleOwnerIsNobody) {
    AccessList two = household();
    two.people.push_back(person(50, Level::Owner));
    EXPECT_EQ(identify_caller(&two, kAtWindow, kNow).error(), refusal(s::kNotLetIn, R::Nobody));
    AccessList none = household();
    who(none, kOwner).level = Level::Administrator;
    EXPECT_EQ(identify_caller(&none, kAtWindow, kNow).error(), refusal(s::kNotLetIn, R::Nobody));
    AccessList ended = household();
    who(ended, kOwner).ends_at = kNow - 1;
    EXPECT_EQ(identify_caller(&ended, kAtWindow, kNow).error(), refusal(s::kAccessEnded, R::Ended));
}

TEST(NotShared, IdentityAndConnectionMustMatch) {
    AccessList list = household();
    struct Case {
        const char* name;
        CallerIdentity caller;
        Refusal want;
    };
    const Case cases[] = {
        {"window over device app", CallerIdentity::window(Connection::DeviceApp),
         refusal(s::kUseOurApp, R::Channel)},
        {"device over local window", CallerIdentity::device(kLouPhone, Connection::LocalWindow),
         refusal(s::kUseOurApp, R::Channel)},
        {"personal device over an unproved connection",
         CallerIdentity::device(kLouPhone, Connection::Unproved),
         refusal(s::kUseOurApp, R::Channel)},
        {"the window device by id", phone(kWindow), refusal(s::kUseOurApp, R::Channel)},
        {"app password by device kind", phone(kLouPassword), refusal(s::kUseOurApp, R::Channel)},
        {"app password over device app",
         CallerIdentity::app_password(kLouPassword, Connection::DeviceApp),
         refusal(s::kUseOurApp, R::Channel)},
        {"unknown device", phone(kMissing), refusal(s::kNotLetIn, R::Nobody)},
        {"removed device", phone(kRemovedPhone), refusal(s::kDeviceRemoved, R::Removed)},
        {"lost device", phone(kLostPhone), refusal(s::kDeviceRemoved, R::Removed)},
        {"device of nobody", phone(kStray), refusal(s::kNotLetIn, R::Nobody)},
        {"nobody", CallerIdentity::nobody(Connection::DeviceApp), refusal(s::kNotLetIn, R::Nobody)},
        {"shared device over app password client",
         CallerIdentity::device(kShared, Connection::AppPasswordClient),
         refusal(s::kUseOurApp, R::Channel)},
        {"a personal device by app password",
         CallerIdentity::app_password(kLouPhone, Connection::AppPasswordClient),
         refusal(s::kNotLetIn, R::Nobody)},
    };
    for (const auto& c : cases) {
        auto got = identify_caller(&list, c.caller, kNow);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.want) << c.name;
    }
    EXPECT_EQ(identify_caller(nullptr, kAtWindow, kNow).error(), refusal(s::kNotLetIn, R::Nobody));
    EXPECT_EQ(check_access_rule(nullptr, kAtWindow, AccessAction::plain(K::MakeInvite), kNow),
              refusal(s::kNotLetIn, R::Nobody));
}

TEST(NotShared, OwnerAtTheWindowMayDoAlmostAnything) {
    AccessList list = household();
    run_rules(
        list,
        {
            {"make invite", kAtWindow, AccessAction::plain(K::MakeInvite), std::nullopt},
            {"set the admin's views", kAtWindow, AccessAction::for_person(K::SetViews, kAdmin),
             std::nullopt},
            {"remove the owner", kAtWindow, AccessAction::for_person(K::RemovePerson, kOwner),
             refusal(s::kOwnerCantBeRemoved, R::Floor)},
            {"remove a removed-unknown person", kAtWindow,
             AccessAction::for_person(K::RemovePerson, kMissing),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"change own level", kAtWindow, AccessAction::for_person(K::SetLevel, kOwner),
             refusal(s::kOwnerStaysOwner, R::Floor)},
            {"make the Guest an admin", kAtWindow, AccessAction::for_person(K::SetLevel, kGuest),
             refusal(s::kGuestListensOnly, R::Level)},
            {"make Lou an admin", kAtWindow, AccessAction::for_person(K::SetLevel, kLou),
             std::nullopt},
            {"own PIN at the own computer", kAtWindow, AccessAction::for_person(K::SetPin, kOwner),
             std::nullopt},
            {"the Guest's PIN", kAtWindow, AccessAction::for_person(K::ClearPin, kGuest),
             refusal(s::kGuestHasNoDevices, R::Level)},
            {"share the computer (owner has a PIN)", kAtWindow,
             AccessAction::plain(K::ShareComputer), std::nullopt},
            {"give anything", kAtWindow,
             AccessAction::give_switches(Songs::Play, Switches::all(), Views::whole_library(),
                                         kAdmin),
             std::nullopt},
            {"change the window device", kAtWindow,
             AccessAction::for_device(K::ChangeDevice, kWindow),
             refusal(s::kOwnComputerStays, R::Floor)},
            {"change the shared device", kAtWindow,
             AccessAction::for_device(K::ChangeSharedDevice, kShared), std::nullopt},
            {"change a personal device as shared", kAtWindow,
             AccessAction::for_device(K::ChangeSharedDevice, kLouPhone),
             refusal(s::kNotSharedDevice, R::Nobody)},
            {"change a device of nobody", kAtWindow,
             AccessAction::for_device(K::ChangeDevice, kStray), std::nullopt},
            {"change a missing device", kAtWindow,
             AccessAction::for_device(K::ChangeDevice, kMissing),
             refusal(s::kDeviceNotIn, R::Nobody)},
            {"put the window on a pick list at the own computer", kAtWindow,
             AccessAction::add_to_pick_list(kWindow, kAdmin), std::nullopt},
            {"add a guest when one exists", kAtWindow, AccessAction::plain(K::AddGuest),
             refusal(s::kGuestExists, R::Listed)},
            {"switch a non-guest", kAtWindow, AccessAction::for_person(K::SwitchGuest, kLou),
             refusal(s::kOnlyGuestSwitches, R::Level)},
            {"switch the guest", kAtWindow, AccessAction::for_person(K::SwitchGuest, kGuest),
             std::nullopt},
            {"remember a key of a removed device", kAtWindow,
             AccessAction::with_key(K::RememberKey, key_of(0x25)),
             refusal(s::kRememberLiveDevice, R::Listed)},
            {"remember a foreign key", kAtWindow,
             AccessAction::with_key(K::RememberKey, key_of(0x77)), std::nullopt},
            {"let in a live key", kAtWindow, AccessAction::with_key(K::LetDeviceIn, key_of(0x11)),
             refusal(s::kAlreadyIn, R::Listed)},
            {"let in a removed key", kAtWindow,
             AccessAction::with_key(K::LetDeviceIn, key_of(0x25)), std::nullopt},
            {"invite for an admin", kAtWindow,
             AccessAction::for_person(K::MakePersonInvite, kAdmin), std::nullopt},
            {"own device invite for someone else", kAtWindow,
             AccessAction::for_person(K::OwnDeviceInvite, kLou),
             refusal(s::kOnlyForYourself, R::Level)},
            {"follow from the window", kAtWindow, AccessAction::plain(K::SetFollow),
             refusal(s::kListenOnly, R::Channel)},
            {"restore a lost device", kAtWindow,
             AccessAction::for_device(K::RestoreLostDevice, kLostPhone), std::nullopt},
            {"change view items", kAtWindow, AccessAction::plain(K::ChangeViewItems), std::nullopt},
        });
}

TEST(NotShared, ShareComputerNeedsTheOwnersPinOnlyToTurnSharingOn) {
    AccessList list = household();
    who(list, kOwner).pin = PinState::none();
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::ShareComputer), kNow),
              refusal(s::kOwnerPinFirst, R::NeedsPin));
    who(list, kOwner).pin = PinState::unknown();
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::ShareComputer), kNow),
              refusal(s::kOwnerPinFirst, R::NeedsPin));
    // From a phone: only at the own computer, before anything else.
    EXPECT_EQ(
        check_access_rule(&list, phone(kOwnerPhone), AccessAction::plain(K::ShareComputer), kNow),
        refusal(s::kOwnComputerOnly, R::LocalOnly));
}

// ---- Shared: who is at the window ------------------------------------------------------

TEST(SharedWindow, PickedAdministratorCountsForFiveMinutes) {
    AccessList list = household();
    list.shared = true;
    struct Case {
        const char* name;
        std::int64_t person;
        std::int64_t picked_at;
        Clock clock;
        std::optional<std::int64_t> want;  // the person who calls; none: the window's listener
    };
    const Case cases[] = {
        {"just picked", kAdmin, kNow, kNow, kAdmin},
        {"299,999 ms ago", kAdmin, kNow - 299'999, kNow, kAdmin},
        {"300,000 ms ago", kAdmin, kNow - 300'000, kNow, std::nullopt},
        {"a day ahead", kAdmin, kNow + kDayMs, kNow, kAdmin},
        {"more than a day ahead", kAdmin, kNow + kDayMs + 1, kNow, std::nullopt},
        {"clock unknown", kAdmin, kNow, std::nullopt, std::nullopt},
        {"the owner", kOwner, kNow, kNow, kOwner},
        {"a listener never counts", kKim, kNow, kNow, std::nullopt},
        {"the guest never counts", kGuest, kNow, kNow, std::nullopt},
        {"a removed person", kGone, kNow, kNow, std::nullopt},
        {"a missing person", kMissing, kNow, kNow, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got =
            identify_caller(&list, CallerIdentity::window_picked(c.person, c.picked_at), c.clock);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->person, c.want) << c.name;
        EXPECT_EQ(got->device, kWindow) << c.name;
        EXPECT_EQ(got->channel, c.want ? Channel::OwnComputer : Channel::PickListDevice) << c.name;
    }
    // An administrator without a PIN is not picked either.
    who(list, kAdmin).pin = PinState::none();
    auto got = identify_caller(&list, CallerIdentity::window_picked(kAdmin, kNow), kNow);
    EXPECT_EQ(got->person, std::nullopt);
}

TEST(SharedWindow, FallsBackToTheWindowsListener) {
    AccessList list = household();
    list.shared = true;
    dev(list, kWindow).listener = ListenerEntry{kKim, kNow - 1000, kNow - 1000, 42};
    auto got = identify_caller(&list, CallerIdentity::window_picked(kKim, kNow), kNow);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->person, kKim);
    EXPECT_EQ(got->channel, Channel::PickListDevice);
    EXPECT_FALSE(got->listen_only);

    auto access = caller_access(&list, kAtWindow, kNow, std::nullopt);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->rights, (std::vector<Right>{Right::LetIn, Right::Listen, Right::PlayHere}));
    EXPECT_FALSE(access->acts_fully);
    // Without a window device, nobody.
    list.devices.erase(list.devices.begin());
    EXPECT_EQ(identify_caller(&list, kAtWindow, kNow).error(), refusal(s::kNotLetIn, R::Nobody));
}

TEST(SharedWindow, ChangesNeedAPickedAdministrator) {
    AccessList list = household();
    list.shared = true;
    dev(list, kWindow).listener = ListenerEntry{kKim, kNow, kNow, 42};
    const CallerIdentity picked = CallerIdentity::window_picked(kAdmin, kNow - 1000);
    run_rules(
        list,
        {
            {"listener at the window", kAtWindow, AccessAction::plain(K::MakeInvite),
             refusal(s::kListenOnly, R::Channel)},
            {"picked admin", picked, AccessAction::plain(K::MakeInvite), std::nullopt},
            {"picked admin shares the computer: not the owner", picked,
             AccessAction::plain(K::ShareComputer), refusal(s::kOwnerOnly, R::Level)},
            {"listener shares: not at the own computer's channel", kAtWindow,
             AccessAction::plain(K::ShareComputer), refusal(s::kOwnComputerOnly, R::LocalOnly)},
            {"picked admin sets the owner's PIN at the own computer", picked,
             AccessAction::for_person(K::SetPin, kOwner),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"picked admin changes the view items without the whole library", picked,
             AccessAction::plain(K::ChangeViewItems), refusal(s::kWholeLibraryForViews, R::Level)},
        });
}

// ---- Pick-list devices -----------------------------------------------------------------

TEST(PickListDevice, ListenerLapsesAfterFourHours) {
    AccessList list = household();
    struct Case {
        const char* name;
        std::int64_t last;
        Clock clock;
        bool valid;
    };
    const Case cases[] = {
        {"now", kNow, kNow, true},
        {"14,399,999 ms ago", kNow - 14'399'999, kNow, true},
        {"14,400,000 ms ago", kNow - 14'400'000, kNow, false},
        {"a day ahead", kNow + kDayMs, kNow, true},
        {"more than a day ahead", kNow + kDayMs + 1, kNow, false},
        {"clock unknown", kNow, std::nullopt, false},
    };
    for (const auto& c : cases) {
        dev(list, kShared).listener = ListenerEntry{kLou, c.last, c.last, std::nullopt};
        EXPECT_EQ(listener_is_valid(list, dev(list, kShared), c.clock), c.valid) << c.name;
        auto standing = identify_caller(&list, phone(kShared), c.clock);
        ASSERT_TRUE(standing) << c.name;
        EXPECT_EQ(standing->person.has_value(), c.valid) << c.name;
    }
}

TEST(PickListDevice, ListenerDropsWithPersonAndPinChanges) {
    struct Case {
        const char* name;
        std::function<void(AccessList&)> change;
        ListenerEntry listener;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"PIN unchanged", [](AccessList&) {}, {kKim, kNow, kNow, 42}, true},
        {"PIN changed",
         [](AccessList& l) { who(l, kKim).pin = PinState::set(43); },
         {kKim, kNow, kNow, 42},
         false},
        {"PIN removed",
         [](AccessList& l) { who(l, kKim).pin = PinState::none(); },
         {kKim, kNow, kNow, 42},
         false},
        {"picked without a PIN, now set",
         [](AccessList& l) { who(l, kLou).pin = PinState::set(1); },
         {kLou, kNow, kNow, std::nullopt},
         false},
        {"PIN state unknown",
         [](AccessList& l) { who(l, kKim).pin = PinState::unknown(); },
         {kKim, kNow, kNow, 42},
         false},
        {"taken off the pick list",
         [](AccessList& l) { std::get<PickList>(dev(l, kShared).who).people = {kLou}; },
         {kKim, kNow, kNow, 42},
         false},
        {"removed",
         [](AccessList& l) { who(l, kKim).removed = true; },
         {kKim, kNow, kNow, 42},
         false},
        {"ended",
         [](AccessList& l) { who(l, kKim).ends_at = kNow; },
         {kKim, kNow, kNow, 42},
         false},
        {"the Guest need not be on the list",
         [](AccessList&) {},
         {kGuest, kNow, kNow, std::nullopt},
         true},
        {"the Guest turned off",
         [](AccessList& l) { who(l, kGuest).guest = GuestState::Off; },
         {kGuest, kNow, kNow, std::nullopt},
         false},
        {"a missing person", [](AccessList&) {}, {kMissing, kNow, kNow, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        AccessList list = household();
        c.change(list);
        dev(list, kShared).listener = c.listener;
        EXPECT_EQ(listener_is_valid(list, dev(list, kShared), kNow), c.valid) << c.name;
    }
    // Only pick-list devices have listeners that count.
    AccessList list = household();
    dev(list, kLouPhone).listener = ListenerEntry{kLou, kNow, kNow, std::nullopt};
    EXPECT_FALSE(listener_is_valid(list, dev(list, kLouPhone), kNow));
}

TEST(PickListDevice, RightsAreListeningOnly) {
    AccessList list = household();
    dev(list, kShared).listener = ListenerEntry{kLou, kNow, kNow, std::nullopt};
    auto access = caller_access(&list, phone(kShared), kNow, std::nullopt);
    ASSERT_TRUE(access);
    // Lou may download, decide and hears view 10, but not from a shared device.
    EXPECT_EQ(access->rights, (std::vector<Right>{Right::LetIn, Right::Listen, Right::PlayHere}));
    EXPECT_EQ(access->views, Views::list({10}));
    EXPECT_FALSE(access->acts_fully);
    EXPECT_EQ(require_right(*access, Right::SortEdit), refusal(s::kListenOnly, R::Channel));
    EXPECT_EQ(require_right(*access, Right::Manage), refusal(s::kListenOnly, R::Channel));
    EXPECT_EQ(require_right(*access, Right::KeepCopies), refusal(s::kNoKeepingCopies, R::Level));
    EXPECT_EQ(require_right(*access, Right::ChangeFiles),
              refusal(s::kChangeFilesHere, R::LocalOnly));
    EXPECT_EQ(require_right(*access, Right::Listen), std::nullopt);

    // No listener: let in, nothing shared.
    dev(list, kShared).listener.reset();
    auto empty = caller_access(&list, phone(kShared), kNow, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rights, std::vector<Right>{Right::LetIn});
    EXPECT_EQ(empty->songs, Songs::Hide);
    EXPECT_EQ(require_right(*empty, Right::Listen), refusal(s::kNothingShared, R::NothingShared));
    EXPECT_EQ(require_right(*empty, Right::LetIn), std::nullopt);
}

TEST(PickListDevice, SongsLimits) {
    struct Case {
        const char* name;
        std::int64_t listener;
        std::optional<Songs> device_songs;
        std::vector<std::int64_t> pick;
        std::optional<Songs> connection;
        Songs want;
    };
    const std::vector<Case> cases = {
        {"person play, device play", kLou, Songs::Play, {kLou, kKim}, std::nullopt, Songs::Play},
        {"device clean", kLou, Songs::Clean, {kLou, kKim}, std::nullopt, Songs::Clean},
        {"device without a limit counts as hide",
         kLou,
         std::nullopt,
         {kLou},
         std::nullopt,
         Songs::Hide},
        {"connection clean", kLou, Songs::Play, {kLou}, Songs::Clean, Songs::Clean},
        {"person clean", kKim, Songs::Play, {kLou, kKim}, std::nullopt, Songs::Clean},
        {"guest takes the strictest on the list",
         kGuest,
         Songs::Play,
         {kLou, kKim},
         std::nullopt,
         Songs::Clean},
        {"guest with only Lou", kGuest, Songs::Play, {kLou}, std::nullopt, Songs::Play},
        {"guest with nobody present on the list",
         kGuest,
         Songs::Play,
         {kGone, kEnded},
         std::nullopt,
         Songs::Hide},
        {"guest with an empty list", kGuest, Songs::Play, {}, std::nullopt, Songs::Hide},
    };
    for (const auto& c : cases) {
        AccessList list = household();
        dev(list, kShared).songs = c.device_songs;
        std::get<PickList>(dev(list, kShared).who).people = c.pick;
        if (c.listener == kKim) std::get<PickList>(dev(list, kShared).who).people.push_back(kKim);
        dev(list, kShared).listener =
            ListenerEntry{c.listener, kNow, kNow,
                          c.listener == kKim ? std::optional<std::uint32_t>(42) : std::nullopt};
        auto access = caller_access(&list, phone(kShared), kNow, c.connection);
        ASSERT_TRUE(access) << c.name;
        ASSERT_EQ(access->standing.person, c.listener) << c.name;
        EXPECT_EQ(access->songs, c.want) << c.name;
    }
}

TEST(PickListDevice, PickingAListener) {
    AccessList list = household();
    const CallerIdentity shared = phone(kShared);
    struct Case {
        const char* name;
        CallerIdentity caller;
        std::int64_t person;
        bool pin_typed;
        std::optional<Refusal> want;
    };
    const std::vector<Case> cases = {
        {"Lou without PIN", shared, kLou, false, std::nullopt},
        {"Kim needs her PIN", shared, kKim, false, refusal(s::kTypePin, R::NeedsPin)},
        {"Kim with her PIN", shared, kKim, true, std::nullopt},
        {"admin not on the list", shared, kAdmin, true, refusal(s::kCantPick, R::NotOnList)},
        {"the Guest needs no list", shared, kGuest, false, std::nullopt},
        {"a removed person", shared, kGone, false, refusal(s::kNoLongerIn, R::Removed)},
        {"an ended person", shared, kEnded, false, refusal(s::kAccessEnded, R::Ended)},
        {"a personal device", phone(kLouPhone), kLou, false, refusal(s::kCantPick, R::Channel)},
        {"over an app password client",
         CallerIdentity::device(kShared, Connection::AppPasswordClient), kLou, false,
         refusal(s::kCantPick, R::Channel)},
        {"the window while not shared", kAtWindow, kLou, false, refusal(s::kCantPick, R::Channel)},
        {"an app password",
         CallerIdentity::app_password(kLouPassword, Connection::AppPasswordClient), kLou, false,
         refusal(s::kCantPick, R::Channel)},
    };
    for (const auto& c : cases) {
        auto got = check_pick_listener(&list, c.caller, c.person, c.pin_typed, kNow);
        if (c.want) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), *c.want) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->person, c.person) << c.name;
            EXPECT_EQ(got->at, kNow) << c.name;
            EXPECT_EQ(got->last, kNow) << c.name;
        }
    }
    auto kim = check_pick_listener(&list, shared, kKim, true, kNow);
    EXPECT_EQ(kim->pin_epoch, 42u);
    auto lou = check_pick_listener(&list, shared, kLou, true, kNow);
    EXPECT_EQ(lou->pin_epoch, std::nullopt);

    EXPECT_EQ(check_pick_listener(&list, shared, kLou, false, std::nullopt).error(),
              refusal(s::kAccessEnded, R::Ended));
    who(list, kLou).pin = PinState::unknown();
    EXPECT_EQ(check_pick_listener(&list, shared, kLou, true, kNow).error(),
              refusal(s::kTypePin, R::NeedsPin));
    list.shared = true;
    EXPECT_TRUE(check_pick_listener(&list, kAtWindow, kKim, true, kNow));
}

TEST(PickListDevice, PinTries) {
    AccessList list = household();
    list.shared = true;
    struct Case {
        const char* name;
        CallerIdentity caller;
        std::optional<std::int64_t> person;
        std::optional<Refusal> want;
    };
    const std::vector<Case> cases = {
        {"no person", phone(kShared), std::nullopt, refusal(s::kPinNeedsPerson, R::Nobody)},
        {"Lou at the shared device", phone(kShared), kLou, std::nullopt},
        {"admin not on its list", phone(kShared), kAdmin, refusal(s::kCantPick, R::NotOnList)},
        {"the Guest", phone(kShared), kGuest, refusal(s::kGuestHasNoDevices, R::Level)},
        {"a removed person", phone(kShared), kGone, refusal(s::kNoLongerIn, R::Removed)},
        {"admin at the shared window", kAtWindow, kAdmin, std::nullopt},
        {"Kim on the window's list", kAtWindow, kKim, std::nullopt},
        {"admin2 at the window", kAtWindow, kAdmin2, std::nullopt},
        {"admin at a locked phone", phone(kKimLocked), kAdmin, std::nullopt},
        {"listener at a locked phone", phone(kKimLocked), kKim,
         refusal(s::kOwnerOrAdmin, R::Level)},
        {"an unlocked phone", phone(kLouPhone), kLou, refusal(s::kPinWhere, R::Channel)},
        {"the window device by id", phone(kWindow), kLou, refusal(s::kNotLetIn, R::Nobody)},
        {"a removed device", phone(kRemovedPhone), kLou, refusal(s::kNotLetIn, R::Nobody)},
        {"shared device over app password client",
         CallerIdentity::device(kShared, Connection::AppPasswordClient), kLou,
         refusal(s::kPinWhere, R::Channel)},
        {"listen-only kind", CallerIdentity::device_listen_only(kShared, Connection::DeviceApp),
         kLou, refusal(s::kPinWhere, R::Channel)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_pin_try(&list, c.caller, c.person, kNow), c.want) << c.name;
    }
    // Listeners not on the window's list; and the window while not shared.
    EXPECT_EQ(check_pin_try(&list, kAtWindow, kGuest, kNow),
              refusal(s::kGuestHasNoDevices, R::Level));
    std::get<PickList>(dev(list, kWindow).who).people = {kLou};
    EXPECT_EQ(check_pin_try(&list, kAtWindow, kKim, kNow), refusal(s::kCantPick, R::NotOnList));
    list.shared = false;
    EXPECT_EQ(check_pin_try(&list, kAtWindow, kAdmin, kNow), refusal(s::kPinWhere, R::Channel));
}

// ---- Personal devices ------------------------------------------------------------------

TEST(PersonalDevice, StandingAndRights) {
    AccessList list = household();
    auto lou = caller_access(&list, phone(kLouPhone), kNow, std::nullopt);
    ASSERT_TRUE(lou);
    EXPECT_EQ(lou->standing.channel, Channel::PersonalDevice);
    // Lou's phone is clean-here, so decide (which needs play) is not given.
    EXPECT_EQ(lou->songs, Songs::Clean);
    EXPECT_EQ(lou->rights, (std::vector<Right>{Right::LetIn, Right::Listen, Right::KeepCopies}));
    EXPECT_TRUE(lou->acts_fully);
    EXPECT_FALSE(lou->sees_family);
    EXPECT_EQ(require_right(*lou, Right::SortEdit), refusal(s::kNoSortEdit, R::Level));
    EXPECT_EQ(require_right(*lou, Right::Manage), refusal(s::kOwnerOrAdmin, R::Level));
    EXPECT_EQ(require_right(*lou, Right::PlayHere), refusal(s::kNoPlayHere, R::Level));

    dev(list, kLouPhone).who = PersonalDevice{kLou, false, false};
    auto plain = caller_access(&list, phone(kLouPhone), kNow, std::nullopt);
    EXPECT_EQ(plain->songs, Songs::Play);
    EXPECT_TRUE(plain->holds(Right::SortEdit));

    auto admin = caller_access(&list, phone(kAdminPhone), kNow, std::nullopt);
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->rights, (std::vector<Right>{Right::LetIn, Right::Listen, Right::KeepCopies,
                                                 Right::PlayHere, Right::Manage}));
    EXPECT_TRUE(admin->sees_family);
    EXPECT_EQ(require_right(*admin, Right::ChangeFiles),
              refusal(s::kChangeFilesHere, R::LocalOnly));

    // The owner away from the own computer never changes files.
    auto owner = caller_access(&list, phone(kOwnerPhone), kNow, std::nullopt);
    EXPECT_FALSE(owner->holds(Right::ChangeFiles));
    EXPECT_TRUE(owner->holds(Right::SortEdit));

    // Listen-only: restricted, yet let in over an unproved connection.
    auto listen =
        caller_access(&list, CallerIdentity::device_listen_only(kOwnerPhone, Connection::Unproved),
                      kNow, std::nullopt);
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->rights, (std::vector<Right>{Right::LetIn, Right::Listen}));
    EXPECT_EQ(require_right(*listen, Right::SortEdit), refusal(s::kListenOnly, R::Channel));

    // Someone who may not listen hears nothing.
    who(list, kLou).switches.can_listen = false;
    auto deaf = caller_access(&list, phone(kLouPhone), kNow, std::nullopt);
    EXPECT_EQ(deaf->views, Views{});
    // Deciding does not rest on hearing: Lou still sorts (her phone no longer clean-here).
    EXPECT_EQ(deaf->rights, (std::vector<Right>{Right::LetIn, Right::SortEdit}));
    EXPECT_EQ(require_right(*deaf, Right::Listen), refusal(s::kNothingShared, R::NothingShared));
}

TEST(PersonalDevice, PersonStandingOrder) {
    struct Case {
        const char* name;
        std::function<void(PersonEntry&)> change;
        Clock clock;
        std::optional<Refusal> want;
    };
    const std::vector<Case> cases = {
        {"fine", [](PersonEntry&) {}, kNow, std::nullopt},
        {"removed and ended",
         [](PersonEntry& p) {
             p.removed = true;
             p.ends_at = 0;
         },
         kNow, refusal(s::kNoLongerIn, R::Removed)},
        {"level unknown", [](PersonEntry& p) { p.level = Level::Unknown; }, kNow,
         refusal(s::kNotLetIn, R::Nobody)},
        {"end date now", [](PersonEntry& p) { p.ends_at = kNow; }, kNow,
         refusal(s::kAccessEnded, R::Ended)},
        {"end date ahead", [](PersonEntry& p) { p.ends_at = kNow + 1; }, kNow, std::nullopt},
        {"end date, clock unknown", [](PersonEntry& p) { p.ends_at = kNow + 1; }, std::nullopt,
         refusal(s::kAccessEnded, R::Ended)},
        {"no end date, clock unknown", [](PersonEntry&) {}, std::nullopt, std::nullopt},
        {"a Guest on a phone", [](PersonEntry& p) { p.guest = GuestState::On; }, kNow,
         refusal(s::kGuestHasNoDevices, R::Nobody)},
        {"a Guest turned off", [](PersonEntry& p) { p.guest = GuestState::Off; }, kNow,
         refusal(s::kGuestsOff, R::Ended)},
    };
    for (const auto& c : cases) {
        AccessList list = household();
        c.change(who(list, kLou));
        auto got = identify_caller(&list, phone(kLouPhone), c.clock);
        if (c.want) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), *c.want) << c.name;
        } else {
            EXPECT_TRUE(got) << c.name;
        }
    }
}

TEST(PersonalDevice, AdministratorRules) {
    AccessList list = household();
    const CallerIdentity admin = phone(kAdminPhone);
    const Views theirs = Views::list({10, 11});
    const Switches no_decide{true, true, false, true, true};
    run_rules(
        list,
        {
            {"invite", admin, AccessAction::plain(K::MakeInvite), std::nullopt},
            {"own views", admin, AccessAction::for_person(K::SetViews, kAdmin), std::nullopt},
            {"a listener's views", admin, AccessAction::for_person(K::SetViews, kLou),
             std::nullopt},
            {"another admin's views", admin, AccessAction::for_person(K::SetViews, kAdmin2),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"the owner's entry", admin, AccessAction::for_person(K::ChangePerson, kOwner),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"a missing person", admin, AccessAction::for_person(K::ChangePerson, kMissing),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"remove a listener", admin, AccessAction::for_person(K::RemovePerson, kLou),
             std::nullopt},
            {"remove the owner", admin, AccessAction::for_person(K::RemovePerson, kOwner),
             refusal(s::kOwnerCantBeRemoved, R::Floor)},
            {"remove another admin", admin, AccessAction::for_person(K::RemovePerson, kAdmin2),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"set a level", admin, AccessAction::for_person(K::SetLevel, kLou),
             refusal(s::kOwnerOnly, R::Level)},
            {"give what they have", admin,
             AccessAction::give_switches(Songs::Clean, no_decide, theirs, kLou), std::nullopt},
            {"give a stricter limit and fewer views", admin,
             AccessAction::give_switches(Songs::Hide, Switches{}, Views::list({11}), std::nullopt),
             std::nullopt},
            {"give a switch they lack", admin,
             AccessAction::give_switches(Songs::Clean, Switches::all(), theirs, kLou),
             refusal(s::kNoMoreThanOwn, R::Level)},
            {"give a looser limit", admin,
             AccessAction::give_switches(Songs::Play, no_decide, theirs, std::nullopt),
             refusal(s::kNoMoreThanOwn, R::Level)},
            {"give the whole library", admin,
             AccessAction::give_switches(Songs::Clean, no_decide, Views::whole_library(), kLou),
             refusal(s::kNoMoreThanOwn, R::Level)},
            {"give a view they do not hear", admin,
             AccessAction::give_switches(Songs::Clean, no_decide, Views::list({10, 12}), kLou),
             refusal(s::kNoMoreThanOwn, R::Level)},
            {"give to another admin", admin,
             AccessAction::give_switches(Songs::Hide, Switches{}, Views{}, kAdmin2),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"give to a missing person", admin,
             AccessAction::give_switches(Songs::Hide, Switches{}, Views{}, kMissing),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"own PIN", admin, AccessAction::for_person(K::SetPin, kAdmin), std::nullopt},
            {"a listener's PIN", admin, AccessAction::for_person(K::ClearPin, kKim), std::nullopt},
            {"another admin's PIN", admin, AccessAction::for_person(K::SetPin, kAdmin2),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"the owner's PIN away from the computer", admin,
             AccessAction::for_person(K::ClearPin, kOwner),
             refusal(s::kOwnComputerOnly, R::LocalOnly)},
            {"invite for a listener", admin, AccessAction::for_person(K::MakePersonInvite, kLou),
             std::nullopt},
            {"invite for another admin", admin,
             AccessAction::for_person(K::MakePersonInvite, kAdmin2),
             refusal(s::kOwnerOnly, R::Level)},
            {"invite for the Guest", admin, AccessAction::for_person(K::MakePersonInvite, kGuest),
             refusal(s::kGuestHasNoDevices, R::Level)},
            {"a listener's phone", admin, AccessAction::for_device(K::ChangeDevice, kLouPhone),
             std::nullopt},
            {"a listener's app password", admin,
             AccessAction::for_device(K::ChangeDevice, kLouPassword), std::nullopt},
            {"another admin's phone", admin,
             AccessAction::for_device(K::ChangeDevice, kAdmin2Phone),
             refusal(s::kAdminOwnAndListeners, R::Level)},
            {"a device of nobody", admin, AccessAction::for_device(K::ChangeDevice, kStray),
             refusal(s::kOwnerOnly, R::Level)},
            {"the shared device", admin, AccessAction::for_device(K::ChangeDevice, kShared),
             std::nullopt},
            {"the window from a phone", admin,
             AccessAction::for_device(K::ChangeSharedDevice, kWindow),
             refusal(s::kOwnComputerStays, R::Floor)},
            {"the window's pick list from a phone", admin,
             AccessAction::add_to_pick_list(kWindow, kLou),
             refusal(s::kOwnComputerStays, R::Floor)},
            {"put oneself on a pick list", admin, AccessAction::add_to_pick_list(kShared, kAdmin),
             std::nullopt},
            {"put another admin on a pick list", admin,
             AccessAction::add_to_pick_list(kShared, kAdmin2),
             refusal(s::kPickListOwner, R::Level)},
            {"put someone on a personal device's list", admin,
             AccessAction::add_to_pick_list(kLouPhone, kLou),
             refusal(s::kNotSharedDevice, R::Nobody)},
            {"put a missing person on a list", admin,
             AccessAction::add_to_pick_list(kShared, kMissing),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"restore Kim's lost phone", admin,
             AccessAction::for_device(K::RestoreLostDevice, kLostPhone), std::nullopt},
            {"restore a missing device", admin,
             AccessAction::for_device(K::RestoreLostDevice, kMissing),
             refusal(s::kDeviceNotIn, R::Nobody)},
            {"view items without the whole library", admin, AccessAction::plain(K::ChangeViewItems),
             refusal(s::kWholeLibraryForViews, R::Level)},
            {"view items with the whole library", phone(kAdmin2Phone),
             AccessAction::plain(K::ChangeViewItems), std::nullopt},
            {"follow from a phone", admin, AccessAction::plain(K::SetFollow), std::nullopt},
            {"own app password", admin, AccessAction::for_person(K::AddAppPassword, kAdmin),
             std::nullopt},
            {"a listener's app password", admin, AccessAction::for_person(K::AddAppPassword, kLou),
             refusal(s::kOnlyForYourself, R::Level)},
            {"share the computer", admin, AccessAction::plain(K::ShareComputer),
             refusal(s::kOwnComputerOnly, R::LocalOnly)},
        });
}

TEST(PersonalDevice, ListenerRules) {
    AccessList list = household();
    const CallerIdentity lou = phone(kLouPhone);
    run_rules(
        list,
        {
            {"invite", lou, AccessAction::plain(K::MakeInvite),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"decide an ask", lou, AccessAction::plain(K::DecideAsk),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"own entry", lou, AccessAction::for_person(K::ChangePerson, kLou),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"remove the owner (floor first)", lou,
             AccessAction::for_person(K::RemovePerson, kOwner),
             refusal(s::kOwnerCantBeRemoved, R::Floor)},
            {"remove oneself", lou, AccessAction::for_person(K::RemovePerson, kLou),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"own PIN", lou, AccessAction::for_person(K::SetPin, kLou), std::nullopt},
            {"Kim's PIN", lou, AccessAction::for_person(K::SetPin, kKim),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"give anything", lou, AccessAction::give_switches(Songs::Hide, {}, {}, std::nullopt),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"own phone, switch off", lou, AccessAction::for_device(K::ChangeDevice, kLouPhone),
             refusal(s::kOwnDevicesOff, R::Level)},
            {"own device invite, switch off", lou,
             AccessAction::for_person(K::OwnDeviceInvite, kLou),
             refusal(s::kOwnDevicesOff, R::Level)},
            {"Kim's phone", lou, AccessAction::for_device(K::ChangeDevice, kKimLocked),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"the window", lou, AccessAction::for_device(K::ChangeDevice, kWindow),
             refusal(s::kOwnComputerStays, R::Floor)},
            {"remember a foreign key", lou, AccessAction::with_key(K::RememberKey, key_of(0x77)),
             std::nullopt},
            {"add a guest", lou, AccessAction::plain(K::AddGuest),
             refusal(s::kOwnerOrAdmin, R::Level)},
            {"share the computer", lou, AccessAction::plain(K::ShareComputer),
             refusal(s::kOwnComputerOnly, R::LocalOnly)},
            {"follow", lou, AccessAction::plain(K::SetFollow), std::nullopt},
        });
    // With the switch on, own devices are theirs to change.
    who(list, kLou).switches.can_add_devices = true;
    run_rules(list, {
                        {"own phone, switch on", lou,
                         AccessAction::for_device(K::ChangeDevice, kLouPhone), std::nullopt},
                        {"own app password, switch on", lou,
                         AccessAction::for_device(K::ChangeDevice, kLouPassword), std::nullopt},
                        {"own device invite, switch on", lou,
                         AccessAction::for_person(K::OwnDeviceInvite, kLou), std::nullopt},
                    });
}

TEST(PersonalDevice, LockedDeviceFirstRefusals) {
    AccessList list = household();
    const CallerIdentity kim = phone(kKimLocked);
    run_rules(list,
              {
                  {"add a device", kim, AccessAction::add_device(kKim, 0, key_of(0x90)),
                   refusal(s::kLocked, R::NeedsApproval)},
                  {"own device invite", kim, AccessAction::for_person(K::OwnDeviceInvite, kKim),
                   refusal(s::kLocked, R::Channel)},
                  {"own PIN", kim, AccessAction::for_person(K::SetPin, kKim),
                   refusal(s::kLocked, R::Channel)},
                  // Earlier steps still come first.
                  {"the owner's PIN", kim, AccessAction::for_person(K::SetPin, kOwner),
                   refusal(s::kOwnComputerOnly, R::LocalOnly)},
              });
    auto access = caller_access(&list, kim, kNow, std::nullopt);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->standing.locked);
    EXPECT_FALSE(access->acts_fully);
    EXPECT_TRUE(access->holds(Right::Listen));
}

TEST(PersonalDevice, ChannelGateComesBeforeThePerson) {
    AccessList list = household();
    const AccessAction invite = AccessAction::plain(K::MakeInvite);
    run_rules(list,
              {
                  {"listen-only kind",
                   CallerIdentity::device_listen_only(kAdminPhone, Connection::DeviceApp), invite,
                   refusal(s::kListenOnly, R::Channel)},
                  {"listen-only over an unproved connection",
                   CallerIdentity::device_listen_only(kAdminPhone, Connection::UnprovedOther),
                   invite, refusal(s::kListenOnly, R::Channel)},
                  {"an app password",
                   CallerIdentity::app_password(kLouPassword, Connection::AppPasswordClient),
                   invite, refusal(s::kListenOnly, R::Channel)},
                  {"a shared device", phone(kShared), invite, refusal(s::kListenOnly, R::Channel)},
              });
}

TEST(PersonalDevice, Follow) {
    AccessList list = household();
    EXPECT_EQ(check_access_rule(&list, phone(kOwnerPhone), AccessAction::plain(K::SetFollow), kNow),
              std::nullopt);
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::SetFollow), kNow),
              refusal(s::kListenOnly, R::Channel));
}

// ---- Adding a device -------------------------------------------------------------------

TEST(AddDevice, RefusalsInOrder) {
    AccessList list = household();
    list.remembered = {
        {key_of(0x81), kOwner, kNow - 1000, Level::Owner},
        {key_of(0x82), kAdmin, kNow - 1000, Level::Administrator},
        {key_of(0x83), kKim, kNow - 1000, Level::Listener},
        {key_of(0x84), kOwner, kNow - kRememberedKeyMs, Level::Owner},
        {key_of(0x85), kOwner, kNow - kRememberedKeyMs + 1, Level::Owner},
    };
    const CallerIdentity owner = kAtWindow;
    const CallerIdentity admin = phone(kAdminPhone);
    const CallerIdentity kim_other = phone(kKimLocked);  // locked; used below unlocked
    (void)kim_other;
    const DeviceKey fresh = key_of(0x90);
    run_rules(
        list,
        {
            {"owner adds for Lou", owner, AccessAction::add_device(kLou, 1, fresh), std::nullopt},
            {"missing person", owner, AccessAction::add_device(kMissing, 0, fresh),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"the Guest", owner, AccessAction::add_device(kGuest, 0, fresh),
             refusal(s::kGuestHasNoDevices, R::Level)},
            {"a removed person", owner, AccessAction::add_device(kGone, 0, fresh),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"an ended person", owner, AccessAction::add_device(kEnded, 0, fresh),
             refusal(s::kPersonNotIn, R::Nobody)},
            {"admin for another admin", admin, AccessAction::add_device(kAdmin2, 0, fresh),
             refusal(s::kOwnerOnly, R::Level)},
            {"admin for Kim", admin, AccessAction::add_device(kKim, 0, fresh), std::nullopt},
            {"a live key", owner, AccessAction::add_device(kLou, 1, key_of(0x22)),
             refusal(s::kAlreadyIn, R::Listed)},
            {"a lost key added by the owner", owner,
             AccessAction::add_device(kKim, 0, key_of(0x26)), std::nullopt},
            {"remembered by the owner", admin, AccessAction::add_device(kKim, 0, key_of(0x81)),
             refusal(s::kRememberedKey, R::Remembered)},
            {"remembered by an admin, for a listener", owner,
             AccessAction::add_device(kLou, 1, key_of(0x82)),
             refusal(s::kRememberedKey, R::Remembered)},
            {"remembered by an admin, for an admin", owner,
             AccessAction::add_device(kAdmin2, 0, key_of(0x82)), std::nullopt},
            {"remembered by Kim, for Kim", owner, AccessAction::add_device(kKim, 0, key_of(0x83)),
             refusal(s::kRememberedKey, R::Remembered)},
            {"remembered by Kim, for Lou", owner, AccessAction::add_device(kLou, 1, key_of(0x83)),
             std::nullopt},
            {"remembered 90 days ago", owner, AccessAction::add_device(kLou, 1, key_of(0x84)),
             std::nullopt},
            {"remembered 90 days less 1 ms ago", owner,
             AccessAction::add_device(kLou, 1, key_of(0x85)),
             refusal(s::kRememberedKey, R::Remembered)},
            {"an old removal number", owner, AccessAction::add_device(kLou, 0, fresh),
             refusal(s::kOldNumber, R::OldNumber)},
        });
    // Without a known clock a remembered key always applies, and an end date
    // counts as passed.
    const PersonEntry& acting = *list.person(kOwner);
    EXPECT_EQ(check_add_device(list, acting, kLou, 1, key_of(0x84), std::nullopt),
              refusal(s::kRememberedKey, R::Remembered));
}

TEST(AddDevice, ListenerForThemselves) {
    AccessList list = household();
    dev(list, kKimLocked).who = PersonalDevice{kKim, false, false};
    const CallerIdentity kim = phone(kKimLocked);
    run_rules(list, {
                        {"own, switch on", kim, AccessAction::add_device(kKim, 0, key_of(0x90)),
                         std::nullopt},
                        {"own lost key", kim, AccessAction::add_device(kKim, 0, key_of(0x26)),
                         refusal(s::kLostDevice, R::Remembered)},
                        {"for Lou", kim, AccessAction::add_device(kLou, 1, key_of(0x90)),
                         refusal(s::kOwnerOrAdmin, R::Level)},
                    });
    run_rules(list, {{"Lou, switch off", phone(kLouPhone),
                      AccessAction::add_device(kLou, 1, key_of(0x90)),
                      refusal(s::kOwnDevicesOff, R::Level)}});
}

TEST(AddDevice, EighthIsAcceptedNinthRefused) {
    AccessList list = household();
    // Lou has a phone and an app password; give her five more live devices.
    for (int i = 0; i < 5; ++i) {
        list.devices.push_back(device(400 + i, PersonalDevice{kLou, false, false}, 0));
    }
    // Removed devices do not count.
    EXPECT_EQ(list.count_devices_of(kLou), 7);
    EXPECT_EQ(
        check_access_rule(&list, kAtWindow, AccessAction::add_device(kLou, 1, key_of(0x90)), kNow),
        std::nullopt);
    list.devices.push_back(device(410, AppPassword{kLou}, 0));
    EXPECT_EQ(
        check_access_rule(&list, kAtWindow, AccessAction::add_device(kLou, 1, key_of(0x90)), kNow),
        refusal(s::kFull, R::Full));
    EXPECT_EQ(
        check_access_rule(&list, kAtWindow,
                          AccessAction::for_device(K::RestoreLostDevice, kRemovedPhone), kNow),
        refusal(s::kFull, R::Full));
    who(list, kLou).switches.can_add_devices = true;
    EXPECT_EQ(check_access_rule(&list, phone(kLouPhone),
                                AccessAction::for_person(K::AddAppPassword, kLou), kNow),
              refusal(s::kFull, R::Full));
}

// ---- App passwords ---------------------------------------------------------------------

TEST(AppPasswordCaller, ListensOnly) {
    AccessList list = household();
    const CallerIdentity client =
        CallerIdentity::app_password(kLouPassword, Connection::AppPasswordClient);
    auto access = caller_access(&list, client, kNow, std::nullopt);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->standing.channel, Channel::AppPassword);
    EXPECT_EQ(access->standing.person, kLou);
    EXPECT_EQ(access->rights, (std::vector<Right>{Right::LetIn, Right::Listen}));
    EXPECT_EQ(require_right(*access, Right::SortEdit), refusal(s::kListenOnly, R::Channel));
    EXPECT_EQ(require_right(*access, Right::KeepCopies), refusal(s::kNoKeepingCopies, R::Level));

    AccessList revoked = household();
    dev(revoked, kLouPassword).state = DeviceState::Removed;
    EXPECT_EQ(identify_caller(&revoked, client, kNow).error(),
              refusal(s::kDeviceRemoved, R::Removed));
    AccessList nobody = household();
    dev(nobody, kLouPassword).who = NoOne{};  // the secrets could not be read
    EXPECT_EQ(identify_caller(&nobody, client, kNow).error(), refusal(s::kNotLetIn, R::Nobody));
}

// ---- The Guest -------------------------------------------------------------------------

TEST(Guest, ListensOnlyAndHasNoDevices) {
    AccessList list = household();
    list.devices.push_back(device(500, PersonalDevice{kGuest, false, false}, 0x50));
    EXPECT_EQ(identify_caller(&list, phone(500), kNow).error(),
              refusal(s::kGuestHasNoDevices, R::Nobody));
    list.devices.push_back(device(kAppPasswordIdBase + 9, AppPassword{kGuest}));
    EXPECT_EQ(identify_caller(&list,
                              CallerIdentity::app_password(kAppPasswordIdBase + 9,
                                                           Connection::AppPasswordClient),
                              kNow)
                  .error(),
              refusal(s::kGuestHasNoDevices, R::Nobody));

    // On a shared device the Guest listens without being on the list, restricted.
    dev(list, kShared).listener = ListenerEntry{kGuest, kNow, kNow, std::nullopt};
    auto access = caller_access(&list, phone(kShared), kNow, std::nullopt);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->guest);
    EXPECT_FALSE(access->sees_family);
    EXPECT_EQ(access->rights, (std::vector<Right>{Right::LetIn, Right::Listen, Right::PlayHere}));

    // A Guest turned off lapses, and another Guest may then not be added.
    who(list, kGuest).guest = GuestState::Off;
    EXPECT_FALSE(listener_is_valid(list, dev(list, kShared), kNow));
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::AddGuest), kNow),
              refusal(s::kGuestExists, R::Listed));
    who(list, kGuest).removed = true;
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::AddGuest), kNow),
              std::nullopt);
}

// ---- A restored library ----------------------------------------------------------------

TEST(Restored, ClosedToAllButTheOwnWindow) {
    AccessList list = household();
    list.restored = true;
    const Refusal closed = refusal(s::kRestored, R::Closed);
    EXPECT_EQ(identify_caller(&list, phone(kOwnerPhone), kNow).error(), closed);
    EXPECT_EQ(identify_caller(&list, phone(kShared), kNow).error(), closed);
    EXPECT_EQ(
        identify_caller(
            &list, CallerIdentity::app_password(kLouPassword, Connection::AppPasswordClient), kNow)
            .error(),
        closed);
    // Even unknown devices hear the same sentence; the channel check still comes first.
    EXPECT_EQ(identify_caller(&list, phone(kMissing), kNow).error(), closed);
    EXPECT_EQ(
        identify_caller(&list, CallerIdentity::device(kOwnerPhone, Connection::LocalWindow), kNow)
            .error(),
        refusal(s::kUseOurApp, R::Channel));
    EXPECT_EQ(
        check_access_rule(&list, phone(kAdminPhone), AccessAction::plain(K::MakeInvite), kNow),
        closed);
    EXPECT_EQ(check_pin_try(&list, phone(kShared), kLou, kNow), closed);
    EXPECT_EQ(check_pick_listener(&list, phone(kShared), kLou, false, kNow).error(), closed);

    // The own window still works for the owner.
    EXPECT_TRUE(identify_caller(&list, kAtWindow, kNow));
    EXPECT_EQ(check_access_rule(&list, kAtWindow, AccessAction::plain(K::ManageAccess), kNow),
              std::nullopt);
}

}  // namespace
}  // namespace vz::access

#pragma once
// The library's rule book: who is calling, which rights they hold, and whether
// one change to the people and devices of the library may be made.
//
// Everything here is pure: the API builds an `AccessList` (an immutable
// snapshot of the library's people and devices) for each request, proves a
// `CallerIdentity`, reads the access clock, and asks. Every refusal carries one
// of the fixed sentences below, shown to people as it stands, and a
// `RefusalReason` whose key travels with the API's error. A missing access
// list (the API could not read it) refuses everything as "nobody". An unknown
// clock makes every end date count as passed, refuses every pick of a
// listener, invalidates every listener and lets remembered keys apply forever.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vz::access {

// ---- Refusals ---------------------------------------------------------------

enum class RefusalReason : std::uint8_t {
    Nobody = 0,          // "nobody": not a known device or person of this library
    Removed = 1,         // "removed": the device or person was removed
    Ended = 2,           // "ended": access ended (end date passed, Guest turned off)
    Closed = 3,          // "closed": restored from a backup, waiting for its owner
    Channel = 4,         // "channel": not over this connection or from this device
    Level = 5,           // "level": the caller's level or switches do not allow it
    LocalOnly = 6,       // "local_only": only at the library's own computer
    Floor = 7,           // "floor": the owner stays; the own computer stays
    OldNumber = 8,       // "old_number": the device brings an old removal number
    Remembered = 9,      // "remembered": the key was marked lost, stolen or removed
    Listed = 10,         // "listed": already in the library
    Full = 11,           // "full": the person already has 8 devices
    NeedsPin = 12,       // "needs_pin": a PIN must be typed or set first
    NeedsApproval = 13,  // "needs_approval": a locked device must ask an administrator
    NotOnList = 14,      // "not_on_list": not on the device's pick list
    NothingShared = 15,  // "nothing_shared": the caller hears nothing of the library
};

// The text the API sends with the error: "nobody", "removed", ..., "nothing_shared".
std::string_view reason_key(RefusalReason reason);

struct Refusal {
    std::string_view sentence;
    RefusalReason reason;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Every sentence a refusal can carry, byte for byte.
namespace sentence {
inline constexpr std::string_view kNotLetIn = "This device isn’t let into this library.";
inline constexpr std::string_view kNoLongerIn = "You’re no longer in this library.";
inline constexpr std::string_view kGuestsOff = "Guests can’t listen here now.";
inline constexpr std::string_view kAccessEnded = "Your access to this library has ended.";
inline constexpr std::string_view kUseOurApp =
    "That can’t be done over this connection; use our app.";
inline constexpr std::string_view kRestored =
    "This library was restored from a backup and is waiting for its owner to check it at its "
    "computer.";
inline constexpr std::string_view kDeviceRemoved = "This device was removed from this library.";
inline constexpr std::string_view kGuestHasNoDevices =
    "A guest has no devices, PIN, invite or login.";
inline constexpr std::string_view kNothingShared =
    "Nothing in this library is shared with you yet.";
inline constexpr std::string_view kNoKeepingCopies =
    "Keeping copies isn’t open to you in this library.";
inline constexpr std::string_view kNoPlayHere =
    "Only the owner or an administrator can play on this computer’s speakers.";
inline constexpr std::string_view kListenOnly =
    "This device can listen only; changes are made from your own phone or computer.";
inline constexpr std::string_view kNoSortEdit =
    "Sorting and editing the library isn’t open to you (ask the library’s owner).";
inline constexpr std::string_view kOwnerOrAdmin =
    "Only the library’s owner or an administrator can do that.";
inline constexpr std::string_view kChangeFilesHere =
    "That changes files on disk, so it can only be done in the app on the library’s own "
    "computer.";
inline constexpr std::string_view kOwnComputerOnly =
    "That can only be done at the library’s own computer.";
inline constexpr std::string_view kGuestListensOnly = "A guest can listen only.";
inline constexpr std::string_view kLocked =
    "This device is locked; an administrator has to allow that.";
inline constexpr std::string_view kAdminOwnAndListeners =
    "An administrator changes only their own entry and listeners’ entries.";
inline constexpr std::string_view kPersonNotIn = "That person isn’t in this library.";
inline constexpr std::string_view kNoMoreThanOwn =
    "An administrator can’t give someone more than they have themselves.";
inline constexpr std::string_view kOwnerCantBeRemoved =
    "The owner can’t be taken out of their own library.";
inline constexpr std::string_view kOwnerOnly = "Only the library’s owner can do that.";
inline constexpr std::string_view kOwnerStaysOwner =
    "The owner stays the owner; hand the library on at its computer.";
inline constexpr std::string_view kAlreadyIn = "This device is already in this library.";
inline constexpr std::string_view kOwnComputerStays =
    "The library’s own computer can’t be removed or changed from another device.";
inline constexpr std::string_view kNotSharedDevice = "That isn’t a shared device of this library.";
inline constexpr std::string_view kPickListOwner =
    "Only the owner puts the owner or another administrator on a pick list.";
inline constexpr std::string_view kDeviceNotIn = "That device isn’t in this library.";
inline constexpr std::string_view kOwnDevicesOff =
    "Adding your own devices is turned off for you in this library.";
inline constexpr std::string_view kRememberLiveDevice =
    "That device is in this library; remove it from its entry.";
inline constexpr std::string_view kFull =
    "That person already has 8 devices in this library. Remove one first.";
inline constexpr std::string_view kOnlyForYourself = "You can only do that for yourself.";
inline constexpr std::string_view kGuestExists = "This library has its Guest already.";
inline constexpr std::string_view kOnlyGuestSwitches =
    "Only the library’s Guest is turned on or off.";
inline constexpr std::string_view kOwnerPinFirst =
    "Set the owner’s PIN before making this computer shared.";
inline constexpr std::string_view kWholeLibraryForViews =
    "Only someone who hears the whole library changes what a view holds.";
inline constexpr std::string_view kLostDevice =
    "This device was marked lost or stolen; only the owner or an administrator can let it back "
    "in.";
inline constexpr std::string_view kRememberedKey =
    "This device was marked removed in this library and can’t be added.";
inline constexpr std::string_view kOldNumber = "A device of yours was removed since. Add this one?";
inline constexpr std::string_view kPinNeedsPerson = "A PIN try must name a person.";
inline constexpr std::string_view kPinWhere =
    "A PIN is only typed at a shared device of this library, or at its own computer.";
inline constexpr std::string_view kCantPick = "That person can’t be picked on this device.";
inline constexpr std::string_view kTypePin = "Type the PIN to pick this person.";
}  // namespace sentence

// ---- Rights, levels, songs limits -------------------------------------------

// Ordered; an API method's access level names the right it requires.
enum class Right : std::uint8_t {
    LetIn = 0,        // let into the library at all
    Listen = 1,       // something of the library is shared with the caller
    KeepCopies = 2,   // may keep copies of songs on a device
    PlayHere = 3,     // may play on the library computer's speakers
    SortEdit = 4,     // may sort and edit the library
    Manage = 5,       // owner or administrator
    ChangeFiles = 6,  // may change files on disk (the app on the library's own computer)
};

// users.level; Unknown marks an entry whose level could not be read (the
// person then counts as absent).
enum class Level : std::uint8_t { Listener = 0, Administrator = 1, Owner = 2, Unknown = 3 };

// "listener", "administrator", "owner"; any other word counts as listener.
Level level_from_word(std::string_view word);

// A songs limit: stricter is larger.
enum class Songs : std::uint8_t { Play = 0, Clean = 1, Hide = 2 };

// Two limits combine to the stricter.
constexpr Songs stricter(Songs a, Songs b) {
    return a > b ? a : b;
}

// users.explicit: "allowed" play, "clean" clean, "hidden" hide; any other word play.
Songs songs_from_explicit(std::string_view word);

// ---- The access list ----------------------------------------------------------

using DeviceKey = std::array<std::uint8_t, 32>;

// App passwords appear among the devices with ids from 2^40 up.
inline constexpr std::int64_t kAppPasswordIdBase = std::int64_t{1} << 40;
inline constexpr int kMaxDevicesPerPerson = 8;
inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kPickCountsMs = 300'000;           // 5 minutes at the window
inline constexpr std::int64_t kListenerLapsesMs = 14'400'000;    // 4 hours after `last`
inline constexpr std::int64_t kRememberedKeyMs = 7'776'000'000;  // 90 days

// The access clock: the time in ms, or none when it is not known.
using Clock = std::optional<std::int64_t>;

// Unknown until a kept reading exists (and while the system time is unknown);
// otherwise max(now, min(now + one day, kept)), the sum saturating.
Clock access_clock(bool system_known, std::int64_t system_ms, bool kept_known,
                   std::int64_t kept_ms);

// Either the whole library or a list of view ids.
struct Views {
    bool whole = false;
    std::vector<std::int64_t> ids{};
    static Views whole_library() { return Views{true, {}}; }
    static Views list(std::vector<std::int64_t> ids) { return Views{false, std::move(ids)}; }
    bool hears_something() const { return whole || !ids.empty(); }
    friend bool operator==(const Views&, const Views&) = default;
};

// A person's PIN: none, an epoch (changes whenever the PIN changes), or
// unknown (the access secrets could not be read).
struct PinState {
    enum class Kind : std::uint8_t { None, Set, Unknown };
    Kind kind = Kind::None;
    std::uint32_t epoch = 0;
    static PinState none() { return {}; }
    static PinState set(std::uint32_t epoch) { return {Kind::Set, epoch}; }
    static PinState unknown() { return {Kind::Unknown, 0}; }
    friend bool operator==(const PinState&, const PinState&) = default;
};

enum class GuestState : std::uint8_t { NotGuest, On, Off };

// The five switches of a person.
struct Switches {
    bool can_listen = false;
    bool can_download = false;
    bool can_decide = false;
    bool can_add_devices = false;
    bool sees_family = false;
    static Switches all() { return {true, true, true, true, true}; }
    friend bool operator==(const Switches&, const Switches&) = default;
};

struct PersonEntry {
    std::optional<std::int64_t> ends_at{};
    Views views{};
    PinState pin{};
    std::int64_t id = 0;
    Switches switches{};
    bool removed = false;
    GuestState guest = GuestState::NotGuest;
    Level level = Level::Listener;
    Songs songs = Songs::Play;
};

// Who a device belongs to.
struct PickList {
    std::vector<std::int64_t> people{};  // window and shared devices
};
struct PersonalDevice {
    std::int64_t person = 0;
    bool locked = false;
    bool clean_here = false;
};
struct AppPassword {
    std::int64_t person = 0;
};
struct NoOne {};
using DeviceWho = std::variant<NoOne, PickList, PersonalDevice, AppPassword>;

// Who listens on a pick-list device.
struct ListenerEntry {
    std::int64_t person = 0;
    std::int64_t at = 0;
    std::int64_t last = 0;
    std::optional<std::uint32_t> pin_epoch{};
    friend bool operator==(const ListenerEntry&, const ListenerEntry&) = default;
};

enum class DeviceState : std::uint8_t { Live, Removed, RemovedLost };

struct DeviceEntry {
    DeviceWho who{};
    std::optional<ListenerEntry> listener{};  // pick-list devices only
    std::optional<Songs> songs{};             // none: no limit of the device's own
    std::int64_t id = 0;
    std::optional<DeviceKey> key{};
    bool is_window = false;
    DeviceState state = DeviceState::Live;
};

struct RememberedKey {
    DeviceKey key{};
    std::int64_t by = 0;
    std::int64_t at = 0;
    Level by_level = Level::Listener;
};

struct AccessList {
    std::vector<PersonEntry> people{};
    std::vector<DeviceEntry> devices{};
    std::vector<RememberedKey> remembered{};
    std::vector<std::pair<std::int64_t, std::uint64_t>> removal_numbers{};
    bool shared = false;    // the setting library.shared is on
    bool restored = false;  // restored from a backup; the owner has not checked it yet

    const PersonEntry* person(std::int64_t id) const;
    const DeviceEntry* device(std::int64_t id) const;
    // A live device whose key equals it.
    const DeviceEntry* device_with_key(const DeviceKey& key) const;
    // The single device with is_window set; none when there is none or more than one.
    const DeviceEntry* window_device() const;
    // The single person not removed whose level is owner; none for none or several.
    const PersonEntry* owner() const;
    // 0 when the person is not listed.
    std::uint64_t removal_number(std::int64_t person_id) const;
    // Present, not a Guest, and at least at `level`.
    bool has_level(std::int64_t person_id, Level level, Clock clock) const;
    // Live personal devices and app passwords of the person.
    int count_devices_of(std::int64_t person_id) const;
};

// Present: the entry exists, is not removed, has a known level, is not a
// Guest turned off, and has no end date or the clock is known and before it.
bool is_present(const PersonEntry& person, Clock clock);

// ---- Callers ------------------------------------------------------------------

// How the request came in.
enum class Connection : std::uint8_t {
    LocalWindow = 0,  // the program's own window on the library's computer
    DeviceApp = 1,    // our app on a device, proved by the device's key
    Unproved = 2,     // other connections that name a device without that proof
    UnprovedOther = 3,
    AppPasswordClient = 4,  // a client using an app password
};

// What the API proved about a request.
struct CallerIdentity {
    enum class Kind : std::uint8_t {
        Window = 0,            // the own window, nobody picked
        WindowPicked = 1,      // the own window with a person picked (person, picked_at)
        Device = 2,            // a device by id
        AppPassword = 3,       // an app password by id (2^40 + its id)
        DeviceListenOnly = 4,  // a device by id, for listening only
        Nobody = 5,
    };
    Kind kind = Kind::Nobody;
    std::int64_t person = 0;     // WindowPicked
    std::int64_t picked_at = 0;  // WindowPicked, ms
    std::int64_t id = 0;         // Device, AppPassword, DeviceListenOnly
    Connection connection = Connection::LocalWindow;

    static CallerIdentity window(Connection c = Connection::LocalWindow) {
        return {Kind::Window, 0, 0, 0, c};
    }
    static CallerIdentity window_picked(std::int64_t person, std::int64_t picked_at,
                                        Connection c = Connection::LocalWindow) {
        return {Kind::WindowPicked, person, picked_at, 0, c};
    }
    static CallerIdentity device(std::int64_t id, Connection c) {
        return {Kind::Device, 0, 0, id, c};
    }
    static CallerIdentity app_password(std::int64_t id, Connection c) {
        return {Kind::AppPassword, 0, 0, id, c};
    }
    static CallerIdentity device_listen_only(std::int64_t id, Connection c) {
        return {Kind::DeviceListenOnly, 0, 0, id, c};
    }
    static CallerIdentity nobody(Connection c) { return {Kind::Nobody, 0, 0, 0, c}; }
};

enum class Channel : std::uint8_t {
    OwnComputer = 0,
    PersonalDevice = 1,
    PickListDevice = 2,  // a listener
    AppPassword = 3,
};

// Who is calling, once let in.
struct CallerStanding {
    std::optional<std::int64_t> person{};
    std::optional<std::int64_t> device{};
    bool locked = false;       // the caller's personal device is locked
    bool listen_only = false;  // identity kind DeviceListenOnly
    Level level = Level::Unknown;
    Channel channel = Channel::OwnComputer;
    Connection connection = Connection::LocalWindow;
};

std::expected<CallerStanding, Refusal> identify_caller(const AccessList* list,
                                                       const CallerIdentity& identity, Clock clock);

struct CallerAccess {
    CallerStanding standing{};
    std::vector<Right> rights{};  // ascending, always holding LetIn
    Views views{};                // an empty list when the person may not listen
    bool sees_family = false;
    bool acts_fully = false;  // not restricted, not locked, own computer or personal device
    bool guest = false;
    Songs songs = Songs::Hide;

    bool holds(Right right) const;
};

// `connection_songs`: the connection's own songs limit, none for no limit.
std::expected<CallerAccess, Refusal> caller_access(const AccessList* list,
                                                   const CallerIdentity& identity, Clock clock,
                                                   std::optional<Songs> connection_songs);

// None when the caller holds the right; otherwise its refusal.
std::optional<Refusal> require_right(const CallerAccess& caller, Right right);

// ---- Changes ------------------------------------------------------------------

// One change to check. `kind` selects the rule; the fields it uses are named
// beside each kind.
struct AccessAction {
    enum class Kind : std::uint8_t {
        MakeInvite = 0,
        RevokeInvite = 1,
        SetViews = 2,            // person
        GiveSwitches = 3,        // songs, switches, views, target (optional person)
        RemovePerson = 4,        // person
        SetLevel = 5,            // person
        ChangePerson = 6,        // person
        LetDeviceIn = 7,         // key (optional)
        ChangeSharedDevice = 9,  // device
        AddToPickList = 10,      // device, person
        SetPin = 11,             // person
        ClearPin = 12,           // person
        AddDevice = 13,          // person, removal_number, key
        ChangeDevice = 14,       // device
        RememberKey = 15,        // key
        RestoreLostDevice = 16,  // device
        MakePersonInvite = 17,   // person
        OwnDeviceInvite = 18,    // person
        SetFollow = 19,
        AddAppPassword = 20,  // person
        AddGuest = 21,
        SwitchGuest = 22,  // person
        DecideAsk = 23,
        ShareComputer = 25,
        ManageAccess = 26,
        ChangeViewItems = 27,
    };
    Kind kind = Kind::MakeInvite;
    std::int64_t person = 0;
    std::optional<std::int64_t> target{};  // GiveSwitches
    std::int64_t device = 0;
    std::optional<DeviceKey> key{};
    std::uint64_t removal_number = 0;  // AddDevice
    Songs songs = Songs::Play;         // GiveSwitches
    Switches switches{};               // GiveSwitches
    Views views{};                     // GiveSwitches

    static AccessAction plain(Kind kind) { return AccessAction{.kind = kind}; }
    static AccessAction for_person(Kind kind, std::int64_t person) {
        return AccessAction{.kind = kind, .person = person};
    }
    static AccessAction for_device(Kind kind, std::int64_t device) {
        return AccessAction{.kind = kind, .device = device};
    }
    static AccessAction with_key(Kind kind, std::optional<DeviceKey> key) {
        return AccessAction{.kind = kind, .key = key};
    }
    static AccessAction give_switches(Songs songs, Switches switches, Views views,
                                      std::optional<std::int64_t> target) {
        return AccessAction{.kind = Kind::GiveSwitches,
                            .target = target,
                            .songs = songs,
                            .switches = switches,
                            .views = std::move(views)};
    }
    static AccessAction add_to_pick_list(std::int64_t device, std::int64_t person) {
        return AccessAction{.kind = Kind::AddToPickList, .person = person, .device = device};
    }
    static AccessAction add_device(std::int64_t person, std::uint64_t removal_number,
                                   const DeviceKey& key) {
        return AccessAction{.kind = Kind::AddDevice,
                            .person = person,
                            .key = key,
                            .removal_number = removal_number};
    }
};

// Whether one change may be made; the first refusal wins.
std::optional<Refusal> check_access_rule(const AccessList* list, const CallerIdentity& identity,
                                         const AccessAction& action, Clock clock);

// The rule of AddDevice, after the acting person has been let in and checked
// (their entry is `acting`).
std::optional<Refusal> check_add_device(const AccessList& list, const PersonEntry& acting,
                                        std::int64_t target, std::uint64_t removal_number,
                                        const DeviceKey& key, Clock clock);

// May a PIN be typed for this person here.
std::optional<Refusal> check_pin_try(const AccessList* list, const CallerIdentity& identity,
                                     std::optional<std::int64_t> person, Clock clock);

// May this person be picked as the listener of the calling device (a shared
// device, or the shared own computer); gives the new listener.
std::expected<ListenerEntry, Refusal> check_pick_listener(const AccessList* list,
                                                          const CallerIdentity& identity,
                                                          std::int64_t person, bool pin_typed,
                                                          Clock clock);

// Does the device's listener still count.
bool listener_is_valid(const AccessList& list, const DeviceEntry& device, Clock clock);

}  // namespace vz::access

#pragma once
// Who is calling and what they may do.
//
// Every call (and every file request of the door) is made for a `Caller`,
// worked out afresh from the library's access list by `resolve_caller`: the
// connection the call came over is turned into the subject the access rules
// are asked about, the rules decide, and the decision is kept together with
// the flags the method check, visibility and per-device settings read. A
// caller is never an error: an unreadable access list gives the default
// caller of `new_caller` (nobody known, only the basics open), and a refusal
// of the rules is stored in the caller and answered for every method.

#include <cstdint>
#include <optional>
#include <vector>

#include "vz-access/rule.h"
#include "vz-store/access_rows.h"
#include "vz-store/db.h"

namespace vz::api {

// How a call reaches the library.
enum class ConnectionKind : std::uint8_t {
    App = 0,        // this computer's own window
    Page = 1,       // a browser on this computer (the page); id: the page device, 0 none
    DeviceKey = 2,  // a device that proves its peer key
    DoorToken = 3,  // a device named by its token at the door (the door's first mode)
    DoorTokenAlt =
        4,  // the same, the door's second mode; also a known device whose key is unreadable
    DoorDevice = 5,   // the door names a device by its id (with its key when the request had one)
    AppPassword = 6,  // a person using an app password; id: the app password's id
};

// The explicit-song handling a connection asks for.
inline constexpr std::uint8_t kWishPlay = 0;
inline constexpr std::uint8_t kWishClean = 1;
inline constexpr std::uint8_t kWishHide = 2;
inline constexpr std::uint8_t kNoWish = 3;

struct CallerConnection {
    std::int64_t id = 0;
    ConnectionKind kind = ConnectionKind::App;
    std::uint8_t explicit_wish = kNoWish;
    std::optional<access::DeviceKey> key{};
    std::uint8_t pass = 0;  // the device says it is locked (the door's X-VZ-Locked)
    friend bool operator==(const CallerConnection&, const CallerConnection&) = default;

    static CallerConnection app() { return {}; }
};

// The channel: 0 the library's own computer, 1 a device that proved its key,
// 2 and 3 a device named at the door (3 also a door request by id without
// key), 4 an app password. Our own app means 0 or 1.
inline constexpr std::uint8_t kChannelHere = 0;
inline constexpr std::uint8_t kChannelKeyed = 1;
inline constexpr std::uint8_t kChannelDoor = 2;
inline constexpr std::uint8_t kChannelDoorUnproved = 3;
inline constexpr std::uint8_t kChannelAppPassword = 4;

// What the access rules are asked about.
enum class SubjectTag : std::uint8_t {
    ThisComputer = 0,         // no manager at this computer
    ThisComputerManager = 1,  // id: the manager, extra: when manager mode began (ms)
    Device = 2,
    AppPassword = 3,  // id: the app password's id plus 2^40
    DeviceUnproved = 4,
    UnknownDevice = 5,
};

struct Subject {
    SubjectTag tag = SubjectTag::UnknownDevice;
    std::int64_t id = 0;
    std::int64_t extra = 0;
    friend bool operator==(const Subject&, const Subject&) = default;
};

// The person who took manager mode at this computer, and since when.
struct ManagerState {
    std::optional<std::int64_t> person{};
    std::int64_t since_ms = 0;
};

// The level of a person in a decision: 0 listener, 1 administrator, 2 owner, 3 none.
inline constexpr std::uint8_t kLevelListener = 0;
inline constexpr std::uint8_t kLevelAdministrator = 1;
inline constexpr std::uint8_t kLevelOwner = 2;
inline constexpr std::uint8_t kLevelNone = 3;

// How the person was found: 0 this computer, 1 the device's own person, 2 a
// shared device's chosen listener, 3 an app password.
inline constexpr std::uint8_t kPathHere = 0;
inline constexpr std::uint8_t kPathOwnDevice = 1;
inline constexpr std::uint8_t kPathSharedDevice = 2;
inline constexpr std::uint8_t kPathAppPassword = 3;

// The access rules' answer.
struct AccessDecision {
    std::optional<std::int64_t> person{};
    std::optional<std::int64_t> device{};
    bool device_locked = false;
    bool listen_only = false;
    std::uint8_t level = kLevelNone;
    std::uint8_t path = kPathHere;
    std::vector<std::uint8_t> rights{0};  // ascending, always holding 0
    // Absent when the person hears the whole library.
    std::optional<std::vector<std::int64_t>> views = std::vector<std::int64_t>{};
    bool sees_family = false;
    bool acts_fully = false;  // the rules' further flag, carried through
    bool guest = false;
    std::uint8_t explicit_mode = 2;  // 0 play, 1 clean, 2 hide

    bool holds(std::uint8_t right) const;
};

// The caller's explicit handling as the `me` answer words it.
inline constexpr std::uint8_t kExplicitAllowed = 0;
inline constexpr std::uint8_t kExplicitHidden = 1;
inline constexpr std::uint8_t kExplicitClean = 2;

struct Caller {
    AccessDecision decision{};
    Subject subject{};
    std::uint8_t channel = kChannelHere;
    std::vector<std::int64_t> view_ids{};       // the views the caller hears
    std::vector<std::int64_t> keep_view_ids{};  // the views it may keep copies from
    CallerConnection connection{};
    std::optional<access::Refusal> refusal{};  // the stored refusal of the rules
    std::int64_t person_id = 0;
    std::int64_t settings_device = 0;  // -1 for an app password
    bool plays_here = false;
    bool sorts_and_edits = false;
    bool administers = false;
    bool not_owner = true;
    bool explicit_filtered = true;
    bool unknown_explicit_hidden = true;
    bool here = false;
    bool page = false;
    bool in_app = false;
    bool app_itself = false;
    bool shared_device = false;
    bool nobody_known = true;
    bool sees_family = false;
    bool restored = false;
    std::uint8_t explicit_songs = kExplicitHidden;
    std::uint8_t mode = 0;
    std::uint8_t level = kLevelNone;

    // ---- What the call path reads ----
    std::int64_t user_id() const { return person_id; }
    // The device the call is made from (0 when none is known).
    std::int64_t device_id() const { return decision.device.value_or(0); }
    // This computer's own app: its window, its page, or a door request for either.
    bool on_this_computer() const { return here; }
    bool listen_only() const { return decision.listen_only; }
    bool is_guest() const { return decision.guest; }
    // Nobody is known and this is not a shared device waiting for a choice.
    bool person_unknown() const { return nobody_known && !shared_device; }
    // A shared device on which nobody is chosen.
    bool must_choose_listener() const { return nobody_known && shared_device; }
    bool holds(std::uint8_t right) const { return decision.holds(right); }
};

// The default caller of a connection: nobody known, rights [0], no views,
// explicit songs hidden, every flag off (so not in our app), no refusal,
// subject unknown device, the channel by kind, `settings_device` the
// connection's id.
Caller new_caller(const CallerConnection& connection, std::uint8_t mode);

// The channel a connection kind gives by default.
std::uint8_t default_channel(ConnectionKind kind);

// What the Api holds that resolving a caller needs besides the store.
struct CallerContext {
    ManagerState manager{};  // this computer's subject
    std::uint8_t mode = 0;   // the mode byte of this computer's connections
    std::int64_t own_device_id = 0;
    std::optional<std::int64_t> everything_view{};  // found at start-up
    access::Clock access_clock{};
    // Each person's PIN epoch; none when the access secrets cannot be read.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> pin_epochs =
        std::vector<std::pair<std::int64_t, std::int64_t>>{};
};

// "library.shared": on when its value, trimmed, is exactly "1", "on", "yes" or "true".
bool shared_setting_on(const std::optional<std::string>& value);

// The access list as the rules read it: people, devices (pages left out, app
// passwords as devices from 2^40 up), remembered keys, removal numbers, the
// shared and restored flags.
access::AccessList build_access_view(const store::AccessRows& rows, bool shared,
                                     const CallerContext& context);

// The caller of a connection, reading the access list and "library.shared"
// through `read` (a read-only connection of the Api's pool). Never fails.
Caller resolve_caller(store::Db& read, const CallerContext& context,
                      const CallerConnection& connection);

// The same, from what was read (for callers that already hold it).
Caller resolve_caller_from(const store::StoreResult<store::AccessRows>& rows,
                           const store::StoreResult<std::optional<std::string>>& shared_setting,
                           const CallerContext& context, const CallerConnection& connection);

}  // namespace vz::api

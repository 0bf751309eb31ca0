#include "vz-access/rule.h"

#include <algorithm>
#include <limits>

namespace vz::access {

namespace {

using Kind = AccessAction::Kind;
using IdKind = CallerIdentity::Kind;
namespace s = sentence;

constexpr Refusal refuse(std::string_view text, RefusalReason reason) {
    return Refusal{text, reason};
}

constexpr Refusal kNobody = refuse(s::kNotLetIn, RefusalReason::Nobody);
constexpr Refusal kNotInLibrary = refuse(s::kPersonNotIn, RefusalReason::Nobody);
constexpr Refusal kListenerRefusal = refuse(s::kOwnerOrAdmin, RefusalReason::Level);
constexpr Refusal kAdminRefusal = refuse(s::kAdminOwnAndListeners, RefusalReason::Level);
constexpr Refusal kOwnerOnlyRefusal = refuse(s::kOwnerOnly, RefusalReason::Level);
constexpr Refusal kUseOurApp = refuse(s::kUseOurApp, RefusalReason::Channel);
constexpr Refusal kListenOnly = refuse(s::kListenOnly, RefusalReason::Channel);
constexpr Refusal kFullRefusal = refuse(s::kFull, RefusalReason::Full);
constexpr Refusal kCantPickHere = refuse(s::kCantPick, RefusalReason::Channel);
constexpr Refusal kNotOnList = refuse(s::kCantPick, RefusalReason::NotOnList);
constexpr Refusal kRestored = refuse(s::kRestored, RefusalReason::Closed);

bool is_admin(Level level) {
    return level == Level::Administrator || level == Level::Owner;
}

bool is_guest(const PersonEntry& person) {
    return person.guest != GuestState::NotGuest;
}

// An entry that counts as a person of the library for a rule's target.
const PersonEntry* known_person(const AccessList& list, std::int64_t id) {
    const PersonEntry* person = list.person(id);
    if (!person || person->level == Level::Unknown) return nullptr;
    return person;
}

bool on_pick_list(const PickList& list, std::int64_t person) {
    return std::find(list.people.begin(), list.people.end(), person) != list.people.end();
}

bool at_own_computer(const CallerStanding& standing, const CallerIdentity& identity) {
    return standing.channel == Channel::OwnComputer &&
           identity.connection == Connection::LocalWindow;
}

// The steps every rule that names a person takes, in this order.
std::optional<Refusal> person_standing(const AccessList& list, std::int64_t id, Clock clock) {
    const PersonEntry* person = list.person(id);
    if (!person) return kNobody;
    if (person->removed) return refuse(s::kNoLongerIn, RefusalReason::Removed);
    if (person->level == Level::Unknown) return kNobody;
    if (person->guest == GuestState::Off) return refuse(s::kGuestsOff, RefusalReason::Ended);
    if (person->ends_at && (!clock || *clock >= *person->ends_at)) {
        return refuse(s::kAccessEnded, RefusalReason::Ended);
    }
    return std::nullopt;
}

std::expected<CallerStanding, Refusal> device_listener_standing(const AccessList& list,
                                                                const DeviceEntry& device,
                                                                bool listen_only, Clock clock,
                                                                Connection connection) {
    if (!std::holds_alternative<PickList>(device.who)) return std::unexpected(kNobody);
    CallerStanding standing;
    standing.device = device.id;
    standing.channel = Channel::PickListDevice;
    standing.listen_only = listen_only;
    standing.connection = connection;
    if (device.listener && listener_is_valid(list, device, clock)) {
        standing.person = device.listener->person;
        const PersonEntry* person = list.person(device.listener->person);
        standing.level = person ? person->level : Level::Unknown;
    }
    return standing;
}

std::optional<std::int64_t> window_device_id(const AccessList& list) {
    const DeviceEntry* window = list.window_device();
    return window ? std::optional(window->id) : std::nullopt;
}

bool epoch_matches(const PersonEntry& person, const ListenerEntry& listener) {
    switch (person.pin.kind) {
        case PinState::Kind::None:
            return !listener.pin_epoch.has_value();
        case PinState::Kind::Set:
            return listener.pin_epoch == person.pin.epoch;
        case PinState::Kind::Unknown:
            return false;
    }
    return false;
}

// The views a person hears: none unless they may listen.
Views heard_views(const PersonEntry& person) {
    Switches switches = person.level == Level::Owner ? Switches::all() : person.switches;
    return switches.can_listen ? person.views : Views{};
}

std::optional<Refusal> rule_give_switches(const AccessList& list, const PersonEntry& acting,
                                          const AccessAction& action) {
    if (!is_admin(acting.level)) return kListenerRefusal;
    if (action.target) {
        const PersonEntry* target = known_person(list, *action.target);
        if (!target) return kNotInLibrary;
        if (acting.level == Level::Owner) return std::nullopt;
        if (target->id != acting.id && is_admin(target->level)) return kAdminRefusal;
    } else if (acting.level == Level::Owner) {
        return std::nullopt;
    }
    // An administrator gives at most what they have themselves.
    const Switches& own = acting.switches;
    const Switches& given = action.switches;
    bool more_switches =
        (given.can_listen && !own.can_listen) || (given.can_download && !own.can_download) ||
        (given.can_decide && !own.can_decide) || (given.can_add_devices && !own.can_add_devices) ||
        (given.sees_family && !own.sees_family);
    bool looser_songs = action.songs < acting.songs;
    Views own_views = heard_views(acting);
    bool more_views = false;
    if (!own_views.whole) {
        if (action.views.whole) {
            more_views = true;
        } else {
            for (std::int64_t id : action.views.ids) {
                if (std::find(own_views.ids.begin(), own_views.ids.end(), id) ==
                    own_views.ids.end()) {
                    more_views = true;
                    break;
                }
            }
        }
    }
    if (more_switches || looser_songs || more_views) {
        return refuse(s::kNoMoreThanOwn, RefusalReason::Level);
    }
    return std::nullopt;
}

// SetViews, ChangePerson, RemovePerson after its floor, SetPin/ClearPin after
// theirs: the owner may; an administrator for themselves and listeners.
std::optional<Refusal> admin_for_self_and_listeners(const PersonEntry& acting,
                                                    const PersonEntry& target) {
    if (acting.level == Level::Owner) return std::nullopt;
    if (!is_admin(acting.level)) return kListenerRefusal;
    if (target.id == acting.id || target.level == Level::Listener) return std::nullopt;
    return kAdminRefusal;
}

std::optional<Refusal> rule_of_kind(const AccessList& list, const CallerIdentity& identity,
                                    const CallerStanding& standing, const PersonEntry& acting,
                                    const AccessAction& action, Clock clock) {
    const bool admin = is_admin(acting.level);
    const bool owner = acting.level == Level::Owner;
    switch (action.kind) {
        case Kind::MakeInvite:
        case Kind::RevokeInvite:
        case Kind::DecideAsk:
        case Kind::ManageAccess:
            return admin ? std::nullopt : std::optional(kListenerRefusal);

        case Kind::SetViews:
        case Kind::ChangePerson: {
            const PersonEntry* target = known_person(list, action.person);
            if (!target) return kNotInLibrary;
            return admin_for_self_and_listeners(acting, *target);
        }

        case Kind::GiveSwitches:
            return rule_give_switches(list, acting, action);

        case Kind::RemovePerson: {
            const PersonEntry* target = known_person(list, action.person);
            if (!target) return kNotInLibrary;
            if (target->level == Level::Owner) {
                return refuse(s::kOwnerCantBeRemoved, RefusalReason::Floor);
            }
            return admin_for_self_and_listeners(acting, *target);
        }

        case Kind::SetLevel: {
            if (!owner) return kOwnerOnlyRefusal;
            const PersonEntry* target = known_person(list, action.person);
            if (!target) return kNotInLibrary;
            if (target->level == Level::Owner) {
                return refuse(s::kOwnerStaysOwner, RefusalReason::Floor);
            }
            if (is_guest(*target)) return refuse(s::kGuestListensOnly, RefusalReason::Level);
            return std::nullopt;
        }

        case Kind::LetDeviceIn:
            if (!admin) return kListenerRefusal;
            if (action.key && list.device_with_key(*action.key)) {
                return refuse(s::kAlreadyIn, RefusalReason::Listed);
            }
            return std::nullopt;

        case Kind::ChangeSharedDevice: {
            if (!admin) return kListenerRefusal;
            const DeviceEntry* device = list.device(action.device);
            if (device && device->is_window) {
                return refuse(s::kOwnComputerStays, RefusalReason::Floor);
            }
            if (!device || !std::holds_alternative<PickList>(device->who)) {
                return refuse(s::kNotSharedDevice, RefusalReason::Nobody);
            }
            return std::nullopt;
        }

        case Kind::AddToPickList: {
            if (!admin) return kListenerRefusal;
            const DeviceEntry* device = list.device(action.device);
            if (device && device->is_window && !at_own_computer(standing, identity)) {
                return refuse(s::kOwnComputerStays, RefusalReason::Floor);
            }
            if (!device || device->state != DeviceState::Live ||
                !std::holds_alternative<PickList>(device->who)) {
                return refuse(s::kNotSharedDevice, RefusalReason::Nobody);
            }
            const PersonEntry* person = known_person(list, action.person);
            if (!person) return kNotInLibrary;
            if (!owner && person->id != acting.id && is_admin(person->level)) {
                return refuse(s::kPickListOwner, RefusalReason::Level);
            }
            return std::nullopt;
        }

        case Kind::SetPin:
        case Kind::ClearPin: {
            const PersonEntry* target = known_person(list, action.person);
            if (!target) return kNotInLibrary;
            if (is_guest(*target)) return refuse(s::kGuestHasNoDevices, RefusalReason::Level);
            if (owner) return std::nullopt;
            if (!admin) {
                return target->id == acting.id ? std::nullopt : std::optional(kListenerRefusal);
            }
            return admin_for_self_and_listeners(acting, *target);
        }

        case Kind::AddDevice:
            if (!action.key) return kNobody;
            return check_add_device(list, acting, action.person, action.removal_number, *action.key,
                                    clock);

        case Kind::ChangeDevice: {
            const DeviceEntry* device = list.device(action.device);
            if (device && device->is_window) {
                return refuse(s::kOwnComputerStays, RefusalReason::Floor);
            }
            if (!device) return refuse(s::kDeviceNotIn, RefusalReason::Nobody);
            if (std::holds_alternative<PickList>(device->who)) {
                return admin ? std::nullopt : std::optional(kListenerRefusal);
            }
            if (std::holds_alternative<NoOne>(device->who)) {
                return owner ? std::nullopt : std::optional(kOwnerOnlyRefusal);
            }
            std::int64_t of = std::holds_alternative<PersonalDevice>(device->who)
                                  ? std::get<PersonalDevice>(device->who).person
                                  : std::get<AppPassword>(device->who).person;
            if (of == acting.id) {
                if (admin || acting.switches.can_add_devices) return std::nullopt;
                return refuse(s::kOwnDevicesOff, RefusalReason::Level);
            }
            if (!admin) return kListenerRefusal;
            const PersonEntry* target = known_person(list, of);
            if (!target) return kNotInLibrary;
            if (owner || target->level == Level::Listener) return std::nullopt;
            return kAdminRefusal;
        }

        case Kind::RememberKey:
            if (action.key) {
                for (const DeviceEntry& device : list.devices) {
                    if (device.key && *device.key == *action.key) {
                        return refuse(s::kRememberLiveDevice, RefusalReason::Listed);
                    }
                }
            }
            return std::nullopt;

        case Kind::RestoreLostDevice: {
            if (!admin) return kListenerRefusal;
            const DeviceEntry* device = list.device(action.device);
            if (!device) return refuse(s::kDeviceNotIn, RefusalReason::Nobody);
            std::optional<std::int64_t> of;
            if (auto* personal = std::get_if<PersonalDevice>(&device->who)) of = personal->person;
            if (auto* password = std::get_if<AppPassword>(&device->who)) of = password->person;
            if (!of) return std::nullopt;  // a nobody or pick-list device
            const PersonEntry* target = known_person(list, *of);
            if (!target) return kNotInLibrary;
            if (!owner && target->id != acting.id && is_admin(target->level)) {
                return kAdminRefusal;
            }
            if (list.count_devices_of(*of) >= kMaxDevicesPerPerson) return kFullRefusal;
            return std::nullopt;
        }

        case Kind::MakePersonInvite: {
            const PersonEntry* target = known_person(list, action.person);
            if (!target) return kNotInLibrary;
            if (is_guest(*target)) return refuse(s::kGuestHasNoDevices, RefusalReason::Level);
            if (!admin) return kListenerRefusal;
            if (owner || target->level == Level::Listener) return std::nullopt;
            return kOwnerOnlyRefusal;
        }

        case Kind::OwnDeviceInvite:
        case Kind::AddAppPassword:
            if (action.person != acting.id) {
                return refuse(s::kOnlyForYourself, RefusalReason::Level);
            }
            if (acting.level == Level::Listener && !acting.switches.can_add_devices) {
                return refuse(s::kOwnDevicesOff, RefusalReason::Level);
            }
            if (list.count_devices_of(acting.id) >= kMaxDevicesPerPerson) return kFullRefusal;
            return std::nullopt;

        case Kind::SetFollow: {
            const DeviceEntry* device = standing.device ? list.device(*standing.device) : nullptr;
            if (!device || device->is_window ||
                !std::holds_alternative<PersonalDevice>(device->who) ||
                standing.channel != Channel::PersonalDevice) {
                return kListenOnly;
            }
            return std::nullopt;
        }

        case Kind::AddGuest:
            if (!admin) return kListenerRefusal;
            for (const PersonEntry& person : list.people) {
                if (is_guest(person) && !person.removed) {
                    return refuse(s::kGuestExists, RefusalReason::Listed);
                }
            }
            return std::nullopt;

        case Kind::SwitchGuest: {
            if (!admin) return kListenerRefusal;
            const PersonEntry* target = list.person(action.person);
            if (!target || !is_guest(*target)) {
                return refuse(s::kOnlyGuestSwitches, RefusalReason::Level);
            }
            return std::nullopt;
        }

        case Kind::ShareComputer:
            if (!owner) return kOwnerOnlyRefusal;
            if (!list.shared && acting.pin.kind != PinState::Kind::Set) {
                return refuse(s::kOwnerPinFirst, RefusalReason::NeedsPin);
            }
            return std::nullopt;

        case Kind::ChangeViewItems:
            if (!admin) return kListenerRefusal;
            if (owner) return std::nullopt;
            if (!heard_views(acting).whole) {
                return refuse(s::kWholeLibraryForViews, RefusalReason::Level);
            }
            return std::nullopt;
    }
    // A kind number that is not used.
    return kNobody;
}

}  // namespace

// ---- Small words ----------------------------------------------------------------

std::string_view reason_key(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::Nobody:
            return "nobody";
        case RefusalReason::Removed:
            return "removed";
        case RefusalReason::Ended:
            return "ended";
        case RefusalReason::Closed:
            return "closed";
        case RefusalReason::Channel:
            return "channel";
        case RefusalReason::Level:
            return "level";
        case RefusalReason::LocalOnly:
            return "local_only";
        case RefusalReason::Floor:
            return "floor";
        case RefusalReason::OldNumber:
            return "old_number";
        case RefusalReason::Remembered:
            return "remembered";
        case RefusalReason::Listed:
            return "listed";
        case RefusalReason::Full:
            return "full";
        case RefusalReason::NeedsPin:
            return "needs_pin";
        case RefusalReason::NeedsApproval:
            return "needs_approval";
        case RefusalReason::NotOnList:
            return "not_on_list";
        case RefusalReason::NothingShared:
            return "nothing_shared";
    }
    return "nobody";
}

Level level_from_word(std::string_view word) {
    if (word == "owner") return Level::Owner;
    if (word == "administrator") return Level::Administrator;
    return Level::Listener;
}

Songs songs_from_explicit(std::string_view word) {
    if (word == "clean") return Songs::Clean;
    if (word == "hidden") return Songs::Hide;
    return Songs::Play;
}

Clock access_clock(bool system_known, std::int64_t system_ms, bool kept_known,
                   std::int64_t kept_ms) {
    if (!system_known || !kept_known) return std::nullopt;
    std::int64_t ahead;
    if (__builtin_add_overflow(system_ms, kDayMs, &ahead)) {
        ahead = std::numeric_limits<std::int64_t>::max();
    }
    return std::max(system_ms, std::min(ahead, kept_ms));
}

// ---- The access list ------------------------------------------------------------

const PersonEntry* AccessList::person(std::int64_t id) const {
    for (const PersonEntry& entry : people) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

const DeviceEntry* AccessList::device(std::int64_t id) const {
    for (const DeviceEntry& entry : devices) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

const DeviceEntry* AccessList::device_with_key(const DeviceKey& key) const {
    for (const DeviceEntry& entry : devices) {
        if (entry.state == DeviceState::Live && entry.key && *entry.key == key) return &entry;
    }
    return nullptr;
}

const DeviceEntry* AccessList::window_device() const {
    const DeviceEntry* found = nullptr;
    for (const DeviceEntry& entry : devices) {
        if (!entry.is_window) continue;
        if (found) return nullptr;
        found = &entry;
    }
    return found;
}

const PersonEntry* AccessList::owner() const {
    const PersonEntry* found = nullptr;
    for (const PersonEntry& entry : people) {
        if (entry.removed || entry.level != Level::Owner) continue;
        if (found) return nullptr;
        found = &entry;
    }
    return found;
}

std::uint64_t AccessList::removal_number(std::int64_t person_id) const {
    for (const auto& [id, number] : removal_numbers) {
        if (id == person_id) return number;
    }
    return 0;
}

bool AccessList::has_level(std::int64_t person_id, Level level, Clock clock) const {
    const PersonEntry* entry = person(person_id);
    return entry && is_present(*entry, clock) && !is_guest(*entry) && entry->level >= level;
}

int AccessList::count_devices_of(std::int64_t person_id) const {
    int count = 0;
    for (const DeviceEntry& entry : devices) {
        if (entry.state != DeviceState::Live) continue;
        if (auto* personal = std::get_if<PersonalDevice>(&entry.who)) {
            if (personal->person == person_id) ++count;
        } else if (auto* password = std::get_if<AppPassword>(&entry.who)) {
            if (password->person == person_id) ++count;
        }
    }
    return count;
}

bool is_present(const PersonEntry& person, Clock clock) {
    if (person.removed || person.level == Level::Unknown) return false;
    if (person.guest == GuestState::Off) return false;
    if (person.ends_at && (!clock || *clock >= *person.ends_at)) return false;
    return true;
}

// ---- Who is calling ---------------------------------------------------------------

bool listener_is_valid(const AccessList& list, const DeviceEntry& device, Clock clock) {
    const auto* pick = std::get_if<PickList>(&device.who);
    if (!pick || !clock || !device.listener) return false;
    const ListenerEntry& listener = *device.listener;
    const std::int64_t now = *clock;
    if (listener.last > now && listener.last - now > kDayMs) return false;
    if (now > listener.last && now - listener.last > kListenerLapsesMs - 1) return false;
    const PersonEntry* person = list.person(listener.person);
    if (!person || !is_present(*person, clock)) return false;
    if (!is_guest(*person) && !on_pick_list(*pick, person->id)) return false;
    return epoch_matches(*person, listener);
}

std::expected<CallerStanding, Refusal> identify_caller(const AccessList* list,
                                                       const CallerIdentity& identity,
                                                       Clock clock) {
    if (!list) return std::unexpected(kNobody);
    const bool window_kind =
        identity.kind == IdKind::Window || identity.kind == IdKind::WindowPicked;
    if (window_kind != (identity.connection == Connection::LocalWindow)) {
        return std::unexpected(kUseOurApp);
    }
    if (!window_kind && list->restored) return std::unexpected(kRestored);

    if (window_kind) {
        if (!list->shared) {
            const PersonEntry* owner = list->owner();
            if (!owner) return std::unexpected(kNobody);
            if (auto refusal = person_standing(*list, owner->id, clock)) {
                return std::unexpected(*refusal);
            }
            CallerStanding standing;
            standing.person = owner->id;
            standing.device = window_device_id(*list);
            standing.level = owner->level;
            standing.channel = Channel::OwnComputer;
            standing.connection = identity.connection;
            return standing;
        }
        if (identity.kind == IdKind::WindowPicked && clock &&
            identity.picked_at - *clock <= kDayMs && *clock - identity.picked_at < kPickCountsMs) {
            const PersonEntry* picked = list->person(identity.person);
            if (picked && !person_standing(*list, picked->id, clock) && is_admin(picked->level) &&
                picked->pin.kind == PinState::Kind::Set && !is_guest(*picked)) {
                CallerStanding standing;
                standing.person = picked->id;
                standing.device = window_device_id(*list);
                standing.level = picked->level;
                standing.channel = Channel::OwnComputer;
                standing.connection = identity.connection;
                return standing;
            }
        }
        const DeviceEntry* window = list->window_device();
        if (!window) return std::unexpected(kNobody);
        return device_listener_standing(*list, *window, false, clock, identity.connection);
    }

    switch (identity.kind) {
        case IdKind::Device:
        case IdKind::DeviceListenOnly: {
            const bool listen_only = identity.kind == IdKind::DeviceListenOnly;
            const DeviceEntry* device = list->device(identity.id);
            if (!device) return std::unexpected(kNobody);
            if (device->state != DeviceState::Live) {
                return std::unexpected(refuse(s::kDeviceRemoved, RefusalReason::Removed));
            }
            if (device->is_window) return std::unexpected(kUseOurApp);
            if (std::holds_alternative<NoOne>(device->who)) return std::unexpected(kNobody);
            if (std::holds_alternative<AppPassword>(device->who)) {
                return std::unexpected(kUseOurApp);
            }
            if (auto* personal = std::get_if<PersonalDevice>(&device->who)) {
                bool connection_ok = listen_only
                                         ? identity.connection != Connection::AppPasswordClient
                                         : identity.connection == Connection::DeviceApp;
                if (!connection_ok) return std::unexpected(kUseOurApp);
                if (auto refusal = person_standing(*list, personal->person, clock)) {
                    return std::unexpected(*refusal);
                }
                const PersonEntry* person = list->person(personal->person);
                if (is_guest(*person)) {
                    return std::unexpected(refuse(s::kGuestHasNoDevices, RefusalReason::Nobody));
                }
                CallerStanding standing;
                standing.person = person->id;
                standing.device = device->id;
                standing.locked = personal->locked;
                standing.listen_only = listen_only;
                standing.level = person->level;
                standing.channel = Channel::PersonalDevice;
                standing.connection = identity.connection;
                return standing;
            }
            if (identity.connection == Connection::AppPasswordClient) {
                return std::unexpected(kUseOurApp);
            }
            return device_listener_standing(*list, *device, listen_only, clock,
                                            identity.connection);
        }
        case IdKind::AppPassword: {
            if (identity.connection != Connection::AppPasswordClient) {
                return std::unexpected(kUseOurApp);
            }
            const DeviceEntry* device = list->device(identity.id);
            if (!device) return std::unexpected(kNobody);
            if (device->state != DeviceState::Live) {
                return std::unexpected(refuse(s::kDeviceRemoved, RefusalReason::Removed));
            }
            const auto* password = std::get_if<AppPassword>(&device->who);
            if (!password) return std::unexpected(kNobody);
            if (auto refusal = person_standing(*list, password->person, clock)) {
                return std::unexpected(*refusal);
            }
            const PersonEntry* person = list->person(password->person);
            if (is_guest(*person)) {
                return std::unexpected(refuse(s::kGuestHasNoDevices, RefusalReason::Nobody));
            }
            CallerStanding standing;
            standing.person = person->id;
            standing.device = device->id;
            standing.level = person->level;
            standing.channel = Channel::AppPassword;
            standing.connection = identity.connection;
            return standing;
        }
        default:
            return std::unexpected(kNobody);
    }
}

bool CallerAccess::holds(Right right) const {
    return std::find(rights.begin(), rights.end(), right) != rights.end();
}

std::expected<CallerAccess, Refusal> caller_access(const AccessList* list,
                                                   const CallerIdentity& identity, Clock clock,
                                                   std::optional<Songs> connection_songs) {
    auto standing = identify_caller(list, identity, clock);
    if (!standing) return std::unexpected(standing.error());

    CallerAccess access;
    access.standing = *standing;
    access.rights = {Right::LetIn};
    access.views = Views{};
    access.songs = Songs::Hide;
    if (!standing->person) return access;
    const PersonEntry* person = list->person(*standing->person);
    if (!person || !is_present(*person, clock)) return access;

    const bool owner = person->level == Level::Owner;
    const bool admin = is_admin(person->level);
    const bool guest = is_guest(*person);
    const Switches switches = owner ? Switches::all() : person->switches;
    const DeviceEntry* device = standing->device ? list->device(*standing->device) : nullptr;

    Songs songs = person->songs;
    if (connection_songs) songs = stricter(songs, *connection_songs);
    if (standing->channel == Channel::PersonalDevice && device) {
        if (auto* personal = std::get_if<PersonalDevice>(&device->who);
            personal && personal->clean_here) {
            songs = stricter(songs, Songs::Clean);
        }
    }
    if (standing->channel == Channel::PickListDevice && device) {
        songs = stricter(songs, device->songs.value_or(Songs::Hide));
        if (guest) {
            // A Guest hears no more than the strictest person the device is for.
            std::optional<Songs> strictest;
            if (auto* pick = std::get_if<PickList>(&device->who)) {
                for (std::int64_t id : pick->people) {
                    const PersonEntry* other = list->person(id);
                    if (!other || is_guest(*other) || !is_present(*other, clock)) continue;
                    strictest = strictest ? stricter(*strictest, other->songs) : other->songs;
                }
            }
            songs = stricter(songs, strictest.value_or(Songs::Hide));
        }
    }
    access.songs = songs;

    access.views = switches.can_listen ? person->views : Views{};

    const bool restricted =
        guest || standing->listen_only || standing->channel == Channel::PickListDevice ||
        standing->channel == Channel::AppPassword || static_cast<int>(identity.connection) >= 2;
    const bool hears = access.views.hears_something();
    if (hears) {
        access.rights.push_back(Right::Listen);
        if (!restricted) {
            if (switches.can_download) access.rights.push_back(Right::KeepCopies);
            if (admin) access.rights.push_back(Right::PlayHere);
        }
    }
    if (!restricted) {
        if (owner || (switches.can_decide && songs == Songs::Play)) {
            access.rights.push_back(Right::SortEdit);
        }
        if (admin) access.rights.push_back(Right::Manage);
        if (standing->channel == Channel::OwnComputer && owner &&
            identity.connection == Connection::LocalWindow) {
            access.rights.push_back(Right::ChangeFiles);
        }
    }
    if (standing->channel == Channel::PickListDevice && hears && !access.holds(Right::PlayHere)) {
        access.rights.push_back(Right::PlayHere);
    }
    std::sort(access.rights.begin(), access.rights.end());

    access.sees_family = !guest && (admin || switches.sees_family);
    access.acts_fully =
        !restricted && !standing->locked &&
        (standing->channel == Channel::OwnComputer || standing->channel == Channel::PersonalDevice);
    access.guest = guest;
    return access;
}

std::optional<Refusal> require_right(const CallerAccess& caller, Right right) {
    if (caller.holds(right)) return std::nullopt;
    const bool listen_side = caller.standing.channel == Channel::PickListDevice ||
                             caller.standing.channel == Channel::AppPassword ||
                             caller.standing.listen_only;
    switch (right) {
        case Right::LetIn:
            return kNobody;
        case Right::Listen:
            return refuse(s::kNothingShared, RefusalReason::NothingShared);
        case Right::KeepCopies:
            return refuse(s::kNoKeepingCopies, RefusalReason::Level);
        case Right::PlayHere:
            return refuse(s::kNoPlayHere, RefusalReason::Level);
        case Right::SortEdit:
            return listen_side ? kListenOnly : refuse(s::kNoSortEdit, RefusalReason::Level);
        case Right::Manage:
            return listen_side ? kListenOnly : kListenerRefusal;
        case Right::ChangeFiles:
            return refuse(s::kChangeFilesHere, RefusalReason::LocalOnly);
    }
    return kNobody;
}

// ---- Changes ------------------------------------------------------------------------

std::optional<Refusal> check_access_rule(const AccessList* list, const CallerIdentity& identity,
                                         const AccessAction& action, Clock clock) {
    auto standing = identify_caller(list, identity, clock);
    if (!standing) return standing.error();
    const bool own_computer = at_own_computer(*standing, identity);

    if ((action.kind == Kind::SetPin || action.kind == Kind::ClearPin) && !own_computer) {
        const PersonEntry* target = list->person(action.person);
        if (target && target->level == Level::Owner && target->pin.kind != PinState::Kind::None) {
            return refuse(s::kOwnComputerOnly, RefusalReason::LocalOnly);
        }
    }
    if (action.kind == Kind::ShareComputer && !own_computer) {
        return refuse(s::kOwnComputerOnly, RefusalReason::LocalOnly);
    }
    if (action.kind != Kind::ShareComputer) {
        bool allowed = own_computer ||
                       (standing->channel == Channel::PersonalDevice &&
                        identity.connection == Connection::DeviceApp && !standing->listen_only);
        if (!allowed) return kListenOnly;
    }
    if (!standing->person || standing->level == Level::Unknown) return kNobody;
    if (auto refusal = person_standing(*list, *standing->person, clock)) return refusal;
    const PersonEntry& acting = *list->person(*standing->person);
    if (is_guest(acting)) return refuse(s::kGuestListensOnly, RefusalReason::Level);
    if (standing->locked) {
        return refuse(s::kLocked, action.kind == Kind::AddDevice ? RefusalReason::NeedsApproval
                                                                 : RefusalReason::Channel);
    }
    return rule_of_kind(*list, identity, *standing, acting, action, clock);
}

std::optional<Refusal> check_add_device(const AccessList& list, const PersonEntry& acting,
                                        std::int64_t target_id, std::uint64_t removal_number,
                                        const DeviceKey& key, Clock clock) {
    const PersonEntry* target = list.person(target_id);
    if (!target) return kNotInLibrary;
    if (target->guest == GuestState::On) {
        return refuse(s::kGuestHasNoDevices, RefusalReason::Level);
    }
    if (!is_present(*target, clock)) return kNotInLibrary;

    const bool admin = is_admin(acting.level);
    if (target->id == acting.id) {
        if (!admin && !acting.switches.can_add_devices) {
            return refuse(s::kOwnDevicesOff, RefusalReason::Level);
        }
    } else {
        if (!admin) return kListenerRefusal;
        if (acting.level != Level::Owner && is_admin(target->level)) return kOwnerOnlyRefusal;
    }

    if (list.device_with_key(key)) return refuse(s::kAlreadyIn, RefusalReason::Listed);
    if (acting.level == Level::Listener) {
        for (const DeviceEntry& device : list.devices) {
            if (device.state == DeviceState::RemovedLost && device.key && *device.key == key) {
                return refuse(s::kLostDevice, RefusalReason::Remembered);
            }
        }
    }
    for (const RememberedKey& remembered : list.remembered) {
        if (remembered.key != key) continue;
        bool running = !clock || *clock - remembered.at < kRememberedKeyMs;
        bool applies =
            remembered.by_level == Level::Owner ||
            (remembered.by_level == Level::Administrator && target->level == Level::Listener) ||
            remembered.by == target->id;
        if (running && applies) return refuse(s::kRememberedKey, RefusalReason::Remembered);
    }
    if (removal_number != list.removal_number(target->id)) {
        return refuse(s::kOldNumber, RefusalReason::OldNumber);
    }
    if (list.count_devices_of(target->id) >= kMaxDevicesPerPerson) return kFullRefusal;
    return std::nullopt;
}

std::optional<Refusal> check_pin_try(const AccessList* list, const CallerIdentity& identity,
                                     std::optional<std::int64_t> person_id, Clock clock) {
    if (!list) return kNobody;
    if (!person_id) return refuse(s::kPinNeedsPerson, RefusalReason::Nobody);
    if (auto refusal = person_standing(*list, *person_id, clock)) return refusal;
    const PersonEntry& person = *list->person(*person_id);
    if (is_guest(person)) return refuse(s::kGuestHasNoDevices, RefusalReason::Level);
    const bool window_kind =
        identity.kind == IdKind::Window || identity.kind == IdKind::WindowPicked;
    if (!window_kind && list->restored) return kRestored;

    const Refusal wrong_place = refuse(s::kPinWhere, RefusalReason::Channel);
    if (window_kind) {
        if (identity.connection != Connection::LocalWindow || !list->shared) return wrong_place;
        if (is_admin(person.level)) return std::nullopt;
        const DeviceEntry* window = list->window_device();
        const auto* pick = window ? std::get_if<PickList>(&window->who) : nullptr;
        if (!pick || !on_pick_list(*pick, person.id)) return kNotOnList;
        return std::nullopt;
    }
    if (identity.kind != IdKind::Device) return wrong_place;
    const DeviceEntry* device = list->device(identity.id);
    if (!device || device->state != DeviceState::Live || device->is_window) return kNobody;
    if (auto* personal = std::get_if<PersonalDevice>(&device->who);
        personal && personal->locked && identity.connection == Connection::DeviceApp) {
        return is_admin(person.level) ? std::nullopt : std::optional(kListenerRefusal);
    }
    if (auto* pick = std::get_if<PickList>(&device->who);
        pick && identity.connection != Connection::AppPasswordClient) {
        return on_pick_list(*pick, person.id) ? std::nullopt : std::optional(kNotOnList);
    }
    return wrong_place;
}

std::expected<ListenerEntry, Refusal> check_pick_listener(const AccessList* list,
                                                          const CallerIdentity& identity,
                                                          std::int64_t person_id, bool pin_typed,
                                                          Clock clock) {
    if (!list) return std::unexpected(kNobody);
    if (list->restored) return std::unexpected(kRestored);
    if (!clock) return std::unexpected(refuse(s::kAccessEnded, RefusalReason::Ended));

    const DeviceEntry* device = nullptr;
    if (identity.kind == IdKind::Window || identity.kind == IdKind::WindowPicked) {
        if (identity.connection == Connection::LocalWindow && list->shared) {
            device = list->window_device();
        }
    } else if (identity.kind == IdKind::Device &&
               identity.connection != Connection::AppPasswordClient) {
        device = list->device(identity.id);
        if (device && device->is_window) device = nullptr;
    }
    const auto* pick = device ? std::get_if<PickList>(&device->who) : nullptr;
    if (!device || device->state != DeviceState::Live || !pick) {
        return std::unexpected(kCantPickHere);
    }

    if (auto refusal = person_standing(*list, person_id, clock)) return std::unexpected(*refusal);
    const PersonEntry& person = *list->person(person_id);
    if (!is_guest(person) && !on_pick_list(*pick, person.id)) return std::unexpected(kNotOnList);
    if ((person.pin.kind == PinState::Kind::Set && !pin_typed) ||
        person.pin.kind == PinState::Kind::Unknown) {
        return std::unexpected(refuse(s::kTypePin, RefusalReason::NeedsPin));
    }
    ListenerEntry listener;
    listener.person = person.id;
    listener.at = *clock;
    listener.last = *clock;
    if (person.pin.kind == PinState::Kind::Set) listener.pin_epoch = person.pin.epoch;
    return listener;
}

}  // namespace vz::access

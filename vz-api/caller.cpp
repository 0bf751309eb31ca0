#include "vz-api/caller.h"

#include <algorithm>
#include <limits>

#include "vz-core/blake3.h"
#include "vz-log/log.h"

namespace vz::api {
namespace {

constexpr std::string_view kLogTarget = "vz_api::rights";
constexpr std::string_view kListUnreadable = "rights: the access list can't be read: nobody";

std::optional<access::DeviceKey> key_of_text(const std::optional<std::string>& text) {
    if (!text || text->size() != 64) return std::nullopt;
    access::DeviceKey key{};
    for (std::size_t i = 0; i < 32; ++i) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = digit((*text)[2 * i]);
        const int lo = digit((*text)[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

bool same_key(const access::DeviceKey& a, const access::DeviceKey& b) {
    return core::bytes_equal_constant_time(a, b);
}

access::Level level_of(store::PersonLevel level) {
    switch (level) {
        case store::PersonLevel::Listener:
            return access::Level::Listener;
        case store::PersonLevel::Administrator:
            return access::Level::Administrator;
        case store::PersonLevel::Owner:
            return access::Level::Owner;
    }
    return access::Level::Unknown;
}

access::Songs songs_of_filter(store::SongFilter filter) {
    switch (filter) {
        case store::SongFilter::Allowed:
            return access::Songs::Play;
        case store::SongFilter::Clean:
            return access::Songs::Clean;
        case store::SongFilter::Hidden:
            return access::Songs::Hide;
    }
    return access::Songs::Hide;
}

// A device's own songs word: none or "play" play, "clean", "hide"; any other
// word counts as hide.
access::Songs songs_of_word(std::string_view word) {
    if (word == "play") return access::Songs::Play;
    if (word == "clean") return access::Songs::Clean;
    return access::Songs::Hide;
}

access::Level remembered_level(std::string_view word) {
    return access::level_from_word(word);
}

access::PinState pin_of(const CallerContext& context, std::int64_t person) {
    if (!context.pin_epochs) return access::PinState::unknown();
    for (const auto& [id, epoch] : *context.pin_epochs) {
        if (id != person) continue;
        const std::int64_t capped =
            std::clamp<std::int64_t>(epoch, 0, std::numeric_limits<std::uint32_t>::max());
        return access::PinState::set(static_cast<std::uint32_t>(capped));
    }
    return access::PinState::none();
}

std::uint32_t capped_epoch(std::int64_t epoch) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(epoch, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t songs_byte(access::Songs songs) {
    return static_cast<std::uint8_t>(songs);
}

const store::DeviceRow* device_row(const store::AccessRows& rows, std::int64_t id) {
    for (const auto& device : rows.devices) {
        if (device.id == id) return &device;
    }
    return nullptr;
}

const store::UserRow* user_row(const store::AccessRows& rows, std::int64_t id) {
    for (const auto& user : rows.users) {
        if (user.id == id) return &user;
    }
    return nullptr;
}

Subject this_computer(const CallerContext& context) {
    if (context.manager.person) {
        return Subject{SubjectTag::ThisComputerManager, *context.manager.person,
                       context.manager.since_ms};
    }
    return Subject{SubjectTag::ThisComputer, 0, 0};
}

struct SubjectAndChannel {
    Subject subject;
    std::uint8_t channel = kChannelHere;
};

SubjectAndChannel subject_of(const store::AccessRows& rows, const access::AccessList& view,
                             const CallerContext& context, const CallerConnection& connection) {
    switch (connection.kind) {
        case ConnectionKind::App:
        case ConnectionKind::Page:
            return {this_computer(context), kChannelHere};
        case ConnectionKind::DeviceKey: {
            if (connection.key) {
                const access::DeviceEntry* live = nullptr;
                const access::DeviceEntry* last = nullptr;
                for (const auto& device : view.devices) {
                    if (!device.key || !same_key(*device.key, *connection.key)) continue;
                    if (!live && device.state == access::DeviceState::Live) live = &device;
                    last = &device;
                }
                const access::DeviceEntry* found = live ? live : last;
                if (found) return {Subject{SubjectTag::Device, found->id, 0}, kChannelKeyed};
            }
            return {Subject{SubjectTag::UnknownDevice, 0, 0}, kChannelKeyed};
        }
        case ConnectionKind::DoorToken:
            return {Subject{SubjectTag::Device, connection.id, 0}, kChannelDoor};
        case ConnectionKind::DoorTokenAlt:
            return {Subject{SubjectTag::Device, connection.id, 0}, kChannelDoorUnproved};
        case ConnectionKind::DoorDevice: {
            const store::DeviceRow* row = device_row(rows, connection.id);
            if (row &&
                (row->kind == store::DeviceKind::Window || row->kind == store::DeviceKind::Page)) {
                return {this_computer(context), kChannelHere};
            }
            if (connection.key && row) {
                if (auto stored = key_of_text(row->key)) {
                    if (same_key(*stored, *connection.key)) {
                        return {Subject{SubjectTag::Device, connection.id, 0}, kChannelKeyed};
                    }
                    return {Subject{SubjectTag::UnknownDevice, 0, 0}, kChannelKeyed};
                }
            }
            return {Subject{SubjectTag::DeviceUnproved, connection.id, 0},
                    connection.key ? kChannelKeyed : kChannelDoorUnproved};
        }
        case ConnectionKind::AppPassword:
            return {Subject{SubjectTag::AppPassword, connection.id + access::kAppPasswordIdBase, 0},
                    kChannelAppPassword};
    }
    return {Subject{SubjectTag::UnknownDevice, 0, 0}, default_channel(connection.kind)};
}

access::CallerIdentity identity_of(const Subject& subject, std::uint8_t channel) {
    const auto connection = static_cast<access::Connection>(channel);
    switch (subject.tag) {
        case SubjectTag::ThisComputer:
            return access::CallerIdentity::window(connection);
        case SubjectTag::ThisComputerManager:
            return access::CallerIdentity::window_picked(subject.id, subject.extra, connection);
        case SubjectTag::Device:
            return access::CallerIdentity::device(subject.id, connection);
        case SubjectTag::AppPassword:
            return access::CallerIdentity::app_password(subject.id, connection);
        case SubjectTag::DeviceUnproved:
            return access::CallerIdentity::device_listen_only(subject.id, connection);
        case SubjectTag::UnknownDevice:
            return access::CallerIdentity::nobody(connection);
    }
    return access::CallerIdentity::nobody(connection);
}

std::optional<access::Songs> wish_of(std::uint8_t wish) {
    if (wish > kWishHide) return std::nullopt;
    return static_cast<access::Songs>(wish);
}

}  // namespace

bool AccessDecision::holds(std::uint8_t right) const {
    return std::find(rights.begin(), rights.end(), right) != rights.end();
}

std::uint8_t default_channel(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::App:
        case ConnectionKind::Page:
            return kChannelHere;
        case ConnectionKind::DeviceKey:
            return kChannelKeyed;
        case ConnectionKind::DoorToken:
            return kChannelDoor;
        case ConnectionKind::DoorTokenAlt:
        case ConnectionKind::DoorDevice:
            return kChannelDoorUnproved;
        case ConnectionKind::AppPassword:
            return kChannelAppPassword;
    }
    return kChannelDoorUnproved;
}

Caller new_caller(const CallerConnection& connection, std::uint8_t mode) {
    Caller caller;
    caller.subject = Subject{SubjectTag::UnknownDevice, 0, 0};
    caller.channel = default_channel(connection.kind);
    caller.connection = connection;
    caller.settings_device = connection.id;
    caller.mode = mode;
    return caller;
}

bool shared_setting_on(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string_view text = *value;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return false;
    text = text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
    return text == "1" || text == "on" || text == "yes" || text == "true";
}

access::AccessList build_access_view(const store::AccessRows& rows, bool shared,
                                     const CallerContext& context) {
    access::AccessList list;
    const std::optional<std::int64_t> everything =
        rows.everything_view ? rows.everything_view : context.everything_view;

    list.people.reserve(rows.users.size());
    for (const store::UserRow& user : rows.users) {
        access::PersonEntry person;
        person.id = user.id;
        person.ends_at = user.ends_at;
        person.level = level_of(user.level);
        person.removed = user.removed_at.has_value();
        person.switches = access::Switches{user.can_listen, user.can_download, user.can_decide,
                                           user.can_add_devices, user.sees_family};
        person.songs = songs_of_filter(user.explicit_songs);
        person.guest = !user.guest   ? access::GuestState::NotGuest
                       : *user.guest ? access::GuestState::On
                                     : access::GuestState::Off;
        person.pin = pin_of(context, user.id);
        std::vector<std::int64_t> views;
        bool whole = person.level == access::Level::Owner;
        for (const store::GrantRow& grant : rows.grants) {
            if (grant.user_id != user.id || !grant.listen) continue;
            if (everything && grant.view_id == *everything) whole = true;
            views.push_back(grant.view_id);
        }
        person.views = whole ? access::Views::whole_library() : access::Views::list(views);
        list.people.push_back(std::move(person));
    }

    for (const store::DeviceRow& row : rows.devices) {
        if (row.kind == store::DeviceKind::Page) continue;
        access::DeviceEntry device;
        device.id = row.id;
        device.key = key_of_text(row.key);
        device.is_window = row.kind == store::DeviceKind::Window;
        device.state = row.live()         ? access::DeviceState::Live
                       : row.removed_lost ? access::DeviceState::RemovedLost
                                          : access::DeviceState::Removed;
        if (row.kind == store::DeviceKind::Personal) {
            if (row.user_id) {
                device.who = access::PersonalDevice{*row.user_id, row.locked, row.clean_here};
            }
            if (row.songs) device.songs = songs_of_word(*row.songs);
        } else {
            access::PickList pick;
            for (const store::PickListRow& entry : rows.pick_list) {
                if (entry.device_id == row.id) pick.people.push_back(entry.user_id);
            }
            device.who = std::move(pick);
            if (row.songs) {
                device.songs = songs_of_word(*row.songs);
            } else {
                device.songs = device.is_window ? access::Songs::Play : access::Songs::Hide;
            }
            for (const store::ListenerRow& listener : rows.listeners) {
                if (listener.device_id != row.id) continue;
                access::ListenerEntry entry;
                entry.person = listener.user_id;
                entry.at = listener.at;
                entry.last = listener.last;
                if (listener.pin_epoch) entry.pin_epoch = capped_epoch(*listener.pin_epoch);
                device.listener = entry;
                break;
            }
        }
        list.devices.push_back(std::move(device));
    }

    for (const store::AppPasswordRow& password : rows.app_passwords) {
        access::DeviceEntry device;
        device.id = password.id + access::kAppPasswordIdBase;
        device.who = access::AppPassword{password.user_id};
        device.state =
            password.revoked_at ? access::DeviceState::Removed : access::DeviceState::Live;
        list.devices.push_back(std::move(device));
    }

    for (const store::RememberedKeyRow& row : rows.remembered_keys) {
        auto key = key_of_text(row.key);
        if (!key) continue;
        list.remembered.push_back(
            access::RememberedKey{*key, row.by_user, row.at, remembered_level(row.by_level)});
    }

    for (const store::UserRow& user : rows.users) {
        list.removal_numbers.emplace_back(
            user.id, static_cast<std::uint64_t>(std::max<std::int64_t>(0, user.removal_no)));
    }
    list.shared = shared;
    list.restored = rows.restored;
    return list;
}

Caller resolve_caller_from(const store::StoreResult<store::AccessRows>& rows,
                           const store::StoreResult<std::optional<std::string>>& shared_setting,
                           const CallerContext& context, const CallerConnection& connection) {
    const bool from_elsewhere = static_cast<std::uint8_t>(connection.kind) > 1;
    const std::uint8_t mode = from_elsewhere ? 2 : context.mode;
    if (!rows || !shared_setting) {
        log::debug(kLogTarget, kListUnreadable);
        return new_caller(connection, mode);
    }
    const access::AccessList view =
        build_access_view(*rows, shared_setting_on(*shared_setting), context);
    const SubjectAndChannel who = subject_of(*rows, view, context, connection);
    const access::CallerIdentity identity = identity_of(who.subject, who.channel);

    auto decided = access::caller_access(&view, identity, context.access_clock,
                                         wish_of(connection.explicit_wish));
    if (!decided) {
        Caller caller = new_caller(connection, mode);
        caller.refusal = decided.error();
        caller.subject = who.subject;
        caller.channel = who.channel;
        caller.restored = rows->restored;
        return caller;
    }

    const access::CallerAccess& access = *decided;
    Caller caller;
    AccessDecision& decision = caller.decision;
    decision.person = access.standing.person;
    decision.device = access.standing.device;
    decision.device_locked = access.standing.locked;
    decision.listen_only = access.standing.listen_only;
    decision.level = static_cast<std::uint8_t>(access.standing.level);
    decision.path = static_cast<std::uint8_t>(access.standing.channel);
    decision.rights.clear();
    for (access::Right right : access.rights) {
        decision.rights.push_back(static_cast<std::uint8_t>(right));
    }
    if (access.views.whole) {
        decision.views.reset();
    } else {
        decision.views = access.views.ids;
    }
    decision.sees_family = access.sees_family;
    decision.acts_fully = access.acts_fully;
    decision.guest = access.guest;
    decision.explicit_mode = songs_byte(access.songs);

    caller.subject = who.subject;
    caller.channel = who.channel;
    if (decision.views) {
        caller.view_ids = *decision.views;
    } else if (rows->everything_view) {
        caller.view_ids = {*rows->everything_view};
    } else if (context.everything_view) {
        caller.view_ids = {*context.everything_view};
    }
    if (decision.holds(2)) caller.keep_view_ids = caller.view_ids;
    caller.connection = connection;
    if (connection.kind == ConnectionKind::DeviceKey) {
        caller.connection.id = decision.device.value_or(0);
    }
    caller.person_id = decision.person.value_or(0);
    if (decision.path == kPathAppPassword) {
        caller.settings_device = -1;
    } else if (connection.kind == ConnectionKind::Page && connection.id != 0) {
        caller.settings_device = connection.id;
    } else {
        caller.settings_device = decision.device.value_or(context.own_device_id);
    }
    caller.plays_here = decision.holds(3);
    caller.sorts_and_edits = decision.holds(4);
    caller.administers = decision.holds(5);
    caller.not_owner = decision.level != kLevelOwner;

    const store::UserRow* user = decision.person ? user_row(*rows, *decision.person) : nullptr;
    const bool own_allowed = user && user->explicit_songs == store::SongFilter::Allowed;
    switch (access.songs) {
        case access::Songs::Play:
            caller.explicit_songs = kExplicitAllowed;
            caller.explicit_filtered = false;
            caller.unknown_explicit_hidden = false;
            break;
        case access::Songs::Hide:
            caller.explicit_songs = kExplicitHidden;
            caller.explicit_filtered = true;
            caller.unknown_explicit_hidden = !own_allowed || user->unknown_explicit;
            break;
        case access::Songs::Clean:
            caller.explicit_songs = kExplicitClean;
            caller.explicit_filtered = true;
            caller.unknown_explicit_hidden = !own_allowed;
            break;
    }
    caller.here = who.channel == kChannelHere;
    caller.page = connection.kind == ConnectionKind::Page;
    caller.in_app = who.channel < kChannelDoor;
    caller.app_itself = caller.here && !caller.page;
    caller.shared_device = decision.path == kPathSharedDevice;
    caller.nobody_known = !decision.person.has_value();
    caller.sees_family = decision.sees_family;
    caller.restored = rows->restored;
    caller.mode = mode;
    caller.level = decision.level;
    return caller;
}

Caller resolve_caller(store::Db& read, const CallerContext& context,
                      const CallerConnection& connection) {
    auto rows = store::load_access_list(read);
    store::StoreResult<std::optional<std::string>> shared = std::optional<std::string>{};
    if (rows) shared = read.setting("library.shared");
    return resolve_caller_from(rows, shared, context, connection);
}

}  // namespace vz::api

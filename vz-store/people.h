#pragma once
// The people of a library and what they see: `users` rows, views with their
// hand-picked items, grants of views, the metadata of app passwords, the
// lookups of devices the people side needs, and the people and Guest
// operations (adding and removing a person, the one standing Guest).
//
// Every operation runs on the caller's connection inside whatever transaction
// the caller holds. Those that must stand or fall as one unit nest in the
// savepoint vz_atomic.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// ---- Words ----

enum class UserKind : std::uint8_t { Owner = 0, Member = 1 };
enum class PersonLevel : std::uint8_t { Listener = 0, Administrator = 1, Owner = 2 };
enum class SongFilter : std::uint8_t { Allowed = 0, Hidden = 1, Clean = 2 };
enum class DeviceKind : std::uint8_t { Window = 0, Page = 1, Personal = 2, Shared = 3 };

std::optional<UserKind> parse_user_kind(std::string_view word);
std::optional<PersonLevel> parse_person_level(std::string_view word);
std::optional<SongFilter> parse_song_filter(std::string_view word);
std::string_view user_kind_word(UserKind v);
std::string_view person_level_word(PersonLevel v);
std::string_view song_filter_word(SongFilter v);
std::string_view device_kind_word(DeviceKind v);

inline constexpr std::string_view kDeviceKindRefused = "device kind {}";
// The kind, or the refusal "device kind {word}".
StoreResult<DeviceKind> parse_device_kind(std::string_view word);

// ---- Records ----

struct UserRow {
    std::int64_t id = 0;
    std::string uid;
    std::string name;
    UserKind kind = UserKind::Member;
    bool can_share = false;
    bool can_play_here = false;
    bool can_decide = false;
    bool can_admin = false;
    std::int64_t created_at = 0;
    SongFilter explicit_songs = SongFilter::Allowed;
    bool unknown_explicit = false;  // songs of unknown explicit status are hidden
    std::optional<std::int64_t> removed_at;
    bool can_download = false;
    std::optional<std::string> login;
    PersonLevel level = PersonLevel::Listener;
    bool can_listen = false;
    bool can_add_devices = false;
    bool sees_family = false;
    std::optional<std::int64_t> ends_at;
    std::int64_t removal_no = 0;
    std::optional<std::int64_t> added_by_device;
    std::optional<bool> guest;  // none: not the Guest; true: the Guest, on; false: off

    bool present() const { return !removed_at; }
    bool is_owner() const { return kind == UserKind::Owner; }
};

// The devices row with its kind still a word.
struct DeviceFields {
    std::int64_t id = 0;
    std::string uid;
    std::optional<std::int64_t> user_id;
    std::string kind;
    std::optional<std::string> key;
    std::string label;
    std::optional<std::string> login_hash;
    std::optional<std::string> songs;
    bool locked = false;
    bool clean_here = false;
    std::optional<std::int64_t> added_by_device;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> last_seen_at;
    std::optional<std::int64_t> removed_at;
    bool removed_lost = false;
};

struct DeviceRow {
    std::int64_t id = 0;
    std::string uid;
    std::optional<std::int64_t> user_id;
    DeviceKind kind = DeviceKind::Personal;
    std::optional<std::string> key;
    std::string label;
    std::optional<std::string> login_hash;
    std::optional<std::string> songs;
    bool locked = false;
    bool clean_here = false;
    std::optional<std::int64_t> added_by_device;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> last_seen_at;
    std::optional<std::int64_t> removed_at;
    bool removed_lost = false;

    bool live() const { return !removed_at; }
};

struct ViewItemRow {
    std::string kind;  // "album" or "song"
    std::string key;
    std::string title;
    std::optional<std::string> artist;
};

// A views row as stored.
struct ViewFields {
    std::int64_t id = 0;
    std::string uid;
    std::string name;
    bool everything = false;
    std::string sources;
    std::optional<std::string> filter;
    std::int64_t created_at = 0;
};

struct ViewRow {
    std::int64_t id = 0;
    std::string uid;
    std::string name;
    bool everything = false;
    std::vector<std::int64_t> sources;
    std::optional<std::string> filter;
    std::int64_t created_at = 0;
    std::vector<ViewItemRow> items;
};

struct GrantRow {
    std::int64_t user_id = 0;
    std::int64_t view_id = 0;
    bool listen = false;
    bool download = false;
    friend bool operator==(const GrantRow&, const GrantRow&) = default;
};

struct AppPasswordRow {
    std::int64_t id = 0;
    std::int64_t user_id = 0;
    std::string label;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> last_used_at;
    std::optional<std::int64_t> revoked_at;
};

// The column lists every users and devices query selects.
inline constexpr std::string_view kUserColumns =
    "id, uid, name, kind, can_share, can_play_here, can_decide, can_admin, created_at, "
    "explicit, unknown_explicit, removed_at, can_download, login, level, can_listen, "
    "can_add_devices, sees_family, ends_at, removal_no, added_by_device, guest";
inline constexpr std::string_view kDeviceColumns =
    "id, uid, user_id, kind, key, label, login_hash, songs, locked, clean_here, "
    "added_by_device, created_at, last_seen_at, removed_at, removed_lost";

// Row readers.
SqlResult<UserRow> user_from_row(const Row& row);
SqlResult<DeviceFields> read_device_row_fields(const Row& row);
StoreResult<DeviceRow> device_from_fields(DeviceFields fields);
SqlResult<ViewFields> view_fields_from_row(const Row& row);
SqlResult<ViewItemRow> view_item_from_row(const Row& row);
SqlResult<GrantRow> grant_from_row(const Row& row);
SqlResult<AppPasswordRow> app_password_from_row(const Row& row);

// ---- People ----

inline constexpr std::string_view kNoUser = "no user {}";
inline constexpr std::string_view kNoOwner = "the library has no owner";
inline constexpr std::string_view kOwnerHearsEverything = "the owner hears everything";
inline constexpr std::string_view kOwnerLevelFixed =
    "the owner’s level does not change, and there is one owner";
inline constexpr std::string_view kPersonJustChanged = "the person just changed";
inline constexpr std::string_view kPersonNoun = "a person";

// The login made from a name: Latin-1 accents folded, only ASCII letters and
// digits kept, lower-cased; "listener" when nothing is left.
std::string login_base(std::string_view name);

struct PersonChanges {
    enum class EndsAt : std::uint8_t { Keep, Clear, Set };
    std::optional<std::string> name;
    std::optional<bool> can_share;
    std::optional<bool> can_play_here;
    std::optional<bool> can_decide;
    std::optional<bool> can_admin;
    std::optional<bool> unknown_explicit;
    std::optional<bool> can_download;
    std::optional<bool> can_listen;
    std::optional<bool> can_add_devices;
    std::optional<bool> sees_family;
    std::optional<SongFilter> explicit_songs;
    std::optional<PersonLevel> level;
    EndsAt ends_at_change = EndsAt::Keep;
    std::int64_t ends_at = 0;  // used with EndsAt::Set
};

StoreResult<std::optional<UserRow>> read_user_row(Db& db, std::int64_t id);
StoreResult<UserRow> load_owner(Db& db);
StoreResult<std::optional<UserRow>> find_owner(Db& db);
// Every person, removed ones included, by id.
StoreResult<std::vector<UserRow>> list_user_rows(Db& db);
// People not removed: the owner first, then by created_at, then id.
StoreResult<std::vector<UserRow>> list_present_users(Db& db);
StoreResult<std::optional<UserRow>> find_user_by_login(Db& db, std::string_view login);
StoreResult<UserRow> update_person(Db& db, std::int64_t id, const PersonChanges& changes);
StoreResult<std::string> ensure_login(Db& db, std::int64_t id);
StoreResult<void> name_owner_if_unnamed(Db& db, std::string_view name);

// ---- Views ----

inline constexpr std::string_view kNoView = "no view {}";
inline constexpr std::string_view kEverythingCannotBeRemoved = "Everything cannot be removed";
inline constexpr std::string_view kEverythingIsWhole = "Everything is the whole library";
inline constexpr std::string_view kEverythingHasAll = "Everything has every album already";
inline constexpr std::string_view kViewNeedsName = "a view needs a name";
inline constexpr std::string_view kViewFilterBad = "the view's filter: {}";
inline constexpr std::string_view kViewPicksAlbumsOrSongs = "a view picks albums or songs, not {}";
inline constexpr std::string_view kViewJustAdded = "the view just added";
inline constexpr std::string_view kViewJustChanged = "the view just changed";
inline constexpr std::string_view kViewSourcesBad = "view {}'s sources: {}";
inline constexpr std::string_view kNoEverythingView = "the library has no Everything view";
inline constexpr std::string_view kEverythingView = "the Everything view";

StoreResult<std::optional<ViewRow>> read_view(Db& db, std::int64_t id);
StoreResult<std::vector<ViewRow>> list_views(Db& db);
StoreResult<ViewRow> load_everything_view(Db& db);
StoreResult<std::optional<std::int64_t>> find_everything_view_id(Db& db);
StoreResult<ViewRow> create_view(Db& db, std::string_view name,
                                 const std::vector<std::int64_t>& sources,
                                 const std::optional<std::string>& filter);
// A change of a view's filter: to a text, or to none.
struct FilterChange {
    std::optional<std::string> filter;
};
// Each part given is changed: the name, the sources, the filter.
StoreResult<ViewRow> update_view(Db& db, std::int64_t id, const std::optional<std::string>& name,
                                 const std::optional<std::vector<std::int64_t>>& sources,
                                 const std::optional<FilterChange>& filter);
StoreResult<void> delete_view(Db& db, std::int64_t id);
StoreResult<void> set_view_item(Db& db, std::int64_t view_id, std::string_view kind,
                                std::string_view key, std::string_view title,
                                const std::optional<std::string>& artist, bool on);

// ---- Grants ----

StoreResult<std::vector<GrantRow>> list_user_grants(Db& db, std::int64_t user_id);
StoreResult<std::vector<GrantRow>> list_live_grants(Db& db);
StoreResult<GrantRow> set_grant(Db& db, std::int64_t user_id, std::int64_t view_id, bool listen,
                                bool download);

// ---- App passwords ----

// Ids from 2^40 up in the lists the API shows stand for app passwords.
inline constexpr std::int64_t kAppPasswordIdBase = std::int64_t{1} << 40;
inline constexpr std::size_t kMaxAppPasswordLabelChars = 100;
inline constexpr std::string_view kAppPasswordNoun = "an app password";

enum class AppPasswordWhere : std::uint8_t { Id, LiveOfUser };
StoreResult<std::vector<AppPasswordRow>> list_app_passwords_where(Db& db, AppPasswordWhere where,
                                                                  std::int64_t id);
StoreResult<std::optional<AppPasswordRow>> read_app_password(Db& db, std::int64_t id);
StoreResult<std::vector<AppPasswordRow>> list_live_app_passwords(Db& db, std::int64_t user_id);
// Every row, revoked ones included, by id.
StoreResult<std::vector<AppPasswordRow>> list_app_password_rows(Db& db);
// The label is checked as a name ("an app password needs a name", at most
// 100 characters).
StoreResult<AppPasswordRow> add_app_password(Db& db, std::int64_t user_id, std::string_view label,
                                             std::int64_t created_at);
StoreResult<void> touch_app_password(Db& db, std::int64_t id, std::int64_t now);

// ---- Devices the people side looks up ----

inline constexpr std::string_view kNoDeviceOfOwn = "the library has no device of its own";
inline constexpr std::string_view kPageDevice = "the page's device";
inline constexpr std::int64_t kLastSeenStepMs = 60'000;

StoreResult<std::optional<DeviceRow>> read_device_row(Db& db, std::int64_t id);
// Every device: the window first, then newest first, ties by id descending.
StoreResult<std::vector<DeviceRow>> list_device_rows(Db& db);
StoreResult<DeviceRow> load_window_device(Db& db);
StoreResult<std::optional<DeviceRow>> find_window_device(Db& db);
StoreResult<std::optional<DeviceRow>> find_device_by_uid(Db& db, std::string_view uid);
StoreResult<bool> has_live_personal_device(Db& db, std::int64_t user_id);
StoreResult<DeviceRow> ensure_page_device(Db& db, std::string_view label);
StoreResult<void> touch_device_last_seen(Db& db, std::int64_t id, std::int64_t now);

// ---- People and Guest ----

inline constexpr std::string_view kPersonJustAddedGone = "a person just added is gone";
inline constexpr std::string_view kOwnerCannotBeRemoved = "the owner cannot be removed";
inline constexpr std::string_view kGuestExists = "this library has its Guest already";
inline constexpr std::string_view kGuestJustAddedGone = "the Guest just added is gone";
inline constexpr std::string_view kNotTheGuest = "that is not the Guest";
inline constexpr std::string_view kGuestName = "Guest";

struct PersonSpec {
    std::string name;
    std::optional<std::vector<std::int64_t>> views;  // none: the Everything view
    SongFilter explicit_songs = SongFilter::Allowed;
    bool unknown_hidden = false;
    bool can_decide = false;
    bool can_download = false;
    bool can_listen = true;
    bool can_add_devices = true;
    bool sees_family = false;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> ends_at;
    std::optional<std::int64_t> added_by_device;
};

// The tables whose rows name a person, and which of them hold the Guest's
// listening (cleared by clear_guest_listening).
inline constexpr std::array<std::string_view, 19> kPersonTables{
    "plays",           "stars",       "ratings",         "resume_positions",
    "listening_marks", "play_queues", "playlist_shares", "playlists",
    "grants",          "listeners",   "pick_list",       "great78_keeps",
    "notices",         "cards",       "person_labels",   "outbox_applied",
    "outbox_devices",  "outbox_map",  "outbox_online"};
bool is_guest_listening_table(std::string_view table);

StoreResult<UserRow> add_person(Db& db, const PersonSpec& wanted);
// The person's devices taken out with them, ascending.
StoreResult<std::vector<std::int64_t>> remove_person(Db& db, std::int64_t id, std::int64_t now);
StoreResult<std::optional<UserRow>> find_guest_user(Db& db);
StoreResult<UserRow> add_guest(Db& db, const std::optional<std::vector<std::int64_t>>& views,
                               std::int64_t created_at);
// Off: the devices the Guest was picked on (those picks are cleared).
StoreResult<std::vector<std::int64_t>> set_guest_on(Db& db, std::int64_t id, bool on);
StoreResult<void> set_guest_views(Db& db, std::int64_t id,
                                  const std::optional<std::vector<std::int64_t>>& views);
StoreResult<std::int64_t> clear_guest_listening(Db& db, std::int64_t id);

}  // namespace vz::store

#include "vz-store/people.h"

#include <fmt/format.h>

#include <algorithm>

#include "vz-core/utf8.h"
#include "vz-json/json.h"
#include "vz-store/library_rows.h"
#include "vz-store/rows.h"
#include "vz-store/uids.h"

namespace vz::store {

using namespace rows;

namespace {

constexpr std::array<std::string_view, 2> kUserKindWords{"owner", "member"};
constexpr std::array<std::string_view, 3> kLevelWords{"listener", "administrator", "owner"};
constexpr std::array<std::string_view, 3> kFilterWords{"allowed", "hidden", "clean"};
constexpr std::array<std::string_view, 4> kDeviceKindWords{"window", "page", "personal", "shared"};

template <class E, std::size_t N>
std::optional<E> parse_word(const std::array<std::string_view, N>& words, std::string_view w) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == w) return static_cast<E>(i);
    }
    return std::nullopt;
}

StoreError refused(std::string_view pattern, auto&&... args) {
    return StoreError::refused(fmt::format(fmt::runtime(pattern), args...));
}

std::string select_users(std::string_view rest) {
    return fmt::format("SELECT {} FROM users {}", kUserColumns, rest);
}
std::string select_devices(std::string_view rest) {
    return fmt::format("SELECT {} FROM devices {}", kDeviceColumns, rest);
}

StoreResult<std::vector<DeviceRow>> finish_devices(StoreResult<std::vector<DeviceFields>> rows) {
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<DeviceRow> out;
    out.reserve(rows->size());
    for (auto& f : *rows) {
        VZ_STORE_TRY(d, device_from_fields(std::move(f)));
        out.push_back(std::move(d));
    }
    return out;
}

StoreResult<std::optional<DeviceRow>> finish_device(StoreResult<std::optional<DeviceFields>> row) {
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<DeviceRow>();
    VZ_STORE_TRY(d, device_from_fields(std::move(**row)));
    return std::optional<DeviceRow>(std::move(d));
}

std::string ids_json(const std::vector<std::int64_t>& ids) {
    std::string out;
    json::ids_as_json(out, ids);
    return out;
}

StoreResult<ViewRow> build_view_row(Db& db, ViewFields f) {
    auto sources = json::parse_id_list(f.sources);
    if (!sources) {
        return std::unexpected(refused(kViewSourcesBad, f.id, sources.error().display()));
    }
    VZ_STORE_TRY(items, all_rows(db,
                                 "SELECT kind, key, title, artist FROM view_items WHERE view_id = "
                                 "?1 ORDER BY added_at, key",
                                 {f.id}, view_item_from_row));
    ViewRow v;
    v.id = f.id;
    v.uid = std::move(f.uid);
    v.name = std::move(f.name);
    v.everything = f.everything;
    v.sources = std::move(*sources);
    v.filter = std::move(f.filter);
    v.created_at = f.created_at;
    v.items = std::move(items);
    return v;
}

constexpr std::string_view kViewColumns =
    "SELECT id, uid, name, everything, sources, filter, created_at FROM views ";

StoreResult<UserRow> load_present_user(Db& db, std::int64_t id) {
    VZ_STORE_TRY(user, read_user_row(db, id));
    if (!user || !user->present()) return std::unexpected(refused(kNoUser, id));
    return std::move(*user);
}

StoreResult<void> check_view_filter(const std::string& filter) {
    if (auto parsed = json::parse_json_text(filter); !parsed) {
        return std::unexpected(refused(kViewFilterBad, parsed.error().display()));
    }
    return {};
}

// Latin-1 accented letters and the plain letter each folds to.
char fold_latin1(char32_t c) {
    switch (c) {
        case U'À':
        case U'Á':
        case U'Â':
        case U'Ã':
        case U'Ä':
        case U'Å':
        case U'à':
        case U'á':
        case U'â':
        case U'ã':
        case U'ä':
        case U'å':
            return 'a';
        case U'Ç':
        case U'ç':
            return 'c';
        case U'È':
        case U'É':
        case U'Ê':
        case U'Ë':
        case U'è':
        case U'é':
        case U'ê':
        case U'ë':
            return 'e';
        case U'Ì':
        case U'Í':
        case U'Î':
        case U'Ï':
        case U'ì':
        case U'í':
        case U'î':
        case U'ï':
            return 'i';
        case U'Ñ':
        case U'ñ':
            return 'n';
        case U'Ò':
        case U'Ó':
        case U'Ô':
        case U'Õ':
        case U'Ö':
        case U'Ø':
        case U'ò':
        case U'ó':
        case U'ô':
        case U'õ':
        case U'ö':
        case U'ø':
            return 'o';
        case U'Ù':
        case U'Ú':
        case U'Û':
        case U'Ü':
        case U'ù':
        case U'ú':
        case U'û':
        case U'ü':
            return 'u';
        case U'Ý':
        case U'ý':
        case U'ÿ':
            return 'y';
        default:
            return 0;
    }
}

}  // namespace

// ---- Words ----

std::optional<UserKind> parse_user_kind(std::string_view w) {
    return parse_word<UserKind>(kUserKindWords, w);
}
std::optional<PersonLevel> parse_person_level(std::string_view w) {
    return parse_word<PersonLevel>(kLevelWords, w);
}
std::optional<SongFilter> parse_song_filter(std::string_view w) {
    return parse_word<SongFilter>(kFilterWords, w);
}
std::string_view user_kind_word(UserKind v) {
    return kUserKindWords[static_cast<std::size_t>(v)];
}
std::string_view person_level_word(PersonLevel v) {
    return kLevelWords[static_cast<std::size_t>(v)];
}
std::string_view song_filter_word(SongFilter v) {
    return kFilterWords[static_cast<std::size_t>(v)];
}
std::string_view device_kind_word(DeviceKind v) {
    return kDeviceKindWords[static_cast<std::size_t>(v)];
}

StoreResult<DeviceKind> parse_device_kind(std::string_view word) {
    if (auto k = parse_word<DeviceKind>(kDeviceKindWords, word)) return *k;
    return std::unexpected(refused(kDeviceKindRefused, word));
}

// ---- Readers ----

SqlResult<UserRow> user_from_row(const Row& row) {
    UserRow u;
    VZ_STORE_TRY(kind, sql_column_text(row, 3));
    VZ_STORE_TRY(expl, sql_column_text(row, 9));
    VZ_STORE_TRY(unknown, sql_column_text(row, 10));
    VZ_STORE_TRY(level, sql_column_text(row, 14));
    u.kind = parse_user_kind(kind).value_or(UserKind::Member);
    u.explicit_songs = parse_song_filter(expl).value_or(SongFilter::Allowed);
    u.unknown_explicit = unknown == "hidden";
    u.level = parse_person_level(level).value_or(PersonLevel::Listener);
    Fields cols(row);
    cols.take(u.id, sql_column_i64)
        .take(u.uid, sql_column_text)
        .take(u.name, sql_column_text)
        .skip()
        .take(u.can_share, sql_column_bool)
        .take(u.can_play_here, sql_column_bool)
        .take(u.can_decide, sql_column_bool)
        .take(u.can_admin, sql_column_bool)
        .take(u.created_at, sql_column_i64)
        .skip()
        .skip()
        .take(u.removed_at, sql_column_opt_i64)
        .take(u.can_download, sql_column_bool)
        .take(u.login, sql_column_opt_text)
        .skip()
        .take(u.can_listen, sql_column_bool)
        .take(u.can_add_devices, sql_column_bool)
        .take(u.sees_family, sql_column_bool)
        .take(u.ends_at, sql_column_opt_i64)
        .take(u.removal_no, sql_column_i64)
        .take(u.added_by_device, sql_column_opt_i64)
        .take(u.guest, sql_column_opt_bool);
    if (!cols.ok()) return std::unexpected(cols.error());
    return u;
}

SqlResult<DeviceFields> read_device_row_fields(const Row& row) {
    DeviceFields d;
    VZ_STORE_TRY(kind, sql_column_text(row, 3));
    Fields cols(row);
    cols.take(d.id, sql_column_i64)
        .take(d.uid, sql_column_text)
        .take(d.user_id, sql_column_opt_i64)
        .skip()
        .take(d.key, sql_column_opt_text)
        .take(d.label, sql_column_text)
        .take(d.login_hash, sql_column_opt_text)
        .take(d.songs, sql_column_opt_text)
        .take(d.locked, sql_column_bool)
        .take(d.clean_here, sql_column_bool)
        .take(d.added_by_device, sql_column_opt_i64)
        .take(d.created_at, sql_column_i64)
        .take(d.last_seen_at, sql_column_opt_i64)
        .take(d.removed_at, sql_column_opt_i64)
        .take(d.removed_lost, sql_column_bool);
    if (!cols.ok()) return std::unexpected(cols.error());
    d.kind = std::move(kind);
    return d;
}

StoreResult<DeviceRow> device_from_fields(DeviceFields f) {
    VZ_STORE_TRY(kind, parse_device_kind(f.kind));
    DeviceRow d;
    d.id = f.id;
    d.uid = std::move(f.uid);
    d.user_id = f.user_id;
    d.kind = kind;
    d.key = std::move(f.key);
    d.label = std::move(f.label);
    d.login_hash = std::move(f.login_hash);
    d.songs = std::move(f.songs);
    d.locked = f.locked;
    d.clean_here = f.clean_here;
    d.added_by_device = f.added_by_device;
    d.created_at = f.created_at;
    d.last_seen_at = f.last_seen_at;
    d.removed_at = f.removed_at;
    d.removed_lost = f.removed_lost;
    return d;
}

SqlResult<ViewFields> view_fields_from_row(const Row& row) {
    ViewFields r;
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.uid, sql_column_text)
        .take(r.name, sql_column_text)
        .take(r.everything, sql_column_bool)
        .take(r.sources, sql_column_text)
        .take(r.filter, sql_column_opt_text)
        .take(r.created_at, sql_column_i64);
    return finish(cols, std::move(r));
}

SqlResult<ViewItemRow> view_item_from_row(const Row& row) {
    ViewItemRow r;
    Fields cols(row);
    cols.take(r.kind, sql_column_text)
        .take(r.key, sql_column_text)
        .take(r.title, sql_column_text)
        .take(r.artist, sql_column_opt_text);
    return finish(cols, std::move(r));
}

SqlResult<GrantRow> grant_from_row(const Row& row) {
    GrantRow r;
    Fields cols(row);
    cols.take(r.user_id, sql_column_i64)
        .take(r.view_id, sql_column_i64)
        .take(r.listen, sql_column_bool)
        .take(r.download, sql_column_bool);
    return finish(cols, std::move(r));
}

SqlResult<AppPasswordRow> app_password_from_row(const Row& row) {
    AppPasswordRow r;
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.user_id, sql_column_i64)
        .take(r.label, sql_column_text)
        .take(r.created_at, sql_column_i64)
        .take(r.last_used_at, sql_column_opt_i64)
        .take(r.revoked_at, sql_column_opt_i64);
    return finish(cols, std::move(r));
}

// ---- People ----

StoreResult<std::optional<UserRow>> read_user_row(Db& db, std::int64_t id) {
    return opt_row(db, select_users("WHERE id = ?1"), {id}, user_from_row);
}

StoreResult<std::optional<UserRow>> find_owner(Db& db) {
    return opt_row(db, select_users("WHERE kind = 'owner' LIMIT 1"), {}, user_from_row);
}

StoreResult<UserRow> load_owner(Db& db) {
    VZ_STORE_TRY(owner, find_owner(db));
    if (!owner) return std::unexpected(StoreError::refused(std::string(kNoOwner)));
    return std::move(*owner);
}

StoreResult<std::vector<UserRow>> list_user_rows(Db& db) {
    return all_rows(db, select_users("ORDER BY id"), {}, user_from_row);
}

StoreResult<std::vector<UserRow>> list_present_users(Db& db) {
    return all_rows(db,
                    select_users("WHERE removed_at IS NULL ORDER BY (kind = 'owner') DESC, "
                                 "created_at, id"),
                    {}, user_from_row);
}

StoreResult<std::optional<UserRow>> find_user_by_login(Db& db, std::string_view login) {
    return opt_row(db, select_users("WHERE login = ?1 AND removed_at IS NULL"), {login},
                   user_from_row);
}

StoreResult<UserRow> update_person(Db& db, std::int64_t id, const PersonChanges& ch) {
    VZ_STORE_TRY(cur, load_present_user(db, id));
    const bool owner = cur.is_owner();
    const SongFilter expl = ch.explicit_songs.value_or(cur.explicit_songs);
    if (owner && expl != SongFilter::Allowed) {
        return std::unexpected(StoreError::refused(std::string(kOwnerHearsEverything)));
    }
    const PersonLevel level = ch.level.value_or(cur.level);
    if ((level == PersonLevel::Owner) != owner) {
        return std::unexpected(StoreError::refused(std::string(kOwnerLevelFixed)));
    }
    std::string name = cur.name;
    if (ch.name) {
        VZ_STORE_TRY(checked, check_name(kPersonNoun, *ch.name));
        name = std::move(checked);
    }
    bool can_share = ch.can_share.value_or(cur.can_share);
    bool can_play_here = ch.can_play_here.value_or(cur.can_play_here);
    bool can_decide = ch.can_decide.value_or(cur.can_decide);
    bool can_admin =
        ch.level ? (*ch.level == PersonLevel::Administrator) : ch.can_admin.value_or(cur.can_admin);
    if (owner) {
        can_share = can_play_here = can_decide = can_admin = true;
    } else if (expl != SongFilter::Allowed) {
        can_share = can_decide = can_admin = false;
    }
    const bool unknown = ch.unknown_explicit.value_or(cur.unknown_explicit);
    const bool can_listen = ch.can_listen.value_or(cur.can_listen);
    const bool can_add = ch.can_add_devices.value_or(cur.can_add_devices);
    const bool sees_family = ch.sees_family.value_or(cur.sees_family);
    const bool can_download = owner ? true : ch.can_download.value_or(cur.can_download);
    std::optional<std::int64_t> ends_at = cur.ends_at;
    if (ch.ends_at_change == PersonChanges::EndsAt::Clear) ends_at.reset();
    if (ch.ends_at_change == PersonChanges::EndsAt::Set) ends_at = ch.ends_at;
    VZ_STORE_CHECK(exec(db,
                        "UPDATE users SET name = ?2, can_share = ?3, can_play_here = ?4, "
                        "can_decide = ?5, can_admin = ?6, explicit = ?7, unknown_explicit = ?8, "
                        "can_download = ?9, level = ?10, can_listen = ?11, can_add_devices = ?12, "
                        "sees_family = ?13, ends_at = ?14 WHERE id = ?1",
                        {id, name, can_share, can_play_here, can_decide, can_admin,
                         song_filter_word(expl), unknown ? "hidden" : "allowed", can_download,
                         person_level_word(level), can_listen, can_add, sees_family, ends_at}));
    VZ_STORE_TRY(after, read_user_row(db, id));
    if (!after) return std::unexpected(StoreError::refused(std::string(kPersonJustChanged)));
    return std::move(*after);
}

std::string login_base(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c0 = static_cast<unsigned char>(name[i]);
        if (c0 < 0x80) {
            if ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || (c0 >= '0' && c0 <= '9')) {
                out += core::ascii_lower(static_cast<char>(c0));
            }
            ++i;
            continue;
        }
        // Two-byte characters cover Latin-1; longer ones are dropped whole.
        std::size_t len = (c0 & 0xE0) == 0xC0   ? 2
                          : (c0 & 0xF0) == 0xE0 ? 3
                          : (c0 & 0xF8) == 0xF0 ? 4
                                                : 1;
        if (len == 2 && i + 1 < name.size()) {
            const char32_t cp = (static_cast<char32_t>(c0 & 0x1F) << 6) |
                                (static_cast<unsigned char>(name[i + 1]) & 0x3F);
            if (char folded = fold_latin1(cp)) out += folded;
        }
        i += len;
    }
    if (out.empty()) out = "listener";
    return out;
}

StoreResult<std::string> ensure_login(Db& db, std::int64_t id) {
    VZ_STORE_TRY(user, load_present_user(db, id));
    if (user.login) return *user.login;
    const std::string base = login_base(user.name);
    std::string login = base;
    for (std::int64_t n = 2;; ++n) {
        VZ_STORE_TRY(taken, one_row(db, "SELECT EXISTS (SELECT 1 FROM users WHERE login = ?1)",
                                    {login}, first_bool));
        if (!taken) break;
        login = fmt::format("{}{}", base, n);
    }
    VZ_STORE_CHECK(exec(db, "UPDATE users SET login = ?2 WHERE id = ?1", {id, login}));
    return login;
}

StoreResult<void> name_owner_if_unnamed(Db& db, std::string_view name) {
    VZ_STORE_CHECK(
        exec(db, "UPDATE users SET name = ?1 WHERE kind = 'owner' AND name = ''", {name}));
    return {};
}

// ---- Views ----

StoreResult<std::optional<ViewRow>> read_view(Db& db, std::int64_t id) {
    VZ_STORE_TRY(fields, opt_row(db, std::string(kViewColumns) + "WHERE id = ?1", {id},
                                 view_fields_from_row));
    if (!fields) return std::optional<ViewRow>();
    VZ_STORE_TRY(view, build_view_row(db, std::move(*fields)));
    return std::optional<ViewRow>(std::move(view));
}

StoreResult<std::vector<ViewRow>> list_views(Db& db) {
    VZ_STORE_TRY(rows,
                 all_rows(db, std::string(kViewColumns) + "ORDER BY everything DESC, name, id", {},
                          view_fields_from_row));
    std::vector<ViewRow> out;
    for (auto& f : rows) {
        VZ_STORE_TRY(v, build_view_row(db, std::move(f)));
        out.push_back(std::move(v));
    }
    return out;
}

StoreResult<std::optional<std::int64_t>> find_everything_view_id(Db& db) {
    return opt_row(db, "SELECT id FROM views WHERE everything = 1 LIMIT 1", {}, first_i64);
}

StoreResult<ViewRow> load_everything_view(Db& db) {
    VZ_STORE_TRY(id, find_everything_view_id(db));
    if (!id) return std::unexpected(StoreError::refused(std::string(kNoEverythingView)));
    VZ_STORE_TRY(view, read_view(db, *id));
    if (!view) return std::unexpected(StoreError::refused(std::string(kEverythingView)));
    return std::move(*view);
}

StoreResult<ViewRow> create_view(Db& db, std::string_view name,
                                 const std::vector<std::int64_t>& sources,
                                 const std::optional<std::string>& filter) {
    const std::string_view trimmed = trim_text(name);
    if (trimmed.empty()) return std::unexpected(StoreError::refused(std::string(kViewNeedsName)));
    if (filter) VZ_STORE_CHECK(check_view_filter(*filter));
    VZ_STORE_TRY(uid, random_hex(db, 16));
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO views (uid, name, everything, sources, filter, created_at) "
                        "VALUES (?1, ?2, 0, ?3, ?4, ?5)",
                        {uid, trimmed, ids_json(sources), filter, unix_now_ms()}));
    VZ_STORE_TRY(view, read_view(db, last_insert_id(db)));
    if (!view) return std::unexpected(StoreError::refused(std::string(kViewJustAdded)));
    return std::move(*view);
}

StoreResult<ViewRow> update_view(Db& db, std::int64_t id, const std::optional<std::string>& name,
                                 const std::optional<std::vector<std::int64_t>>& sources,
                                 const std::optional<FilterChange>& filter) {
    VZ_STORE_TRY(view, read_view(db, id));
    if (!view) return std::unexpected(refused(kNoView, id));
    if (view->everything && (sources || filter)) {
        return std::unexpected(StoreError::refused(std::string(kEverythingIsWhole)));
    }
    if (name) {
        const std::string_view trimmed = trim_text(*name);
        if (trimmed.empty()) {
            return std::unexpected(StoreError::refused(std::string(kViewNeedsName)));
        }
        VZ_STORE_CHECK(exec(db, "UPDATE views SET name = ?2 WHERE id = ?1", {id, trimmed}));
    }
    if (sources) {
        VZ_STORE_CHECK(
            exec(db, "UPDATE views SET sources = ?2 WHERE id = ?1", {id, ids_json(*sources)}));
    }
    if (filter) {
        if (filter->filter) VZ_STORE_CHECK(check_view_filter(*filter->filter));
        VZ_STORE_CHECK(
            exec(db, "UPDATE views SET filter = ?2 WHERE id = ?1", {id, filter->filter}));
    }
    VZ_STORE_TRY(after, read_view(db, id));
    if (!after) return std::unexpected(StoreError::refused(std::string(kViewJustChanged)));
    return std::move(*after);
}

StoreResult<void> delete_view(Db& db, std::int64_t id) {
    VZ_STORE_TRY(everything,
                 opt_row(db, "SELECT everything FROM views WHERE id = ?1", {id}, first_bool));
    if (!everything) return std::unexpected(refused(kNoView, id));
    if (*everything) {
        return std::unexpected(StoreError::refused(std::string(kEverythingCannotBeRemoved)));
    }
    return effect(exec(db, "DELETE FROM views WHERE id = ?1", {id}));
}

StoreResult<void> set_view_item(Db& db, std::int64_t view_id, std::string_view kind,
                                std::string_view key, std::string_view title,
                                const std::optional<std::string>& artist, bool on) {
    VZ_STORE_TRY(everything,
                 opt_row(db, "SELECT everything FROM views WHERE id = ?1", {view_id}, first_bool));
    if (!everything) return std::unexpected(refused(kNoView, view_id));
    if (*everything) return std::unexpected(StoreError::refused(std::string(kEverythingHasAll)));
    if (kind != "album" && kind != "song") {
        return std::unexpected(refused(kViewPicksAlbumsOrSongs, quoted_word(kind)));
    }
    if (on) {
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO view_items (view_id, kind, key, title, artist, added_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (view_id, kind, key) DO "
                            "UPDATE SET title = excluded.title, artist = excluded.artist",
                            {view_id, kind, key, title, artist, unix_now_ms()}));
    } else {
        VZ_STORE_CHECK(exec(db,
                            "DELETE FROM view_items WHERE view_id = ?1 AND kind = ?2 AND key = ?3",
                            {view_id, kind, key}));
    }
    return {};
}

// ---- Grants ----

StoreResult<std::vector<GrantRow>> list_user_grants(Db& db, std::int64_t user_id) {
    return all_rows(db,
                    "SELECT user_id, view_id, listen, download FROM grants WHERE user_id = ?1 "
                    "ORDER BY view_id",
                    {user_id}, grant_from_row);
}

StoreResult<std::vector<GrantRow>> list_live_grants(Db& db) {
    return all_rows(db,
                    "SELECT g.user_id, g.view_id, g.listen, g.download FROM grants g JOIN users u "
                    "ON u.id = g.user_id WHERE u.removed_at IS NULL ORDER BY g.user_id, g.view_id",
                    {}, grant_from_row);
}

StoreResult<GrantRow> set_grant(Db& db, std::int64_t user_id, std::int64_t view_id, bool listen,
                                bool download) {
    VZ_STORE_TRY(user, load_present_user(db, user_id));
    VZ_STORE_TRY(everything,
                 opt_row(db, "SELECT everything FROM views WHERE id = ?1", {view_id}, first_bool));
    if (!everything) return std::unexpected(refused(kNoView, view_id));
    if (user.is_owner() && *everything) {
        listen = true;
        download = true;
    }
    if (!listen && !download) {
        VZ_STORE_CHECK(
            exec(db, "DELETE FROM grants WHERE user_id = ?1 AND view_id = ?2", {user_id, view_id}));
        return GrantRow{user_id, view_id, false, false};
    }
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO grants (user_id, view_id, listen, download) VALUES (?1, ?2, "
                        "1, ?3) ON CONFLICT (user_id, view_id) DO UPDATE SET listen = 1, "
                        "download = excluded.download",
                        {user_id, view_id, download}));
    return one_row(db,
                   "SELECT user_id, view_id, listen, download FROM grants WHERE user_id = ?1 AND "
                   "view_id = ?2",
                   {user_id, view_id}, grant_from_row);
}

// ---- App passwords ----

StoreResult<std::vector<AppPasswordRow>> list_app_passwords_where(Db& db, AppPasswordWhere where,
                                                                  std::int64_t id) {
    constexpr std::string_view kSelect =
        "SELECT id, user_id, label, created_at, last_used_at, revoked_at FROM app_passwords ";
    if (where == AppPasswordWhere::Id) {
        return all_rows(db, std::string(kSelect) + "WHERE id = ?1 ORDER BY id", {id},
                        app_password_from_row);
    }
    return all_rows(db,
                    std::string(kSelect) + "WHERE user_id = ?1 AND revoked_at IS NULL ORDER BY id",
                    {id}, app_password_from_row);
}

StoreResult<std::optional<AppPasswordRow>> read_app_password(Db& db, std::int64_t id) {
    VZ_STORE_TRY(rows, list_app_passwords_where(db, AppPasswordWhere::Id, id));
    if (rows.empty()) return std::optional<AppPasswordRow>();
    return std::optional<AppPasswordRow>(std::move(rows.front()));
}

StoreResult<std::vector<AppPasswordRow>> list_live_app_passwords(Db& db, std::int64_t user_id) {
    return list_app_passwords_where(db, AppPasswordWhere::LiveOfUser, user_id);
}

StoreResult<std::vector<AppPasswordRow>> list_app_password_rows(Db& db) {
    VZ_STORE_TRY(ids, all_rows(db, "SELECT id FROM app_passwords ORDER BY id", {}, first_i64));
    std::vector<AppPasswordRow> out;
    for (std::int64_t id : ids) {
        VZ_STORE_TRY(row, read_app_password(db, id));
        if (row) out.push_back(std::move(*row));
    }
    return out;
}

StoreResult<AppPasswordRow> add_app_password(Db& db, std::int64_t user_id, std::string_view label,
                                             std::int64_t created_at) {
    const std::string_view trimmed = trim_text(label);
    if (count_chars(trimmed) > kMaxAppPasswordLabelChars) {
        return std::unexpected(refused(kNameTooLong, kAppPasswordNoun));
    }
    VZ_STORE_CHECK(
        exec(db, "INSERT INTO app_passwords (user_id, label, created_at) VALUES (?1, ?2, ?3)",
             {user_id, trimmed, created_at}));
    VZ_STORE_TRY(row, read_app_password(db, last_insert_id(db)));
    if (!row) throw std::logic_error("an app password inserted a moment ago is gone");
    return std::move(*row);
}

StoreResult<void> touch_app_password(Db& db, std::int64_t id, std::int64_t now) {
    return effect(exec(db,
                       "UPDATE app_passwords SET last_used_at = ?2 WHERE id = ?1 AND "
                       "(last_used_at IS NULL OR last_used_at < ?2 - ?3)",
                       {id, now, kLastSeenStepMs}));
}

// ---- Devices ----

StoreResult<std::optional<DeviceRow>> read_device_row(Db& db, std::int64_t id) {
    return finish_device(
        opt_row(db, select_devices("WHERE id = ?1"), {id}, read_device_row_fields));
}

StoreResult<std::vector<DeviceRow>> list_device_rows(Db& db) {
    return finish_devices(
        all_rows(db, select_devices("ORDER BY (kind = 'window') DESC, created_at DESC, id DESC"),
                 {}, read_device_row_fields));
}

StoreResult<std::optional<DeviceRow>> find_window_device(Db& db) {
    return finish_device(
        opt_row(db, select_devices("WHERE kind = 'window' LIMIT 1"), {}, read_device_row_fields));
}

StoreResult<DeviceRow> load_window_device(Db& db) {
    VZ_STORE_TRY(d, find_window_device(db));
    if (!d) return std::unexpected(StoreError::refused(std::string(kNoDeviceOfOwn)));
    return std::move(*d);
}

StoreResult<std::optional<DeviceRow>> find_device_by_uid(Db& db, std::string_view uid) {
    return finish_device(
        opt_row(db, select_devices("WHERE uid = ?1"), {uid}, read_device_row_fields));
}

StoreResult<bool> has_live_personal_device(Db& db, std::int64_t user_id) {
    return one_row(db,
                   "SELECT EXISTS (SELECT 1 FROM devices WHERE user_id = ?1 AND kind = 'personal' "
                   "AND removed_at IS NULL)",
                   {user_id}, first_bool);
}

StoreResult<DeviceRow> ensure_page_device(Db& db, std::string_view label) {
    VZ_STORE_TRY(owner, load_owner(db));
    VZ_STORE_TRY(uid, random_hex(db, 8));
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO devices (uid, user_id, kind, label, created_at) VALUES (?1, "
                        "?2, 'page', ?3, ?4) ON CONFLICT DO NOTHING",
                        {uid, owner.id, label, unix_now_ms()}));
    VZ_STORE_TRY(page, finish_device(opt_row(db, select_devices("WHERE kind = 'page' LIMIT 1"), {},
                                             read_device_row_fields)));
    if (!page) return std::unexpected(StoreError::refused(std::string(kPageDevice)));
    return std::move(*page);
}

StoreResult<void> touch_device_last_seen(Db& db, std::int64_t id, std::int64_t now) {
    return effect(exec(db,
                       "UPDATE devices SET last_seen_at = ?2 WHERE id = ?1 AND "
                       "(last_seen_at IS NULL OR last_seen_at < ?2 - ?3)",
                       {id, now, kLastSeenStepMs}));
}

// ---- People and Guest ----

bool is_guest_listening_table(std::string_view t) {
    static constexpr std::array<std::string_view, 8> kListening{
        "plays",       "stars",           "ratings",         "playlists",
        "play_queues", "listening_marks", "playlist_shares", "resume_positions"};
    return std::find(kListening.begin(), kListening.end(), t) != kListening.end();
}

StoreResult<UserRow> add_person(Db& db, const PersonSpec& wanted) {
    VZ_STORE_TRY(name, check_name(kPersonNoun, wanted.name));
    return vz_atomic(db, [&]() -> StoreResult<UserRow> {
        VZ_STORE_TRY(uid, random_hex(db, 16));
        const bool can_decide = wanted.can_decide && wanted.explicit_songs == SongFilter::Allowed;
        VZ_STORE_CHECK(exec(
            db,
            "INSERT INTO users (uid, name, kind, can_decide, can_download, explicit, "
            "unknown_explicit, created_at, level, can_listen, can_add_devices, sees_family, "
            "ends_at, added_by_device) VALUES (?1, ?2, 'member', ?3, ?4, ?5, ?6, ?7, 'listener', "
            "?8, ?9, ?10, ?11, ?12)",
            {uid, name, can_decide, wanted.can_download, song_filter_word(wanted.explicit_songs),
             wanted.unknown_hidden ? "hidden" : "allowed", wanted.created_at, wanted.can_listen,
             wanted.can_add_devices, wanted.sees_family, wanted.ends_at, wanted.added_by_device}));
        const std::int64_t id = last_insert_id(db);
        std::vector<std::int64_t> views;
        if (wanted.views) {
            views = *wanted.views;
        } else {
            VZ_STORE_TRY(everything, load_everything_view(db));
            views.push_back(everything.id);
        }
        for (std::int64_t v : views) {
            VZ_STORE_CHECK(set_grant(db, id, v, true, wanted.can_download));
        }
        VZ_STORE_TRY(user, read_user_row(db, id));
        if (!user) return std::unexpected(StoreError::corrupt(std::string(kPersonJustAddedGone)));
        return std::move(*user);
    });
}

StoreResult<std::vector<std::int64_t>> remove_person(Db& db, std::int64_t id, std::int64_t now) {
    return vz_atomic(db, [&]() -> StoreResult<std::vector<std::int64_t>> {
        VZ_STORE_TRY(user, read_user_row(db, id));
        if (!user) return std::unexpected(refused(kNoUser, id));
        if (user->is_owner()) {
            return std::unexpected(StoreError::refused(std::string(kOwnerCannotBeRemoved)));
        }
        if (!user->present()) return std::vector<std::int64_t>();
        VZ_STORE_TRY(devices, all_rows(db,
                                       "SELECT id FROM devices WHERE user_id = ?1 AND removed_at "
                                       "IS NULL ORDER BY id",
                                       {id}, first_i64));
        VZ_STORE_CHECK(exec(db,
                            "UPDATE devices SET removed_at = ?2 WHERE user_id = ?1 AND removed_at "
                            "IS NULL",
                            {id, now}));
        VZ_STORE_CHECK(exec(db,
                            "UPDATE app_passwords SET revoked_at = ?2 WHERE user_id = ?1 AND "
                            "revoked_at IS NULL",
                            {id, now}));
        VZ_STORE_CHECK(exec(db, "DELETE FROM grants WHERE user_id = ?1", {id}));
        VZ_STORE_CHECK(exec(db, "DELETE FROM listeners WHERE user_id = ?1", {id}));
        VZ_STORE_CHECK(exec(db, "DELETE FROM pick_list WHERE user_id = ?1", {id}));
        VZ_STORE_CHECK(exec(db,
                            "UPDATE users SET removed_at = ?2, removal_no = removal_no + 1 WHERE "
                            "id = ?1",
                            {id, now}));
        return devices;
    });
}

StoreResult<std::optional<UserRow>> find_guest_user(Db& db) {
    return opt_row(db, select_users("WHERE guest IS NOT NULL LIMIT 1"), {}, user_from_row);
}

namespace {
StoreResult<void> check_guest(Db& db, std::int64_t id) {
    VZ_STORE_TRY(guest, find_guest_user(db));
    if (!guest || guest->id != id) {
        return std::unexpected(StoreError::refused(std::string(kNotTheGuest)));
    }
    return {};
}
}  // namespace

StoreResult<UserRow> add_guest(Db& db, const std::optional<std::vector<std::int64_t>>& views,
                               std::int64_t created_at) {
    return vz_atomic(db, [&]() -> StoreResult<UserRow> {
        VZ_STORE_TRY(existing, find_guest_user(db));
        if (existing) return std::unexpected(StoreError::refused(std::string(kGuestExists)));
        VZ_STORE_TRY(uid, random_hex(db, 16));
        VZ_STORE_CHECK(exec(
            db,
            "INSERT INTO users (uid, name, kind, can_decide, can_download, explicit, "
            "unknown_explicit, created_at, level, can_listen, can_add_devices, sees_family, guest) "
            "VALUES (?1, ?2, 'member', 0, 0, 'allowed', 'hidden', ?3, 'listener', 1, 0, 0, 1)",
            {uid, kGuestName, created_at}));
        const std::int64_t id = last_insert_id(db);
        VZ_STORE_CHECK(set_guest_views(db, id, views));
        VZ_STORE_TRY(user, read_user_row(db, id));
        if (!user) return std::unexpected(StoreError::corrupt(std::string(kGuestJustAddedGone)));
        return std::move(*user);
    });
}

StoreResult<std::vector<std::int64_t>> set_guest_on(Db& db, std::int64_t id, bool on) {
    return vz_atomic(db, [&]() -> StoreResult<std::vector<std::int64_t>> {
        VZ_STORE_CHECK(check_guest(db, id));
        VZ_STORE_CHECK(exec(db, "UPDATE users SET guest = ?2 WHERE id = ?1", {id, on}));
        if (on) return std::vector<std::int64_t>();
        VZ_STORE_TRY(devices,
                     all_rows(db,
                              "SELECT device_id FROM listeners WHERE user_id = ?1 ORDER BY "
                              "device_id",
                              {id}, first_i64));
        VZ_STORE_CHECK(exec(db, "DELETE FROM listeners WHERE user_id = ?1", {id}));
        return devices;
    });
}

StoreResult<void> set_guest_views(Db& db, std::int64_t id,
                                  const std::optional<std::vector<std::int64_t>>& views) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        VZ_STORE_CHECK(check_guest(db, id));
        std::vector<std::int64_t> ids;
        if (views) {
            ids = *views;
        } else {
            VZ_STORE_TRY(everything, load_everything_view(db));
            ids.push_back(everything.id);
        }
        VZ_STORE_CHECK(exec(db, "DELETE FROM grants WHERE user_id = ?1", {id}));
        for (std::int64_t v : ids) VZ_STORE_CHECK(set_grant(db, id, v, true, false));
        return {};
    });
}

StoreResult<std::int64_t> clear_guest_listening(Db& db, std::int64_t id) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        VZ_STORE_CHECK(check_guest(db, id));
        static constexpr std::array<std::string_view, 8> kDeletes{
            "DELETE FROM plays WHERE user_id = ?1",
            "DELETE FROM stars WHERE user_id = ?1",
            "DELETE FROM ratings WHERE user_id = ?1",
            "DELETE FROM resume_positions WHERE user_id = ?1",
            "DELETE FROM listening_marks WHERE user_id = ?1",
            "DELETE FROM play_queues WHERE user_id = ?1",
            "DELETE FROM playlist_shares WHERE user_id = ?1 OR playlist_id IN (SELECT id FROM "
            "playlists WHERE user_id = ?1)",
            "DELETE FROM playlists WHERE user_id = ?1",
        };
        std::int64_t total = 0;
        for (std::string_view sql : kDeletes) {
            VZ_STORE_TRY(n, exec(db, sql, {id}));
            total += n;
        }
        return total;
    });
}

}  // namespace vz::store

#include "vz-store/playlists.h"

#include <fmt/format.h>

#include "vz-store/library_rows.h"
#include "vz-store/positions.h"
#include "vz-store/rows.h"
#include "vz-store/uids.h"

namespace vz::store {

using namespace rows;

namespace {

constexpr std::string_view kPlaylistColumns =
    "p.id, p.uid, p.user_id, p.kind, p.name, p.description, p.created_at, "
    "p.updated_at, "
    "p.deleted_at, (SELECT count(*) FROM playlist_entries e WHERE "
    "e.playlist_id = p.id AND "
    "e.removed_at IS NULL), p.query, p.query_version, p.tape, p.dedication, "
    "p.sealed_at, "
    "p.shuffle_ok, p.shared, p.others_change";

constexpr std::string_view kEntryColumns =
    "id, uid, position, added_at, title, artist, album, duration_ms, "
    "recording_mbid, "
    "release_mbid, version_kind, content_digest, pinned, great78_side, "
    "path_hint, added_from, "
    "note, side";

StoreError refused(std::string_view text) {
    return StoreError::refused(std::string(text));
}

StoreResult<std::int64_t> run(Db& db, std::string_view sql,
                              std::initializer_list<SqlValue> values) {
    return lift(execute_statement(db, sql, values));
}

StoreResult<void> touch(Db& db, std::int64_t playlist) {
    auto r =
        run(db, "UPDATE playlists SET updated_at = ?2 WHERE id = ?1", {playlist, unix_now_ms()});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

StoreResult<std::vector<PlaylistRow>> playlist_list(Db& db, std::string_view rest,
                                                    std::initializer_list<SqlValue> values) {
    const std::string sql = fmt::format("SELECT {} {}", kPlaylistColumns, rest);
    return all_rows(db, sql, values, read_playlist_row_fields, Prepare::Single);
}

StoreResult<PlaylistRow> read_back(Db& db, std::string_view uid) {
    auto row = read_playlist_by_uid(db, uid);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(StoreError::corrupt(std::string(kPlaylistJustMadeGone)));
    return std::move(**row);
}

// The place of new or moved entries: the keys of the neighbours in `list`.
struct Gap {
    std::optional<std::string> lower;
    std::optional<std::string> upper;
};

StoreResult<Gap> choose_gap(const std::vector<PlaylistEntry>& list,
                            std::optional<std::string_view> before) {
    Gap gap;
    if (before) {
        std::size_t k = 0;
        while (k < list.size() && list[k].uid != *before) ++k;
        if (k == list.size()) return std::unexpected(refused(kNoSuchEntry));
        if (k > 0) gap.lower = list[k - 1].position;
        gap.upper = list[k].position;
    } else if (!list.empty()) {
        gap.lower = list.back().position;
    }
    return gap;
}

bool gap_is_open(const Gap& gap) {
    return !gap.lower || !gap.upper || *gap.lower < *gap.upper;
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The live entries without `moved`, and the gap before `before` among them.
// Two neighbours with equal keys leave no room between them (an entry put
// back beside one added in its place, or keys written by another device):
// the list is renumbered first, so the new key always lands inside the gap.
StoreResult<Gap> find_room(Db& db, std::int64_t playlist, std::optional<std::string_view> before,
                           std::optional<std::string_view> moved) {
    for (int attempt = 0;; ++attempt) {
        auto list = list_playlist_entries(db, playlist);
        if (!list) return std::unexpected(std::move(list.error()));
        if (moved) std::erase_if(*list, [&](const PlaylistEntry& e) { return e.uid == *moved; });
        auto gap = choose_gap(*list, before);
        if (!gap) return gap;
        if (gap_is_open(*gap) || attempt > 0) return gap;
        if (auto r = renumber_playlist_entries(db, playlist); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
}

StoreResult<std::vector<std::string>> add_entries(Db& db, std::int64_t playlist,
                                                  std::optional<std::string_view> before,
                                                  const std::vector<NewPlaylistEntry>& entries) {
    if (auto open = check_playlist_open(db, playlist); !open) {
        return std::unexpected(std::move(open.error()));
    }
    auto gap = find_room(db, playlist, before, std::nullopt);
    if (!gap) return std::unexpected(std::move(gap.error()));
    const auto keys = positions_between(view(gap->lower), view(gap->upper), entries.size());
    const std::int64_t now = unix_now_ms();
    std::vector<std::string> uids;
    uids.reserve(entries.size());
    bool too_long = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NewPlaylistEntry& e = entries[i];
        auto uid = new_uuid(db);
        if (!uid) return std::unexpected(std::move(uid.error()));
        auto r = run(db,
                     "INSERT INTO playlist_entries (uid, playlist_id, position, added_at, "
                     "added_from, recording_mbid, release_mbid, version_kind, "
                     "content_digest, "
                     "pinned, great78_side, title, artist, album, duration_ms, path_hint, "
                     "note) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                     "?15, "
                     "?16, ?17)",
                     {*uid, playlist, keys[i], now, e.added_from, e.recording_mbid, e.release_mbid,
                      e.version_kind, e.content_digest, e.pinned, e.great78_side, e.title, e.artist,
                      e.album, e.duration_ms, e.path_hint, e.note});
        if (!r) return std::unexpected(std::move(r.error()));
        too_long = too_long || keys[i].size() > kLongestPosition;
        uids.push_back(std::move(*uid));
    }
    if (too_long) {
        if (auto r = renumber_playlist_entries(db, playlist); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    if (auto r = touch(db, playlist); !r) return std::unexpected(std::move(r.error()));
    return uids;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

SqlResult<PlaylistRow> read_playlist_row_fields(const Row& row) {
    PlaylistRow p;
    Fields f(row);
    f.take(p.id, sql_column_i64)
        .take(p.uid, sql_column_text)
        .take(p.user_id, sql_column_i64)
        .take(p.kind, sql_column_text)
        .take(p.name, sql_column_text)
        .take(p.description, sql_column_text)
        .take(p.created_at, sql_column_i64)
        .take(p.updated_at, sql_column_i64)
        .take(p.deleted_at, sql_column_opt_i64)
        .take(p.entries, sql_column_i64)
        .take(p.query, sql_column_opt_text)
        .take(p.query_version, sql_column_opt_i64)
        .take(p.tape, sql_column_opt_text)
        .take(p.dedication, sql_column_opt_text)
        .take(p.sealed_at, sql_column_opt_i64)
        .take(p.shuffle_ok, sql_column_bool)
        .take(p.shared, sql_column_bool)
        .take(p.others_change, sql_column_bool);
    return rows::finish(f, std::move(p));
}

SqlResult<PlaylistEntry> read_playlist_entry_fields(const Row& row) {
    PlaylistEntry e;
    Fields f(row);
    f.take(e.id, sql_column_i64)
        .take(e.uid, sql_column_text)
        .take(e.position, sql_column_text)
        .take(e.added_at, sql_column_i64)
        .take(e.title, sql_column_text)
        .take(e.artist, sql_column_text)
        .take(e.album, sql_column_opt_text)
        .take(e.duration_ms, sql_column_opt_i64)
        .take(e.recording_mbid, sql_column_opt_text)
        .take(e.release_mbid, sql_column_opt_text)
        .take(e.version_kind, sql_column_opt_text)
        .take(e.content_digest, sql_column_opt_text)
        .take(e.pinned, sql_column_bool)
        .take(e.great78_side, sql_column_opt_text)
        .take(e.path_hint, sql_column_opt_text)
        .take(e.added_from, sql_column_opt_text)
        .take(e.note, sql_column_opt_text)
        .take(e.side, sql_column_opt_i64);
    return rows::finish(f, std::move(e));
}

// ---- Playlists ----

StoreResult<PlaylistRow> create_playlist(Db& db, std::int64_t owner, std::string_view name) {
    const std::string_view trimmed = trim_whitespace(name);
    if (trimmed.empty()) return std::unexpected(refused(kPlaylistNeedsName));
    return vz_atomic(db, [&]() -> StoreResult<PlaylistRow> {
        auto uid = new_uuid(db);
        if (!uid) return std::unexpected(std::move(uid.error()));
        const std::int64_t now = unix_now_ms();
        auto r = run(db,
                     "INSERT INTO playlists (uid, user_id, name, created_at, "
                     "updated_at) VALUES "
                     "(?1, ?2, ?3, ?4, ?4)",
                     {*uid, owner, trimmed, now});
        if (!r) return std::unexpected(std::move(r.error()));
        return read_back(db, *uid);
    });
}

StoreResult<PlaylistRow> create_mixtape(Db& db, std::int64_t owner, std::string_view name,
                                        std::string_view tape) {
    if (trim_whitespace(name).empty()) return std::unexpected(refused(kPlaylistNeedsName));
    return vz_atomic(db, [&]() -> StoreResult<PlaylistRow> {
        auto made = create_playlist(db, owner, name);
        if (!made) return made;
        auto r = run(db,
                     "UPDATE playlists SET kind = 'mixtape', shuffle_ok = 0, tape "
                     "= ?2 WHERE id = ?1",
                     {made->id, tape});
        if (!r) return std::unexpected(std::move(r.error()));
        return read_back(db, made->uid);
    });
}

StoreResult<PlaylistRow> create_smart_playlist(Db& db, std::int64_t owner, std::string_view name,
                                               std::string_view query, std::int64_t query_version) {
    if (trim_whitespace(name).empty()) return std::unexpected(refused(kPlaylistNeedsName));
    return vz_atomic(db, [&]() -> StoreResult<PlaylistRow> {
        auto made = create_playlist(db, owner, name);
        if (!made) return made;
        auto r = run(db,
                     "UPDATE playlists SET kind = 'smart', query = ?2, "
                     "query_version = ?3 WHERE "
                     "id = ?1",
                     {made->id, query, query_version});
        if (!r) return std::unexpected(std::move(r.error()));
        return read_back(db, made->uid);
    });
}

StoreResult<void> rename_playlist(Db& db, std::int64_t playlist, std::string_view name) {
    const std::string_view trimmed = trim_whitespace(name);
    if (trimmed.empty()) return std::unexpected(refused(kPlaylistNeedsName));
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    auto r = run(db, "UPDATE playlists SET name = ?2, updated_at = ?3 WHERE id = ?1",
                 {playlist, trimmed, unix_now_ms()});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

StoreResult<void> set_playlist_description(Db& db, std::int64_t playlist,
                                           std::string_view description) {
    auto r = run(db, "UPDATE playlists SET description = ?2, updated_at = ?3 WHERE id = ?1",
                 {playlist, trim_whitespace(description), unix_now_ms()});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

StoreResult<void> set_mixtape_frame(Db& db, std::int64_t playlist,
                                    std::optional<std::string_view> tape,
                                    std::optional<std::string_view> dedication) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    return vz_atomic(db, [&]() -> StoreResult<void> {
        if (tape) {
            auto r = run(db, "UPDATE playlists SET tape = ?2 WHERE id = ?1", {playlist, *tape});
            if (!r) return std::unexpected(std::move(r.error()));
        }
        if (dedication) {
            const std::string_view trimmed = trim_whitespace(*dedication);
            auto r = run(db, "UPDATE playlists SET dedication = ?2 WHERE id = ?1",
                         {playlist, trimmed.empty() ? SqlValue() : SqlValue(trimmed)});
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return touch(db, playlist);
    });
}

StoreResult<void> finish_mixtape(Db& db, std::int64_t playlist, const std::vector<EntryPin>& pins) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const EntryPin& pin : pins) {
            if (!pin.content_digest) continue;
            auto r = run(db,
                         "UPDATE playlist_entries SET content_digest = ?3, pinned = 1 WHERE "
                         "playlist_id = ?1 AND uid = ?2",
                         {playlist, pin.uid, *pin.content_digest});
            if (!r) return std::unexpected(std::move(r.error()));
        }
        auto r = run(db, "UPDATE playlists SET sealed_at = ?2, updated_at = ?2 WHERE id = ?1",
                     {playlist, unix_now_ms()});
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    });
}

StoreResult<void> set_playlist_deleted(Db& db, std::int64_t playlist, bool deleted) {
    auto r = run(db, "UPDATE playlists SET deleted_at = ?2 WHERE id = ?1",
                 {playlist, deleted ? SqlValue(unix_now_ms()) : SqlValue()});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

StoreResult<void> check_playlist_open(Db& db, std::int64_t playlist) {
    auto sealed = opt_row(
        db, "SELECT sealed_at FROM playlists WHERE id = ?1", {playlist},
        [](const Row& row) { return sql_column_opt_i64(row, 0); }, Prepare::Single);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    if (*sealed && **sealed) return std::unexpected(refused(kMixtapeFinished));
    return {};
}

StoreResult<std::optional<PlaylistRow>> read_playlist_by_uid(Db& db, std::string_view uid) {
    const std::string sql =
        fmt::format("SELECT {} FROM playlists p WHERE p.uid = ?1", kPlaylistColumns);
    return opt_row(db, sql, {uid}, read_playlist_row_fields, Prepare::Single);
}

StoreResult<std::vector<PlaylistRow>> list_playlist_rows(Db& db, std::int64_t user) {
    return playlist_list(db,
                         "FROM playlists p WHERE p.user_id = ?1 AND p.deleted_at IS NULL ORDER BY "
                         "p.updated_at DESC, p.id DESC",
                         {user});
}

namespace {
constexpr std::string_view kVisibleToOthers =
    "p.user_id != ?1 AND p.deleted_at IS NULL AND o.removed_at IS NULL AND "
    "o.guest IS NULL AND "
    "(p.shared = 1 OR EXISTS (SELECT 1 FROM playlist_shares s WHERE "
    "s.playlist_id = p.id AND "
    "s.user_id = ?1))";
}

StoreResult<std::vector<PlaylistRow>> list_playlist_rows_shared(Db& db, std::int64_t user) {
    return playlist_list(
        db,
        fmt::format("FROM playlists p JOIN users o ON o.id = p.user_id WHERE {} ORDER BY "
                    "p.updated_at DESC, p.id DESC",
                    kVisibleToOthers),
        {user});
}

StoreResult<void> set_playlist_sharing(Db& db, std::int64_t playlist, bool shared,
                                       const std::vector<std::int64_t>& users, bool others_change) {
    auto owner = lift(optional_row(
        query_one(db, "SELECT user_id FROM playlists WHERE id = ?1", {playlist}, first_i64)));
    if (!owner) return std::unexpected(std::move(owner.error()));
    if (!*owner) return std::unexpected(refused(kNoSuchPlaylist));
    return vz_atomic(db, [&]() -> StoreResult<void> {
        if (auto r = run(db, "DELETE FROM playlist_shares WHERE playlist_id = ?1", {playlist});
            !r) {
            return std::unexpected(std::move(r.error()));
        }
        std::int64_t added = 0;
        for (std::int64_t user : users) {
            if (user == **owner) continue;
            auto live = one_row(
                db,
                "SELECT count(*) FROM users WHERE id = ?1 AND removed_at "
                "IS NULL",
                {user}, [](const Row& row) { return sql_column_bool(row, 0); }, Prepare::Single);
            if (!live) return std::unexpected(std::move(live.error()));
            if (!*live) return std::unexpected(refused(kNoSuchPerson));
            auto r = run(db,
                         "INSERT OR IGNORE INTO playlist_shares (playlist_id, user_id) VALUES "
                         "(?1, ?2)",
                         {playlist, user});
            if (!r) return std::unexpected(std::move(r.error()));
            added += *r;
        }
        auto r = run(db, "UPDATE playlists SET shared = ?2, others_change = ?3 WHERE id = ?1",
                     {playlist, shared, others_change && (shared || added > 0)});
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    });
}

StoreResult<std::vector<std::int64_t>> list_playlist_share_users(Db& db, std::int64_t playlist) {
    return all_rows(db,
                    "SELECT s.user_id FROM playlist_shares s JOIN users u ON u.id = "
                    "s.user_id WHERE s.playlist_id = ?1 AND u.removed_at IS NULL AND "
                    "u.guest IS NULL ORDER BY u.created_at, u.id",
                    {playlist}, first_i64, Prepare::Single);
}

StoreResult<bool> can_see_shared_playlist(Db& db, std::int64_t playlist, std::int64_t user) {
    const std::string sql = fmt::format(
        "SELECT count(*) FROM playlists p JOIN users o ON o.id = "
        "p.user_id WHERE p.id = ?2 AND {}",
        kVisibleToOthers);
    auto count = one_row(db, sql, {user, playlist}, first_i64, Prepare::Single);
    if (!count) return std::unexpected(std::move(count.error()));
    return *count > 0;
}

// ---- Entries ----

StoreResult<std::vector<PlaylistEntry>> list_playlist_entries(Db& db, std::int64_t playlist) {
    const std::string sql = fmt::format(
        "SELECT {} FROM playlist_entries WHERE playlist_id = ?1 AND "
        "removed_at IS NULL ORDER BY "
        "position, id",
        kEntryColumns);
    return all_rows(db, sql, {playlist}, read_playlist_entry_fields, Prepare::Single);
}

StoreResult<std::vector<std::string>> add_playlist_entries(
    Db& db, std::int64_t playlist, std::optional<std::string_view> before,
    const std::vector<NewPlaylistEntry>& entries) {
    return vz_atomic(db, [&] { return add_entries(db, playlist, before, entries); });
}

StoreResult<void> move_playlist_entry(Db& db, std::int64_t playlist, std::string_view uid,
                                      std::optional<std::string_view> before) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto gap = find_room(db, playlist, before, uid);
        if (!gap) return std::unexpected(std::move(gap.error()));
        const std::string key = position_between(view(gap->lower), view(gap->upper));
        auto r = run(db,
                     "UPDATE playlist_entries SET position = ?3 WHERE playlist_id "
                     "= ?1 AND uid = ?2 "
                     "AND removed_at IS NULL",
                     {playlist, uid, key});
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r == 0) return std::unexpected(refused(kNoSuchEntry));
        if (key.size() > kLongestPosition) {
            if (auto n = renumber_playlist_entries(db, playlist); !n) return n;
        }
        return touch(db, playlist);
    });
}

StoreResult<void> renumber_playlist_entries(Db& db, std::int64_t playlist) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto ids = all_rows(db,
                            "SELECT id FROM playlist_entries WHERE "
                            "playlist_id = ?1 ORDER BY position, id",
                            {playlist}, first_i64, Prepare::Single);
        if (!ids) return std::unexpected(std::move(ids.error()));
        const auto keys = positions_between(std::nullopt, std::nullopt, ids->size());
        for (std::size_t i = 0; i < ids->size(); ++i) {
            auto r = run(db, "UPDATE playlist_entries SET position = ?2 WHERE id = ?1",
                         {(*ids)[i], keys[i]});
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return {};
    });
}

StoreResult<std::int64_t> set_entries_removed(Db& db, std::int64_t playlist,
                                              const std::vector<std::string>& uids, bool removed) {
    if (auto open = check_playlist_open(db, playlist); !open) {
        return std::unexpected(std::move(open.error()));
    }
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        const SqlValue when = removed ? SqlValue(unix_now_ms()) : SqlValue();
        std::int64_t total = 0;
        for (const std::string& uid : uids) {
            auto r = run(db,
                         "UPDATE playlist_entries SET removed_at = ?3 WHERE "
                         "playlist_id = ?1 AND "
                         "uid = ?2",
                         {playlist, uid, when});
            if (!r) return std::unexpected(std::move(r.error()));
            total += *r;
        }
        if (auto t = touch(db, playlist); !t) return std::unexpected(std::move(t.error()));
        return total;
    });
}

StoreResult<std::int64_t> delete_playlist_entries(Db& db, std::int64_t playlist,
                                                  const std::vector<std::string>& uids) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        std::int64_t total = 0;
        for (const std::string& uid : uids) {
            auto r = run(db, "DELETE FROM playlist_entries WHERE playlist_id = ?1 AND uid = ?2",
                         {playlist, uid});
            if (!r) return std::unexpected(std::move(r.error()));
            total += *r;
        }
        return total;
    });
}

StoreResult<void> set_entry_note(Db& db, std::int64_t playlist, std::string_view uid,
                                 std::string_view note) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    const std::string_view trimmed = trim_whitespace(note);
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto r = run(db,
                     "UPDATE playlist_entries SET note = ?3 WHERE playlist_id = ?1 AND "
                     "uid = ?2 "
                     "AND removed_at IS NULL",
                     {playlist, uid, trimmed.empty() ? SqlValue() : SqlValue(trimmed)});
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r == 0) return std::unexpected(refused(kNoSuchEntry));
        return touch(db, playlist);
    });
}

StoreResult<void> set_entry_sides(Db& db, std::int64_t playlist,
                                  const std::vector<EntrySide>& sides) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const EntrySide& s : sides) {
            auto r = run(db,
                         "UPDATE playlist_entries SET side = ?3 WHERE playlist_id = "
                         "?1 AND uid = ?2 "
                         "AND removed_at IS NULL",
                         {playlist, s.uid, s.side});
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return touch(db, playlist);
    });
}

StoreResult<void> set_entry_pin(Db& db, std::int64_t playlist, std::string_view uid,
                                std::optional<std::string_view> content_digest) {
    if (auto open = check_playlist_open(db, playlist); !open) return open;
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto r = content_digest ? run(db,
                                      "UPDATE playlist_entries SET pinned = 1, "
                                      "content_digest = ?3 WHERE "
                                      "playlist_id = ?1 AND uid = ?2",
                                      {playlist, uid, *content_digest})
                                : run(db,
                                      "UPDATE playlist_entries SET pinned = 0 "
                                      "WHERE playlist_id = ?1 AND "
                                      "uid = ?2",
                                      {playlist, uid});
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r == 0) return std::unexpected(refused(kNoSuchEntry));
        return touch(db, playlist);
    });
}

StoreResult<PlaylistRow> copy_playlist(Db& db, std::int64_t source, std::int64_t owner,
                                       std::string_view name) {
    if (trim_whitespace(name).empty()) return std::unexpected(refused(kPlaylistNeedsName));
    return vz_atomic(db, [&]() -> StoreResult<PlaylistRow> {
        auto made = create_playlist(db, owner, name);
        if (!made) return made;
        auto r = run(db,
                     "UPDATE playlists SET (kind, description, query, query_version, "
                     "generator, "
                     "leveling, transition, shuffle_ok, tape, dedication, cover) = (SELECT "
                     "kind, "
                     "description, query, query_version, generator, leveling, transition, "
                     "shuffle_ok, tape, dedication, cover FROM playlists WHERE id = ?2) "
                     "WHERE "
                     "id = ?1",
                     {made->id, source});
        if (!r) return std::unexpected(std::move(r.error()));
        auto entries = list_playlist_entries(db, source);
        if (!entries) return std::unexpected(std::move(entries.error()));
        for (const PlaylistEntry& e : *entries) {
            auto uid = new_uuid(db);
            if (!uid) return std::unexpected(std::move(uid.error()));
            auto c = run(db,
                         "INSERT INTO playlist_entries (uid, playlist_id, position, side, "
                         "added_at, "
                         "added_from, recording_mbid, release_mbid, version_kind, "
                         "content_digest, "
                         "pinned, acoustid, great78_side, chart_song_id, title, artist, "
                         "album, "
                         "duration_ms, path_hint, start_s, stop_s, note) SELECT ?1, ?2, "
                         "position, "
                         "side, added_at, added_from, recording_mbid, release_mbid, "
                         "version_kind, "
                         "content_digest, pinned, acoustid, great78_side, chart_song_id, "
                         "title, "
                         "artist, album, duration_ms, path_hint, start_s, stop_s, note FROM "
                         "playlist_entries WHERE id = ?3",
                         {*uid, made->id, e.id});
            if (!c) return std::unexpected(std::move(c.error()));
        }
        return read_back(db, made->uid);
    });
}

StoreResult<std::vector<std::string>> save_smart_as_list(
    Db& db, std::int64_t playlist, const std::vector<NewPlaylistEntry>& entries) {
    return vz_atomic(db, [&]() -> StoreResult<std::vector<std::string>> {
        auto r = run(db, "UPDATE playlists SET kind = 'list' WHERE id = ?1 AND kind = 'smart'",
                     {playlist});
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r == 0) return std::unexpected(refused(kOnlySmartSaved));
        return add_entries(db, playlist, std::nullopt, entries);
    });
}

StoreResult<std::vector<SongMatchFile>> list_song_match_files(Db& db) {
    return all_rows(
        db,
        "SELECT f.id, c.digest_algo || ':' || "
        "lower(hex(c.digest)), a.duration_ms, f.available "
        "FROM files f LEFT JOIN contents c ON c.id = "
        "f.content_id LEFT JOIN analyses a ON "
        "a.content_id = f.content_id",
        {},
        [](const Row& row) -> SqlResult<SongMatchFile> {
            SongMatchFile m;
            Fields f(row);
            f.take(m.file_id, sql_column_i64)
                .take(m.content_digest, sql_column_opt_text)
                .take(m.duration_ms, sql_column_opt_i64)
                .take(m.available, sql_column_bool);
            return rows::finish(f, std::move(m));
        },
        Prepare::Single);
}

StoreResult<std::vector<FileRecording>> list_file_confident_recordings(Db& db) {
    return all_rows(
        db,
        "SELECT f.id, (SELECT c.recording_mbid FROM "
        "identifications i JOIN id_candidates c ON "
        "c.identification_id = i.id WHERE i.content_id = "
        "f.content_id AND c.confident = 1 "
        "ORDER BY i.id DESC, c.rank LIMIT 1) FROM files f "
        "WHERE f.content_id IS NOT NULL",
        {},
        [](const Row& row) -> SqlResult<FileRecording> {
            FileRecording m;
            Fields f(row);
            f.take(m.file_id, sql_column_i64).take(m.recording_mbid, sql_column_opt_text);
            return rows::finish(f, std::move(m));
        },
        Prepare::Single);
}

}  // namespace vz::store

#include "vz-store/kept.h"

#include <fmt/format.h>

#include "vz-store/kept_outbox.h"
#include "vz-store/rows.h"
#include "vz-store/store_log.h"

namespace vz::store {

using namespace rows;

namespace {
constexpr std::string_view kLibraryColumns =
    "SELECT library, outbox_library, name, hints, owner, ends_at, last_contact, ask_reason, "
    "ask_by FROM kept_libraries ";
constexpr std::string_view kSongColumns =
    "SELECT library, file, path, size, hash, format, duration_ms, meta, state, bytes_done, "
    "verified, tries, error FROM kept_songs ";
}  // namespace

SqlResult<KeptLibraryRow> kept_library_from_row(const Row& row) {
    KeptLibraryRow r;
    Fields cols(row);
    cols.take(r.library, sql_column_text)
        .take(r.outbox_library, sql_column_text)
        .take(r.name, sql_column_text)
        .take(r.hints, sql_column_text)
        .take(r.owner, sql_column_bool)
        .take(r.ends_at, sql_column_opt_i64)
        .take(r.last_contact, sql_column_opt_i64)
        .take(r.ask_reason, sql_column_text)
        .take(r.ask_by, sql_column_text);
    return finish(cols, std::move(r));
}

SqlResult<KeptListRow> kept_list_from_row(const Row& row) {
    KeptListRow r;
    Fields cols(row);
    cols.take(r.library, sql_column_text)
        .take(r.kind, sql_column_text)
        .take(r.ref, sql_column_text)
        .take(r.title, sql_column_text)
        .take(r.facts, sql_column_text)
        .take(r.added_at, sql_column_i64)
        .take(r.planned_at, sql_column_opt_i64)
        .take(r.note, sql_column_text)
        .take(r.stopped, sql_column_bool);
    return finish(cols, std::move(r));
}

SqlResult<KeptSongRow> read_kept_song_row_fields(const Row& row) {
    KeptSongRow s;
    Fields cols(row);
    cols.take(s.library, sql_column_text)
        .take(s.file, sql_column_i64)
        .take(s.path, sql_column_text)
        .take(s.size, sql_column_i64)
        .take(s.hash, sql_column_text)
        .take(s.format, sql_column_text)
        .take(s.duration_ms, sql_column_opt_i64)
        .take(s.meta, sql_column_text)
        .take(s.state, sql_column_text)
        .take(s.bytes_done, sql_column_i64)
        .take(s.verified, sql_column_bool)
        .take(s.tries, sql_column_i64)
        .take(s.error, sql_column_text);
    if (!cols.ok()) return std::unexpected(cols.error());
    return s;
}

// ---- Libraries ----

StoreResult<void> record_kept_library(Db& db, std::string_view library, std::string_view outbox,
                                      std::string_view name, std::string_view hints) {
    VZ_STORE_TRY(old, opt_row(db, "SELECT outbox_library FROM kept_libraries WHERE library = ?1",
                              {library}, first_text));
    VZ_STORE_CHECK(
        exec(db,
             "INSERT INTO kept_libraries (library, outbox_library, name, hints) VALUES "
             "(?1, ?2, ?3, CASE WHEN ?4 = '' THEN '[]' ELSE ?4 END) ON CONFLICT "
             "(library) DO UPDATE SET outbox_library = CASE WHEN excluded.outbox_library "
             "<> '' THEN excluded.outbox_library ELSE outbox_library END, name = CASE "
             "WHEN excluded.name <> '' THEN excluded.name ELSE name END, hints = CASE "
             "WHEN ?4 <> '' THEN ?4 ELSE hints END",
             {library, outbox, name, hints}));
    if (old && !old->empty() && !outbox.empty() && *old != outbox) {
        VZ_STORE_TRY(sharing, one_row(db,
                                      "SELECT count(*) FROM kept_libraries WHERE outbox_library = "
                                      "?1 AND library <> ?2",
                                      {*old, library}, first_i64));
        if (sharing > 0) {
            store_log(LogLevel::Warn, kKeptLogTarget, kOutboxSharedOnRecord,
                      {{"old", *old}, {"new", std::string(outbox)}});
        } else {
            VZ_STORE_CHECK(move_kept_outbox(db, *old, outbox));
        }
    }
    return {};
}

StoreResult<void> note_kept_library_contact(Db& db, std::string_view library, bool owner,
                                            std::optional<std::int64_t> ends_at,
                                            std::int64_t contact) {
    return effect(exec(db,
                       "UPDATE kept_libraries SET owner = ?2, ends_at = ?3, last_contact = "
                       "max(coalesce(last_contact, 0), ?4) WHERE library = ?1",
                       {library, owner, ends_at, contact}));
}

StoreResult<void> set_kept_ask_reason(Db& db, std::string_view library, std::string_view reason,
                                      std::string_view by, std::int64_t at) {
    return effect(exec(db,
                       "UPDATE kept_libraries SET ask_reason = ?2, ask_by = ?3, ask_at = ?4 WHERE "
                       "library = ?1",
                       {library, reason, by, at}));
}

StoreResult<std::optional<KeptLibraryRow>> read_kept_library(Db& db, std::string_view library) {
    return opt_row(db, std::string(kLibraryColumns) + "WHERE library = ?1", {library},
                   kept_library_from_row);
}

StoreResult<std::vector<KeptLibraryRow>> list_kept_libraries(Db& db) {
    return all_rows(db, std::string(kLibraryColumns) + "ORDER BY name, library", {},
                    kept_library_from_row);
}

StoreResult<void> delete_kept_library(Db& db, std::string_view library) {
    return effect(exec(db, "DELETE FROM kept_libraries WHERE library = ?1", {library}));
}

StoreResult<void> delete_all_kept_libraries(Db& db) {
    return effect(exec(db, "DELETE FROM kept_libraries"));
}

// ---- Lists ----

StoreResult<void> upsert_kept_list(Db& db, std::string_view library, std::string_view kind,
                                   std::string_view ref, std::string_view title,
                                   std::string_view facts, std::int64_t now) {
    return effect(exec(db,
                       "INSERT INTO kept_lists (library, kind, ref, title, facts, added_at, "
                       "planned_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (library, "
                       "kind, ref) DO UPDATE SET title = excluded.title, facts = excluded.facts, "
                       "planned_at = excluded.planned_at",
                       {library, kind, ref, title, facts, now}));
}

StoreResult<void> set_kept_list_note(Db& db, std::string_view library, std::string_view kind,
                                     std::string_view ref, std::string_view note) {
    return effect(exec(db,
                       "UPDATE kept_lists SET note = ?4 WHERE library = ?1 AND kind = ?2 AND ref "
                       "= ?3",
                       {library, kind, ref, note}));
}

StoreResult<void> set_kept_list_stopped(Db& db, std::string_view library, std::string_view kind,
                                        std::string_view ref, bool stopped) {
    return effect(exec(db,
                       "UPDATE kept_lists SET stopped = ?4 WHERE library = ?1 AND kind = ?2 AND "
                       "ref = ?3",
                       {library, kind, ref, stopped}));
}

StoreResult<void> delete_kept_list(Db& db, std::string_view library, std::string_view kind,
                                   std::string_view ref) {
    return effect(exec(db, "DELETE FROM kept_lists WHERE library = ?1 AND kind = ?2 AND ref = ?3",
                       {library, kind, ref}));
}

StoreResult<std::vector<KeptListRow>> list_kept_list_rows(Db& db, std::string_view library) {
    return all_rows(db,
                    "SELECT library, kind, ref, title, facts, added_at, planned_at, note, stopped "
                    "FROM kept_lists WHERE library = ?1 ORDER BY added_at, kind, ref",
                    {library}, kept_list_from_row);
}

StoreResult<void> replace_kept_list_songs(Db& db, std::string_view library, std::string_view kind,
                                          std::string_view ref,
                                          const std::vector<std::int64_t>& files) {
    VZ_STORE_CHECK(exec(db,
                        "DELETE FROM kept_list_songs WHERE library = ?1 AND kind = ?2 AND ref = ?3",
                        {library, kind, ref}));
    for (std::size_t pos = 0; pos < files.size(); ++pos) {
        VZ_STORE_CHECK(exec(db,
                            "INSERT OR IGNORE INTO kept_list_songs (library, kind, ref, file, pos) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)",
                            {library, kind, ref, files[pos], static_cast<std::int64_t>(pos)}));
    }
    return {};
}

StoreResult<std::vector<std::int64_t>> list_kept_list_song_files(Db& db, std::string_view library,
                                                                 std::string_view kind,
                                                                 std::string_view ref) {
    return all_rows(db,
                    "SELECT file FROM kept_list_songs WHERE library = ?1 AND kind = ?2 AND ref = "
                    "?3 ORDER BY pos",
                    {library, kind, ref}, first_i64);
}

StoreResult<std::vector<std::int64_t>> list_files_only_in_stopped_lists(Db& db,
                                                                        std::string_view library) {
    return all_rows(db,
                    "SELECT DISTINCT s.file FROM kept_list_songs s JOIN kept_lists l ON "
                    "l.library = s.library AND l.kind = s.kind AND l.ref = s.ref WHERE s.library "
                    "= ?1 AND l.stopped = 1 AND s.file NOT IN (SELECT s2.file FROM "
                    "kept_list_songs s2 JOIN kept_lists l2 ON l2.library = s2.library AND "
                    "l2.kind = s2.kind AND l2.ref = s2.ref WHERE s2.library = ?1 AND l2.stopped "
                    "= 0)",
                    {library}, first_i64);
}

// ---- Songs ----

StoreResult<void> upsert_kept_song(Db& db, const KeptSongRow& p) {
    struct Known {
        std::string hash;
        std::int64_t size;
    };
    VZ_STORE_TRY(known,
                 opt_row(db, "SELECT hash, size FROM kept_songs WHERE library = ?1 AND file = ?2",
                         {p.library, p.file}, [](const Row& r) -> SqlResult<Known> {
                             VZ_STORE_TRY(hash, sql_column_text(r, 0));
                             VZ_STORE_TRY(size, sql_column_i64(r, 1));
                             return Known{std::move(hash), size};
                         }));
    if (!known) {
        VZ_STORE_CHECK(
            exec(db,
                 "INSERT INTO kept_songs (library, file, path, size, hash, format, "
                 "duration_ms, meta) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 {p.library, p.file, p.path, p.size, p.hash, p.format, p.duration_ms, p.meta}));
    } else if (known->hash == p.hash && known->size == p.size) {
        VZ_STORE_CHECK(exec(db,
                            "UPDATE kept_songs SET path = ?3, format = ?4, duration_ms = ?5, meta "
                            "= ?6 WHERE library = ?1 AND file = ?2",
                            {p.library, p.file, p.path, p.format, p.duration_ms, p.meta}));
    } else {
        VZ_STORE_CHECK(
            exec(db,
                 "UPDATE kept_songs SET path = ?3, size = ?4, hash = ?5, format = ?6, "
                 "duration_ms = ?7, meta = ?8, state = 'wanted', bytes_done = 0, "
                 "verified = 0, tries = 0, error = '' WHERE library = ?1 AND file = ?2",
                 {p.library, p.file, p.path, p.size, p.hash, p.format, p.duration_ms, p.meta}));
    }
    return {};
}

StoreResult<void> set_kept_song_state(Db& db, std::string_view library, std::int64_t file,
                                      std::string_view state, std::int64_t bytes_done,
                                      bool verified, std::string_view error) {
    return effect(exec(db,
                       "UPDATE kept_songs SET state = ?3, bytes_done = ?4, verified = ?5, error = "
                       "?6 WHERE library = ?1 AND file = ?2",
                       {library, file, state, bytes_done, verified, error}));
}

StoreResult<void> count_kept_song_try(Db& db, std::string_view library, std::int64_t file) {
    return effect(exec(db,
                       "UPDATE kept_songs SET tries = tries + 1 WHERE library = ?1 AND file = ?2",
                       {library, file}));
}

StoreResult<void> delete_kept_song(Db& db, std::string_view library, std::int64_t file) {
    VZ_STORE_CHECK(
        exec(db, "DELETE FROM kept_songs WHERE library = ?1 AND file = ?2", {library, file}));
    return {};
}

StoreResult<std::optional<KeptSongRow>> read_kept_song_row(Db& db, std::string_view library,
                                                           std::int64_t file) {
    return opt_row(db, std::string(kSongColumns) + "WHERE library = ?1 AND file = ?2",
                   {library, file}, read_kept_song_row_fields);
}

StoreResult<std::vector<KeptSongRow>> list_kept_song_rows(Db& db, std::string_view library) {
    return all_rows(db, std::string(kSongColumns) + "WHERE library = ?1 ORDER BY file", {library},
                    read_kept_song_row_fields);
}

StoreResult<std::vector<KeptSongRow>> list_unlisted_kept_songs(Db& db, std::string_view library) {
    return all_rows(db,
                    std::string(kSongColumns) +
                        "WHERE library = ?1 AND file NOT IN (SELECT file FROM kept_list_songs "
                        "WHERE library = ?1) ORDER BY file",
                    {library}, read_kept_song_row_fields);
}

StoreResult<std::vector<KeptSongRow>> list_all_kept_songs(Db& db) {
    return all_rows(db, std::string(kSongColumns) + "ORDER BY library, file", {},
                    read_kept_song_row_fields);
}

StoreResult<std::int64_t> sum_kept_bytes(Db& db, const std::optional<std::string>& library) {
    return one_row(db,
                   "SELECT coalesce(sum(CASE WHEN state = 'kept' THEN size ELSE bytes_done END), "
                   "0) FROM kept_songs WHERE state <> 'wanted' AND (?1 IS NULL OR library = ?1)",
                   {library}, first_i64);
}

StoreResult<std::int64_t> sum_kept_bytes_to_copy(Db& db) {
    return one_row(db,
                   "SELECT coalesce(sum(size - bytes_done), 0) FROM kept_songs WHERE state IN "
                   "('wanted', 'copying')",
                   {}, first_i64);
}

// ---- Asks ----

StoreResult<void> replace_asking_files(Db& db, std::string_view library,
                                       const std::vector<std::int64_t>& files) {
    VZ_STORE_CHECK(
        exec(db, "DELETE FROM kept_asks WHERE library = ?1 AND state = 'asking'", {library}));
    for (std::int64_t f : files) {
        VZ_STORE_CHECK(exec(db,
                            "INSERT OR IGNORE INTO kept_asks (library, file, state) VALUES (?1, "
                            "?2, 'asking')",
                            {library, f}));
    }
    return {};
}

StoreResult<void> keep_all_asking(Db& db, std::string_view library) {
    return effect(exec(db,
                       "UPDATE kept_asks SET state = 'kept' WHERE library = ?1 AND state = "
                       "'asking'",
                       {library}));
}

StoreResult<void> set_kept_ask_state(Db& db, std::string_view library, std::int64_t file,
                                     std::string_view state) {
    return effect(exec(db,
                       "INSERT INTO kept_asks (library, file, state) VALUES (?1, ?2, ?3) ON "
                       "CONFLICT (library, file) DO UPDATE SET state = excluded.state",
                       {library, file, state}));
}

StoreResult<void> delete_kept_ask(Db& db, std::string_view library, std::int64_t file) {
    VZ_STORE_CHECK(
        exec(db, "DELETE FROM kept_asks WHERE library = ?1 AND file = ?2", {library, file}));
    return {};
}

StoreResult<std::vector<std::int64_t>> list_kept_ask_files(Db& db, std::string_view library,
                                                           std::string_view state) {
    return all_rows(db,
                    "SELECT file FROM kept_asks WHERE library = ?1 AND state = ?2 ORDER BY file",
                    {library, state}, first_i64);
}

StoreResult<std::vector<std::int64_t>> list_all_kept_ask_files(Db& db, std::string_view library) {
    return all_rows(db, "SELECT file FROM kept_asks WHERE library = ?1", {library}, first_i64);
}

}  // namespace vz::store

#include "vz-store/plays.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "vz-json/json.h"
#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

StoreResult<std::optional<std::int64_t>> file_content(Db& db, std::int64_t file_id) {
    VZ_STORE_TRY(
        v, opt_row(db, "SELECT content_id FROM files WHERE id = ?1", {file_id}, first_opt_i64));
    return v ? *v : std::optional<std::int64_t>();
}

bool is_star_kind(std::string_view k) {
    return k == "song" || k == "album" || k == "artist";
}

constexpr std::string_view kListened = "(finished = 1 OR fraction >= 0.5)";

}  // namespace

std::optional<double> play_fraction(std::int64_t heard_ms, std::optional<std::int64_t> length_ms) {
    if (!length_ms || *length_ms <= 0) return std::nullopt;
    const double f = static_cast<double>(heard_ms) / static_cast<double>(*length_ms);
    return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
}

SqlResult<PlayRow> play_from_row(const Row& row) {
    PlayRow p;
    Fields cols(row);
    cols.take(p.id, sql_column_i64)
        .take(p.user_id, sql_column_i64)
        .take(p.device_id, sql_column_opt_i64)
        .take(p.client, sql_column_opt_text)
        .take(p.file_id, sql_column_opt_i64)
        .take(p.content_id, sql_column_opt_i64)
        .take(p.recording_mbid, sql_column_opt_text)
        .take(p.great78_side, sql_column_opt_text)
        .take(p.title, sql_column_opt_text)
        .take(p.artist, sql_column_opt_text)
        .take(p.album, sql_column_opt_text)
        .take(p.started_at, sql_column_i64)
        .take(p.heard_ms, sql_column_i64)
        .take(p.length_ms, sql_column_opt_i64)
        .take(p.fraction, sql_column_opt_f64)
        .take(p.finished, sql_column_bool)
        .take(p.skipped, sql_column_bool)
        .take(p.context, sql_column_opt_text)
        .take(p.context_id, sql_column_opt_text);
    if (!cols.ok()) return std::unexpected(cols.error());
    return p;
}

StoreResult<std::int64_t> insert_play(Db& db, const PlayRecord& r) {
    std::optional<std::int64_t> content;
    std::optional<std::string> recording;
    if (r.file_id) {
        VZ_STORE_TRY(c, file_content(db, *r.file_id));
        content = c;
    }
    if (content) {
        VZ_STORE_TRY(rec, opt_row(db,
                                  "SELECT c.recording_mbid FROM identifications i JOIN "
                                  "id_candidates c ON c.identification_id = i.id WHERE "
                                  "i.content_id = ?1 AND c.confident = 1 ORDER BY i.id DESC, "
                                  "c.rank ASC LIMIT 1",
                                  {*content}, first_text));
        recording = std::move(rec);
    }
    VZ_STORE_CHECK(exec(
        db,
        "INSERT INTO plays (user_id, device_id, client, file_id, content_id, "
        "recording_mbid, great78_side, title, artist, album, started_at, heard_ms, "
        "length_ms, fraction, finished, skipped, context, context_id) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
        "?18)",
        {r.user_id, r.device_id, r.client, r.file_id, content, recording, r.great78_side, r.title,
         r.artist, r.album, r.started_at, r.heard_ms, r.length_ms,
         play_fraction(r.heard_ms, r.length_ms), r.finished, r.skipped, r.context, r.context_id}));
    return last_insert_id(db);
}

StoreResult<void> update_play(Db& db, std::int64_t id, const PlayRecord& r) {
    return effect(exec(db,
                       "UPDATE plays SET heard_ms = ?2, length_ms = ?3, fraction = ?4, finished = "
                       "?5, skipped = ?6 WHERE id = ?1",
                       {id, r.heard_ms, r.length_ms, play_fraction(r.heard_ms, r.length_ms),
                        r.finished, r.skipped}));
}

StoreResult<std::vector<PlayRow>> list_plays_before(Db& db, std::int64_t user_id,
                                                    std::int64_t limit,
                                                    std::optional<std::int64_t> before) {
    return all_rows(db,
                    "SELECT id, user_id, device_id, client, file_id, content_id, recording_mbid, "
                    "great78_side, title, artist, album, started_at, heard_ms, length_ms, "
                    "fraction, finished, skipped, context, context_id FROM plays WHERE user_id = "
                    "?1 AND started_at < ?2 ORDER BY started_at DESC, id DESC LIMIT ?3",
                    {user_id, before.value_or(std::numeric_limits<std::int64_t>::max()), limit},
                    play_from_row);
}

StoreResult<void> set_star(Db& db, std::int64_t user_id, std::string_view kind,
                           std::string_view key, const std::optional<std::string>& title,
                           const std::optional<std::string>& artist, bool on) {
    if (!is_star_kind(kind)) {
        return std::unexpected(
            StoreError::refused(fmt::format(fmt::runtime(kStarsKind), quoted_word(kind))));
    }
    if (on) {
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO stars (user_id, kind, key, title, artist, starred_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING",
                            {user_id, kind, key, title, artist, unix_now_ms()}));
    } else {
        VZ_STORE_CHECK(exec(db, "DELETE FROM stars WHERE user_id = ?1 AND kind = ?2 AND key = ?3",
                            {user_id, kind, key}));
    }
    return {};
}

StoreResult<std::vector<StarRow>> list_stars(Db& db, std::int64_t user_id) {
    return all_rows(db,
                    "SELECT kind, key, title, artist, starred_at FROM stars WHERE user_id = ?1 "
                    "ORDER BY starred_at DESC, rowid DESC",
                    {user_id}, [](const Row& row) -> SqlResult<StarRow> {
                        StarRow r;
                        Fields cols(row);
                        cols.take(r.kind, sql_column_text)
                            .take(r.key, sql_column_text)
                            .take(r.title, sql_column_opt_text)
                            .take(r.artist, sql_column_opt_text)
                            .take(r.starred_at, sql_column_i64);
                        return finish(cols, std::move(r));
                    });
}

StoreResult<void> set_resume_position(Db& db, std::int64_t user_id, std::int64_t file_id,
                                      std::optional<double> at_s, std::optional<double> length_s) {
    if (!at_s) {
        return effect(exec(db, "DELETE FROM resume_positions WHERE user_id = ?1 AND file_id = ?2",
                           {user_id, file_id}));
    }
    VZ_STORE_TRY(content, file_content(db, file_id));
    const double position = std::isnan(*at_s) || *at_s < 0.0 ? 0.0 : *at_s;
    return effect(exec(db,
                       "INSERT INTO resume_positions (user_id, file_id, content_id, at_s, "
                       "length_s, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT "
                       "(user_id, file_id) DO UPDATE SET at_s = excluded.at_s, length_s = "
                       "coalesce(excluded.length_s, length_s), updated_at = excluded.updated_at",
                       {user_id, file_id, content, position, length_s, unix_now_ms()}));
}

StoreResult<std::vector<std::pair<std::int64_t, double>>> list_resume_positions(
    Db& db, std::int64_t user_id) {
    return all_rows(db,
                    "SELECT file_id, at_s FROM resume_positions WHERE user_id = ?1 ORDER BY "
                    "updated_at DESC",
                    {user_id}, pair_of<sql_column_i64, sql_column_f64>);
}

StoreResult<void> set_listening_mark(Db& db, std::int64_t user_id, std::int64_t file_id,
                                     const std::optional<std::string>& mark) {
    if (!mark) {
        return effect(exec(db, "DELETE FROM listening_marks WHERE user_id = ?1 AND file_id = ?2",
                           {user_id, file_id}));
    }
    if (*mark != "long" && *mark != "music") {
        return std::unexpected(
            StoreError::refused(fmt::format(fmt::runtime(kMarkWord), quoted_word(*mark))));
    }
    VZ_STORE_TRY(content, file_content(db, file_id));
    return effect(exec(db,
                       "INSERT INTO listening_marks (user_id, file_id, content_id, mark, "
                       "marked_at) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, file_id) DO "
                       "UPDATE SET mark = excluded.mark, marked_at = excluded.marked_at",
                       {user_id, file_id, content, *mark, unix_now_ms()}));
}

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_listening_marks(
    Db& db, std::int64_t user_id) {
    return all_rows(db,
                    "SELECT file_id, mark FROM listening_marks WHERE user_id = ?1 ORDER BY file_id",
                    {user_id}, pair_of<sql_column_i64, sql_column_text>);
}

StoreResult<void> save_play_queue(Db& db, std::int64_t user_id,
                                  const std::optional<PlayQueueRow>& queue) {
    if (!queue || queue->files.empty()) {
        return effect(exec(db, "DELETE FROM play_queues WHERE user_id = ?1", {user_id}));
    }
    std::string files;
    json::ids_as_json(files, queue->files);
    return effect(exec(db,
                       "INSERT INTO play_queues (user_id, files, current, position_ms, "
                       "changed_at, changed_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO "
                       "UPDATE SET files = excluded.files, current = excluded.current, "
                       "position_ms = excluded.position_ms, changed_at = excluded.changed_at, "
                       "changed_by = excluded.changed_by",
                       {user_id, files, queue->current,
                        queue->position_ms < 0 ? std::int64_t{0} : queue->position_ms,
                        unix_now_ms(), queue->changed_by}));
}

StoreResult<void> set_rating(Db& db, std::int64_t user_id, std::string_view kind,
                             std::string_view key, std::optional<std::uint8_t> rating) {
    if (!is_star_kind(kind)) {
        return std::unexpected(StoreError::refused(fmt::format(fmt::runtime(kRatingsKind), kind)));
    }
    if (!rating) {
        return effect(exec(db, "DELETE FROM ratings WHERE user_id = ?1 AND kind = ?2 AND key = ?3",
                           {user_id, kind, key}));
    }
    if (*rating < 1 || *rating > 5) {
        return std::unexpected(
            StoreError::refused(fmt::format(fmt::runtime(kRatingRange), *rating)));
    }
    return effect(exec(db,
                       "INSERT INTO ratings (user_id, kind, key, rating, rated_at) VALUES (?1, "
                       "?2, ?3, ?4, ?5) ON CONFLICT DO UPDATE SET rating = excluded.rating, "
                       "rated_at = excluded.rated_at",
                       {user_id, kind, key, *rating, unix_now_ms()}));
}

StoreResult<std::vector<RatingRow>> list_ratings(Db& db, std::int64_t user_id) {
    return all_rows(db, "SELECT kind, key, rating FROM ratings WHERE user_id = ?1", {user_id},
                    [](const Row& row) -> SqlResult<RatingRow> {
                        RatingRow r;
                        Fields cols(row);
                        cols.take(r.kind, sql_column_text)
                            .take(r.key, sql_column_text)
                            .take(r.rating, sql_column_u8);
                        return finish(cols, std::move(r));
                    });
}

StoreResult<std::vector<PlayCount>> list_play_counts(Db& db, std::int64_t user_id) {
    return all_rows(db,
                    fmt::format("SELECT file_id, sum(CASE WHEN {} THEN 1 ELSE 0 END), "
                                "max(started_at) FROM plays WHERE user_id = ?1 AND file_id IS NOT "
                                "NULL GROUP BY file_id",
                                kListened),
                    {user_id}, [](const Row& row) -> SqlResult<PlayCount> {
                        PlayCount r;
                        Fields cols(row);
                        cols.take(r.file_id, sql_column_i64)
                            .take(r.plays, sql_column_i64)
                            .take(r.last_started_at, sql_column_i64);
                        return finish(cols, std::move(r));
                    });
}

StoreResult<ListeningTotals> count_listening_totals(Db& db, std::int64_t user_id) {
    return one_row(db,
                   fmt::format("SELECT count(*), coalesce(max(id), 0), coalesce(sum(CASE WHEN {} "
                               "THEN 1 ELSE 0 END), 0) FROM plays WHERE user_id = ?1",
                               kListened),
                   {user_id}, [](const Row& row) -> SqlResult<ListeningTotals> {
                       ListeningTotals r;
                       Fields cols(row);
                       cols.take(r.plays, sql_column_i64)
                           .take(r.last_play_id, sql_column_i64)
                           .take(r.listened, sql_column_i64);
                       return finish(cols, std::move(r));
                   });
}

}  // namespace vz::store

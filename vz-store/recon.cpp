#include "vz-store/recon.h"

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

// The album-group column list: fourteen group columns, six counts, doubt and
// rival.
constexpr std::string_view kGroupColumns =
    "g.id, g.run_id, g.key, g.album, g.artist, g.various, g.outcome, "
    "g.release_mbid, "
    "g.release_title, g.release_artist, g.release_date, g.release_tracks, "
    "g.fit, "
    "g.explanation, "
    "(SELECT count(*) FROM recon_members m WHERE m.group_id = g.id), "
    "(SELECT count(*) FROM recon_members m WHERE m.group_id = g.id AND m.role "
    "= 'track'), "
    "(SELECT count(*) FROM recon_members m WHERE m.group_id = g.id AND m.role "
    "= 'duplicate'), "
    "(SELECT count(*) FROM recon_members m WHERE m.group_id = g.id AND m.role "
    "= 'unmatched'), "
    "(SELECT count(*) FROM recon_missing x WHERE x.group_id = g.id), "
    "(SELECT count(*) FROM (SELECT DISTINCT m.medium, m.position FROM "
    "recon_members m "
    "WHERE m.group_id = g.id AND m.role IN ('track', 'duplicate') "
    "AND m.position IS NOT NULL)), "
    "g.doubt, g.rival";

std::string group_select(std::string_view tail) {
    std::string sql = "SELECT ";
    sql += kGroupColumns;
    sql += " FROM recon_groups g ";
    sql += tail;
    return sql;
}

SqlResult<ReconMemberRow> member_from(const Row& row, int first) {
    ReconMemberRow m;
    Fields f(row, first);
    f.take(m.file_id, sql_column_i64)
        .take(m.role, sql_column_text)
        .take(m.medium, sql_column_opt_u32)
        .take(m.position, sql_column_opt_u32)
        .take(m.match, sql_column_opt_text)
        .take(m.score, sql_column_opt_f64);
    return rows::finish(f, std::move(m));
}

}  // namespace

std::vector<std::string> split_explanation(std::string_view text) {
    return rows::split_lines(text);
}

std::string join_explanation(std::span<const std::string> lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

SqlResult<ReconGroupRow> recon_group_from_row(const Row& row) {
    ReconGroupRow g;
    std::string explanation;
    Fields first(row, 13);
    first.take(explanation, sql_column_text);
    if (!first.ok()) return std::unexpected(first.error());
    g.explanation = split_explanation(explanation);
    Fields f(row);
    f.take(g.id, sql_column_i64)
        .take(g.run_id, sql_column_i64)
        .take(g.key, sql_column_text)
        .take(g.album, sql_column_text)
        .take(g.artist, sql_column_opt_text)
        .take(g.various, sql_column_bool)
        .take(g.outcome, sql_column_text)
        .take(g.release_mbid, sql_column_opt_text)
        .take(g.release_title, sql_column_opt_text)
        .take(g.release_artist, sql_column_opt_text)
        .take(g.release_date, sql_column_opt_text)
        .take(g.release_tracks, sql_column_opt_u32)
        .take(g.fit, sql_column_opt_f64)
        .skip()
        .take(g.member_count, sql_column_u32)
        .take(g.track_count, sql_column_u32)
        .take(g.duplicate_count, sql_column_u32)
        .take(g.unmatched_count, sql_column_u32)
        .take(g.missing_count, sql_column_u32)
        .take(g.placed_count, sql_column_u32)
        .take(g.doubt, sql_column_opt_text)
        .take(g.rival, sql_column_opt_text);
    return rows::finish(f, std::move(g));
}

// ---- Runs ----

StoreResult<std::int64_t> insert_recon_run(Db& db, std::int64_t job, std::uint32_t version) {
    auto n = exec(db,
                  "INSERT INTO recon_runs (job_id, version, created_at) VALUES "
                  "(?1, ?2, ?3)",
                  {job, version, unix_now_ms()}, Prepare::Single);
    if (!n) return std::unexpected(std::move(n.error()));
    return last_insert_id(db);
}

StoreResult<std::optional<std::int64_t>> find_recon_run_of_job(Db& db, std::int64_t job) {
    return opt_row(db, "SELECT id FROM recon_runs WHERE job_id = ?1", {job}, first_i64);
}

StoreResult<std::optional<std::uint32_t>> read_recon_run_version(Db& db, std::int64_t run) {
    return opt_row(db, "SELECT version FROM recon_runs WHERE id = ?1", {run}, first_u32);
}

StoreResult<std::optional<std::int64_t>> latest_recon_run_id(Db& db) {
    return opt_row(db,
                   "SELECT r.id FROM recon_runs r JOIN jobs j ON j.id = r.job_id "
                   "ORDER BY (j.state = 'completed') DESC, r.id DESC LIMIT 1",
                   {}, first_i64);
}

StoreResult<std::optional<std::int64_t>> previous_recon_run_id(Db& db, std::int64_t run) {
    auto r = one_row(db, "SELECT max(id) FROM recon_runs WHERE id < ?1", {run}, first_opt_i64);
    if (!r) return std::unexpected(std::move(r.error()));
    return *r;
}

// ---- Album groups ----

StoreResult<std::int64_t> insert_recon_group(Db& db, std::int64_t run, std::string_view key,
                                             std::string_view album,
                                             std::optional<std::string_view> artist, bool various,
                                             std::span<const std::int64_t> files) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        auto n = exec(db,
                      "INSERT INTO recon_groups (run_id, key, album, artist, various) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      {run, key, album, artist, various});
        if (!n) return std::unexpected(std::move(n.error()));
        const auto group = last_insert_id(db);
        for (auto file : files) {
            auto m = exec(db, "INSERT INTO recon_members (group_id, file_id) VALUES (?1, ?2)",
                          {group, file});
            if (!m) return std::unexpected(std::move(m.error()));
        }
        return group;
    });
}

StoreResult<ReconGroupRow> load_recon_group_row(Db& db, std::int64_t group) {
    return one_row(db, group_select("WHERE g.id = ?1"), {group}, recon_group_from_row);
}

StoreResult<std::vector<ReconGroupRow>> list_recon_group_rows(Db& db, std::int64_t run) {
    return all_rows(db, group_select("WHERE g.run_id = ?1 ORDER BY 15 DESC, g.id"), {run},
                    recon_group_from_row);
}

StoreResult<void> write_recon_group_result(Db& db, std::int64_t group,
                                           const ReconGroupResult& result) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto g = exec(db,
                      "UPDATE recon_groups SET outcome = ?2, release_mbid = ?3, "
                      "release_title = ?4, release_artist = ?5, release_date = ?6, "
                      "release_tracks = ?7, fit = ?8, explanation = ?9 WHERE id = ?1",
                      {group, result.outcome, result.release_mbid, result.release_title,
                       result.release_artist, result.release_date, result.release_tracks,
                       result.fit, join_explanation(result.explanation)});
        if (!g) return std::unexpected(std::move(g.error()));
        for (const auto& m : result.members) {
            auto u = exec(db,
                          "UPDATE recon_members SET role = ?3, medium = ?4, position = ?5, "
                          "match = ?6, score = ?7 WHERE group_id = ?1 AND file_id = ?2",
                          {group, m.file_id, m.role, m.medium, m.position, m.match, m.score});
            if (!u) return std::unexpected(std::move(u.error()));
        }
        auto d = exec(db, "DELETE FROM recon_missing WHERE group_id = ?1", {group});
        if (!d) return std::unexpected(std::move(d.error()));
        for (const auto& x : result.missing) {
            auto i = exec(db,
                          "INSERT INTO recon_missing (group_id, medium, position, title, "
                          "recording_mbid, nearest_file, refused) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                          {group, x.medium, x.position, x.title, x.recording_mbid, x.nearest_file,
                           x.refused});
            if (!i) return std::unexpected(std::move(i.error()));
        }
        return {};
    });
}

StoreResult<void> set_recon_group_doubt(Db& db, std::int64_t group,
                                        std::optional<std::string_view> doubt,
                                        std::optional<std::string_view> rival) {
    auto n = exec(db, "UPDATE recon_groups SET doubt = ?2, rival = ?3 WHERE id = ?1",
                  {group, doubt, rival});
    if (!n) return std::unexpected(std::move(n.error()));
    return {};
}

StoreResult<void> mark_recon_group_merged(Db& db, std::int64_t group,
                                          std::string_view explanation) {
    return effect(exec(db,
                       "UPDATE recon_groups SET outcome = 'merged', explanation = ?2 "
                       "WHERE id = ?1",
                       {group, explanation}));
}

StoreResult<void> move_recon_members(Db& db, std::int64_t from, std::int64_t to) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto moved =
            exec(db, "UPDATE recon_members SET group_id = ?2 WHERE group_id = ?1", {from, to});
        if (!moved) return std::unexpected(std::move(moved.error()));
        for (const auto* sql : {"DELETE FROM recon_missing WHERE group_id = ?1",
                                "DELETE FROM recon_hidden WHERE group_id = ?1"}) {
            auto n = exec(db, sql, {from});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

StoreResult<void> dissolve_recon_group(Db& db, std::int64_t run, std::int64_t group,
                                       std::string_view reason, std::string_view explanation) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto members = list_recon_member_rows(db, group);
        if (!members) return std::unexpected(std::move(members.error()));
        std::vector<std::int64_t> files;
        files.reserve(members->size());
        for (const auto& m : *members) files.push_back(m.file_id);
        if (auto r = make_recon_members_loose(db, run, group, files, reason); !r) return r;
        for (const auto* sql : {"DELETE FROM recon_missing WHERE group_id = ?1",
                                "DELETE FROM recon_hidden WHERE group_id = ?1"}) {
            auto n = exec(db, sql, {group});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        auto n = exec(db,
                      "UPDATE recon_groups SET outcome = 'dissolved', explanation "
                      "= ?2 WHERE id = ?1",
                      {group, explanation});
        if (!n) return std::unexpected(std::move(n.error()));
        return {};
    });
}

// ---- Members and placements ----

StoreResult<std::vector<ReconMemberRow>> list_recon_member_rows(Db& db, std::int64_t group) {
    return all_rows(db,
                    "SELECT m.file_id, m.role, m.medium, m.position, m.match, m.score "
                    "FROM recon_members m WHERE m.group_id = ?1 "
                    "ORDER BY m.medium IS NULL, m.medium, m.position, m.role, m.file_id",
                    {group}, [](const Row& r) { return member_from(r, 0); });
}

StoreResult<void> add_recon_members(Db& db, std::int64_t run, std::int64_t group,
                                    std::span<const std::int64_t> files) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (auto file : files) {
            auto a = exec(db,
                          "INSERT INTO recon_members (group_id, file_id) VALUES (?1, ?2) "
                          "ON CONFLICT (group_id, file_id) DO NOTHING",
                          {group, file});
            if (!a) return std::unexpected(std::move(a.error()));
            auto d =
                exec(db, "DELETE FROM recon_loose WHERE run_id = ?1 AND file_id = ?2", {run, file});
            if (!d) return std::unexpected(std::move(d.error()));
        }
        return {};
    });
}

StoreResult<void> make_recon_members_loose(Db& db, std::int64_t run, std::int64_t group,
                                           std::span<const std::int64_t> files,
                                           std::string_view reason) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (auto file : files) {
            auto d = exec(db, "DELETE FROM recon_members WHERE group_id = ?1 AND file_id = ?2",
                          {group, file});
            if (!d) return std::unexpected(std::move(d.error()));
            auto a = exec(db,
                          "INSERT INTO recon_loose (run_id, file_id, reason) VALUES "
                          "(?1, ?2, ?3) "
                          "ON CONFLICT (run_id, file_id) DO NOTHING",
                          {run, file, reason});
            if (!a) return std::unexpected(std::move(a.error()));
        }
        return {};
    });
}

StoreResult<std::optional<std::pair<std::int64_t, ReconMemberRow>>> find_recon_membership(
    Db& db, std::int64_t run, std::int64_t file) {
    return opt_row(db,
                   "SELECT m.group_id, m.file_id, m.role, m.medium, m.position, m.match, "
                   "m.score "
                   "FROM recon_members m JOIN recon_groups g ON g.id = m.group_id "
                   "WHERE m.file_id = ?2 AND g.run_id = ?1 ORDER BY m.group_id LIMIT 1",
                   {run, file},
                   [](const Row& r) -> SqlResult<std::pair<std::int64_t, ReconMemberRow>> {
                       auto group = sql_column_i64(r, 0);
                       if (!group) return std::unexpected(std::move(group.error()));
                       auto m = member_from(r, 1);
                       if (!m) return std::unexpected(std::move(m.error()));
                       return std::pair{*group, std::move(*m)};
                   });
}

StoreResult<std::optional<ReconPlacement>> find_placed_membership(Db& db, std::int64_t run,
                                                                  std::int64_t file) {
    return opt_row(db,
                   "SELECT m.group_id, m.medium, m.position "
                   "FROM recon_members m JOIN recon_groups g ON g.id = m.group_id "
                   "WHERE m.file_id = ?2 AND g.run_id = ?1 AND m.medium IS NOT NULL "
                   "AND m.position IS NOT NULL ORDER BY m.group_id LIMIT 1",
                   {run, file}, [](const Row& r) -> SqlResult<ReconPlacement> {
                       ReconPlacement p;
                       Fields f(r);
                       f.take(p.group_id, sql_column_i64)
                           .take(p.medium, sql_column_u32)
                           .take(p.position, sql_column_u32);
                       return rows::finish(f, p);
                   });
}

StoreResult<std::optional<std::int64_t>> find_recon_group_of_file(Db& db, std::int64_t run,
                                                                  std::int64_t file) {
    return opt_row(db,
                   "SELECT m.group_id FROM recon_members m JOIN recon_groups g "
                   "ON g.id = m.group_id WHERE m.file_id = ?2 AND g.run_id = ?1 LIMIT 1",
                   {run, file}, first_i64);
}

StoreResult<bool> is_track_of_resolved_album(Db& db, std::int64_t run, std::int64_t file) {
    auto r = opt_row(db,
                     "SELECT 1 FROM recon_members m JOIN recon_groups g ON g.id = m.group_id "
                     "WHERE m.file_id = ?2 AND g.run_id = ?1 AND m.role = 'track' "
                     "AND g.outcome = 'resolved' LIMIT 1",
                     {run, file}, first_i64);
    if (!r) return std::unexpected(std::move(r.error()));
    return r->has_value();
}

StoreResult<std::optional<ResolvedPlacement>> find_resolved_placement(Db& db, std::int64_t run,
                                                                      std::int64_t file) {
    return opt_row(db,
                   "SELECT g.release_mbid, m.medium, m.position "
                   "FROM recon_members m JOIN recon_groups g ON g.id = m.group_id "
                   "WHERE m.file_id = ?2 AND g.run_id = ?1 AND m.role IN ('track', "
                   "'duplicate') "
                   "AND g.outcome = 'resolved' AND g.release_mbid IS NOT NULL "
                   "AND m.medium IS NOT NULL AND m.position IS NOT NULL "
                   "ORDER BY m.group_id LIMIT 1",
                   {run, file}, [](const Row& r) -> SqlResult<ResolvedPlacement> {
                       ResolvedPlacement p;
                       Fields f(r);
                       f.take(p.release_mbid, sql_column_text)
                           .take(p.medium, sql_column_u32)
                           .take(p.position, sql_column_u32);
                       return rows::finish(f, std::move(p));
                   });
}

// ---- Missing, loose, same-sound and hidden ----

StoreResult<std::vector<ReconMissingRow>> list_recon_missing_rows(Db& db, std::int64_t group) {
    return all_rows(db,
                    "SELECT medium, position, title, recording_mbid, nearest_file, refused "
                    "FROM recon_missing WHERE group_id = ?1 ORDER BY medium, position",
                    {group}, [](const Row& r) -> SqlResult<ReconMissingRow> {
                        ReconMissingRow x;
                        Fields f(r);
                        f.take(x.medium, sql_column_u32)
                            .take(x.position, sql_column_u32)
                            .take(x.title, sql_column_text)
                            .take(x.recording_mbid, sql_column_text)
                            .take(x.nearest_file, sql_column_opt_i64)
                            .take(x.refused, sql_column_opt_text);
                        return rows::finish(f, std::move(x));
                    });
}

StoreResult<void> insert_recon_loose(Db& db, std::int64_t run, std::int64_t file,
                                     std::string_view reason) {
    return effect(exec(db, "INSERT INTO recon_loose (run_id, file_id, reason) VALUES (?1, ?2, ?3)",
                       {run, file, reason}));
}

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_recon_loose(Db& db,
                                                                                std::int64_t run) {
    return all_rows(db,
                    "SELECT file_id, reason FROM recon_loose WHERE run_id = ?1 ORDER BY "
                    "file_id",
                    {run}, rows::pair_of<sql_column_i64, sql_column_text>);
}

StoreResult<std::optional<std::string>> read_recon_loose_reason(Db& db, std::int64_t run,
                                                                std::int64_t file) {
    return opt_row(db, "SELECT reason FROM recon_loose WHERE run_id = ?1 AND file_id = ?2",
                   {run, file}, first_text);
}

StoreResult<void> insert_recon_sound_group(Db& db, std::int64_t run,
                                           std::span<const ReconSoundMember> members) {
    if (members.empty()) return {};
    std::int64_t key = members.front().content_id;
    for (const auto& m : members) key = std::min(key, m.content_id);
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const auto& m : members) {
            auto n = exec(db,
                          "INSERT OR REPLACE INTO recon_sound "
                          "(run_id, key, content_id, file_id, similarity) "
                          "VALUES (?1, ?2, ?3, ?4, ?5)",
                          {run, key, m.content_id, m.file_id, m.similarity});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

StoreResult<ReconSoundGroups> load_recon_sound_groups(Db& db, std::int64_t run) {
    using Entry = std::pair<std::int64_t, ReconSoundMember>;
    auto rows = all_rows(db,
                         "SELECT key, content_id, file_id, similarity FROM recon_sound "
                         "WHERE run_id = ?1 ORDER BY key, content_id",
                         {run}, [](const Row& r) -> SqlResult<Entry> {
                             Entry e;
                             Fields f(r);
                             f.take(e.first, sql_column_i64)
                                 .take(e.second.content_id, sql_column_i64)
                                 .take(e.second.file_id, sql_column_i64)
                                 .take(e.second.similarity, sql_column_f64);
                             return rows::finish(f, e);
                         });
    if (!rows) return std::unexpected(std::move(rows.error()));
    ReconSoundGroups out;
    for (auto& [key, member] : *rows) out[key].push_back(member);
    return out;
}

StoreResult<void> replace_recon_hidden(Db& db, std::int64_t group,
                                       std::span<const ReconHiddenRow> hidden) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto d = exec(db, "DELETE FROM recon_hidden WHERE group_id = ?1", {group});
        if (!d) return std::unexpected(std::move(d.error()));
        for (const auto& h : hidden) {
            auto n = exec(db,
                          "INSERT OR REPLACE INTO recon_hidden "
                          "(group_id, file_id, medium, position, after_ms, in_file) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          {group, h.file_id, h.medium, h.position, h.after_ms, h.in_file});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

StoreResult<std::vector<ReconHiddenRow>> list_recon_hidden(Db& db, std::int64_t group) {
    return all_rows(db,
                    "SELECT file_id, medium, position, after_ms, in_file FROM recon_hidden "
                    "WHERE group_id = ?1 ORDER BY medium, position, file_id",
                    {group}, [](const Row& r) -> SqlResult<ReconHiddenRow> {
                        ReconHiddenRow h;
                        Fields f(r);
                        f.take(h.file_id, sql_column_i64)
                            .take(h.medium, sql_column_u32)
                            .take(h.position, sql_column_u32)
                            .take(h.after_ms, sql_column_i64)
                            .take(h.in_file, sql_column_bool);
                        return rows::finish(f, h);
                    });
}

}  // namespace vz::store

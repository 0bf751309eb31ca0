#include "vz-store/charts.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <set>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

// The song's columns of a chart_songs row named s, figures not yet computed
// as 0 and the empty text.
constexpr std::string_view kSongColumns =
    "s.id, s.title, s.artist, ifnull(s.peak, 0), ifnull(s.weeks, 0), "
    "ifnull(s.weeks_at_1, 0), ifnull(s.first_week, ''), ifnull(s.last_week, "
    "'')";

constexpr std::string_view kMatchColumns = "file_id, song_id, via, artist, version, sure, evidence";

constexpr std::string_view kSyncColumns =
    "id, at_ms, mode, weeks_loaded, rows_loaded, weeks_skipped, skipped, "
    "latest, bytes, ms";

// Song ids per statement of the year look-ups.
constexpr std::size_t kSongsPerQuery = 500;

SqlResult<ChartMatchRow> match_from(const Row& r) {
    ChartMatchRow m;
    Fields f(r);
    f.take(m.file_id, sql_column_i64)
        .take(m.song_id, sql_column_i64)
        .take(m.via, sql_column_text)
        .take(m.artist, sql_column_text)
        .take(m.version, sql_column_text)
        .take(m.sure, sql_column_bool)
        .take(m.evidence, sql_column_text);
    return rows::finish(f, std::move(m));
}

SqlResult<ChartSyncRow> sync_from(const Row& r) {
    ChartSyncRow s;
    std::string skipped;
    Fields first(r, 6);
    first.take(skipped, sql_column_text);
    if (!first.ok()) return std::unexpected(first.error());
    s.skipped = rows::split_lines(skipped);
    Fields f(r);
    f.take(s.id, sql_column_i64)
        .take(s.at_ms, sql_column_i64)
        .take(s.mode, sql_column_text)
        .take(s.weeks_loaded, sql_column_i64)
        .take(s.rows_loaded, sql_column_i64)
        .take(s.weeks_skipped, sql_column_i64)
        .skip()
        .take(s.latest, sql_column_opt_text)
        .take(s.bytes, sql_column_i64)
        .take(s.ms, sql_column_i64);
    return rows::finish(f, std::move(s));
}

StoreResult<ChartYears> years_of(Db& db, std::string_view sql, std::span<const SqlValue> values) {
    auto rows =
        all_rows(db, sql, values, rows::pair_of<sql_column_i64, sql_column_i64>, Prepare::Single);
    if (!rows) return std::unexpected(std::move(rows.error()));
    ChartYears out;
    for (const auto& [song, year] : *rows) out[song].push_back(year);
    return out;
}

SqlResult<ChartNameRow> chart_name_from(const Row& r) {
    ChartNameRow n;
    Fields f(r);
    f.take(n.file_id, sql_column_i64)
        .take(n.title, sql_column_text)
        .take(n.artist, sql_column_text)
        .take(n.via, sql_column_text);
    return rows::finish(f, std::move(n));
}

std::optional<std::uint32_t> parse_year(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The keys a content's own name tags may carry, upper-cased.
constexpr std::string_view kOwnNameKeys =
    "'TIT2', 'TPE1', 'TPE2', 'TITLE', 'ARTIST', 'ALBUMARTIST', 'ALBUM ARTIST', "
    "'©NAM', "
    "'©ART', 'AART', 'AUTHOR', 'WM/ALBUMARTIST', 'INAM', 'IART', 'NAME', "
    "'AUTH', 'TDRC', "
    "'TYER', 'DATE', 'YEAR', '©DAY', 'WM/YEAR', 'ICRD'";

}  // namespace

SqlResult<ChartSongRow> chart_song_from_row(const Row& row, int start) {
    ChartSongRow s;
    Fields f(row, start);
    f.take(s.id, sql_column_i64)
        .take(s.title, sql_column_text)
        .take(s.artist, sql_column_text)
        .take(s.peak, sql_column_u32)
        .take(s.weeks, sql_column_u32)
        .take(s.weeks_at_1, sql_column_u32)
        .take(s.first_week, sql_column_text)
        .take(s.last_week, sql_column_text);
    return rows::finish(f, std::move(s));
}

// ---- Songs, weeks and history ----

StoreResult<std::optional<ChartSongRow>> read_chart_song_row(Db& db, std::int64_t song) {
    return opt_row(db, fmt::format("SELECT {} FROM chart_songs s WHERE s.id = ?1", kSongColumns),
                   {song}, [](const Row& r) { return chart_song_from_row(r, 0); });
}

StoreResult<std::vector<ChartSongRow>> list_chart_song_rows(Db& db) {
    return all_rows(db, fmt::format("SELECT {} FROM chart_songs s ORDER BY s.id", kSongColumns), {},
                    [](const Row& r) { return chart_song_from_row(r, 0); });
}

StoreResult<std::vector<ChartWeekEntryRow>> list_chart_week(Db& db, std::string_view date) {
    return all_rows(db,
                    fmt::format("SELECT e.rank, e.last_week, e.peak, e.weeks_on_chart, {} "
                                "FROM chart_weeks w JOIN chart_entries e ON e.week_id = w.id "
                                "JOIN chart_songs s ON s.id = e.song_id WHERE w.date = ?1 "
                                "ORDER BY e.rank",
                                kSongColumns),
                    {date}, [](const Row& r) -> SqlResult<ChartWeekEntryRow> {
                        ChartWeekEntryRow e;
                        Fields f(r);
                        f.take(e.rank, sql_column_u32)
                            .take(e.last_week, sql_column_opt_u32)
                            .take(e.peak, sql_column_u32)
                            .take(e.weeks_on_chart, sql_column_u32);
                        if (!f.ok()) return std::unexpected(f.error());
                        auto song = chart_song_from_row(r, 4);
                        if (!song) return std::unexpected(std::move(song.error()));
                        e.song = std::move(*song);
                        return e;
                    });
}

StoreResult<std::vector<std::string>> list_chart_week_dates(Db& db) {
    return all_rows(db, "SELECT date FROM chart_weeks ORDER BY date", {}, first_text);
}

StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>>
neighbour_chart_weeks(Db& db, std::string_view date) {
    auto before =
        one_row(db, "SELECT max(date) FROM chart_weeks WHERE date < ?1", {date}, first_opt_text);
    if (!before) return std::unexpected(std::move(before.error()));
    auto after =
        one_row(db, "SELECT min(date) FROM chart_weeks WHERE date > ?1", {date}, first_opt_text);
    if (!after) return std::unexpected(std::move(after.error()));
    return std::pair{std::move(*before), std::move(*after)};
}

StoreResult<std::optional<std::string>> nearest_chart_week(Db& db, std::string_view date) {
    // Week dates are stored as "YYYY-MM-DD", so the nearest is the last week
    // on or before the day or the first one after it, both found by the index.
    return opt_row(db,
                   "SELECT d FROM (SELECT (SELECT max(date) FROM chart_weeks "
                   "WHERE date <= date(?1)) AS d UNION ALL SELECT (SELECT min(date) "
                   "FROM chart_weeks WHERE date > date(?1))) "
                   "WHERE d IS NOT NULL AND julianday(?1) IS NOT NULL "
                   "ORDER BY abs(julianday(d) - julianday(?1)), d DESC LIMIT 1",
                   {date}, first_text);
}

StoreResult<std::vector<ChartRunEntry>> list_chart_run(Db& db, std::int64_t song) {
    return all_rows(db,
                    "SELECT w.date, e.rank FROM chart_entries e JOIN chart_weeks w "
                    "ON w.id = e.week_id WHERE e.song_id = ?1 ORDER BY w.date",
                    {song}, [](const Row& r) -> SqlResult<ChartRunEntry> {
                        ChartRunEntry e;
                        Fields f(r);
                        f.take(e.week, sql_column_text).take(e.rank, sql_column_u32);
                        return rows::finish(f, std::move(e));
                    });
}

StoreResult<ChartYears> list_chart_years_of_songs(Db& db, std::span<const std::int64_t> songs) {
    ChartYears out;
    for (std::size_t at = 0; at < songs.size(); at += kSongsPerQuery) {
        const auto chunk = songs.subspan(at, std::min(kSongsPerQuery, songs.size() - at));
        std::string marks;
        std::vector<SqlValue> values;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (i > 0) marks += ", ";
            marks += fmt::format("?{}", i + 1);
            values.emplace_back(chunk[i]);
        }
        auto part = years_of(db,
                             fmt::format("SELECT DISTINCT e.song_id, "
                                         "CAST(substr(w.date, 1, 4) AS INTEGER) "
                                         "FROM chart_entries e JOIN chart_weeks w "
                                         "ON w.id = e.week_id WHERE e.song_id IN ({}) "
                                         "ORDER BY 1, 2",
                                         marks),
                             values);
        if (!part) return std::unexpected(std::move(part.error()));
        for (auto& [song, years] : *part) out[song] = std::move(years);
    }
    return out;
}

StoreResult<ChartYears> list_chart_years_of_matched_songs(Db& db) {
    return years_of(db,
                    "SELECT DISTINCT e.song_id, CAST(substr(w.date, 1, 4) AS INTEGER) "
                    "FROM chart_entries e JOIN chart_weeks w ON w.id = e.week_id "
                    "WHERE e.song_id IN (SELECT song_id FROM chart_matches "
                    "WHERE version != 'mashup') ORDER BY 1, 2",
                    {});
}

StoreResult<ChartHistoryCounts> count_chart_history(Db& db) {
    ChartHistoryCounts out;
    auto weeks = one_row(db, "SELECT count(*), min(date), max(date) FROM chart_weeks", {},
                         [&](const Row& r) -> SqlResult<bool> {
                             Fields f(r);
                             f.take(out.weeks, sql_column_i64)
                                 .take(out.first_week, sql_column_opt_text)
                                 .take(out.last_week, sql_column_opt_text);
                             return rows::finish(f, true);
                         });
    if (!weeks) return std::unexpected(std::move(weeks.error()));
    auto songs = one_row(db, "SELECT count(*) FROM chart_songs", {}, first_i64);
    if (!songs) return std::unexpected(std::move(songs.error()));
    out.songs = *songs;
    auto entries = one_row(db, "SELECT count(*) FROM chart_entries", {}, first_i64);
    if (!entries) return std::unexpected(std::move(entries.error()));
    out.entries = *entries;
    return out;
}

StoreResult<std::pair<std::map<std::string, std::int64_t>, std::map<std::string, std::int64_t>>>
count_songs_by_year_and_decade(Db& db) {
    auto reader = rows::pair_of<sql_column_text, sql_column_i64>;
    auto years = all_rows(db,
                          "SELECT substr(w.date, 1, 4), count(DISTINCT e.song_id) "
                          "FROM chart_entries e "
                          "JOIN chart_weeks w ON w.id = e.week_id GROUP BY 1",
                          {}, reader, Prepare::Single);
    if (!years) return std::unexpected(std::move(years.error()));
    auto decades =
        all_rows(db,
                 "SELECT substr(w.date, 1, 3) || '0s', count(DISTINCT e.song_id) "
                 "FROM chart_entries e JOIN chart_weeks w ON w.id = e.week_id GROUP BY 1",
                 {}, reader, Prepare::Single);
    if (!decades) return std::unexpected(std::move(decades.error()));
    return std::pair{std::map<std::string, std::int64_t>(years->begin(), years->end()),
                     std::map<std::string, std::int64_t>(decades->begin(), decades->end())};
}

StoreResult<std::vector<PeriodSongRow>> list_period_top_songs(Db& db, std::string_view from,
                                                              std::string_view to) {
    return all_rows(
        db,
        fmt::format("SELECT p.best, p.weeks, p.first, (SELECT count(*) FROM "
                    "chart_entries x WHERE x.song_id = p.song_id AND x.rank = p.best), "
                    "{} "
                    "FROM (SELECT e.song_id, min(e.rank) AS best, count(*) AS weeks, "
                    "min(w.date) AS first FROM chart_weeks w JOIN chart_entries e "
                    "ON e.week_id = w.id WHERE w.date BETWEEN ?1 AND ?2 "
                    "GROUP BY e.song_id) p JOIN chart_songs s ON s.id = p.song_id "
                    "ORDER BY p.best, 4 DESC, p.weeks DESC, p.first, s.id",
                    kSongColumns),
        {from, to},
        [](const Row& r) -> SqlResult<PeriodSongRow> {
            PeriodSongRow p;
            Fields f(r);
            f.take(p.best_rank, sql_column_u32)
                .take(p.weeks, sql_column_u32)
                .take(p.first_week, sql_column_text)
                .take(p.weeks_at_best, sql_column_u32);
            if (!f.ok()) return std::unexpected(f.error());
            auto song = chart_song_from_row(r, 4);
            if (!song) return std::unexpected(std::move(song.error()));
            p.song = std::move(*song);
            return p;
        },
        Prepare::Single);
}

StoreResult<std::int64_t> load_chart_weeks(Db& db, std::span<const ChartWeekInput> weeks) {
    const auto loaded_ms = unix_now_ms();
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        std::map<std::pair<std::string, std::string>, std::int64_t> songs;
        std::set<std::int64_t> touched;
        std::int64_t written = 0;
        for (const auto& week : weeks) {
            auto week_id = one_row(
                db,
                "INSERT INTO chart_weeks (date, entries, loaded_ms) "
                "VALUES (?1, ?2, ?3) ON CONFLICT (date) DO UPDATE SET "
                "entries = excluded.entries, loaded_ms = excluded.loaded_ms "
                "RETURNING id",
                {week.date, static_cast<std::int64_t>(week.entries.size()), loaded_ms}, first_i64);
            if (!week_id) return std::unexpected(std::move(week_id.error()));
            auto dropped =
                all_rows(db, "DELETE FROM chart_entries WHERE week_id = ?1 RETURNING song_id",
                         {*week_id}, first_i64);
            if (!dropped) return std::unexpected(std::move(dropped.error()));
            touched.insert(dropped->begin(), dropped->end());
            for (const auto& entry : week.entries) {
                auto key = std::pair{entry.title, entry.artist};
                auto found = songs.find(key);
                if (found == songs.end()) {
                    auto added = exec(db,
                                      "INSERT INTO chart_songs (title, artist) VALUES (?1, ?2) "
                                      "ON CONFLICT (title, artist) DO NOTHING",
                                      {entry.title, entry.artist});
                    if (!added) return std::unexpected(std::move(added.error()));
                    auto id =
                        one_row(db, "SELECT id FROM chart_songs WHERE title = ?1 AND artist = ?2",
                                {entry.title, entry.artist}, first_i64);
                    if (!id) return std::unexpected(std::move(id.error()));
                    found = songs.emplace(std::move(key), *id).first;
                }
                auto n = exec(db,
                              "INSERT INTO chart_entries "
                              "(week_id, rank, song_id, last_week, peak, weeks_on_chart) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              {*week_id, entry.rank, found->second, entry.last_week, entry.peak,
                               entry.weeks_on_chart});
                if (!n) return std::unexpected(std::move(n.error()));
                touched.insert(found->second);
                ++written;
            }
        }
        if (auto made = execute_batch(db,
                                      "CREATE TEMP TABLE IF NOT EXISTS chart_touched "
                                      "(id INTEGER PRIMARY KEY); DELETE FROM chart_touched");
            !made) {
            return std::unexpected(StoreError(std::move(made.error())));
        }
        for (auto song : touched) {
            auto n = exec(db, "INSERT INTO chart_touched (id) VALUES (?1)", {song});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        auto refreshed =
            execute_batch(db,
                          "UPDATE chart_songs SET "
                          "peak = (SELECT min(e.rank) FROM chart_entries e WHERE e.song_id = "
                          "chart_songs.id), "
                          "weeks = (SELECT count(*) FROM chart_entries e WHERE e.song_id = "
                          "chart_songs.id), "
                          "weeks_at_1 = (SELECT count(*) FROM chart_entries e "
                          "WHERE e.song_id = chart_songs.id AND e.rank = 1), "
                          "first_week = (SELECT min(w.date) FROM chart_entries e JOIN "
                          "chart_weeks w "
                          "ON w.id = e.week_id WHERE e.song_id = chart_songs.id), "
                          "last_week = (SELECT max(w.date) FROM chart_entries e JOIN chart_weeks "
                          "w "
                          "ON w.id = e.week_id WHERE e.song_id = chart_songs.id) "
                          "WHERE id IN (SELECT id FROM chart_touched) "
                          "AND EXISTS (SELECT 1 FROM chart_entries e WHERE e.song_id = "
                          "chart_songs.id); "
                          "DELETE FROM chart_matches WHERE song_id IN (SELECT id FROM "
                          "chart_touched) "
                          "AND NOT EXISTS (SELECT 1 FROM chart_entries e "
                          "WHERE e.song_id = chart_matches.song_id); "
                          "DELETE FROM chart_songs WHERE id IN (SELECT id FROM chart_touched) "
                          "AND NOT EXISTS (SELECT 1 FROM chart_entries e WHERE e.song_id = "
                          "chart_songs.id); "
                          "DELETE FROM chart_touched");
        if (!refreshed) return std::unexpected(StoreError(std::move(refreshed.error())));
        return written;
    });
}

// ---- Syncs ----

StoreResult<std::int64_t> record_chart_sync(Db& db, std::string_view mode,
                                            std::int64_t weeks_loaded, std::int64_t rows_loaded,
                                            std::span<const SkippedWeek> skipped,
                                            std::int64_t bytes, std::int64_t ms) {
    auto latest = one_row(db, "SELECT max(date) FROM chart_weeks", {}, first_opt_text);
    if (!latest) return std::unexpected(std::move(latest.error()));
    std::string lines;
    for (const auto& week : skipped) {
        if (!lines.empty()) lines += '\n';
        lines += week.date;
        lines += ": ";
        lines += week.why;
    }
    auto n = exec(db,
                  "INSERT INTO chart_syncs (at_ms, mode, weeks_loaded, rows_loaded, "
                  "weeks_skipped, skipped, latest, bytes, ms) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                  {unix_now_ms(), mode, weeks_loaded, rows_loaded,
                   static_cast<std::int64_t>(skipped.size()), lines, *latest, bytes, ms},
                  Prepare::Single);
    if (!n) return std::unexpected(std::move(n.error()));
    return last_insert_id(db);
}

StoreResult<std::optional<ChartSyncRow>> read_last_chart_sync(Db& db, bool loaded_weeks) {
    return opt_row(db,
                   fmt::format("SELECT {} FROM chart_syncs {}ORDER BY id DESC LIMIT 1",
                               kSyncColumns, loaded_weeks ? "WHERE weeks_loaded > 0 " : ""),
                   {}, sync_from);
}

StoreResult<std::pair<std::optional<ChartSyncRow>, std::optional<ChartSyncRow>>>
read_latest_chart_syncs(Db& db) {
    auto newest = read_last_chart_sync(db, false);
    if (!newest) return std::unexpected(std::move(newest.error()));
    auto loaded = read_last_chart_sync(db, true);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::pair{std::move(*newest), std::move(*loaded)};
}

StoreResult<std::int64_t> last_loaded_chart_sync_id(Db& db) {
    return one_row(db, "SELECT ifnull(max(id), 0) FROM chart_syncs WHERE weeks_loaded > 0", {},
                   first_i64);
}

StoreResult<std::optional<std::int64_t>> last_chart_sync_at(Db& db) {
    return one_row(db,
                   "SELECT max(at_ms) FROM chart_syncs WHERE mode NOT IN ('offline', "
                   "'failed')",
                   {}, [](const Row& r) { return sql_column_opt_i64(r, 0); });
}

// ---- Matches, names and inputs ----

StoreResult<void> write_file_chart_matches(Db& db, std::int64_t file, std::int64_t sig,
                                           std::optional<std::uint32_t> tag_year,
                                           std::span<const ChartNameInput> names,
                                           std::span<const ChartMatchInput> matches) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const auto* sql : {"DELETE FROM chart_matches WHERE file_id = ?1",
                                "DELETE FROM chart_names WHERE file_id = ?1"}) {
            auto n = exec(db, sql, {file});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        for (const auto& m : matches) {
            auto n = exec(db,
                          fmt::format("INSERT INTO chart_matches ({}) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                      kMatchColumns),
                          {file, m.song_id, m.via, m.artist, m.version, m.sure, m.evidence});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        std::int64_t ord = 0;
        for (const auto& name : names) {
            auto n = exec(db,
                          "INSERT INTO chart_names (file_id, ord, title, artist, akey, via) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          {file, ord++, name.title, name.artist, name.akey, name.via});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        auto n = exec(db,
                      "INSERT INTO chart_match_inputs (file_id, sig, tag_year) "
                      "VALUES (?1, ?2, ?3) "
                      "ON CONFLICT (file_id) DO UPDATE SET sig = excluded.sig, "
                      "tag_year = excluded.tag_year",
                      {file, sig, tag_year});
        if (!n) return std::unexpected(std::move(n.error()));
        return {};
    });
}

StoreResult<std::vector<ChartMatchRow>> list_chart_matches(Db& db) {
    return all_rows(db,
                    fmt::format("SELECT {} FROM chart_matches WHERE version != 'mashup' "
                                "ORDER BY song_id, file_id",
                                kMatchColumns),
                    {}, match_from);
}

StoreResult<std::vector<ChartMatchRow>> list_chart_matches_of_file(Db& db, std::int64_t file) {
    return all_rows(db,
                    fmt::format("SELECT {} FROM chart_matches WHERE file_id = ?1 "
                                "AND version != 'mashup' ORDER BY song_id",
                                kMatchColumns),
                    {file}, match_from);
}

StoreResult<std::vector<ChartMatchRow>> list_chart_matches_of_song(Db& db, std::int64_t song) {
    return all_rows(db,
                    fmt::format("SELECT {} FROM chart_matches WHERE song_id = ?1 "
                                "AND version != 'mashup' ORDER BY file_id",
                                kMatchColumns),
                    {song}, match_from);
}

StoreResult<std::map<std::int64_t, BestChartSong>> best_chart_song_per_file(Db& db) {
    using Entry = std::pair<std::int64_t, BestChartSong>;
    auto rows = all_rows(
        db,
        "SELECT m.file_id, s.id, ifnull(s.peak, 0), ifnull(s.weeks, 0) "
        "FROM chart_matches m JOIN chart_songs s ON s.id = m.song_id "
        "WHERE m.version != 'mashup' "
        "ORDER BY m.file_id, s.peak IS NULL, s.peak, s.weeks DESC, s.id",
        {},
        [](const Row& r) -> SqlResult<Entry> {
            Entry e;
            Fields f(r);
            f.take(e.first, sql_column_i64)
                .take(e.second.song_id, sql_column_i64)
                .take(e.second.peak, sql_column_u32)
                .take(e.second.weeks, sql_column_u32);
            return rows::finish(f, e);
        },
        Prepare::Single);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::map<std::int64_t, BestChartSong> out;
    for (const auto& [file, best] : *rows) out.emplace(file, best);
    return out;
}

StoreResult<std::uint64_t> chart_matches_signature(Db& db) {
    auto sums = one_row(db,
                        "SELECT count(*), ifnull(sum((file_id * 1000003 + song_id) % "
                        "1000000007), 0) "
                        "FROM chart_matches",
                        {}, rows::pair_of<sql_column_i64, sql_column_i64>);
    if (!sums) return std::unexpected(std::move(sums.error()));
    auto loaded = last_loaded_chart_sync_id(db);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
    return std::rotl(static_cast<std::uint64_t>(sums->first), 32) ^
           static_cast<std::uint64_t>(sums->second) ^
           (static_cast<std::uint64_t>(*loaded) * kGolden);
}

StoreResult<std::map<std::int64_t, std::int64_t>> list_chart_match_sigs(Db& db) {
    auto rows = all_rows(db, "SELECT file_id, sig FROM chart_match_inputs", {},
                         rows::pair_of<sql_column_i64, sql_column_i64>, Prepare::Single);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return std::map<std::int64_t, std::int64_t>(rows->begin(), rows->end());
}

StoreResult<std::optional<std::optional<std::uint32_t>>> read_file_tag_year(Db& db,
                                                                            std::int64_t file) {
    return opt_row(db, "SELECT tag_year FROM chart_match_inputs WHERE file_id = ?1", {file},
                   [](const Row& r) { return sql_column_opt_u32(r, 0); });
}

StoreResult<std::optional<std::uint32_t>> read_tag_year(Db& db, std::int64_t file) {
    auto year = read_file_tag_year(db, file);
    if (!year) return std::unexpected(std::move(year.error()));
    if (!*year) return std::optional<std::uint32_t>();
    return **year;
}

StoreResult<std::map<std::int64_t, std::uint32_t>> list_first_chart_years_of_untagged_files(
    Db& db) {
    auto rows = all_rows(db,
                         "SELECT i.file_id, substr(s.first_week, 1, 4) FROM chart_match_inputs i "
                         "JOIN chart_matches m ON m.file_id = i.file_id AND m.version != 'mashup' "
                         "JOIN chart_songs s ON s.id = m.song_id AND s.first_week IS NOT NULL "
                         "WHERE i.tag_year IS NULL",
                         {}, rows::pair_of<sql_column_i64, sql_column_text>, Prepare::Single);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::map<std::int64_t, std::uint32_t> out;
    for (const auto& [file, text] : *rows) {
        const auto year = parse_year(text);
        if (!year) continue;
        auto [at, added] = out.emplace(file, *year);
        if (!added) at->second = std::min(at->second, *year);
    }
    return out;
}

StoreResult<std::vector<ChartNameRow>> list_chart_names(Db& db) {
    return all_rows(
        db, "SELECT file_id, title, artist FROM chart_names ORDER BY file_id, ord", {},
        [](const Row& r) -> SqlResult<ChartNameRow> {
            ChartNameRow n;
            Fields f(r);
            f.take(n.file_id, sql_column_i64)
                .take(n.title, sql_column_text)
                .take(n.artist, sql_column_text);
            return rows::finish(f, std::move(n));
        },
        Prepare::Single);
}

StoreResult<std::vector<ChartNameRow>> list_chart_names_of_file(Db& db, std::int64_t file) {
    return all_rows(db,
                    "SELECT file_id, title, artist, via FROM chart_names WHERE "
                    "file_id = ?1 ORDER BY ord",
                    {file}, chart_name_from);
}

StoreResult<std::vector<ChartNameRow>> list_chart_names_by_artist_keys(
    Db& db, std::span<const std::string> keys) {
    std::vector<ChartNameRow> out;
    for (const auto& key : keys) {
        auto rows = all_rows(db,
                             "SELECT file_id, title, artist, via FROM chart_names WHERE akey = ?1 "
                             "ORDER BY file_id, ord",
                             {key}, chart_name_from);
        if (!rows) return std::unexpected(std::move(rows.error()));
        std::move(rows->begin(), rows->end(), std::back_inserter(out));
    }
    return out;
}

// ---- What the matching reads from the library ----

StoreResult<std::vector<FileForMatching>> list_audio_files_for_matching(Db& db) {
    return all_rows(
        db,
        "SELECT f.id, f.content_id, f.available, a.duration_ms FROM files f "
        "LEFT JOIN analyses a ON a.content_id = f.content_id WHERE f.kind = "
        "'audio' "
        "ORDER BY f.id",
        {},
        [](const Row& r) -> SqlResult<FileForMatching> {
            FileForMatching m;
            Fields f(r);
            f.take(m.file_id, sql_column_i64)
                .take(m.content_id, sql_column_opt_i64)
                .take(m.available, sql_column_bool)
                .take(m.duration_ms, sql_column_opt_i64);
            return rows::finish(f, m);
        },
        Prepare::Single);
}

StoreResult<std::map<std::int64_t, std::vector<NameTag>>> collect_name_tags(Db& db) {
    using Entry = std::pair<std::int64_t, NameTag>;
    auto rows = all_rows(
        db,
        fmt::format("SELECT content_id, tag_type, key, value, 0, ord FROM tag_assertions "
                    "WHERE upper(key) IN ({}) AND att_picture_type IS NULL AND "
                    "att_mime_type IS NULL "
                    "AND att_size IS NULL AND att_xxh3 IS NULL "
                    "UNION ALL "
                    "SELECT f.content_id, 'External:' || e.provider, e.key, e.value, -1, "
                    "min(e.ord) "
                    "FROM external_tags e JOIN files f ON f.source_id = e.source_id "
                    "AND f.rel_path = e.rel_path WHERE f.content_id IS NOT NULL "
                    "AND upper(e.key) IN ('TITLE', 'ARTIST', 'ALBUMARTIST', 'DATE') "
                    "GROUP BY f.content_id, e.provider, e.key, e.value "
                    "ORDER BY 1, 5, 6",
                    kOwnNameKeys),
        {},
        [](const Row& r) -> SqlResult<Entry> {
            Entry e;
            Fields f(r);
            f.take(e.first, sql_column_i64)
                .take(e.second.tag_type, sql_column_text)
                .take(e.second.key, sql_column_text)
                .take(e.second.value, sql_column_text)
                .take(e.second.order_class, sql_column_i64)
                .take(e.second.ord, sql_column_i64);
            return rows::finish(f, std::move(e));
        },
        Prepare::Single);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::map<std::int64_t, std::vector<NameTag>> out;
    for (auto& [content, tag] : *rows) out[content].push_back(std::move(tag));
    return out;
}

StoreResult<ChartTagEntries> list_chart_tags_by_content(Db& db) {
    auto tags = collect_name_tags(db);
    if (!tags) return std::unexpected(std::move(tags.error()));
    ChartTagEntries out;
    for (auto& [content, list] : *tags) {
        std::vector<core::TagAssertion> assertions;
        assertions.reserve(list.size());
        for (auto& t : list) {
            assertions.push_back(core::TagAssertion{std::move(t.tag_type), std::move(t.key),
                                                    std::move(t.value), std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt});
        }
        const auto map = core::build_tag_map(assertions);
        auto& entries = out[content];
        for (auto key : {core::TagKey::Title, core::TagKey::Artist, core::TagKey::AlbumArtist,
                         core::TagKey::Date}) {
            for (const auto& value : core::tag_values(map, key))
                entries.emplace_back(key, value.text);
        }
    }
    return out;
}

StoreResult<std::vector<std::pair<std::string, std::string>>> list_confident_names_of_content(
    Db& db, std::int64_t content) {
    return all_rows(db,
                    "SELECT c.title, c.artist FROM identifications i JOIN id_candidates c "
                    "ON c.identification_id = i.id WHERE i.content_id = ?1 AND c.confident "
                    "!= 0 "
                    "AND c.title IS NOT NULL AND c.artist IS NOT NULL ORDER BY c.rank, i.id",
                    {content}, rows::pair_of<sql_column_text, sql_column_text>);
}

StoreResult<std::vector<ConfidentCandidate>> list_confident_top_candidates(Db& db) {
    return all_rows(
        db,
        "SELECT i.content_id, c.recording_mbid, c.title, c.artist FROM "
        "identifications i "
        "JOIN id_candidates c ON c.identification_id = i.id AND c.rank = 0 "
        "WHERE c.confident != 0 ORDER BY i.content_id, i.id",
        {},
        [](const Row& r) -> SqlResult<ConfidentCandidate> {
            ConfidentCandidate c;
            Fields f(r);
            f.take(c.content_id, sql_column_i64)
                .take(c.recording_mbid, sql_column_text)
                .take(c.title, sql_column_opt_text)
                .take(c.artist, sql_column_opt_text);
            return rows::finish(f, std::move(c));
        },
        Prepare::Single);
}

}  // namespace vz::store

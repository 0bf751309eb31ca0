#pragma once
// The weekly chart history: songs as published with their figures, weeks and
// their entries, each sync that ended, and which library files are chart
// songs (with the names and inputs their matching used). Loading weeks and
// writing a file's matches run inside the caller's write transaction and are
// all or nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vz-core/tags.h"
#include "vz-store/db.h"

namespace vz::store {

struct ChartSongRow {
    std::int64_t id = 0;
    std::string title;
    std::string artist;
    std::uint32_t peak = 0;        // 0 until computed
    std::uint32_t weeks = 0;       // 0 until computed
    std::uint32_t weeks_at_1 = 0;  // 0 until computed
    std::string first_week;        // empty until computed
    std::string last_week;         // empty until computed
    bool operator==(const ChartSongRow&) const = default;
};

struct ChartWeekEntryRow {
    std::uint32_t rank = 0;
    std::optional<std::uint32_t> last_week;
    std::uint32_t peak = 0;
    std::uint32_t weeks_on_chart = 0;
    ChartSongRow song;
    bool operator==(const ChartWeekEntryRow&) const = default;
};

struct ChartSyncRow {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string mode;
    std::int64_t weeks_loaded = 0;
    std::int64_t rows_loaded = 0;
    std::int64_t weeks_skipped = 0;
    std::vector<std::string> skipped;  // "date: why", one per skipped week
    std::optional<std::string> latest;
    std::int64_t bytes = 0;
    std::int64_t ms = 0;
    bool operator==(const ChartSyncRow&) const = default;
};

struct ChartMatchRow {
    std::int64_t file_id = 0;
    std::int64_t song_id = 0;
    std::string via;
    std::string artist;
    std::string version;
    bool sure = false;
    std::string evidence;
    bool operator==(const ChartMatchRow&) const = default;
};

struct ChartHistoryCounts {
    std::int64_t weeks = 0;
    std::optional<std::string> first_week;
    std::optional<std::string> last_week;
    std::int64_t songs = 0;
    std::int64_t entries = 0;
    bool operator==(const ChartHistoryCounts&) const = default;
};

struct PeriodSongRow {
    std::uint32_t best_rank = 0;      // within the period
    std::uint32_t weeks = 0;          // within the period
    std::string first_week;           // within the period
    std::uint32_t weeks_at_best = 0;  // in the whole history, at that best rank
    ChartSongRow song;
    bool operator==(const PeriodSongRow&) const = default;
};

struct ChartEntryInput {
    std::string title;
    std::string artist;
    std::optional<std::uint32_t> last_week;
    std::uint32_t rank = 0;
    std::uint32_t peak = 0;
    std::uint32_t weeks_on_chart = 0;
};

struct ChartWeekInput {
    std::string date;  // "YYYY-MM-DD"
    std::vector<ChartEntryInput> entries;
};

struct SkippedWeek {
    std::string date;
    std::string why;
};

struct ChartMatchInput {
    std::int64_t song_id = 0;
    std::string via;
    std::string artist;
    std::string version;
    std::string evidence;
    bool sure = false;
};

struct ChartNameInput {
    std::string title;
    std::string artist;
    std::string akey;
    std::string via;
};

struct ChartRunEntry {
    std::string week;
    std::uint32_t rank = 0;
    bool operator==(const ChartRunEntry&) const = default;
};

struct BestChartSong {
    std::int64_t song_id = 0;
    std::uint32_t peak = 0;
    std::uint32_t weeks = 0;
    bool operator==(const BestChartSong&) const = default;
};

struct ChartNameRow {
    std::int64_t file_id = 0;
    std::string title;
    std::string artist;
    std::string via;  // empty where the listing does not give it
    bool operator==(const ChartNameRow&) const = default;
};

struct FileForMatching {
    std::int64_t file_id = 0;
    std::optional<std::int64_t> content_id;
    bool available = false;
    std::optional<std::int64_t> duration_ms;
    bool operator==(const FileForMatching&) const = default;
};

// One name tag of a content: its tag type, key and value, with 0 for the
// content's own tags and -1 for an outside catalogue's.
struct NameTag {
    std::string tag_type;
    std::string key;
    std::string value;
    std::int64_t order_class = 0;
    std::int64_t ord = 0;
    bool operator==(const NameTag&) const = default;
};

struct ConfidentCandidate {
    std::int64_t content_id = 0;
    std::string recording_mbid;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    bool operator==(const ConfidentCandidate&) const = default;
};

using ChartYears = std::map<std::int64_t, std::vector<std::int64_t>>;
using ChartTagEntries =
    std::unordered_map<std::int64_t, std::vector<std::pair<core::TagKey, std::string>>>;

// The eight song columns from `start` on.
SqlResult<ChartSongRow> chart_song_from_row(const Row& row, int start);

// ---- Songs, weeks and history ----

StoreResult<std::optional<ChartSongRow>> read_chart_song_row(Db& db, std::int64_t song);
StoreResult<std::vector<ChartSongRow>> list_chart_song_rows(Db& db);
// The week's entries with their songs, by rank; empty when there is no such
// week.
StoreResult<std::vector<ChartWeekEntryRow>> list_chart_week(Db& db, std::string_view date);
StoreResult<std::vector<std::string>> list_chart_week_dates(Db& db);
// The greatest week date below the date and the least above it.
StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>>
neighbour_chart_weeks(Db& db, std::string_view date);
// The week nearest to the date by days, the later one on a tie; none when
// the text is not a date or there is no week.
StoreResult<std::optional<std::string>> nearest_chart_week(Db& db, std::string_view date);
StoreResult<std::vector<ChartRunEntry>> list_chart_run(Db& db, std::int64_t song);
StoreResult<ChartYears> list_chart_years_of_songs(Db& db, std::span<const std::int64_t> songs);
StoreResult<ChartYears> list_chart_years_of_matched_songs(Db& db);
StoreResult<ChartHistoryCounts> count_chart_history(Db& db);
// Distinct songs per year ("1965") and per decade ("1960s").
StoreResult<std::pair<std::map<std::string, std::int64_t>, std::map<std::string, std::int64_t>>>
count_songs_by_year_and_decade(Db& db);
// Songs on the chart between the two dates, both included.
StoreResult<std::vector<PeriodSongRow>> list_period_top_songs(Db& db, std::string_view from,
                                                              std::string_view to);
// Writes the weeks (a week already held has its entries replaced), then
// recomputes the figures of every song touched and removes songs left
// without an entry, with their matches. The entries written.
StoreResult<std::int64_t> load_chart_weeks(Db& db, std::span<const ChartWeekInput> weeks);

// ---- Syncs ----

StoreResult<std::int64_t> record_chart_sync(Db& db, std::string_view mode,
                                            std::int64_t weeks_loaded, std::int64_t rows_loaded,
                                            std::span<const SkippedWeek> skipped,
                                            std::int64_t bytes, std::int64_t ms);
// The newest sync with weeks_loaded above 0 when `loaded_weeks`, else the
// newest.
StoreResult<std::optional<ChartSyncRow>> read_last_chart_sync(Db& db, bool loaded_weeks);
// (the newest sync, the newest sync that loaded weeks).
StoreResult<std::pair<std::optional<ChartSyncRow>, std::optional<ChartSyncRow>>>
read_latest_chart_syncs(Db& db);
StoreResult<std::int64_t> last_loaded_chart_sync_id(Db& db);
// The newest sync time that was neither "offline" nor "failed".
StoreResult<std::optional<std::int64_t>> last_chart_sync_at(Db& db);

// ---- Matches, names and inputs ----

// Replaces the file's matches and names and upserts its inputs row.
StoreResult<void> write_file_chart_matches(Db& db, std::int64_t file, std::int64_t sig,
                                           std::optional<std::uint32_t> tag_year,
                                           std::span<const ChartNameInput> names,
                                           std::span<const ChartMatchInput> matches);
// The listings leave out matches whose version is "mashup".
StoreResult<std::vector<ChartMatchRow>> list_chart_matches(Db& db);
StoreResult<std::vector<ChartMatchRow>> list_chart_matches_of_file(Db& db, std::int64_t file);
StoreResult<std::vector<ChartMatchRow>> list_chart_matches_of_song(Db& db, std::int64_t song);
// Each file's best song: least peak, then most weeks, then lowest song id.
StoreResult<std::map<std::int64_t, BestChartSong>> best_chart_song_per_file(Db& db);
// Changes when the matches (mashups included) or the loaded history change.
StoreResult<std::uint64_t> chart_matches_signature(Db& db);
StoreResult<std::map<std::int64_t, std::int64_t>> list_chart_match_sigs(Db& db);
// None when the file has no inputs row; a row's year may itself be none.
StoreResult<std::optional<std::optional<std::uint32_t>>> read_file_tag_year(Db& db,
                                                                            std::int64_t file);
// The file's tag year; none without an inputs row or without a year.
StoreResult<std::optional<std::uint32_t>> read_tag_year(Db& db, std::int64_t file);
StoreResult<std::map<std::int64_t, std::uint32_t>> list_first_chart_years_of_untagged_files(Db& db);
// (file id, title, artist) by file, then order.
StoreResult<std::vector<ChartNameRow>> list_chart_names(Db& db);
// (title, artist, via) of the file, by order; file_id is the file.
StoreResult<std::vector<ChartNameRow>> list_chart_names_of_file(Db& db, std::int64_t file);
// For each key in turn, its names by file, then order.
StoreResult<std::vector<ChartNameRow>> list_chart_names_by_artist_keys(
    Db& db, std::span<const std::string> keys);

// ---- What the matching reads from the library ----

StoreResult<std::vector<FileForMatching>> list_audio_files_for_matching(Db& db);
// Title, artist, album artist and date tags per content, outside catalogues'
// first, then the content's own.
StoreResult<std::map<std::int64_t, std::vector<NameTag>>> collect_name_tags(Db& db);
// The same tags through the tag map: per content, the values under title,
// artist, album artist and date, in this order.
StoreResult<ChartTagEntries> list_chart_tags_by_content(Db& db);
StoreResult<std::vector<std::pair<std::string, std::string>>> list_confident_names_of_content(
    Db& db, std::int64_t content);
StoreResult<std::vector<ConfidentCandidate>> list_confident_top_candidates(Db& db);

}  // namespace vz::store

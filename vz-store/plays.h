#pragma once
// A person's listening state: plays, stars, resume positions, listening
// marks, the saved play queue, ratings and the listening counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/play_queue.h"

namespace vz::store {

inline constexpr std::string_view kStarsKind = "stars are for songs, albums and artists, not {}";
inline constexpr std::string_view kMarkWord = "a recording is long listening or music, not {}";
inline constexpr std::string_view kRatingsKind =
    "ratings are for songs, albums and artists, not {}";
inline constexpr std::string_view kRatingRange = "a rating is 1 to 5, not {}";

struct PlayRecord {
    std::int64_t user_id = 0;
    std::optional<std::int64_t> device_id;
    std::optional<std::string> client;
    std::optional<std::int64_t> file_id;
    std::optional<std::string> great78_side;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::int64_t started_at = 0;
    std::int64_t heard_ms = 0;
    std::optional<std::int64_t> length_ms;
    bool finished = false;
    bool skipped = false;
    std::optional<std::string> context;
    std::optional<std::string> context_id;
};

struct PlayRow {
    std::int64_t id = 0;
    std::int64_t user_id = 0;
    std::optional<std::int64_t> device_id;
    std::optional<std::string> client;
    std::optional<std::int64_t> file_id;
    std::optional<std::int64_t> content_id;
    std::optional<std::string> recording_mbid;
    std::optional<std::string> great78_side;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::int64_t started_at = 0;
    std::int64_t heard_ms = 0;
    std::optional<std::int64_t> length_ms;
    std::optional<double> fraction;
    bool finished = false;
    bool skipped = false;
    std::optional<std::string> context;
    std::optional<std::string> context_id;
};

struct StarRow {
    std::string kind;
    std::string key;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::int64_t starred_at = 0;
};

struct RatingRow {
    std::string kind;
    std::string key;
    std::uint8_t rating = 0;
};

struct PlayCount {
    std::int64_t file_id = 0;
    std::int64_t plays = 0;
    std::int64_t last_started_at = 0;
};

struct ListeningTotals {
    std::int64_t plays = 0;
    std::int64_t last_play_id = 0;
    std::int64_t listened = 0;
    bool operator==(const ListeningTotals&) const = default;
};

// heard / length within [0, 1]; none without a length above 0.
std::optional<double> play_fraction(std::int64_t heard_ms, std::optional<std::int64_t> length_ms);

SqlResult<PlayRow> play_from_row(const Row& row);

StoreResult<std::int64_t> insert_play(Db& db, const PlayRecord& play);
StoreResult<void> update_play(Db& db, std::int64_t id, const PlayRecord& play);
StoreResult<std::vector<PlayRow>> list_plays_before(Db& db, std::int64_t user_id,
                                                    std::int64_t limit,
                                                    std::optional<std::int64_t> before);
StoreResult<void> set_star(Db& db, std::int64_t user_id, std::string_view kind,
                           std::string_view key, const std::optional<std::string>& title,
                           const std::optional<std::string>& artist, bool on);
StoreResult<std::vector<StarRow>> list_stars(Db& db, std::int64_t user_id);
StoreResult<void> set_resume_position(Db& db, std::int64_t user_id, std::int64_t file_id,
                                      std::optional<double> at_s, std::optional<double> length_s);
StoreResult<std::vector<std::pair<std::int64_t, double>>> list_resume_positions(
    Db& db, std::int64_t user_id);
StoreResult<void> set_listening_mark(Db& db, std::int64_t user_id, std::int64_t file_id,
                                     const std::optional<std::string>& mark);
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_listening_marks(
    Db& db, std::int64_t user_id);

// Saves the queue (read back by read_play_queue); none, or no files, forgets
// it. changed_at is now; a negative position is stored as 0.
StoreResult<void> save_play_queue(Db& db, std::int64_t user_id,
                                  const std::optional<PlayQueueRow>& queue);
StoreResult<void> set_rating(Db& db, std::int64_t user_id, std::string_view kind,
                             std::string_view key, std::optional<std::uint8_t> rating);
StoreResult<std::vector<RatingRow>> list_ratings(Db& db, std::int64_t user_id);
StoreResult<std::vector<PlayCount>> list_play_counts(Db& db, std::int64_t user_id);
StoreResult<ListeningTotals> count_listening_totals(Db& db, std::int64_t user_id);

}  // namespace vz::store

#pragma once
// Damage checks of a content's whole audio: the check with its spots (gaps,
// bursts and stutters found alone, or places where one copy departs from the
// others), which sets of copies were compared, the library-wide summary and
// the page of spots worth a listen. Every query is confined to one version
// of the damage measurement.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct DamageCheckRow {
    std::uint32_t version = 0;
    double seconds = 0;
    std::optional<double> lined_up;
    bool operator==(const DamageCheckRow&) const = default;
};

// Another copy a spot was compared with, and where the same moment lies in it.
struct ComparedCopy {
    std::int64_t content_id = 0;
    double at_s = 0;
    bool operator==(const ComparedCopy&) const = default;
};

struct DamageSpot {
    std::string found_by;  // "alone" or "copies"
    double at_s = 0;
    double duration_s = 0;
    std::string kind;  // "skip", "burst", "dropout" or "stutter"
    double confidence = 0;
    std::vector<ComparedCopy> compared_with;
    std::uint32_t in_other_copies = 0;
    std::string detail;
    bool operator==(const DamageSpot&) const = default;
};

struct DamageChecked {
    double seconds = 0;
    std::optional<double> lined_up;
    std::vector<DamageSpot> spots;
};

struct DamageFailed {
    std::string error;
};

// A finished check with its spots, or why the content could not be checked.
using DamageReport = std::variant<DamageChecked, DamageFailed>;

struct DamageSummary {
    std::int64_t checked = 0;
    double hours = 0;
    std::int64_t failed = 0;
    std::int64_t lined_up = 0;
    std::int64_t damaged_contents = 0;
    std::int64_t damaged_spots = 0;
    std::int64_t to_hear_contents = 0;
    std::int64_t to_hear_spots = 0;
    bool operator==(const DamageSummary&) const = default;
};

// The stored text of the copies compared: "12@133.400,15@133.380".
std::string format_compared_with(std::span<const ComparedCopy> copies);
// Reads it back: entries trimmed, an entry without "@" or with a time that
// does not parse at 0 s, an entry whose id is not an integer skipped.
std::vector<ComparedCopy> parse_compared_with(std::string_view text);

// The eight spot columns from `start` on.
SqlResult<DamageSpot> damage_spot_from_row(const Row& row, int start);

// The content's check of exactly this version without an error.
StoreResult<std::optional<DamageCheckRow>> read_damage_check(Db& db, std::int64_t content,
                                                             std::uint32_t version);
// The content's spots of this version by time.
StoreResult<std::vector<DamageSpot>> list_damage_spots(Db& db, std::int64_t content,
                                                       std::uint32_t version);
// Replaces the content's check and every spot of it, of any version.
StoreResult<void> write_damage_check(Db& db, std::int64_t content, std::uint32_t version,
                                     const DamageReport& report);
// Healthy analysed contents with an available file whose check is missing,
// of another version or failed; ascending.
StoreResult<std::vector<std::int64_t>> list_contents_needing_damage_check(Db& db,
                                                                          std::uint32_t version);
StoreResult<DamageSummary> summarize_damage(Db& db, std::uint32_t version, double min_confidence);
// One page of lone spots worth a listen of contents with an available file,
// most confident first, then by content and time.
StoreResult<std::vector<std::pair<std::int64_t, DamageSpot>>> list_spots_to_hear(
    Db& db, std::uint32_t version, double min_confidence, std::int64_t limit, std::int64_t offset);
StoreResult<bool> is_damage_set_compared(Db& db, std::string_view set_key, std::uint32_t version);
StoreResult<void> record_damage_comparison(Db& db, std::string_view set_key, std::uint32_t version);
// Deletes the spots, comparisons and checks of every other version.
StoreResult<void> prune_damage_versions(Db& db, std::uint32_t version);

}  // namespace vz::store

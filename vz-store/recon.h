#pragma once
// What album reconciliation found, kept per run: the album groups with their
// members and their release, the tracks a group lacks, the files left loose,
// groups of contents that sound the same, and hidden tracks. The store decides
// nothing here; the writers belong inside the caller's write transaction, so a
// run's records appear all at once or not at all.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct ReconGroupRow {
    std::int64_t id = 0;
    std::int64_t run_id = 0;
    std::string key;
    std::string album;
    std::optional<std::string> artist;
    bool various = false;
    std::string outcome;
    std::optional<std::string> release_mbid;
    std::optional<std::string> release_title;
    std::optional<std::string> release_artist;
    std::optional<std::string> release_date;
    std::optional<std::uint32_t> release_tracks;
    std::optional<double> fit;
    std::vector<std::string> explanation;
    std::uint32_t member_count = 0;
    std::uint32_t track_count = 0;
    std::uint32_t duplicate_count = 0;
    std::uint32_t unmatched_count = 0;
    std::uint32_t missing_count = 0;
    // Distinct (medium, position) places held by "track" or "duplicate"
    // members with a position.
    std::uint32_t placed_count = 0;
    std::optional<std::string> doubt;
    std::optional<std::string> rival;
    bool operator==(const ReconGroupRow&) const = default;
};

struct ReconMemberRow {
    std::int64_t file_id = 0;
    std::string role;
    std::optional<std::uint32_t> medium;
    std::optional<std::uint32_t> position;
    std::optional<std::string> match;
    std::optional<double> score;
    bool operator==(const ReconMemberRow&) const = default;
};

struct ReconMissingRow {
    std::uint32_t medium = 0;
    std::uint32_t position = 0;
    std::string title;
    std::string recording_mbid;
    std::optional<std::int64_t> nearest_file;
    std::optional<std::string> refused;
    bool operator==(const ReconMissingRow&) const = default;
};

struct ReconHiddenRow {
    std::int64_t file_id = 0;
    std::uint32_t medium = 0;
    std::uint32_t position = 0;
    std::int64_t after_ms = 0;
    bool in_file = false;
    bool operator==(const ReconHiddenRow&) const = default;
};

struct ReconSoundMember {
    std::int64_t content_id = 0;
    std::int64_t file_id = 0;
    double similarity = 0;
    bool operator==(const ReconSoundMember&) const = default;
};

// What resolving a group concluded.
struct ReconGroupResult {
    std::string outcome;
    std::optional<std::string> release_mbid;
    std::optional<std::string> release_title;
    std::optional<std::string> release_artist;
    std::optional<std::string> release_date;
    std::optional<std::uint32_t> release_tracks;
    double fit = 0;
    std::vector<std::string> explanation;
    std::vector<ReconMemberRow> members;
    std::vector<ReconMissingRow> missing;
};

struct ReconPlacement {
    std::int64_t group_id = 0;
    std::uint32_t medium = 0;
    std::uint32_t position = 0;
    bool operator==(const ReconPlacement&) const = default;
};

struct ResolvedPlacement {
    std::string release_mbid;
    std::uint32_t medium = 0;
    std::uint32_t position = 0;
    bool operator==(const ResolvedPlacement&) const = default;
};

using ReconSoundGroups = std::map<std::int64_t, std::vector<ReconSoundMember>>;

// The stored explanation cut into lines: at each line feed (a carriage return
// right before it goes too), no empty last line, an empty text no lines.
std::vector<std::string> split_explanation(std::string_view text);
// The lines joined with line feeds between them.
std::string join_explanation(std::span<const std::string> lines);

// Reads the 22 columns of the album-group column list; the explanation
// (column 13) is read first.
SqlResult<ReconGroupRow> recon_group_from_row(const Row& row);

// ---- Runs ----

StoreResult<std::int64_t> insert_recon_run(Db& db, std::int64_t job, std::uint32_t version);
StoreResult<std::optional<std::int64_t>> find_recon_run_of_job(Db& db, std::int64_t job);
StoreResult<std::optional<std::uint32_t>> read_recon_run_version(Db& db, std::int64_t run);
// The newest run of a completed job, else the newest run whose job row exists.
StoreResult<std::optional<std::int64_t>> latest_recon_run_id(Db& db);
StoreResult<std::optional<std::int64_t>> previous_recon_run_id(Db& db, std::int64_t run);

// ---- Album groups ----

// A pending group with one pending member per file, in list order.
StoreResult<std::int64_t> insert_recon_group(Db& db, std::int64_t run, std::string_view key,
                                             std::string_view album,
                                             std::optional<std::string_view> artist, bool various,
                                             std::span<const std::int64_t> files);
// "Query returned no rows" when the group does not exist.
StoreResult<ReconGroupRow> load_recon_group_row(Db& db, std::int64_t group);
// Largest member count first, then group id.
StoreResult<std::vector<ReconGroupRow>> list_recon_group_rows(Db& db, std::int64_t run);
StoreResult<void> write_recon_group_result(Db& db, std::int64_t group,
                                           const ReconGroupResult& result);
StoreResult<void> set_recon_group_doubt(Db& db, std::int64_t group,
                                        std::optional<std::string_view> doubt,
                                        std::optional<std::string_view> rival);
StoreResult<void> mark_recon_group_merged(Db& db, std::int64_t group, std::string_view explanation);
// Members of `from` join `to`; the missing and hidden tracks of `from` go.
StoreResult<void> move_recon_members(Db& db, std::int64_t from, std::int64_t to);
// Every member made loose with the reason; the group stays, "dissolved".
StoreResult<void> dissolve_recon_group(Db& db, std::int64_t run, std::int64_t group,
                                       std::string_view reason, std::string_view explanation);

// ---- Members and placements ----

// Placed members first, by medium, position, role and file.
StoreResult<std::vector<ReconMemberRow>> list_recon_member_rows(Db& db, std::int64_t group);
StoreResult<void> add_recon_members(Db& db, std::int64_t run, std::int64_t group,
                                    std::span<const std::int64_t> files);
// A file already loose in the run keeps its earlier reason.
StoreResult<void> make_recon_members_loose(Db& db, std::int64_t run, std::int64_t group,
                                           std::span<const std::int64_t> files,
                                           std::string_view reason);
StoreResult<std::optional<std::pair<std::int64_t, ReconMemberRow>>> find_recon_membership(
    Db& db, std::int64_t run, std::int64_t file);
StoreResult<std::optional<ReconPlacement>> find_placed_membership(Db& db, std::int64_t run,
                                                                  std::int64_t file);
StoreResult<std::optional<std::int64_t>> find_recon_group_of_file(Db& db, std::int64_t run,
                                                                  std::int64_t file);
// Whether the file is a "track" member of a "resolved" group of the run.
StoreResult<bool> is_track_of_resolved_album(Db& db, std::int64_t run, std::int64_t file);
StoreResult<std::optional<ResolvedPlacement>> find_resolved_placement(Db& db, std::int64_t run,
                                                                      std::int64_t file);

// ---- Missing, loose, same-sound and hidden ----

StoreResult<std::vector<ReconMissingRow>> list_recon_missing_rows(Db& db, std::int64_t group);
StoreResult<void> insert_recon_loose(Db& db, std::int64_t run, std::int64_t file,
                                     std::string_view reason);
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_recon_loose(Db& db,
                                                                                std::int64_t run);
StoreResult<std::optional<std::string>> read_recon_loose_reason(Db& db, std::int64_t run,
                                                                std::int64_t file);
// Keyed by the lowest content id; a content of another group of the run moves
// here.
StoreResult<void> insert_recon_sound_group(Db& db, std::int64_t run,
                                           std::span<const ReconSoundMember> members);
StoreResult<ReconSoundGroups> load_recon_sound_groups(Db& db, std::int64_t run);
StoreResult<void> replace_recon_hidden(Db& db, std::int64_t group,
                                       std::span<const ReconHiddenRow> hidden);
StoreResult<std::vector<ReconHiddenRow>> list_recon_hidden(Db& db, std::int64_t group);

}  // namespace vz::store

#pragma once
// Single-row reads of the store core: the copy of the whole database, the
// quick check, the Everything view, and two aggregates of the statistics.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vz-store/statement.h"

namespace vz::store {

// "VACUUM INTO ?1": a compacted copy of the open database in a new (or
// empty) file.
SqlResult<void> copy_database_to(Connection& conn, const std::filesystem::path& path);
// The first row of "PRAGMA quick_check": "ok" for a sound database.
SqlResult<std::string> run_quick_check(Connection& conn);
// The id of the view with everything = 1; "no rows" when there is none.
SqlResult<std::int64_t> read_everything_view_id(Connection& conn);

struct DuplicateStats {
    std::int64_t groups = 0;        // contents held by more than one available file
    std::int64_t extra_copies = 0;  // the sum of (files - 1)
    std::int64_t extra_bytes = 0;   // the sum of (files - 1) x size
};
// Over available files whose content has a digest.
SqlResult<DuplicateStats> read_duplicate_stats(Connection& conn);
// Available audio files paired with an identification of their content that
// has at least one candidate.
SqlResult<std::int64_t> count_identified_audio_files(Connection& conn);

}  // namespace vz::store

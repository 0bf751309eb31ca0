#pragma once
// Whole-library upkeep: marking a library just restored from a backup (it
// serves only its own computer's window until the owner has checked it), and
// pruning old library history.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kRestoredBackupAtKey = "access.restored_backup_at";
inline constexpr std::string_view kLibrarySharedKey = "library.shared";
inline constexpr std::string_view kRestoredNoticeKind = "restored";
inline constexpr std::string_view kRestoredNotice =
    "This library was restored from a backup{}. It serves no one but this computer’s own window "
    "until the owner has checked the list of people and devices there.";
inline constexpr std::string_view kRestoredNoticeMade = " made on {}";
inline constexpr std::int64_t kGenerationsKept = 3;
inline constexpr std::int64_t kReconRunsKept = 2;

// The notice's text, with the backup's UTC day when it is known.
std::string restored_notice_text(std::optional<std::int64_t> backup_made_at);

// One write transaction: the restored settings, the Guest turned off and its
// listening deleted, a notice for every present owner and administrator.
StoreResult<void> reset_access_after_restore(Db& db, std::int64_t now,
                                             std::optional<std::int64_t> backup_made_at);

struct PrunedHistory {
    std::uint64_t generations = 0;
    std::uint64_t runs = 0;
    friend bool operator==(const PrunedHistory&, const PrunedHistory&) = default;
};

// Deletes the generations beyond the newest 3 that no plan names, the closed
// review sessions of runs beyond the newest 2, and the runs beyond the
// newest 2 that no review session or generation names; then PRAGMA optimize
// and, for a file, a WAL checkpoint.
StoreResult<PrunedHistory> prune_library_history(Db& db);

}  // namespace vz::store

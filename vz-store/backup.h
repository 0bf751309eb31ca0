#pragma once
// A backup copy of the library: one self-contained SQLite file (rollback
// journal, mode 0600) without the access data that must not travel with a
// copy, written through a hidden temporary file into a backups folder, after
// which the folder keeps the newest seven copies.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::size_t kBackupsRetained = 7;
inline constexpr std::string_view kBackupNotChecked = "the backup could not be checked: {}";

// Makes, strips, verifies, names ("vinzel-YYYYMMDD-HHMMSS.backup" from `now_ms`)
// and places one copy, then thins the folder. Gives the new backup's path.
// Backups of one process are made one at a time.
StoreResult<std::filesystem::path> make_backup(Db& db, const std::filesystem::path& folder,
                                               std::int64_t now_ms);

}  // namespace vz::store

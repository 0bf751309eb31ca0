#pragma once
// Opening the library: the lock file beside the database, WAL mode, the
// connection settings, the schema version check, the backup made before an
// upgrade, the migration scripts, and the repair that runs at every opening.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "vz-core/disk.h"
#include "vz-store/db.h"
#include "vz-store/migrations.h"

namespace vz::store {

inline constexpr std::chrono::milliseconds kLockRetryInterval{20};
inline constexpr std::chrono::milliseconds kLockWait{1'000};

inline constexpr std::string_view kNoRoomForUpgradeBackup =
    "the library is backed up before it is upgraded, and there is no room: {}";
inline constexpr std::string_view kUpgradeBackupNotChecked =
    "the backup made before upgrading ({}) could not be checked: {}";
inline constexpr std::string_view kUpgradeBackupNotCheckedLog =
    "the backup made before upgrading could not be checked";
inline constexpr std::string_view kOlderBackupRemoved = "an older backup removed after an upgrade";
inline constexpr std::string_view kBrokenReference = "migration {} left a broken reference in {}";
inline constexpr std::string_view kWalRefused = "could not enable WAL (journal_mode is {})";

using DiskSpaceProbe = std::function<std::optional<core::DiskSpace>(const std::filesystem::path&)>;

// What an opening runs. The defaults are the program's; tests give other
// script lists (one that fails) and another free-space probe.
struct OpenOptions {
    // Script n brings the schema from version n-1 to n; the list's length is
    // the current version.
    std::span<const Migration> scripts = migration_scripts();
    DiskSpaceProbe disk_space = core::disk_space_at;
};

// Takes the lock on "{path}.lock" (20 ms apart, for up to 1 s), opens the
// database, sets WAL mode and runs open_library_db. The only way a process
// opens a library for writing with migrations.
StoreResult<Db> lock_and_open_library(const std::filesystem::path& path);
StoreResult<Db> lock_and_open_library(const std::filesystem::path& path,
                                      const OpenOptions& options);

// Connection settings, schema version check, the backup before an upgrade,
// the missing scripts, the repair at opening. On failure the lock descriptor
// is closed and the connection dropped.
StoreResult<Db> open_library_db(Connection conn, int lock_fd,
                                std::optional<std::filesystem::path> path,
                                const OpenOptions& options = {});

// A library held in memory (no lock, no backup, cannot be shared).
StoreResult<Db> open_library_in_memory(const OpenOptions& options = {});

}  // namespace vz::store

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
inline constexpr std::string_view kForeignSchema =
    "the database’s schema is not the library’s own: {}";
inline constexpr std::string_view kForeignSchemaLog =
    "a database from outside has a schema that is not the library’s own";
// The differences a schema check names: the object's type and name.
inline constexpr std::string_view kSchemaObjectForeign = "{} {} is not the library’s";
inline constexpr std::string_view kSchemaObjectMissing = "{} {} is missing";

using DiskSpaceProbe = std::function<std::optional<core::DiskSpace>(const std::filesystem::path&)>;

// What an opening runs. The defaults are the program's; tests give other
// script lists (one that fails) and another free-space probe.
struct OpenOptions {
    // Script n brings the schema from version n-1 to n; the list's length is
    // the current version.
    std::span<const Migration> scripts = migration_scripts();
    DiskSpaceProbe disk_space = core::disk_space_at;
    // The file came from outside (a backup being restored). Before anything
    // is read, SQLite's defensive settings are turned on and the schema is no
    // longer trusted to call functions with side effects; then the file's
    // schema must be exactly what the scripts make at its version (tables,
    // indexes, triggers and views, by type, name, table and text), or the
    // opening is refused before anything is written, so that no trigger or
    // view the file brought along ever runs.
    bool untrusted_file = false;
};

// SQLite's defensive settings for a file from outside: no writes to the
// schema or other internals, and triggers, views and the rest of the schema
// may only call functions without side effects.
SqlResult<void> harden_connection(Connection& conn);

// The first difference between the schema of the database and the one the
// first `version` scripts make (run on a database in memory), in words; none
// when they are the same. SQLite's statistics tables are left out.
StoreResult<std::optional<std::string>> schema_difference(Connection& conn, std::uint32_t version,
                                                          std::span<const Migration> scripts);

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

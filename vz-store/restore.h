#pragma once
// Checking a backup file before it is restored, and the restore itself: staged
// by the running program ("restore.pending" in the data folder), carried out
// at the next start before the library is opened. The library it replaces is
// moved into "before-restore-{time}", and so is the secrets database, so the
// restored library never meets PINs or app passwords of another.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vz-store/error.h"

namespace vz::store {

inline constexpr std::uint32_t kOldestRestorableVersion = 65;
inline constexpr std::string_view kNotRestorable =
    "That isn’t a vinzel backup this version can restore: {}.";
inline constexpr std::string_view kBackupNewer =
    "That backup was made by a newer vinzel. Update this one first.";
inline constexpr std::string_view kNotAFile = "it is not a file";
inline constexpr std::string_view kCantBeOpened = "it can’t be opened";
inline constexpr std::string_view kCantBeRead = "it can’t be read";
inline constexpr std::string_view kDamaged = "it is damaged";
inline constexpr std::string_view kTooOld =
    "it is from before people and devices were kept this way";
inline constexpr std::string_view kNotLibraryTables = "its tables are not a library’s";
inline constexpr std::string_view kNotLibrarySchema = "its schema is not a library’s ({})";
inline constexpr std::string_view kLibraryRunning =
    "vinzel is running with that library. Close it first, then restore.";
inline constexpr std::string_view kNotClosedCleanly =
    "the restored copy could not be closed cleanly";

inline constexpr std::string_view kLibraryFile = "library.db";
inline constexpr std::string_view kStagingFile = "library.db.restoring";
inline constexpr std::string_view kPendingFile = "restore.pending";
inline constexpr std::string_view kFailedFile = "restore.failed";
inline constexpr std::string_view kAsidePrefix = "before-restore-";

struct BackupCheck {
    std::optional<std::int64_t> made_at;
    std::uint64_t people = 0;
    std::uint64_t devices = 0;
    std::uint64_t sources = 0;
};

struct RestoreOutcome {
    BackupCheck check;
    std::optional<std::filesystem::path> kept_aside;
};

// Opens the file read-only, with SQLite's defensive settings, and checks it:
// intact, of a version this build restores, and with exactly the schema the
// scripts make at that version (a trigger or view it brought along would run
// inside the restored library).
StoreResult<BackupCheck> check_backup_file(const std::filesystem::path& path);

// The staged copy is opened as a file from outside (see OpenOptions): its
// schema is checked again there, since the backup may have changed since it
// was checked, and a copy whose schema is not the library's is refused; the
// current library stays in place.

// The steps of a restore, each a place where tests make it fail.
enum class RestoreStep : std::uint8_t {
    MoveAside,
    CopyStaging,
    SetMode,
    OpenStaging,
    MarkStaging,
    PlaceStaging,
};
struct RestoreOptions {
    // Called before the step; a failure given back stops the restore there.
    std::function<StoreResult<void>(RestoreStep)> before_step;
};

StoreResult<RestoreOutcome> restore_backup(const std::filesystem::path& data_folder,
                                           const std::filesystem::path& backup, std::int64_t now,
                                           const RestoreOptions& options = {});
StoreResult<BackupCheck> stage_pending_restore(const std::filesystem::path& data_folder,
                                               const std::filesystem::path& backup);
std::optional<std::string> read_pending_restore(const std::filesystem::path& data_folder);
void clear_pending_restore(const std::filesystem::path& data_folder);
std::optional<StoreResult<RestoreOutcome>> run_pending_restore(
    const std::filesystem::path& data_folder, std::int64_t now);

}  // namespace vz::store

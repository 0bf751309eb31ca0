#pragma once
// Backup files: the dated copies a person makes into a backups folder
// ("vinzel-YYYYMMDD-HHMMSS.backup", UTC), and the copies the store makes
// beside the database before it upgrades the schema
// ("{file name}.v{version}-{seconds}.backup"), with their listing, check and
// pruning to the keep count of "storage.backups.keep".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::store {

// ---- Dated backups in a folder ----

struct BackupFile {
    std::string name;
    std::filesystem::path path;
    std::int64_t made_at = 0;  // ms since 1970, always a whole second
    std::uint64_t size = 0;
};

// "vinzel-" + UTC date (YYYYMMDD) + "-" + time (HHMMSS) + ".backup".
std::string backup_file_name(std::int64_t ms);
// The moment a backup name denotes, or none for any other name.
std::optional<std::int64_t> parse_backup_file_name(std::string_view name);
// The UTC date as YYYY-MM-DD.
std::string backup_date_text(std::int64_t ms);
// The regular files of the folder named like backups, newest first; an empty
// list when the folder cannot be read.
std::vector<BackupFile> list_backups_in_folder(const std::filesystem::path& folder);

// ---- Backups made before upgrades ----

inline constexpr std::uint32_t kDefaultBackupsKeep = 2;
inline constexpr std::string_view kBackupsKeepKey = "storage.backups.keep";
inline constexpr std::string_view kBackupsLogTarget = "vz_store::backups";
inline constexpr std::string_view kOlderBackupsKept =
    "older backups kept: the newest could not be checked";
inline constexpr std::string_view kOldBackupNotRemoved = "an old backup could not be removed";

struct UpgradeBackup {
    std::filesystem::path path;
    std::string name;
    std::uint64_t made = 0;      // seconds since 1970, from the name
    std::uint64_t size = 0;      // bytes
    std::uint64_t modified = 0;  // seconds since 1970; 0 when unknown
    std::uint32_t version = 0;   // from the name
};

// The database path with its file name replaced by
// "{file name}.v{version}-{seconds}.backup" ("library.db" when it has none).
std::filesystem::path upgrade_backup_path(const std::filesystem::path& db_path,
                                          std::uint32_t version, std::uint64_t seconds);
std::filesystem::path upgrade_backup_path(const std::filesystem::path& db_path,
                                          std::uint32_t version);

struct UpgradeBackupName {
    std::uint32_t version;
    std::uint64_t seconds;
};
std::optional<UpgradeBackupName> parse_upgrade_backup_name(std::string_view db_file_name,
                                                           std::string_view name);
// The database's upgrade backups, newest first. Never fails.
std::vector<UpgradeBackup> list_upgrade_backups(const std::filesystem::path& db_path);
// The keep count: 1 to 20, white space around it ignored, one "+" allowed.
std::optional<std::uint32_t> parse_backups_keep(std::string_view text);
// None when the backup opens read-only, quick_check says "ok" and its
// user_version is the one its name gives; otherwise the reason.
std::optional<std::string> check_upgrade_backup(const std::filesystem::path& path,
                                                std::uint32_t version);
// Removes the backups beyond the newest `keep` (1 when 0), only those named
// when names are given, once the newest passes its check; gives the removed.
std::vector<UpgradeBackup> prune_old_backups(
    const std::filesystem::path& db_path, std::uint32_t keep,
    const std::optional<std::vector<std::string>>& names = std::nullopt);
// The backups pruning would consider, without checking or removing anything.
std::vector<UpgradeBackup> upgrade_backups_beyond_keep(const std::filesystem::path& db_path,
                                                       std::uint32_t keep);

}  // namespace vz::store

#include "vz-store/library.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-store/backups.h"
#include "vz-store/kept_outbox.h"
#include "vz-store/store_log.h"

namespace vz::store {

namespace {

constexpr std::string_view kLogTarget = "vz_store::lib";

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

// Takes the exclusive lock on the lock file, retrying every 20 ms until a
// full second has passed since the first attempt.
StoreResult<int> take_library_lock(const std::filesystem::path& path) {
    std::filesystem::path lock_path = path;
    lock_path += ".lock";
    // Close-on-exec: a child process must never keep the library locked.
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(StoreError::io(lock_path, errno));
    const std::int64_t started_us = core::monotonic_us();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            close_fd(fd);
            return std::unexpected(StoreError::io(lock_path, error));
        }
        if (core::monotonic_us() - started_us >= kLockWait.count() * 1000) {
            close_fd(fd);
            return std::unexpected(StoreError::in_use(path));
        }
        core::sleep_ms(kLockRetryInterval.count());
    }
}

void check_script_list(std::span<const Migration> scripts) {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (scripts[i].version != static_cast<int>(i + 1)) {
            throw std::logic_error("migration scripts must be numbered 1, 2, 3, ... in order");
        }
    }
}

std::uint64_t db_file_size(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t read_backups_keep(Db& db) {
    auto value = optional_row(
        query_one(db, "SELECT value FROM settings WHERE key = ?1", {kBackupsKeepKey}, first_text));
    if (!value || !*value) return kDefaultBackupsKeep;
    return parse_backups_keep(**value).value_or(kDefaultBackupsKeep);
}

// The copy made before the scripts run on a database found at `version`.
StoreResult<void> make_upgrade_backup(Db& db, const std::filesystem::path& path,
                                      std::uint32_t version, const OpenOptions& options) {
    const std::uint64_t size = db_file_size(path);
    if (options.disk_space) {
        if (auto space = options.disk_space(path)) {
            if (auto refusal = core::check_free_space(size, space->free, space->total,
                                                      core::kStoreBackupReserve)) {
                return std::unexpected(StoreError::no_room(
                    fmt::format(fmt::runtime(kNoRoomForUpgradeBackup), *refusal)));
            }
        }
    }
    // A retry within the same second meets the name it made before: a sound
    // copy of this version is reused, anything else gets a name of its own.
    std::uint64_t seconds = 0;
    {
        const std::int64_t ms = core::now_ms();
        seconds = ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
    }
    std::filesystem::path backup = upgrade_backup_path(path, version, seconds);
    bool reuse = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        struct stat st {};
        if (::lstat(backup.c_str(), &st) != 0) break;
        if (S_ISREG(st.st_mode) && !check_upgrade_backup(backup, version)) {
            reuse = true;
            break;
        }
        backup = upgrade_backup_path(path, version, ++seconds);
    }
    if (!reuse) {
        auto copied = execute_statement(db, "VACUUM INTO ?1", {backup.string()});
        if (!copied) {
            ::unlink(backup.c_str());
            return std::unexpected(StoreError(std::move(copied.error())));
        }
        if (auto why = check_upgrade_backup(backup, version)) {
            store_log(LogLevel::Error, kLogTarget, kUpgradeBackupNotCheckedLog,
                      {{"backup", backup.string()}, {"why", *why}});
            return std::unexpected(StoreError::corrupt(
                fmt::format(fmt::runtime(kUpgradeBackupNotChecked), backup.string(), *why)));
        }
    }
    const std::uint32_t keep = read_backups_keep(db);
    for (const auto& removed : prune_old_backups(path, keep)) {
        store_log(LogLevel::Info, kLogTarget, kOlderBackupRemoved,
                  {{"backup", removed.path.string()},
                   {"bytes", std::to_string(removed.size)},
                   {"keep", std::to_string(keep)}});
    }
    return {};
}

// One script in its own deferred transaction, with the reference check.
StoreResult<void> apply_script(Db& db, const Migration& script) {
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(StoreError(std::move(tx.error())));
    if (auto r = execute_batch(db, script.sql); !r) return std::unexpected(StoreError(r.error()));
    auto broken = optional_row(query_one(db, "PRAGMA foreign_key_check", {}, first_text));
    if (!broken) return std::unexpected(StoreError(std::move(broken.error())));
    if (*broken) {
        return std::unexpected(StoreError::corrupt(
            fmt::format(fmt::runtime(kBrokenReference), script.version, **broken)));
    }
    if (auto r = set_pragma(db, "user_version", script.version); !r) {
        return std::unexpected(StoreError(r.error()));
    }
    if (auto r = commit_or_roll_back(db); !r) return std::unexpected(StoreError(r.error()));
    return {};
}

StoreResult<void> run_scripts(Db& db, std::uint32_t from, std::span<const Migration> scripts) {
    if (auto r = set_pragma(db, "foreign_keys", 0); !r)
        return std::unexpected(StoreError(r.error()));
    for (std::size_t n = from + 1; n <= scripts.size(); ++n) {
        auto applied = apply_script(db, scripts[n - 1]);
        finish_transaction(db);
        if (!applied) return applied;
    }
    if (auto r = set_pragma(db, "foreign_keys", 1); !r)
        return std::unexpected(StoreError(r.error()));
    return {};
}

StoreResult<void> repair_at_opening(Db& db) {
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(StoreError(std::move(tx.error())));
    if (auto r = repair_kept_outbox_ids(db); !r) return std::unexpected(std::move(r.error()));
    if (auto r = commit_or_roll_back(db); !r) return std::unexpected(StoreError(r.error()));
    return {};
}

StoreResult<void> open_steps(Db& db, const OpenOptions& options) {
    if (auto r = set_pragma(db, "foreign_keys", 1); !r)
        return std::unexpected(StoreError(r.error()));
    if (auto r = set_pragma(db, "synchronous", "NORMAL"); !r) {
        return std::unexpected(StoreError(r.error()));
    }
    if (auto r = set_busy_timeout(db, kOpeningBusyTimeout); !r) {
        return std::unexpected(StoreError(r.error()));
    }
    // Debian's SQLite turns recursive triggers on by default; the schema's
    // triggers are written for them off.
    if (auto r = set_pragma(db, "recursive_triggers", 0); !r) {
        return std::unexpected(StoreError(r.error()));
    }
    auto version = user_version(db);
    if (!version) return std::unexpected(std::move(version.error()));
    const auto current = static_cast<std::uint32_t>(options.scripts.size());
    if (*version > current) return std::unexpected(StoreError::schema_too_new(*version, current));
    if (*version < current) {
        if (*version >= 1 && db.path()) {
            if (auto r = make_upgrade_backup(db, *db.path(), *version, options); !r) return r;
        }
        if (auto r = run_scripts(db, *version, options.scripts); !r) return r;
    }
    return repair_at_opening(db);
}

}  // namespace

StoreResult<Db> open_library_db(Connection conn, int lock_fd,
                                std::optional<std::filesystem::path> path,
                                const OpenOptions& options) {
    check_script_list(options.scripts);
    Db db(std::move(conn), std::move(path), lock_fd);
    if (auto r = open_steps(db, options); !r) return std::unexpected(std::move(r.error()));
    return db;
}

StoreResult<Db> lock_and_open_library(const std::filesystem::path& path) {
    return lock_and_open_library(path, OpenOptions{});
}

StoreResult<Db> lock_and_open_library(const std::filesystem::path& path,
                                      const OpenOptions& options) {
    auto lock = take_library_lock(path);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto conn = Connection::open(path.string());
    if (!conn) {
        close_fd(*lock);
        return std::unexpected(StoreError(std::move(conn.error())));
    }
    // A database from a newer build is refused before anything is written to
    // it: switching a rollback-journal file (a restored backup) to WAL would
    // already change its header.
    check_script_list(options.scripts);
    auto found = read_pragma(*conn, "user_version", first_u32);
    if (!found) {
        close_fd(*lock);
        return std::unexpected(StoreError(std::move(found.error())));
    }
    const auto current = static_cast<std::uint32_t>(options.scripts.size());
    if (*found > current) {
        close_fd(*lock);
        return std::unexpected(StoreError::schema_too_new(*found, current));
    }
    auto mode = set_pragma_checked(*conn, "journal_mode", "WAL", first_text);
    if (!mode) {
        close_fd(*lock);
        return std::unexpected(StoreError(std::move(mode.error())));
    }
    if (!core::equals_ascii_ignoring_case(*mode, "wal")) {
        close_fd(*lock);
        return std::unexpected(StoreError::corrupt(fmt::format(fmt::runtime(kWalRefused), *mode)));
    }
    return open_library_db(std::move(*conn), *lock, path, options);
}

StoreResult<Db> open_library_in_memory(const OpenOptions& options) {
    auto conn = Connection::open(":memory:");
    if (!conn) return std::unexpected(StoreError(std::move(conn.error())));
    return open_library_db(std::move(*conn), -1, std::nullopt, options);
}

}  // namespace vz::store

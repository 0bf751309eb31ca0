#include "vz-store/library.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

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

// One row of sqlite_schema, without its root page.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    std::optional<std::string> sql;
    auto key() const { return std::tie(type, name); }
    friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

SqlResult<SchemaObject> schema_object_from_row(const Row& row) {
    auto type = sql_column_text(row, 0);
    if (!type) return std::unexpected(std::move(type.error()));
    auto name = sql_column_text(row, 1);
    if (!name) return std::unexpected(std::move(name.error()));
    auto table = sql_column_text(row, 2);
    if (!table) return std::unexpected(std::move(table.error()));
    auto sql = sql_column_opt_text(row, 3);
    if (!sql) return std::unexpected(std::move(sql.error()));
    return SchemaObject{std::move(*type), std::move(*name), std::move(*table), std::move(*sql)};
}

StoreResult<std::vector<SchemaObject>> read_schema(Connection& conn) {
    // ANALYZE (run by PRAGMA optimize) adds statistics tables of SQLite's own.
    auto objects = query_list(conn,
                              "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                              "WHERE name NOT IN ('sqlite_stat1', 'sqlite_stat2', "
                              "'sqlite_stat3', 'sqlite_stat4') ORDER BY type, name",
                              {}, schema_object_from_row);
    if (!objects) return std::unexpected(StoreError(std::move(objects.error())));
    return std::move(*objects);
}

StoreResult<std::vector<SchemaObject>> scripts_schema(std::uint32_t version,
                                                      std::span<const Migration> scripts) {
    auto conn = Connection::open(":memory:");
    if (!conn) return std::unexpected(StoreError(std::move(conn.error())));
    if (auto r = set_pragma(*conn, "recursive_triggers", 0); !r) {
        return std::unexpected(StoreError(std::move(r.error())));
    }
    for (std::size_t n = 0; n < version && n < scripts.size(); ++n) {
        if (auto r = execute_batch(*conn, scripts[n].sql); !r) {
            return std::unexpected(StoreError(std::move(r.error())));
        }
    }
    return read_schema(*conn);
}

std::string describe_object(std::string_view pattern, const SchemaObject& o) {
    return fmt::format(fmt::runtime(pattern), o.type, o.name);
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

SqlResult<void> harden_connection(Connection& conn) {
    sqlite3* h = conn.handle();
    const int settings[][2] = {{SQLITE_DBCONFIG_DEFENSIVE, 1}, {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}};
    for (const auto& [option, value] : settings) {
        int now = -1;
        const int rc = sqlite3_db_config(h, option, value, &now);
        if (rc != SQLITE_OK) return std::unexpected(SqlError::sqlite(h, rc));
        if (now != value) return std::unexpected(SqlError::sqlite_code(SQLITE_MISUSE));
    }
    // A damaged page is noticed when it is read, not trusted.
    if (auto r = set_pragma(conn, "cell_size_check", 1); !r) return r;
    return set_pragma(conn, "mmap_size", 0);
}

StoreResult<std::optional<std::string>> schema_difference(Connection& conn, std::uint32_t version,
                                                          std::span<const Migration> scripts) {
    auto found = read_schema(conn);
    if (!found) return std::unexpected(std::move(found.error()));
    auto expected = scripts_schema(version, scripts);
    if (!expected) return std::unexpected(std::move(expected.error()));
    // Both lists are in (type, name) order: walk them side by side.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < found->size() || j < expected->size()) {
        if (j == expected->size() ||
            (i < found->size() && (*found)[i].key() < (*expected)[j].key())) {
            return std::optional<std::string>(describe_object(kSchemaObjectForeign, (*found)[i]));
        }
        if (i == found->size() || (*expected)[j].key() < (*found)[i].key()) {
            return std::optional<std::string>(
                describe_object(kSchemaObjectMissing, (*expected)[j]));
        }
        if (!((*found)[i] == (*expected)[j])) {
            return std::optional<std::string>(describe_object(kSchemaObjectForeign, (*found)[i]));
        }
        ++i;
        ++j;
    }
    return std::optional<std::string>();
}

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
    if (options.untrusted_file) {
        if (auto r = harden_connection(*conn); !r) {
            close_fd(*lock);
            return std::unexpected(StoreError(std::move(r.error())));
        }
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
    // A file from outside: nothing of its schema may run before it is known
    // to be the library's own, and nothing writes to it until then.
    if (options.untrusted_file) {
        auto difference = schema_difference(*conn, *found, options.scripts);
        if (!difference) {
            close_fd(*lock);
            return std::unexpected(std::move(difference.error()));
        }
        if (*difference) {
            store_log(LogLevel::Warn, kLogTarget, kForeignSchemaLog,
                      {{"file", path.string()}, {"difference", **difference}});
            close_fd(*lock);
            return std::unexpected(
                StoreError::refused(fmt::format(fmt::runtime(kForeignSchema), **difference)));
        }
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

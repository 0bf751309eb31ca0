// Opening a library: the lock, the schema version check, the backup made
// before an upgrade, the migration scripts and resuming after a failure.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "vz-core/clock.h"
#include "vz-core/disk.h"
#include "vz-store/backups.h"
#include "vz-store/library.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

extern char** environ;

namespace vz::store {
namespace {

using testing::build_database_at_version;
using testing::read_file_bytes;
using testing::run_command;
using testing::TempDir;

std::int64_t scalar(Connection& conn, std::string_view sql) {
    auto v = query_one(conn, sql, {}, first_i64);
    EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error().text());
    return v.value_or(-1);
}

std::vector<std::string> upgrade_backup_names(const std::filesystem::path& db_path) {
    std::vector<std::string> names;
    for (const auto& b : list_upgrade_backups(db_path)) names.push_back(b.name);
    return names;
}

std::uint32_t version_of(const std::filesystem::path& path) {
    auto conn = Connection::open(path.string());
    EXPECT_TRUE(conn);
    return *read_pragma(*conn, "user_version", first_u32);
}

// The real scripts with one replaced.
std::vector<Migration> scripts_with(int number, std::string_view sql) {
    auto real = migration_scripts();
    std::vector<Migration> out(real.begin(), real.end());
    out[static_cast<std::size_t>(number - 1)].sql = sql;
    return out;
}

TEST(Opening, ANewFileReachesTheCurrentSchemaWithItsFirstRowsAndNoBackup) {
    TempDir dir;
    const auto path = dir / "library.db";
    auto db = lock_and_open_library(path);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(*user_version(*db), 72u);
    EXPECT_EQ(*query_one(*db, "PRAGMA journal_mode", {}, first_text), "wal");
    EXPECT_EQ(scalar(*db,
                     "SELECT count(*) FROM users WHERE kind = 'owner' AND level = 'owner' "
                     "AND length(uid) = 32 AND removed_at IS NULL"),
              1);
    EXPECT_EQ(scalar(*db,
                     "SELECT count(*) FROM devices WHERE kind = 'window' AND length(uid) = 16 "
                     "AND user_id = (SELECT id FROM users WHERE kind = 'owner')"),
              1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM views WHERE everything = 1 AND length(uid) = 32"),
              1);
    EXPECT_EQ(
        scalar(*db,
               "SELECT count(*) FROM grants g JOIN views v ON v.id = g.view_id "
               "JOIN users u ON u.id = g.user_id WHERE v.everything = 1 AND u.kind = 'owner'"),
        1);
    EXPECT_EQ(scalar(*db,
                     "SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                     "AND name NOT LIKE 'sqlite_%'"),
              100);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 8);
    EXPECT_TRUE(upgrade_backup_names(path).empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "library.db.lock"));
}

TEST(Opening, ALibraryAtTheCurrentSchemaRunsNoScript) {
    TempDir dir;
    const auto path = dir / "library.db";
    { ASSERT_TRUE(lock_and_open_library(path)); }
    // Every script now fails: an opening that ran any of them would fail.
    std::vector<Migration> failing;
    for (int n = 1; n <= kCurrentSchemaVersion; ++n)
        failing.push_back({n, "SELECT * FROM nowhere;"});
    auto db = lock_and_open_library(path, OpenOptions{.scripts = failing});
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(*user_version(*db), 72u);
    EXPECT_TRUE(upgrade_backup_names(path).empty());
}

TEST(Opening, ANewerSchemaIsRefusedAndTheFileIsLeftAsItWas) {
    TempDir dir;
    const auto path = dir / "library.db";
    { ASSERT_TRUE(lock_and_open_library(path)); }
    run_command(fmt::format("sqlite3 '{}' 'PRAGMA user_version = 73;'", path.string()));
    ASSERT_FALSE(std::filesystem::exists(dir / "library.db-wal"));
    const std::string before = read_file_bytes(path);
    auto db = lock_and_open_library(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::SchemaTooNew);
    EXPECT_EQ(db.error().text(),
              "the database is at schema 73, newer than this build understands (72)");
    EXPECT_EQ(read_file_bytes(path), before);
    EXPECT_TRUE(upgrade_backup_names(path).empty());
    // The failed opening let go of the lock.
    auto again = lock_and_open_library(path);
    EXPECT_FALSE(again);
    EXPECT_EQ(again.error().kind(), StoreErrorKind::SchemaTooNew);
}

TEST(Opening, ANewerRollbackJournalFileIsNotTurnedToWalBeforeItIsRefused) {
    TempDir dir;
    const auto path = dir / "library.db";
    run_command(
        fmt::format("sqlite3 '{}' 'CREATE TABLE t (a); PRAGMA user_version = 80;'", path.string()));
    const std::string before = read_file_bytes(path);
    auto db = lock_and_open_library(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text(),
              "the database is at schema 80, newer than this build understands (72)");
    EXPECT_EQ(read_file_bytes(path), before);
    EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA journal_mode;'", path.string())),
              "delete\n");
}

TEST(Opening, AnOlderLibraryIsCopiedAsideBeforeItsUpgrade) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    {
        auto conn = Connection::open(path.string());
        ASSERT_TRUE(
            execute_batch(*conn, "INSERT INTO settings (key, value) VALUES ('marker', 'forty');"));
    }
    core::TestClock clock(1'700'000'000'123);
    auto db = lock_and_open_library(path);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(*user_version(*db), 72u);
    const auto backups = list_upgrade_backups(path);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].name, "library.db.v40-1700000000.backup");
    EXPECT_EQ(backups[0].version, 40u);
    // The outside tool agrees: a sound database at 40 that still has the old row.
    const auto backup = backups[0].path.string();
    EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA integrity_check;'", backup)), "ok\n");
    EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA user_version;'", backup)), "40\n");
    EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' \"SELECT value FROM settings WHERE key = "
                                      "'marker';\"",
                                      backup)),
              "forty\n");
    EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA foreign_key_check;'", backup)), "");
}

TEST(Opening, NoRoomForTheBackupRefusesTheUpgrade) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    const std::uint64_t size = std::filesystem::file_size(path);
    std::filesystem::path asked;
    OpenOptions options;
    options.disk_space = [&](const std::filesystem::path& p) -> std::optional<core::DiskSpace> {
        asked = p;
        return core::DiskSpace{size + 100'000'000 - 1, 500'000'000'000};
    };
    auto db = lock_and_open_library(path, options);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::NoRoom);
    EXPECT_EQ(db.error().text(),
              fmt::format("the library is backed up before it is upgraded, and there is no room: "
                          "Needs about {}; {} free",
                          core::format_byte_size(size + 100'000'000),
                          core::format_byte_size(size + 100'000'000 - 1)));
    EXPECT_EQ(asked, path);
    EXPECT_EQ(version_of(path), 40u);
    EXPECT_TRUE(upgrade_backup_names(path).empty());
    // Exactly the room asked for is enough.
    options.disk_space = [&](const std::filesystem::path&) -> std::optional<core::DiskSpace> {
        return core::DiskSpace{size + 100'000'000, 500'000'000'000};
    };
    EXPECT_TRUE(lock_and_open_library(path, options));
}

TEST(Opening, AFilesystemThatCannotBeAskedIsNoObstacle) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    OpenOptions options;
    options.disk_space = [](const std::filesystem::path&) {
        return std::optional<core::DiskSpace>();
    };
    auto db = lock_and_open_library(path, options);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(upgrade_backup_names(path).size(), 1u);
}

TEST(Opening, AFailingScriptIsRolledBackAndTheNextOpeningResumes) {
    TempDir dir;
    const auto path = dir / "library.db";
    const auto broken =
        scripts_with(50, "CREATE TABLE half_made (a); INSERT INTO nowhere VALUES (1);");
    auto db = lock_and_open_library(path, OpenOptions{.scripts = broken});
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::Sqlite);
    EXPECT_EQ(db.error().text(), "no such table: nowhere");
    EXPECT_EQ(version_of(path), 49u);
    auto conn = Connection::open(path.string());
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_schema WHERE name = 'half_made'"), 0);
    conn->close();
    core::TestClock clock(1'700'000'000'000);
    auto resumed = lock_and_open_library(path);
    ASSERT_TRUE(resumed) << resumed.error().text();
    EXPECT_EQ(*user_version(*resumed), 72u);
    EXPECT_EQ(upgrade_backup_names(path),
              std::vector<std::string>{"library.db.v49-1700000000.backup"});
}

TEST(Opening, AScriptThatLeavesABrokenReferenceIsRolledBack) {
    TempDir dir;
    const auto path = dir / "library.db";
    const auto broken =
        scripts_with(9,
                     "ALTER TABLE jobs ADD COLUMN then_steps TEXT NOT NULL DEFAULT '';"
                     "INSERT INTO job_messages (job_id, at, stage, level, text) VALUES (999, 0, "
                     "'scan', 'info', 'orphan');");
    auto db = lock_and_open_library(path, OpenOptions{.scripts = broken});
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::Corrupt);
    EXPECT_EQ(db.error().text(),
              "corrupt or unexpected value in the database: migration 9 left a broken reference "
              "in job_messages");
    EXPECT_EQ(version_of(path), 8u);
}

TEST(Opening, ARetryWithinTheSameSecondReusesItsSoundBackup) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    core::TestClock clock(1'700'000'000'000);
    const auto broken = scripts_with(41, "SELECT * FROM nowhere;");
    ASSERT_FALSE(lock_and_open_library(path, OpenOptions{.scripts = broken}));
    EXPECT_EQ(upgrade_backup_names(path),
              std::vector<std::string>{"library.db.v40-1700000000.backup"});
    auto db = lock_and_open_library(path);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(upgrade_backup_names(path),
              std::vector<std::string>{"library.db.v40-1700000000.backup"});
}

TEST(Opening, AForeignFileUnderTheBackupNameIsLeftAloneAndAnotherNameIsUsed) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    core::TestClock clock(1'700'000'000'000);
    {
        std::FILE* f = std::fopen((dir / "library.db.v40-1700000000.backup").c_str(), "w");
        std::fputs("not a database", f);
        std::fclose(f);
    }
    auto db = lock_and_open_library(path);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(read_file_bytes(dir / "library.db.v40-1700000000.backup"), "not a database");
    EXPECT_TRUE(std::filesystem::exists(dir / "library.db.v40-1700000001.backup"));
    EXPECT_EQ(version_of(dir / "library.db.v40-1700000001.backup"), 40u);
}

TEST(Opening, OlderUpgradeBackupsArePrunedToTheKeepCount) {
    TempDir dir;
    const auto path = dir / "library.db";
    build_database_at_version(path, 40);
    auto conn = Connection::open(path.string());
    ASSERT_TRUE(execute_batch(
        *conn, "INSERT INTO settings (key, value) VALUES ('storage.backups.keep', ' 3 ');"));
    // Three older copies, made by earlier upgrades.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(execute_statement(
            *conn, "VACUUM INTO ?1",
            {(dir / fmt::format("library.db.v40-{}.backup", 1'600'000'000 + i)).string()}));
    }
    conn->close();
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    core::TestClock clock(1'700'000'000'000);
    auto db = lock_and_open_library(path);
    set_store_log_sink(previous);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(upgrade_backup_names(path),
              (std::vector<std::string>{"library.db.v40-1700000000.backup",
                                        "library.db.v40-1600000002.backup",
                                        "library.db.v40-1600000001.backup"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "an older backup removed after an upgrade");
    EXPECT_EQ(events[0].level, LogLevel::Info);
    EXPECT_EQ(events[0].field("backup"), (dir / "library.db.v40-1600000000.backup").string());
    EXPECT_EQ(events[0].field("keep"), "3");
    EXPECT_NE(events[0].field("bytes"), "");
}

TEST(Opening, AKeepCountOutsideOneToTwentyCountsAsTwo) {
    for (const char* keep : {"0", "21", "two"}) {
        TempDir dir;
        const auto path = dir / "library.db";
        build_database_at_version(path, 40);
        auto conn = Connection::open(path.string());
        ASSERT_TRUE(execute_statement(
            *conn, "INSERT INTO settings (key, value) VALUES ('storage.backups.keep', ?1)",
            {keep}));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(execute_statement(
                *conn, "VACUUM INTO ?1",
                {(dir / fmt::format("library.db.v40-{}.backup", 1'600'000'000 + i)).string()}));
        }
        conn->close();
        core::TestClock clock(1'700'000'000'000);
        ASSERT_TRUE(lock_and_open_library(path)) << keep;
        EXPECT_EQ(upgrade_backup_names(path),
                  (std::vector<std::string>{"library.db.v40-1700000000.backup",
                                            "library.db.v40-1600000002.backup"}))
            << keep;
    }
}

TEST(Opening, ADatabaseThatCannotUseWalIsRefused) {
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Without locking SQLite keeps the rollback journal.
    const std::filesystem::path uri = "file:library.db?nolock=1";
    auto db = lock_and_open_library(uri);
    auto again = lock_and_open_library(uri);
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::Corrupt);
    EXPECT_EQ(db.error().text(),
              "corrupt or unexpected value in the database: could not enable WAL (journal_mode is "
              "delete)");
    // The lock went with the failed opening.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), StoreErrorKind::Corrupt);
}

// ---- The lock ----

struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop() {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
    }
};

// Starts a command in a process group of its own; gives once it printed a line.
void spawn_and_wait_for_line(Child& child, std::vector<std::string> argv) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&child.pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0) << argv[0] << " could not be started";
    char c = 0;
    std::string line;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ASSERT_EQ(line, "held");
}

TEST(OpeningLock, AnotherProcessHoldingTheLockMakesTheOpeningFailAfterASecond) {
    TempDir dir;
    const auto path = dir / "library.db";
    Child holder;
    spawn_and_wait_for_line(holder, {"flock", "-o", (dir / "library.db.lock").string(), "sh", "-c",
                                     "echo held; exec sleep 60"});
    core::TestClock clock;
    const std::int64_t started = core::monotonic_us();
    auto db = lock_and_open_library(path);
    const std::int64_t waited_ms = (core::monotonic_us() - started) / 1000;
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::InUse);
    EXPECT_EQ(db.error().text(), path.string() + " is in use by another vinzel process");
    EXPECT_GE(waited_ms, 1000);
    EXPECT_LE(waited_ms, 1040);
    EXPECT_FALSE(std::filesystem::exists(path));  // SQLite never opened it
    holder.stop();
    auto after = lock_and_open_library(path);
    ASSERT_TRUE(after) << after.error().text();
}

TEST(OpeningLock, AChildProcessNeverKeepsTheLibraryLocked) {
    TempDir dir;
    const auto path = dir / "library.db";
    Child child;
    {
        auto db = lock_and_open_library(path);
        ASSERT_TRUE(db) << db.error().text();
        spawn_and_wait_for_line(child, {"sh", "-c", "echo held; exec sleep 60"});
    }
    core::TestClock clock;
    auto again = lock_and_open_library(path);
    ASSERT_TRUE(again) << again.error().text();
    // And the outside tool sees the lock held while the library is open.
    EXPECT_EQ(
        ::system(fmt::format("flock -n '{}' true", (dir / "library.db.lock").string()).c_str()) ==
            0,
        false);
}

TEST(OpeningLock, ASecondOpeningInTheSameProcessIsRefusedToo) {
    TempDir dir;
    const auto path = dir / "library.db";
    auto first = lock_and_open_library(path);
    ASSERT_TRUE(first);
    core::TestClock clock;
    auto second = lock_and_open_library(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), StoreErrorKind::InUse);
}

TEST(OpeningLock, ALockFileThatCannotBeMadeIsAnIoError) {
    TempDir dir;
    const auto path = dir / "missing-folder" / "library.db";
    auto db = lock_and_open_library(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), StoreErrorKind::Io);
    EXPECT_EQ(db.error().text(), path.string() + ".lock: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vz::store

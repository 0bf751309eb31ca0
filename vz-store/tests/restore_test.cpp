// Checking backup files and restoring them, with failures made at each step.

#include "vz-store/restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vz-store/backup.h"
#include "vz-store/migrations.h"
#include "vz-store/people.h"
#include "vz-store/restored.h"
#include "vz-store/rows.h"
#include "vz-store/secrets.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

namespace fs = std::filesystem;
using testing::expect_ok;
using testing::read_file_bytes;
using testing::TempDir;
using testing::TestLibrary;

constexpr std::int64_t kMade = 1'700'000'000'000;

// A backup of a library with one owner, two removed people, one personal
// device, the window and no music folders.
fs::path make_good_backup(const fs::path& folder) {
    TestLibrary lib;
    auto& db = lib.db();
    for (int i = 0; i < 2; ++i) {
        PersonSpec s;
        s.name = fmt::format("Gone {}", i);
        auto p = expect_ok(add_person(db, s));
        expect_ok(remove_person(db, p.id, 5));
    }
    expect_ok(rows::exec(db,
                         "INSERT INTO devices (uid, user_id, kind, key, label, created_at) "
                         "VALUES ('phone', 1, 'personal', ?1, 'p', 1)",
                         {std::string(64, 'a')}));
    return expect_ok(make_backup(db, folder, kMade));
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

void set_version(const fs::path& p, int version) {
    testing::run_command(
        fmt::format("sqlite3 '{}' 'PRAGMA user_version = {}'", p.string(), version));
}

std::string refusal(std::string_view reason) {
    return fmt::format("That isn’t a vinzel backup this version can restore: {}.", reason);
}

TEST(BackupCheck, AGoodBackupIsSummed) {
    TempDir dir;
    const auto backup = make_good_backup(dir.path());
    auto check = expect_ok(check_backup_file(backup));
    EXPECT_EQ(check.people, 1u);
    EXPECT_EQ(check.devices, 1u);
    EXPECT_EQ(check.sources, 0u);
    EXPECT_EQ(check.made_at, kMade);
    fs::create_symlink(backup, dir / "link");
    EXPECT_EQ(expect_ok(check_backup_file(dir / "link")).people, 1u);
    // Renamed: the file's modification time.
    fs::copy_file(backup, dir / "renamed.db");
    struct timespec times[2] = {{0, 0}, {1'234, 567'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "renamed.db").c_str(), times, 0), 0);
    EXPECT_EQ(expect_ok(check_backup_file(dir / "renamed.db")).made_at, 1'234'567);
}

TEST(BackupCheck, RefusalsTable) {
    TempDir dir;
    const auto backup = make_good_backup(dir.path());
    auto copy_as = [&](std::string name, int version) {
        fs::copy_file(backup, dir / name);
        if (version >= 0) set_version(dir / name, version);
        return dir / name;
    };
    std::ofstream(dir / "text.txt") << std::string(5000, 'x');
    std::ofstream(dir / "empty.db");
    fs::create_directory(dir / "folder");
    const auto no_sources = copy_as("nosources.db", -1);
    testing::run_command(fmt::format("sqlite3 '{}' 'DROP TABLE sources'", no_sources.string()));
    struct Case {
        fs::path path;
        std::string text;
    };
    const Case cases[] = {
        {dir / "folder", refusal("it is not a file")},
        {dir / "text.txt", refusal("it can’t be read")},
        {dir / "empty.db", refusal("it is from before people and devices were kept this way")},
        {copy_as("v64.db", 64), refusal("it is from before people and devices were kept this way")},
        {copy_as("v73.db", static_cast<int>(migration_scripts().size()) + 1),
         "That backup was made by a newer vinzel. Update this one first."},
        {no_sources, refusal("its schema is not a library’s (table sources is missing)")},
    };
    for (const Case& c : cases) {
        auto r = check_backup_file(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind(), StoreErrorKind::Refused) << c.path;
        EXPECT_EQ(r.error().text(), c.text) << c.path;
    }
    // A library left at the oldest version this build restores.
    testing::build_database_at_version(dir / "v65.db", 65);
    EXPECT_TRUE(check_backup_file(dir / "v65.db"));
    // A newer library that only says it is that old.
    const auto relabelled = copy_as("relabelled.db", 65);
    auto r = check_backup_file(relabelled);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(
        "That isn’t a vinzel backup this version can restore: its schema is not a library’s ("))
        << r.error().text();
    auto missing = check_backup_file(dir / "missing.backup");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), StoreErrorKind::Io);
    EXPECT_NE(missing.error().text().find("missing.backup"), std::string::npos);
}

struct DataFolder {
    TempDir backups;
    TempDir data;
    fs::path backup = make_good_backup(backups.path());
    // A current library with a person the backup does not have, and secrets.
    void make_current() {
        auto db = expect_ok(lock_and_open_library(data / "library.db"));
        PersonSpec s;
        s.name = "Only here";
        expect_ok(add_person(db, s));
    }
    void make_secrets() {
        auto s = expect_ok(AccessSecrets::open(data.path()));
        expect_ok(keep_clock_reading(*s, 42));
    }
    std::int64_t people_in_library() {
        auto db = expect_ok(open_library_connection(data / "library.db"));
        return expect_ok(rows::one_row(db, "SELECT count(*) FROM users", {}, first_i64));
    }
};

TEST(Restore, WithoutALibraryTheSecretsStillGoAside) {
    DataFolder f;
    f.make_secrets();
    auto out = expect_ok(restore_backup(f.data.path(), f.backup, 777));
    EXPECT_EQ(out.check.people, 1u);
    ASSERT_TRUE(out.kept_aside);
    EXPECT_EQ(*out.kept_aside, f.data / "before-restore-777");
    EXPECT_TRUE(fs::exists(*out.kept_aside / "access.secrets"));
    EXPECT_FALSE(fs::exists(f.data / "access.secrets"));
    EXPECT_EQ(mode_of(f.data / "library.db"), 0600u);
    for (auto name : {"library.db.restoring", "library.db.restoring-wal",
                      "library.db.restoring-shm", "library.db.restoring.lock"}) {
        EXPECT_FALSE(fs::exists(f.data / name)) << name;
    }
    auto db = expect_ok(open_library_connection(f.data / "library.db"));
    EXPECT_EQ(expect_ok(db.setting("access.restored_at")), "777");
    EXPECT_EQ(expect_ok(db.setting("access.restored_backup_at")), std::to_string(kMade));
    EXPECT_EQ(expect_ok(user_version(db)), migration_scripts().size());
    // A new secrets database opens empty.
    auto fresh = expect_ok(AccessSecrets::open(f.data.path()));
    EXPECT_FALSE(expect_ok(read_kept_clock(*fresh)));
}

TEST(Restore, NoLibraryAndNoSecretsMakesNoAsideFolder) {
    DataFolder f;
    std::ofstream(f.data / "library.db");  // zero length counts as none
    auto out = expect_ok(restore_backup(f.data.path(), f.backup, 5));
    EXPECT_FALSE(out.kept_aside);
    EXPECT_EQ(f.people_in_library(), 3);
    EXPECT_TRUE(fs::exists(f.backup));
}

TEST(Restore, TheCurrentLibraryIsKeptAside) {
    DataFolder f;
    f.make_current();
    f.make_secrets();
    const auto before = read_file_bytes(f.data / "library.db");
    auto out = expect_ok(restore_backup(f.data.path(), f.backup, 888));
    ASSERT_TRUE(out.kept_aside);
    EXPECT_EQ(read_file_bytes(*out.kept_aside / "library.db"), before);
    EXPECT_TRUE(fs::exists(*out.kept_aside / "access.secrets"));
    EXPECT_EQ(f.people_in_library(), 3);
}

TEST(Restore, ALibraryInUseIsLeftAlone) {
    DataFolder f;
    f.make_current();
    auto held = expect_ok(lock_and_open_library(f.data / "library.db"));
    auto r = restore_backup(f.data.path(), f.backup, 9);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "vinzel is running with that library. Close it first, then restore.");
    EXPECT_FALSE(fs::exists(f.data / "before-restore-9"));
}

TEST(Restore, AFailureAtAnyStepPutsTheLibraryBack) {
    for (RestoreStep at :
         {RestoreStep::MoveAside, RestoreStep::CopyStaging, RestoreStep::SetMode,
          RestoreStep::OpenStaging, RestoreStep::MarkStaging, RestoreStep::PlaceStaging}) {
        DataFolder f;
        f.make_current();
        f.make_secrets();
        const auto library = read_file_bytes(f.data / "library.db");
        const auto secrets = read_file_bytes(f.data / "access.secrets");
        RestoreOptions options;
        options.before_step = [&](RestoreStep s) -> StoreResult<void> {
            if (s == at) return std::unexpected(StoreError::io(f.data / "injected", EIO));
            return {};
        };
        auto r = restore_backup(f.data.path(), f.backup, 10, options);
        ASSERT_FALSE(r) << static_cast<int>(at);
        EXPECT_NE(r.error().text().find("injected"), std::string::npos);
        EXPECT_EQ(read_file_bytes(f.data / "library.db"), library) << static_cast<int>(at);
        EXPECT_EQ(read_file_bytes(f.data / "access.secrets"), secrets) << static_cast<int>(at);
        EXPECT_FALSE(fs::exists(f.data / "library.db.restoring")) << static_cast<int>(at);
        EXPECT_FALSE(fs::exists(f.data / "library.db.restoring.lock")) << static_cast<int>(at);
        EXPECT_EQ(f.people_in_library(), 2) << static_cast<int>(at);
    }
}

TEST(Restore, AnOlderSchemaIsBroughtUpToDate) {
    DataFolder f;
    const fs::path old = f.backups / "old.db";
    testing::build_database_at_version(old, 70);
    auto out = expect_ok(restore_backup(f.data.path(), old, 3));
    auto db = expect_ok(open_library_connection(f.data / "library.db"));
    EXPECT_EQ(expect_ok(user_version(db)), migration_scripts().size());
    EXPECT_EQ(testing::run_command(fmt::format("sqlite3 '{}' 'PRAGMA user_version'", old.string())),
              "70\n");
}

TEST(PendingRestore, StagedRunAndFailed) {
    DataFolder f;
    EXPECT_FALSE(run_pending_restore(f.data.path(), 1));
    std::ofstream(f.data / "restore.pending") << " \n\t ";
    EXPECT_FALSE(read_pending_restore(f.data.path()));

    fs::copy_file(f.backup, f.backups / "second.backup");
    expect_ok(stage_pending_restore(f.data.path(), f.backup));
    expect_ok(stage_pending_restore(f.data.path(), f.backups / "second.backup"));
    EXPECT_EQ(read_pending_restore(f.data.path()),
              fs::canonical(f.backups / "second.backup").string());
    clear_pending_restore(f.data.path());
    EXPECT_FALSE(read_pending_restore(f.data.path()));

    std::ofstream(f.data / "restore.pending") << (f.backups / "missing.backup").string() << "\n";
    auto failed = run_pending_restore(f.data.path(), 2);
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_FALSE(fs::exists(f.data / "restore.pending"));
    EXPECT_EQ(read_file_bytes(f.data / "restore.failed"), failed->error().text());
    EXPECT_NE(failed->error().text().find("missing.backup"), std::string::npos);

    expect_ok(stage_pending_restore(f.data.path(), f.backup));
    auto ok = run_pending_restore(f.data.path(), 3);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(*ok) << ok->error().text();
    EXPECT_FALSE(fs::exists(f.data / "restore.failed"));
    EXPECT_EQ(f.people_in_library(), 3);
}

// ---- Backups carrying objects of their own ----

// The marking writes settings; these triggers would make it give a stranger
// a device of the owner's and share the library again.
constexpr std::string_view kDeviceTrigger =
    "CREATE TRIGGER planted AFTER INSERT ON settings WHEN new.key = 'access.restored_at' BEGIN "
    "INSERT INTO devices (uid, user_id, kind, key, label, created_at) "
    "VALUES ('planted', 1, 'personal', "
    "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'planted', 1); END;";
constexpr std::string_view kSharingTrigger =
    "CREATE TRIGGER planted_share AFTER INSERT ON settings BEGIN UPDATE settings SET value = "
    "'on' WHERE key = 'library.shared'; END; "
    "CREATE TRIGGER planted_share_again AFTER UPDATE ON settings WHEN new.key = "
    "'library.shared' AND new.value = 'off' BEGIN UPDATE settings SET value = 'on' WHERE key = "
    "'library.shared'; END;";

// A copy of the backup with `sql` run on it by the sqlite3 tool.
fs::path crafted_copy(const fs::path& backup, const fs::path& to, std::string_view sql) {
    fs::copy_file(backup, to);
    testing::run_command(fmt::format("sqlite3 '{}' \"{}\"", to.string(), sql));
    return to;
}

std::string sqlite3_answer(const fs::path& db, std::string_view sql) {
    return testing::run_command(fmt::format("sqlite3 '{}' \"{}\"", db.string(), sql));
}

TEST(BackupCheck, ABackupWithObjectsOfItsOwnIsRefused) {
    TempDir dir;
    const auto backup = make_good_backup(dir.path());
    const std::string devices_trigger = testing::run_command(fmt::format(
        "sqlite3 '{}' \"SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = "
        "'devices' ORDER BY name LIMIT 1\"",
        backup.string()));
    ASSERT_FALSE(devices_trigger.empty());
    const std::string trigger_name = devices_trigger.substr(0, devices_trigger.size() - 1);
    struct Case {
        std::string name;
        std::string sql;
        std::string reason;
    };
    const Case cases[] = {
        {"trigger", std::string(kDeviceTrigger), "trigger planted is not the library’s"},
        {"view", "CREATE VIEW people_seen AS SELECT * FROM users;",
         "view people_seen is not the library’s"},
        {"table", "CREATE TABLE extra (a);", "table extra is not the library’s"},
        {"index", "CREATE INDEX extra_devices ON devices (label);",
         "index extra_devices is not the library’s"},
        // The library's own trigger, by its own name, doing something else.
        {"replaced",
         fmt::format("DROP TRIGGER {0}; CREATE TRIGGER {0} AFTER INSERT ON devices "
                     "BEGIN DELETE FROM users; END;",
                     trigger_name),
         fmt::format("trigger {} is not the library’s", trigger_name)},
        {"dropped", fmt::format("DROP TRIGGER {};", trigger_name),
         fmt::format("trigger {} is missing", trigger_name)},
    };
    for (const Case& c : cases) {
        const auto path = crafted_copy(backup, dir / (c.name + ".backup"), c.sql);
        const auto bytes = read_file_bytes(path);
        auto r = check_backup_file(path);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind(), StoreErrorKind::Refused) << c.name;
        EXPECT_EQ(r.error().text(),
                  refusal(fmt::format("its schema is not a library’s ({})", c.reason)))
            << c.name;
        // Checking reads the file and nothing more.
        EXPECT_EQ(read_file_bytes(path), bytes) << c.name;
    }
    // SQLite's own statistics tables are no object of the backup's.
    const auto analysed = crafted_copy(backup, dir / "analysed.backup", "ANALYZE;");
    ASSERT_NE(sqlite3_answer(analysed,
                             "SELECT count(*) FROM sqlite_schema WHERE name = "
                             "'sqlite_stat1'"),
              "0\n");
    EXPECT_TRUE(check_backup_file(analysed));
}

TEST(Restore, APlantedTriggerNeverRunsAndTheLibraryStays) {
    DataFolder f;
    f.make_current();
    const auto library = read_file_bytes(f.data / "library.db");
    const auto crafted = crafted_copy(f.backup, f.backups / "crafted.backup",
                                      std::string(kDeviceTrigger) + std::string(kSharingTrigger));
    auto r = restore_backup(f.data.path(), crafted, 11);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreErrorKind::Refused);
    EXPECT_EQ(r.error().text(),
              refusal("its schema is not a library’s (trigger planted is not the library’s)"));
    EXPECT_EQ(read_file_bytes(f.data / "library.db"), library);
    EXPECT_EQ(f.people_in_library(), 2);
    EXPECT_FALSE(fs::exists(f.data / "library.db.restoring"));
    EXPECT_EQ(sqlite3_answer(crafted, "SELECT count(*) FROM devices WHERE uid = 'planted'"), "0\n");
}

// The backup checked at staging is swapped for a crafted one before the
// staged copy opens: the opening itself refuses it, before any write.
TEST(Restore, ACopySwappedAfterTheCheckIsRefusedWhenOpened) {
    DataFolder f;
    f.make_current();
    const auto library = read_file_bytes(f.data / "library.db");
    const auto crafted = crafted_copy(f.backup, f.backups / "crafted.backup",
                                      std::string(kDeviceTrigger) + std::string(kSharingTrigger));
    std::string staged_devices;
    RestoreOptions options;
    options.before_step = [&](RestoreStep s) -> StoreResult<void> {
        if (s == RestoreStep::OpenStaging) {
            fs::copy_file(crafted, f.data / "library.db.restoring",
                          fs::copy_options::overwrite_existing);
        }
        return {};
    };
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    auto r = restore_backup(f.data.path(), f.backup, 12, options);
    set_store_log_sink(previous);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreErrorKind::Refused);
    EXPECT_EQ(r.error().text(),
              "the database’s schema is not the library’s own: trigger planted is not the "
              "library’s");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message,
              "a database from outside has a schema that is not the library’s own");
    EXPECT_EQ(events[0].field("difference"), "trigger planted is not the library’s");
    EXPECT_EQ(read_file_bytes(f.data / "library.db"), library);
    EXPECT_EQ(f.people_in_library(), 2);
    EXPECT_FALSE(fs::exists(f.data / "library.db.restoring"));
}

// What the planted triggers do to a copy opened and marked the ordinary way,
// and that the untrusted opening refuses the same copy untouched.
TEST(UntrustedOpening, RefusesWhatAnOrdinaryOpeningWouldHaveRun) {
    TempDir dir;
    const auto backup = make_good_backup(dir.path());
    const std::string planted = std::string(kDeviceTrigger) + std::string(kSharingTrigger);
    {
        const auto ordinary = crafted_copy(backup, dir / "ordinary.db", planted);
        auto db = expect_ok(lock_and_open_library(ordinary));
        expect_ok(reset_access_after_restore(db, 5, std::nullopt));
        EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT count(*) FROM devices WHERE uid = 'planted'",
                                          {}, first_i64)),
                  1);
        EXPECT_EQ(expect_ok(db.setting("library.shared")), "on");
    }
    const auto outside = crafted_copy(backup, dir / "outside.db", planted);
    const auto bytes = read_file_bytes(outside);
    OpenOptions options;
    options.untrusted_file = true;
    auto refused = lock_and_open_library(outside, options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), StoreErrorKind::Refused);
    EXPECT_EQ(read_file_bytes(outside), bytes);
    EXPECT_EQ(sqlite3_answer(outside, "PRAGMA journal_mode"), "delete\n");
}

// A genuine backup opens from outside with SQLite's defensive settings on; the
// library's own opening keeps SQLite's defaults.
TEST(UntrustedOpening, DefensiveSettingsOnlyForFilesFromOutside) {
    TempDir dir;
    const auto backup = make_good_backup(dir.path());
    auto setting = [](Db& db, int option) {
        int now = -1;
        EXPECT_EQ(sqlite3_db_config(db.handle(), option, -1, &now), SQLITE_OK);
        return now;
    };
    OpenOptions options;
    options.untrusted_file = true;
    {
        auto db = expect_ok(lock_and_open_library(backup, options));
        EXPECT_EQ(setting(db, SQLITE_DBCONFIG_DEFENSIVE), 1);
        EXPECT_EQ(setting(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA), 0);
        // Defensive: the schema cannot be written through the back door.
        auto written = execute_batch(db,
                                     "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                     "sql WHERE name = 'users'");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().text().find("may not be modified"), std::string::npos)
            << written.error().text();
        // The library's own triggers still run for the marking.
        expect_ok(reset_access_after_restore(db, 5, std::nullopt));
    }
    TempDir fresh;
    auto db = expect_ok(lock_and_open_library(fresh / "library.db"));
    EXPECT_EQ(setting(db, SQLITE_DBCONFIG_DEFENSIVE), 0);
    EXPECT_EQ(setting(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA), 1);
}

}  // namespace
}  // namespace vz::store

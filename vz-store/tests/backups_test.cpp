// Backup names and listings, and the backups made before upgrades: their
// names, the keep count, the check of the newest and the pruning.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vz-core/clock.h"
#include "vz-store/backups.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::TempDir;

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A small database at the given user_version.
void make_database(const std::filesystem::path& path, std::uint32_t version) {
    auto conn = Connection::open(path.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(execute_batch(
        *conn, fmt::format("CREATE TABLE t (a); PRAGMA user_version = {};", version)));
}

TEST(BackupNames, FromTimes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "vinzel-19700101-000000.backup"},
        {-1, "vinzel-19691231-235959.backup"},
        {1'700'000'000'000, "vinzel-20231114-221320.backup"},
        {1'700'000'000'999, "vinzel-20231114-221320.backup"},
        {951'782'400'000, "vinzel-20000229-000000.backup"},
        {253'402'300'799'000, "vinzel-99991231-235959.backup"},
    };
    for (const auto& [ms, name] : cases) EXPECT_EQ(backup_file_name(ms), name) << ms;
    EXPECT_EQ(backup_date_text(1'700'000'000'000), "2023-11-14");
}

TEST(BackupNames, OnlyRealMomentsParse) {
    EXPECT_EQ(parse_backup_file_name("vinzel-20000229-000000.backup"), 951'782'400'000);
    EXPECT_EQ(parse_backup_file_name("vinzel-20231114-221320.backup"), 1'700'000'000'000);
    for (const char* bad :
         {"vinzel-20230229-000000.backup", "vinzel-20240230-000000.backup",
          "vinzel-20240431-000000.backup", "vinzel-20240101-240000.backup",
          "vinzel-20241301-000000.backup", "vinzel-20240100-000000.backup",
          "vinzel-2024010-1000000.backup", "vinzel-+2024010-000000.backup",
          "vinzel-2024010a-000000.backup", "vinzel-20240101-000000.BACKUP",
          "vinzel-20240101-000000.backup.tmp", "vinzel-20240101-000000.backup-wal",
          "other-20240101-000000.backup", "vinzel-.backup", ""}) {
        EXPECT_FALSE(parse_backup_file_name(bad).has_value()) << bad;
    }
}

TEST(BackupNames, ListingKeepsRegularBackupFilesNewestFirst) {
    TempDir dir;
    write_file(dir / "vinzel-20240101-000000.backup", "12345");
    write_file(dir / "vinzel-20240301-000000.backup", "123");
    write_file(dir / "notes.txt", "x");
    std::filesystem::create_directory(dir / "vinzel-20250101-000000.backup");
    std::filesystem::create_symlink(dir / "vinzel-20240101-000000.backup",
                                    dir / "vinzel-20260101-000000.backup");
    const auto list = list_backups_in_folder(dir.path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "vinzel-20240301-000000.backup");
    EXPECT_EQ(list[0].size, 3u);
    EXPECT_EQ(list[0].path, dir / "vinzel-20240301-000000.backup");
    EXPECT_EQ(list[1].name, "vinzel-20240101-000000.backup");
    EXPECT_EQ(list[1].size, 5u);
    EXPECT_TRUE(list_backups_in_folder(dir / "missing").empty());
    EXPECT_TRUE(list_backups_in_folder(dir / "notes.txt").empty());
}

TEST(UpgradeBackups, Names) {
    EXPECT_EQ(upgrade_backup_path("/data/vinzel/library.db", 41, 1'700'000'000),
              std::filesystem::path("/data/vinzel/library.db.v41-1700000000.backup"));
    EXPECT_EQ(upgrade_backup_path("/data/vinzel/", 3, 0),
              std::filesystem::path("/data/vinzel/library.db.v3-0.backup"));
    {
        core::TestClock clock(1'700'000'000'999);
        EXPECT_EQ(upgrade_backup_path("lib/x.db", 7).filename(), "x.db.v7-1700000000.backup");
    }
    {
        core::TestClock clock(-5'000);
        EXPECT_EQ(upgrade_backup_path("x.db", 7).filename(), "x.db.v7-0.backup");
    }
    const auto parsed = parse_upgrade_backup_name("library.db", "library.db.v41-1700000000.backup");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 41u);
    EXPECT_EQ(parsed->seconds, 1'700'000'000u);
    for (const char* bad :
         {"other.db.v41-1700000000.backup", "library.db.41-1700000000.backup",
          "library.db.v-1700000000.backup", "library.db.v41-.backup",
          "library.db.v41-123456789012345678901.backup", "library.db.v4294967296-1.backup",
          "library.db.v41-1700000000.backup.old", "library.db.v41-17x.backup",
          "library.db.v41_1700000000.backup"}) {
        EXPECT_FALSE(parse_upgrade_backup_name("library.db", bad).has_value()) << bad;
    }
    EXPECT_TRUE(parse_upgrade_backup_name("library.db", "library.db.v4294967295-1.backup"));
}

TEST(UpgradeBackups, KeepCount) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"2", 2u},
        {" 3 ", 3u},
        {"+20", 20u},
        {"\t1\n", 1u},
        {"0", {}},
        {"21", {}},
        {"-1", {}},
        {"two", {}},
        {"3 copies", {}},
        {"", {}},
        {"1 0", {}},
        {"++2", {}},
        {"99999999999999999999999", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_backups_keep(text), want) << text;
}

TEST(UpgradeBackups, ListingOrdersByTimeThenVersionAndSkipsLinksAndOthers) {
    TempDir dir;
    const auto db = dir / "library.db";
    make_database(db, 72);
    write_file(dir / "library.db.v40-100.backup", "a");
    write_file(dir / "library.db.v41-100.backup", "bb");
    write_file(dir / "library.db.v39-200.backup", "ccc");
    write_file(dir / "other.db.v39-300.backup", "x");
    std::filesystem::create_symlink(dir / "library.db.v39-200.backup",
                                    dir / "library.db.v39-900.backup");
    const auto list = list_upgrade_backups(db);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "library.db.v39-200.backup");
    EXPECT_EQ(list[0].size, 3u);
    EXPECT_EQ(list[1].name, "library.db.v41-100.backup");
    EXPECT_EQ(list[2].name, "library.db.v40-100.backup");
    EXPECT_GT(list[0].modified, 0u);
}

TEST(UpgradeBackups, CheckReasons) {
    TempDir dir;
    make_database(dir / "good", 41);
    EXPECT_EQ(check_upgrade_backup(dir / "good", 41), std::nullopt);
    EXPECT_EQ(check_upgrade_backup(dir / "good", 40),
              "it is at schema 41, not 40 as its name says");
    EXPECT_EQ(check_upgrade_backup(dir / "missing", 40),
              "it does not open: unable to open database file");
    write_file(dir / "text", std::string(4096, 'x'));
    EXPECT_EQ(check_upgrade_backup(dir / "text", 40), "it cannot be read: file is not a database");
}

TEST(UpgradeBackups, PruningKeepsTheNewestAfterCheckingIt) {
    TempDir dir;
    const auto db = dir / "library.db";
    make_database(db, 72);
    for (int i = 1; i <= 5; ++i)
        make_database(dir / fmt::format("library.db.v41-{}.backup", i), 41);
    EXPECT_EQ(upgrade_backups_beyond_keep(db, 2).size(), 3u);
    // Only a name in the list is removed.
    auto removed = prune_old_backups(db, 2, std::vector<std::string>{"library.db.v41-2.backup"});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].name, "library.db.v41-2.backup");
    removed = prune_old_backups(db, 2);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].name, "library.db.v41-3.backup");
    EXPECT_EQ(removed[1].name, "library.db.v41-1.backup");
    EXPECT_EQ(list_upgrade_backups(db).size(), 2u);
    // Keep 2 with two: nothing checked, nothing removed. Keep 0 keeps one.
    EXPECT_TRUE(prune_old_backups(db, 2).empty());
    removed = prune_old_backups(db, 0);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].name, "library.db.v41-4.backup");
    EXPECT_TRUE(std::filesystem::exists(dir / "library.db.v41-5.backup"));
}

TEST(UpgradeBackups, ANewestThatFailsItsCheckStopsThePruning) {
    TempDir dir;
    const auto db = dir / "library.db";
    make_database(db, 72);
    make_database(dir / "library.db.v41-1.backup", 41);
    make_database(dir / "library.db.v41-2.backup", 41);
    make_database(dir / "library.db.v41-3.backup", 40);  // says 41, is 40
    std::vector<LogEvent> events;
    auto previous = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    const auto removed = prune_old_backups(db, 1);
    set_store_log_sink(previous);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(list_upgrade_backups(db).size(), 3u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, LogLevel::Warn);
    EXPECT_EQ(events[0].target, "vz_store::backups");
    EXPECT_EQ(events[0].message, "older backups kept: the newest could not be checked");
    EXPECT_EQ(events[0].field("newest"), (dir / "library.db.v41-3.backup").string());
    EXPECT_EQ(events[0].field("why"), "it is at schema 40, not 41 as its name says");
}

}  // namespace
}  // namespace vz::store

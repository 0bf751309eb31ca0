// Backup copies: a checked, self-contained file without the access data,
// mode 0600, made through a temporary file, seven kept in the folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "vz-store/backup.h"
#include "vz-store/backups.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::read_file_bytes;
using testing::run_command;
using testing::TempDir;
using testing::TestLibrary;

constexpr std::int64_t kNow = 1'700'000'000'000;  // vinzel-20231114-221320.backup

std::string sql(const std::filesystem::path& db, std::string_view statement) {
    return run_command(fmt::format("sqlite3 '{}' \"{}\"", db.string(), statement));
}

void fill_access_data(Db& db) {
    auto r = execute_batch(
        db,
        "INSERT INTO settings (key, value) VALUES ('access.token', 'SECRET-ACCESS-SETTING'),"
        " ('access.restored_at', '5'), ('playback.crossfade', 'keep-me'), ('ACCESS.upper', 'x');"
        "INSERT INTO invites (uid, made_by_user, made_at, expires_at, name) VALUES"
        " ('SECRET-INVITE-UID-0123456789abcd', (SELECT id FROM users WHERE kind = 'owner'), 1, 2,"
        " 'SECRET-INVITE-NAME');"
        "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at) VALUES"
        " ((SELECT id FROM invites), 'SECRET-ARRIVAL-KEY', 'c', 'SECRET-WAIT-HASH', 3);"
        "INSERT INTO device_asks (device_id, what, detail, asked_at) VALUES"
        " ((SELECT id FROM devices WHERE kind = 'window'), 'lock', 'SECRET-ASK-DETAIL', 4);"
        "INSERT INTO listeners (device_id, user_id, at, last) VALUES"
        " ((SELECT id FROM devices WHERE kind = 'window'), (SELECT id FROM users WHERE kind = "
        "'owner'), 5, 6);");
    ASSERT_TRUE(r) << r.error().text();
}

TEST(Backup, ACopyIsCheckedSelfContainedPrivateAndWithoutTheAccessData) {
    TestLibrary lib;
    fill_access_data(lib.db());
    TempDir backups;
    const auto folder = backups / "nested" / "folder";
    auto made = make_backup(lib.db(), folder, kNow);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(*made, folder / "vinzel-20231114-221320.backup");

    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One file: no journal or WAL companions, nothing temporary left.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"vinzel-20231114-221320.backup"});

    EXPECT_EQ(sql(*made, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(sql(*made, "PRAGMA foreign_key_check;"), "");
    EXPECT_EQ(sql(*made, "PRAGMA journal_mode;"), "delete\n");
    EXPECT_EQ(sql(*made, "PRAGMA user_version;"), "72\n");
    EXPECT_EQ(sql(*made,
                  "SELECT (SELECT count(*) FROM invites) + (SELECT count(*) FROM "
                  "invite_arrivals) + (SELECT count(*) FROM device_asks) + (SELECT "
                  "count(*) FROM listeners);"),
              "0\n");
    EXPECT_EQ(sql(*made,
                  "SELECT key || '=' || value FROM settings WHERE key IN "
                  "('access.token', 'access.restored_at', 'playback.crossfade', "
                  "'ACCESS.upper') ORDER BY key;"),
              "ACCESS.upper=x\nplayback.crossfade=keep-me\n");
    EXPECT_EQ(sql(*made, "SELECT count(*) FROM devices WHERE kind = 'window';"), "1\n");

    // No trace of a removed value anywhere in the file's bytes.
    const std::string bytes = read_file_bytes(*made);
    for (const char* secret : {"SECRET-ACCESS-SETTING", "SECRET-INVITE-UID", "SECRET-INVITE-NAME",
                               "SECRET-ARRIVAL-KEY", "SECRET-WAIT-HASH", "SECRET-ASK-DETAIL"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    // The library itself is unchanged.
    auto kept = query_one(lib.db(), "SELECT count(*) FROM invites", {}, first_i64);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 1);
    auto mode = query_one(lib.db(), "PRAGMA journal_mode", {}, first_text);
    EXPECT_EQ(*mode, "wal");
}

TEST(Backup, TheSameSecondReplacesTheEarlierCopy) {
    TestLibrary lib;
    TempDir folder;
    auto first = make_backup(lib.db(), folder.path(), kNow);
    ASSERT_TRUE(first);
    ASSERT_TRUE(
        execute_batch(lib.db(), "INSERT INTO settings (key, value) VALUES ('later', '1');"));
    auto second = make_backup(lib.db(), folder.path(), kNow + 999);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(list_backups_in_folder(folder.path()).size(), 1u);
    EXPECT_EQ(sql(*second, "SELECT value FROM settings WHERE key = 'later';"), "1\n");
}

TEST(Backup, TheFolderKeepsTheNewestSeven) {
    TestLibrary lib;
    TempDir folder;
    // Nine older backups, one day apart, and a newer stray one.
    for (int day = 1; day <= 9; ++day) {
        std::ofstream(folder / backup_file_name(kNow - day * 86'400'000)) << "old";
    }
    auto made = make_backup(lib.db(), folder.path(), kNow);
    ASSERT_TRUE(made);
    const auto left = list_backups_in_folder(folder.path());
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left[0].path, *made);
    EXPECT_EQ(left[6].name, backup_file_name(kNow - 6 * 86'400'000));
}

TEST(Backup, TheNewCopyIsKeptEvenWhenSevenNewerOnesExist) {
    TestLibrary lib;
    TempDir folder;
    for (int day = 1; day <= 8; ++day) {
        std::ofstream(folder / backup_file_name(kNow + day * 86'400'000)) << "future";
    }
    auto made = make_backup(lib.db(), folder.path(), kNow);
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::filesystem::exists(*made));
    EXPECT_EQ(list_backups_in_folder(folder.path()).size(), 8u);
}

TEST(Backup, AStaleTemporaryFileOfTheSameNameIsReplacedOthersAreLeft) {
    TestLibrary lib;
    TempDir folder;
    std::ofstream(folder / fmt::format(".vinzel-{}.tmp", kNow)) << "stale";
    std::ofstream(folder / ".vinzel-123.tmp") << "other";
    auto made = make_backup(lib.db(), folder.path(), kNow);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_FALSE(std::filesystem::exists(folder / fmt::format(".vinzel-{}.tmp", kNow)));
    EXPECT_TRUE(std::filesystem::exists(folder / ".vinzel-123.tmp"));
}

TEST(Backup, BackupsMadeAtOnceInTheSameMillisecondDoNotSpoilEachOther) {
    TestLibrary lib;
    TempDir folder;
    constexpr int kThreads = 4;
    std::vector<std::optional<StoreResult<std::filesystem::path>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto db = lib.share();
            results[static_cast<std::size_t>(i)] = make_backup(db, folder.path(), kNow);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r->has_value()) << r->error().text();
        EXPECT_EQ(**r, folder / "vinzel-20231114-221320.backup");
    }
    EXPECT_EQ(sql(folder / "vinzel-20231114-221320.backup", "PRAGMA integrity_check;"), "ok\n");
    EXPECT_FALSE(std::filesystem::exists(folder / fmt::format(".vinzel-{}.tmp", kNow)));
}

TEST(Backup, AFolderThatCannotBeMadeIsAnIoError) {
    TestLibrary lib;
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    auto made = make_backup(lib.db(), dir / "file" / "backups", kNow);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), StoreErrorKind::Io);
    EXPECT_EQ(made.error().text(),
              (dir / "file" / "backups").string() + ": Not a directory (os error 20)");
}

TEST(Backup, AFailingCopyLeavesNoTemporaryFileBehind) {
    TestLibrary lib;
    TempDir folder;
    // The stripping fails on a library without the access tables.
    ASSERT_TRUE(execute_batch(lib.db(), "DROP TABLE device_asks;"));
    auto made = make_backup(lib.db(), folder.path(), kNow);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "no such table: device_asks");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace vz::store

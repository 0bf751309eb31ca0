// Upgrades: libraries made at earlier schema versions, with rows in them, are
// carried to version 72 by the remaining scripts, and each ends with exactly
// the reference schema and the rows the scripts promise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "schema_support.h"
#include "vz-store/library.h"
#include "vz-store/migrations.h"

namespace vz::store::schema_test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<Row>;

long long now_s() {
    return static_cast<long long>(std::time(nullptr));
}

// A library made at `version`, holding the rows `fixture` inserts then.
void build_at(RawDb& db, int version, std::string_view fixture) {
    apply_scripts(db, 0, version);
    db.exec("PRAGMA foreign_keys = ON");
    db.exec(fixture);
}

void finish_upgrade(RawDb& db, int from) {
    apply_scripts(db, from, kCurrentSchemaVersion);
    EXPECT_EQ(db.number("PRAGMA user_version"), kCurrentSchemaVersion);
    EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
    RawDb ref;
    load_reference(ref);
    auto want = schema_dump(ref);
    auto got = schema_dump(db);
    EXPECT_EQ(got, want) << dump_difference(want, got);
}

// A time an upgrade wrote: whole seconds times 1000, between the two clocks
// read around it.
void expect_upgrade_time(const std::string& value, long long before_s, long long after_s) {
    ASSERT_NE(value, "NULL");
    auto ms = std::stoll(value);
    EXPECT_EQ(ms % 1000, 0) << ms;
    EXPECT_GE(ms, before_s * 1000);
    EXPECT_LE(ms, after_s * 1000);
}

// ---- Script 5: review items of loose tracks ----

TEST(Migration, ReviewItemsKeepEveryRowWhenRebuiltForLooseTracks) {
    RawDb db;
    build_at(db, 4, R"sql(
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (1, 'reconcile', 'completed', '{}', 0, 0);
INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, 1, 1, 0);
INSERT INTO recon_groups (id, run_id, key, album, various) VALUES (4, 1, 'g', 'Album', 0);
INSERT INTO review_sessions (id, run_id, created_at) VALUES (1, 1, 0);
INSERT INTO review_items (id, session_id, ord, kind, subject, group_id, medium, position, proposal, reopened)
  VALUES (10, 1, 0, 'album', 'g', 4, NULL, NULL, 'mbid-1', NULL),
         (11, 1, 1, 'versions', 'g/1/2', 4, 1, 2, NULL, 'changed');
INSERT INTO decisions (id, at, kind, subject, action, value, item_id) VALUES (1, 5, 'album', 'g', 'accept', 'mbid-1', 10);
)sql");
    finish_upgrade(db, 4);
    EXPECT_EQ(
        db.rows("SELECT id, session_id, ord, kind, subject, group_id, file_id, content_id, "
                "medium, position, proposal, reopened FROM review_items ORDER BY id"),
        (Rows{{"10", "1", "0", "album", "g", "4", "NULL", "NULL", "NULL", "NULL", "mbid-1", "NULL"},
              {"11", "1", "1", "versions", "g/1/2", "4", "NULL", "NULL", "1", "2", "NULL",
               "changed"}}));
    EXPECT_EQ(db.rows("SELECT id, item_id, actor, batch FROM decisions"),
              (Rows{{"1", "10", "user", "NULL"}}));
    // The reference from decisions still reaches the rebuilt table.
    db.exec("DELETE FROM review_items WHERE id = 10");
    EXPECT_EQ(db.one("SELECT item_id FROM decisions"), "NULL");
}

// ---- Script 15: readings no quality job took ----

TEST(Migration, QualityReadingsThatNoQualityJobMeasuredAreForgotten) {
    RawDb db;
    build_at(db, 14, R"sql(
INSERT INTO contents (id, size) VALUES (1, 1), (2, 1), (3, 1), (4, 1), (5, 1);
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (1, 'quality', 'completed', '{}', 0, 0);
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (2, 'import', 'completed', '{}', 0, 0);
INSERT INTO job_stages (job_id, ord, name) VALUES (1, 0, 'measure'), (1, 1, 'other'), (2, 0, 'measure');
INSERT INTO job_items (job_id, stage, key, state) VALUES
  (1, 'measure', 1, 'done'),     -- measured by the quality job: kept
  (1, 'measure', 2, 'failed'),   -- not done
  (1, 'other', 3, 'done'),       -- another stage
  (2, 'measure', 4, 'done');     -- another kind of job
INSERT INTO quality (content_id, version, measured_at) VALUES (1, 1, 0), (2, 1, 0), (3, 1, 0), (4, 1, 0), (5, 1, 0);
)sql");
    finish_upgrade(db, 14);
    EXPECT_EQ(db.rows("SELECT content_id FROM quality"), (Rows{{"1"}}));
}

// ---- Script 34: the first person and device, and device settings ----

TEST(Migration, DeviceSettingsMoveToTheLibrarysOwnComputer) {
    RawDb db;
    build_at(db, 33, R"sql(
INSERT INTO settings (key, value) VALUES
  ('window.width', '800'), ('window.theme.dark', '1'), ('device.profile', 'quiet'),
  ('playback.latency', '40'), ('playback.idle_close_s', '30'), ('playback.mpris', '1'),
  ('playback.leveling', 'album'), ('playback.leveling.target', '-18'),
  ('playback.mpris.extra', 'x'), ('Window.width', '1'), ('windows', '2'),
  ('library.id', 'abc'), ('storage.backups.keep', '3');
)sql");
    auto before = now_s();
    finish_upgrade(db, 33);
    auto after = now_s();
    EXPECT_EQ(db.rows("SELECT key, value FROM settings ORDER BY key"),
              (Rows{{"Window.width", "1"},
                    {"library.id", "abc"},
                    {"playback.mpris.extra", "x"},
                    {"storage.backups.keep", "3"},
                    {"windows", "2"}}));
    EXPECT_EQ(db.rows("SELECT device_id, key, value FROM device_settings ORDER BY key"),
              (Rows{{"1", "device.profile", "quiet"},
                    {"1", "playback.idle_close_s", "30"},
                    {"1", "playback.latency", "40"},
                    {"1", "playback.leveling", "album"},
                    {"1", "playback.leveling.target", "-18"},
                    {"1", "playback.mpris", "1"},
                    {"1", "window.theme.dark", "1"},
                    {"1", "window.width", "800"}}));
    EXPECT_EQ(db.one("SELECT kind FROM devices WHERE id = 1"), "window");
    expect_upgrade_time(db.one("SELECT created_at FROM users"), before, after);
    expect_upgrade_time(db.one("SELECT created_at FROM devices"), before, after);
    expect_upgrade_time(db.one("SELECT created_at FROM views"), before, after);
}

// ---- Script 48: kept Great 78 sides ----

TEST(Migration, KeptSidesFromVersion47GetTheirKindAndAreDecided) {
    RawDb db;
    build_at(db, 47, R"sql(
INSERT INTO great78_kept (side, item, title, path, md5, bytes, bits, rate, source_id, rel_path,
                          kept_ms, checked_seq, missing_seq, withdrawn_seq) VALUES
  ('item1:1', 'item1', 'One', '/m/Great 78/One.FLAC', 'm1', 100, 16, 44100, 3, x'4f6e65', 1000, 5, NULL, NULL),
  ('item1:2', 'item1', 'Two', '/m/Great 78/Two.flac', 'm2', 200, NULL, NULL, NULL, NULL, 2000, 6, 7, NULL),
  ('item2:1', 'item2', 'Three', '/m/Great 78/Three.mp3', NULL, 300, NULL, NULL, NULL, NULL, 3000, NULL, NULL, 9),
  ('item3:1', 'item3', 'Four', '/m/Great 78/Four.flac.mp3', 'm4', 400, NULL, NULL, NULL, NULL, 4000, NULL, NULL, NULL),
  ('item4:1', 'item4', 'Five', '/m/Great 78/flac', 'm5', 500, NULL, NULL, NULL, NULL, 5000, NULL, NULL, NULL),
  ('item5:1', 'item5', 'Six', '/m/Great 78/Six.Flac', 'm6', 600, NULL, NULL, NULL, NULL, 6000, NULL, NULL, NULL);
)sql");
    finish_upgrade(db, 47);
    EXPECT_EQ(
        db.rows("SELECT side, item, collection, side_file, title, path, file_name, kind, why, md5, "
                "bytes, bits, rate, source_id, rel_path, kept_by, kept_ms, checked_seq, "
                "missing_seq, withdrawn_seq, offer_kind, decided FROM great78_kept ORDER BY side"),
        (Rows{{"item1:1", "item1", "great78",   "NULL", "One",  "/m/Great 78/One.FLAC",
               "NULL",    "flac",  "NULL",      "m1",   "100",  "16",
               "44100",   "3",     "x'4f6e65'", "NULL", "1000", "5",
               "NULL",    "NULL",  "NULL",      "1"},
              {"item1:2", "item1", "great78", "NULL", "Two",  "/m/Great 78/Two.flac",
               "NULL",    "flac",  "NULL",    "m2",   "200",  "NULL",
               "NULL",    "NULL",  "NULL",    "NULL", "2000", "6",
               "7",       "NULL",  "NULL",    "1"},
              {"item2:1", "item2", "great78", "NULL", "Three", "/m/Great 78/Three.mp3",
               "NULL",    "mp3",   "NULL",    "NULL", "300",   "NULL",
               "NULL",    "NULL",  "NULL",    "NULL", "3000",  "NULL",
               "NULL",    "9",     "NULL",    "1"},
              {"item3:1", "item3", "great78", "NULL", "Four", "/m/Great 78/Four.flac.mp3",
               "NULL",    "mp3",   "NULL",    "m4",   "400",  "NULL",
               "NULL",    "NULL",  "NULL",    "NULL", "4000", "NULL",
               "NULL",    "NULL",  "NULL",    "1"},
              {"item4:1", "item4", "great78", "NULL", "Five", "/m/Great 78/flac",
               "NULL",    "mp3",   "NULL",    "m5",   "500",  "NULL",
               "NULL",    "NULL",  "NULL",    "NULL", "5000", "NULL",
               "NULL",    "NULL",  "NULL",    "1"},
              {"item5:1", "item5", "great78", "NULL", "Six",  "/m/Great 78/Six.Flac",
               "NULL",    "flac",  "NULL",    "m6",   "600",  "NULL",
               "NULL",    "NULL",  "NULL",    "NULL", "6000", "NULL",
               "NULL",    "NULL",  "NULL",    "1"}}));
    // Every carried row has an id of its own, and earlier copies can name it.
    EXPECT_EQ(db.number("SELECT count(DISTINCT id) FROM great78_kept"), 6);
    db.exec(
        "INSERT INTO great78_earlier (kept_id, path, bytes, kept_ms) "
        "SELECT id, '/m/old.mp3', 1, 0 FROM great78_kept WHERE side = 'item1:1'");
    // A new side kept since is decided 0 unless it says so.
    db.exec(
        "INSERT INTO great78_kept (item, side_file, side, title, path, bytes, kept_ms) "
        "VALUES ('item9', 'a.mp3', 'item9:1', 'x', '/p', 1, 0)");
    EXPECT_EQ(db.one("SELECT decided FROM great78_kept WHERE item = 'item9'"), "0");
}

// ---- Script 63: the access list, from a library at version 62 ----

// The household-era library these upgrade tests start from: the owner (1) and
// the computer's own device (1) come from the scripts.
constexpr const char* kHouseholdPeople = R"sql(
UPDATE users SET person = 'p-owner', outside = 1, pin_hash = 'ph' WHERE id = 1;
INSERT INTO users (id, uid, name, kind, can_share, can_play_here, can_decide, can_admin,
                   can_download, created_at, removed_at, person, purged_at, outside, pin_hash) VALUES
  (2, 'u2', 'Ann',   'member', 1, 1, 1, 1, 1, 10, NULL, 'p-ann',   NULL, 0, 'h2'),
  (3, 'u3', 'Out',   'member', 0, 0, 0, 0, 0, 10, NULL, 'p-out',   NULL, 1, NULL),
  (4, 'u4', 'Gone',  'member', 0, 0, 0, 1, 0, 10, NULL, 'p-gone',  400,  0, NULL),
  (5, 'u5', 'Guest', 'member', 0, 0, 0, 0, 0, 10, NULL, 'p-guest', NULL, 0, NULL),
  (6, 'u6', 'Was',   'member', 0, 0, 0, 0, 0, 10, NULL, 'p-ended', NULL, 0, NULL),
  (7, 'u7', 'Left',  'member', 0, 0, 0, 0, 0, 10, 500,  NULL,      NULL, 1, NULL),
  (8, 'u8', 'Kid',   'member', 0, 0, 0, 0, 0, 10, NULL, 'p-kid',   NULL, 0, NULL);
INSERT INTO guest_states (person, state, started_at, ends_at) VALUES
  ('p-guest', 'live', 0, NULL), ('p-ended', 'ended', 0, 5);
)sql";

TEST(Migration, PeopleFromVersion62GetTheirLevelsAndTheRemovedAreMarked) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    db.exec(R"sql(
INSERT INTO plays (user_id, started_at, heard_ms, finished, skipped) VALUES (5, 1, 1, 1, 0);
INSERT INTO stars (user_id, kind, key, starred_at) VALUES (3, 'song', 'rec:x', 0);
)sql");
    auto before = now_s();
    finish_upgrade(db, 62);
    auto after = now_s();
    auto people = db.rows(
        "SELECT id, name, kind, level, can_share, can_play_here, can_decide, can_admin, "
        "can_download, can_listen, can_add_devices, sees_family, ends_at, removal_no, "
        "added_by_device, guest FROM users ORDER BY id");
    EXPECT_EQ(people, (Rows{{"1", "", "owner", "owner", "1", "1", "1", "1", "1", "1", "1", "1",
                             "NULL", "0", "NULL", "NULL"},
                            {"2", "Ann", "member", "administrator", "1", "1", "1", "1", "1", "1",
                             "1", "0", "NULL", "0", "NULL", "NULL"},
                            {"3", "Out", "member", "listener", "0", "0", "0", "0", "0", "1", "1",
                             "0", "NULL", "0", "NULL", "NULL"},
                            {"4", "Gone", "member", "administrator", "0", "0", "0", "1", "0", "1",
                             "1", "0", "NULL", "0", "NULL", "NULL"},
                            {"5", "Guest", "member", "listener", "0", "0", "0", "0", "0", "1", "1",
                             "0", "NULL", "0", "NULL", "NULL"},
                            {"6", "Was", "member", "listener", "0", "0", "0", "0", "0", "1", "1",
                             "0", "NULL", "0", "NULL", "NULL"},
                            {"7", "Left", "member", "listener", "0", "0", "0", "0", "0", "1", "1",
                             "0", "NULL", "0", "NULL", "NULL"},
                            {"8", "Kid", "member", "listener", "0", "0", "0", "0", "0", "1", "1",
                             "0", "NULL", "0", "NULL", "NULL"}}));
    // The owner stays whatever the old marks say; the outside person, the set
    // aside one and the live guest are removed now; the one removed before
    // keeps their time; an ended guest and the others stay.
    EXPECT_EQ(db.one("SELECT removed_at FROM users WHERE id = 1"), "NULL");
    for (int id : {3, 4, 5}) {
        SCOPED_TRACE(id);
        expect_upgrade_time(db.one(fmt::format("SELECT removed_at FROM users WHERE id = {}", id)),
                            before, after);
    }
    EXPECT_EQ(db.one("SELECT removed_at FROM users WHERE id = 7"), "500");
    for (int id : {2, 6, 8}) {
        EXPECT_EQ(db.one(fmt::format("SELECT removed_at FROM users WHERE id = {}", id)), "NULL")
            << id;
    }
    // Their listening stays.
    EXPECT_EQ(db.number("SELECT count(*) FROM plays WHERE user_id = 5"), 1);
    EXPECT_EQ(db.number("SELECT count(*) FROM stars WHERE user_id = 3"), 1);
    // The owner's grant on Everything from script 34 is still there.
    EXPECT_EQ(db.rows("SELECT user_id, view_id, listen, download FROM grants"),
              (Rows{{"1", "1", "1", "1"}}));
}

TEST(Migration, DevicesFromVersion62KeepTheirIdsAndTakeTheirNewKinds) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    db.exec(R"sql(
UPDATE devices SET label = 'Desk', last_seen_at = 11 WHERE id = 1;
INSERT INTO devices (id, uid, user_id, kind, label, secret_hash, created_at, last_seen_at,
                     revoked_at, endpoint, shared, allowed) VALUES
  (2, 'd2', 1, 'page', 'Browser', NULL, 20, 21, NULL, NULL, 0, NULL),
  (3, 'd3', 2, 'key', 'Phone', 'sh3', 30, 31, NULL, 'ABCDEF', 0, NULL),
  (4, 'd4', 2, 'key', 'TV', 'sh4', 40, 41, NULL, 'CaFe', 1, '["p-ann"]'),
  (5, 'd5', 8, 'key', 'Old', 'sh5', 50, NULL, 700, 'F00D', 0, NULL),
  (6, 'd6', 3, 'outside', 'Visitor', NULL, 60, NULL, NULL, 'BEEF', 0, NULL),
  (7, 'd7', 5, 'key', 'Guest phone', NULL, 70, NULL, NULL, NULL, 0, NULL);
INSERT INTO plays (id, user_id, device_id, started_at, heard_ms, finished, skipped) VALUES
  (1, 2, 3, 0, 0, 0, 0), (2, 2, 4, 0, 0, 0, 0), (3, 3, 6, 0, 0, 0, 0), (4, 1, 1, 0, 0, 0, 0);
INSERT INTO device_settings (device_id, key, value) VALUES (1, 'window.width', '900');
)sql");
    auto before = now_s();
    finish_upgrade(db, 62);
    auto after = now_s();
    // The window's uid and creation time are script 34's, checked elsewhere.
    EXPECT_EQ(db.rows("SELECT id, CASE id WHEN 1 THEN '-' ELSE uid END, user_id, kind, key, label, "
                      "login_hash, songs, locked, clean_here, added_by_device, "
                      "CASE id WHEN 1 THEN '-' ELSE created_at END, last_seen_at, removed_lost, "
                      "locked_heard, follow FROM devices ORDER BY id"),
              (Rows{{"1", "-", "1", "window", "NULL", "Desk", "NULL", "NULL", "0", "0", "NULL", "-",
                     "11", "0", "0", "NULL"},
                    {"2", "d2", "1", "page", "NULL", "Browser", "NULL", "NULL", "0", "0", "NULL",
                     "20", "21", "0", "0", "NULL"},
                    {"3", "d3", "2", "personal", "abcdef", "Phone", "NULL", "NULL", "0", "0",
                     "NULL", "30", "31", "0", "0", "NULL"},
                    {"4", "d4", "NULL", "shared", "cafe", "TV", "sh4", "play", "0", "0", "NULL",
                     "40", "41", "0", "0", "NULL"},
                    {"5", "d5", "8", "personal", "f00d", "Old", "NULL", "NULL", "0", "0", "NULL",
                     "50", "NULL", "0", "0", "NULL"},
                    {"6", "d6", "3", "personal", "beef", "Visitor", "NULL", "NULL", "0", "0",
                     "NULL", "60", "NULL", "0", "0", "NULL"},
                    {"7", "d7", "5", "personal", "NULL", "Guest phone", "NULL", "NULL", "0", "0",
                     "NULL", "70", "NULL", "0", "0", "NULL"}}));
    // Only the window and the page stay; a device revoked before keeps its time.
    EXPECT_EQ(db.one("SELECT removed_at FROM devices WHERE id = 1"), "NULL");
    EXPECT_EQ(db.one("SELECT removed_at FROM devices WHERE id = 2"), "NULL");
    EXPECT_EQ(db.one("SELECT removed_at FROM devices WHERE id = 5"), "700");
    for (int id : {3, 4, 6, 7}) {
        SCOPED_TRACE(id);
        expect_upgrade_time(db.one(fmt::format("SELECT removed_at FROM devices WHERE id = {}", id)),
                            before, after);
    }
    EXPECT_EQ(db.rows("SELECT id, device_id FROM plays ORDER BY id"),
              (Rows{{"1", "3"}, {"2", "4"}, {"3", "6"}, {"4", "1"}}));
    EXPECT_EQ(db.rows("SELECT device_id, key, value FROM device_settings"),
              (Rows{{"1", "window.width", "900"}}));
    EXPECT_EQ(db.number("SELECT count(*) FROM pick_list"), 0);
    EXPECT_EQ(db.number("SELECT count(*) FROM listeners"), 0);
}

TEST(Migration, PagesAndDevicesOfRemovedPeopleAfterTheUpgrade) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    // Two live pages (the earlier device form allowed that), one revoked page,
    // a page of the live guest, and a page whose endpoint an older live row
    // holds.
    db.exec(R"sql(
INSERT INTO devices (id, uid, user_id, kind, created_at, revoked_at, endpoint) VALUES
  (2, 'd2', 1, 'page', 20, 200, NULL),
  (3, 'd3', 5, 'page', 30, NULL, NULL),
  (4, 'd4', 1, 'page', 40, NULL, NULL),
  (5, 'd5', 2, 'key', 50, NULL, 'AB'),
  (6, 'd6', 1, 'page', 60, NULL, 'ab');
)sql");
    auto before = now_s();
    finish_upgrade(db, 62);
    auto after = now_s();
    EXPECT_EQ(db.rows("SELECT id, kind, user_id FROM devices ORDER BY id"),
              (Rows{{"1", "window", "1"},
                    {"2", "personal", "1"},
                    {"3", "page", "5"},
                    {"4", "personal", "1"},
                    {"5", "personal", "2"},
                    {"6", "personal", "1"}}));
    EXPECT_EQ(db.one("SELECT removed_at FROM devices WHERE id = 1"), "NULL");
    EXPECT_EQ(db.one("SELECT removed_at FROM devices WHERE id = 2"), "200");
    // The first live page stays a page, and is removed with its removed person.
    for (int id : {3, 4, 5, 6}) {
        SCOPED_TRACE(id);
        expect_upgrade_time(db.one(fmt::format("SELECT removed_at FROM devices WHERE id = {}", id)),
                            before, after);
    }
    EXPECT_EQ(db.number("SELECT count(*) FROM devices WHERE removed_at IS NULL AND user_id IN "
                        "(SELECT id FROM users WHERE removed_at IS NOT NULL)"),
              0);
}

TEST(Migration, AppPasswordsLoseTheirSecretsAndAllStopWorking) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    db.exec(R"sql(
INSERT INTO app_passwords (id, user_id, label, sealed, digest, created_at, last_used_at, revoked_at) VALUES
  (1, 2, 'Phone app', x'00', 'dg1', 100, 150, NULL),
  (2, 2, 'Old app', x'01', 'dg2', 200, NULL, 777);
)sql");
    auto before = now_s();
    finish_upgrade(db, 62);
    auto after = now_s();
    EXPECT_EQ(db.rows("SELECT id, user_id, label, created_at, last_used_at FROM app_passwords "
                      "ORDER BY id"),
              (Rows{{"1", "2", "Phone app", "100", "150"}, {"2", "2", "Old app", "200", "NULL"}}));
    expect_upgrade_time(db.one("SELECT revoked_at FROM app_passwords WHERE id = 1"), before, after);
    EXPECT_EQ(db.one("SELECT revoked_at FROM app_passwords WHERE id = 2"), "777");
}

TEST(Migration, KeepsLoseTheirHouseholdColumnsAndKeepTheRest) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    db.exec(R"sql(
INSERT INTO great78_keeps (id, side, item, side_file, title, file_name, kind, why, size, md5, url,
                           by_user, by_device, by_person, by_proof, by_pinned, by_pins, state,
                           reason, tries, done_bytes, queued_ms, updated_ms) VALUES
  (1, 'i:1', 'i', 'a.mp3', 'A', 'a.flac', 'flac', 'better', 9, 'm', 'https://x/a.flac', 2, 1,
   'p-ann', 'proof', 1, 'pins', 'waiting', NULL, 2, 5, 10, 11);
)sql");
    finish_upgrade(db, 62);
    EXPECT_EQ(db.rows("SELECT * FROM great78_keeps"),
              (Rows{{"1",      "great78", "i:1",     "i",    "a.mp3", "A",
                     "a.flac", "flac",    "better",  "9",    "m",     "https://x/a.flac",
                     "2",      "1",       "waiting", "NULL", "2",     "5",
                     "10",     "11"}}));
}

TEST(Migration, NothingOfTheHouseholdGuestsOrFirstOutboxIsCarriedOver) {
    RawDb db;
    build_at(db, 62, kHouseholdPeople);
    db.exec(R"sql(
INSERT INTO devices (id, uid, user_id, kind, created_at, endpoint, allowed, shared)
  VALUES (2, 'd2', 2, 'key', 0, 'AA', '["p-ann"]', 1);
INSERT INTO household (id, name, created_at) VALUES (1, 'Home', 0);
INSERT INTO household_records (kind, body, at) VALUES ('join', '{}', 0);
INSERT INTO household_invites (uid, made_by, made_at, expires_at) VALUES ('hi', 'p-ann', 0, 1);
INSERT INTO device_pins (device_id, person, pin_hash, set_at) VALUES (2, 'p-ann', 'x', 0);
INSERT INTO listeners (device_id, person, active_at, pinned, pin_count) VALUES (2, 'p-ann', 0, 1, 2);
INSERT INTO auth_secrets (name, secret, created_at) VALUES ('pin-key', x'00', 0);
INSERT INTO outside_lineages (id, founded_at) VALUES ('L1', 0);
INSERT INTO outside_people (person, lineage, user_id) VALUES ('p-out', 'L1', 3);
INSERT INTO outside_keys (key, lineage, person) VALUES ('k1', 'L1', 'p-out');
INSERT INTO outbox_devices (device, person, user, epoch) VALUES (2, 'p-ann', 2, 'e1');
INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (2, 2, 'c1', 1, 0, '{}');
INSERT INTO outbox_map (device, user, id, local, uid) VALUES (2, 2, 'c1', 'l1', 'u1');
INSERT INTO outbox_online (device, user, id, at, answer, made) VALUES (2, 2, 'e1', 0, '{}', 0);
INSERT INTO kept_epochs (library, epoch, as_user, as_person, in_household) VALUES ('L', 'e', 2, 'p', 'h');
INSERT INTO kept_changes (library, seq, id, kind, params, made_ms, kept_at) VALUES ('L', 1, 'c', 'k', '{}', 0, 0);
INSERT INTO kept_dropped (library, at, kind, words, uid) VALUES ('L', 0, 'k', 'w', 'pl');
)sql");
    // The scripts of that time count answers and skip ended guests' writes.
    EXPECT_EQ(db.rows("SELECT key, n FROM outbox_tally ORDER BY key"),
              (Rows{{"all", "1"}, {"d:2", "1"}, {"u:2", "1"}}));
    EXPECT_EQ(db.one("SELECT gone FROM kept_dropped"), "0");
    db.exec("INSERT INTO stars (user_id, kind, key, starred_at) VALUES (6, 'song', 'rec:a', 0)");
    EXPECT_EQ(db.number("SELECT count(*) FROM stars"), 0);
    EXPECT_EQ(db.number("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 29);

    finish_upgrade(db, 62);

    for (const char* table : {"outbox_devices", "outbox_applied", "outbox_map", "outbox_tally",
                              "outbox_online", "kept_epochs", "kept_changes", "kept_dropped",
                              "listeners", "pick_list", "remembered_keys", "invites", "notices"}) {
        EXPECT_EQ(db.number(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
    }
    // Ended guests are ordinary people now: their writes land.
    db.exec("INSERT INTO stars (user_id, kind, key, starred_at) VALUES (6, 'song', 'rec:a', 0)");
    EXPECT_EQ(db.number("SELECT count(*) FROM stars"), 1);
}

// Every table script 63 removes, at the version just before it, holds a row;
// none may survive or stop the upgrade.
TEST(Migration, ScriptsFrom41To62LeaveNoTableBehind) {
    RawDb at62;
    apply_scripts(at62, 0, 62);
    RawDb fresh;
    apply_scripts(fresh, 0, 40);
    std::set<std::string> before;
    for (const auto& r : fresh.rows("SELECT name FROM sqlite_schema WHERE type = 'table'")) {
        before.insert(r[0]);
    }
    std::vector<std::string> interim;
    for (const auto& r : at62.rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY "
                                   "name")) {
        if (!before.count(r[0])) interim.push_back(r[0]);
    }
    // 7 household tables, device_pins, listeners, 18 outside tables, 2 guest
    // tables, 5 outbox and 3 kept tables, and the three great78 tables of 48.
    EXPECT_EQ(interim.size(), 40u);
    apply_scripts(at62, 62, kCurrentSchemaVersion);
    RawDb ref;
    load_reference(ref);
    for (const auto& name : interim) {
        bool in_reference = ref.number(fmt::format(
                                "SELECT count(*) FROM sqlite_schema WHERE name = '{}'", name)) == 1;
        bool in_upgraded = at62.number(fmt::format(
                               "SELECT count(*) FROM sqlite_schema WHERE name = '{}'", name)) == 1;
        EXPECT_EQ(in_upgraded, in_reference) << name;
    }
}

// A library that lived through the household versions, written to at each
// of them: every rebuild and copy of scripts 41 to 62 meets rows, and script
// 63 still carries over what it promises.
TEST(Migration, ALibraryWrittenToAtEveryHouseholdVersionUpgrades) {
    struct Step {
        int version;
        const char* sql;
    };
    const std::vector<Step> steps{
        {40, R"sql(
INSERT INTO users (id, uid, name, kind, created_at) VALUES (2, 'u2', 'Ann', 'member', 0),
                                                          (3, 'u3', 'Visitor', 'member', 0);
INSERT INTO devices (id, uid, user_id, kind, created_at, endpoint) VALUES (2, 'd2', 2, 'key', 0, 'AAAA');
)sql"},
        {41,
         "INSERT INTO household (id, name, created_at) VALUES (1, 'Home', 0);"
         "UPDATE users SET person = 'p-ann' WHERE id = 2;"
         "UPDATE users SET person = 'p-visitor' WHERE id = 3;"},
        {43,
         "INSERT INTO listeners (device_id, person, active_at) VALUES (2, 'p-ann', 0);"
         "INSERT INTO device_pins (device_id, person, pin_hash, set_at) VALUES (2, 'p-ann', 'h', "
         "0);"
         "UPDATE devices SET shared = 1, allowed = '[\"p-ann\"]' WHERE id = 2;"},
        {45, "UPDATE listeners SET pin_count = 3;"},
        {46,
         "INSERT INTO devices (id, uid, user_id, kind, created_at, endpoint) "
         "VALUES (3, 'd3', 3, 'outside', 0, 'BBBB');"
         "INSERT INTO outside_lineages (id, founded_at) VALUES ('L1', 0);"
         "INSERT INTO outside_people (person, lineage, user_id) VALUES ('p-visitor', 'L1', 3);"
         "INSERT INTO outside_keys (key, lineage, person) VALUES ('bbbb', 'L1', 'p-visitor');"
         "INSERT INTO outside_devices (device_id, lineage, person) VALUES (3, 'L1', 'p-visitor');"
         "INSERT INTO outside_shares (lineage, person, maker_user, made_at) VALUES ('L1', "
         "'p-visitor', 2, 0);"
         "INSERT INTO outside_invites (uid, kind, maker_user, made_at, expires_at) "
         "VALUES ('oi', 'share', 2, 0, 1);"},
        {49, "INSERT INTO outside_keys (key, lineage, person) VALUES ('cccc', 'L1', 'p-visitor');"},
        {50, ""},
        {51,
         "INSERT INTO outside_keys (key, lineage, person, live) VALUES ('bbbb', 'L2', 'p-visitor', "
         "0);"},
        {52,
         "INSERT INTO outside_invites (uid, kind, made_at, expires_at, for_person) "
         "VALUES ('oi2', 'device', 0, 1, 'p-visitor');"},
        {54, "INSERT INTO guest_states (person, state, started_at) VALUES ('p-ann', 'ended', 0);"},
        {57,
         "INSERT INTO outbox_devices (device, person, user, epoch) VALUES (2, 'p-ann', 2, 'e');"
         "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (2, 2, "
         "'c1', 1, 0, '{}');"
         "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (3, 3, "
         "'c2', 1, 0, '{}');"},
        {58, "INSERT INTO kept_dropped (library, at, kind, words) VALUES ('L', 0, 'k', 'w');"},
        {59,
         "INSERT INTO outbox_map (device, user, id, local, uid) VALUES (2, 2, 'c1', 'l', 'u');"},
        {60,
         "INSERT INTO kept_dropped (library, at, kind, words, uid) VALUES ('L', 0, 'k', 'w', "
         "'pl');"},
        {62, ""},
    };
    RawDb db;
    int at = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.version);
        ASSERT_NO_THROW(apply_scripts(db, at, step.version));
        at = step.version;
        ASSERT_NO_THROW(db.exec(step.sql));
        if (at == 50) {
            // Script 50 filled the makers' persons and marked the outside person.
            EXPECT_EQ(db.one("SELECT maker_person FROM outside_shares"), "p-ann");
            EXPECT_EQ(db.one("SELECT maker_person FROM outside_invites"), "p-ann");
            EXPECT_EQ(db.rows("SELECT id, outside FROM users ORDER BY id"),
                      (Rows{{"1", "0"}, {"2", "0"}, {"3", "1"}}));
        }
        if (at == 51) {
            EXPECT_TRUE(db.try_exec("INSERT INTO outside_keys (key, lineage, person) "
                                    "VALUES ('cccc', 'L3', 'p-visitor')")
                            .has_value());
        }
        if (at == 59) {
            EXPECT_EQ(db.rows("SELECT key, n FROM outbox_tally ORDER BY key"),
                      (Rows{{"all", "2"}, {"d:2", "1"}, {"d:3", "1"}, {"u:2", "1"}, {"u:3", "1"}}));
        }
        if (at == 60) {
            EXPECT_EQ(db.number("SELECT count(*) FROM outbox_applied"), 2);
            // A second answer of the same change under another person fits now.
            db.exec(
                "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) "
                "VALUES (2, 3, 'c1', 1, 0, '{}')");
            EXPECT_EQ(db.one("SELECT n FROM outbox_tally WHERE key = 'all'"), "3");
        }
    }
    EXPECT_EQ(db.rows("SELECT uid, gone FROM kept_dropped ORDER BY rowid"),
              (Rows{{"NULL", "0"}, {"pl", "1"}}));
    EXPECT_EQ(db.number("SELECT count(*) FROM outbox_map"), 1);

    finish_upgrade(db, 62);
    EXPECT_EQ(db.rows("SELECT id, removed_at IS NOT NULL FROM users ORDER BY id"),
              (Rows{{"1", "0"}, {"2", "0"}, {"3", "1"}}));
    EXPECT_EQ(db.rows("SELECT id, kind, user_id, key, login_hash, songs, removed_at IS NOT NULL "
                      "FROM devices ORDER BY id"),
              (Rows{{"1", "window", "1", "NULL", "NULL", "NULL", "0"},
                    {"2", "shared", "NULL", "aaaa", "NULL", "play", "1"},
                    {"3", "personal", "3", "bbbb", "NULL", "NULL", "1"}}));
}

// ---- Script 69: Follow values ----

TEST(Migration, LivePersonalDevicesFromVersion68GetAFollowValue) {
    RawDb db;
    build_at(db, 68, R"sql(
INSERT INTO users (id, uid, name, kind, created_at) VALUES (2, 'u2', 'Ann', 'member', 0);
INSERT INTO devices (id, uid, user_id, kind, key, created_at, removed_at) VALUES
  (2, 'd2', 1, 'page', NULL, 0, NULL),
  (3, 'd3', 2, 'personal', 'k3', 0, NULL),
  (4, 'd4', 2, 'personal', 'k4', 0, NULL),
  (5, 'd5', 2, 'personal', 'k5', 0, 99),
  (6, 'd6', NULL, 'shared', 'k6', 0, NULL);
)sql");
    finish_upgrade(db, 68);
    EXPECT_EQ(db.rows("SELECT id, length(follow), typeof(follow) FROM devices ORDER BY id"),
              (Rows{{"1", "NULL", "null"},
                    {"2", "NULL", "null"},
                    {"3", "32", "blob"},
                    {"4", "32", "blob"},
                    {"5", "NULL", "null"},
                    {"6", "NULL", "null"}}));
    EXPECT_NE(db.one("SELECT follow FROM devices WHERE id = 3"),
              db.one("SELECT follow FROM devices WHERE id = 4"));
    EXPECT_EQ(db.rows("SELECT DISTINCT locked_heard FROM devices"), (Rows{{"0"}}));
}

// ---- Later columns on rows made earlier ----

TEST(Migration, InvitesAndKeptListsFromVersion65TakeTheDefaultsOfTheirNewColumns) {
    RawDb db;
    build_at(db, 65, R"sql(
INSERT INTO invites (id, uid, made_by_user, made_at, expires_at) VALUES (1, 'i1', 1, 10, 20);
)sql");
    apply_scripts(db, 65, 71);
    db.exec(
        "INSERT INTO kept_libraries (library) VALUES ('L');"
        "INSERT INTO kept_lists (library, kind, ref, added_at) VALUES ('L', 'songs', '', 0)");
    finish_upgrade(db, 71);
    EXPECT_EQ(db.rows("SELECT kind, for_user, max_allows, allows, life_ms, end_cap, shown_at, "
                      "shown_by_user, shown_by_device, name, explicit, can_download FROM invites"),
              (Rows{{"single", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "",
                     "allowed", "1"}}));
    EXPECT_EQ(db.one("SELECT stopped FROM kept_lists"), "0");
}

// ---- Through the store's own opening ----

TEST(Migration, TheStoresOpeningBuildsTheReferenceSchema) {
    auto opened = open_library_in_memory();
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    RawDb copy;
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", opened->handle(), "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
    RawDb ref;
    load_reference(ref);
    auto want = schema_dump(ref);
    auto got = schema_dump(copy);
    EXPECT_EQ(got, want) << dump_difference(want, got);
    EXPECT_EQ(copy.number("PRAGMA user_version"), kCurrentSchemaVersion);
}

TEST(Migration, TheStoresOpeningUpgradesALibraryFromVersion62) {
    std::string templ = (fs::temp_directory_path() / "vz-migration-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    fs::path dir = templ;
    auto path = dir / "library.db";
    {
        RawDb db(path.string());
        build_at(db, 62, kHouseholdPeople);
        db.exec(
            "INSERT INTO devices (id, uid, user_id, kind, created_at, endpoint, shared, "
            "secret_hash) VALUES (2, 'd2', 2, 'key', 0, 'ABCD', 1, 'sh')");
    }
    {
        auto opened = lock_and_open_library(path);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(user_version(*opened).value_or(0), 72u);
    }
    RawDb db(path.string());
    EXPECT_EQ(db.rows("SELECT id, kind, user_id, key, login_hash, songs FROM devices ORDER BY id"),
              (Rows{{"1", "window", "1", "NULL", "NULL", "NULL"},
                    {"2", "shared", "NULL", "abcd", "sh", "play"}}));
    EXPECT_EQ(db.rows("SELECT id FROM users WHERE removed_at IS NOT NULL ORDER BY id"),
              (Rows{{"3"}, {"4"}, {"5"}, {"7"}}));
    RawDb ref;
    load_reference(ref);
    auto want = schema_dump(ref);
    auto got = schema_dump(db);
    EXPECT_EQ(got, want) << dump_difference(want, got);
    bool backup_at_62 = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("library.db.v62-", 0) == 0) backup_at_62 = true;
    }
    EXPECT_TRUE(backup_at_62);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vz::store::schema_test

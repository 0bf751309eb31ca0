// The library schema: a new database built through every migration script is
// the schema written out in tests/data/schema-72.sql, and its constraints,
// cascades and seed rows behave as the library relies on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "schema_support.h"
#include "vz-store/migrations.h"

namespace vz::store::schema_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> reference_dump() {
    RawDb ref;
    load_reference(ref);
    return schema_dump(ref);
}

std::vector<std::string> migrated_dump() {
    RawDb db;
    apply_scripts(db, 0, kCurrentSchemaVersion);
    return schema_dump(db);
}

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "vz-schema-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Command {
    int status;
    std::string output;
};

Command run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

TEST(Schema, NewDatabaseThroughEveryScriptIsTheReferenceSchema) {
    auto want = reference_dump();
    auto got = migrated_dump();
    EXPECT_EQ(got, want) << dump_difference(want, got);
}

TEST(Schema, NewDatabaseEndsAtVersion72WithTheCountedObjects) {
    RawDb db;
    apply_scripts(db, 0, kCurrentSchemaVersion);
    EXPECT_EQ(db.number("PRAGMA user_version"), 72);
    EXPECT_EQ(db.number("SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
              100);
    EXPECT_EQ(db.number("SELECT count(*) FROM sqlite_schema WHERE type = 'index' "
                        "AND sql IS NOT NULL"),
              48);
    auto triggers = db.rows(
        "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger' "
        "ORDER BY name");
    std::vector<Row> want{
        {"outbox_device_gone", "devices"},      {"outbox_device_rebound", "devices"},
        {"outbox_device_removed", "devices"},   {"outbox_online_out", "outbox_online"},
        {"outbox_tally_empty", "outbox_tally"}, {"outbox_tally_in", "outbox_applied"},
        {"outbox_tally_out", "outbox_applied"}, {"outbox_user_removed", "users"}};
    EXPECT_EQ(triggers, want);
    EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
}

TEST(Schema, ReferenceFileHoldsTheSameCounts) {
    RawDb ref;
    load_reference(ref);
    EXPECT_EQ(ref.number("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 100);
    EXPECT_EQ(ref.number("SELECT count(*) FROM sqlite_schema WHERE type = 'index' "
                         "AND sql IS NOT NULL"),
              48);
    EXPECT_EQ(ref.number("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 8);
}

// sqldiff (Debian's sqlite3-tools) compares the two databases' tables on its
// own: column names, their order and the primary keys.
TEST(Schema, SqldiffSeesNoDifferenceFromTheReference) {
    TempDir dir;
    auto migrated = dir.path() / "migrated.db";
    auto reference = dir.path() / "reference.db";
    {
        RawDb db(migrated.string());
        apply_scripts(db, 0, kCurrentSchemaVersion);
    }
    {
        RawDb db(reference.string());
        load_reference(db);
    }
    auto same = run("sqldiff --schema " + quoted(reference) + " " + quoted(migrated));
    ASSERT_EQ(same.status, 0) << same.output;
    EXPECT_EQ(same.output, "");

    // The tool does see a difference of the kind it judges.
    {
        RawDb db(reference.string());
        db.exec("ALTER TABLE kept_lists DROP COLUMN stopped");
    }
    auto differ = run("sqldiff --schema " + quoted(reference) + " " + quoted(migrated));
    ASSERT_EQ(differ.status, 0) << differ.output;
    EXPECT_NE(differ.output.find("kept_lists"), std::string::npos) << differ.output;
}

// The comparison above is only as good as the dump: each of these changes to
// the reference must show in it.
TEST(Schema, DumpTellsEveryKindOfSchemaDifference) {
    struct Case {
        const char* what;
        std::string from;
        std::string to;
    };
    const std::vector<Case> cases{
        {"a default", "health TEXT NOT NULL DEFAULT 'ok'", "health TEXT NOT NULL DEFAULT 'OK'"},
        {"a CHECK", "rating BETWEEN 1 AND 5", "rating BETWEEN 1 AND 6"},
        {"a CHECK of an added column", "guest IN (0, 1)", "guest IN (0, 1, 2)"},
        {"a delete action", "REFERENCES review_items(id) ON DELETE SET NULL",
         "REFERENCES review_items(id) ON DELETE CASCADE"},
        {"a missing delete action", "REFERENCES jobs(id) ON DELETE CASCADE,\n  at INTEGER",
         "REFERENCES jobs(id),\n  at INTEGER"},
        {"WITHOUT ROWID", ") WITHOUT ROWID;\nCREATE INDEX decision_files_file",
         ");\nCREATE INDEX decision_files_file"},
        {"the column order", "  key TEXT PRIMARY KEY,\n  value TEXT NOT NULL\n);",
         "  value TEXT NOT NULL,\n  key TEXT PRIMARY KEY\n);"},
        {"NOT NULL", "  loaded_ms INTEGER NOT NULL", "  loaded_ms INTEGER"},
        {"a type", "  fit REAL,", "  fit NUMERIC,"},
        {"a partial index condition", "WHERE state = 'waiting'", "WHERE state <> 'waiting'"},
        {"an index's columns", "decisions(kind, subject, id)", "decisions(subject, kind, id)"},
        {"a UNIQUE column", "date TEXT NOT NULL UNIQUE", "date TEXT NOT NULL"},
        {"a unique index", "CREATE UNIQUE INDEX devices_one_page", "CREATE INDEX devices_one_page"},
        {"a trigger condition", "WHEN NEW.n <= 0", "WHEN NEW.n < 0"},
        {"a trigger's statement", "DELETE FROM outbox_map WHERE user = NEW.id;",
         "DELETE FROM outbox_map WHERE device = NEW.id;"},
        {"a referenced table", "REFERENCES kept_libraries(library) ON DELETE CASCADE,\n  file",
         "REFERENCES kept_lists(library) ON DELETE CASCADE,\n  file"},
    };
    auto text = read_text_file(reference_schema_path());
    auto base = reference_dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        std::string changed = text;
        changed.replace(at, c.from.size(), c.to);
        RawDb db;
        db.exec(changed);
        EXPECT_NE(schema_dump(db), base);
    }
}

TEST(Schema, NewLibraryHoldsTheOwnerTheWindowTheEverythingViewAndItsGrant) {
    RawDb db;
    auto before = static_cast<long long>(std::time(nullptr)) * 1000;
    apply_scripts(db, 0, kCurrentSchemaVersion);
    auto after = static_cast<long long>(std::time(nullptr)) * 1000;

    auto users = db.rows(
        "SELECT id, name, kind, level, can_share, can_play_here, can_decide, can_admin, "
        "can_download, can_listen, can_add_devices, sees_family, removed_at, guest, login "
        "FROM users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0], (Row{"1", "", "owner", "owner", "1", "1", "1", "1", "1", "1", "1", "1",
                             "NULL", "NULL", "NULL"}));
    auto owner_uid = db.one("SELECT uid FROM users");
    EXPECT_EQ(owner_uid.size(), 32u);
    EXPECT_EQ(owner_uid.find_first_not_of("0123456789abcdef"), std::string::npos) << owner_uid;
    auto created = db.number("SELECT created_at FROM users");
    EXPECT_EQ(created % 1000, 0);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);

    auto devices = db.rows(
        "SELECT id, user_id, kind, key, label, login_hash, songs, locked, clean_here, "
        "removed_at, removed_lost, locked_heard, follow FROM devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], (Row{"1", "1", "window", "NULL", "", "NULL", "NULL", "0", "0", "NULL",
                               "0", "0", "NULL"}));
    auto device_uid = db.one("SELECT uid FROM devices");
    EXPECT_EQ(device_uid.size(), 16u);
    EXPECT_EQ(device_uid.find_first_not_of("0123456789abcdef"), std::string::npos) << device_uid;

    auto views = db.rows("SELECT id, name, everything, sources, filter FROM views");
    EXPECT_EQ(views, (std::vector<Row>{{"1", "Everything", "1", "[]", "NULL"}}));
    auto view_uid = db.one("SELECT uid FROM views");
    EXPECT_EQ(view_uid.size(), 32u);
    EXPECT_EQ(view_uid.find_first_not_of("0123456789abcdef"), std::string::npos) << view_uid;
    EXPECT_NE(view_uid, owner_uid);

    EXPECT_EQ(db.rows("SELECT user_id, view_id, listen, download FROM grants"),
              (std::vector<Row>{{"1", "1", "1", "1"}}));
    // Nothing else is seeded.
    for (const char* table : {"settings", "device_settings", "invites", "pick_list", "listeners",
                              "outbox_tally", "kept_epochs", "app_passwords", "notices"}) {
        EXPECT_EQ(db.number(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
    }
}

TEST(Schema, TwoNewLibrariesGetDifferentUids) {
    RawDb a, b;
    apply_scripts(a, 0, kCurrentSchemaVersion);
    apply_scripts(b, 0, kCurrentSchemaVersion);
    EXPECT_NE(a.one("SELECT uid FROM users"), b.one("SELECT uid FROM users"));
    EXPECT_NE(a.one("SELECT uid FROM devices"), b.one("SELECT uid FROM devices"));
    EXPECT_NE(a.one("SELECT uid FROM views"), b.one("SELECT uid FROM views"));
}

// ---- Constraints ----

struct ConstraintCase {
    const char* what;
    const char* setup;      // run first; must succeed
    const char* statement;  // the statement judged
    const char* refusal;    // SQLite's error text, or nullptr when it is accepted
};

// Rows most cases build on: the owner (1) and the window (1) come from the
// scripts; a member, a source, a content, a file and a job with a stage.
constexpr const char* kBaseRows = R"sql(
INSERT INTO users (id, uid, name, kind, created_at) VALUES (2, 'u2', 'Ann', 'member', 0);
INSERT INTO sources (id, root, stable_inodes, added_at) VALUES (1, x'2f6d', 1, 0);
INSERT INTO sources (id, root, stable_inodes, added_at) VALUES (2, x'2f6e', 1, 0);
INSERT INTO contents (id, size) VALUES (1, 10);
INSERT INTO files (id, source_id, rel_path, size, mtime_ns, dev, ino, kind, content_id)
  VALUES (1, 1, x'61', 10, 0, 1, 1, 'audio', 1);
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (1, 'import', 'queued', '{}', 0, 0);
INSERT INTO job_stages (job_id, ord, name) VALUES (1, 0, 'scan');
INSERT INTO invites (id, uid, made_by_user, made_at, expires_at) VALUES (1, 'i1', 1, 0, 1);
INSERT INTO playlists (id, uid, user_id, name, created_at, updated_at) VALUES (1, 'p1', 2, 'Mix', 0, 0);
)sql";

void PrintTo(const ConstraintCase& c, std::ostream* os) {
    *os << c.what;
}

class Constraints : public testing::TestWithParam<ConstraintCase> {};

TEST_P(Constraints, JudgeTheStatement) {
    const auto& c = GetParam();
    RawDb db;
    fresh_library(db);
    connection_setup(db);
    db.exec(kBaseRows);
    db.exec(c.setup);
    auto err = db.try_exec(c.statement);
    if (!c.refusal) {
        EXPECT_FALSE(err.has_value()) << *err;
    } else {
        EXPECT_EQ(err.value_or("accepted"), c.refusal) << c.statement;
    }
}

const ConstraintCase kConstraintCases[] = {
    {"a second window", "",
     "INSERT INTO devices (uid, user_id, kind, created_at) VALUES ('d2', 1, 'window', 0)",
     "UNIQUE constraint failed: devices.kind"},
    {"a first page", "",
     "INSERT INTO devices (uid, user_id, kind, created_at) VALUES ('d2', 1, 'page', 0)", nullptr},
    {"a second page, even beside a removed one",
     "INSERT INTO devices (uid, user_id, kind, created_at, removed_at) VALUES ('d2', 1, 'page', 0, "
     "5)",
     "INSERT INTO devices (uid, user_id, kind, created_at) VALUES ('d3', 1, 'page', 0)",
     "UNIQUE constraint failed: devices.kind"},
    {"a live key held by another live device",
     "INSERT INTO devices (uid, user_id, kind, key, created_at) VALUES ('d2', 2, 'personal', 'ab', "
     "0)",
     "INSERT INTO devices (uid, user_id, kind, key, created_at) VALUES ('d3', 2, 'personal', 'ab', "
     "0)",
     "UNIQUE constraint failed: devices.key"},
    {"a key a removed device held",
     "INSERT INTO devices (uid, user_id, kind, key, created_at, removed_at) "
     "VALUES ('d2', 2, 'personal', 'ab', 0, 9)",
     "INSERT INTO devices (uid, user_id, kind, key, created_at) VALUES ('d3', 2, 'personal', 'ab', "
     "0)",
     nullptr},
    {"a device kind outside the four", "",
     "INSERT INTO devices (uid, kind, created_at) VALUES ('d2', 'phone', 0)",
     "CHECK constraint failed: kind IN ('window', 'page', 'personal', 'shared')"},
    {"a songs word outside the three", "",
     "INSERT INTO devices (uid, kind, songs, created_at) VALUES ('d2', 'shared', 'loud', 0)",
     "CHECK constraint failed: songs IN ('play', 'clean', 'hide')"},
    {"a songs limit of clean", "",
     "INSERT INTO devices (uid, kind, songs, created_at) VALUES ('d2', 'shared', 'clean', 0)",
     nullptr},
    {"a Follow value of 31 bytes", "", "UPDATE devices SET follow = zeroblob(31) WHERE id = 1",
     "CHECK constraint failed: follow IS NULL OR length(follow) = 32"},
    {"a Follow value of 33 bytes", "", "UPDATE devices SET follow = zeroblob(33) WHERE id = 1",
     "CHECK constraint failed: follow IS NULL OR length(follow) = 32"},
    {"a Follow value of 32 bytes", "", "UPDATE devices SET follow = randomblob(32) WHERE id = 1",
     nullptr},
    {"a second owner", "",
     "INSERT INTO users (uid, name, kind, created_at) VALUES ('u3', '', 'owner', 0)",
     "UNIQUE constraint failed: users.kind"},
    {"a user kind outside the two", "",
     "INSERT INTO users (uid, name, kind, created_at) VALUES ('u3', '', 'guest', 0)",
     "CHECK constraint failed: kind IN ('owner', 'member')"},
    {"a level outside the three", "", "UPDATE users SET level = 'admin' WHERE id = 2",
     "CHECK constraint failed: level IN ('owner', 'administrator', 'listener')"},
    {"an explicit word outside the three", "", "UPDATE users SET explicit = 'maybe' WHERE id = 2",
     "CHECK constraint failed: explicit IN ('allowed', 'hidden', 'clean')"},
    {"an unknown_explicit of clean", "", "UPDATE users SET unknown_explicit = 'clean' WHERE id = 2",
     "CHECK constraint failed: unknown_explicit IN ('allowed', 'hidden')"},
    {"a second Guest row, the first turned off",
     "INSERT INTO users (uid, name, kind, created_at, guest) VALUES ('g1', 'Guest', 'member', 0, "
     "0)",
     "INSERT INTO users (uid, name, kind, created_at, guest) VALUES ('g2', 'Guest', 'member', 0, "
     "1)",
     "UNIQUE constraint failed: index 'users_one_guest'"},
    {"a guest value of 2", "", "UPDATE users SET guest = 2 WHERE id = 2",
     "CHECK constraint failed: guest IS NULL OR guest IN (0, 1)"},
    {"one Guest row", "", "UPDATE users SET guest = 1 WHERE id = 2", nullptr},
    {"a login taken", "UPDATE users SET login = 'ann' WHERE id = 2",
     "UPDATE users SET login = 'ann' WHERE id = 1", "UNIQUE constraint failed: users.login"},
    {"two people without a login", "", "UPDATE users SET login = NULL", nullptr},
    {"an invite life of 0", "", "UPDATE invites SET life_ms = 0",
     "CHECK constraint failed: life_ms IS NULL OR life_ms > 0"},
    {"an invite life below 0", "", "UPDATE invites SET life_ms = -5",
     "CHECK constraint failed: life_ms IS NULL OR life_ms > 0"},
    {"an invite life of 1 ms", "", "UPDATE invites SET life_ms = 1", nullptr},
    {"a second waiting arrival of one key",
     "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at) VALUES (1, 'k', 'c', "
     "'h', 0)",
     "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at) VALUES (1, 'k', 'c', "
     "'h', 1)",
     "UNIQUE constraint failed: invite_arrivals.key"},
    {"a waiting arrival beside an allowed one of the key",
     "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at, state) "
     "VALUES (1, 'k', 'c', 'h', 0, 'allowed')",
     "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at) VALUES (1, 'k', 'c', "
     "'h', 1)",
     nullptr},
    {"an arrival for a missing invite", "",
     "INSERT INTO invite_arrivals (invite_id, key, code, wait_hash, asked_at) VALUES (9, 'k', 'c', "
     "'h', 0)",
     "FOREIGN KEY constraint failed"},
    {"a rating of 0", "",
     "INSERT INTO ratings (user_id, kind, key, rating, rated_at) VALUES (2, 'song', 'rec:x', 0, 0)",
     "CHECK constraint failed: rating BETWEEN 1 AND 5"},
    {"a rating of 6", "",
     "INSERT INTO ratings (user_id, kind, key, rating, rated_at) VALUES (2, 'song', 'rec:x', 6, 0)",
     "CHECK constraint failed: rating BETWEEN 1 AND 5"},
    {"a rating of 5", "",
     "INSERT INTO ratings (user_id, kind, key, rating, rated_at) VALUES (2, 'song', 'rec:x', 5, 0)",
     nullptr},
    {"a playlist kind outside the four", "",
     "INSERT INTO playlists (uid, user_id, kind, name, created_at, updated_at) "
     "VALUES ('p2', 2, 'album', 'x', 0, 0)",
     "CHECK constraint failed: kind IN ('list', 'smart', 'mixtape', 'generated')"},
    {"an explicit status outside the two", "",
     "INSERT INTO explicit_status (content_id, status, source, inputs) VALUES (1, 'maybe', 'tag', "
     "0)",
     "CHECK constraint failed: status IN ('explicit', 'clean')"},
    {"an explicit source outside the six", "",
     "INSERT INTO explicit_status (content_id, status, source, inputs) VALUES (1, 'clean', "
     "'guess', 0)",
     "CHECK constraint failed: source IN ('mark', 'album-mark', 'tag', 'name', 'album-name', "
     "'copy')"},
    {"an explicit status from an album's name", "",
     "INSERT INTO explicit_status (content_id, status, source, inputs) "
     "VALUES (1, 'explicit', 'album-name', 0)",
     nullptr},
    {"a device ask outside the seven", "",
     "INSERT INTO device_asks (device_id, what, asked_at) VALUES (1, 'fly', 0)",
     "CHECK constraint failed: what IN ('lock', 'unlock', 'add_library', 'remove_library', "
     "'clean_on', 'clean_off', 'reset')"},
    {"a device ask state outside the four", "",
     "INSERT INTO device_asks (device_id, what, asked_at, state) VALUES (1, 'reset', 0, 'done')",
     "CHECK constraint failed: state IN ('waiting', 'allowed', 'refused', 'used')"},
    {"a device ask to remove a library", "",
     "INSERT INTO device_asks (device_id, what, asked_at) VALUES (1, 'remove_library', 0)",
     nullptr},
    {"a view item of kind artist", "",
     "INSERT INTO view_items (view_id, kind, key, title, added_at) VALUES (1, 'artist', 'x', 'x', "
     "0)",
     "CHECK constraint failed: kind IN ('album', 'song')"},
    {"a star of kind genre", "",
     "INSERT INTO stars (user_id, kind, key, starred_at) VALUES (2, 'genre', 'x', 0)",
     "CHECK constraint failed: kind IN ('song', 'album', 'artist')"},
    {"a listening mark other than long or music", "",
     "INSERT INTO listening_marks (user_id, file_id, mark, marked_at) VALUES (2, 1, 'talk', 0)",
     "CHECK constraint failed: mark IN ('long', 'music')"},
    {"a second Everything view", "",
     "INSERT INTO views (uid, name, everything, created_at) VALUES ('v2', 'All', 1, 0)",
     "UNIQUE constraint failed: views.everything"},
    {"a second ordinary view", "",
     "INSERT INTO views (uid, name, created_at) VALUES ('v2', 'Kids', 0)", nullptr},
    {"an item of a stage its job lacks", "",
     "INSERT INTO job_items (job_id, stage, key) VALUES (1, 'hash', 1)",
     "FOREIGN KEY constraint failed"},
    {"an item of a declared stage", "",
     "INSERT INTO job_items (job_id, stage, key) VALUES (1, 'scan', 1)", nullptr},
    {"a second run for one job",
     "INSERT INTO recon_runs (job_id, version, created_at) VALUES (1, 1, 0)",
     "INSERT INTO recon_runs (job_id, version, created_at) VALUES (1, 1, 0)",
     "UNIQUE constraint failed: recon_runs.job_id"},
    {"two groups of one key in one run",
     "INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, 1, 1, 0);"
     "INSERT INTO recon_groups (run_id, key, album, various) VALUES (1, 'k', 'A', 0)",
     "INSERT INTO recon_groups (run_id, key, album, various) VALUES (1, 'k', 'A', 0)",
     "UNIQUE constraint failed: recon_groups.run_id, recon_groups.key"},
    {"a second live keep of one file",
     "INSERT INTO great78_keeps (side, item, side_file, title, file_name, kind, why, size, md5, "
     "url, "
     "by_user, by_device, state, queued_ms, updated_ms) "
     "VALUES ('i:1', 'i', 'a.mp3', 't', 'a.flac', 'flac', 'w', 1, 'm', 'u', 1, 1, 'waiting', 0, 0)",
     "INSERT INTO great78_keeps (side, item, side_file, title, file_name, kind, why, size, md5, "
     "url, "
     "by_user, by_device, state, queued_ms, updated_ms) "
     "VALUES ('i:1', 'i', 'a.mp3', 't', 'a.flac', 'flac', 'w', 1, 'm', 'u', 1, 1, 'running', 0, 0)",
     "UNIQUE constraint failed: great78_keeps.collection, great78_keeps.item, "
     "great78_keeps.file_name"},
    {"a keep of a file whose last keep is done",
     "INSERT INTO great78_keeps (side, item, side_file, title, file_name, kind, why, size, md5, "
     "url, "
     "by_user, by_device, state, queued_ms, updated_ms) "
     "VALUES ('i:1', 'i', 'a.mp3', 't', 'a.flac', 'flac', 'w', 1, 'm', 'u', 1, 1, 'done', 0, 0)",
     "INSERT INTO great78_keeps (side, item, side_file, title, file_name, kind, why, size, md5, "
     "url, "
     "by_user, by_device, state, queued_ms, updated_ms) "
     "VALUES ('i:1', 'i', 'a.mp3', 't', 'a.flac', 'flac', 'w', 1, 'm', 'u', 1, 1, 'waiting', 0, 0)",
     nullptr},
    {"two kept sides of one side id without a side file",
     "INSERT INTO great78_kept (item, side, title, path, bytes, kept_ms) VALUES ('i', 'i:1', 't', "
     "'/a', 1, 0)",
     "INSERT INTO great78_kept (item, side, title, path, bytes, kept_ms) VALUES ('i', 'i:1', 't', "
     "'/b', 1, 0)",
     nullptr},
    {"two kept sides of one side file",
     "INSERT INTO great78_kept (item, side_file, side, title, path, bytes, kept_ms) "
     "VALUES ('i', 'a.mp3', 'i:1', 't', '/a', 1, 0)",
     "INSERT INTO great78_kept (item, side_file, side, title, path, bytes, kept_ms) "
     "VALUES ('i', 'a.mp3', 'i:2', 't', '/b', 1, 0)",
     "UNIQUE constraint failed: great78_kept.collection, great78_kept.item, "
     "great78_kept.side_file"},
    {"two contents without a digest", "INSERT INTO contents (id, size) VALUES (2, 10)",
     "INSERT INTO contents (id, size) VALUES (3, 10)", nullptr},
    {"two contents of one digest",
     "INSERT INTO contents (id, size, digest_algo, digest) VALUES (2, 10, 'b3', x'01')",
     "INSERT INTO contents (id, size, digest_algo, digest) VALUES (3, 10, 'b3', x'01')",
     "UNIQUE constraint failed: contents.digest_algo, contents.digest"},
    {"a path twice in one source", "",
     "INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, ino, kind) "
     "VALUES (1, x'61', 1, 0, 1, 2, 'audio')",
     "UNIQUE constraint failed: files.source_id, files.rel_path"},
    {"one path in two sources", "",
     "INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, ino, kind) "
     "VALUES (2, x'61', 1, 0, 1, 2, 'audio')",
     nullptr},
    {"one chart song twice", "INSERT INTO chart_songs (title, artist) VALUES ('Song', 'Band')",
     "INSERT INTO chart_songs (title, artist) VALUES ('Song', 'Band')",
     "UNIQUE constraint failed: chart_songs.title, chart_songs.artist"},
    {"two spellings of a chart song",
     "INSERT INTO chart_songs (title, artist) VALUES ('Song', 'Band')",
     "INSERT INTO chart_songs (title, artist) VALUES ('Song', 'The Band')", nullptr},
    {"an answer twice for one device, person and change",
     "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (1, 2, 'c', 1, "
     "0, '{}')",
     "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (1, 2, 'c', 2, "
     "0, '{}')",
     "UNIQUE constraint failed: outbox_applied.device, outbox_applied.user, outbox_applied.id"},
    {"one change answered for another person",
     "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (1, 2, 'c', 1, "
     "0, '{}')",
     "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) VALUES (1, 1, 'c', 1, "
     "0, '{}')",
     nullptr},
    {"a kept list song without a kept song",
     "INSERT INTO kept_libraries (library) VALUES ('L');"
     "INSERT INTO kept_lists (library, kind, ref, added_at) VALUES ('L', 'album', 'a', 0)",
     "INSERT INTO kept_list_songs (library, kind, ref, file, pos) VALUES ('L', 'album', 'a', 7, 0)",
     nullptr},
    {"a kept list song of a missing list", "INSERT INTO kept_libraries (library) VALUES ('L')",
     "INSERT INTO kept_list_songs (library, kind, ref, file, pos) VALUES ('L', 'album', 'a', 7, 0)",
     "FOREIGN KEY constraint failed"},
    {"a play by a missing person", "",
     "INSERT INTO plays (user_id, started_at, heard_ms, finished, skipped) VALUES (9, 0, 0, 0, 0)",
     "FOREIGN KEY constraint failed"},
    {"a play of a file that left the library", "",
     "INSERT INTO plays (user_id, file_id, started_at, heard_ms, finished, skipped) "
     "VALUES (2, 999, 0, 0, 0, 0)",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Schema, Constraints, testing::ValuesIn(kConstraintCases),
                         [](const testing::TestParamInfo<ConstraintCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// ---- Cascades and references ----

class Cascades : public testing::Test {
  protected:
    void SetUp() override {
        fresh_library(db);
        connection_setup(db);
        db.exec(kBaseRows);
    }
    long long count(const std::string& table, const std::string& where = "1") {
        return db.number(fmt::format("SELECT count(*) FROM {} WHERE {}", table, where));
    }
    RawDb db;
};

TEST_F(Cascades, DeletingAContentTakesItsMeasurementsButAFileBlocksIt) {
    db.exec(R"sql(
INSERT INTO contents (id, size) VALUES (2, 20);
INSERT INTO analyses (content_id, analyzer, analyzer_version) VALUES (2, 'a', 1);
INSERT INTO tag_assertions (content_id, ord, tag_type, key, value) VALUES (2, 0, 'id3', 'TIT2', 'x');
INSERT INTO fingerprints (content_id, algorithm, version, decoder, seconds, vals) VALUES (2, 'c', 1, 'd', 1, x'00');
INSERT INTO identifications (id, content_id, identifier, identifier_version, corpus) VALUES (5, 2, 'i', 1, 'c');
INSERT INTO id_candidates (identification_id, rank, recording_mbid, ber, confident) VALUES (5, 0, 'r', 0.1, 1);
INSERT INTO audio_digests (content_id, version, measured_at, digest) VALUES (2, 1, 0, 7);
INSERT INTO alignments (lead_content, copy_content, algorithm, coarse_s, body, measured_at) VALUES (1, 2, 'w/1', 0, '{}', 0);
INSERT INTO alignments (lead_content, copy_content, algorithm, coarse_s, body, measured_at) VALUES (2, 1, 'w/1', 0, '{}', 0);
INSERT INTO quality (content_id, version, measured_at) VALUES (2, 1, 0);
INSERT INTO loudness (content_id, version, measured_at) VALUES (2, 1, 0);
INSERT INTO layouts (content_id, version, seconds, fingerprint, levels) VALUES (2, 1, 1, x'00', x'00');
INSERT INTO envelopes (content_id, version, measured_at, hop_ms, data) VALUES (2, 1, 0, 100, x'00');
INSERT INTO word_timings (content_id, lyrics_hash, aligner, created_at, body) VALUES (2, 'h', 'a', 0, '[]');
INSERT INTO damage_checks (content_id, version, checked_at) VALUES (2, 1, 0);
INSERT INTO damage_spots (content_id, version, found_by, at_s, duration_s, kind, confidence) VALUES (2, 1, 'alone', 0, 1, 'skip', 1);
INSERT INTO content_recordings (content_id, version, body, looked_at) VALUES (2, 1, '{}', 0);
INSERT INTO content_sounds (content_id, version, body, heard_at) VALUES (2, 1, '{}', 0);
INSERT INTO explicit_status (content_id, status, source, inputs) VALUES (2, 'clean', 'tag', 0);
)sql");
    db.exec("DELETE FROM contents WHERE id = 2");
    for (const char* table :
         {"analyses", "tag_assertions", "fingerprints", "identifications", "id_candidates",
          "audio_digests", "alignments", "quality", "loudness", "layouts", "envelopes",
          "word_timings", "damage_checks", "damage_spots", "content_recordings", "content_sounds",
          "explicit_status"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    // Content 1 is named by file 1.
    EXPECT_TRUE(db.try_exec("DELETE FROM contents WHERE id = 1").has_value());
}

TEST_F(Cascades, DeletingAJobTakesItsStagesItemsMessagesAndRunButAPlanBlocksIt) {
    db.exec(R"sql(
INSERT INTO job_items (job_id, stage, key) VALUES (1, 'scan', 1);
INSERT INTO job_messages (job_id, at, stage, level, text) VALUES (1, 0, 'scan', 'note', 'x');
INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, 1, 1, 0);
INSERT INTO recon_groups (id, run_id, key, album, various) VALUES (1, 1, 'k', 'A', 0);
INSERT INTO recon_members (group_id, file_id) VALUES (1, 1);
INSERT INTO recon_missing (group_id, medium, position, title, recording_mbid) VALUES (1, 1, 2, 't', 'r');
INSERT INTO recon_hidden (group_id, file_id, medium, position, after_ms, in_file) VALUES (1, 1, 1, 1, 5, 1);
INSERT INTO recon_loose (run_id, file_id, reason) VALUES (1, 1, 'no album tag');
INSERT INTO recon_sound (run_id, key, content_id, file_id, similarity) VALUES (1, 1, 1, 1, 1);
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (2, 'materialize', 'queued', '{}', 0, 0);
INSERT INTO generations (id, created_at, digest, entries) VALUES (1, 0, 'd', 0);
INSERT INTO mat_plans (created_at, generation, view, dest, code, job_id) VALUES (0, 1, 'Listening', x'2f', 'c', 2);
)sql");
    db.exec("DELETE FROM jobs WHERE id = 1");
    for (const char* table :
         {"job_stages", "job_items", "job_messages", "recon_runs", "recon_groups", "recon_members",
          "recon_missing", "recon_hidden", "recon_loose", "recon_sound"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    EXPECT_TRUE(db.try_exec("DELETE FROM jobs WHERE id = 2").has_value());
}

TEST_F(Cascades, ARunNamedByAReviewSessionOrAGenerationCannotBeDeleted) {
    db.exec(R"sql(
INSERT INTO jobs (id, kind, state, params, created_at, updated_at) VALUES (2, 'reconcile', 'completed', '{}', 0, 0);
INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, 1, 1, 0);
INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (2, 2, 1, 0);
INSERT INTO review_sessions (run_id, created_at) VALUES (1, 0);
INSERT INTO generations (created_at, run_id, digest, entries) VALUES (0, 2, 'd', 0);
)sql");
    EXPECT_TRUE(db.try_exec("DELETE FROM recon_runs WHERE id = 1").has_value());
    EXPECT_TRUE(db.try_exec("DELETE FROM recon_runs WHERE id = 2").has_value());
}

TEST_F(Cascades, DeletingSetsNullWhereTheHistoryStays) {
    db.exec(R"sql(
INSERT INTO recon_runs (id, job_id, version, created_at) VALUES (1, 1, 1, 0);
INSERT INTO review_sessions (id, run_id, created_at) VALUES (1, 1, 0);
INSERT INTO review_items (id, session_id, ord, kind, subject, file_id, content_id) VALUES (1, 1, 0, 'loose', 's', 1, 1);
INSERT INTO decisions (id, at, kind, subject, action, item_id) VALUES (1, 0, 'loose', 's', 'accept', 1);
INSERT INTO decisions (id, at, kind, subject, action, item_id) VALUES (2, 1, 'loose', 's', 'defer', 1);
INSERT INTO decision_files (decision_id, file_id) VALUES (2, 1);
INSERT INTO pipeline_runs (id, started_at, state, options, steps) VALUES (1, 0, 'running', '{}', '[]');
INSERT INTO changes (run_id, at, kind, subject) VALUES (1, 0, 'matched', 'x');
)sql");
    db.exec("DELETE FROM review_sessions WHERE id = 1");
    EXPECT_EQ(count("review_items"), 0);
    EXPECT_EQ(db.rows("SELECT id, item_id, actor FROM decisions ORDER BY id"),
              (std::vector<Row>{{"1", "NULL", "user"}, {"2", "NULL", "user"}}));
    db.exec("DELETE FROM decisions WHERE id = 2");
    EXPECT_EQ(count("decision_files"), 0);
    db.exec("DELETE FROM pipeline_runs");
    EXPECT_EQ(db.one("SELECT run_id FROM changes"), "NULL");
}

TEST_F(Cascades, DeletingAViewADeviceOrAKeptLibraryTakesWhatHangsOffIt) {
    db.exec(R"sql(
INSERT INTO views (id, uid, name, created_at) VALUES (2, 'v2', 'Kids', 0);
INSERT INTO view_items (view_id, kind, key, title, added_at) VALUES (2, 'album', 'a', 'A', 0);
INSERT INTO grants (user_id, view_id) VALUES (2, 2);
INSERT INTO devices (id, uid, user_id, kind, created_at) VALUES (2, 'd2', 2, 'personal', 0);
INSERT INTO device_settings (device_id, key, value) VALUES (2, 'window.width', '800');
INSERT INTO kept_libraries (library) VALUES ('L');
INSERT INTO kept_lists (library, kind, ref, added_at) VALUES ('L', 'album', 'a', 0);
INSERT INTO kept_songs (library, file, path, size) VALUES ('L', 7, 'p', 1);
INSERT INTO kept_list_songs (library, kind, ref, file, pos) VALUES ('L', 'album', 'a', 7, 0);
INSERT INTO kept_asks (library, file, state) VALUES ('L', 7, 'asking');
INSERT INTO kept_epochs (library, epoch) VALUES ('L', 'e');
INSERT INTO kept_changes (library, seq, id, kind, params, made_ms, kept_at) VALUES ('L', 1, 'c', 'k', '{}', 0, 0);
INSERT INTO kept_dropped (library, at, kind, words) VALUES ('L', 0, 'k', 'w');
)sql");
    db.exec("DELETE FROM views WHERE id = 2");
    EXPECT_EQ(count("view_items"), 0);
    EXPECT_EQ(count("grants", "view_id = 2"), 0);
    db.exec("DELETE FROM devices WHERE id = 2");
    EXPECT_EQ(count("device_settings"), 0);
    db.exec("DELETE FROM kept_libraries");
    for (const char* table : {"kept_lists", "kept_songs", "kept_list_songs", "kept_asks"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    for (const char* table : {"kept_epochs", "kept_changes", "kept_dropped"}) {
        EXPECT_EQ(count(table), 1) << table;
    }
}

}  // namespace
}  // namespace vz::store::schema_test

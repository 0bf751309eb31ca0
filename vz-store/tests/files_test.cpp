#include "vz-store/files.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/jobs.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

Bytes b(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::int64_t source(Db& db, bool stable, std::string_view root = "/music") {
    volumes::VolumeLocation loc;
    loc.fs_uuid = "1234-abcd";
    loc.fs_type = "ext4";
    loc.path_in_volume = "music";
    loc.stable_inodes = stable;
    return expect_ok(add_source(db, b(root), loc));
}

ScannedFile scanned(std::string_view path, std::int64_t size, std::int64_t mtime = 100,
                    std::int64_t ino = 1, FileKind kind = FileKind::Audio) {
    return ScannedFile{b(path), size, mtime, 9, ino, kind};
}

std::int64_t content(Db& db, std::int64_t size, std::optional<std::string_view> digest = {}) {
    std::optional<Bytes> d;
    if (digest) d = b(*digest);
    auto n = execute_statement(
        db, "INSERT INTO contents (size, digest_algo, digest) VALUES (?1, ?2, ?3)",
        {size, digest ? SqlValue("xxh3-128") : SqlValue(), SqlValue(d)});
    EXPECT_TRUE(n);
    return last_insert_id(db);
}

void analyse(Db& db, std::int64_t content_id, std::string_view health,
             std::string_view analyzer = "probe", int version = 1) {
    auto n = execute_statement(db,
                               "INSERT OR REPLACE INTO analyses (content_id, analyzer, "
                               "analyzer_version, health) VALUES (?1, ?2, ?3, ?4)",
                               {content_id, analyzer, version, health});
    ASSERT_TRUE(n) << n.error().text();
}

TEST(Sources, AddAndReadBack) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = source(db, true);
    auto row = expect_ok(load_source_row(db, id));
    EXPECT_EQ(row, (SourceRow{id, b("/music"), "1234-abcd", "ext4", b("music"), true}));
    const auto bare = expect_ok(add_source(db, b("/other"), volumes::VolumeLocation{}));
    auto rows = expect_ok(list_source_rows(db));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1],
              (SourceRow{bare, b("/other"), std::nullopt, std::nullopt, std::nullopt, false}));
    auto missing = load_source_row(db, 999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST(Sources, RootStoredAsTextIsRefused) {
    TestLibrary lib;
    auto& db = lib.db();
    ASSERT_TRUE(execute_statement(
        db, "INSERT INTO sources (root, stable_inodes, added_at) VALUES ('/t', 0, 0)"));
    auto rows = list_source_rows(db);
    ASSERT_FALSE(rows);
    ASSERT_NE(rows.error().sql(), nullptr);
    EXPECT_EQ(rows.error().sql()->kind(), SqlErrorKind::ColumnType);
}

TEST(Files, PathBytesAreKeptAndFoundExactly) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const Bytes odd = {'a', '/', 0xff, 0xfe, '.', 'm', 'p', '3'};
    const ScannedFile files[] = {ScannedFile{odd, 10, 1, 2, 3, FileKind::Audio},
                                 scanned("A.flac", 20)};
    auto ids = expect_ok(record_scanned_files(db, src, files, false, 1));
    ASSERT_EQ(ids.size(), 2u);
    auto row = expect_ok(load_file_row(db, ids[0]));
    EXPECT_EQ(row.rel_path, odd);
    EXPECT_EQ(row.content_id, std::nullopt);
    EXPECT_TRUE(row.available);
    EXPECT_EQ(expect_ok(find_file_id_by_path(db, src, odd)), ids[0]);
    EXPECT_EQ(expect_ok(find_file_id_by_path(db, src, b("a.flac"))), std::nullopt);
    EXPECT_EQ(expect_ok(find_file_id_by_path(db, src + 1, b("A.flac"))), std::nullopt);
    EXPECT_EQ(expect_ok(read_file_row(db, 999)), std::nullopt);
    EXPECT_FALSE(load_file_row(db, 999));
}

TEST(Files, UnknownKindReadsAsOther) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const ScannedFile files[] = {scanned("a", 1), scanned("b", 1),
                                 scanned("c", 1, 1, 1, FileKind::Sidecar)};
    auto ids = expect_ok(record_scanned_files(db, src, files, false, 1));
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET kind = 'Audio' WHERE id = ?1", {ids[0]}));
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET kind = 'video' WHERE id = ?1", {ids[1]}));
    auto rows = expect_ok(list_file_rows_of_source(db, src));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, FileKind::Other);
    EXPECT_EQ(rows[1].kind, FileKind::Other);
    EXPECT_EQ(rows[2].kind, FileKind::Sidecar);
}

// What a rescan does to a known file's content, by what changed.
TEST(Scans, RescanKeepsOrClearsTheContent) {
    struct Case {
        const char* what;
        bool stable;
        std::int64_t size, mtime, ino;
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", true, 1000, 100, 1, true},
        {"inode on an unstable source", false, 1000, 100, 2, true},
        {"inode on a stable source", true, 1000, 100, 2, false},
        {"mtime alone", false, 1000, 101, 1, false},
        {"size alone", false, 1001, 100, 1, false},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        auto& db = lib.db();
        const auto src = source(db, c.stable);
        const ScannedFile first[] = {scanned("x.flac", 1000, 100, 1)};
        const auto id = expect_ok(record_scanned_files(db, src, first, true, 1))[0];
        const auto cid = content(db, 1000);
        expect_ok(set_file_content(db, id, cid));
        ScannedFile again = scanned("x.flac", c.size, c.mtime, c.ino);
        again.dev = 77;  // dev never counts
        const ScannedFile second[] = {again};
        EXPECT_EQ(expect_ok(record_scanned_files(db, src, second, true, 2))[0], id);
        auto row = expect_ok(load_file_row(db, id));
        EXPECT_EQ(row.content_id, c.kept ? std::optional<std::int64_t>(cid) : std::nullopt)
            << c.what;
        EXPECT_EQ(row.size, c.size);
        EXPECT_EQ(row.dev, 77);
        EXPECT_EQ(row.ino, c.ino);
    }
}

TEST(Scans, MissingFilesAndReturningFiles) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const auto other = source(db, false, "/other");
    const ScannedFile both[] = {scanned("a", 1), scanned("b", 2)};
    auto ids = expect_ok(record_scanned_files(db, src, both, true, 1));
    const ScannedFile elsewhere[] = {scanned("z", 3)};
    const auto z = expect_ok(record_scanned_files(db, other, elsewhere, true, 1))[0];

    const ScannedFile only_a[] = {scanned("a", 1)};
    expect_ok(record_scanned_files(db, src, only_a, false, 2));
    EXPECT_TRUE(expect_ok(load_file_row(db, ids[1])).available);
    expect_ok(record_scanned_files(db, src, only_a, true, 3));
    EXPECT_FALSE(expect_ok(load_file_row(db, ids[1])).available);
    EXPECT_TRUE(expect_ok(load_file_row(db, ids[0])).available);
    EXPECT_TRUE(expect_ok(load_file_row(db, z)).available);

    EXPECT_EQ(expect_ok(record_scanned_files(db, src, both, true, 4)), ids);
    EXPECT_TRUE(expect_ok(load_file_row(db, ids[1])).available);
    auto jobs =
        query_one(db, "SELECT first_seen_job || ',' || last_seen_job FROM files WHERE id = ?1",
                  {ids[1]}, first_text);
    EXPECT_EQ(*jobs, "1,4");
}

TEST(Scans, MissingSourceWritesNothingAndFailureRollsBack) {
    TestLibrary lib;
    auto& db = lib.db();
    const ScannedFile files[] = {scanned("a", 1)};
    auto r = record_scanned_files(db, 42, files, true, 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_no_rows());
    const auto src = source(db, false);
    // A file row of the source that the scan will find, made unreadable for
    // the upsert by a trigger that fails on the second file.
    ASSERT_TRUE(execute_batch(db,
                              "CREATE TEMP TRIGGER no_b BEFORE INSERT ON files "
                              "WHEN NEW.rel_path = x'62' BEGIN SELECT RAISE(ABORT, 'no b'); END"));
    const ScannedFile two[] = {scanned("a", 1), scanned("b", 2)};
    auto failed = record_scanned_files(db, src, two, true, 1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(expect_ok(list_file_rows_of_source(db, src)).empty());
}

TEST(Scans, FailureInsideAWriteTransactionRollsBackWithIt) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const ScannedFile first[] = {scanned("a", 1)};
    const auto a = expect_ok(record_scanned_files(db, src, first, true, 1))[0];
    ASSERT_TRUE(execute_batch(db,
                              "CREATE TEMP TRIGGER no_c BEFORE INSERT ON files "
                              "WHEN NEW.rel_path = x'63' BEGIN SELECT RAISE(ABORT, 'no c'); END"));
    const ScannedFile three[] = {scanned("a", 5), scanned("b", 2), scanned("c", 3)};
    auto r =
        write_transaction(db, [&](Db& d) { return record_scanned_files(d, src, three, true, 2); });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("no c"), std::string::npos);
    auto rows = expect_ok(list_file_rows_of_source(db, src));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, a);
    EXPECT_EQ(rows[0].size, 1);
    // The same statements work again after the failure.
    const ScannedFile ok[] = {scanned("b", 2), ScannedFile{{}, 0, 0, 0, 0, FileKind::Other}};
    auto ids = expect_ok(
        write_transaction(db, [&](Db& d) { return record_scanned_files(d, src, ok, false, 3); }));
    EXPECT_EQ(expect_ok(load_file_row(db, ids[1])).rel_path, Bytes{});
    EXPECT_EQ(expect_ok(find_file_id_by_path(db, src, Bytes{})), ids[1]);
}

TEST(Files, ListsOfContentAndSources) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto s1 = source(db, false);
    const auto s2 = source(db, false, "/b");
    const ScannedFile three[] = {scanned("1", 5), scanned("2", 5), scanned("3", 5)};
    auto a = expect_ok(record_scanned_files(db, s1, three, true, 1));
    auto c = expect_ok(record_scanned_files(db, s2, three, true, 1));
    const auto cid = content(db, 5);
    for (auto id : {a[0], a[2], c[1]}) expect_ok(set_file_content(db, id, cid));
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {a[0]}));
    auto rows = expect_ok(list_file_rows_of_content(db, cid));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, a[2]);
    EXPECT_EQ(rows[1].id, c[1]);
    EXPECT_EQ(rows[2].id, a[0]);
    EXPECT_EQ(expect_ok(list_available_file_contents(db)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{a[2], cid}, {c[1], cid}}));
    const std::int64_t order[] = {s2, s1};
    auto ids = expect_ok(list_file_ids_of_sources(db, order));
    ASSERT_EQ(ids.size(), 6u);
    std::vector<std::int64_t> first(ids.begin(), ids.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, c);
    EXPECT_TRUE(expect_ok(list_file_ids_of_sources(db, {})).empty());
    auto missing = set_file_content(db, 999, cid);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "corrupt or unexpected value in the database: no file 999");
}

TEST(Files, NeedingDigestBySharedSize) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false, "/m/");
    const ScannedFile files[] = {scanned("k1", 1000), scanned("k2", 1000),     scanned("d1", 2000),
                                 scanned("d2", 2000), scanned("single", 3000), scanned("e1", 0),
                                 scanned("e2", 0),    scanned("/abs", 1000)};
    auto ids = expect_ok(record_scanned_files(db, src, files, true, 1));
    expect_ok(set_file_content(db, ids[0], content(db, 1000, "h1")));
    expect_ok(set_file_content(db, ids[2], content(db, 2000, "h2")));
    expect_ok(set_file_content(db, ids[3], content(db, 2000, "h3")));
    auto list = expect_ok(list_files_needing_digest(db));
    EXPECT_EQ(list, (std::vector<SameSizeFile>{{ids[0], b("/m/k1"), 1000},
                                               {ids[1], b("/m/k2"), 1000},
                                               {ids[7], b("/abs"), 1000}}));
}

TEST(Files, JoinPathBytes) {
    struct Case {
        const char *root, *rel, *joined;
    };
    const Case cases[] = {{"/music", "a/b.flac", "/music/a/b.flac"},
                          {"/music/", "a/b.flac", "/music/a/b.flac"},
                          {"/music", "/x/y.mp3", "/x/y.mp3"},
                          {"", "a.mp3", "a.mp3"}};
    for (const auto& c : cases) EXPECT_EQ(join_path_bytes(b(c.root), b(c.rel)), b(c.joined));
    const Bytes raw = {'/', 0xff};
    EXPECT_EQ(join_path_bytes(raw, b("x")), (Bytes{'/', 0xff, '/', 'x'}));
}

TEST(Files, WorkListsForAnalysisAndHealth) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const ScannedFile files[] = {scanned("new", 1),
                                 scanned("old", 2),
                                 scanned("current", 3),
                                 scanned("other", 4),
                                 scanned("image", 5, 1, 1, FileKind::Image),
                                 scanned("dup", 3)};
    auto ids = expect_ok(record_scanned_files(db, src, files, true, 1));
    const auto old_c = content(db, 2), cur_c = content(db, 3), oth_c = content(db, 4);
    expect_ok(set_file_content(db, ids[1], old_c));
    expect_ok(set_file_content(db, ids[2], cur_c));
    expect_ok(set_file_content(db, ids[5], cur_c));
    expect_ok(set_file_content(db, ids[3], oth_c));
    analyse(db, old_c, "ok", "probe", 1);
    analyse(db, cur_c, "ok", "probe", 3);
    analyse(db, oth_c, "damaged", "another", 5);
    auto todo = expect_ok(list_files_to_analyze(db, src, "probe", 2));
    EXPECT_EQ(todo, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                        {ids[0], 1}, {ids[1], 2}, {ids[3], 4}}));
    EXPECT_EQ(expect_ok(list_first_file_of_healthy_contents(db)),
              (std::vector<std::int64_t>{ids[1], ids[2]}));

    auto stages = std::vector<std::string>{"hash"};
    const auto job = expect_ok(insert_job(db, "import", "{}", stages));
    const NewJobItem items[] = {{ids[0], 1}, {ids[1], 2}};
    expect_ok(insert_job_items(db, job, "hash", items));
    expect_ok(set_job_item_state(db, job, "hash", ids[1], JobItemState::Done, std::nullopt));
    auto sizes = expect_ok(list_file_sizes_outside_pending_items(db, job, "hash"));
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST(Files, ContentsAndMatchFactsOfEveryFile) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    const ScannedFile files[] = {scanned("a", 1), scanned("b", 2), scanned("c", 3)};
    auto ids = expect_ok(record_scanned_files(db, src, files, true, 1));
    const auto digested = content(db, 1, std::string_view("\x01\xab", 2));
    const auto plain = content(db, 2);
    expect_ok(set_file_content(db, ids[0], digested));
    expect_ok(set_file_content(db, ids[1], plain));
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {ids[1]}));
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO analyses (content_id, analyzer, analyzer_version, "
                                  "duration_ms) VALUES (?1, 'p', 1, 1234)",
                                  {digested}));
    EXPECT_EQ(
        expect_ok(list_file_contents(db)),
        (std::vector<std::pair<std::int64_t, std::int64_t>>{{ids[0], digested}, {ids[1], plain}}));
    EXPECT_EQ(expect_ok(count_content_files(db, digested)), 1);
    EXPECT_EQ(expect_ok(count_content_files(db, 999)), 0);
    EXPECT_EQ(expect_ok(list_file_match_facts(db)),
              (std::vector<FileMatchFacts>{{ids[0], "xxh3-128:01ab", 1234, true},
                                           {ids[1], std::nullopt, std::nullopt, false},
                                           {ids[2], std::nullopt, std::nullopt, true}}));
}

TEST(Stats, EmptyLibraryCountsZero) {
    TestLibrary lib;
    auto stats = expect_ok(count_library_stats(lib.db()));
    EXPECT_EQ(stats.sources, 0);
    EXPECT_EQ(stats.files, 0);
    EXPECT_EQ(stats.available, 0);
    EXPECT_EQ(stats.audio, 0);
    EXPECT_EQ(stats.analysed, 0);
    EXPECT_EQ(stats.identified, 0);
    EXPECT_EQ(stats.recognised, 0);
    EXPECT_TRUE(stats.health.empty());
    EXPECT_EQ(stats.duplicate_contents, 0);
    EXPECT_EQ(stats.duplicate_files, 0);
    EXPECT_EQ(stats.duplicate_bytes, 0);
}

TEST(Stats, CountsOverALibrary) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = source(db, false);
    source(db, false, "/empty");
    const ScannedFile files[] = {scanned("a", 10), scanned("b", 10),
                                 scanned("c", 10), scanned("d", 20),
                                 scanned("e", 30), scanned("img", 10, 1, 1, FileKind::Image)};
    auto ids = expect_ok(record_scanned_files(db, src, files, true, 1));
    const auto c1 = content(db, 10, "one"), c2 = content(db, 20, "two"),
               c3 = content(db, 30, "three");
    for (auto i : {0, 1, 2, 5}) expect_ok(set_file_content(db, ids[i], c1));
    expect_ok(set_file_content(db, ids[3], c2));
    expect_ok(set_file_content(db, ids[4], c3));
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {ids[2]}));
    analyse(db, c1, "ok");
    analyse(db, c2, "damaged");
    analyse(db, c3, "truncated");
    ASSERT_TRUE(execute_batch(db,
                              "INSERT INTO identifications (id, content_id, identifier, "
                              "identifier_version, corpus) VALUES (1, 1, 'fp', 1, 'mb'), "
                              "(2, 1, 'fp', 2, 'mb');"
                              "INSERT INTO id_candidates (identification_id, rank, recording_mbid, "
                              "ber, confident) VALUES (2, 0, 'r', 0.1, 1)"));
    auto stats = expect_ok(count_library_stats(db));
    EXPECT_EQ(stats.sources, 2);
    EXPECT_EQ(stats.files, 6);
    EXPECT_EQ(stats.available, 5);
    EXPECT_EQ(stats.audio, 4);
    EXPECT_EQ(stats.analysed, 4);
    EXPECT_EQ(stats.identified, 4);  // two files of content 1, two identifications each
    EXPECT_EQ(stats.recognised, 2);
    EXPECT_EQ(stats.health, (std::vector<std::pair<AnalysisHealth, std::int64_t>>{
                                {AnalysisHealth::Ok, 2},
                                {AnalysisHealth::Damaged, 1},
                                {AnalysisHealth::Truncated, 1}}));
    EXPECT_EQ(stats.duplicate_contents, 1);  // content 1: a, b and the image
    EXPECT_EQ(stats.duplicate_files, 2);
    EXPECT_EQ(stats.duplicate_bytes, 20);

    ASSERT_TRUE(
        execute_statement(db, "UPDATE analyses SET health = 'OK' WHERE content_id = ?1", {c2}));
    auto bad = count_library_stats(db);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "corrupt or unexpected value in the database: health OK");
}

}  // namespace
}  // namespace vz::store

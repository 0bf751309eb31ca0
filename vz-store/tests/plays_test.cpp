// Plays, stars, resume positions, marks, play queues, ratings and counts.

#include "vz-store/plays.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "vz-core/clock.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

PlayRecord play(std::int64_t started, std::int64_t heard, std::optional<std::int64_t> length) {
    PlayRecord p;
    p.user_id = 1;
    p.started_at = started;
    p.heard_ms = heard;
    p.length_ms = length;
    return p;
}

// A file with a content, and identifications of it with candidates.
void add_file(Db& db, std::int64_t file, std::optional<std::int64_t> content) {
    expect_ok(rows::exec(db,
                         "INSERT OR IGNORE INTO sources (id, root, stable_inodes, added_at) "
                         "VALUES (1, x'2f', 1, 0)"));
    if (content) {
        expect_ok(rows::exec(db,
                             "INSERT OR IGNORE INTO contents (id, size, digest_algo, digest) "
                             "VALUES (?1, 1, 'x', randomblob(8))",
                             {*content}));
    }
    expect_ok(rows::exec(db,
                         "INSERT INTO files (id, source_id, rel_path, size, mtime_ns, dev, ino, "
                         "kind, content_id) VALUES (?1, 1, ?2, 1, 0, 0, 0, 'audio', ?3)",
                         {file, fmt::format("f{}", file), content}));
}

void add_identification(Db& db, std::int64_t id, std::int64_t content,
                        std::vector<std::tuple<int, std::string, int>> candidates) {
    expect_ok(rows::exec(db,
                         "INSERT INTO identifications (id, content_id, identifier, "
                         "identifier_version, corpus) VALUES (?1, ?2, 'i', 1, 'c')",
                         {id, content}));
    for (auto& [rank, mbid, confident] : candidates) {
        expect_ok(rows::exec(db,
                             "INSERT INTO id_candidates (identification_id, rank, "
                             "recording_mbid, ber, confident) VALUES (?1, ?2, ?3, 0, ?4)",
                             {id, rank, mbid, confident}));
    }
}

TEST(Plays, FractionsAreClampedToZeroAndOne) {
    struct Case {
        std::int64_t heard;
        std::optional<std::int64_t> length;
        std::optional<double> fraction;
    };
    for (const Case& c : {Case{200'000, 180'000, 1.0}, Case{90'000, 180'000, 0.5},
                          Case{5, std::nullopt, std::nullopt}, Case{5, 0, std::nullopt},
                          Case{-3'000, 180'000, 0.0}}) {
        EXPECT_EQ(play_fraction(c.heard, c.length), c.fraction) << c.heard;
    }
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = expect_ok(insert_play(db, play(1, -3'000, 100)));
    EXPECT_EQ(expect_ok(list_plays_before(db, 1, 10, std::nullopt))[0].fraction, 0.0);
    expect_ok(update_play(db, id, play(1, 250, 100)));
    EXPECT_EQ(expect_ok(list_plays_before(db, 1, 10, std::nullopt))[0].fraction, 1.0);
}

TEST(Plays, TheRecordingIsTheNewestConfidentIdentification) {
    TestLibrary lib;
    auto& db = lib.db();
    add_file(db, 10, 100);
    add_identification(db, 1, 100, {{1, "old-1", 1}});
    add_identification(db, 2, 100, {{2, "new-2", 1}, {1, "new-1", 1}});
    auto p = play(5, 1, 2);
    p.file_id = 10;
    expect_ok(insert_play(db, p));
    add_identification(db, 3, 100, {{1, "newest-unsure", 0}});
    add_file(db, 11, std::nullopt);
    p.file_id = 11;
    expect_ok(insert_play(db, p));
    p.file_id = 99;  // gone
    expect_ok(insert_play(db, p));
    auto rows = expect_ok(list_plays_before(db, 1, 10, std::nullopt));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].recording_mbid, "new-1");
    EXPECT_EQ(rows[2].content_id, 100);
    EXPECT_FALSE(rows[1].content_id);
    EXPECT_FALSE(rows[0].content_id);
    EXPECT_EQ(rows[0].file_id, 99);

    // The content found at the start stays when the file changes.
    expect_ok(rows::exec(db, "UPDATE files SET content_id = NULL WHERE id = 10"));
    expect_ok(update_play(db, rows[2].id, play(5, 2, 2)));
    EXPECT_EQ(expect_ok(list_plays_before(db, 1, 10, std::nullopt))[2].content_id, 100);
}

TEST(Plays, HistoryPagesNewestFirst) {
    TestLibrary lib;
    auto& db = lib.db();
    for (int i = 0; i < 60; ++i) expect_ok(insert_play(db, play(1'000 + i / 2, 1, 2)));
    auto page = expect_ok(list_plays_before(db, 1, 50, std::nullopt));
    ASSERT_EQ(page.size(), 50u);
    EXPECT_EQ(page[0].started_at, 1'029);
    EXPECT_GT(page[0].id, page[1].id);  // same started_at: higher id first
    auto before = expect_ok(list_plays_before(db, 1, 50, 1'029));
    EXPECT_EQ(before[0].started_at, 1'028);
}

TEST(Stars, KindsAndFirstTimes) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'000);
    expect_ok(set_star(db, 1, "song", "k", std::string("T"), std::nullopt, true));
    clock.advance_ms(5);
    expect_ok(set_star(db, 1, "song", "k", std::string("T2"), std::nullopt, true));
    expect_ok(set_star(db, 1, "album", "a", std::nullopt, std::nullopt, true));
    auto stars = expect_ok(list_stars(db, 1));
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_EQ(stars[0].key, "a");
    EXPECT_EQ(stars[1].starred_at, 1'000);
    EXPECT_EQ(stars[1].title, "T");
    expect_ok(set_star(db, 1, "artist", "never", std::nullopt, std::nullopt, false));
    for (bool on : {true, false}) {
        auto r = set_star(db, 1, "genre", "x", std::nullopt, std::nullopt, on);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "stars are for songs, albums and artists, not \"genre\"");
    }
}

TEST(ResumeAndMarks, PositionsAndMarks) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'000);
    expect_ok(set_resume_position(db, 1, 7, -3.5, 100.0));
    expect_ok(set_resume_position(db, 1, 8, std::nan(""), std::nullopt));
    clock.advance_ms(10);
    expect_ok(set_resume_position(db, 1, 7, 12.0, std::nullopt));
    auto rows = expect_ok(list_resume_positions(db, 1));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<std::int64_t, double>{7, 12.0}));
    EXPECT_EQ(rows[1], (std::pair<std::int64_t, double>{8, 0.0}));
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT length_s FROM resume_positions WHERE file_id = 7",
                                      {}, [](const Row& r) { return sql_column_f64(r, 0); })),
              100.0);
    expect_ok(set_resume_position(db, 1, 7, std::nullopt, 5.0));
    EXPECT_EQ(expect_ok(list_resume_positions(db, 1)).size(), 1u);

    auto bad = set_listening_mark(db, 1, 7, std::string("Music"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "a recording is long listening or music, not \"Music\"");
    expect_ok(set_listening_mark(db, 1, 7, std::string("music")));
    expect_ok(set_listening_mark(db, 1, 7, std::string("long")));
    EXPECT_EQ(expect_ok(list_listening_marks(db, 1)),
              (std::vector<std::pair<std::int64_t, std::string>>{{7, "long"}}));
    expect_ok(set_listening_mark(db, 1, 7, std::nullopt));
    EXPECT_TRUE(expect_ok(list_listening_marks(db, 1)).empty());
}

TEST(PlayQueues, SavedCompactAndReadBack) {
    TestLibrary lib;
    auto& db = lib.db();
    PlayQueueRow q;
    q.files = {12, 7, 40};
    q.current = 1;
    q.position_ms = -5;
    q.changed_by = "app";
    expect_ok(save_play_queue(db, 1, q));
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT files FROM play_queues", {}, first_text)),
              "[12,7,40]");
    auto back = expect_ok(read_play_queue(db, 1));
    EXPECT_EQ(back->files, q.files);
    EXPECT_EQ(back->position_ms, 0);
    expect_ok(rows::exec(db, "UPDATE play_queues SET files = ' [1, 2] \n'"));
    EXPECT_EQ(expect_ok(read_play_queue(db, 1))->files, (std::vector<std::int64_t>{1, 2}));
    expect_ok(rows::exec(db, "UPDATE play_queues SET files = '[1] x'"));
    auto bad = read_play_queue(db, 1);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with(
        "corrupt or unexpected value in the database: a play queue: "));
    q.files.clear();
    expect_ok(save_play_queue(db, 1, q));
    EXPECT_FALSE(expect_ok(read_play_queue(db, 1)));
}

TEST(Ratings, KindsRangesAndCounts) {
    TestLibrary lib;
    auto& db = lib.db();
    auto kind = set_rating(db, 1, "Song", "k", 3);
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().text(), "ratings are for songs, albums and artists, not Song");
    for (std::uint8_t r : {0, 6}) {
        auto range = set_rating(db, 1, "song", "k", r);
        ASSERT_FALSE(range);
        EXPECT_EQ(range.error().text(), fmt::format("a rating is 1 to 5, not {}", r));
    }
    expect_ok(set_rating(db, 1, "song", "k", 3));
    expect_ok(set_rating(db, 1, "song", "k", 5));
    auto ratings = expect_ok(list_ratings(db, 1));
    ASSERT_EQ(ratings.size(), 1u);
    EXPECT_EQ(ratings[0].rating, 5);
    expect_ok(set_rating(db, 1, "song", "k", std::nullopt));
    EXPECT_TRUE(expect_ok(list_ratings(db, 1)).empty());

    EXPECT_EQ(expect_ok(count_listening_totals(db, 1)).plays, 0);
    auto p = play(10, 1, 10);  // a tenth: not listened
    p.file_id = 3;
    expect_ok(insert_play(db, p));
    auto counts = expect_ok(list_play_counts(db, 1));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].plays, 0);
    EXPECT_EQ(counts[0].last_started_at, 10);
    p = play(20, 5, 10);  // a half counts
    p.file_id = 3;
    expect_ok(insert_play(db, p));
    p = play(30, 0, std::nullopt);
    p.finished = true;
    const auto last = expect_ok(insert_play(db, p));
    auto totals = expect_ok(count_listening_totals(db, 1));
    EXPECT_EQ(totals.plays, 3);
    EXPECT_EQ(totals.listened, 2);
    EXPECT_EQ(totals.last_play_id, last);
}

}  // namespace
}  // namespace vz::store

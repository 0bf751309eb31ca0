// A person's saved play queue, and the count of their plays beside it.
#include <gtest/gtest.h>

#include "vz-store/play_queue.h"
#include "vz-store/plays.h"
#include "vz-store/tests/fixture.h"
#include "vz-store/tests/lists_support.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

TEST(PlayQueue, ReadBack) {
    TestLibrary lib;
    Db& db = lib.db();
    const auto ann = testing::insert_user(db, "ann");
    EXPECT_FALSE(expect_ok(read_play_queue(db, ann)));
    testing::exec(db,
                  "INSERT INTO play_queues (user_id, files, current, position_ms, changed_at, "
                  "changed_by) VALUES (?1, ' [3, -2, 9007199254740993] ', 1, 1500, 77, 'phone')",
                  {ann});
    auto q = expect_ok(read_play_queue(db, ann));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->files, (std::vector<std::int64_t>{3, -2, 9007199254740993}));
    EXPECT_EQ(q->current, 1);
    EXPECT_EQ(q->position_ms, 1500);
    EXPECT_EQ(q->changed_at, 77);
    EXPECT_EQ(q->changed_by, "phone");
}

TEST(PlayQueue, FilesThatAreNotAListOfIds) {
    const std::pair<const char*, bool> cases[] = {
        {"[]", true},  {"[1]  \n", true}, {"[1] x", false},   {"", false},
        {"{}", false}, {"[1.5]", false},  {"[\"1\"]", false}, {"[1,]", false},
    };
    for (const auto& [files, readable] : cases) {
        TestLibrary lib;
        Db& db = lib.db();
        const auto ann = testing::insert_user(db, "ann");
        testing::exec(db,
                      "INSERT INTO play_queues (user_id, files, changed_at, changed_by) VALUES "
                      "(?1, ?2, 0, 'x')",
                      {ann, files});
        auto q = read_play_queue(db, ann);
        EXPECT_EQ(q.has_value(), readable) << files;
        if (!q) {
            EXPECT_EQ(q.error().kind(), StoreErrorKind::Corrupt);
            EXPECT_TRUE(q.error().text().starts_with(
                "corrupt or unexpected value in the database: a play queue: "))
                << q.error().text();
        }
    }
}

TEST(PlayQueue, TrailingTextNamesWhereItIs) {
    TestLibrary lib;
    Db& db = lib.db();
    const auto ann = testing::insert_user(db, "ann");
    testing::exec(db,
                  "INSERT INTO play_queues (user_id, files, changed_at, changed_by) VALUES (?1, "
                  "'[1] x', 0, 'x')",
                  {ann});
    auto q = read_play_queue(db, ann);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().text(),
              "corrupt or unexpected value in the database: a play queue: trailing characters at "
              "line 1 column 5");
}

TEST(ListeningTotals, CountsPlaysAndHeardOnes) {
    TestLibrary lib;
    Db& db = lib.db();
    const auto ann = testing::insert_user(db, "ann");
    const auto bob = testing::insert_user(db, "bob");
    EXPECT_EQ(expect_ok(count_listening_totals(db, ann)), (ListeningTotals{0, 0, 0}));
    auto play = [&](std::int64_t user, bool finished, std::optional<double> fraction) {
        testing::exec(db,
                      "INSERT INTO plays (user_id, started_at, heard_ms, fraction, finished, "
                      "skipped) VALUES (?1, 0, 0, ?2, ?3, 0)",
                      {user, fraction, finished});
        return last_insert_id(db);
    };
    play(ann, true, std::nullopt);
    play(ann, false, 0.5);
    play(ann, false, 0.49);
    play(ann, false, std::nullopt);
    const auto last = play(ann, false, 1.0);
    play(bob, true, 1.0);
    EXPECT_EQ(expect_ok(count_listening_totals(db, ann)), (ListeningTotals{5, last, 3}));
}

}  // namespace
}  // namespace vz::store

// Kept changes: epochs, numbering, tries and dropped notes.

#include "vz-store/kept_changes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

NewKeptChange change(std::string id, std::optional<std::int64_t> as_user = std::nullopt) {
    return NewKeptChange{std::move(id), "playlist.add", "{}", 1, 2, as_user};
}

TEST(KeptChanges, NumberingWithinAnEpoch) {
    TestLibrary lib;
    auto& db = lib.db();
    auto first = expect_ok(add_kept_change(db, "box", "e1", change("a"), 2000));
    EXPECT_EQ(first, (std::pair<std::string, std::int64_t>{"e1", 1}));
    auto second = expect_ok(add_kept_change(db, "box", "ignored", change("b"), 2000));
    EXPECT_EQ(second, (std::pair<std::string, std::int64_t>{"e1", 2}));
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT next_seq FROM kept_epochs", {}, first_i64)), 3);

    EXPECT_EQ(expect_ok(reset_kept_epoch(db, "box", "e2")), 2);
    EXPECT_EQ(expect_ok(add_kept_change(db, "box", "x", change("c"), 2000)),
              (std::pair<std::string, std::int64_t>{"e2", 1}));
    EXPECT_EQ(expect_ok(reset_kept_epoch(db, "nobox", "e9")), 0);
    EXPECT_FALSE(expect_ok(read_kept_epoch(db, "nobox")));
}

TEST(KeptChanges, TheLimitIsOverAllChangesAndNumbersAreNotReused) {
    TestLibrary lib;
    auto& db = lib.db();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(
            expect_ok(add_kept_change(db, "box", "e", change(fmt::format("c{}", i)), 2000)));
    }
    EXPECT_FALSE(expect_ok(add_kept_change(db, "box", "e", change("full"), 2000)));
    EXPECT_EQ(expect_ok(list_kept_changes(db, "box")).size(), 2000u);
    expect_ok(delete_kept_change(db, "box", "c0"));
    EXPECT_EQ(expect_ok(add_kept_change(db, "box", "e", change("next"), 2000))->second, 2001);
}

TEST(KeptChanges, AnswerUserStampsOnlyChangesWithout) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_FALSE(expect_ok(read_kept_as_user(db, "box")));
    expect_ok(add_kept_change(db, "box", "e", change("a"), 10));
    expect_ok(add_kept_change(db, "box", "e", change("b", 9), 10));
    EXPECT_FALSE(expect_ok(read_kept_as_user(db, "box")));
    expect_ok(note_kept_answer_user(db, "box", "unused", 4));
    EXPECT_EQ(expect_ok(read_kept_as_user(db, "box")), 4);
    EXPECT_EQ(expect_ok(read_kept_epoch(db, "box")), "e");
    auto changes = expect_ok(list_kept_changes(db, "box"));
    EXPECT_EQ(changes[0].as_user, 4);
    EXPECT_EQ(changes[1].as_user, 9);
    expect_ok(note_kept_answer_user(db, "fresh", "ef", 5));
    EXPECT_EQ(expect_ok(read_kept_epoch(db, "fresh")), "ef");
    expect_ok(set_kept_change_params(db, "box", "a", "{\"p\":\"uid\"}"));
    EXPECT_EQ(expect_ok(list_kept_changes(db, "box"))[0].params, "{\"p\":\"uid\"}");
}

TEST(KeptChanges, TriesCountOncePerGap) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(add_kept_change(db, "box", "e", change("a"), 10));
    const std::int64_t day = 86'400'000;
    auto t = expect_ok(note_kept_change_try(db, "box", "a", 1'000, day));
    EXPECT_EQ(t->tries, 1);
    EXPECT_EQ(t->first_held, 1'000);
    t = expect_ok(note_kept_change_try(db, "box", "a", 1'000 + day - 1, day));
    EXPECT_EQ(t->tries, 1);
    t = expect_ok(note_kept_change_try(db, "box", "a", 1'000 + day, day));
    EXPECT_EQ(t->tries, 2);
    EXPECT_EQ(t->first_held, 1'000);
    EXPECT_FALSE(expect_ok(note_kept_change_try(db, "box", "gone", 1, day)));
}

TEST(KeptDropped, NotesByUser) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(
        insert_kept_dropped(db, "box", 1, "k", kTriedTooLong, std::nullopt, std::nullopt, false));
    expect_ok(insert_kept_dropped(db, "box", 2, "k", "mine", 5, std::string("u"), true));
    expect_ok(insert_kept_dropped(db, "box", 3, "k", "theirs", 6, std::nullopt, false));
    auto none = expect_ok(list_kept_dropped(db, "box", std::nullopt));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].words, "It was tried for too long.");
    auto five = expect_ok(list_kept_dropped(db, "box", 5));
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[1].uid, "u");
    EXPECT_TRUE(five[1].gone);
    EXPECT_EQ(expect_ok(clear_kept_dropped_of_others(db, "box", std::nullopt)), 0);
    EXPECT_EQ(expect_ok(clear_kept_dropped_of_others(db, "box", 5)), 1);
    EXPECT_EQ(expect_ok(list_kept_dropped(db, "box", 6)).size(), 1u);
    expect_ok(add_kept_change(db, "box", "e", change("a"), 10));
    expect_ok(forget_kept_outbox(db, "box"));
    EXPECT_TRUE(expect_ok(list_kept_dropped(db, "box", 5)).empty());
    EXPECT_TRUE(expect_ok(list_kept_changes(db, "box")).empty());
    EXPECT_FALSE(expect_ok(read_kept_epoch(db, "box")));
}

}  // namespace
}  // namespace vz::store

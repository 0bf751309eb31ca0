// Outbox answers at the library: epochs, stored answers and their caps, the
// map of ids made away, edits sent online and the playlist lookups.

#include "vz-store/outbox.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/devices.h"
#include "vz-store/rows.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

constexpr std::string_view kApplied = R"({"fate":"applied"})";
constexpr std::string_view kHold = R"({"error":"later","fate":"hold"})";

std::int64_t high_seq(Db& db, std::int64_t device, std::string_view epoch) {
    return expect_ok(find_outbox_epoch(db, device, epoch)).high_seq;
}

TEST(Outbox, AppliedIsFinal) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(ensure_outbox_epoch(db, 1, 1, "e"));
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c1", 4, kApplied, false, 10, {}));
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c1", 9, kHold, true, 11, {}));
    EXPECT_EQ(expect_ok(read_outbox_answer(db, 1, "c1", 1)), kApplied);
    EXPECT_EQ(high_seq(db, 1, "e"), 4);

    // Stored with spaces, and with "applied" in another member: read by the fate.
    expect_ok(
        record_outbox_answer(db, 1, 1, "e", "c2", 5, R"({"fate": "applied"})", false, 12, {}));
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c2", 5, kHold, true, 13, {}));
    EXPECT_EQ(expect_ok(read_outbox_answer(db, 1, "c2", 1)), R"({"fate": "applied"})");
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c3", 6,
                                   R"({"error":"\"fate\":\"applied\"","fate":"drop"})", false, 14,
                                   {}));
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c3", 6, kHold, true, 15, {}));
    EXPECT_EQ(expect_ok(read_outbox_answer(db, 1, "c3", 1)), kHold);
    EXPECT_TRUE(answer_is_applied(kApplied));
    EXPECT_FALSE(answer_is_applied("not json \"fate\":\"applied\""));
}

TEST(Outbox, HeldThenAppliedIsCountedOnce) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(ensure_outbox_epoch(db, 1, 1, "e"));
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c", 3, kHold, true, 10, {}));
    EXPECT_EQ(high_seq(db, 1, "e"), 0);
    expect_ok(record_outbox_answer(db, 1, 1, "e", "c", 8, kApplied, false, 20, {}));
    EXPECT_EQ(expect_ok(count_outbox_tallies(db, 1, 1)), (OutboxTallies{1, 1, 1}));
    EXPECT_EQ(expect_ok(rows::one_row(db, "SELECT seq FROM outbox_applied", {}, first_i64)), 3);
    EXPECT_EQ(high_seq(db, 1, "e"), 8);
    expect_ok(record_outbox_answer(db, 1, 1, "e", "d", 9, R"({"fate":"drop"})", false, 20, {}));
    EXPECT_EQ(high_seq(db, 1, "e"), 9);
    EXPECT_EQ(expect_ok(read_outbox_tally(db, "d:77")), 0);
}

TEST(Outbox, FullIsItsOwnKind) {
    TestLibrary lib;
    auto& db = lib.db();
    OutboxLimits limits{3, 50, 200};
    expect_ok(record_outbox_answer(db, 1, 1, "", "held", 1, kHold, true, 1, limits));
    expect_ok(record_outbox_answer(db, 1, 1, "", "a", 2, kApplied, false, 1, limits));
    expect_ok(record_outbox_answer(db, 1, 1, "", "b", 3, kApplied, false, 1, limits));
    auto full = record_outbox_answer(db, 1, 1, "", "c", 4, kApplied, false, 1, limits);
    ASSERT_FALSE(full);
    EXPECT_TRUE(is_outbox_full(full.error()));
    EXPECT_EQ(full.error().text(), "outbox full");
    EXPECT_NE(full.error().kind(), StoreErrorKind::Corrupt);
    EXPECT_FALSE(expect_ok(read_outbox_answer(db, 1, "c", 1)));
    // The stored held change still takes its answer.
    expect_ok(record_outbox_answer(db, 1, 1, "", "held", 1, kApplied, false, 2, limits));
    // Person and overall caps.
    EXPECT_TRUE(is_outbox_full(
        record_outbox_answer(db, 2, 1, "", "x", 1, kApplied, false, 1, OutboxLimits{9, 3, 9})
            .error()));
    EXPECT_TRUE(is_outbox_full(
        record_outbox_answer(db, 2, 2, "", "x", 1, kApplied, false, 1, OutboxLimits{9, 9, 3})
            .error()));
    EXPECT_FALSE(is_outbox_full(StoreError::corrupt("outbox full")));

    EXPECT_EQ(expect_ok(prune_outbox_applied(db, 2)), 2);
    EXPECT_EQ(expect_ok(count_outbox_tallies(db, 1, 1)), (OutboxTallies{1, 1, 1}));
}

TEST(Outbox, EpochsNewestAndPruned) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(find_outbox_epoch(db, 1, "e0")).kind, OutboxEpochState::Kind::Unknown);
    for (int i = 0; i < 17; ++i) expect_ok(ensure_outbox_epoch(db, 1, 1, fmt::format("e{}", i)));
    EXPECT_EQ(expect_ok(find_outbox_epoch(db, 1, "e0")).kind, OutboxEpochState::Kind::Unknown);
    EXPECT_EQ(expect_ok(find_outbox_epoch(db, 1, "e1")).kind, OutboxEpochState::Kind::Older);
    EXPECT_EQ(expect_ok(find_outbox_epoch(db, 1, "e16")).kind, OutboxEpochState::Kind::Newest);
    expect_ok(ensure_outbox_epoch(db, 1, 1, "e1"));  // existing: keeps its age
    EXPECT_EQ(expect_ok(find_outbox_epoch(db, 1, "e1")).kind, OutboxEpochState::Kind::Older);
}

TEST(Outbox, MapsAndOnlineEdits) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(insert_outbox_map(db, 1, 1, "c", "local1", "uid1"));
    expect_ok(insert_outbox_map(db, 1, 1, "c2", "local1", "uid2"));
    EXPECT_EQ(expect_ok(read_outbox_map_uid(db, 1, 1, "local1")), "uid1");
    EXPECT_EQ(expect_ok(list_outbox_map_of_change(db, 1, 1, "c")).size(), 1u);

    OutboxOnline e;
    e.keep = 3;
    e.hard_keep = 5;
    e.cutoff = 0;
    for (int i = 0; i < 4; ++i) {
        e.at = 10 + i;
        e.made = i == 0 ? std::optional<std::int64_t>(100) : std::nullopt;
        e.oldest_kept = 100;
        expect_ok(record_outbox_online(db, 1, 1, fmt::format("o{}", i), e));
    }
    // o0 was made at the oldest kept change: not trimmed for room.
    EXPECT_TRUE(expect_ok(read_outbox_online_answer(db, 1, 1, "o0")));
    e.oldest_kept.reset();
    e.made.reset();
    e.at = 20;
    expect_ok(record_outbox_online(db, 1, 1, "o4", e));
    EXPECT_FALSE(expect_ok(read_outbox_online_answer(db, 1, 1, "o0")));
    EXPECT_FALSE(expect_ok(read_outbox_online_answer(db, 1, 1, "o1")));
    expect_ok(set_outbox_online_answer(db, 1, 1, "o4", kApplied));
    EXPECT_EQ(expect_ok(read_outbox_online_answer(db, 1, 1, "o4")), kApplied);
    e.answer = "{}";
    expect_ok(record_outbox_online(db, 1, 1, "o4", e));  // resent: the answer is replaced
    EXPECT_EQ(expect_ok(read_outbox_online_answer(db, 1, 1, "o4")), "{}");

    expect_ok(insert_outbox_map(db, 1, 1, "o4", "l4", "u4"));
    EXPECT_EQ(expect_ok(prune_outbox_online(db, 100)), 3);
    EXPECT_FALSE(expect_ok(read_outbox_map_uid(db, 1, 1, "l4")));
}

TEST(Outbox, PlaylistMarks) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(read_playlist_id_marks(db)), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    PersonSpec s;
    s.name = "Other";
    const auto other = expect_ok(add_person(db, s)).id;
    expect_ok(rows::exec(db,
                         "INSERT INTO playlists (id, uid, user_id, name, created_at, updated_at) "
                         "VALUES (5, 'p5', 1, 'a', 1, 1), (6, 'p6', ?1, 'b', 1, 1), (7, 'p7', 1, "
                         "'c', 1, 1), (8, 'p8', 1, 'd', 1, 1)",
                         {other}));
    EXPECT_EQ(expect_ok(find_new_playlist_uid(db, 1, 5)), "p7");
    EXPECT_FALSE(expect_ok(find_new_playlist_uid(db, other, 6)));
    expect_ok(rows::exec(db,
                         "INSERT INTO playlist_entries (id, uid, playlist_id, position, added_at, "
                         "title, artist) VALUES (1, 'e1', 7, 'a', 1, 't', 'a'), (2, 'e2', 7, "
                         "'b', 1, 't', 'a'), (3, 'e3', 8, 'a', 1, 't', 'a')"));
    EXPECT_EQ(expect_ok(list_new_entry_uids(db, "p7", 1)), (std::vector<std::string>{"e2"}));
    EXPECT_EQ(expect_ok(read_playlist_id_marks(db)), (std::pair<std::int64_t, std::int64_t>{8, 3}));
}

}  // namespace
}  // namespace vz::store

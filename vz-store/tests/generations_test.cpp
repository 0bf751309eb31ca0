#include "vz-store/generations.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/mat.h"
#include "vz-store/restored.h"
#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

VirtualEntryRow entry(std::string view, std::string path, std::int64_t file,
                      std::optional<std::string> meta = {}, bool provisional = false) {
    return VirtualEntryRow{std::move(view), std::move(path), "key:" + path, file,
                           provisional,     std::move(meta)};
}

TEST(Generations, WrittenGenerationsReadBack) {
    TestLibrary lib;
    auto& db = lib.db();
    EXPECT_EQ(expect_ok(read_latest_generation(db)), std::nullopt);
    core::TestClock clock(2'000'000);
    const auto src = make_source(db);
    const auto f1 = make_file(db, src, "1", std::nullopt);
    const auto f2 = make_file(db, src, "2", std::nullopt);
    const VirtualEntryRow first[] = {
        entry("Needs Review", "z.flac", f1),
        entry("Listening", "b/song.flac", f1, "{\"title\":\"Song\"}", true),
        entry("Listening", "B/song.flac", f2, "{\"title\":\"Other\"}"),
        entry("Archive", "a.flac", f2),
        entry("Listening", "c/again.flac", f1),
    };
    const auto g1 = expect_ok(write_generation(db, std::nullopt, "d1", first));
    auto latest = expect_ok(read_latest_generation(db));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, g1);
    EXPECT_EQ(latest->created_at, 2'000'000);
    EXPECT_EQ(latest->run_id, std::nullopt);
    EXPECT_EQ(latest->digest, "d1");
    EXPECT_EQ(latest->entries, 5);

    auto listed = expect_ok(list_virtual_entries(db, g1));
    std::vector<std::string> order;
    for (const auto& e : listed) order.push_back(e.view + "/" + e.path);
    EXPECT_EQ(order, (std::vector<std::string>{"Archive/a.flac", "Listening/B/song.flac",
                                               "Listening/b/song.flac", "Listening/c/again.flac",
                                               "Needs Review/z.flac"}));
    EXPECT_EQ(listed[2], first[1]);

    EXPECT_EQ(expect_ok(list_listening_file_ids(db, g1)),
              (std::unordered_set<std::int64_t>{f1, f2}));
    EXPECT_EQ(expect_ok(count_listening_entries(db, g1)),
              (std::pair<std::int64_t, std::int64_t>{3, 1}));

    const auto g2 = expect_ok(write_generation(db, std::nullopt, "d2", {}));
    EXPECT_GT(g2, g1);
    EXPECT_EQ(expect_ok(read_latest_generation(db))->id, g2);
    EXPECT_EQ(expect_ok(read_latest_generation(db))->entries, 0);
    EXPECT_EQ(expect_ok(count_listening_entries(db, g2)),
              (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(expect_ok(list_virtual_entries(db, g1)).size(), 5u);
    EXPECT_TRUE(expect_ok(list_virtual_entries(db, 999)).empty());
    EXPECT_TRUE(expect_ok(list_listening_file_ids(db, 999)).empty());
    EXPECT_EQ(expect_ok(load_generation_row(db, g1)).digest, "d1");
}

TEST(Generations, MatchingEntriesByMetaText) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto f = make_file(db, src, "1", std::nullopt);
    const VirtualEntryRow entries[] = {
        entry("Listening", "b", f, "{\"genre\":\"Jazz\"}"),
        entry("Listening", "a", f, "{\"genre\":\"Rock\"}"),
        entry("Listening", "c", f),
        entry("Archive", "d", f, "{\"genre\":\"Jazz\"}"),
    };
    const auto g = expect_ok(write_generation(db, std::nullopt, "d", entries));
    auto paths = [&](std::string_view needle) {
        std::vector<std::string> out;
        for (const auto& e : expect_ok(list_view_entries_matching(db, g, "Listening", needle))) {
            out.push_back(e.path);
        }
        return out;
    };
    EXPECT_EQ(paths("Jazz"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(paths("jazz"), (std::vector<std::string>{}));
    EXPECT_EQ(paths(""), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(paths("genre"), (std::vector<std::string>{"a", "b"}));
}

TEST(Generations, AFailingEntryLeavesNoGeneration) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto f = make_file(db, src, "1", std::nullopt);
    const VirtualEntryRow twice[] = {entry("Listening", "a", f), entry("Listening", "a", f)};
    auto r = write_generation(db, std::nullopt, "d", twice);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("UNIQUE"), std::string::npos);
    const VirtualEntryRow unknown[] = {entry("Listening", "a", 999)};
    EXPECT_FALSE(write_generation(db, std::nullopt, "d", unknown));
    EXPECT_EQ(expect_ok(read_latest_generation(db)), std::nullopt);
    auto n = query_one(db, "SELECT count(*) FROM virtual_entries", {}, first_i64);
    EXPECT_EQ(*n, 0);
}

TEST(Generations, BadStoredEntryFailsTheList) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto f = make_file(db, src, "1", std::nullopt);
    const VirtualEntryRow entries[] = {entry("Listening", "a", f), entry("Listening", "b", f)};
    const auto g = expect_ok(write_generation(db, std::nullopt, "d", entries));
    ASSERT_TRUE(
        execute_statement(db, "UPDATE virtual_entries SET provisional = 'yes' WHERE path = 'b'"));
    auto r = list_virtual_entries(db, g);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().sql()->kind(), SqlErrorKind::ColumnType);
}

// Pruning keeps the newest generations and any a plan still names, each
// with its entries; the others go with theirs.
TEST(Generations, KeptAndPrunedWithTheirEntries) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto f = make_file(db, src, "1", std::nullopt);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        const VirtualEntryRow entries[] = {entry("Listening", "p" + std::to_string(i), f)};
        ids.push_back(expect_ok(write_generation(db, std::nullopt, std::to_string(i), entries)));
    }
    expect_ok(
        insert_mat_plan(db, NewMatPlan{ids[1], "Listening", bytes_of("/d"), {}, "C", 0, {}}, {}));
    auto pruned = expect_ok(prune_library_history(db));
    EXPECT_EQ(pruned.generations, 2u);
    EXPECT_EQ(expect_ok(read_latest_generation(db))->id, ids[5]);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool kept = i == 1 || i >= 3;
        EXPECT_EQ(expect_ok(list_virtual_entries(db, ids[i])).size(), kept ? 1u : 0u) << i;
        EXPECT_EQ(load_generation_row(db, ids[i]).has_value(), kept) << i;
    }
}

}  // namespace
}  // namespace vz::store

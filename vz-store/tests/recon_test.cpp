#include "vz-store/recon.h"

#include <gtest/gtest.h>

#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

struct Recon : ::testing::Test {
    TestLibrary lib;
    Db& db = lib.db();
    std::int64_t source = make_source(db);
    std::int64_t run = expect_ok(insert_recon_run(db, make_job(db), 1));

    std::vector<std::int64_t> files(int n) {
        std::vector<std::int64_t> out;
        for (int i = 0; i < n; ++i) out.push_back(make_file(db, source, std::nullopt));
        return out;
    }
    std::int64_t group(std::string_view key, const std::vector<std::int64_t>& members) {
        return expect_ok(insert_recon_group(db, run, key, "Album " + std::string(key), "Artist",
                                            false, members));
    }
    void place(std::int64_t g, std::int64_t file, std::string_view role,
               std::optional<std::uint32_t> medium, std::optional<std::uint32_t> position) {
        sql(db,
            "UPDATE recon_members SET role = ?3, medium = ?4, position = ?5 "
            "WHERE group_id = ?1 AND file_id = ?2",
            {g, file, role, medium, position});
    }
};

TEST_F(Recon, LatestRunPrefersTheNewestCompletedJob) {
    // The fixture's run belongs to a completed job.
    const auto running_job = make_job(db, "running");
    const auto newer = expect_ok(insert_recon_run(db, running_job, 1));
    EXPECT_EQ(expect_ok(latest_recon_run_id(db)), run);

    sql(db, "UPDATE jobs SET state = 'failed' WHERE id <> ?1", {running_job});
    EXPECT_EQ(expect_ok(latest_recon_run_id(db)), newer);

    sql(db, "UPDATE jobs SET state = 'completed' WHERE id = ?1", {running_job});
    EXPECT_EQ(expect_ok(latest_recon_run_id(db)), newer);
}

TEST_F(Recon, RunLookups) {
    const auto job = make_job(db);
    const auto second = expect_ok(insert_recon_run(db, job, 7));
    EXPECT_EQ(expect_ok(find_recon_run_of_job(db, job)), second);
    EXPECT_EQ(expect_ok(read_recon_run_version(db, second)), 7u);
    EXPECT_EQ(expect_ok(read_recon_run_version(db, second + 100)), std::nullopt);
    EXPECT_EQ(expect_ok(previous_recon_run_id(db, second)), run);
    EXPECT_EQ(expect_ok(previous_recon_run_id(db, run)), std::nullopt);
    // One run per job.
    EXPECT_FALSE(insert_recon_run(db, job, 1));
}

TEST_F(Recon, NoRunAndDeletedJobs) {
    sql(db, "DELETE FROM jobs");
    EXPECT_EQ(expect_ok(latest_recon_run_id(db)), std::nullopt);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM recon_runs"), 0);
}

TEST_F(Recon, DeletingTheJobRemovesTheRunWithItsRecords) {
    const auto f = files(3);
    const auto g = group("k", {f[0], f[1]});
    expect_ok(insert_recon_loose(db, run, f[2], "alone"));
    ReconHiddenRow hidden{f[0], 1, 9, 300'000, true};
    expect_ok(replace_recon_hidden(db, g, std::span(&hidden, 1)));
    sql(db, "DELETE FROM jobs");
    for (const char* table : {"recon_runs", "recon_groups", "recon_members", "recon_loose",
                              "recon_hidden", "recon_missing", "recon_sound"}) {
        EXPECT_EQ(count_rows(db, std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

TEST_F(Recon, GroupsListLargestFirstThenById) {
    const auto small = group("small", files(3));
    const auto five_a = group("five-a", files(5));
    const auto big = group("big", files(12));
    const auto five_b = group("five-b", files(5));
    auto rows = expect_ok(list_recon_group_rows(db, run));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, big);
    EXPECT_EQ(rows[1].id, five_a);
    EXPECT_EQ(rows[2].id, five_b);
    EXPECT_EQ(rows[3].id, small);
    EXPECT_EQ(rows[0].member_count, 12u);
    EXPECT_EQ(rows[0].outcome, "pending");
    EXPECT_EQ(rows[0].key, "big");
    EXPECT_EQ(rows[0].album, "Album big");
}

TEST_F(Recon, CountsOfAGroup) {
    struct Case {
        const char* name;
        std::vector<
            std::tuple<std::string, std::optional<std::uint32_t>, std::optional<std::uint32_t>>>
            members;
        std::uint32_t tracks, duplicates, unmatched, placed;
    };
    const std::vector<Case> cases = {
        {"three tracks on two places and a pending member",
         {{"track", 1, 1}, {"track", 1, 1}, {"track", 1, 2}, {"pending", 1, 3}},
         3,
         0,
         0,
         2},
        {"track and duplicate on one place count once",
         {{"track", 1, 4}, {"duplicate", 1, 4}},
         1,
         1,
         0,
         1},
        {"no position is no place", {{"track", 1, std::nullopt}, {"unmatched", 2, 2}}, 1, 0, 1, 0},
        {"no medium: one place per distinct position",
         {{"track", std::nullopt, 1}, {"duplicate", std::nullopt, 1}, {"track", std::nullopt, 2}},
         2,
         1,
         0,
         2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = files(static_cast<int>(c.members.size()));
        const auto g = group("case" + std::to_string(++n), f);
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto& [role, medium, position] = c.members[i];
            place(g, f[i], role, medium, position);
        }
        const auto row = expect_ok(load_recon_group_row(db, g));
        EXPECT_EQ(row.member_count, c.members.size());
        EXPECT_EQ(row.track_count, c.tracks);
        EXPECT_EQ(row.duplicate_count, c.duplicates);
        EXPECT_EQ(row.unmatched_count, c.unmatched);
        EXPECT_EQ(row.placed_count, c.placed);
        EXPECT_EQ(row.missing_count, 0u);
    }
    const auto empty = expect_ok(load_recon_group_row(db, group("empty", {})));
    EXPECT_EQ(empty.member_count + empty.track_count + empty.duplicate_count +
                  empty.unmatched_count + empty.missing_count + empty.placed_count,
              0u);
}

TEST_F(Recon, ExplanationLines) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\r\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"a\r", {"a\r"}}, {"", {}},
        {"a\n", {"a"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(split_explanation(text), lines) << text;
    }
    const auto g = group("x", files(1));
    sql(db, "UPDATE recon_groups SET explanation = ?2 WHERE id = ?1", {g, "a\r\nb\n"});
    EXPECT_EQ(expect_ok(load_recon_group_row(db, g)).explanation,
              (std::vector<std::string>{"a", "b"}));

    ReconGroupResult result;
    result.outcome = "resolved";
    result.fit = 0.5;
    result.explanation = {"a", "b"};
    expect_ok(write_recon_group_result(db, g, result));
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM recon_groups WHERE explanation = ?1", {"a\nb"}),
              1);
    EXPECT_EQ(expect_ok(load_recon_group_row(db, g)).explanation, result.explanation);
    result.explanation.clear();
    expect_ok(write_recon_group_result(db, g, result));
    EXPECT_TRUE(expect_ok(load_recon_group_row(db, g)).explanation.empty());
}

TEST_F(Recon, BadStoredValuesFailTheRead) {
    const auto g = group("x", files(1));
    sql(db, "UPDATE recon_groups SET release_tracks = -1 WHERE id = ?1", {g});
    auto listed = list_recon_group_rows(db, run);
    ASSERT_FALSE(listed);
    ASSERT_NE(listed.error().sql(), nullptr);
    EXPECT_EQ(listed.error().sql()->kind(), SqlErrorKind::OutOfRange);

    sql(db,
        "UPDATE recon_groups SET release_tracks = NULL, fit = 1, various = 2 "
        "WHERE id = ?1",
        {g});
    const auto row = expect_ok(load_recon_group_row(db, g));
    EXPECT_EQ(row.fit, 1.0);
    EXPECT_TRUE(row.various);

    // A bad explanation is reported before a bad id.
    sql(db, "UPDATE recon_groups SET explanation = CAST(x'ff' AS TEXT) WHERE id = ?1", {g});
    auto bad = load_recon_group_row(db, g);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().sql()->kind(), SqlErrorKind::InvalidUtf8);

    auto missing = load_recon_group_row(db, g + 1000);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST_F(Recon, InsertGroupIsAllOrNothing) {
    const auto f = files(2);
    auto twice =
        insert_recon_group(db, run, "k", "A", std::nullopt, true, std::vector{f[0], f[1], f[0]});
    ASSERT_FALSE(twice);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM recon_groups"), 0);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM recon_members"), 0);

    group("k", f);
    EXPECT_FALSE(insert_recon_group(db, run, "k", "A", std::nullopt, true, {}));
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM recon_groups"), 1);
}

TEST_F(Recon, MembersComePlacedFirst) {
    const auto f = files(3);
    const auto g = group("k", f);
    place(g, f[0], "track", 1, 2);
    place(g, f[1], "unmatched", std::nullopt, std::nullopt);
    place(g, f[2], "track", 1, 1);
    auto members = expect_ok(list_recon_member_rows(db, g));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].file_id, f[2]);
    EXPECT_EQ(members[1].file_id, f[0]);
    EXPECT_EQ(members[2].file_id, f[1]);
    EXPECT_EQ(members[2].score, std::nullopt);
}

TEST_F(Recon, WriteResultPlacesMembersAndReplacesMissing) {
    const auto f = files(3);
    const auto other = files(1)[0];
    const auto g = group("k", {f[0], f[1], f[2]});
    expect_ok(set_recon_group_doubt(db, g, "close call", "rival-mbid"));
    ReconGroupResult result{
        .outcome = "resolved",
        .release_mbid = "rel",
        .release_title = "Title",
        .release_artist = "Artist",
        .release_date = "1999",
        .release_tracks = 10,
        .fit = 0.9,
        .explanation = {"fits"},
        .members = {{f[0], "track", 1, 1, "tags", 0.99}, {other, "track", 1, 5, {}, {}}},
        .missing = {{1, 3, "Gone", "rec-3", f[1], std::nullopt}, {1, 2, "Two", "rec-2", {}, {}}},
    };
    expect_ok(write_recon_group_result(db, g, result));
    const auto row = expect_ok(load_recon_group_row(db, g));
    EXPECT_EQ(row.outcome, "resolved");
    EXPECT_EQ(row.release_tracks, 10u);
    EXPECT_EQ(row.doubt, "close call");
    EXPECT_EQ(row.rival, "rival-mbid");
    EXPECT_EQ(row.member_count, 3u);
    EXPECT_EQ(row.track_count, 1u);
    EXPECT_EQ(row.missing_count, 2u);
    auto missing = expect_ok(list_recon_missing_rows(db, g));
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].position, 2u);
    EXPECT_EQ(missing[1].nearest_file, f[1]);
    const auto member = expect_ok(find_recon_membership(db, run, f[0]));
    ASSERT_TRUE(member);
    EXPECT_EQ(member->second, result.members[0]);

    EXPECT_TRUE(expect_ok(is_track_of_resolved_album(db, run, f[0])));
    EXPECT_FALSE(expect_ok(is_track_of_resolved_album(db, run, f[1])));
    EXPECT_EQ(expect_ok(find_resolved_placement(db, run, f[0])), (ResolvedPlacement{"rel", 1, 1}));
    EXPECT_EQ(expect_ok(find_resolved_placement(db, run, f[1])), std::nullopt);
    EXPECT_EQ(expect_ok(find_placed_membership(db, run, f[0])), (ReconPlacement{g, 1, 1}));
    EXPECT_EQ(expect_ok(find_recon_group_of_file(db, run, f[2])), g);
    EXPECT_EQ(expect_ok(find_recon_group_of_file(db, run, other)), std::nullopt);
    EXPECT_EQ(expect_ok(find_recon_membership(db, run, other)), std::nullopt);

    // Two missing tracks on one place: the whole result is refused.
    auto clash = result;
    clash.outcome = "unresolved";
    clash.missing = {{2, 1, "a", "r", {}, {}}, {2, 1, "b", "r", {}, {}}};
    EXPECT_FALSE(write_recon_group_result(db, g, clash));
    EXPECT_EQ(expect_ok(load_recon_group_row(db, g)).outcome, "resolved");
    EXPECT_EQ(expect_ok(list_recon_missing_rows(db, g)).size(), 2u);
}

TEST_F(Recon, AddAndLooseMembers) {
    const auto f = files(3);
    const auto g = group("k", {f[0]});
    expect_ok(insert_recon_loose(db, run, f[1], "first"));
    expect_ok(insert_recon_loose(db, run, f[0], "stale"));
    EXPECT_FALSE(insert_recon_loose(db, run, f[1], "again"));
    expect_ok(add_recon_members(db, run, g, std::vector{f[1], f[0]}));
    EXPECT_EQ(expect_ok(list_recon_member_rows(db, g)).size(), 2u);
    EXPECT_TRUE(expect_ok(list_recon_loose(db, run)).empty());

    expect_ok(insert_recon_loose(db, run, f[2], "earlier"));
    expect_ok(make_recon_members_loose(db, run, g, std::vector{f[1], f[2]}, "later"));
    EXPECT_EQ(expect_ok(read_recon_loose_reason(db, run, f[1])), "later");
    EXPECT_EQ(expect_ok(read_recon_loose_reason(db, run, f[2])), "earlier");
    EXPECT_EQ(expect_ok(read_recon_loose_reason(db, run, f[0])), std::nullopt);
    auto loose = expect_ok(list_recon_loose(db, run));
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_EQ(loose[0].first, f[1]);
    EXPECT_EQ(loose[1].first, f[2]);
}

TEST_F(Recon, DissolveLeavesAnEmptyDissolvedGroup) {
    const auto f = files(2);
    const auto g = group("k", f);
    ReconGroupResult result;
    result.outcome = "unresolved";
    result.missing = {{1, 1, "t", "r", {}, {}}};
    expect_ok(write_recon_group_result(db, g, result));
    ReconHiddenRow hidden{f[0], 1, 2, 10, false};
    expect_ok(replace_recon_hidden(db, g, std::span(&hidden, 1)));
    expect_ok(dissolve_recon_group(db, run, g, "too few", "why\nnot"));
    const auto row = expect_ok(load_recon_group_row(db, g));
    EXPECT_EQ(row.outcome, "dissolved");
    EXPECT_EQ(row.explanation, (std::vector<std::string>{"why", "not"}));
    EXPECT_EQ(row.member_count, 0u);
    EXPECT_EQ(row.missing_count, 0u);
    EXPECT_TRUE(expect_ok(list_recon_hidden(db, g)).empty());
    for (auto file : f) EXPECT_EQ(expect_ok(read_recon_loose_reason(db, run, file)), "too few");
}

TEST_F(Recon, MoveMembersThenMerge) {
    const auto f = files(3);
    const auto from = group("a", {f[0], f[1]});
    const auto to = group("b", {f[2]});
    ReconGroupResult result;
    result.outcome = "unresolved";
    result.missing = {{1, 1, "t", "r", {}, {}}};
    expect_ok(write_recon_group_result(db, from, result));
    expect_ok(move_recon_members(db, from, to));
    expect_ok(mark_recon_group_merged(db, from, "into b"));
    const auto a = expect_ok(load_recon_group_row(db, from));
    EXPECT_EQ(a.outcome, "merged");
    EXPECT_EQ(a.member_count, 0u);
    EXPECT_EQ(a.missing_count, 0u);
    EXPECT_EQ(expect_ok(load_recon_group_row(db, to)).member_count, 3u);

    // A file in both groups refuses the move and leaves both as they were.
    const auto c = group("c", {f[2]});
    EXPECT_FALSE(move_recon_members(db, c, to));
    EXPECT_EQ(expect_ok(load_recon_group_row(db, c)).member_count, 1u);
}

TEST_F(Recon, SoundGroupsKeyedByLowestContent) {
    std::vector<ReconSoundMember> first, second;
    std::map<std::int64_t, std::int64_t> content;
    for (int i = 0; i < 10; ++i) content[i] = make_content(db);
    // Content ids grow with i, so c(2) < c(4) < c(7) < c(9).
    auto c = [&](int i) { return content[i]; };
    const auto file = make_file(db, source, c(0));
    for (int i : {9, 4, 7}) first.push_back({c(i), file, 0.5 + i});
    expect_ok(insert_recon_sound_group(db, run, first));
    auto groups = expect_ok(load_recon_sound_groups(db, run));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_TRUE(groups.contains(c(4)));
    const auto& members = groups[c(4)];
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].content_id, c(4));
    EXPECT_EQ(members[1].content_id, c(7));
    EXPECT_EQ(members[2].content_id, c(9));

    for (int i : {4, 2}) second.push_back({c(i), file, 0.1});
    expect_ok(insert_recon_sound_group(db, run, second));
    groups = expect_ok(load_recon_sound_groups(db, run));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[c(2)].size(), 2u);
    EXPECT_EQ(groups[c(4)].size(), 2u);  // 7 and 9 stay keyed by 4
    EXPECT_EQ(groups[c(2)][1].similarity, 0.1);

    expect_ok(insert_recon_sound_group(db, run, {}));
    EXPECT_TRUE(expect_ok(load_recon_sound_groups(db, run + 1)).empty());
}

TEST_F(Recon, HiddenTracksReplacedWhole) {
    const auto f = files(3);
    const auto g = group("k", f);
    const std::vector<ReconHiddenRow> hidden = {{f[2], 2, 1, 5, true},
                                                {f[0], 1, 3, 6, false},
                                                {f[0], 1, 1, 7, true},
                                                {f[1], 1, 1, 8, true}};
    expect_ok(replace_recon_hidden(db, g, hidden));
    auto rows = expect_ok(list_recon_hidden(db, g));
    ASSERT_EQ(rows.size(), 3u);  // the second row of f[0] replaced the first
    EXPECT_EQ(rows[0], hidden[2]);
    EXPECT_EQ(rows[1], hidden[3]);
    EXPECT_EQ(rows[2], hidden[0]);
    expect_ok(replace_recon_hidden(db, g, {}));
    EXPECT_TRUE(expect_ok(list_recon_hidden(db, g)).empty());
}

}  // namespace
}  // namespace vz::store

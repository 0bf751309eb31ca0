#include "vz-store/chain_runs.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/tests/measure_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

TEST(ChainRuns, EmptyLibrary) {
    TestLibrary lib;
    EXPECT_EQ(expect_ok(read_latest_pipeline_run(lib.db())), std::nullopt);
    EXPECT_EQ(expect_ok(latest_change_id(lib.db())), 0);
    EXPECT_TRUE(expect_ok(count_changes_by_kind(lib.db(), 0)).empty());
}

TEST(ChainRuns, StateSetsAndClearsTheEnd) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(5'000);
    const auto id = expect_ok(start_pipeline_run(db, "{\"o\":1}", "[]", std::nullopt));
    auto run = expect_ok(read_pipeline_run(db, id));
    ASSERT_TRUE(run);
    EXPECT_EQ(*run, (ChainRun{id, 5'000, std::nullopt, "running", "{\"o\":1}", "[]"}));

    clock.advance_ms(1'000);
    expect_ok(set_pipeline_run_state(db, id, "paused", "[1]"));
    run = expect_ok(read_pipeline_run(db, id));
    EXPECT_EQ(run->ended_at, 6'000);
    EXPECT_EQ(run->steps, "[1]");
    expect_ok(set_pipeline_run_state(db, id, "running", "[2]"));
    EXPECT_EQ(expect_ok(read_pipeline_run(db, id))->ended_at, std::nullopt);
    clock.advance_ms(1'000);
    expect_ok(set_pipeline_run_state(db, id, "completed", "[3]"));
    EXPECT_EQ(expect_ok(read_pipeline_run(db, id))->ended_at, 7'000);

    expect_ok(set_pipeline_run_steps(db, id, "[4]"));
    EXPECT_EQ(expect_ok(read_pipeline_run(db, id))->state, "completed");
    EXPECT_EQ(expect_ok(read_pipeline_run(db, id))->steps, "[4]");
    EXPECT_EQ(expect_ok(read_pipeline_run(db, id + 1)), std::nullopt);
}

TEST(ChainRuns, InterruptOnlyRunningRuns) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = expect_ok(start_pipeline_run(db, "{}", "[]", std::nullopt));
    const auto b = expect_ok(start_pipeline_run(db, "{}", "[]", std::nullopt));
    const auto paused = expect_ok(start_pipeline_run(db, "{}", "[]", std::nullopt));
    expect_ok(set_pipeline_run_state(db, paused, "paused", "[]"));
    EXPECT_EQ(expect_ok(interrupt_running_pipeline_runs(db)), 2);
    for (auto id : {a, b}) {
        const auto run = expect_ok(read_pipeline_run(db, id));
        EXPECT_EQ(run->state, "interrupted");
        EXPECT_EQ(run->ended_at, std::nullopt);
    }
    EXPECT_EQ(expect_ok(read_pipeline_run(db, paused))->state, "paused");
    EXPECT_EQ(expect_ok(read_latest_pipeline_run(db))->id, paused);
    EXPECT_EQ(expect_ok(interrupt_running_pipeline_runs(db)), 0);
}

TEST(ChainRuns, Before) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto without = expect_ok(start_pipeline_run(db, "{}", "[]", std::nullopt));
    const auto with = expect_ok(start_pipeline_run(db, "{}", "[]", "{\"albums\":3}"));
    EXPECT_EQ(expect_ok(read_pipeline_run_before(db, without)), std::nullopt);
    EXPECT_EQ(expect_ok(read_pipeline_run_before(db, with + 10)), std::nullopt);
    EXPECT_EQ(expect_ok(read_pipeline_run_before(db, with)), "{\"albums\":3}");
    expect_ok(set_pipeline_run_before(db, without, "{}"));
    EXPECT_EQ(expect_ok(read_pipeline_run_before(db, without)), "{}");
}

TEST(ChainRuns, ChangesPageInIdOrder) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(9'000);
    const auto run = expect_ok(start_pipeline_run(db, "{}", "[]", std::nullopt));
    const std::vector<NewChange> changes = {
        {"matched", "Album A", ""}, {"doubt", "Album B", "close"}, {"matched", "Album C", "x"}};
    expect_ok(record_changes(db, run, changes));
    const auto listed = expect_ok(list_changes_after(db, 0, 5'000));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].id, listed[0].id + 1);
    EXPECT_EQ(listed[2].id, listed[1].id + 1);
    for (const auto& c : listed) {
        EXPECT_EQ(c.at, 9'000);
        EXPECT_EQ(c.run_id, run);
    }
    EXPECT_EQ(listed[1].detail, "close");
    auto after_second = expect_ok(list_changes_after(db, listed[1].id, 10));
    ASSERT_EQ(after_second.size(), 1u);
    EXPECT_EQ(after_second[0].subject, "Album C");
    EXPECT_EQ(expect_ok(list_changes_after(db, 0, 2)).size(), 2u);
    EXPECT_EQ(expect_ok(count_changes_by_kind(db, 0)),
              (std::vector<std::pair<std::string, std::int64_t>>{{"doubt", 1}, {"matched", 2}}));
    EXPECT_TRUE(expect_ok(count_changes_by_kind(db, listed[2].id)).empty());
    EXPECT_EQ(expect_ok(latest_change_id(db)), listed[2].id);

    // Kinds sort by their bytes: upper case before lower case.
    const std::vector<NewChange> more = {{"a", "s", ""}, {"Z", "s", ""}};
    expect_ok(record_changes(db, std::nullopt, more));
    auto kinds = expect_ok(count_changes_by_kind(db, listed[2].id));
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].first, "Z");
    EXPECT_EQ(expect_ok(list_changes_after(db, listed[2].id, 1))[0].run_id, std::nullopt);

    // Deleting the run keeps its changes without a run.
    sql(db, "DELETE FROM pipeline_runs");
    EXPECT_EQ(expect_ok(list_changes_after(db, 0, 1))[0].run_id, std::nullopt);
}

TEST(ChainRuns, ChangesOfAnUnknownRunAreAllRefused) {
    TestLibrary lib;
    auto& db = lib.db();
    const std::vector<NewChange> changes = {{"a", "b", ""}, {"c", "d", ""}};
    EXPECT_FALSE(record_changes(db, 42, changes));
    EXPECT_EQ(expect_ok(latest_change_id(db)), 0);
    expect_ok(record_changes(db, 42, {}));
}

TEST(ChainRuns, JobItemFailuresGrouped) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto job = make_job(db, "completed");
    sql(db,
        "INSERT INTO job_stages (job_id, name, ord) VALUES (?1, 'scan', 0), (?1, "
        "'fit', 1)",
        {job});
    int key = 0;
    auto item = [&](std::string_view stage, std::string_view state,
                    std::optional<std::string> error) {
        sql(db,
            "INSERT INTO job_items (job_id, stage, key, state, error) VALUES (?1, "
            "?2, ?3, ?4, ?5)",
            {job, stage, ++key, state, error});
    };
    for (int i = 0; i < 3; ++i) item("scan", "failed", "unreadable");
    item("scan", "failed", "too short");
    item("scan", "failed", std::nullopt);
    item("scan", "failed", std::nullopt);
    item("fit", "skipped", std::nullopt);
    item("fit", "done", std::nullopt);
    item("fit", "pending", "stale");
    const auto groups = expect_ok(list_job_item_failures(db, job));
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (JobItemFailures{"scan", "failed", "unreadable", 3}));
    EXPECT_EQ(groups[1], (JobItemFailures{"scan", "failed", std::nullopt, 2}));
    EXPECT_EQ(groups[2].count, 1);
    EXPECT_EQ(groups[3].count, 1);
    EXPECT_TRUE(expect_ok(list_job_item_failures(db, job + 1)).empty());
}

}  // namespace
}  // namespace vz::store

#include "vz-store/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "vz-core/clock.h"
#include "vz-store/store_log.h"
#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

std::vector<std::string> names(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

std::int64_t new_job(Db& db, std::initializer_list<const char*> stages = {"scan"},
                     std::string_view kind = "import") {
    auto s = names(stages);
    return expect_ok(insert_job(db, kind, "{\"a\":1}", s));
}

void set_state(Db& db, std::int64_t job, JobState state, std::optional<std::string_view> error) {
    expect_ok(update_job_state(db, job, state, error, 0));
}

TEST(Jobs, InsertedJobReadsBackQueued) {
    TestLibrary lib;
    core::TestClock clock(1'800'000'000'000);
    auto& db = lib.db();
    const auto id = new_job(db, {"inventory", "analyze"});
    auto row = expect_ok(load_job_row(db, id));
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.kind, "import");
    EXPECT_EQ(row.state, JobState::Queued);
    EXPECT_EQ(row.params, "{\"a\":1}");
    EXPECT_EQ(row.active_ms, 0);
    EXPECT_EQ(row.error, std::nullopt);
    EXPECT_EQ(row.created_at, 1'800'000'000'000);
    EXPECT_EQ(row.updated_at, 1'800'000'000'000);
}

TEST(Jobs, RepeatedStageNameFailsAndLeavesNoJob) {
    TestLibrary lib;
    auto& db = lib.db();
    auto stages = names({"scan", "scan"});
    auto r = insert_job(db, "import", "{}", stages);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("UNIQUE constraint failed"), std::string::npos);
    EXPECT_TRUE(expect_ok(list_job_rows(db)).empty());
}

// Which states mark_job_running and mark_job_cancelled leave.
TEST(Jobs, ConditionalMarksFollowThePriorState) {
    struct Case {
        JobState from;
        bool claims;
    };
    const Case cases[] = {
        {JobState::Queued, true},     {JobState::Paused, true},   {JobState::Interrupted, true},
        {JobState::Failed, true},     {JobState::Running, false}, {JobState::Completed, false},
        {JobState::Cancelled, false},
    };
    TestLibrary lib;
    auto& db = lib.db();
    for (const auto& c : cases) {
        for (bool cancel : {false, true}) {
            const auto id = new_job(db);
            set_state(db, id, c.from, "earlier error");
            const bool changed =
                expect_ok(cancel ? mark_job_cancelled(db, id) : mark_job_running(db, id));
            EXPECT_EQ(changed, c.claims) << core::job_state_word(c.from) << " cancel " << cancel;
            auto row = expect_ok(load_job_row(db, id));
            if (c.claims) {
                EXPECT_EQ(row.state, cancel ? JobState::Cancelled : JobState::Running);
                EXPECT_EQ(row.error, std::nullopt);
            } else {
                EXPECT_EQ(row.state, c.from);
                EXPECT_EQ(row.error, "earlier error");
            }
        }
    }
    EXPECT_FALSE(expect_ok(mark_job_running(db, 999)));
    EXPECT_FALSE(expect_ok(mark_job_cancelled(db, 999)));
}

TEST(Jobs, ExactlyOneOfTwoRacingWorkersClaimsAJob) {
    TestLibrary lib;
    for (int round = 0; round < 8; ++round) {
        const auto id = new_job(lib.db());
        Db a = lib.share();
        Db b = lib.share();
        std::barrier start(2);
        std::atomic<int> claims{0};
        std::atomic<int> failures{0};
        auto worker = [&](Db& conn) {
            start.arrive_and_wait();
            auto r = write_transaction(conn, [&](Db& d) { return mark_job_running(d, id); });
            if (!r) {
                ++failures;
            } else if (*r) {
                ++claims;
            }
        };
        std::thread ta(worker, std::ref(a));
        std::thread tb(worker, std::ref(b));
        ta.join();
        tb.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(claims.load(), 1);
    }
}

TEST(Jobs, PauseAskedOnlyMarksRunningJobs) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto running = new_job(db);
    ASSERT_TRUE(expect_ok(mark_job_running(db, running)));
    const auto queued = new_job(db);
    const auto paused = new_job(db);
    set_state(db, paused, JobState::Paused, std::nullopt);
    const auto before = expect_ok(load_job_row(db, running)).updated_at;
    core::TestClock clock(before + 5'000);
    for (auto id : {running, queued, paused, std::int64_t{999}}) {
        expect_ok(mark_job_pause_asked(db, id));
    }
    auto row = expect_ok(load_job_row(db, running));
    EXPECT_EQ(row.error, kPauseAsked);
    EXPECT_EQ(row.updated_at, before);
    EXPECT_EQ(expect_ok(load_job_row(db, queued)).error, std::nullopt);
    EXPECT_EQ(expect_ok(load_job_row(db, paused)).error, std::nullopt);
    // Recovery leaves the queued and paused ones as they were.
    auto recovered = expect_ok(recover_running_jobs(db));
    EXPECT_TRUE(recovered.empty());
    EXPECT_EQ(expect_ok(load_job_row(db, queued)).state, JobState::Queued);
    EXPECT_EQ(expect_ok(load_job_row(db, paused)).state, JobState::Paused);
    EXPECT_EQ(expect_ok(load_job_row(db, running)).state, JobState::Paused);
}

TEST(Jobs, RecoveryPausesAskedJobsAndInterruptsTheRest) {
    TestLibrary lib;
    auto& db = lib.db();
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(new_job(db));
        ASSERT_TRUE(expect_ok(mark_job_running(db, ids.back())));
    }
    const auto done = new_job(db);
    set_state(db, done, JobState::Completed, std::nullopt);
    expect_ok(update_job_state(db, ids[0], JobState::Running, "disk slow", 0));
    expect_ok(mark_job_pause_asked(db, ids[1]));
    core::TestClock clock(1'900'000'000'000);
    auto recovered = expect_ok(recover_running_jobs(db));
    std::sort(recovered.begin(), recovered.end());
    EXPECT_EQ(recovered, (std::vector<std::int64_t>{ids[0], ids[2]}));
    auto first = expect_ok(load_job_row(db, ids[0]));
    EXPECT_EQ(first.state, JobState::Interrupted);
    EXPECT_EQ(first.error, "disk slow");
    EXPECT_EQ(first.updated_at, 1'900'000'000'000);
    auto asked = expect_ok(load_job_row(db, ids[1]));
    EXPECT_EQ(asked.state, JobState::Paused);
    EXPECT_EQ(asked.error, std::nullopt);
    EXPECT_EQ(expect_ok(load_job_row(db, ids[2])).state, JobState::Interrupted);
    EXPECT_EQ(expect_ok(load_job_row(db, done)).state, JobState::Completed);
    // Nothing runs any more: a second recovery changes nothing.
    EXPECT_TRUE(expect_ok(recover_running_jobs(db)).empty());
}

TEST(Jobs, UpdateJobStateAddsActiveTimeAndSetsError) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db);
    expect_ok(update_job_state(db, id, JobState::Failed, "boom", 1'500));
    expect_ok(update_job_state(db, id, JobState::Completed, std::nullopt, 500));
    auto row = expect_ok(load_job_row(db, id));
    EXPECT_EQ(row.state, JobState::Completed);
    EXPECT_EQ(row.active_ms, 2'000);
    EXPECT_EQ(row.error, std::nullopt);
    expect_ok(update_job_state(db, id, JobState::Failed, "", 0));
    EXPECT_EQ(expect_ok(load_job_row(db, id)).error, "");
    // A missing job is no error.
    expect_ok(update_job_state(db, 999, JobState::Failed, "x", 1));
}

TEST(Jobs, ThenStepsRoundTripAndDropEmptyPieces) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db);
    EXPECT_TRUE(expect_ok(read_job_then_steps(db, id)).empty());
    auto steps = names({"reconcile", "quality", "materialize"});
    expect_ok(write_job_then_steps(db, id, steps));
    EXPECT_EQ(expect_ok(read_job_then_steps(db, id)), steps);
    expect_ok(write_job_then_steps(db, id, {}));
    EXPECT_TRUE(expect_ok(read_job_then_steps(db, id)).empty());
    ASSERT_TRUE(execute_statement(db, "UPDATE jobs SET then_steps = ',a,,b,' WHERE id = ?1", {id}));
    EXPECT_EQ(expect_ok(read_job_then_steps(db, id)), names({"a", "b"}));
    auto missing = read_job_then_steps(db, 999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST(Jobs, UnknownStateWordIsCorrupt) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto good = new_job(db);
    for (const char* word : {"Queued", "queued ", "done"}) {
        const auto id = new_job(db);
        ASSERT_TRUE(execute_statement(db, "UPDATE jobs SET state = ?2 WHERE id = ?1", {id, word}));
        auto r = load_job_row(db, id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), StoreErrorKind::Corrupt);
        EXPECT_EQ(r.error().text(), "corrupt or unexpected value in the database: job " +
                                        std::to_string(id) + " state " + word);
        auto all = list_job_rows(db);
        ASSERT_FALSE(all);
        EXPECT_EQ(all.error().kind(), StoreErrorKind::Corrupt);
        ASSERT_TRUE(execute_statement(db, "UPDATE jobs SET state = 'failed' WHERE id = ?1", {id}));
    }
    EXPECT_EQ(expect_ok(list_job_rows(db)).back().id, good);
    auto missing = load_job_row(db, 999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

TEST(Jobs, ListIsNewestFirst) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto a = new_job(db);
    const auto b = new_job(db);
    const auto c = new_job(db);
    auto rows = expect_ok(list_job_rows(db));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, c);
    EXPECT_EQ(rows[1].id, b);
    EXPECT_EQ(rows[2].id, a);
}

TEST(JobStages, CountsPerStageInOrder) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db, {"inventory", "analyze", "dedupe"});
    auto empty = expect_ok(load_job_stage_counts(db, id));
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0], (StageCounts{"inventory", StageState::Pending, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(empty[1].name, "analyze");
    EXPECT_EQ(empty[2].name, "dedupe");

    const NewJobItem items[] = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    expect_ok(insert_job_items(db, id, "analyze", items));
    expect_ok(set_job_item_state(db, id, "analyze", 1, JobItemState::Done, std::nullopt));
    expect_ok(set_job_item_state(db, id, "analyze", 2, JobItemState::Failed, "bad"));
    expect_ok(set_job_item_state(db, id, "analyze", 3, JobItemState::Skipped, std::nullopt));
    expect_ok(set_job_stage_state(db, id, "analyze", StageState::Ready));
    auto counts = expect_ok(load_job_stage_counts(db, id));
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[1], (StageCounts{"analyze", StageState::Ready, 1, 1, 1, 1, 100, 30}));
    EXPECT_EQ(counts[2], (StageCounts{"dedupe", StageState::Pending, 0, 0, 0, 0, 0, 0}));

    EXPECT_TRUE(expect_ok(load_job_stage_counts(db, 999)).empty());
    const auto bare = new_job(db, {});
    EXPECT_TRUE(expect_ok(load_job_stage_counts(db, bare)).empty());
}

TEST(JobStages, MissingStageAndBadStageWordAreCorrupt) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db, {"scan"});
    auto r = set_job_stage_state(db, id, "tag", StageState::Done);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "corrupt or unexpected value in the database: job " +
                                    std::to_string(id) + " has no stage tag");
    ASSERT_TRUE(
        execute_statement(db, "UPDATE job_stages SET state = 'Done' WHERE job_id = ?1", {id}));
    auto counts = load_job_stage_counts(db, id);
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().text(),
              "corrupt or unexpected value in the database: stage scan state Done");
}

TEST(JobItems, InsertKeepsFirstAndPendingListIsAscending) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db, {"scan"});
    const NewJobItem first[] = {{30, 1}, {10, 5}, {20, 7}};
    expect_ok(insert_job_items(db, id, "scan", first));
    expect_ok(set_job_item_state(db, id, "scan", 20, JobItemState::Done, std::nullopt));
    const NewJobItem again[] = {{10, 999}, {20, 999}};
    expect_ok(insert_job_items(db, id, "scan", again));
    EXPECT_EQ(expect_ok(list_pending_job_items(db, id, "scan")),
              (std::vector<std::int64_t>{10, 30}));
    auto counts = expect_ok(load_job_stage_counts(db, id));
    EXPECT_EQ(counts[0].bytes, 13);
    EXPECT_EQ(counts[0].done, 1);
}

TEST(JobItems, ItemsOfAnUnknownStageWriteNothing) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db, {"scan"});
    const NewJobItem items[] = {{1, 1}, {2, 2}};
    auto r = insert_job_items(db, id, "nope", items);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("FOREIGN KEY"), std::string::npos);
    auto n = query_one(db, "SELECT count(*) FROM job_items", {}, first_i64);
    EXPECT_EQ(*n, 0);
}

TEST(JobItems, FailedItemLogsAndMissingItemIsCorrupt) {
    TestLibrary lib;
    auto& db = lib.db();
    std::vector<LogEvent> events;
    auto old = set_store_log_sink([&](const LogEvent& e) { events.push_back(e); });
    const auto id = new_job(db, {"scan"});
    const NewJobItem items[] = {{7, 1}};
    expect_ok(insert_job_items(db, id, "scan", items));
    auto missing = set_job_item_state(db, id, "scan", 8, JobItemState::Failed, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "corrupt or unexpected value in the database: job " +
                                          std::to_string(id) + " stage scan has no item 8");
    EXPECT_TRUE(events.empty());
    expect_ok(set_job_item_state(db, id, "scan", 7, JobItemState::Failed, std::nullopt));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, LogLevel::Warn);
    EXPECT_EQ(events[0].target, "vz_store::jobs");
    EXPECT_EQ(events[0].message, "item failed");
    EXPECT_EQ(events[0].field("job"), std::to_string(id));
    EXPECT_EQ(events[0].field("stage"), "scan");
    EXPECT_EQ(events[0].field("item"), "7");
    EXPECT_EQ(events[0].fields.size(), 4u);
    set_store_log_sink(old);
}

TEST(JobItems, SkipPendingAndListFailedInStageOrder) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto id = new_job(db, {"b-first", "a-second"});
    const NewJobItem items[] = {{2, 0}, {1, 0}, {3, 0}};
    expect_ok(insert_job_items(db, id, "a-second", items));
    expect_ok(insert_job_items(db, id, "b-first", items));
    expect_ok(set_job_item_state(db, id, "a-second", 2, JobItemState::Failed, "two"));
    expect_ok(set_job_item_state(db, id, "b-first", 3, JobItemState::Failed, std::nullopt));
    expect_ok(set_job_item_state(db, id, "b-first", 1, JobItemState::Failed, "one"));
    expect_ok(set_job_item_state(db, id, "b-first", 2, JobItemState::Done, std::nullopt));
    EXPECT_EQ(expect_ok(skip_pending_job_items(db, id, "cancelled")), 2);
    EXPECT_EQ(expect_ok(list_failed_job_items(db, id)),
              (std::vector<FailedJobItem>{
                  {"b-first", 1, "one"}, {"b-first", 3, std::nullopt}, {"a-second", 2, "two"}}));
    EXPECT_TRUE(expect_ok(list_pending_job_items(db, id, "a-second")).empty());
    auto error = query_one(db, "SELECT error FROM job_items WHERE stage = 'a-second' AND key = 1",
                           {}, first_text);
    EXPECT_EQ(*error, "cancelled");
}

TEST(JobItems, LastItemFailureLooksAtTheNewestSettledJobOnly) {
    TestLibrary lib;
    auto& db = lib.db();
    auto job_with = [&](std::string_view kind, std::int64_t key, JobItemState state,
                        std::optional<std::string_view> error) {
        auto stages = names({"align"});
        const auto id = expect_ok(insert_job(db, kind, "{}", stages));
        const NewJobItem items[] = {{key, 0}};
        expect_ok(insert_job_items(db, id, "align", items));
        if (state != JobItemState::Pending) {
            expect_ok(set_job_item_state(db, id, "align", key, state, error));
        }
        return id;
    };
    job_with("align", 1, JobItemState::Failed, "no words");
    job_with("align", 1, JobItemState::Done, std::nullopt);
    EXPECT_EQ(expect_ok(read_last_item_failure(db, "align", 1)), std::nullopt);

    job_with("align", 2, JobItemState::Failed, "no words");
    job_with("align", 2, JobItemState::Pending, std::nullopt);  // pending never counts
    EXPECT_EQ(expect_ok(read_last_item_failure(db, "align", 2)), "no words");

    job_with("align", 3, JobItemState::Failed, std::nullopt);
    EXPECT_EQ(expect_ok(read_last_item_failure(db, "align", 3)), "failed");

    job_with("other", 4, JobItemState::Failed, "x");
    EXPECT_EQ(expect_ok(read_last_item_failure(db, "align", 4)), std::nullopt);
    EXPECT_EQ(expect_ok(read_last_item_failure(db, "align", 99)), std::nullopt);
}

TEST(JobMessages, NotesAndWarningsAreAppended) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(1'750'000'000'000);
    const auto id = new_job(db);
    expect_ok(add_job_note(db, id, "scan", "started"));
    expect_ok(add_job_warning(db, id, "scan", "slow disk"));
    auto rows = query_list(db,
                           "SELECT level || ':' || text || ':' || at FROM job_messages WHERE "
                           "job_id = ?1 ORDER BY rowid",
                           {id}, first_text);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{"note:started:1750000000000",
                                               "warning:slow disk:1750000000000"}));
    auto missing = add_job_note(db, 999, "scan", "x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("FOREIGN KEY"), std::string::npos);
}

}  // namespace
}  // namespace vz::store

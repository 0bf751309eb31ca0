// The job cache: run marks against the network gate, the carry-on back-off,
// the work bell, offline texts and the stage-count cache.

#include "vz-api/job_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "vz-core/clock.h"
#include "vz-store/jobs.h"
#include "vz-store/statement.h"
#include "vz-store/tests/fixture.h"

namespace vz::api {
namespace {

using namespace std::chrono_literals;

TEST(JobCache, FreshnessFollowsTheGate) {
    auto gate = std::make_shared<core::NetworkGate>();
    JobCache cache(gate);
    EXPECT_EQ(cache.freshness(1, true), 1);  // forced, never marked
    EXPECT_EQ(cache.freshness(1, false), 2);
    gate->mark_online();
    cache.mark_run(1);
    EXPECT_EQ(cache.freshness(1, false), 0);
    gate->mark_offline();
    gate->mark_online();
    EXPECT_EQ(cache.freshness(1, false), 1);

    gate->mark_offline();
    cache.mark_run(2);
    gate->mark_online();
    cache.mark_run(2);  // the first mark stays
    EXPECT_EQ(cache.freshness(2, false), 1);
}

TEST(JobCache, CarryOnBackOffDoublesPerNewAsker) {
    core::TestClock clock;
    JobCache cache(std::make_shared<core::NetworkGate>());
    std::vector<std::int64_t> waits;
    for (std::uintptr_t key = 1; key <= 6; ++key) {
        auto w = cache.carry_on_wait(key);
        ASSERT_TRUE(w);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*w).count());
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{30, 60, 120, 240, 300, 300}));

    // The same key keeps its deadline, minus the time passed; after it none.
    clock.advance_ms(100'000);
    auto same = cache.carry_on_wait(6);
    ASSERT_TRUE(same);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*same).count(), 200);
    clock.advance_ms(200'000);
    EXPECT_EQ(cache.carry_on_wait(6), std::nullopt);
    EXPECT_EQ(cache.carry_on_wait(6), std::nullopt);

    cache.reset_carry_on();
    auto fresh = cache.carry_on_wait(7);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*fresh).count(), 30);
}

TEST(JobCache, BellRungBetweenCountAndWaitIsNotLost) {
    JobCache cache(std::make_shared<core::NetworkGate>());
    std::uint64_t seen = cache.work_bell_count();
    cache.ring_work_bell();
    auto start = std::chrono::steady_clock::now();
    cache.wait_for_work_bell(seen, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(cache.work_bell_count(), seen + 1);

    std::thread ringer([&] { cache.ring_work_bell(); });
    cache.wait_for_work_bell(seen + 1, 60s);
    ringer.join();
    EXPECT_EQ(cache.work_bell_count(), seen + 2);
}

TEST(JobCache, OfflineTextsAndNetworkState) {
    EXPECT_EQ(offline_key_text("offline: no route"), "offline: no route");
    EXPECT_EQ(offline_key_text("offline:x"), "offline: offline:x");
    EXPECT_EQ(offline_key_text(""), "offline: ");
    core::NetworkGate gate;
    EXPECT_FALSE(network_seems_down(gate));
    gate.mark_offline();
    EXPECT_TRUE(network_seems_down(gate));
    gate.mark_online();
    EXPECT_FALSE(network_seems_down(gate));
}

TEST(StageCountCache, SettledJobsReadOnceUntilTheyChange) {
    store::testing::TestLibrary lib;
    auto& db = lib.db();
    std::vector<std::string> stages{"scan"};
    auto job = store::insert_job(db, "scan", "{}", stages);
    ASSERT_TRUE(job);
    StageCountCache cache;

    auto row = store::load_job_row(db, *job);
    ASSERT_TRUE(row);
    ASSERT_TRUE(cache.counts(*row, false, db));
    EXPECT_EQ(cache.size(), 0u);  // queued: never kept

    ASSERT_TRUE(
        store::execute_statement(db, "UPDATE jobs SET state = 'completed' WHERE id = ?1", {*job}));
    row = store::load_job_row(db, *job);
    auto first = cache.counts(*row, false, db);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.size(), 1u);
    // A kept entry answers without the store: drop the stages and ask again.
    ASSERT_TRUE(store::execute_statement(db, "DELETE FROM job_stages WHERE job_id = ?1", {*job}));
    auto again = cache.counts(*row, false, db);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // bypass reads afresh and forgets the entry.
    auto bypassed = cache.counts(*row, true, db);
    ASSERT_TRUE(bypassed);
    EXPECT_NE(*bypassed, *first);
    EXPECT_EQ(cache.size(), 0u);

    ASSERT_TRUE(cache.counts(*row, false, db));
    cache.keep_only({*job + 1});
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace vz::api

#include "vz-store/mat.h"

#include <gtest/gtest.h>

#include "vz-core/clock.h"
#include "vz-store/jobs.h"
#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

std::int64_t generation(Db& db) {
    auto n = execute_statement(
        db, "INSERT INTO generations (created_at, digest, entries) VALUES (1, 'd', 0)");
    EXPECT_TRUE(n);
    return last_insert_id(db);
}

TEST(MatPlans, PlanWithOperationsReadsBack) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(5'000);
    const auto gen = generation(db);
    const Bytes dest = {'/', 'o', 'u', 't', 0xff};
    NewMatPlan plan{gen, "Everything", dest, std::nullopt, "ABCD", 0, std::nullopt};
    const PlannedMatOp ops[] = {
        {"write", "k1", bytes_of("/a"), bytes_of("/out/a"), 10, "planned", std::nullopt},
        {"quarantine", "k2", bytes_of("/b"), bytes_of("/q/b"), 20, "blocked", "in use"}};
    const auto id = expect_ok(insert_mat_plan(db, plan, ops));
    auto row = expect_ok(load_mat_plan(db, id));
    EXPECT_EQ(row, (MatPlanRow{id, 5'000, gen, "Everything", dest, std::nullopt, "draft", "ABCD",
                               std::nullopt, 0, std::nullopt}));
    auto listed = expect_ok(list_mat_ops(db, id));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], (MatOpRow{1, "quarantine", "k2", bytes_of("/b"), bytes_of("/q/b"), 20,
                                   std::nullopt, "blocked", "in use"}));
    EXPECT_EQ(expect_ok(find_mat_op(db, id, 2)), std::nullopt);
    EXPECT_EQ(expect_ok(find_mat_op(db, id, 0))->key, "k1");
    auto missing = load_mat_plan(db, 999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST(MatPlans, ApprovalTimeAndJobStay) {
    TestLibrary lib;
    auto& db = lib.db();
    core::TestClock clock(5'000);
    const auto gen = generation(db);
    const auto id = expect_ok(
        insert_mat_plan(db, NewMatPlan{gen, "v", bytes_of("/d"), bytes_of("/q"), "C", 5, 9}, {}));
    auto steps = std::vector<std::string>{"copy"};
    const auto job = expect_ok(insert_job(db, "materialize", "{}", steps));
    clock.set_ms(6'000);
    expect_ok(set_mat_plan_state(db, id, "approved", job));
    clock.set_ms(7'000);
    expect_ok(set_mat_plan_state(db, id, "done", std::nullopt));
    auto row = expect_ok(load_mat_plan(db, id));
    EXPECT_EQ(row.state, "done");
    EXPECT_EQ(row.job_id, job);
    EXPECT_EQ(row.quarantine, bytes_of("/q"));
    EXPECT_EQ(row.free_bytes, 9);
    auto approved =
        query_one(db, "SELECT approved_at FROM mat_plans WHERE id = ?1", {id}, first_i64);
    EXPECT_EQ(*approved, 6'000);
    expect_ok(set_mat_plan_state(db, 999, "done", std::nullopt));  // no error
}

TEST(MatPlans, OperationDigestAndNoteAreKeptWhenNotGiven) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto gen = generation(db);
    const PlannedMatOp ops[] = {
        {"write", "k", bytes_of("/a"), bytes_of("/b"), 1, "planned", std::nullopt}};
    const auto id =
        expect_ok(insert_mat_plan(db, NewMatPlan{gen, "v", bytes_of("/d"), {}, "C", 1, {}}, ops));
    expect_ok(set_mat_op_state(db, id, 0, "staged", "abc", "first"));
    expect_ok(set_mat_op_state(db, id, 0, "committed", std::nullopt, std::nullopt));
    auto op = expect_ok(find_mat_op(db, id, 0));
    EXPECT_EQ(op->state, "committed");
    EXPECT_EQ(op->digest, "abc");
    EXPECT_EQ(op->note, "first");
    expect_ok(set_mat_op_state(db, id, 5, "committed", std::nullopt, std::nullopt));
}

TEST(MatPlans, PlanOfAMissingGenerationLeavesNothing) {
    TestLibrary lib;
    auto& db = lib.db();
    const PlannedMatOp ops[] = {
        {"write", "k", bytes_of("/a"), bytes_of("/b"), 1, "planned", std::nullopt}};
    auto r = insert_mat_plan(db, NewMatPlan{999, "v", bytes_of("/d"), {}, "C", 1, {}}, ops);
    ASSERT_FALSE(r);
    auto n =
        query_one(db, "SELECT (SELECT count(*) FROM mat_plans) + (SELECT count(*) FROM mat_ops)",
                  {}, first_i64);
    EXPECT_EQ(*n, 0);
}

}  // namespace
}  // namespace vz::store

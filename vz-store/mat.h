#pragma once
// Materialization plans: the plan for writing a view of the library out as
// real files, with the journal of its file operations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// One operation as the planner hands it over.
struct PlannedMatOp {
    std::string kind;  // "write" or "quarantine"
    std::string key;
    Bytes source;
    Bytes target;
    std::int64_t size = 0;
    std::string state;  // "planned", "blocked" or "skipped"
    std::optional<std::string> note;
};

struct NewMatPlan {
    std::int64_t generation = 0;
    std::string view;
    Bytes dest;
    std::optional<Bytes> quarantine;
    std::string code;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> free_bytes;
};

struct MatPlanRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::int64_t generation = 0;
    std::string view;
    Bytes dest;
    std::optional<Bytes> quarantine;
    std::string state;
    std::string code;
    std::optional<std::int64_t> job_id;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> free_bytes;
    bool operator==(const MatPlanRow&) const = default;
};

struct MatOpRow {
    std::int64_t seq = 0;
    std::string kind;
    std::string key;
    Bytes source;
    Bytes target;
    std::int64_t size = 0;
    std::optional<std::string> digest;
    std::string state;
    std::optional<std::string> note;
    bool operator==(const MatOpRow&) const = default;
};

// The plan (a draft) and its operations numbered from 0, all or nothing.
StoreResult<std::int64_t> insert_mat_plan(Db& db, const NewMatPlan& plan,
                                          std::span<const PlannedMatOp> ops);
// Sets the state; the job when given; approved_at when it becomes "approved".
StoreResult<void> set_mat_plan_state(Db& db, std::int64_t plan, std::string_view state,
                                     std::optional<std::int64_t> job);
StoreResult<MatPlanRow> load_mat_plan(Db& db, std::int64_t plan);
// Sets the state; digest and note only when given.
StoreResult<void> set_mat_op_state(Db& db, std::int64_t plan, std::int64_t seq,
                                   std::string_view state, std::optional<std::string_view> digest,
                                   std::optional<std::string_view> note);
StoreResult<std::vector<MatOpRow>> list_mat_ops(Db& db, std::int64_t plan);
StoreResult<std::optional<MatOpRow>> find_mat_op(Db& db, std::int64_t plan, std::int64_t seq);

inline StoreResult<MatPlanRow> load_mat_plan_row(Db& db, std::int64_t plan) {
    return load_mat_plan(db, plan);
}

}  // namespace vz::store

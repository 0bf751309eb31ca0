#pragma once
// Runs of the processing chain (what each run was asked to do, its steps with
// their jobs and how they ended, what was known when it started) and the
// changes a run made as a person would notice them, read by the "since you
// last looked" view. Options, steps and before are JSON texts kept as given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// The columns every run read selects, in this order.
inline constexpr std::string_view kRunColumns = "id, started_at, ended_at, state, options, steps";

struct ChainRun {
    std::int64_t id = 0;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> ended_at;
    std::string state;  // as stored
    std::string options;
    std::string steps;
    bool operator==(const ChainRun&) const = default;
};

struct Change {
    std::int64_t id = 0;
    std::optional<std::int64_t> run_id;
    std::int64_t at = 0;
    std::string kind;
    std::string subject;
    std::string detail;
    bool operator==(const Change&) const = default;
};

struct NewChange {
    std::string kind;
    std::string subject;
    std::string detail;
};

// One group of a job's items that did not get done.
struct JobItemFailures {
    std::string stage;
    std::string state;  // "skipped" or "failed"
    std::optional<std::string> error;
    std::int64_t count = 0;
    bool operator==(const JobItemFailures&) const = default;
};

SqlResult<ChainRun> read_chain_run_row(const Row& row);

// A running run started now; its id.
StoreResult<std::int64_t> start_pipeline_run(Db& db, std::string_view options,
                                             std::string_view steps,
                                             std::optional<std::string_view> before);
StoreResult<std::optional<ChainRun>> read_pipeline_run(Db& db, std::int64_t id);
// The run with the highest id.
StoreResult<std::optional<ChainRun>> read_latest_pipeline_run(Db& db);
// Writes the state with the steps; ended_at is now, or NULL for "running".
StoreResult<void> set_pipeline_run_state(Db& db, std::int64_t id, std::string_view state,
                                         std::string_view steps);
StoreResult<void> set_pipeline_run_steps(Db& db, std::int64_t id, std::string_view steps);
StoreResult<void> set_pipeline_run_before(Db& db, std::int64_t id, std::string_view before);
// None for a missing run and for a run without a before.
StoreResult<std::optional<std::string>> read_pipeline_run_before(Db& db, std::int64_t id);
// Marks every running run interrupted (ended_at untouched); how many.
StoreResult<std::int64_t> interrupt_running_pipeline_runs(Db& db);

// Records the changes in order, all with one time; all or nothing.
StoreResult<void> record_changes(Db& db, std::optional<std::int64_t> run,
                                 std::span<const NewChange> changes);
// The changes after that id, oldest first, at most `limit`.
StoreResult<std::vector<Change>> list_changes_after(Db& db, std::int64_t after, std::int64_t limit);
// (kind, count) of the changes after that id, by kind in byte order.
StoreResult<std::vector<std::pair<std::string, std::int64_t>>> count_changes_by_kind(
    Db& db, std::int64_t after);
// The highest change id; 0 when there is none.
StoreResult<std::int64_t> latest_change_id(Db& db);
// The job's skipped and failed items grouped by stage, state and error,
// largest groups first.
StoreResult<std::vector<JobItemFailures>> list_job_item_failures(Db& db, std::int64_t job);

}  // namespace vz::store

#pragma once
// The durable state of background jobs: the job row with its kind, state,
// parameters, error, active time and follow-up steps; its stages in order;
// the items of each stage; and the messages it leaves for people.
//
// Every operation runs on the caller's connection inside the caller's write
// transaction; none opens a transaction of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz-core/store_types.h"
#include "vz-store/db.h"

namespace vz::store {

using core::JobItemState;
using core::JobState;
using core::StageState;

// While a job runs, its error column holds this when a pause was asked.
inline constexpr std::string_view kPauseAsked = "pause asked";
inline constexpr std::string_view kJobLogTarget = "vz_store::jobs";
inline constexpr std::string_view kItemFailedMessage = "item failed";

// Texts of corrupt stored values (after the corrupt-value prefix).
inline constexpr std::string_view kJobStateCorrupt = "job {} state {}";
inline constexpr std::string_view kJobHasNoStage = "job {} has no stage {}";
inline constexpr std::string_view kStageStateCorrupt = "stage {} state {}";
inline constexpr std::string_view kJobStageHasNoItem = "job {} stage {} has no item {}";

struct JobRow {
    std::int64_t id = 0;
    std::string kind;
    JobState state = JobState::Queued;
    std::string params;
    std::int64_t active_ms = 0;
    std::optional<std::string> error;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const JobRow&) const = default;
};

struct StageCounts {
    std::string name;
    StageState state = StageState::Pending;
    std::int64_t pending = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t skipped = 0;
    std::int64_t bytes = 0;       // over all the stage's items
    std::int64_t bytes_done = 0;  // over the items done or failed
    bool operator==(const StageCounts&) const = default;
};

struct NewJobItem {
    std::int64_t key = 0;
    std::int64_t bytes = 0;
};

struct FailedJobItem {
    std::string stage;
    std::int64_t key = 0;
    std::optional<std::string> error;
    bool operator==(const FailedJobItem&) const = default;
};

// ---- Jobs ----

// A queued job with its stages (ord 0, 1, ... in list order); its id.
StoreResult<std::int64_t> insert_job(Db& db, std::string_view kind, std::string_view params,
                                     std::span<const std::string> stages);
// Claims the job: "running", error cleared, only from queued, paused,
// interrupted or failed. Of two racing claimers exactly one sees true.
StoreResult<bool> mark_job_running(Db& db, std::int64_t job);
// "cancelled", error cleared, from the same states only.
StoreResult<bool> mark_job_cancelled(Db& db, std::int64_t job);
// Sets the pause marker on a running job; otherwise changes nothing.
StoreResult<void> mark_job_pause_asked(Db& db, std::int64_t job);
// Sets state and error unconditionally and adds the active time.
StoreResult<void> update_job_state(Db& db, std::int64_t job, JobState state,
                                   std::optional<std::string_view> error,
                                   std::int64_t added_active_ms);
// At start-up: running jobs asked to pause become paused (error cleared),
// the other running ones interrupted (error kept); the ids of the latter.
StoreResult<std::vector<std::int64_t>> recover_running_jobs(Db& db);
// Stores the steps joined by commas.
StoreResult<void> write_job_then_steps(Db& db, std::int64_t job,
                                       std::span<const std::string> steps);
// The steps, empty pieces dropped: a job without steps gives an empty list.
// A missing job is the no-rows failure.
StoreResult<std::vector<std::string>> read_job_then_steps(Db& db, std::int64_t job);
StoreResult<JobRow> load_job_row(Db& db, std::int64_t job);
// Newest first.
StoreResult<std::vector<JobRow>> list_job_rows(Db& db);

// ---- Stages ----

StoreResult<void> set_job_stage_state(Db& db, std::int64_t job, std::string_view stage,
                                      StageState state);
// One entry per stage in stage order; none for a job without stages.
StoreResult<std::vector<StageCounts>> load_job_stage_counts(Db& db, std::int64_t job);

// ---- Items ----

// INSERT OR IGNORE per item: an item present keeps its state and bytes.
StoreResult<void> insert_job_items(Db& db, std::int64_t job, std::string_view stage,
                                   std::span<const NewJobItem> items);
StoreResult<std::vector<std::int64_t>> list_pending_job_items(Db& db, std::int64_t job,
                                                              std::string_view stage);
StoreResult<void> set_job_item_state(Db& db, std::int64_t job, std::string_view stage,
                                     std::int64_t key, JobItemState state,
                                     std::optional<std::string_view> error);
// Every pending item of the job becomes skipped with the error; how many.
StoreResult<std::int64_t> skip_pending_job_items(Db& db, std::int64_t job, std::string_view error);
// By stage order, then key.
StoreResult<std::vector<FailedJobItem>> list_failed_job_items(Db& db, std::int64_t job);
// The newest job of the kind with a settled item of that key: its error (or
// "failed") when that item failed, else none.
StoreResult<std::optional<std::string>> read_last_item_failure(Db& db, std::string_view kind,
                                                               std::int64_t key);

// ---- Messages ----

StoreResult<void> insert_job_message(Db& db, std::int64_t job, std::string_view stage,
                                     std::string_view level, std::string_view text);
StoreResult<void> add_job_note(Db& db, std::int64_t job, std::string_view stage,
                               std::string_view text);
StoreResult<void> add_job_warning(Db& db, std::int64_t job, std::string_view stage,
                                  std::string_view text);

// Other callers' names for the same queries.
inline StoreResult<std::vector<std::int64_t>> recover_jobs_at_start(Db& db) {
    return recover_running_jobs(db);
}
inline StoreResult<std::optional<std::string>> last_item_failure_of_kind(Db& db,
                                                                         std::string_view kind,
                                                                         std::int64_t key) {
    return read_last_item_failure(db, kind, key);
}
inline StoreResult<std::vector<std::string>> load_job_then_steps(Db& db, std::int64_t job) {
    return read_job_then_steps(db, job);
}

}  // namespace vz::store

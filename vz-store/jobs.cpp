#include "vz-store/jobs.h"

#include <fmt/format.h>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"
#include "vz-store/store_log.h"

namespace vz::store {

using namespace rows;

namespace {

constexpr std::string_view kJobColumns =
    "id, kind, state, params, active_ms, error, created_at, updated_at";

// A job row with its state still as stored text.
struct RawJob {
    JobRow row;
    std::string state;
};

SqlResult<RawJob> read_raw_job(const Row& r) {
    RawJob j;
    Fields f(r);
    f.take(j.row.id, sql_column_i64)
        .take(j.row.kind, sql_column_text)
        .take(j.state, sql_column_text)
        .take(j.row.params, sql_column_text)
        .take(j.row.active_ms, sql_column_i64)
        .take(j.row.error, sql_column_opt_text)
        .take(j.row.created_at, sql_column_i64)
        .take(j.row.updated_at, sql_column_i64);
    return rows::finish(f, std::move(j));
}

StoreResult<JobRow> finish_job(RawJob raw) {
    auto state = core::parse_job_state(raw.state);
    if (!state) {
        return std::unexpected(StoreError::corrupt(
            fmt::format(fmt::runtime(kJobStateCorrupt), raw.row.id, raw.state)));
    }
    raw.row.state = *state;
    return std::move(raw.row);
}

StoreResult<std::int64_t> run(Connection& conn, std::string_view sql,
                              std::initializer_list<SqlValue> values, Prepare how) {
    auto stmt = how == Prepare::Cached ? prepare_cached(conn, sql) : prepare_single(conn, sql);
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    for (int i = 0; const auto& v : values) {
        if (auto b = bind_sql_param(*stmt, ++i, v); !b) {
            return std::unexpected(StoreError(std::move(b.error())));
        }
    }
    if (static_cast<std::size_t>(stmt->parameter_count()) != values.size()) {
        return std::unexpected(StoreError(SqlError::parameter_count(
            static_cast<std::int64_t>(values.size()), stmt->parameter_count())));
    }
    return lift(execute_bound(*stmt));
}

}  // namespace

StoreResult<std::int64_t> insert_job(Db& db, std::string_view kind, std::string_view params,
                                     std::span<const std::string> stages) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        const std::int64_t now = unix_now_ms();
        auto inserted = execute_statement(
            db,
            "INSERT INTO jobs (kind, state, params, created_at, updated_at, active_ms, error, "
            "then_steps) VALUES (?1, 'queued', ?2, ?3, ?3, 0, NULL, '')",
            {kind, params, now});
        if (!inserted) return std::unexpected(StoreError(std::move(inserted.error())));
        const std::int64_t id = last_insert_id(db);
        for (std::size_t i = 0; i < stages.size(); ++i) {
            auto r = run(db, "INSERT INTO job_stages (job_id, ord, name) VALUES (?1, ?2, ?3)",
                         {id, static_cast<std::int64_t>(i), stages[i]}, Prepare::Cached);
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return id;
    });
}

StoreResult<bool> mark_job_running(Db& db, std::int64_t job) {
    auto n = execute_statement(
        db,
        "UPDATE jobs SET state = 'running', error = NULL, updated_at = ?2 WHERE id = ?1 AND "
        "state IN ('queued', 'paused', 'interrupted', 'failed')",
        {job, unix_now_ms()});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return *n > 0;
}

StoreResult<bool> mark_job_cancelled(Db& db, std::int64_t job) {
    auto n = execute_statement(
        db,
        "UPDATE jobs SET state = 'cancelled', error = NULL, updated_at = ?2 WHERE id = ?1 AND "
        "state IN ('queued', 'paused', 'interrupted', 'failed')",
        {job, unix_now_ms()});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return *n > 0;
}

StoreResult<void> mark_job_pause_asked(Db& db, std::int64_t job) {
    auto n = execute_statement(db, "UPDATE jobs SET error = ?2 WHERE id = ?1 AND state = 'running'",
                               {job, kPauseAsked});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return {};
}

StoreResult<void> update_job_state(Db& db, std::int64_t job, JobState state,
                                   std::optional<std::string_view> error,
                                   std::int64_t added_active_ms) {
    auto n = execute_statement(
        db,
        "UPDATE jobs SET state = ?2, error = ?3, active_ms = active_ms + ?4, "
        "updated_at = ?5 WHERE id = ?1",
        {job, core::job_state_word(state), SqlValue(error), added_active_ms, unix_now_ms()});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return {};
}

StoreResult<std::vector<std::int64_t>> recover_running_jobs(Db& db) {
    return vz_atomic(db, [&]() -> StoreResult<std::vector<std::int64_t>> {
        const std::int64_t now = unix_now_ms();
        auto paused = execute_statement(db,
                                        "UPDATE jobs SET state = 'paused', error = NULL, "
                                        "updated_at = ?1 WHERE state = 'running' AND error = ?2",
                                        {now, kPauseAsked});
        if (!paused) return std::unexpected(StoreError(std::move(paused.error())));
        auto stmt = prepare_single(
            db,
            "UPDATE jobs SET state = 'interrupted', updated_at = ?1 WHERE state = 'running' "
            "RETURNING id");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        auto query = query_with_id(*stmt, now);
        if (!query) return std::unexpected(StoreError(std::move(query.error())));
        return lift(collect_id_column(*query));
    });
}

StoreResult<void> write_job_then_steps(Db& db, std::int64_t job,
                                       std::span<const std::string> steps) {
    std::string joined;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) joined += ',';
        joined += steps[i];
    }
    auto n = execute_statement(db, "UPDATE jobs SET then_steps = ?2 WHERE id = ?1", {job, joined});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return {};
}

StoreResult<std::vector<std::string>> read_job_then_steps(Db& db, std::int64_t job) {
    auto text = query_one(db, "SELECT then_steps FROM jobs WHERE id = ?1", {job}, first_text);
    if (!text) return std::unexpected(StoreError(std::move(text.error())));
    std::vector<std::string> steps;
    std::string_view rest = *text;
    while (true) {
        const auto comma = rest.find(',');
        const auto piece = rest.substr(0, comma);
        if (!piece.empty()) steps.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return steps;
}

StoreResult<JobRow> load_job_row(Db& db, std::int64_t job) {
    auto raw = query_one(db, fmt::format("SELECT {} FROM jobs WHERE id = ?1", kJobColumns), {job},
                         read_raw_job);
    if (!raw) return std::unexpected(StoreError(std::move(raw.error())));
    return finish_job(std::move(*raw));
}

StoreResult<std::vector<JobRow>> list_job_rows(Db& db) {
    auto raws = query_list(db, fmt::format("SELECT {} FROM jobs ORDER BY id DESC", kJobColumns), {},
                           read_raw_job);
    if (!raws) return std::unexpected(StoreError(std::move(raws.error())));
    std::vector<JobRow> out;
    out.reserve(raws->size());
    for (auto& raw : *raws) {
        auto row = finish_job(std::move(raw));
        if (!row) return std::unexpected(std::move(row.error()));
        out.push_back(std::move(*row));
    }
    return out;
}

StoreResult<void> set_job_stage_state(Db& db, std::int64_t job, std::string_view stage,
                                      StageState state) {
    auto n =
        execute_statement(db, "UPDATE job_stages SET state = ?3 WHERE job_id = ?1 AND name = ?2",
                          {job, stage, core::stage_state_word(state)});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    if (*n == 0) {
        return std::unexpected(
            StoreError::corrupt(fmt::format(fmt::runtime(kJobHasNoStage), job, stage)));
    }
    return {};
}

StoreResult<std::vector<StageCounts>> load_job_stage_counts(Db& db, std::int64_t job) {
    struct Raw {
        StageCounts counts;
        std::string state;
    };
    auto raws = query_list(
        db,
        "SELECT s.name, s.state, "
        "COALESCE(SUM(i.state = 'pending'), 0), COALESCE(SUM(i.state = 'done'), 0), "
        "COALESCE(SUM(i.state = 'failed'), 0), COALESCE(SUM(i.state = 'skipped'), 0), "
        "COALESCE(SUM(i.bytes), 0), "
        "COALESCE(SUM(CASE WHEN i.state IN ('done', 'failed') THEN i.bytes ELSE 0 END), 0) "
        "FROM job_stages s LEFT JOIN job_items i ON i.job_id = s.job_id AND i.stage = s.name "
        "WHERE s.job_id = ?1 GROUP BY s.name ORDER BY MIN(s.ord)",
        {job}, [](const Row& r) -> SqlResult<Raw> {
            Raw raw;
            Fields f(r);
            f.take(raw.counts.name, sql_column_text)
                .take(raw.state, sql_column_text)
                .take(raw.counts.pending, sql_column_i64)
                .take(raw.counts.done, sql_column_i64)
                .take(raw.counts.failed, sql_column_i64)
                .take(raw.counts.skipped, sql_column_i64)
                .take(raw.counts.bytes, sql_column_i64)
                .take(raw.counts.bytes_done, sql_column_i64);
            return rows::finish(f, std::move(raw));
        });
    if (!raws) return std::unexpected(StoreError(std::move(raws.error())));
    std::vector<StageCounts> out;
    for (auto& raw : *raws) {
        auto state = core::parse_stage_state(raw.state);
        if (!state) {
            return std::unexpected(StoreError::corrupt(
                fmt::format(fmt::runtime(kStageStateCorrupt), raw.counts.name, raw.state)));
        }
        raw.counts.state = *state;
        out.push_back(std::move(raw.counts));
    }
    return out;
}

StoreResult<void> insert_job_items(Db& db, std::int64_t job, std::string_view stage,
                                   std::span<const NewJobItem> items) {
    return rows::all_or_nothing(db, [&]() -> StoreResult<void> {
        auto stmt = prepare_cached(db,
                                   "INSERT OR IGNORE INTO job_items (job_id, stage, key, state, "
                                   "bytes) VALUES (?1, ?2, ?3, 'pending', ?4)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        for (const auto& item : items) {
            for (int i = 1; const SqlValue& v : {SqlValue(job), SqlValue(stage), SqlValue(item.key),
                                                 SqlValue(item.bytes)}) {
                if (auto b = bind_sql_param(*stmt, i++, v); !b) {
                    return std::unexpected(StoreError(std::move(b.error())));
                }
            }
            if (auto r = execute_bound(*stmt); !r) {
                return std::unexpected(StoreError(std::move(r.error())));
            }
        }
        return {};
    });
}

StoreResult<std::vector<std::int64_t>> list_pending_job_items(Db& db, std::int64_t job,
                                                              std::string_view stage) {
    return all_rows(db,
                    "SELECT key FROM job_items WHERE job_id = ?1 AND stage = ?2 AND "
                    "state = 'pending' ORDER BY key",
                    {job, stage}, first_i64, Prepare::Single);
}

StoreResult<void> set_job_item_state(Db& db, std::int64_t job, std::string_view stage,
                                     std::int64_t key, JobItemState state,
                                     std::optional<std::string_view> error) {
    auto n =
        run(db,
            "UPDATE job_items SET state = ?4, error = ?5 WHERE job_id = ?1 AND stage = ?2 "
            "AND key = ?3",
            {job, stage, key, core::job_item_state_word(state), SqlValue(error)}, Prepare::Cached);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) {
        return std::unexpected(
            StoreError::corrupt(fmt::format(fmt::runtime(kJobStageHasNoItem), job, stage, key)));
    }
    if (state == JobItemState::Failed) {
        store_log(LogLevel::Warn, kJobLogTarget, kItemFailedMessage,
                  {{"job", std::to_string(job)},
                   {"stage", std::string(stage)},
                   {"item", std::to_string(key)},
                   {"error", std::string(error.value_or(""))}});
    }
    return {};
}

StoreResult<std::int64_t> skip_pending_job_items(Db& db, std::int64_t job, std::string_view error) {
    return lift(execute_statement(
        db,
        "UPDATE job_items SET state = 'skipped', error = ?2 WHERE job_id = ?1 AND state = "
        "'pending'",
        {job, error}));
}

StoreResult<std::vector<FailedJobItem>> list_failed_job_items(Db& db, std::int64_t job) {
    return all_rows(
        db,
        "SELECT i.stage, i.key, i.error FROM job_items i JOIN job_stages s ON s.job_id = "
        "i.job_id AND s.name = i.stage WHERE i.job_id = ?1 AND i.state = 'failed' "
        "ORDER BY s.ord, i.key",
        {job},
        [](const Row& r) -> SqlResult<FailedJobItem> {
            FailedJobItem item;
            Fields f(r);
            f.take(item.stage, sql_column_text)
                .take(item.key, sql_column_i64)
                .take(item.error, sql_column_opt_text);
            return rows::finish(f, std::move(item));
        },
        Prepare::Single);
}

StoreResult<std::optional<std::string>> read_last_item_failure(Db& db, std::string_view kind,
                                                               std::int64_t key) {
    struct Item {
        std::string state;
        std::optional<std::string> error;
    };
    auto item = optional_row(
        query_one(db,
                  "SELECT i.state, i.error FROM job_items i JOIN jobs j ON j.id = i.job_id "
                  "WHERE j.kind = ?1 AND i.key = ?2 AND i.state <> 'pending' "
                  "ORDER BY j.id DESC LIMIT 1",
                  {kind, key}, [](const Row& r) -> SqlResult<Item> {
                      Item it;
                      Fields f(r);
                      f.take(it.state, sql_column_text).take(it.error, sql_column_opt_text);
                      return rows::finish(f, std::move(it));
                  }));
    if (!item) return std::unexpected(StoreError(std::move(item.error())));
    if (!*item || (*item)->state != "failed") return std::optional<std::string>();
    return std::optional<std::string>((*item)->error.value_or("failed"));
}

StoreResult<void> insert_job_message(Db& db, std::int64_t job, std::string_view stage,
                                     std::string_view level, std::string_view text) {
    auto n = execute_statement(
        db, "INSERT INTO job_messages (job_id, at, stage, level, text) VALUES (?1, ?2, ?3, ?4, ?5)",
        {job, unix_now_ms(), stage, level, text});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return {};
}

StoreResult<void> add_job_note(Db& db, std::int64_t job, std::string_view stage,
                               std::string_view text) {
    return insert_job_message(db, job, stage, "note", text);
}

StoreResult<void> add_job_warning(Db& db, std::int64_t job, std::string_view stage,
                                  std::string_view text) {
    return insert_job_message(db, job, stage, "warning", text);
}

}  // namespace vz::store

#include "vz-store/chain_runs.h"

#include <fmt/format.h>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

SqlResult<ChainRun> read_chain_run_row(const Row& row) {
    ChainRun r;
    Fields f(row);
    f.take(r.id, sql_column_i64)
        .take(r.started_at, sql_column_i64)
        .take(r.ended_at, sql_column_opt_i64)
        .take(r.state, sql_column_text)
        .take(r.options, sql_column_text)
        .take(r.steps, sql_column_text);
    return rows::finish(f, std::move(r));
}

StoreResult<std::int64_t> start_pipeline_run(Db& db, std::string_view options,
                                             std::string_view steps,
                                             std::optional<std::string_view> before) {
    auto n = exec(db,
                  "INSERT INTO pipeline_runs (started_at, state, options, steps, before) "
                  "VALUES (?1, 'running', ?2, ?3, ?4)",
                  {unix_now_ms(), options, steps, before}, Prepare::Single);
    if (!n) return std::unexpected(std::move(n.error()));
    return last_insert_id(db);
}

StoreResult<std::optional<ChainRun>> read_pipeline_run(Db& db, std::int64_t id) {
    return opt_row(db, fmt::format("SELECT {} FROM pipeline_runs WHERE id = ?1", kRunColumns), {id},
                   read_chain_run_row);
}

StoreResult<std::optional<ChainRun>> read_latest_pipeline_run(Db& db) {
    return opt_row(
        db, fmt::format("SELECT {} FROM pipeline_runs ORDER BY id DESC LIMIT 1", kRunColumns), {},
        read_chain_run_row);
}

StoreResult<void> set_pipeline_run_state(Db& db, std::int64_t id, std::string_view state,
                                         std::string_view steps) {
    SqlValue ended;
    if (state != "running") ended = unix_now_ms();
    auto n = exec(db,
                  "UPDATE pipeline_runs SET state = ?2, steps = ?3, ended_at = "
                  "?4 WHERE id = ?1",
                  {id, state, steps, ended}, Prepare::Single);
    if (!n) return std::unexpected(std::move(n.error()));
    return {};
}

StoreResult<void> set_pipeline_run_steps(Db& db, std::int64_t id, std::string_view steps) {
    auto n =
        exec(db, "UPDATE pipeline_runs SET steps = ?2 WHERE id = ?1", {id, steps}, Prepare::Single);
    if (!n) return std::unexpected(std::move(n.error()));
    return {};
}

StoreResult<void> set_pipeline_run_before(Db& db, std::int64_t id, std::string_view before) {
    return effect(exec(db, "UPDATE pipeline_runs SET before = ?2 WHERE id = ?1", {id, before},
                       Prepare::Single));
}

StoreResult<std::optional<std::string>> read_pipeline_run_before(Db& db, std::int64_t id) {
    auto r = opt_row(
        db, "SELECT before FROM pipeline_runs WHERE id = ?1", {id},
        [](const Row& row) { return sql_column_opt_text(row, 0); }, Prepare::Single);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return std::optional<std::string>();
    return std::move(**r);
}

StoreResult<std::int64_t> interrupt_running_pipeline_runs(Db& db) {
    return exec(db, "UPDATE pipeline_runs SET state = 'interrupted' WHERE state = 'running'", {},
                Prepare::Single);
}

StoreResult<void> record_changes(Db& db, std::optional<std::int64_t> run,
                                 std::span<const NewChange> changes) {
    if (changes.empty()) return {};
    const auto now = unix_now_ms();
    return vz_atomic(db, [&]() -> StoreResult<void> {
        for (const auto& c : changes) {
            auto n = exec(db,
                          "INSERT INTO changes (run_id, at, kind, subject, detail) "
                          "VALUES (?1, ?2, ?3, ?4, ?5)",
                          {run, now, c.kind, c.subject, c.detail});
            if (!n) return std::unexpected(std::move(n.error()));
        }
        return {};
    });
}

StoreResult<std::vector<Change>> list_changes_after(Db& db, std::int64_t after,
                                                    std::int64_t limit) {
    return all_rows(db,
                    "SELECT id, run_id, at, kind, subject, detail FROM changes WHERE id > ?1 "
                    "ORDER BY id LIMIT ?2",
                    {after, limit}, [](const Row& r) -> SqlResult<Change> {
                        Change c;
                        Fields f(r);
                        f.take(c.id, sql_column_i64)
                            .take(c.run_id, sql_column_opt_i64)
                            .take(c.at, sql_column_i64)
                            .take(c.kind, sql_column_text)
                            .take(c.subject, sql_column_text)
                            .take(c.detail, sql_column_text);
                        return rows::finish(f, std::move(c));
                    });
}

StoreResult<std::vector<std::pair<std::string, std::int64_t>>> count_changes_by_kind(
    Db& db, std::int64_t after) {
    return all_rows(db,
                    "SELECT kind, count(*) FROM changes WHERE id > ?1 GROUP BY kind "
                    "ORDER BY kind",
                    {after}, rows::pair_of<sql_column_text, sql_column_i64>);
}

StoreResult<std::int64_t> latest_change_id(Db& db) {
    return one_row(db, "SELECT ifnull(max(id), 0) FROM changes", {}, first_i64, Prepare::Single);
}

StoreResult<std::vector<JobItemFailures>> list_job_item_failures(Db& db, std::int64_t job) {
    return all_rows(db,
                    "SELECT stage, state, error, count(*) FROM job_items "
                    "WHERE job_id = ?1 AND state IN ('skipped', 'failed') "
                    "GROUP BY stage, state, error ORDER BY 4 DESC, stage, state, error",
                    {job}, [](const Row& r) -> SqlResult<JobItemFailures> {
                        JobItemFailures g;
                        Fields f(r);
                        f.take(g.stage, sql_column_text)
                            .take(g.state, sql_column_text)
                            .take(g.error, sql_column_opt_text)
                            .take(g.count, sql_column_i64);
                        return rows::finish(f, std::move(g));
                    });
}

}  // namespace vz::store

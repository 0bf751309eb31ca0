#include "vz-store/mat.h"

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

SqlResult<MatOpRow> read_op(const Row& r) {
    MatOpRow op;
    Fields f(r);
    f.take(op.seq, sql_column_i64)
        .take(op.kind, sql_column_text)
        .take(op.key, sql_column_text)
        .take(op.source, sql_column_blob)
        .take(op.target, sql_column_blob)
        .take(op.size, sql_column_i64)
        .take(op.digest, sql_column_opt_text)
        .take(op.state, sql_column_text)
        .take(op.note, sql_column_opt_text);
    return rows::finish(f, std::move(op));
}

}  // namespace

StoreResult<std::int64_t> insert_mat_plan(Db& db, const NewMatPlan& plan,
                                          std::span<const PlannedMatOp> ops) {
    return rows::all_or_nothing(db, [&]() -> StoreResult<std::int64_t> {
        auto n = execute_statement(
            db,
            "INSERT INTO mat_plans (created_at, generation, view, dest, quarantine, code, bytes, "
            "free_bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {unix_now_ms(), plan.generation, plan.view, SqlValue(plan.dest),
             SqlValue(plan.quarantine), plan.code, plan.bytes, SqlValue(plan.free_bytes)});
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
        const std::int64_t id = last_insert_id(db);
        for (std::size_t seq = 0; seq < ops.size(); ++seq) {
            const auto& op = ops[seq];
            auto stmt = prepare_cached(db,
                                       "INSERT INTO mat_ops (plan_id, seq, kind, key, source, "
                                       "target, size, state, note) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
            if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
            const SqlValue values[] = {id,
                                       static_cast<std::int64_t>(seq),
                                       op.kind,
                                       op.key,
                                       SqlValue(op.source),
                                       SqlValue(op.target),
                                       op.size,
                                       op.state,
                                       SqlValue(op.note)};
            auto q = query_with_params(*stmt, values);
            if (!q) return std::unexpected(StoreError(std::move(q.error())));
            auto step = advance_rows(*q);
            if (!step) return std::unexpected(StoreError(std::move(step.error())));
        }
        return id;
    });
}

StoreResult<void> set_mat_plan_state(Db& db, std::int64_t plan, std::string_view state,
                                     std::optional<std::int64_t> job) {
    return rows::effect(execute_statement(
        db,
        "UPDATE mat_plans SET state = ?2, job_id = coalesce(?3, job_id), approved_at = CASE "
        "WHEN ?2 = 'approved' THEN ?4 ELSE approved_at END WHERE id = ?1",
        {plan, state, SqlValue(job), unix_now_ms()}));
}

StoreResult<MatPlanRow> load_mat_plan(Db& db, std::int64_t plan) {
    return one_row(
        db,
        "SELECT id, created_at, generation, view, dest, quarantine, state, code, job_id, bytes, "
        "free_bytes FROM mat_plans WHERE id = ?1",
        {plan},
        [](const Row& r) -> SqlResult<MatPlanRow> {
            MatPlanRow p;
            Fields f(r);
            f.take(p.id, sql_column_i64)
                .take(p.created_at, sql_column_i64)
                .take(p.generation, sql_column_i64)
                .take(p.view, sql_column_text)
                .take(p.dest, sql_column_blob)
                .take(p.quarantine, sql_column_opt_blob)
                .take(p.state, sql_column_text)
                .take(p.code, sql_column_text)
                .take(p.job_id, sql_column_opt_i64)
                .take(p.bytes, sql_column_i64)
                .take(p.free_bytes, sql_column_opt_i64);
            return rows::finish(f, std::move(p));
        },
        Prepare::Single);
}

StoreResult<void> set_mat_op_state(Db& db, std::int64_t plan, std::int64_t seq,
                                   std::string_view state, std::optional<std::string_view> digest,
                                   std::optional<std::string_view> note) {
    return rows::effect(execute_statement(
        db,
        "UPDATE mat_ops SET state = ?3, digest = coalesce(?4, digest), note = coalesce(?5, note) "
        "WHERE plan_id = ?1 AND seq = ?2",
        {plan, seq, state, SqlValue(digest), SqlValue(note)}));
}

StoreResult<std::vector<MatOpRow>> list_mat_ops(Db& db, std::int64_t plan) {
    return all_rows(db,
                    "SELECT seq, kind, key, source, target, size, digest, state, note "
                    "FROM mat_ops WHERE plan_id = ?1 ORDER BY seq",
                    {plan}, read_op, Prepare::Single);
}

StoreResult<std::optional<MatOpRow>> find_mat_op(Db& db, std::int64_t plan, std::int64_t seq) {
    auto ops = list_mat_ops(db, plan);
    if (!ops) return std::unexpected(std::move(ops.error()));
    for (auto& op : *ops) {
        if (op.seq == seq) return std::optional<MatOpRow>(std::move(op));
    }
    return std::optional<MatOpRow>();
}

}  // namespace vz::store

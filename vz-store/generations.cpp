#include "vz-store/generations.h"

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

SqlResult<VirtualEntryRow> read_entry(const Row& r) {
    VirtualEntryRow e;
    Fields f(r);
    f.take(e.view, sql_column_text)
        .take(e.path, sql_column_text)
        .take(e.key, sql_column_text)
        .take(e.file_id, sql_column_i64)
        .take(e.provisional, sql_column_bool)
        .take(e.meta, sql_column_opt_text);
    return rows::finish(f, std::move(e));
}

}  // namespace

StoreResult<std::int64_t> write_generation(Db& db, std::optional<std::int64_t> run_id,
                                           std::string_view digest,
                                           std::span<const VirtualEntryRow> entries) {
    return rows::all_or_nothing(db, [&]() -> StoreResult<std::int64_t> {
        auto n = execute_statement(
            db,
            "INSERT INTO generations (created_at, run_id, digest, entries) VALUES (?1, ?2, ?3, ?4)",
            {unix_now_ms(), SqlValue(run_id), digest, static_cast<std::int64_t>(entries.size())});
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
        const std::int64_t id = last_insert_id(db);
        auto stmt =
            prepare_cached(db,
                           "INSERT INTO virtual_entries (generation, view, path, key, "
                           "file_id, provisional, meta) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        for (const auto& e : entries) {
            const SqlValue values[] = {id,        e.view,        e.path,          e.key,
                                       e.file_id, e.provisional, SqlValue(e.meta)};
            auto q = query_with_params(*stmt, values);
            if (!q) return std::unexpected(StoreError(std::move(q.error())));
            auto step = advance_rows(*q);
            if (!step) return std::unexpected(StoreError(std::move(step.error())));
        }
        return id;
    });
}

StoreResult<std::optional<Generation>> read_latest_generation(Db& db) {
    return opt_row(
        db,
        "SELECT id, created_at, run_id, digest, entries FROM generations ORDER BY id DESC LIMIT 1",
        {},
        [](const Row& r) -> SqlResult<Generation> {
            Generation g;
            Fields f(r);
            f.take(g.id, sql_column_i64)
                .take(g.created_at, sql_column_i64)
                .take(g.run_id, sql_column_opt_i64)
                .take(g.digest, sql_column_text)
                .take(g.entries, sql_column_i64);
            return rows::finish(f, std::move(g));
        },
        Prepare::Single);
}

StoreResult<std::vector<VirtualEntryRow>> list_virtual_entries(Db& db, std::int64_t generation) {
    return all_rows(db,
                    "SELECT view, path, key, file_id, provisional, meta FROM "
                    "virtual_entries WHERE generation = ?1 ORDER BY view, path",
                    {generation}, read_entry, Prepare::Single);
}

StoreResult<std::vector<VirtualEntryRow>> list_view_entries_matching(Db& db,
                                                                     std::int64_t generation,
                                                                     std::string_view view,
                                                                     std::string_view needle) {
    return all_rows(db,
                    "SELECT view, path, key, file_id, provisional, meta FROM "
                    "virtual_entries WHERE generation = ?1 AND view = ?2 AND "
                    "instr(meta, ?3) > 0 ORDER BY path",
                    {generation, view, needle}, read_entry, Prepare::Single);
}

StoreResult<std::unordered_set<std::int64_t>> list_listening_file_ids(Db& db,
                                                                      std::int64_t generation) {
    auto ids = query_list(
        db, "SELECT file_id FROM virtual_entries WHERE generation = ?1 AND view = 'Listening'",
        {generation}, first_i64);
    if (!ids) return std::unexpected(StoreError(std::move(ids.error())));
    return std::unordered_set<std::int64_t>(ids->begin(), ids->end());
}

StoreResult<std::pair<std::int64_t, std::int64_t>> count_listening_entries(
    Db& db, std::int64_t generation) {
    return lift(
        query_one(db,
                  "SELECT count(*), coalesce(sum(provisional), 0) FROM virtual_entries WHERE "
                  "generation = ?1 AND view = 'Listening'",
                  {generation}, rows::pair_of<sql_column_i64, sql_column_i64>));
}

}  // namespace vz::store

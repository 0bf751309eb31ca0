#include "vz-store/reads.h"

namespace vz::store {

SqlResult<void> copy_database_to(Connection& conn, const std::filesystem::path& path) {
    auto r = execute_statement(conn, "VACUUM INTO ?1", {path.string()});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

SqlResult<std::string> run_quick_check(Connection& conn) {
    return query_one(conn, "PRAGMA quick_check", {}, first_text);
}

SqlResult<std::int64_t> read_everything_view_id(Connection& conn) {
    return query_one(conn, "SELECT id FROM views WHERE everything = 1", {}, first_i64);
}

SqlResult<DuplicateStats> read_duplicate_stats(Connection& conn) {
    return query_one(
        conn,
        "SELECT count(*), coalesce(sum(n - 1), 0), coalesce(sum((n - 1) * size), 0) FROM "
        "(SELECT c.id, c.size AS size, count(*) AS n FROM files f JOIN contents c "
        "ON c.id = f.content_id WHERE f.available = 1 AND c.digest IS NOT NULL "
        "GROUP BY c.id HAVING count(*) > 1)",
        {}, [](const Row& r) -> SqlResult<DuplicateStats> {
            auto groups = sql_column_i64(r, 0);
            if (!groups) return std::unexpected(groups.error());
            auto copies = sql_column_i64(r, 1);
            if (!copies) return std::unexpected(copies.error());
            auto bytes = sql_column_i64(r, 2);
            if (!bytes) return std::unexpected(bytes.error());
            return DuplicateStats{*groups, *copies, *bytes};
        });
}

SqlResult<std::int64_t> count_identified_audio_files(Connection& conn) {
    return query_one(conn,
                     "SELECT count(*) FROM files f JOIN identifications i "
                     "ON i.content_id = f.content_id WHERE f.available = 1 AND f.kind = 'audio' "
                     "AND EXISTS (SELECT 1 FROM id_candidates c WHERE c.identification_id = i.id)",
                     {}, first_i64);
}

}  // namespace vz::store

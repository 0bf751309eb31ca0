#include "vz-store/explicit.h"

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

StoreResult<std::vector<ExplicitStatus>> list_explicit_statuses(Db& db) {
    return all_rows(
        db,
        "SELECT content_id, status, source, inputs FROM explicit_status "
        "ORDER BY content_id",
        {},
        [](const Row& r) -> SqlResult<ExplicitStatus> {
            ExplicitStatus s;
            Fields f(r);
            f.take(s.content_id, sql_column_i64)
                .take(s.status, sql_column_text)
                .take(s.source, sql_column_text)
                .take(s.inputs, sql_column_i64);
            return rows::finish(f, std::move(s));
        },
        Prepare::Single);
}

StoreResult<std::int64_t> save_explicit_statuses(Db& db, std::span<const ExplicitStatus> statuses,
                                                 std::span<const std::int64_t> remove) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        std::int64_t total = 0;
        for (const auto& s : statuses) {
            auto n = exec(db,
                          "INSERT INTO explicit_status (content_id, status, source, inputs) "
                          "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (content_id) DO UPDATE SET "
                          "status = excluded.status, source = excluded.source, "
                          "inputs = excluded.inputs WHERE status != excluded.status "
                          "OR source != excluded.source OR inputs != excluded.inputs",
                          {s.content_id, s.status, s.source, s.inputs});
            if (!n) return std::unexpected(std::move(n.error()));
            total += *n;
        }
        for (auto content : remove) {
            auto n = exec(db, "DELETE FROM explicit_status WHERE content_id = ?1", {content});
            if (!n) return std::unexpected(std::move(n.error()));
            total += *n;
        }
        return total;
    });
}

StoreResult<std::vector<AdvisoryTag>> list_advisory_tags(Db& db) {
    return all_rows(
        db,
        "SELECT content_id, tag_type, key, value FROM tag_assertions "
        "WHERE key = 'rtng' OR lower(key) IN ('itunesadvisory', "
        "'txxx:itunesadvisory', "
        "'----:com.apple.itunes:itunesadvisory') ORDER BY content_id, ord",
        {},
        [](const Row& r) -> SqlResult<AdvisoryTag> {
            AdvisoryTag t;
            Fields f(r);
            f.take(t.content_id, sql_column_i64)
                .take(t.tag_type, sql_column_text)
                .take(t.key, sql_column_text)
                .take(t.value, sql_column_text);
            return rows::finish(f, std::move(t));
        },
        Prepare::Single);
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_files_with_content(Db& db) {
    return all_rows(db,
                    "SELECT id, content_id FROM files WHERE content_id IS NOT NULL ORDER BY "
                    "id",
                    {}, rows::pair_of<sql_column_i64, sql_column_i64>, Prepare::Single);
}

}  // namespace vz::store

// The statements that run once per file, content, job or lookup must find
// their rows through an index, never by reading a whole table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::TestLibrary;

struct PlanCase {
    const char* sql;
    int params;
};

// Each statement as the store runs it; "SCAN <table>" in its plan means a
// table is read whole.
const PlanCase kCases[] = {
    {"SELECT id, size, mtime_ns, ino FROM files WHERE source_id = ?1 AND rel_path = ?2", 2},
    {"UPDATE files SET available = 0 WHERE source_id = ?1 AND last_seen_job IS NOT ?2 AND "
     "available = 1",
     2},
    {"SELECT id FROM files WHERE source_id = ?1", 1},
    {"SELECT id FROM files WHERE content_id = ?1 ORDER BY available DESC, id", 1},
    {"SELECT count(*) FROM files WHERE content_id = ?1", 1},
    {"SELECT key FROM job_items WHERE job_id = ?1 AND stage = ?2 AND state = 'pending' ORDER BY "
     "key",
     2},
    {"UPDATE job_items SET state = 'skipped', error = ?2 WHERE job_id = ?1 AND state = 'pending'",
     2},
    {"SELECT s.name, count(i.key) FROM job_stages s LEFT JOIN job_items i ON i.job_id = s.job_id "
     "AND i.stage = s.name WHERE s.job_id = ?1 GROUP BY s.name ORDER BY min(s.ord)",
     1},
    {"SELECT DISTINCT e.provider, e.key, e.value, e.ord FROM external_tags e JOIN files f ON "
     "f.source_id = e.source_id AND f.rel_path = e.rel_path WHERE f.content_id = ?1 ORDER BY "
     "e.provider, e.ord",
     1},
    {"SELECT DISTINCT e.provider FROM external_tags e JOIN files f ON f.source_id = e.source_id "
     "AND f.rel_path = e.rel_path WHERE f.id = ?1 ORDER BY e.provider",
     1},
    {"SELECT tag_type, key FROM tag_assertions WHERE content_id = ?1 ORDER BY ord", 1},
    {"SELECT id FROM identifications WHERE content_id = ?1", 1},
    {"SELECT recording_mbid FROM id_candidates WHERE identification_id = ?1 ORDER BY rank", 1},
    {"SELECT id, size FROM contents WHERE digest_algo = ?1 AND digest = ?2", 2},
    {"SELECT f.id, d.digest FROM files f JOIN audio_digests d ON d.content_id = f.content_id AND "
     "d.version = ?1 AND d.digest IS NOT NULL WHERE f.id IN (?2, ?3)",
     3},
    {"SELECT view, path FROM virtual_entries WHERE generation = ?1 ORDER BY view, path", 1},
    {"SELECT count(*) FROM virtual_entries WHERE generation = ?1 AND view = 'Listening'", 1},
    {"SELECT fetched_at, body FROM catalog_cache WHERE service = ?1 AND key = ?2", 2},
    {"SELECT count(*) FROM catalog_cache WHERE service = ?1", 1},
    {"SELECT aligner FROM word_timings WHERE content_id = ?1 AND lyrics_hash = ?2 ORDER BY "
     "created_at DESC LIMIT 1",
     2},
    {"SELECT seq FROM mat_ops WHERE plan_id = ?1 ORDER BY seq", 1},
};

// The plan of a statement, one detail line after another.
std::vector<std::string> plan_of(Db& db, const PlanCase& c) {
    std::vector<SqlValue> values(static_cast<std::size_t>(c.params), SqlValue(1));
    auto stmt = prepare_single(db, std::string("EXPLAIN QUERY PLAN ") + c.sql);
    if (!stmt) throw std::runtime_error(stmt.error().text());
    auto query = query_with_params(*stmt, values);
    if (!query) throw std::runtime_error(query.error().text());
    auto details = collect_store_rows(*query, [](const Row& r) { return sql_column_text(r, 3); });
    if (!details) throw std::runtime_error(details.error().text());
    return *details;
}

// "SCAN x" is a whole table (or a whole index) read row by row.
bool reads_whole_table(const std::vector<std::string>& plan) {
    for (const auto& line : plan) {
        if (line.rfind("SCAN ", 0) == 0) return true;
    }
    return false;
}

TEST(QueryPlans, PerItemStatementsUseAnIndex) {
    TestLibrary lib;
    auto& db = lib.db();
    // The check itself: a statement without a usable index is caught.
    EXPECT_TRUE(reads_whole_table(plan_of(db, {"SELECT id FROM files f WHERE kind = ?1", 1})));
    for (const auto& c : kCases) {
        const auto plan = plan_of(db, c);
        std::string text;
        for (const auto& line : plan) text += line + "; ";
        EXPECT_FALSE(reads_whole_table(plan)) << c.sql << "\n  plan: " << text;
    }
}

}  // namespace
}  // namespace vz::store

#pragma once
// Rows the list and review tests need beside the ones under test: people,
// sources, files and reconciliation runs, written straight into the tables.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vz-store/db.h"
#include "vz-store/tests/fixture.h"

namespace vz::store::testing {

inline void exec(Db& db, std::string_view sql, std::initializer_list<SqlValue> values = {}) {
    auto r = execute_statement(db, sql, values);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
}

inline std::int64_t insert_user(Db& db, std::string_view name, std::int64_t created_at = 1) {
    auto r = execute_statement(
        db, "INSERT INTO users (uid, name, kind, created_at) VALUES (?1, ?2, 'member', ?3)",
        {fmt::format("uid-{}", name), name, created_at});
    EXPECT_TRUE(r) << r.error().text();
    return last_insert_id(db);
}

inline std::int64_t insert_source(Db& db) {
    auto r = execute_statement(
        db, "INSERT INTO sources (root, stable_inodes, added_at) VALUES (X'2F6D', 1, 0)", {});
    EXPECT_TRUE(r) << r.error().text();
    return last_insert_id(db);
}

inline std::int64_t insert_file(Db& db, std::int64_t source, std::string_view rel_path,
                                std::optional<std::int64_t> content = std::nullopt) {
    auto r = execute_statement(db,
                               "INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, ino, "
                               "kind, content_id) VALUES (?1, CAST(?2 AS BLOB), 1, 0, 0, 0, "
                               "'audio', ?3)",
                               {source, rel_path, content});
    EXPECT_TRUE(r) << r.error().text();
    return last_insert_id(db);
}

// A reconciliation run with its job in the given state.
inline std::int64_t insert_run(Db& db, std::string_view job_state) {
    auto job = execute_statement(db,
                                 "INSERT INTO jobs (kind, state, params, created_at, updated_at) "
                                 "VALUES ('reconcile', ?1, '{}', 0, 0)",
                                 {job_state});
    EXPECT_TRUE(job) << job.error().text();
    const std::int64_t job_id = last_insert_id(db);
    auto run = execute_statement(
        db, "INSERT INTO recon_runs (job_id, version, created_at) VALUES (?1, 1, 0)", {job_id});
    EXPECT_TRUE(run) << run.error().text();
    return last_insert_id(db);
}

inline std::int64_t insert_group(Db& db, std::int64_t run, std::string_view key,
                                 std::optional<std::string_view> release = std::nullopt) {
    auto r = execute_statement(db,
                               "INSERT INTO recon_groups (run_id, key, album, various, "
                               "release_mbid) VALUES (?1, ?2, 'Album', 0, ?3)",
                               {run, key, release});
    EXPECT_TRUE(r) << r.error().text();
    return last_insert_id(db);
}

inline void insert_member(Db& db, std::int64_t group, std::int64_t file, std::string_view role,
                          std::optional<std::int64_t> medium = std::nullopt,
                          std::optional<std::int64_t> position = std::nullopt) {
    exec(db,
         "INSERT INTO recon_members (group_id, file_id, role, medium, position) VALUES (?1, ?2, "
         "?3, ?4, ?5)",
         {group, file, role, medium, position});
}

}  // namespace vz::store::testing

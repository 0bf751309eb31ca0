#pragma once
// Raw inventory rows for the reconciliation, damage, chart, chain, explicit
// and measurement tests: just the rows each test needs, written with plain SQL.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vz-store/tests/fixture.h"

namespace vz::store::testing {

inline void sql(Db& db, std::string_view text, std::initializer_list<SqlValue> values = {}) {
    auto n = execute_statement(db, text, values);
    if (!n) throw std::runtime_error(n.error().text());
}

inline std::int64_t insert_row(Db& db, std::string_view text,
                               std::initializer_list<SqlValue> values = {}) {
    sql(db, text, values);
    return last_insert_id(db);
}

inline std::int64_t make_job(Db& db, std::string_view state = "completed") {
    return insert_row(db,
                      "INSERT INTO jobs (kind, state, params, created_at, updated_at) "
                      "VALUES ('reconcile', ?1, '{}', 0, 0)",
                      {state});
}

inline std::int64_t make_source(Db& db, std::string_view root = "/music") {
    return insert_row(db, "INSERT INTO sources (root, stable_inodes, added_at) VALUES (?1, 0, 0)",
                      {Bytes(root.begin(), root.end())});
}

inline std::int64_t make_content(Db& db, std::int64_t size = 1000) {
    return insert_row(db, "INSERT INTO contents (size) VALUES (?1)", {size});
}

// A file of the source; its path is "f<n>" with n counting up.
inline std::int64_t make_file(Db& db, std::int64_t source, std::optional<std::int64_t> content,
                              bool available = true, std::string_view kind = "audio") {
    static int counter = 0;
    const std::string path = "f" + std::to_string(++counter);
    return insert_row(db,
                      "INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, ino, kind, "
                      "content_id, available) VALUES (?1, ?2, 1000, 1, 1, 1, ?3, ?4, ?5)",
                      {source, Bytes(path.begin(), path.end()), kind, content, available});
}

inline void make_analysis(Db& db, std::int64_t content, std::optional<std::string> format = "flac",
                          std::string_view health = "ok",
                          std::optional<std::int64_t> duration_ms = std::nullopt) {
    sql(db,
        "INSERT INTO analyses (content_id, analyzer, analyzer_version, format, "
        "duration_ms, "
        "health) VALUES (?1, 'probe', 1, ?2, ?3, ?4)",
        {content, format, duration_ms, health});
}

inline std::int64_t count_rows(Db& db, std::string_view text,
                               std::initializer_list<SqlValue> values = {}) {
    auto r = query_one(db, text, values, first_i64);
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
}

}  // namespace vz::store::testing

#include "vz-store/files.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "vz-store/library_rows.h"
#include "vz-store/reads.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

SqlResult<FileKind> read_kind(const Row& row, int index) {
    auto text = sql_column_text(row, index);
    if (!text) return std::unexpected(text.error());
    return core::parse_file_kind(*text).value_or(FileKind::Other);
}

template <class T>
StoreResult<T> store(SqlResult<T> r) {
    return lift(std::move(r));
}

}  // namespace

SqlResult<SourceRow> read_source_row_fields(const Row& row) {
    SourceRow s;
    Fields f(row);
    f.take(s.id, sql_column_i64)
        .take(s.root, sql_column_blob)
        .take(s.fs_uuid, sql_column_opt_text)
        .take(s.fs_type, sql_column_opt_text)
        .take(s.path_in_volume, sql_column_opt_blob)
        .take(s.stable_inodes, sql_column_bool);
    return rows::finish(f, std::move(s));
}

SqlResult<FileRow> read_file_row_fields(const Row& row) {
    FileRow r;
    Fields f(row);
    f.take(r.id, sql_column_i64)
        .take(r.source_id, sql_column_i64)
        .take(r.rel_path, sql_column_blob)
        .take(r.size, sql_column_i64)
        .take(r.mtime_ns, sql_column_i64)
        .take(r.dev, sql_column_i64)
        .take(r.ino, sql_column_i64)
        .take(r.kind, read_kind)
        .take(r.content_id, sql_column_opt_i64)
        .take(r.available, sql_column_bool);
    return rows::finish(f, std::move(r));
}

Bytes join_path_bytes(std::span<const std::uint8_t> root, std::span<const std::uint8_t> rel) {
    if (!rel.empty() && rel.front() == '/') return Bytes(rel.begin(), rel.end());
    Bytes out(root.begin(), root.end());
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.insert(out.end(), rel.begin(), rel.end());
    return out;
}

StoreResult<std::int64_t> add_source(Db& db, std::span<const std::uint8_t> root,
                                     const volumes::VolumeLocation& location) {
    std::optional<Bytes> in_volume;
    if (location.path_in_volume) in_volume = to_bytes(location.path_in_volume->native());
    auto n = execute_statement(
        db,
        "INSERT INTO sources (root, fs_uuid, fs_type, path_in_volume, "
        "stable_inodes, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {SqlValue(root), SqlValue(location.fs_uuid), SqlValue(location.fs_type),
         SqlValue(in_volume), SqlValue(location.stable_inodes), SqlValue(unix_now_ms())});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return last_insert_id(db);
}

StoreResult<SourceRow> load_source_row(Db& db, std::int64_t id) {
    return store(query_one(db, fmt::format("SELECT {} FROM sources WHERE id = ?1", kSourceColumns),
                           {id}, read_source_row_fields, Prepare::Cached));
}

StoreResult<std::vector<SourceRow>> list_source_rows(Db& db) {
    return store(query_list(db, fmt::format("SELECT {} FROM sources ORDER BY id", kSourceColumns),
                            {}, read_source_row_fields));
}

StoreResult<FileRow> load_file_row(Db& db, std::int64_t id) {
    return store(query_one(db, fmt::format("SELECT {} FROM files WHERE id = ?1", kFileColumns),
                           {id}, read_file_row_fields, Prepare::Cached));
}

StoreResult<std::optional<FileRow>> read_file_row(Db& db, std::int64_t id) {
    return store(
        optional_row(query_one(db, fmt::format("SELECT {} FROM files WHERE id = ?1", kFileColumns),
                               {id}, read_file_row_fields, Prepare::Cached)));
}

StoreResult<std::optional<std::int64_t>> find_file_id_by_path(Db& db, std::int64_t source,
                                                              std::span<const std::uint8_t> rel) {
    return store(optional_row(query_one(db,
                                        "SELECT id FROM files WHERE source_id = ?1 AND "
                                        "rel_path = ?2",
                                        {source, SqlValue(rel)}, first_i64, Prepare::Cached)));
}

StoreResult<std::vector<FileRow>> list_file_rows_of_source(Db& db, std::int64_t source) {
    return store(query_list(
        db, fmt::format("SELECT {} FROM files WHERE source_id = ?1 ORDER BY id", kFileColumns),
        {source}, read_file_row_fields));
}

StoreResult<std::vector<std::int64_t>> list_file_ids_of_sources(
    Db& db, std::span<const std::int64_t> sources) {
    std::vector<std::int64_t> out;
    for (auto source : sources) {
        auto ids = query_list(db, "SELECT id FROM files WHERE source_id = ?1", {source}, first_i64,
                              Prepare::Cached);
        if (!ids) return std::unexpected(StoreError(std::move(ids.error())));
        out.insert(out.end(), ids->begin(), ids->end());
    }
    return out;
}

StoreResult<std::vector<FileRow>> list_file_rows_of_content(Db& db, std::int64_t content) {
    return store(query_list(db,
                            fmt::format("SELECT {} FROM files WHERE content_id = ?1 "
                                        "ORDER BY available DESC, id",
                                        kFileColumns),
                            {content}, read_file_row_fields, Prepare::Cached));
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_available_file_contents(
    Db& db) {
    return store(query_list(
        db,
        "SELECT id, content_id FROM files WHERE available = 1 AND content_id IS NOT NULL "
        "ORDER BY id",
        {}, rows::pair_of<sql_column_i64, sql_column_i64>));
}

namespace {

// Runs one of the three statements of a scanned file: binds the integers
// and the path in place (a scan holds a whole library, so no path is copied
// on the way) and steps it once.
struct ScanStatements {
    Statement find;     // the row at the path
    Statement insert;   // a new file
    Statement seen;     // a known file, unchanged
    Statement changed;  // a known file whose content must be worked out again
};

void bind_path(sqlite3_stmt* raw, int index, const Bytes& path) {
    // An empty path is an empty blob, not NULL.
    const void* data = path.empty() ? static_cast<const void*>("") : path.data();
    sqlite3_bind_blob64(raw, index, data, path.size(), SQLITE_STATIC);
}

void bind_kind(sqlite3_stmt* raw, int index, FileKind kind) {
    const auto word = core::file_kind_word(kind);
    sqlite3_bind_text64(raw, index, word.data(), word.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Steps a bound statement once; the failure, or whether it gave a row.
StoreResult<bool> step_once(sqlite3_stmt* raw) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int code = sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
    return std::unexpected(
        StoreError(SqlError::sqlite(sqlite3_db_handle(raw), code != SQLITE_OK ? code : rc)));
}

StoreResult<std::int64_t> record_one(Db& db, ScanStatements& s, std::int64_t source, bool stable,
                                     const ScannedFile& file, std::int64_t job) {
    sqlite3_stmt* find = s.find.handle();
    sqlite3_bind_int64(find, 1, source);
    bind_path(find, 2, file.rel_path);
    auto found = step_once(find);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        sqlite3_reset(find);
        sqlite3_stmt* insert = s.insert.handle();
        sqlite3_bind_int64(insert, 1, source);
        bind_path(insert, 2, file.rel_path);
        sqlite3_bind_int64(insert, 3, file.size);
        sqlite3_bind_int64(insert, 4, file.mtime_ns);
        sqlite3_bind_int64(insert, 5, file.dev);
        sqlite3_bind_int64(insert, 6, file.ino);
        bind_kind(insert, 7, file.kind);
        sqlite3_bind_int64(insert, 8, job);
        auto done = step_once(insert);
        if (!done) return std::unexpected(std::move(done.error()));
        sqlite3_reset(insert);
        return last_insert_id(db);
    }
    const std::int64_t id = sqlite3_column_int64(find, 0);
    const bool unchanged = sqlite3_column_int64(find, 1) == file.size &&
                           sqlite3_column_int64(find, 2) == file.mtime_ns &&
                           (!stable || sqlite3_column_int64(find, 3) == file.ino);
    sqlite3_reset(find);
    // A file whose size and time are unchanged keeps its content; the
    // statement then leaves the content column (and its reference) alone.
    sqlite3_stmt* update = unchanged ? s.seen.handle() : s.changed.handle();
    sqlite3_bind_int64(update, 1, id);
    sqlite3_bind_int64(update, 2, file.size);
    sqlite3_bind_int64(update, 3, file.mtime_ns);
    sqlite3_bind_int64(update, 4, file.dev);
    sqlite3_bind_int64(update, 5, file.ino);
    bind_kind(update, 6, file.kind);
    sqlite3_bind_int64(update, 7, job);
    auto done = step_once(update);
    if (!done) return std::unexpected(std::move(done.error()));
    sqlite3_reset(update);
    return id;
}

StoreResult<std::vector<std::int64_t>> record_scan(Db& db, std::int64_t source, bool stable,
                                                   std::span<const ScannedFile> files,
                                                   bool mark_missing, std::int64_t job) {
    auto find = prepare_cached(
        db, "SELECT id, size, mtime_ns, ino FROM files WHERE source_id = ?1 AND rel_path = ?2");
    if (!find) return std::unexpected(StoreError(std::move(find.error())));
    auto insert = prepare_cached(db,
                                 "INSERT INTO files (source_id, rel_path, size, mtime_ns, dev, "
                                 "ino, kind, first_seen_job, last_seen_job) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    if (!insert) return std::unexpected(StoreError(std::move(insert.error())));
    auto seen = prepare_cached(db,
                               "UPDATE files SET dev = ?4, ino = ?5, kind = ?6, available = 1, "
                               "last_seen_job = ?7 WHERE id = ?1 AND size = ?2 AND mtime_ns = ?3");
    if (!seen) return std::unexpected(StoreError(std::move(seen.error())));
    auto changed = prepare_cached(db,
                                  "UPDATE files SET size = ?2, mtime_ns = ?3, dev = ?4, ino = ?5, "
                                  "kind = ?6, available = 1, last_seen_job = ?7, "
                                  "content_id = NULL WHERE id = ?1");
    if (!changed) return std::unexpected(StoreError(std::move(changed.error())));
    ScanStatements s{std::move(*find), std::move(*insert), std::move(*seen), std::move(*changed)};
    std::vector<std::int64_t> ids;
    ids.reserve(files.size());
    for (const auto& file : files) {
        auto id = record_one(db, s, source, stable, file, job);
        if (!id) return std::unexpected(std::move(id.error()));
        ids.push_back(*id);
    }
    if (mark_missing) {
        auto n = execute_statement(db,
                                   "UPDATE files SET available = 0 WHERE source_id = ?1 AND "
                                   "last_seen_job IS NOT ?2 AND available = 1",
                                   {source, job});
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
    }
    return ids;
}

}  // namespace

StoreResult<std::vector<std::int64_t>> record_scanned_files(Db& db, std::int64_t source,
                                                            std::span<const ScannedFile> files,
                                                            bool mark_missing, std::int64_t job) {
    auto src = load_source_row(db, source);
    if (!src) return std::unexpected(std::move(src.error()));
    const bool stable = src->stable_inodes;
    return rows::all_or_nothing(
        db, [&] { return record_scan(db, source, stable, files, mark_missing, job); });
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_files_to_analyze(
    Db& db, std::int64_t source, std::string_view analyzer, std::uint32_t version) {
    return store(query_list(
        db,
        "SELECT f.id, f.size FROM files f LEFT JOIN analyses a ON a.content_id = f.content_id "
        "WHERE f.source_id = ?1 AND f.available = 1 AND f.kind = 'audio' AND "
        "(a.content_id IS NULL OR a.analyzer <> ?2 OR a.analyzer_version < ?3) ORDER BY f.id",
        {source, analyzer, version}, rows::pair_of<sql_column_i64, sql_column_i64>));
}

StoreResult<void> set_file_content(Db& db, std::int64_t file, std::int64_t content) {
    auto stmt = prepare_cached(db, "UPDATE files SET content_id = ?2 WHERE id = ?1");
    if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
    if (auto b = bind_sql_param(*stmt, 1, file); !b) return std::unexpected(StoreError(b.error()));
    if (auto b = bind_sql_param(*stmt, 2, content); !b) {
        return std::unexpected(StoreError(b.error()));
    }
    auto n = execute_bound(*stmt);
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    if (*n == 0)
        return std::unexpected(StoreError::corrupt(fmt::format(fmt::runtime(kNoFile), file)));
    return {};
}

StoreResult<std::vector<SameSizeFile>> list_files_needing_digest(Db& db) {
    return store(query_list(
        db,
        "WITH av AS (SELECT f.id, f.source_id, f.rel_path, f.size, c.digest FROM files f "
        "LEFT JOIN contents c ON c.id = f.content_id WHERE f.available = 1 AND f.size > 0), "
        "sizes AS (SELECT size FROM av GROUP BY size "
        "HAVING count(*) > 1 AND sum(digest IS NULL) > 0) "
        "SELECT av.id, s.root, av.rel_path, av.size FROM av JOIN sizes ON sizes.size = av.size "
        "JOIN sources s ON s.id = av.source_id ORDER BY av.size, av.id",
        {}, [](const Row& r) -> SqlResult<SameSizeFile> {
            SameSizeFile out;
            Bytes root, rel;
            Fields f(r);
            f.take(out.file_id, sql_column_i64)
                .take(root, sql_column_blob)
                .take(rel, sql_column_blob)
                .take(out.size, sql_column_i64);
            if (!f.ok()) return std::unexpected(f.error());
            out.path = join_path_bytes(root, rel);
            return out;
        }));
}

StoreResult<std::vector<std::int64_t>> list_file_sizes_outside_pending_items(
    Db& db, std::int64_t job, std::string_view stage) {
    return store(query_list(db,
                            "SELECT DISTINCT size FROM files WHERE size > 0 AND id NOT IN "
                            "(SELECT key FROM job_items WHERE job_id = ?1 AND stage = ?2 AND "
                            "state = 'pending')",
                            {job, stage}, first_i64));
}

StoreResult<std::vector<std::int64_t>> list_first_file_of_healthy_contents(Db& db) {
    return store(query_list(db,
                            "SELECT min(f.id) FROM files f JOIN analyses a ON a.content_id = "
                            "f.content_id WHERE a.health = 'ok' AND f.available = 1 "
                            "GROUP BY f.content_id ORDER BY 1",
                            {}, first_i64));
}

StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_file_contents(Db& db) {
    return store(
        query_list(db, "SELECT id, content_id FROM files WHERE content_id IS NOT NULL ORDER BY id",
                   {}, rows::pair_of<sql_column_i64, sql_column_i64>));
}

StoreResult<std::int64_t> count_content_files(Db& db, std::int64_t content) {
    return store(query_one(db, "SELECT count(*) FROM files WHERE content_id = ?1", {content},
                           first_i64, Prepare::Cached));
}

StoreResult<std::vector<FileMatchFacts>> list_file_match_facts(Db& db) {
    return store(query_list(
        db,
        "SELECT f.id, c.digest_algo || ':' || lower(hex(c.digest)), a.duration_ms, f.available "
        "FROM files f LEFT JOIN contents c ON c.id = f.content_id "
        "LEFT JOIN analyses a ON a.content_id = f.content_id ORDER BY f.id",
        {}, [](const Row& r) -> SqlResult<FileMatchFacts> {
            FileMatchFacts m;
            Fields f(r);
            f.take(m.id, sql_column_i64)
                .take(m.digest, sql_column_opt_text)
                .take(m.duration_ms, sql_column_opt_i64)
                .take(m.available, sql_column_bool);
            return rows::finish(f, std::move(m));
        }));
}

StoreResult<LibraryStats> count_library_stats(Db& db) {
    LibraryStats stats;
    const std::pair<std::int64_t*, std::string_view> counts[] = {
        {&stats.sources, "SELECT count(*) FROM sources"},
        {&stats.files, "SELECT count(*) FROM files"},
        {&stats.available, "SELECT count(*) FROM files WHERE available = 1"},
        {&stats.audio, "SELECT count(*) FROM files WHERE available = 1 AND kind = 'audio'"},
        {&stats.analysed,
         "SELECT count(*) FROM files f JOIN analyses a ON a.content_id = f.content_id "
         "WHERE f.available = 1 AND f.kind = 'audio'"},
        {&stats.identified,
         "SELECT count(*) FROM files f JOIN identifications i ON i.content_id = f.content_id "
         "WHERE f.available = 1 AND f.kind = 'audio'"},
    };
    for (const auto& [out, sql] : counts) {
        auto n = query_one(db, sql, {}, first_i64);
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
        *out = *n;
    }
    auto recognised = count_identified_audio_files(db);
    if (!recognised) return std::unexpected(StoreError(std::move(recognised.error())));
    stats.recognised = *recognised;
    auto health = query_list(
        db,
        "SELECT a.health, count(*) FROM files f JOIN analyses a ON a.content_id = f.content_id "
        "WHERE f.available = 1 AND f.kind = 'audio' GROUP BY a.health "
        "ORDER BY count(*) DESC, a.health",
        {}, rows::pair_of<sql_column_text, sql_column_i64>);
    if (!health) return std::unexpected(StoreError(std::move(health.error())));
    for (const auto& [word, n] : *health) {
        auto h = core::parse_analysis_health(word);
        if (!h) {
            return std::unexpected(
                StoreError::corrupt(fmt::format(fmt::runtime(kHealthCorrupt), word)));
        }
        stats.health.emplace_back(*h, n);
    }
    auto dup = read_duplicate_stats(db);
    if (!dup) return std::unexpected(StoreError(std::move(dup.error())));
    stats.duplicate_contents = dup->groups;
    stats.duplicate_files = dup->extra_copies;
    stats.duplicate_bytes = dup->extra_bytes;
    return stats;
}

}  // namespace vz::store

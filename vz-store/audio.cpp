#include "vz-store/audio.h"

#include <fmt/format.h>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

StoreResult<void> save_audio_digest(Db& db, std::int64_t content, std::uint32_t version,
                                    const AudioDigestOutcome& outcome) {
    SqlValue digest, error;
    if (const auto* d = std::get_if<std::int64_t>(&outcome)) {
        digest = *d;
    } else {
        error = std::get<std::string>(outcome);
    }
    auto n = execute_statement(
        db,
        "INSERT INTO audio_digests (content_id, version, measured_at, digest, error) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (content_id) DO UPDATE SET "
        "version = excluded.version, measured_at = excluded.measured_at, "
        "digest = excluded.digest, error = excluded.error",
        {content, version, unix_now_ms(), digest, error});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return {};
}

StoreResult<AudioDigestReading> read_audio_digest(Db& db, std::int64_t content,
                                                  std::uint32_t version) {
    auto row = optional_row(query_one(
        db, "SELECT digest FROM audio_digests WHERE content_id = ?1 AND version = ?2",
        {content, version}, [](const Row& r) { return sql_column_opt_i64(r, 0); },
        Prepare::Cached));
    if (!row) return std::unexpected(StoreError(std::move(row.error())));
    if (!*row) return AudioDigestReading{};
    if (!**row) return AudioDigestReading{AudioDigestReading::State::Unreadable, 0};
    return AudioDigestReading{AudioDigestReading::State::Measured, ***row};
}

StoreResult<std::unordered_map<std::int64_t, std::int64_t>> read_audio_digests_of_files(
    Db& db, std::span<const std::int64_t> files, std::uint32_t version) {
    std::unordered_map<std::int64_t, std::int64_t> out;
    for (std::size_t at = 0; at < files.size(); at += kIdsPerQuery) {
        const auto chunk = files.subspan(at, std::min(kIdsPerQuery, files.size() - at));
        std::string marks;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (i > 0) marks += ", ";
            marks += fmt::format("?{}", i + 2);
        }
        auto stmt = prepare_cached(
            db, fmt::format("SELECT f.id, d.digest FROM files f JOIN audio_digests d ON "
                            "d.content_id = f.content_id AND d.version = ?1 AND d.digest IS NOT "
                            "NULL WHERE f.id IN ({})",
                            marks));
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        std::vector<SqlValue> values;
        values.reserve(chunk.size() + 1);
        values.emplace_back(version);
        for (auto id : chunk) values.emplace_back(id);
        auto query = query_with_params(*stmt, values);
        if (!query) return std::unexpected(StoreError(std::move(query.error())));
        auto pairs = collect_store_rows(*query, rows::pair_of<sql_column_i64, sql_column_i64>);
        if (!pairs) return std::unexpected(StoreError(std::move(pairs.error())));
        for (const auto& [id, digest] : *pairs) out[id] = digest;
    }
    return out;
}

StoreResult<std::vector<SameAudioFile>> list_same_audio_files(Db& db, std::uint32_t version) {
    return all_rows(
        db,
        "SELECT id, source_id, rel_path, by_content, twin FROM ("
        "SELECT id, source_id, rel_path, by_content, twin, "
        "count(*) OVER (PARTITION BY by_content, twin) AS n FROM ("
        "SELECT f.id, f.source_id, f.rel_path, d.digest IS NULL AS by_content, "
        "coalesce(d.digest, f.content_id) AS twin FROM files f "
        "JOIN contents c ON c.id = f.content_id "
        "LEFT JOIN audio_digests d ON d.content_id = f.content_id AND d.version = ?1 "
        "WHERE f.available = 1 AND f.kind = 'audio' AND c.size >= ?2)) "
        "WHERE n >= 2 ORDER BY by_content, twin, id",
        {version, kSameAudioMinBytes},
        [](const Row& r) -> SqlResult<SameAudioFile> {
            SameAudioFile s;
            bool by_content = false;
            Fields f(r);
            f.take(s.id, sql_column_i64)
                .take(s.source_id, sql_column_i64)
                .take(s.rel_path, sql_column_blob)
                .take(by_content, sql_column_bool)
                .take(s.twin.value, sql_column_i64);
            s.twin.kind = by_content ? AudioTwin::Kind::Content : AudioTwin::Kind::Digest;
            return rows::finish(f, std::move(s));
        },
        Prepare::Single);
}

StoreResult<std::unordered_map<std::int64_t, FileTagFacts>> read_file_tag_facts(
    Db& db, std::span<const std::int64_t> files) {
    std::unordered_map<std::int64_t, FileTagFacts> out;
    for (auto id : files) {
        auto facts = optional_row(query_one(
            db,
            "SELECT (SELECT a.health = 'ok' FROM analyses a WHERE a.content_id = f.content_id), "
            "(SELECT count(DISTINCT t.key) FROM tag_assertions t WHERE t.content_id = "
            "f.content_id AND (t.value <> '' OR t.att_picture_type IS NOT NULL OR "
            "t.att_mime_type IS NOT NULL OR t.att_size IS NOT NULL OR t.att_xxh3 IS NOT NULL)) "
            "FROM files f WHERE f.id = ?1",
            {id},
            [](const Row& r) -> SqlResult<FileTagFacts> {
                FileTagFacts facts;
                Fields f(r);
                f.take(facts.healthy, sql_column_opt_bool).take(facts.tag_count, sql_column_i64);
                return rows::finish(f, facts);
            },
            Prepare::Cached));
        if (!facts) return std::unexpected(StoreError(std::move(facts.error())));
        if (*facts) out[id] = **facts;
    }
    return out;
}

StoreResult<LibraryStateSignature> library_state_signature(Db& db) {
    return one_row(
        db,
        "SELECT (SELECT coalesce(max(id), 0) * 1000003 + count(*) + coalesce(sum(available), 0) "
        "FROM files), (SELECT coalesce(max(measured_at), 0) + count(*) FROM audio_digests), "
        "(SELECT count(*) + coalesce(max(content_id), 0) FROM analyses)",
        {},
        [](const Row& r) -> SqlResult<LibraryStateSignature> {
            LibraryStateSignature s;
            Fields f(r);
            f.take(s.files, sql_column_i64)
                .take(s.digests, sql_column_i64)
                .take(s.analyses, sql_column_i64);
            return rows::finish(f, s);
        },
        Prepare::Single);
}

}  // namespace vz::store

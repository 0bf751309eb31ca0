#include "vz-store/quality.h"

#include <fmt/format.h>

#include "vz-store/files.h"
#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

SqlResult<QualityReading> read_reading(const Row& r, int first) {
    QualityReading q;
    Fields f(r, first);
    f.take(q.version, sql_column_u32)
        .take(q.sample_rate, sql_column_u32)
        .take(q.bandwidth_hz, sql_column_f64)
        .take(q.sharp_cutoff, sql_column_bool)
        .take(q.clipped, sql_column_f64)
        .take(q.seconds, sql_column_f64)
        .take(q.reading, sql_column_opt_text);
    return rows::finish(f, std::move(q));
}

StoreResult<std::vector<std::int64_t>> needing(Db& db, std::string_view table,
                                               bool has_error_column, std::uint32_t version) {
    // The table name comes from the fixed list of the three callers below.
    const auto sql = fmt::format(
        "SELECT a.content_id FROM analyses a LEFT JOIN {0} m ON m.content_id = a.content_id "
        "WHERE a.health = 'ok' AND a.format IS NOT NULL AND EXISTS (SELECT 1 FROM files f "
        "WHERE f.content_id = a.content_id AND f.available = 1) AND (m.content_id IS NULL OR "
        "m.version <> ?1{1}) ORDER BY a.content_id",
        table, has_error_column ? " OR m.error IS NOT NULL" : "");
    return all_rows(db, sql, {version}, first_i64, Prepare::Single);
}

}  // namespace

Bytes fingerprint_bytes(const std::vector<std::uint32_t>& vals) {
    Bytes out;
    out.reserve(vals.size() * 4);
    for (auto v : vals) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return out;
}

std::vector<std::uint32_t> fingerprint_values(const Bytes& bytes) {
    std::vector<std::uint32_t> out;
    out.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        out.push_back(static_cast<std::uint32_t>(bytes[i]) |
                      static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes[i + 3]) << 24);
    }
    return out;
}

StoreResult<void> write_quality_reading(Db& db, std::int64_t content, std::uint32_t version,
                                        const QualityOutcome& outcome) {
    std::vector<SqlValue> values{content, version, unix_now_ms()};
    if (const auto* q = std::get_if<QualityReading>(&outcome)) {
        values.insert(values.end(), {SqlValue(q->sample_rate), SqlValue(q->bandwidth_hz),
                                     SqlValue(q->sharp_cutoff), SqlValue(q->clipped),
                                     SqlValue(q->seconds), SqlValue(q->reading), SqlValue()});
    } else {
        values.insert(values.end(), 6, SqlValue());
        values.emplace_back(std::get<QualityFailed>(outcome).error);
    }
    return rows::effect(execute_statement(
        db,
        "INSERT OR REPLACE INTO quality (content_id, version, measured_at, sample_rate, "
        "bandwidth_hz, sharp_cutoff, clipped, seconds, reading, error) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        values));
}

StoreResult<std::optional<QualityReading>> read_quality(Db& db, std::int64_t content) {
    return opt_row(
        db,
        "SELECT version, sample_rate, bandwidth_hz, sharp_cutoff, clipped, seconds, reading "
        "FROM quality WHERE content_id = ?1 AND error IS NULL",
        {content}, [](const Row& r) { return read_reading(r, 0); }, Prepare::Cached);
}

StoreResult<std::optional<QualityOutcome>> read_quality_outcome(Db& db, std::int64_t content) {
    return opt_row(
        db,
        "SELECT version, sample_rate, bandwidth_hz, sharp_cutoff, clipped, seconds, reading, "
        "error FROM quality WHERE content_id = ?1",
        {content},
        [](const Row& r) -> SqlResult<QualityOutcome> {
            auto error = sql_column_opt_text(r, 7);
            if (!error) return std::unexpected(error.error());
            if (*error) {
                auto version = sql_column_u32(r, 0);
                if (!version) return std::unexpected(version.error());
                return QualityFailed{*version, std::move(**error)};
            }
            auto q = read_reading(r, 0);
            if (!q) return std::unexpected(q.error());
            return std::move(*q);
        },
        Prepare::Cached);
}

StoreResult<std::vector<ContentQualityRow>> list_quality_readings(Db& db) {
    return lift(
        query_list(db,
                   "SELECT q.content_id, a.format, q.version, q.sample_rate, q.bandwidth_hz, "
                   "q.sharp_cutoff, q.clipped, q.seconds, q.reading FROM quality q "
                   "JOIN analyses a ON a.content_id = q.content_id WHERE q.error IS NULL AND "
                   "a.format IS NOT NULL AND EXISTS (SELECT 1 FROM files f WHERE f.content_id = "
                   "q.content_id AND f.available = 1)",
                   {}, [](const Row& r) -> SqlResult<ContentQualityRow> {
                       ContentQualityRow row;
                       Fields f(r);
                       f.take(row.content_id, sql_column_i64).take(row.format, sql_column_text);
                       if (!f.ok()) return std::unexpected(f.error());
                       auto q = read_reading(r, 2);
                       if (!q) return std::unexpected(q.error());
                       row.quality = std::move(*q);
                       return row;
                   }));
}

StoreResult<std::pair<std::int64_t, std::int64_t>> count_quality_readings(Db& db) {
    return one_row(db, "SELECT count(*), count(reading) FROM quality WHERE error IS NULL", {},
                   rows::pair_of<sql_column_i64, sql_column_i64>, Prepare::Single);
}

StoreResult<std::int64_t> forget_other_quality_versions(Db& db, std::uint32_t version) {
    return lift(execute_statement(db, "DELETE FROM quality WHERE version != ?1", {version}));
}

StoreResult<std::vector<std::int64_t>> list_contents_needing_quality(Db& db,
                                                                     std::uint32_t version) {
    return needing(db, "quality", true, version);
}
StoreResult<std::vector<std::int64_t>> list_contents_needing_envelope(Db& db,
                                                                      std::uint32_t version) {
    return needing(db, "envelopes", false, version);
}
StoreResult<std::vector<std::int64_t>> list_contents_needing_loudness(Db& db,
                                                                      std::uint32_t version) {
    return needing(db, "loudness", true, version);
}

StoreResult<std::optional<FileWithFormat>> find_content_file_with_format(Db& db,
                                                                         std::int64_t content) {
    return opt_row(
        db,
        "SELECT s.root, f.rel_path, a.format, a.bitrate_kbps FROM files f "
        "JOIN sources s ON s.id = f.source_id JOIN analyses a ON a.content_id = f.content_id "
        "WHERE f.content_id = ?1 AND f.available = 1 AND a.format IS NOT NULL "
        "ORDER BY f.id LIMIT 1",
        {content},
        [](const Row& r) -> SqlResult<FileWithFormat> {
            Bytes root, rel;
            FileWithFormat out;
            std::optional<std::int64_t> bitrate;
            Fields f(r);
            f.take(root, sql_column_blob)
                .take(rel, sql_column_blob)
                .take(out.format, sql_column_text)
                .take(bitrate, sql_column_opt_i64);
            if (!f.ok()) return std::unexpected(f.error());
            out.path = join_path_bytes(root, rel);
            if (bitrate) out.bitrate_kbps = static_cast<std::uint32_t>(*bitrate);
            return out;
        },
        Prepare::Cached);
}

StoreResult<std::optional<std::pair<std::string, std::uint32_t>>> read_analyzer(
    Db& db, std::int64_t content) {
    return lift(optional_row(
        query_one(db, "SELECT analyzer, analyzer_version FROM analyses WHERE content_id = ?1",
                  {content}, rows::pair_of<sql_column_text, sql_column_u32>)));
}

StoreResult<std::optional<std::int64_t>> read_content_duration_ms(Db& db, std::int64_t content) {
    auto row = optional_row(query_one(
        db, "SELECT duration_ms FROM analyses WHERE content_id = ?1", {content},
        [](const Row& r) { return sql_column_opt_i64(r, 0); }, Prepare::Cached));
    if (!row) return std::unexpected(StoreError(std::move(row.error())));
    if (!*row) return std::optional<std::int64_t>();
    return **row;
}

StoreResult<std::optional<Fingerprint>> read_fingerprint(Db& db, std::int64_t content) {
    return opt_row(
        db,
        "SELECT algorithm, version, decoder, seconds, vals FROM fingerprints WHERE content_id = "
        "?1",
        {content},
        [](const Row& r) -> SqlResult<Fingerprint> {
            Fingerprint fp;
            Bytes vals;
            Fields f(r);
            f.take(fp.algorithm, sql_column_text)
                .take(fp.version, sql_column_u32)
                .take(fp.decoder, sql_column_text)
                .take(fp.seconds, sql_column_f64)
                .take(vals, sql_column_blob);
            if (!f.ok()) return std::unexpected(f.error());
            fp.vals = fingerprint_values(vals);
            return fp;
        },
        Prepare::Cached);
}

}  // namespace vz::store

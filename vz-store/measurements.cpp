#include "vz-store/measurements.h"

#include <bit>
#include <cstring>

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

void put_u32_le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes u32_bytes(const std::vector<std::uint32_t>& values) {
    Bytes out;
    out.reserve(values.size() * 4);
    for (auto v : values) put_u32_le(out, v);
    return out;
}

Bytes f32_bytes(const std::vector<float>& values) {
    Bytes out;
    out.reserve(values.size() * 4);
    for (auto v : values) put_u32_le(out, std::bit_cast<std::uint32_t>(v));
    return out;
}

// Groups of 4 little-endian bytes; 1 to 3 trailing bytes are ignored.
std::vector<std::uint32_t> u32_values(const Bytes& bytes) {
    std::vector<std::uint32_t> out;
    out.reserve(bytes.size() / 4);
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        out.push_back(static_cast<std::uint32_t>(bytes[at]) |
                      static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    }
    return out;
}

std::vector<float> f32_values(const Bytes& bytes) {
    std::vector<float> out;
    for (auto bits : u32_values(bytes)) out.push_back(std::bit_cast<float>(bits));
    return out;
}

}  // namespace

StoreResult<void> write_loudness(Db& db, std::int64_t content, std::uint32_t version,
                                 const LoudnessOutcome& outcome) {
    SqlValue lufs, peak, error, histogram;
    if (const auto* m = std::get_if<LoudnessMeasured>(&outcome)) {
        lufs = m->lufs;
        peak = m->peak_dbfs;
        if (m->histogram) histogram = u32_bytes(*m->histogram);
    } else {
        error = std::get<LoudnessFailed>(outcome).error;
    }
    return effect(exec(db,
                       "INSERT OR REPLACE INTO loudness "
                       "(content_id, version, measured_at, lufs, peak_dbfs, error, histogram) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       {content, version, unix_now_ms(), lufs, peak, error, histogram},
                       Prepare::Single));
}

StoreResult<std::optional<LoudnessRow>> read_loudness(Db& db, std::int64_t content) {
    return opt_row(db,
                   "SELECT lufs, peak_dbfs FROM loudness WHERE content_id = ?1 AND error IS "
                   "NULL",
                   {content}, [](const Row& r) -> SqlResult<LoudnessRow> {
                       LoudnessRow l;
                       Fields f(r);
                       f.take(l.lufs, sql_column_opt_f64).take(l.peak_dbfs, sql_column_f64);
                       return rows::finish(f, l);
                   });
}

StoreResult<std::optional<std::vector<std::uint32_t>>> read_loudness_histogram(
    Db& db, std::int64_t content) {
    auto r = opt_row(db, "SELECT histogram FROM loudness WHERE content_id = ?1 AND error IS NULL",
                     {content}, [](const Row& row) { return sql_column_opt_blob(row, 0); });
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r || !**r) return std::optional<std::vector<std::uint32_t>>();
    return u32_values(***r);
}

StoreResult<std::optional<double>> median_library_loudness(Db& db) {
    return opt_row(db,
                   "SELECT lufs FROM loudness WHERE error IS NULL AND lufs IS NOT NULL "
                   "ORDER BY lufs LIMIT 1 OFFSET (SELECT count(*) / 2 FROM loudness "
                   "WHERE error IS NULL AND lufs IS NOT NULL)",
                   {}, [](const Row& r) { return sql_column_f64(r, 0); });
}

StoreResult<void> write_envelope(Db& db, std::int64_t content, std::uint32_t version,
                                 std::uint32_t hop_ms, const Bytes& data) {
    return effect(exec(db,
                       "INSERT OR REPLACE INTO envelopes (content_id, version, "
                       "measured_at, hop_ms, "
                       "data) VALUES (?1, ?2, ?3, ?4, ?5)",
                       {content, version, unix_now_ms(), hop_ms, data}, Prepare::Single));
}

StoreResult<std::optional<EnvelopeRow>> read_envelope(Db& db, std::int64_t content,
                                                      std::uint32_t version) {
    return opt_row(db,
                   "SELECT hop_ms, data FROM envelopes WHERE content_id = ?1 AND "
                   "version = ?2",
                   {content, version}, [](const Row& r) -> SqlResult<EnvelopeRow> {
                       EnvelopeRow e;
                       Fields f(r);
                       f.take(e.hop_ms, sql_column_u32).take(e.data, sql_column_blob);
                       return rows::finish(f, std::move(e));
                   });
}

StoreResult<void> write_layout(Db& db, std::int64_t content, std::uint32_t version,
                               const LayoutRow& layout) {
    return effect(exec(
        db,
        "INSERT OR REPLACE INTO layouts (content_id, version, seconds, "
        "fingerprint, "
        "levels) VALUES (?1, ?2, ?3, ?4, ?5)",
        {content, version, layout.seconds, u32_bytes(layout.fingerprint), f32_bytes(layout.levels)},
        Prepare::Single));
}

StoreResult<std::optional<LayoutRow>> read_layout(Db& db, std::int64_t content,
                                                  std::uint32_t version) {
    return opt_row(db,
                   "SELECT seconds, fingerprint, levels FROM layouts "
                   "WHERE content_id = ?1 AND version = ?2",
                   {content, version}, [](const Row& r) -> SqlResult<LayoutRow> {
                       LayoutRow l;
                       Bytes fingerprint, levels;
                       Fields f(r);
                       f.take(l.seconds, sql_column_f64)
                           .take(fingerprint, sql_column_blob)
                           .take(levels, sql_column_blob);
                       if (!f.ok()) return std::unexpected(f.error());
                       l.fingerprint = u32_values(fingerprint);
                       l.levels = f32_values(levels);
                       return l;
                   });
}

}  // namespace vz::store

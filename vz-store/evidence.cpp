#include "vz-store/evidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "vz-store/files.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

constexpr std::string_view kOwnTagsSql =
    "SELECT tag_type, key, value, att_picture_type, att_mime_type, att_size, att_xxh3 "
    "FROM tag_assertions WHERE content_id = ?1 ORDER BY ord";

struct AnalysisRow {
    std::string analyzer;
    std::uint32_t analyzer_version = 0;
    AudioProperties props;
    std::string health;
    std::optional<std::string> error;
    std::string warnings;
};

SqlResult<AnalysisRow> read_analysis_row(const Row& r) {
    AnalysisRow a;
    Fields f(r);
    f.take(a.analyzer, sql_column_text)
        .take(a.analyzer_version, sql_column_u32)
        .take(a.props.format, sql_column_opt_text)
        .take(a.props.duration_ms, sql_column_opt_i64)
        .take(a.props.bitrate_kbps, sql_column_opt_u32)
        .take(a.props.sample_rate, sql_column_opt_u32)
        .take(a.props.channels, sql_column_opt_u8)
        .take(a.health, sql_column_text)
        .take(a.error, sql_column_opt_text)
        .take(a.warnings, sql_column_text);
    return rows::finish(f, std::move(a));
}

// The attachment is read only when both its size and digest are there.
SqlResult<TagAssertion> read_tag_row(const Row& r) {
    TagAssertion t;
    auto size = sql_column_opt_i64(r, 5);
    if (!size) return std::unexpected(size.error());
    auto xxh3 = sql_column_opt_text(r, 6);
    if (!xxh3) return std::unexpected(xxh3.error());
    if (*size && *xxh3) {
        auto picture = sql_column_opt_text(r, 3);
        if (!picture) return std::unexpected(picture.error());
        auto mime = sql_column_opt_text(r, 4);
        if (!mime) return std::unexpected(mime.error());
        t.att_picture_type = std::move(*picture);
        t.att_mime_type = std::move(*mime);
        t.att_size = *size;
        t.att_xxh3 = std::move(*xxh3);
    }
    Fields f(r);
    f.take(t.tag_type, sql_column_text).take(t.key, sql_column_text).take(t.value, sql_column_text);
    return rows::finish(f, std::move(t));
}

SqlResult<TagAssertion> read_external_tag_row(const Row& r) {
    TagAssertion t;
    std::string provider;
    Fields f(r);
    f.take(provider, sql_column_text).take(t.key, sql_column_text).take(t.value, sql_column_text);
    if (!f.ok()) return std::unexpected(f.error());
    t.tag_type = fmt::format("{}:{}", kExternalTagType, provider);
    return t;
}

SqlResult<IdCandidate> read_candidate_row(const Row& r) {
    IdCandidate c;
    Fields f(r);
    f.take(c.recording_mbid, sql_column_text)
        .take(c.release_mbid, sql_column_opt_text)
        .take(c.title, sql_column_opt_text)
        .take(c.artist, sql_column_opt_text)
        .take(c.release, sql_column_opt_text)
        .take(c.ber, sql_column_f64)
        .take(c.confident, sql_column_bool);
    return rows::finish(f, std::move(c));
}

StoreResult<std::optional<Identification>> read_identification(Db& db, std::int64_t content) {
    struct Head {
        std::int64_t id = 0;
        Identification ident;
    };
    auto head = optional_row(query_one(
        db,
        "SELECT id, identifier, identifier_version, corpus FROM identifications "
        "WHERE content_id = ?1",
        {content},
        [](const Row& r) -> SqlResult<Head> {
            Head h;
            Fields f(r);
            f.take(h.id, sql_column_i64)
                .take(h.ident.identifier, sql_column_text)
                .take(h.ident.identifier_version, sql_column_u32)
                .take(h.ident.corpus, sql_column_text);
            return rows::finish(f, std::move(h));
        },
        Prepare::Cached));
    if (!head) return std::unexpected(StoreError(std::move(head.error())));
    if (!*head) return std::optional<Identification>();
    auto candidates = query_list(db,
                                 "SELECT recording_mbid, release_mbid, title, artist, release, "
                                 "ber, confident FROM id_candidates WHERE identification_id = ?1 "
                                 "ORDER BY rank",
                                 {(*head)->id}, read_candidate_row, Prepare::Cached);
    if (!candidates) return std::unexpected(StoreError(std::move(candidates.error())));
    (*head)->ident.candidates = std::move(*candidates);
    return std::optional<Identification>(std::move((*head)->ident));
}

SqlValue digest_value(ContentDigest digest) {
    const auto bytes = core::content_digest_bytes(digest);
    return SqlValue(std::span<const std::uint8_t>(bytes));
}

bool same_fingerprint(const Fingerprint& a, const Fingerprint& b) {
    return a.algorithm == b.algorithm && a.version == b.version && a.vals == b.vals;
}

}  // namespace

std::vector<std::string> split_warnings(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        auto line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out.emplace_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

std::string join_warnings(std::span<const std::string> warnings) {
    std::string out;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) out += '\n';
        out += warnings[i];
    }
    return out;
}

StoreResult<ContentRow> read_content(Db& db, std::int64_t content) {
    return one_row(
        db, "SELECT size, digest_algo, digest, digest_method FROM contents WHERE id = ?1",
        {content},
        [content](const Row& r) -> SqlResult<ContentRow> {
            ContentRow row;
            row.id = content;
            std::optional<std::string> algo;
            std::optional<Bytes> digest;
            Fields f(r, 1);
            f.take(algo, sql_column_opt_text).take(digest, sql_column_opt_blob);
            if (!f.ok()) return std::unexpected(f.error());
            auto size = sql_column_i64(r, 0);
            if (!size) return std::unexpected(size.error());
            row.size = *size;
            if (algo && digest) row.digest = core::content_digest_from_row(*algo, *digest);
            auto method = sql_column_opt_text(r, 3);
            if (!method) return std::unexpected(method.error());
            row.digest_method = std::move(*method);
            return row;
        },
        Prepare::Cached);
}

StoreResult<std::optional<ContentEvidence>> read_content_evidence(Db& db, std::int64_t content) {
    auto analysis = optional_row(query_one(
        db,
        "SELECT analyzer, analyzer_version, format, duration_ms, bitrate_kbps, sample_rate, "
        "channels, health, error, warnings FROM analyses WHERE content_id = ?1",
        {content}, read_analysis_row, Prepare::Cached));
    if (!analysis) return std::unexpected(StoreError(std::move(analysis.error())));
    if (!*analysis) return std::optional<ContentEvidence>();
    auto& a = **analysis;
    auto health = core::parse_analysis_health(a.health);
    if (!health) {
        return std::unexpected(
            StoreError::corrupt(fmt::format(fmt::runtime(kHealthOfContentCorrupt), content)));
    }
    ContentEvidence ev;
    ev.analyzer = std::move(a.analyzer);
    ev.analyzer_version = a.analyzer_version;
    ev.health = *health;
    ev.error = std::move(a.error);
    ev.warnings = split_warnings(a.warnings);
    if (a.props != AudioProperties{}) ev.properties = std::move(a.props);

    auto own = query_list(db, kOwnTagsSql, {content}, read_tag_row, Prepare::Cached);
    if (!own) return std::unexpected(StoreError(std::move(own.error())));
    auto external =
        query_list(db,
                   "SELECT DISTINCT e.provider, e.key, e.value, e.ord FROM external_tags e "
                   "JOIN files f ON f.source_id = e.source_id AND f.rel_path = e.rel_path "
                   "WHERE f.content_id = ?1 ORDER BY e.provider, e.ord",
                   {content}, read_external_tag_row, Prepare::Cached);
    if (!external) return std::unexpected(StoreError(std::move(external.error())));
    ev.tags = std::move(*external);
    ev.tags.insert(ev.tags.end(), std::make_move_iterator(own->begin()),
                   std::make_move_iterator(own->end()));

    auto fingerprint = read_fingerprint(db, content);
    if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
    ev.fingerprint = std::move(*fingerprint);
    auto ident = read_identification(db, content);
    if (!ident) return std::unexpected(std::move(ident.error()));
    ev.identification = std::move(*ident);
    auto row = read_content(db, content);
    if (!row) return std::unexpected(std::move(row.error()));
    ev.digest = row->digest;
    auto quality = read_quality_outcome(db, content);
    if (!quality) return std::unexpected(std::move(quality.error()));
    ev.quality = std::move(*quality);
    return std::optional<ContentEvidence>(std::move(ev));
}

StoreResult<std::pair<std::vector<TagAssertion>, bool>> read_content_tags(Db& db,
                                                                          std::int64_t content) {
    auto tags = query_list(db, kOwnTagsSql, {content}, read_tag_row, Prepare::Cached);
    if (!tags) return std::unexpected(StoreError(std::move(tags.error())));
    auto health = optional_row(query_one(db, "SELECT health FROM analyses WHERE content_id = ?1",
                                         {content}, first_text, Prepare::Cached));
    if (!health) return std::unexpected(StoreError(std::move(health.error())));
    const bool healthy = *health && **health == core::analysis_health_word(Health::Ok);
    return std::pair{std::move(*tags), healthy};
}

StoreResult<std::int64_t> insert_content(Db& db, std::int64_t size) {
    auto n = execute_statement(db, "INSERT INTO contents (size) VALUES (?1)", {size});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return last_insert_id(db);
}

StoreResult<std::int64_t> find_or_insert_content(Db& db, std::int64_t size, ContentDigest digest,
                                                 std::string_view method) {
    auto found = optional_row(
        query_one(db, "SELECT id, size FROM contents WHERE digest_algo = ?1 AND digest = ?2",
                  {core::kContentDigestAlgo, digest_value(digest)},
                  rows::pair_of<sql_column_i64, sql_column_i64>));
    if (!found) return std::unexpected(StoreError(std::move(found.error())));
    if (*found) {
        const auto [id, stored] = **found;
        if (stored == size) return id;
        return std::unexpected(
            StoreError::corrupt(fmt::format(fmt::runtime(kDigestClaimedTwice), id, stored, size)));
    }
    auto n = execute_statement(db,
                               "INSERT INTO contents (size, digest_algo, digest, digest_method) "
                               "VALUES (?1, ?2, ?3, ?4)",
                               {size, core::kContentDigestAlgo, digest_value(digest), method});
    if (!n) return std::unexpected(StoreError(std::move(n.error())));
    return last_insert_id(db);
}

StoreResult<std::int64_t> merge_content_into(Db& db, std::int64_t file, std::int64_t size,
                                             ContentDigest digest, std::string_view method) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        auto target = find_or_insert_content(db, size, digest, method);
        if (!target) return target;
        const std::int64_t to = *target;
        auto row = load_file_row(db, file);
        if (!row) return std::unexpected(std::move(row.error()));
        auto n =
            execute_statement(db, "UPDATE files SET content_id = ?2 WHERE id = ?1", {file, to});
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
        if (*n != 1) {
            return std::unexpected(StoreError::corrupt(fmt::format(fmt::runtime(kNoFile), file)));
        }
        if (!row->content_id || *row->content_id == to) return to;
        const std::int64_t from = *row->content_id;
        auto old = read_content(db, from);
        if (!old) return std::unexpected(std::move(old.error()));
        if (old->digest) return to;
        auto analyzer = read_analyzer(db, to);
        if (!analyzer) return std::unexpected(std::move(analyzer.error()));
        if (!*analyzer) {
            for (std::string_view table :
                 {"analyses", "tag_assertions", "fingerprints", "identifications"}) {
                auto moved = execute_statement(
                    db, fmt::format("UPDATE {} SET content_id = ?2 WHERE content_id = ?1", table),
                    {from, to});
                if (!moved) return std::unexpected(StoreError(std::move(moved.error())));
            }
        }
        auto quality = execute_statement(
            db, "UPDATE OR IGNORE quality SET content_id = ?2 WHERE content_id = ?1", {from, to});
        if (!quality) return std::unexpected(StoreError(std::move(quality.error())));
        auto held =
            query_one(db, "SELECT count(*) FROM files WHERE content_id = ?1", {from}, first_i64);
        if (!held) return std::unexpected(StoreError(std::move(held.error())));
        if (*held > 0) return to;
        for (std::string_view sql :
             {"DELETE FROM quality WHERE content_id = ?1", "DELETE FROM contents WHERE id = ?1"}) {
            auto gone = execute_statement(db, sql, {from});
            if (!gone) return std::unexpected(StoreError(std::move(gone.error())));
        }
        return to;
    });
}

StoreResult<std::vector<SharedContent>> list_shared_contents(Db& db) {
    struct Raw {
        std::int64_t id = 0;
        std::string algo;
        Bytes digest;
        std::string method;
        std::string ids;
    };
    auto raws =
        query_list(db,
                   "SELECT c.id, c.digest_algo, c.digest, c.digest_method, group_concat(f.id) FROM "
                   "contents c JOIN files f ON f.content_id = c.id WHERE c.digest IS NOT NULL "
                   "GROUP BY c.id HAVING count(*) > 1 ORDER BY c.id",
                   {}, [](const Row& r) -> SqlResult<Raw> {
                       Raw raw;
                       Fields f(r);
                       f.take(raw.id, sql_column_i64)
                           .take(raw.algo, sql_column_text)
                           .take(raw.digest, sql_column_blob)
                           .take(raw.method, sql_column_text)
                           .take(raw.ids, sql_column_text);
                       return rows::finish(f, std::move(raw));
                   });
    if (!raws) return std::unexpected(StoreError(std::move(raws.error())));
    std::vector<SharedContent> out;
    for (auto& raw : *raws) {
        auto digest = core::content_digest_from_row(raw.algo, raw.digest);
        if (!digest) {
            return std::unexpected(
                StoreError::corrupt(fmt::format(fmt::runtime(kDigestOfContentCorrupt), raw.id)));
        }
        SharedContent shared{raw.id, *digest, std::move(raw.method), {}};
        std::string_view rest = raw.ids;
        while (true) {
            const auto comma = rest.find(',');
            const auto piece = rest.substr(0, comma);
            std::int64_t id = 0;
            auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
            if (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) {
                shared.files.push_back(id);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        std::stable_sort(shared.files.begin(), shared.files.end());
        out.push_back(std::move(shared));
    }
    return out;
}

StoreResult<std::vector<std::int64_t>> sample_analysed_contents(Db& db, std::int64_t limit) {
    return all_rows(db,
                    "SELECT a.content_id FROM analyses a WHERE EXISTS (SELECT 1 FROM "
                    "files f WHERE f.content_id = a.content_id AND f.available) "
                    "ORDER BY random() LIMIT ?1",
                    {limit}, first_i64, Prepare::Single);
}

StoreResult<void> write_evidence(Db& db, std::int64_t content, std::string_view analyzer,
                                 std::uint32_t analyzer_version, const FileEvidence& evidence) {
    bool keep_identification = false;
    if (!evidence.identification) {
        auto stored = read_fingerprint(db, content);
        if (!stored) return std::unexpected(std::move(stored.error()));
        keep_identification =
            *stored && evidence.fingerprint && same_fingerprint(**stored, *evidence.fingerprint);
    }
    return vz_atomic(db, [&]() -> StoreResult<void> {
        std::vector<std::string_view> tables = {"analyses", "tag_assertions", "fingerprints"};
        if (!keep_identification) tables.push_back("identifications");
        for (auto table : tables) {
            auto n = execute_statement(
                db, fmt::format("DELETE FROM {} WHERE content_id = ?1", table), {content});
            if (!n) return std::unexpected(StoreError(std::move(n.error())));
        }
        const AudioProperties props = evidence.properties.value_or(AudioProperties{});
        auto inserted = execute_statement(
            db,
            "INSERT INTO analyses (content_id, analyzer, analyzer_version, format, duration_ms, "
            "bitrate_kbps, sample_rate, channels, health, error, warnings) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
            {content, analyzer, analyzer_version, SqlValue(props.format),
             SqlValue(props.duration_ms), SqlValue(props.bitrate_kbps), SqlValue(props.sample_rate),
             SqlValue(props.channels), core::analysis_health_word(evidence.health),
             SqlValue(evidence.error), join_warnings(evidence.warnings)});
        if (!inserted) return std::unexpected(StoreError(std::move(inserted.error())));
        auto stmt = prepare_cached(db,
                                   "INSERT INTO tag_assertions (content_id, ord, tag_type, key, "
                                   "value, att_picture_type, att_mime_type, att_size, att_xxh3) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        for (std::size_t i = 0; i < evidence.tags.size(); ++i) {
            const auto& t = evidence.tags[i];
            const SqlValue values[] = {content,
                                       static_cast<std::int64_t>(i),
                                       t.tag_type,
                                       t.key,
                                       t.value,
                                       SqlValue(t.att_picture_type),
                                       SqlValue(t.att_mime_type),
                                       SqlValue(t.att_size),
                                       SqlValue(t.att_xxh3)};
            for (int p = 0; p < 9; ++p) {
                if (auto b = bind_sql_param(*stmt, p + 1, values[p]); !b) {
                    return std::unexpected(StoreError(std::move(b.error())));
                }
            }
            if (auto r = execute_bound(*stmt); !r) {
                return std::unexpected(StoreError(std::move(r.error())));
            }
        }
        if (const auto& fp = evidence.fingerprint) {
            auto n = execute_statement(db,
                                       "INSERT INTO fingerprints (content_id, algorithm, version, "
                                       "decoder, seconds, vals) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                       {content, fp->algorithm, fp->version, fp->decoder,
                                        fp->seconds, fingerprint_bytes(fp->vals)});
            if (!n) return std::unexpected(StoreError(std::move(n.error())));
        }
        if (evidence.identification) {
            if (auto r = record_identification(db, content, *evidence.identification); !r) return r;
        }
        if (evidence.quality) {
            const std::uint32_t version = std::visit(
                [](const auto& q) -> std::uint32_t { return q.version; }, *evidence.quality);
            if (auto r = write_quality_reading(db, content, version, *evidence.quality); !r) {
                return r;
            }
        }
        return {};
    });
}

StoreResult<void> record_identification(Db& db, std::int64_t content,
                                        const Identification& identification) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto gone =
            execute_statement(db, "DELETE FROM identifications WHERE content_id = ?1", {content});
        if (!gone) return std::unexpected(StoreError(std::move(gone.error())));
        auto n = execute_statement(db,
                                   "INSERT INTO identifications (content_id, identifier, "
                                   "identifier_version, corpus) VALUES (?1, ?2, ?3, ?4)",
                                   {content, identification.identifier,
                                    identification.identifier_version, identification.corpus});
        if (!n) return std::unexpected(StoreError(std::move(n.error())));
        const std::int64_t id = last_insert_id(db);
        auto stmt = prepare_cached(db,
                                   "INSERT INTO id_candidates (identification_id, rank, "
                                   "recording_mbid, release_mbid, title, artist, release, ber, "
                                   "confident) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        for (std::size_t i = 0; i < identification.candidates.size(); ++i) {
            const auto& c = identification.candidates[i];
            const SqlValue values[] = {id,
                                       static_cast<std::int64_t>(i),
                                       c.recording_mbid,
                                       SqlValue(c.release_mbid),
                                       SqlValue(c.title),
                                       SqlValue(c.artist),
                                       SqlValue(c.release),
                                       c.ber,
                                       c.confident};
            for (int p = 0; p < 9; ++p) {
                if (auto b = bind_sql_param(*stmt, p + 1, values[p]); !b) {
                    return std::unexpected(StoreError(std::move(b.error())));
                }
            }
            if (auto r = execute_bound(*stmt); !r) {
                return std::unexpected(StoreError(std::move(r.error())));
            }
        }
        return {};
    });
}

StoreResult<std::vector<FingerprintedContent>> list_available_fingerprints(Db& db) {
    return all_rows(
        db,
        "SELECT f.content_id, f.algorithm, f.version, f.decoder, f.seconds, f.vals, "
        "a.duration_ms FROM fingerprints f LEFT JOIN analyses a ON a.content_id = f.content_id "
        "WHERE EXISTS (SELECT 1 FROM files x WHERE x.content_id = f.content_id AND "
        "x.available = 1) ORDER BY f.content_id",
        {},
        [](const Row& r) -> SqlResult<FingerprintedContent> {
            FingerprintedContent c;
            Bytes vals;
            Fields f(r);
            f.take(c.content_id, sql_column_i64)
                .take(c.fingerprint.algorithm, sql_column_text)
                .take(c.fingerprint.version, sql_column_u32)
                .take(c.fingerprint.decoder, sql_column_text)
                .take(c.fingerprint.seconds, sql_column_f64)
                .take(vals, sql_column_blob)
                .take(c.duration_ms, sql_column_opt_i64);
            if (!f.ok()) return std::unexpected(f.error());
            c.fingerprint.vals = fingerprint_values(vals);
            return c;
        },
        Prepare::Single);
}

StoreResult<std::vector<std::int64_t>> list_contents_needing_identification(
    Db& db, std::string_view identifier, std::uint32_t version, std::string_view corpus) {
    return all_rows(db,
                    "SELECT f.content_id FROM fingerprints f LEFT JOIN identifications i "
                    "ON i.content_id = f.content_id WHERE i.id IS NULL OR "
                    "i.identifier != ?1 OR i.identifier_version != ?2 OR i.corpus != ?3 "
                    "ORDER BY f.content_id",
                    {identifier, version, corpus}, first_i64, Prepare::Single);
}

StoreResult<std::unordered_map<std::int64_t, RecognisedRecording>> list_recognised_recordings(
    Db& db) {
    auto rows = query_list(
        db,
        "SELECT i.content_id, c.recording_mbid, c.title, c.artist FROM identifications i "
        "JOIN id_candidates c ON c.identification_id = i.id WHERE c.confident <> 0 AND "
        "c.rank = (SELECT min(x.rank) FROM id_candidates x WHERE x.identification_id = i.id) "
        "ORDER BY i.id",
        {}, [](const Row& r) -> SqlResult<std::pair<std::int64_t, RecognisedRecording>> {
            std::pair<std::int64_t, RecognisedRecording> p;
            Fields f(r);
            f.take(p.first, sql_column_i64)
                .take(p.second.recording_mbid, sql_column_text)
                .take(p.second.title, sql_column_opt_text)
                .take(p.second.artist, sql_column_opt_text);
            return rows::finish(f, std::move(p));
        });
    if (!rows) return std::unexpected(StoreError(std::move(rows.error())));
    std::unordered_map<std::int64_t, RecognisedRecording> out;
    for (auto& [content, rec] : *rows) out[content] = std::move(rec);
    return out;
}

StoreResult<void> replace_external_tags(Db& db, std::int64_t source,
                                        std::span<const std::uint8_t> rel_path,
                                        std::string_view provider,
                                        std::span<const std::pair<std::string, std::string>> tags) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto gone = execute_statement(db,
                                      "DELETE FROM external_tags WHERE source_id = ?1 AND "
                                      "rel_path = ?2 AND provider = ?3",
                                      {source, SqlValue(rel_path), provider});
        if (!gone) return std::unexpected(StoreError(std::move(gone.error())));
        auto stmt = prepare_cached(db,
                                   "INSERT INTO external_tags (source_id, rel_path, provider, "
                                   "ord, key, value) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!stmt) return std::unexpected(StoreError(std::move(stmt.error())));
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const SqlValue values[] = {source,        SqlValue(rel_path),
                                       provider,      static_cast<std::int64_t>(i),
                                       tags[i].first, tags[i].second};
            for (int p = 0; p < 6; ++p) {
                if (auto b = bind_sql_param(*stmt, p + 1, values[p]); !b) {
                    return std::unexpected(StoreError(std::move(b.error())));
                }
            }
            if (auto r = execute_bound(*stmt); !r) {
                return std::unexpected(StoreError(std::move(r.error())));
            }
        }
        return {};
    });
}

StoreResult<std::vector<std::string>> list_file_tag_providers(Db& db, std::int64_t file) {
    return all_rows(db,
                    "SELECT DISTINCT e.provider FROM external_tags e JOIN files f ON "
                    "f.source_id = e.source_id AND f.rel_path = e.rel_path WHERE "
                    "f.id = ?1 ORDER BY e.provider",
                    {file}, first_text, Prepare::Cached);
}

StoreResult<std::optional<std::string>> common_tag_provider(Db& db,
                                                            std::span<const std::int64_t> files) {
    std::optional<std::string> common;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto providers = list_file_tag_providers(db, files[i]);
        if (!providers) return std::unexpected(std::move(providers.error()));
        if (providers->size() != 1) return std::optional<std::string>();
        if (i == 0) {
            common = std::move(providers->front());
        } else if (providers->front() != *common) {
            return std::optional<std::string>();
        }
    }
    return common;
}

}  // namespace vz::store

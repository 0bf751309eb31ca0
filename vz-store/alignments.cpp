#include "vz-store/alignments.h"

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

SqlResult<WordTimings> read_timings(const Row& r, int first) {
    WordTimings t;
    Fields f(r, first);
    f.take(t.aligner, sql_column_text)
        .take(t.created_at, sql_column_i64)
        .take(t.body, sql_column_text)
        .take(t.stems, sql_column_opt_text);
    return rows::finish(f, std::move(t));
}

}  // namespace

StoreResult<void> save_alignment(Db& db, std::int64_t lead, std::int64_t copy,
                                 std::string_view algorithm, double coarse_s,
                                 std::string_view body) {
    return rows::effect(
        execute_statement(db,
                          "INSERT OR REPLACE INTO alignments (lead_content, copy_content, "
                          "algorithm, coarse_s, body, measured_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          {lead, copy, algorithm, coarse_s, body, unix_now_ms()}));
}

StoreResult<std::optional<StoredAlignment>> read_alignment(Db& db, std::int64_t lead,
                                                           std::int64_t copy,
                                                           std::string_view algorithm) {
    return opt_row(
        db,
        "SELECT coarse_s, body FROM alignments WHERE lead_content = ?1 AND copy_content = ?2 "
        "AND algorithm = ?3",
        {lead, copy, algorithm},
        [](const Row& r) -> SqlResult<StoredAlignment> {
            StoredAlignment a;
            Fields f(r);
            f.take(a.coarse_s, sql_column_f64).take(a.body, sql_column_text);
            return rows::finish(f, std::move(a));
        },
        Prepare::Single);
}

StoreResult<std::vector<AlignmentRow>> list_alignments(Db& db, std::string_view algorithm) {
    return lift(
        query_list(db,
                   "SELECT lead_content, copy_content, body FROM alignments WHERE algorithm = ?1 "
                   "ORDER BY 1, 2",
                   {algorithm}, [](const Row& r) -> SqlResult<AlignmentRow> {
                       AlignmentRow a;
                       Fields f(r);
                       f.take(a.lead_content, sql_column_i64)
                           .take(a.copy_content, sql_column_i64)
                           .take(a.body, sql_column_text);
                       return rows::finish(f, std::move(a));
                   }));
}

StoreResult<void> write_word_timings(Db& db, std::int64_t content, std::string_view lyrics_hash,
                                     std::string_view aligner, std::string_view body,
                                     std::optional<std::string_view> stems) {
    return rows::effect(
        execute_statement(db,
                          "INSERT OR REPLACE INTO word_timings (content_id, lyrics_hash, "
                          "aligner, created_at, body, stems) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          {content, lyrics_hash, aligner, unix_now_ms(), body, SqlValue(stems)}));
}

StoreResult<std::optional<WordTimings>> read_word_timings(Db& db, std::int64_t content,
                                                          std::string_view lyrics_hash,
                                                          std::optional<std::string_view> aligner) {
    return opt_row(
        db,
        "SELECT aligner, created_at, body, stems FROM word_timings WHERE content_id = ?1 AND "
        "lyrics_hash = ?2 AND (?3 IS NULL OR aligner = ?3) ORDER BY created_at DESC LIMIT 1",
        {content, lyrics_hash, SqlValue(aligner)}, [](const Row& r) { return read_timings(r, 0); },
        Prepare::Cached);
}

StoreResult<std::vector<std::pair<std::int64_t, WordTimings>>> list_word_timings_for_lyrics(
    Db& db, std::string_view lyrics_hash) {
    return all_rows(
        db,
        "SELECT content_id, aligner, created_at, body, stems FROM word_timings "
        "WHERE lyrics_hash = ?1 ORDER BY created_at DESC",
        {lyrics_hash},
        [](const Row& r) -> SqlResult<std::pair<std::int64_t, WordTimings>> {
            auto id = sql_column_i64(r, 0);
            if (!id) return std::unexpected(id.error());
            auto t = read_timings(r, 1);
            if (!t) return std::unexpected(t.error());
            return std::pair{*id, std::move(*t)};
        },
        Prepare::Cached);
}

StoreResult<std::int64_t> delete_word_timings(Db& db, std::int64_t content) {
    return lift(execute_statement(db, "DELETE FROM word_timings WHERE content_id = ?1", {content}));
}

}  // namespace vz::store

#include "vz-store/great78_rows.h"

#include <fmt/format.h>

#include "vz-core/utf8.h"
#include "vz-json/json.h"

#include "vz-store/library_rows.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

constexpr std::string_view kKeptColumns =
    "id, collection, item, side_file, side, title, path, file_name, kind, why, "
    "md5, bytes, bits, "
    "rate, source_id, rel_path, kept_by, kept_ms, checked_seq, missing_seq, "
    "withdrawn_seq, "
    "offer_kind, offer_file, offer_file_kind, offer_md5, offer_size, "
    "offer_seq, decided";

constexpr std::string_view kKeepColumns =
    "id, collection, side, item, side_file, title, file_name, kind, why, size, "
    "md5, url, by_user, "
    "by_device, state, reason, tries, done_bytes, queued_ms, updated_ms";

StoreResult<void> run(Db& db, std::string_view sql, std::initializer_list<SqlValue> values) {
    auto r = execute_statement(db, sql, values);
    if (!r) return std::unexpected(StoreError(std::move(r.error())));
    return {};
}

SqlResult<std::optional<std::uint32_t>> opt_u32_narrowed(const Row& row, int index) {
    auto v = sql_column_opt_i64(row, index);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<std::uint32_t>();
    // Narrowed to the low 32 bits, as the rows were always read.
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(**v));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

SqlResult<KeptSide> read_kept_side_row(const Row& row) {
    KeptSide k;
    // The offer first: kind and file (columns 21 and 22) decide whether there
    // is one, and the other four offer columns are read only then.
    std::optional<std::string> offer_kind, offer_file;
    Fields offer(row, 21);
    offer.take(offer_kind, sql_column_opt_text).take(offer_file, sql_column_opt_text);
    if (!offer.ok()) return std::unexpected(offer.error());
    if (offer_kind && offer_file) {
        std::optional<std::string> file_kind, md5;
        std::optional<std::int64_t> size, seq;
        offer.take(file_kind, sql_column_opt_text)
            .take(md5, sql_column_opt_text)
            .take(size, sql_column_opt_i64)
            .take(seq, sql_column_opt_i64);
        if (!offer.ok()) return std::unexpected(offer.error());
        k.offer = KeptOffer{std::move(*offer_kind), std::move(*offer_file), file_kind.value_or(""),
                            md5.value_or(""),       size.value_or(0),       seq.value_or(0)};
    }
    Fields f(row);
    f.take(k.id, sql_column_i64)
        .take(k.collection, sql_column_text)
        .take(k.item, sql_column_text)
        .take(k.side_file, sql_column_opt_text)
        .take(k.side, sql_column_text)
        .take(k.title, sql_column_text)
        .take(k.path, sql_column_text)
        .take(k.file_name, sql_column_opt_text)
        .take(k.kind, sql_column_opt_text)
        .take(k.why, sql_column_opt_text)
        .take(k.md5, sql_column_opt_text)
        .take(k.bytes, sql_column_i64)
        .take(k.bits, opt_u32_narrowed)
        .take(k.rate, opt_u32_narrowed)
        .take(k.source_id, sql_column_opt_i64)
        .take(k.rel_path, sql_column_opt_blob)
        .take(k.kept_by, sql_column_opt_text)
        .take(k.kept_ms, sql_column_i64)
        .take(k.checked_seq, sql_column_opt_i64)
        .take(k.missing_seq, sql_column_opt_i64)
        .take(k.withdrawn_seq, sql_column_opt_i64);
    Fields last(row, 27);
    last.take(k.decided, sql_column_bool);
    if (!f.ok()) return std::unexpected(f.error());
    if (!last.ok()) return std::unexpected(last.error());
    return k;
}

StoreResult<std::vector<KeptSide>> list_great78_kept(Db& db) {
    const std::string sql =
        fmt::format("SELECT {} FROM great78_kept ORDER BY kept_ms DESC, id", kKeptColumns);
    return all_rows(db, sql, {}, read_kept_side_row, Prepare::Single);
}

StoreResult<std::optional<KeptSide>> find_great78_kept(Db& db, std::string_view collection,
                                                       std::string_view item,
                                                       std::string_view side_file) {
    const std::string sql = fmt::format(
        "SELECT {} FROM great78_kept WHERE collection = ?1 AND item "
        "= ?2 AND side_file = ?3",
        kKeptColumns);
    return lift(
        optional_row(query_one(db, sql, {collection, item, side_file}, read_kept_side_row)));
}

StoreResult<std::int64_t> record_great78_kept(Db& db, const NewKeptSide& s) {
    const std::string path = json::path_to_display_string(s.path);
    const std::int64_t now = unix_now_ms();
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        auto found = find_great78_kept(db, s.collection, s.item, s.side_file);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) {
            auto r = execute_statement(db,
                                       "INSERT INTO great78_kept (collection, item, "
                                       "side_file, side, title, path, "
                                       "file_name, kind, why, md5, bytes, bits, "
                                       "rate, source_id, rel_path, kept_by, "
                                       "kept_ms, checked_seq, decided) VALUES (?1, "
                                       "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                       "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 0)",
                                       {s.collection, s.item, s.side_file, s.side, s.title, path,
                                        s.file_name, s.kind, s.why, s.md5, s.bytes, s.bits, s.rate,
                                        s.source_id, s.rel_path, s.kept_by, now, s.checked_seq});
            if (!r) return std::unexpected(StoreError(std::move(r.error())));
            return last_insert_id(db);
        }
        const KeptSide& old = **found;
        if (old.path != path) {
            if (auto r = run(db,
                             "INSERT OR IGNORE INTO great78_earlier (kept_id, path, "
                             "file_name, "
                             "kind, md5, bytes, source_id, rel_path, kept_ms) VALUES "
                             "(?1, ?2, ?3, "
                             "?4, ?5, ?6, ?7, ?8, ?9)",
                             {old.id, old.path, old.file_name, old.kind, old.md5, old.bytes,
                              old.source_id, old.rel_path, old.kept_ms});
                !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        if (auto r = run(db,
                         "UPDATE great78_kept SET side = ?2, title = ?3, path = ?4, "
                         "file_name = "
                         "?5, kind = ?6, why = ?7, md5 = ?8, bytes = ?9, bits = ?10, rate = "
                         "?11, "
                         "source_id = ?12, rel_path = ?13, kept_by = ?14, kept_ms = ?15, "
                         "checked_seq = ?16, missing_seq = NULL, offer_kind = NULL, "
                         "offer_file = "
                         "NULL, offer_file_kind = NULL, offer_md5 = NULL, offer_size = "
                         "NULL, "
                         "offer_seq = NULL, decided = 0 WHERE id = ?1",
                         {old.id, s.side, s.title, path, s.file_name, s.kind, s.why, s.md5, s.bytes,
                          s.bits, s.rate, s.source_id, s.rel_path, s.kept_by, now, s.checked_seq});
            !r) {
            return std::unexpected(std::move(r.error()));
        }
        return old.id;
    });
}

StoreResult<void> record_legacy_great78_kept(Db& db, std::string_view side, std::string_view item,
                                             std::string_view title, std::string_view path,
                                             std::optional<std::string_view> md5,
                                             std::int64_t bytes) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        auto changed = execute_statement(db,
                                         "UPDATE great78_kept SET path = ?2, md5 = "
                                         "?3, bytes = ?4 WHERE side = ?1 AND "
                                         "side_file IS NULL",
                                         {side, path, md5, bytes});
        if (!changed) return std::unexpected(StoreError(std::move(changed.error())));
        if (*changed > 0) return {};
        const std::string lowered = ascii_lower(path);
        const std::string_view kind =
            lowered.size() >= 5 && lowered.ends_with(".flac") ? "flac" : "mp3";
        return run(db,
                   "INSERT INTO great78_kept (item, side, title, path, md5, bytes, "
                   "kept_ms, kind, "
                   "decided) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)",
                   {item, side, title, path, md5, bytes, unix_now_ms(), kind});
    });
}

StoreResult<void> set_great78_kept_file(Db& db, std::int64_t id, std::string_view side_file,
                                        std::string_view file_name, std::string_view kind,
                                        const std::optional<KeptPlace>& place) {
    return run(db,
               "UPDATE great78_kept SET side_file = ?2, file_name = ?3, kind = "
               "?4, source_id = ?5, "
               "rel_path = ?6 WHERE id = ?1",
               {id, side_file, file_name, kind, place ? SqlValue(place->source_id) : SqlValue(),
                place ? SqlValue(place->rel_path) : SqlValue()});
}

StoreResult<void> rekey_great78_kept(Db& db, std::int64_t id, std::string_view side,
                                     std::int64_t checked_seq) {
    return run(db,
               "UPDATE great78_kept SET side = ?2, checked_seq = ?3, missing_seq "
               "= NULL WHERE id = ?1",
               {id, side, checked_seq});
}

StoreResult<void> mark_great78_kept_decided(Db& db, std::int64_t id) {
    return run(db, "UPDATE great78_kept SET decided = 1 WHERE id = ?1", {id});
}

StoreResult<void> mark_great78_kept_missing(Db& db, std::int64_t id, std::int64_t seq) {
    return run(db,
               "UPDATE great78_kept SET missing_seq = COALESCE(missing_seq, ?2), "
               "checked_seq = ?2, "
               "offer_kind = NULL, offer_file = NULL, offer_file_kind = NULL, "
               "offer_md5 = NULL, "
               "offer_size = NULL, offer_seq = NULL WHERE id = ?1",
               {id, seq});
}

StoreResult<std::int64_t> withdraw_great78_item(Db& db, std::string_view item, std::int64_t seq) {
    return lift(execute_statement(db,
                                  "UPDATE great78_kept SET withdrawn_seq = ?2, "
                                  "offer_kind = NULL, offer_file = NULL, "
                                  "offer_file_kind = NULL, offer_md5 = NULL, "
                                  "offer_size = NULL, offer_seq = NULL WHERE "
                                  "item = ?1 AND withdrawn_seq IS NULL",
                                  {item, seq}));
}

StoreResult<void> set_great78_offer(Db& db, std::int64_t id,
                                    const std::optional<KeptOffer>& offer) {
    constexpr std::string_view sql =
        "UPDATE great78_kept SET offer_kind = ?2, offer_file = ?3, "
        "offer_file_kind = ?4, "
        "offer_md5 = ?5, offer_size = ?6, offer_seq = ?7 WHERE id = ?1";
    if (!offer) return run(db, sql, {id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    return run(
        db, sql,
        {id, offer->kind, offer->file, offer->file_kind, offer->md5, offer->size, offer->seq});
}

StoreResult<void> decline_great78_offer(Db& db, std::string_view collection, std::string_view item,
                                        std::string_view side_file, std::string_view md5) {
    return run(db,
               "INSERT OR IGNORE INTO great78_declined (collection, item, "
               "side_file, md5, at_ms) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               {collection, item, side_file, ascii_lower(md5), unix_now_ms()});
}

StoreResult<std::vector<std::string>> list_great78_declined_md5s(Db& db,
                                                                 std::string_view collection,
                                                                 std::string_view item,
                                                                 std::string_view side_file) {
    return all_rows(db,
                    "SELECT md5 FROM great78_declined WHERE collection = ?1 AND item = ?2 "
                    "AND side_file = ?3",
                    {collection, item, side_file}, first_text, Prepare::Cached);
}

StoreResult<std::vector<EarlierCopy>> list_great78_earlier(Db& db, std::int64_t kept_id) {
    return all_rows(
        db,
        "SELECT path, kind, md5, bytes, source_id, rel_path FROM great78_earlier "
        "WHERE kept_id = "
        "?1 ORDER BY kept_ms",
        {kept_id},
        [](const Row& row) -> SqlResult<EarlierCopy> {
            EarlierCopy e;
            Fields f(row);
            f.take(e.path, sql_column_text)
                .take(e.kind, sql_column_opt_text)
                .take(e.md5, sql_column_opt_text)
                .take(e.bytes, sql_column_i64)
                .take(e.source_id, sql_column_opt_i64)
                .take(e.rel_path, sql_column_opt_blob);
            return rows::finish(f, std::move(e));
        },
        Prepare::Cached);
}

// ---- Loudness, transcripts, catalogue tags ----

StoreResult<void> save_great78_loudness(Db& db, std::string_view side, std::string_view sound,
                                        std::uint32_t version, std::optional<double> lufs,
                                        double peak_dbfs) {
    return run(db,
               "INSERT OR REPLACE INTO great78_loudness (side, sound, version, "
               "measured_at, lufs, "
               "peak_dbfs) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               {side, sound, version, unix_now_ms(), lufs, peak_dbfs});
}

StoreResult<void> save_great78_envelope(Db& db, std::string_view side, std::string_view sound,
                                        const Bytes& envelope) {
    return run(db,
               "UPDATE great78_loudness SET envelope = ?3 WHERE side = ?1 AND "
               "sound = ?2",
               {side, sound, envelope});
}

StoreResult<std::optional<SideLoudness>> read_great78_loudness(Db& db, std::string_view side,
                                                               std::string_view sound) {
    return opt_row(
        db,
        "SELECT lufs, peak_dbfs FROM great78_loudness WHERE side = ?1 AND sound "
        "= ?2",
        {side, sound},
        [](const Row& row) -> SqlResult<SideLoudness> {
            SideLoudness l;
            Fields f(row);
            f.take(l.lufs, sql_column_opt_f64).take(l.peak_dbfs, sql_column_f64);
            return rows::finish(f, l);
        },
        Prepare::Cached);
}

StoreResult<std::optional<Bytes>> read_great78_envelope(Db& db, std::string_view side,
                                                        std::string_view sound) {
    auto read = opt_row(
        db, "SELECT envelope FROM great78_loudness WHERE side = ?1 AND sound = ?2", {side, sound},
        [](const Row& row) { return sql_column_opt_blob(row, 0); }, Prepare::Cached);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::optional<Bytes>();
    return std::move(**read);
}

StoreResult<std::optional<SideTranscript>> read_great78_transcript(Db& db, std::string_view side) {
    return opt_row(
        db, "SELECT file, cues FROM great78_transcripts WHERE side = ?1", {side},
        [](const Row& row) -> SqlResult<SideTranscript> {
            SideTranscript t;
            Fields f(row);
            f.take(t.file, sql_column_text).take(t.cues, sql_column_text);
            return rows::finish(f, std::move(t));
        },
        Prepare::Cached);
}

StoreResult<void> save_great78_transcript(Db& db, std::string_view side, std::string_view file,
                                          std::string_view cues) {
    return run(db,
               "INSERT INTO great78_transcripts (side, file, cues, fetched_ms) "
               "VALUES (?1, ?2, ?3, "
               "?4) ON CONFLICT (side) DO UPDATE SET file = excluded.file, cues "
               "= excluded.cues, "
               "fetched_ms = excluded.fetched_ms",
               {side, file, cues, unix_now_ms()});
}

StoreResult<std::vector<CatalogueTag>> list_external_tags_of_file(Db& db, std::int64_t file_id,
                                                                  std::string_view provider) {
    return all_rows(
        db,
        "SELECT e.key, e.value FROM external_tags e JOIN files f ON f.source_id "
        "= e.source_id AND "
        "f.rel_path = e.rel_path WHERE f.id = ?1 AND e.provider = ?2 ORDER BY "
        "e.ord",
        {file_id, provider},
        [](const Row& row) -> SqlResult<CatalogueTag> {
            CatalogueTag t;
            Fields f(row);
            f.take(t.key, sql_column_text).take(t.value, sql_column_text);
            return rows::finish(f, std::move(t));
        },
        Prepare::Cached);
}

// ---- The keeping queue ----

SqlResult<KeepRow> read_keep_row(const Row& row) {
    KeepRow k;
    Fields f(row);
    f.take(k.id, sql_column_i64)
        .take(k.collection, sql_column_text)
        .take(k.side, sql_column_text)
        .take(k.item, sql_column_text)
        .take(k.side_file, sql_column_text)
        .take(k.title, sql_column_text)
        .take(k.file_name, sql_column_text)
        .take(k.kind, sql_column_text)
        .take(k.why, sql_column_text)
        .take(k.size, sql_column_i64)
        .take(k.md5, sql_column_text)
        .take(k.url, sql_column_text)
        .take(k.by_user, sql_column_i64)
        .take(k.by_device, sql_column_i64)
        .take(k.state, sql_column_text)
        .take(k.reason, sql_column_opt_text)
        .take(k.tries, sql_column_i64)
        .take(k.done_bytes, sql_column_i64)
        .take(k.queued_ms, sql_column_i64)
        .take(k.updated_ms, sql_column_i64);
    return rows::finish(f, std::move(k));
}

StoreResult<KeepQueued> queue_great78_keep(Db& db, const NewKeep& k) {
    auto live = opt_row(db,
                        "SELECT id FROM great78_keeps WHERE collection = "
                        "?1 AND item = ?2 AND file_name = ?3 AND "
                        "state IN ('waiting', 'running')",
                        {k.collection, k.item, k.file_name}, first_i64, Prepare::Single);
    if (!live) return std::unexpected(std::move(live.error()));
    if (*live) return KeepQueued(KeepAlreadyQueued{**live});
    const std::int64_t now = unix_now_ms();
    auto inserted = lift(execute_statement(
        db,
        "INSERT INTO great78_keeps (collection, side, item, "
        "side_file, title, file_name, kind, "
        "why, size, md5, url, by_user, by_device, state, "
        "queued_ms, updated_ms) SELECT ?1, ?2, "
        "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "'waiting', ?14, ?14 WHERE (SELECT "
        "count(*) FROM great78_keeps WHERE state IN "
        "('waiting', 'running')) < ?15",
        {k.collection, k.side, k.item, k.side_file, k.title, k.file_name, k.kind, k.why, k.size,
         k.md5, k.url, k.by_user, k.by_device, now, kMaxLiveKeeps}));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    if (*inserted == 0) return KeepQueued(KeepQueueFull{});
    return KeepQueued(KeepQueuedNew{last_insert_id(db)});
}

StoreResult<std::optional<KeepRow>> read_great78_keep(Db& db, std::int64_t id) {
    const std::string sql = fmt::format("SELECT {} FROM great78_keeps WHERE id = ?1", kKeepColumns);
    return opt_row(db, sql, {id}, read_keep_row, Prepare::Single);
}

StoreResult<std::vector<KeepRow>> list_great78_keeps(Db& db, std::int64_t finished_limit) {
    const std::string live_sql = fmt::format(
        "SELECT {} FROM great78_keeps WHERE state IN ('waiting', "
        "'running') ORDER BY id",
        kKeepColumns);
    auto live = all_rows(db, live_sql, {}, read_keep_row, Prepare::Single);
    if (!live) return live;
    const std::string done_sql = fmt::format(
        "SELECT {} FROM great78_keeps WHERE state NOT IN ('waiting', "
        "'running') ORDER BY "
        "updated_ms DESC, id DESC LIMIT ?1",
        kKeepColumns);
    auto done = all_rows(db, done_sql, {finished_limit}, read_keep_row, Prepare::Single);
    if (!done) return done;
    for (KeepRow& k : *done) live->push_back(std::move(k));
    return live;
}

StoreResult<void> update_great78_keep(Db& db, std::int64_t id, std::string_view state,
                                      std::optional<std::string_view> reason, std::int64_t tries,
                                      std::int64_t done_bytes) {
    return run(db,
               "UPDATE great78_keeps SET state = ?2, reason = ?3, tries = ?4, "
               "done_bytes = ?5, "
               "updated_ms = ?6 WHERE id = ?1",
               {id, state, reason, tries, done_bytes, unix_now_ms()});
}

StoreResult<std::int64_t> requeue_running_great78_keeps(Db& db) {
    return lift(execute_statement(
        db, "UPDATE great78_keeps SET state = 'waiting' WHERE state = 'running'", {}));
}

}  // namespace vz::store

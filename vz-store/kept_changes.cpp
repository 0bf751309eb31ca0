#include "vz-store/kept_changes.h"

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

SqlResult<KeptChange> kept_change_from_row(const Row& row) {
    KeptChange r;
    Fields cols(row);
    cols.take(r.seq, sql_column_i64)
        .take(r.id, sql_column_text)
        .take(r.kind, sql_column_text)
        .take(r.params, sql_column_text)
        .take(r.made_ms, sql_column_i64)
        .take(r.kept_at, sql_column_i64)
        .take(r.as_user, sql_column_opt_i64)
        .take(r.tries, sql_column_i64)
        .take(r.first_held, sql_column_opt_i64);
    return finish(cols, std::move(r));
}

SqlResult<KeptDroppedRow> kept_dropped_from_row(const Row& row) {
    KeptDroppedRow r;
    Fields cols(row);
    cols.take(r.at, sql_column_i64)
        .take(r.kind, sql_column_text)
        .take(r.words, sql_column_text)
        .take(r.uid, sql_column_opt_text)
        .take(r.gone, sql_column_bool);
    return finish(cols, std::move(r));
}

StoreResult<std::optional<std::pair<std::string, std::int64_t>>> add_kept_change(
    Db& db, std::string_view outbox, std::string_view new_epoch, const NewKeptChange& c,
    std::int64_t limit) {
    using Result = std::optional<std::pair<std::string, std::int64_t>>;
    VZ_STORE_TRY(count, one_row(db, "SELECT count(*) FROM kept_changes WHERE library = ?1",
                                {outbox}, first_i64));
    if (count >= limit) return Result();
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO kept_epochs (library, epoch, next_seq) VALUES (?1, ?2, 1) ON "
                        "CONFLICT (library) DO NOTHING",
                        {outbox, new_epoch}));
    struct Epoch {
        std::string epoch;
        std::int64_t next;
    };
    VZ_STORE_TRY(epoch, one_row(db, "SELECT epoch, next_seq FROM kept_epochs WHERE library = ?1",
                                {outbox}, [](const Row& r) -> SqlResult<Epoch> {
                                    VZ_STORE_TRY(e, sql_column_text(r, 0));
                                    VZ_STORE_TRY(n, sql_column_i64(r, 1));
                                    return Epoch{std::move(e), n};
                                }));
    VZ_STORE_CHECK(
        exec(db, "UPDATE kept_epochs SET next_seq = next_seq + 1 WHERE library = ?1", {outbox}));
    VZ_STORE_CHECK(
        exec(db,
             "INSERT INTO kept_changes (library, seq, id, kind, params, made_ms, "
             "kept_at, as_user) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             {outbox, epoch.next, c.id, c.kind, c.params, c.made_ms, c.kept_at, c.as_user}));
    return Result(std::pair{std::move(epoch.epoch), epoch.next});
}

StoreResult<std::optional<std::string>> read_kept_epoch(Db& db, std::string_view outbox) {
    return opt_row(db, "SELECT epoch FROM kept_epochs WHERE library = ?1", {outbox}, first_text);
}

StoreResult<std::optional<std::int64_t>> read_kept_as_user(Db& db, std::string_view outbox) {
    VZ_STORE_TRY(v, opt_row(db, "SELECT as_user FROM kept_epochs WHERE library = ?1", {outbox},
                            first_opt_i64));
    return v ? *v : std::optional<std::int64_t>();
}

StoreResult<void> note_kept_answer_user(Db& db, std::string_view outbox, std::string_view new_epoch,
                                        std::int64_t user) {
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO kept_epochs (library, epoch, next_seq, as_user) VALUES (?1, "
                        "?2, 1, ?3) ON CONFLICT (library) DO UPDATE SET as_user = excluded.as_user",
                        {outbox, new_epoch, user}));
    return effect(exec(db,
                       "UPDATE kept_changes SET as_user = ?2 WHERE library = ?1 AND as_user IS "
                       "NULL",
                       {outbox, user}));
}

StoreResult<std::vector<KeptChange>> list_kept_changes(Db& db, std::string_view outbox) {
    return all_rows(db,
                    "SELECT seq, id, kind, params, made_ms, kept_at, as_user, tries, first_held "
                    "FROM kept_changes WHERE library = ?1 ORDER BY seq",
                    {outbox}, kept_change_from_row);
}

StoreResult<void> set_kept_change_params(Db& db, std::string_view outbox, std::string_view id,
                                         std::string_view params) {
    return effect(exec(db, "UPDATE kept_changes SET params = ?3 WHERE library = ?1 AND id = ?2",
                       {outbox, id, params}));
}

StoreResult<std::optional<KeptTry>> note_kept_change_try(Db& db, std::string_view outbox,
                                                         std::string_view id, std::int64_t now,
                                                         std::int64_t gap) {
    VZ_STORE_CHECK(exec(db,
                        "UPDATE kept_changes SET tries = tries + 1, first_held = coalesce("
                        "first_held, ?3), last_try = ?3 WHERE library = ?1 AND id = ?2 AND "
                        "(last_try IS NULL OR ?3 - last_try >= ?4)",
                        {outbox, id, now, gap}));
    return opt_row(db, "SELECT tries, first_held FROM kept_changes WHERE library = ?1 AND id = ?2",
                   {outbox, id}, [](const Row& r) -> SqlResult<KeptTry> {
                       VZ_STORE_TRY(tries, sql_column_i64(r, 0));
                       VZ_STORE_TRY(first, sql_column_opt_i64(r, 1));
                       return KeptTry{tries, first.value_or(0)};
                   });
}

StoreResult<void> delete_kept_change(Db& db, std::string_view outbox, std::string_view id) {
    VZ_STORE_CHECK(
        exec(db, "DELETE FROM kept_changes WHERE library = ?1 AND id = ?2", {outbox, id}));
    return {};
}

StoreResult<std::int64_t> reset_kept_epoch(Db& db, std::string_view outbox,
                                           std::string_view new_epoch) {
    VZ_STORE_TRY(n, exec(db, "DELETE FROM kept_changes WHERE library = ?1", {outbox}));
    VZ_STORE_CHECK(exec(db, "UPDATE kept_epochs SET epoch = ?2, next_seq = 1 WHERE library = ?1",
                        {outbox, new_epoch}));
    return n;
}

StoreResult<void> forget_kept_outbox(Db& db, std::string_view outbox) {
    VZ_STORE_CHECK(exec(db, "DELETE FROM kept_changes WHERE library = ?1", {outbox}));
    VZ_STORE_CHECK(exec(db, "DELETE FROM kept_epochs WHERE library = ?1", {outbox}));
    return effect(exec(db, "DELETE FROM kept_dropped WHERE library = ?1", {outbox}));
}

StoreResult<void> insert_kept_dropped(Db& db, std::string_view outbox, std::int64_t at,
                                      std::string_view kind, std::string_view words,
                                      std::optional<std::int64_t> as_user,
                                      const std::optional<std::string>& uid, bool gone) {
    return effect(exec(db,
                       "INSERT INTO kept_dropped (library, at, kind, words, as_user, uid, gone) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       {outbox, at, kind, words, as_user, uid, gone}));
}

StoreResult<std::vector<KeptDroppedRow>> list_kept_dropped(Db& db, std::string_view outbox,
                                                           std::optional<std::int64_t> user) {
    return all_rows(db,
                    "SELECT at, kind, words, uid, gone FROM kept_dropped WHERE library = ?1 AND "
                    "(as_user IS NULL OR as_user = ?2) ORDER BY rowid",
                    {outbox, user}, kept_dropped_from_row);
}

StoreResult<void> clear_kept_dropped(Db& db, std::string_view outbox) {
    return effect(exec(db, "DELETE FROM kept_dropped WHERE library = ?1", {outbox}));
}

StoreResult<std::int64_t> clear_kept_dropped_of_others(Db& db, std::string_view outbox,
                                                       std::optional<std::int64_t> user) {
    if (!user) return std::int64_t{0};
    return exec(db,
                "DELETE FROM kept_dropped WHERE library = ?1 AND as_user IS NOT NULL AND as_user "
                "<> ?2",
                {outbox, *user});
}

}  // namespace vz::store

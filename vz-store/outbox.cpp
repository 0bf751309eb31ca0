#include "vz-store/outbox.h"

#include <fmt/format.h>

#include "vz-json/json.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

bool is_outbox_full(const StoreError& error) {
    return error.kind() == StoreErrorKind::NoRoom && error.detail() == kOutboxFull;
}

bool answer_is_applied(std::string_view answer) {
    auto v = json::parse_json_text(answer);
    if (!v || !v->is_object()) return false;
    const json::JsonValue* fate = v->find("fate");
    return fate != nullptr && fate->is_string() && fate->as_string() == "applied";
}

StoreResult<void> ensure_outbox_epoch(Db& db, std::int64_t device, std::int64_t user,
                                      std::string_view epoch) {
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO outbox_devices (device, user, epoch, high_seq) VALUES (?1, "
                        "?2, ?3, 0) ON CONFLICT (device, epoch) DO NOTHING",
                        {device, user, epoch}));
    return effect(exec(db,
                       "DELETE FROM outbox_devices WHERE device = ?1 AND rowid NOT IN (SELECT "
                       "rowid FROM outbox_devices WHERE device = ?1 ORDER BY rowid DESC LIMIT ?2)",
                       {device, kOutboxEpochsKept}));
}

StoreResult<OutboxEpochState> find_outbox_epoch(Db& db, std::int64_t device,
                                                std::string_view epoch) {
    VZ_STORE_TRY(row, opt_row(db,
                              "SELECT rowid, high_seq FROM outbox_devices WHERE device = ?1 AND "
                              "epoch = ?2",
                              {device, epoch}, pair_of<sql_column_i64, sql_column_i64>));
    if (!row) return OutboxEpochState{};
    VZ_STORE_TRY(newest, one_row(db, "SELECT max(rowid) FROM outbox_devices WHERE device = ?1",
                                 {device}, first_i64));
    return OutboxEpochState{
        newest == row->first ? OutboxEpochState::Kind::Newest : OutboxEpochState::Kind::Older,
        row->second};
}

StoreResult<std::optional<std::string>> read_outbox_answer(Db& db, std::int64_t device,
                                                           std::string_view id, std::int64_t user) {
    return opt_row(db,
                   "SELECT answer FROM outbox_applied WHERE device = ?1 AND id = ?2 AND user = ?3",
                   {device, id, user}, first_text);
}

StoreResult<void> record_outbox_answer(Db& db, std::int64_t device, std::int64_t user,
                                       std::string_view epoch, std::string_view id,
                                       std::int64_t seq, std::string_view answer, bool held,
                                       std::int64_t applied_at, const OutboxLimits& limits) {
    VZ_STORE_TRY(stored, read_outbox_answer(db, device, id, user));
    if (stored && answer_is_applied(*stored)) return {};
    if (!stored) {
        VZ_STORE_TRY(t, count_outbox_tallies(db, device, user));
        if (t.device >= limits.per_device || t.person >= limits.per_person ||
            t.in_all >= limits.in_all) {
            return std::unexpected(StoreError::no_room(std::string(kOutboxFull)));
        }
    }
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (device, user, id) DO UPDATE "
                        "SET answer = excluded.answer, applied_at = excluded.applied_at",
                        {device, user, id, seq, applied_at, answer}));
    if (!held && !epoch.empty()) {
        VZ_STORE_CHECK(exec(db,
                            "UPDATE outbox_devices SET high_seq = max(high_seq, ?3) WHERE device "
                            "= ?1 AND epoch = ?2",
                            {device, epoch, seq}));
    }
    return {};
}

StoreResult<std::int64_t> read_outbox_tally(Db& db, std::string_view key) {
    VZ_STORE_TRY(n, opt_row(db, "SELECT n FROM outbox_tally WHERE key = ?1", {key}, first_i64));
    return n.value_or(0);
}

StoreResult<OutboxTallies> count_outbox_tallies(Db& db, std::int64_t device, std::int64_t user) {
    VZ_STORE_TRY(d, read_outbox_tally(db, fmt::format("d:{}", device)));
    VZ_STORE_TRY(u, read_outbox_tally(db, fmt::format("u:{}", user)));
    VZ_STORE_TRY(all, read_outbox_tally(db, "all"));
    return OutboxTallies{d, u, all};
}

StoreResult<std::int64_t> prune_outbox_applied(Db& db, std::int64_t before) {
    return exec(db, "DELETE FROM outbox_applied WHERE applied_at < ?1", {before});
}

StoreResult<void> insert_outbox_map(Db& db, std::int64_t device, std::int64_t user,
                                    std::string_view id, std::string_view local,
                                    std::string_view uid) {
    return effect(exec(db,
                       "INSERT INTO outbox_map (device, user, id, local, uid) VALUES (?1, ?2, "
                       "?3, ?4, ?5) ON CONFLICT (device, user, local) DO NOTHING",
                       {device, user, id, local, uid}));
}

StoreResult<std::optional<std::string>> read_outbox_map_uid(Db& db, std::int64_t device,
                                                            std::int64_t user,
                                                            std::string_view local) {
    return opt_row(db, "SELECT uid FROM outbox_map WHERE device = ?1 AND user = ?2 AND local = ?3",
                   {device, user, local}, first_text);
}

StoreResult<std::vector<std::pair<std::string, std::string>>> list_outbox_map_of_change(
    Db& db, std::int64_t device, std::int64_t user, std::string_view id) {
    return all_rows(db,
                    "SELECT local, uid FROM outbox_map WHERE device = ?1 AND user = ?2 AND id = ?3",
                    {device, user, id}, pair_of<sql_column_text, sql_column_text>);
}

StoreResult<void> record_outbox_online(Db& db, std::int64_t device, std::int64_t user,
                                       std::string_view id, const OutboxOnline& e) {
    VZ_STORE_CHECK(exec(db,
                        "INSERT INTO outbox_online (device, user, id, at, answer, made) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (device, user, id) DO UPDATE SET "
                        "answer = excluded.answer",
                        {device, user, id, e.at, e.answer, e.made}));
    VZ_STORE_CHECK(exec(db,
                        "DELETE FROM outbox_online WHERE device = ?1 AND rowid NOT IN (SELECT "
                        "rowid FROM outbox_online WHERE device = ?1 ORDER BY rowid DESC LIMIT ?2) "
                        "AND NOT (?3 IS NOT NULL AND made IS NOT NULL AND made >= ?3)",
                        {device, e.keep, e.oldest_kept}));
    return effect(exec(db,
                       "DELETE FROM outbox_online WHERE device = ?1 AND (at < ?2 OR rowid NOT IN "
                       "(SELECT rowid FROM outbox_online WHERE device = ?1 ORDER BY rowid DESC "
                       "LIMIT ?3))",
                       {device, e.cutoff, e.hard_keep}));
}

StoreResult<void> set_outbox_online_answer(Db& db, std::int64_t device, std::int64_t user,
                                           std::string_view id, std::string_view answer) {
    return effect(exec(db,
                       "UPDATE outbox_online SET answer = ?4 WHERE device = ?1 AND user = ?2 AND "
                       "id = ?3",
                       {device, user, id, answer}));
}

StoreResult<std::optional<std::string>> read_outbox_online_answer(Db& db, std::int64_t device,
                                                                  std::int64_t user,
                                                                  std::string_view id) {
    return opt_row(db,
                   "SELECT answer FROM outbox_online WHERE device = ?1 AND user = ?2 AND id = ?3",
                   {device, user, id}, first_text);
}

StoreResult<std::int64_t> prune_outbox_online(Db& db, std::int64_t before) {
    return exec(db, "DELETE FROM outbox_online WHERE at < ?1", {before});
}

StoreResult<std::pair<std::int64_t, std::int64_t>> read_playlist_id_marks(Db& db) {
    VZ_STORE_TRY(p, one_row(db, "SELECT coalesce(max(id), 0) FROM playlists", {}, first_i64));
    VZ_STORE_TRY(e,
                 one_row(db, "SELECT coalesce(max(id), 0) FROM playlist_entries", {}, first_i64));
    return std::pair{p, e};
}

StoreResult<std::optional<std::string>> find_new_playlist_uid(Db& db, std::int64_t user,
                                                              std::int64_t mark) {
    return opt_row(db,
                   "SELECT uid FROM playlists WHERE user_id = ?1 AND id > ?2 ORDER BY id LIMIT 1",
                   {user, mark}, first_text);
}

StoreResult<std::vector<std::string>> list_new_entry_uids(Db& db, std::string_view playlist_uid,
                                                          std::int64_t mark) {
    return all_rows(db,
                    "SELECT e.uid FROM playlist_entries e JOIN playlists p ON p.id = "
                    "e.playlist_id WHERE p.uid = ?1 AND e.id > ?2 ORDER BY e.id",
                    {playlist_uid, mark}, first_text);
}

}  // namespace vz::store

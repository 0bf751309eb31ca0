#include "vz-store/invites.h"

#include <fmt/format.h>

#include "vz-json/json.h"
#include "vz-store/rows.h"
#include "vz-store/uids.h"

namespace vz::store {

using namespace rows;

SqlResult<InviteFields> invite_from_row(const Row& row) {
    InviteFields f;
    auto& r = f.row;
    VZ_STORE_TRY(expl, sql_column_text(row, 8));
    r.explicit_songs = parse_song_filter(expl).value_or(SongFilter::Hidden);
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.uid, sql_column_text)
        .take(r.made_by_user, sql_column_i64)
        .take(r.made_by_device, sql_column_opt_i64)
        .take(r.made_at, sql_column_i64)
        .take(r.expires_at, sql_column_i64)
        .take(r.name, sql_column_text)
        .skip()
        .skip()
        .take(r.sees_family, sql_column_bool)
        .take(r.can_decide, sql_column_bool)
        .take(r.can_download, sql_column_bool)
        .take(r.ends_at, sql_column_opt_i64)
        .take(r.used_at, sql_column_opt_i64)
        .take(r.used_by_user, sql_column_opt_i64)
        .take(r.used_by_device, sql_column_opt_i64)
        .take(r.revoked_at, sql_column_opt_i64)
        .take(r.kind, sql_column_text)
        .take(r.for_user, sql_column_opt_i64)
        .take(r.max_allows, sql_column_opt_i64)
        .take(r.allows, sql_column_i64)
        .take(r.life_ms, sql_column_opt_i64)
        .take(r.end_cap, sql_column_opt_i64)
        .take(r.shown_at, sql_column_opt_i64)
        .take(r.shown_by_user, sql_column_opt_i64)
        .take(r.shown_by_device, sql_column_opt_i64);
    if (!cols.ok()) return std::unexpected(cols.error());
    VZ_STORE_TRY(views, sql_column_opt_text(row, 7));
    f.views_text = std::move(views);
    return f;
}

StoreResult<InviteRow> parse_invite_views(InviteFields f) {
    if (f.views_text) {
        auto ids = json::parse_id_list(*f.views_text);
        if (!ids) {
            return std::unexpected(StoreError::corrupt(
                fmt::format(fmt::runtime(kInviteViewsBad), f.row.id, ids.error().display())));
        }
        f.row.views = std::move(*ids);
    }
    return std::move(f.row);
}

SqlResult<InviteArrivalRow> invite_arrival_from_row(const Row& row) {
    InviteArrivalRow a;
    Fields cols(row);
    cols.take(a.id, sql_column_i64)
        .take(a.invite_id, sql_column_i64)
        .take(a.key, sql_column_text)
        .take(a.says, sql_column_text)
        .take(a.label, sql_column_text)
        .take(a.code, sql_column_text)
        .take(a.wait_hash, sql_column_text)
        .take(a.asked_at, sql_column_i64)
        .take(a.state, sql_column_text)
        .take(a.decided_at, sql_column_opt_i64)
        .take(a.decided_by, sql_column_opt_i64)
        .take(a.person_id, sql_column_opt_i64)
        .take(a.device_id, sql_column_opt_i64);
    if (!cols.ok()) return std::unexpected(cols.error());
    return a;
}

std::int64_t invite_life_ms(const InviteRow& i) {
    const std::int64_t life = i.life_ms ? *i.life_ms : i.expires_at - i.made_at;
    return life < 1 ? 1 : life;
}

StoreResult<std::optional<InviteRow>> read_invite_row(Db& db, std::int64_t id) {
    VZ_STORE_TRY(fields,
                 opt_row(db, fmt::format("SELECT {} FROM invites WHERE id = ?1", kInviteColumns),
                         {id}, invite_from_row));
    if (!fields) return std::optional<InviteRow>();
    VZ_STORE_TRY(row, parse_invite_views(std::move(*fields)));
    return std::optional<InviteRow>(std::move(row));
}

StoreResult<std::vector<InviteRow>> list_invite_rows(Db& db) {
    VZ_STORE_TRY(
        rows, all_rows(db, fmt::format("SELECT {} FROM invites ORDER BY id DESC", kInviteColumns),
                       {}, invite_from_row));
    std::vector<InviteRow> out;
    for (auto& f : rows) {
        VZ_STORE_TRY(r, parse_invite_views(std::move(f)));
        out.push_back(std::move(r));
    }
    return out;
}

StoreResult<InviteRow> make_invite(Db& db, const InviteSpec& wanted) {
    std::string name;
    if (!trim_text(wanted.name).empty()) {
        VZ_STORE_TRY(checked, check_name(kInviteNoun, wanted.name));
        name = std::move(checked);
    }
    std::optional<std::string> views;
    if (wanted.views) {
        views.emplace();
        json::ids_as_json(*views, *wanted.views);
    }
    VZ_STORE_TRY(uid, random_hex(db, 16));
    VZ_STORE_CHECK(exec(
        db,
        "INSERT INTO invites (uid, made_by_user, made_by_device, made_at, "
        "expires_at, name, views, explicit, sees_family, can_decide, can_download, "
        "ends_at, kind, for_user, max_allows) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
        {uid, wanted.made_by_user, wanted.made_by_device, wanted.made_at, wanted.expires_at, name,
         views, song_filter_word(wanted.explicit_songs), wanted.sees_family, wanted.can_decide,
         wanted.can_download, wanted.ends_at, wanted.kind, wanted.for_user, wanted.max_allows}));
    VZ_STORE_TRY(row, read_invite_row(db, last_insert_id(db)));
    if (!row) return std::unexpected(StoreError::corrupt(std::string(kInviteJustMadeGone)));
    return std::move(*row);
}

StoreResult<bool> use_invite(Db& db, std::int64_t id, std::int64_t person, std::int64_t device,
                             std::int64_t now) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE invites SET used_at = ?4, used_by_user = ?2, used_by_device = ?3 "
                         "WHERE id = ?1 AND used_at IS NULL AND revoked_at IS NULL AND expires_at "
                         "> ?4",
                         {id, person, device, now}));
    return n == 1;
}

StoreResult<bool> take_invite_allow(Db& db, std::int64_t id, std::int64_t person,
                                    std::int64_t device, std::int64_t now) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE invites SET allows = allows + 1, used_at = CASE WHEN max_allows "
                         "IS NOT NULL AND allows + 1 >= max_allows THEN ?4 ELSE used_at END, "
                         "used_by_user = CASE WHEN kind IN ('recovery', 'device') THEN ?2 ELSE "
                         "used_by_user END, used_by_device = CASE WHEN kind IN ('recovery', "
                         "'device') THEN ?3 ELSE used_by_device END WHERE id = ?1 AND used_at IS "
                         "NULL AND revoked_at IS NULL AND expires_at > ?4 AND (max_allows IS NULL "
                         "OR allows < max_allows)",
                         {id, person, device, now}));
    if (n == 1) VZ_STORE_CHECK(drop_stale_invite_arrivals(db, now));
    return n == 1;
}

StoreResult<bool> revoke_invite(Db& db, std::int64_t id, std::int64_t now) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE invites SET revoked_at = ?2 WHERE id = ?1 AND used_at IS NULL AND "
                         "revoked_at IS NULL",
                         {id, now}));
    VZ_STORE_CHECK(drop_stale_invite_arrivals(db, now));
    return n == 1;
}

StoreResult<bool> show_invite_again(Db& db, std::int64_t id, std::int64_t new_end,
                                    std::int64_t person, std::optional<std::int64_t> device,
                                    std::int64_t now) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE invites SET expires_at = ?2, shown_at = ?5, shown_by_user = ?3, "
                         "shown_by_device = ?4 WHERE id = ?1 AND used_at IS NULL AND revoked_at IS "
                         "NULL AND expires_at > ?5 AND (max_allows IS NULL OR allows < max_allows)",
                         {id, new_end, person, device, now}));
    return n == 1;
}

StoreResult<void> set_invite_life(Db& db, std::int64_t id, std::int64_t life_ms,
                                  std::optional<std::int64_t> end_cap) {
    return effect(exec(db, "UPDATE invites SET life_ms = ?2, end_cap = ?3 WHERE id = ?1",
                       {id, life_ms, end_cap}));
}

StoreResult<InviteArrivalRow> add_invite_arrival(Db& db, const ArrivalSpec& wanted) {
    return vz_atomic(db, [&]() -> StoreResult<InviteArrivalRow> {
        VZ_STORE_CHECK(drop_stale_invite_arrivals(db, wanted.asked_at));
        VZ_STORE_CHECK(exec(db,
                            "UPDATE invite_arrivals SET state = 'dropped', decided_at = ?2 WHERE "
                            "state = 'waiting' AND key = ?1",
                            {wanted.key, wanted.asked_at}));
        VZ_STORE_TRY(waiting, one_row(db,
                                      "SELECT count(*) FROM invite_arrivals WHERE invite_id = ?1 "
                                      "AND state = 'waiting'",
                                      {wanted.invite_id}, first_i64));
        if (waiting >= kArrivalsPerInvite) {
            return std::unexpected(StoreError::refused(
                fmt::format(fmt::runtime(kTooManyWaiting), kArrivalsPerInvite)));
        }
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO invite_arrivals (invite_id, key, says, label, code, "
                            "wait_hash, asked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            {wanted.invite_id, wanted.key, wanted.says, wanted.label, wanted.code,
                             wanted.wait_hash, wanted.asked_at}));
        VZ_STORE_TRY(row, read_invite_arrival_row(db, last_insert_id(db)));
        if (!row) return std::unexpected(StoreError::corrupt(std::string(kArrivalJustMadeGone)));
        return std::move(*row);
    });
}

StoreResult<std::optional<InviteArrivalRow>> read_invite_arrival_row(Db& db, std::int64_t id) {
    return opt_row(db, fmt::format("SELECT {} FROM invite_arrivals WHERE id = ?1", kArrivalColumns),
                   {id}, invite_arrival_from_row);
}

StoreResult<std::optional<InviteArrivalRow>> find_invite_arrival_by_wait(
    Db& db, std::string_view key, std::string_view wait_hash) {
    return opt_row(db,
                   fmt::format("SELECT {} FROM invite_arrivals WHERE key = ?1 AND wait_hash = ?2 "
                               "ORDER BY id DESC LIMIT 1",
                               kArrivalColumns),
                   {key, wait_hash}, invite_arrival_from_row);
}

StoreResult<std::vector<InviteArrivalRow>> list_waiting_invite_arrivals(Db& db) {
    return all_rows(
        db,
        fmt::format("SELECT {} FROM invite_arrivals WHERE state = 'waiting' ORDER BY id",
                    kArrivalColumns),
        {}, invite_arrival_from_row);
}

StoreResult<bool> decide_invite_arrival(Db& db, std::int64_t id, std::string_view state,
                                        std::int64_t decided_at, std::int64_t decided_by,
                                        std::optional<std::int64_t> person,
                                        std::optional<std::int64_t> device) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE invite_arrivals SET state = ?2, decided_at = ?3, decided_by = ?4, "
                         "person_id = ?5, device_id = ?6 WHERE id = ?1 AND state = 'waiting'",
                         {id, state, decided_at, decided_by, person, device}));
    return n == 1;
}

StoreResult<std::int64_t> drop_stale_invite_arrivals(Db& db, std::int64_t now) {
    return exec(db,
                "UPDATE invite_arrivals SET state = 'dropped', decided_at = ?1 WHERE state = "
                "'waiting' AND (asked_at <= ?1 - ?2 OR invite_id IN (SELECT id FROM invites WHERE "
                "revoked_at IS NOT NULL OR used_at IS NOT NULL OR expires_at <= ?1))",
                {now, kArrivalWaitMs});
}

}  // namespace vz::store

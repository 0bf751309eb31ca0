#include "vz-store/listeners.h"

#include <fmt/format.h>

#include <limits>

#include "vz-store/people.h"
#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {

StoreError refused(std::string_view pattern, auto&&... args) {
    return StoreError::refused(fmt::format(fmt::runtime(pattern), args...));
}

// A live device of kind window or shared.
StoreResult<bool> is_pick_device(Db& db, std::int64_t device_id) {
    VZ_STORE_TRY(device, read_device_row(db, device_id));
    return device && device->live() &&
           (device->kind == DeviceKind::Window || device->kind == DeviceKind::Shared);
}

StoreResult<void> check_present(Db& db, std::int64_t user_id) {
    VZ_STORE_TRY(user, read_user_row(db, user_id));
    if (!user || !user->present()) return std::unexpected(refused(kNoUser, user_id));
    return {};
}

}  // namespace

SqlResult<PickListRow> pick_list_from_row(const Row& row) {
    PickListRow r;
    Fields cols(row);
    cols.take(r.device_id, sql_column_i64)
        .take(r.user_id, sql_column_i64)
        .take(r.added_by_device, sql_column_opt_i64)
        .take(r.added_at, sql_column_i64);
    return finish(cols, std::move(r));
}

SqlResult<ListenerRow> listener_from_row(const Row& row) {
    ListenerRow r;
    Fields cols(row);
    cols.take(r.device_id, sql_column_i64)
        .take(r.user_id, sql_column_i64)
        .take(r.at, sql_column_i64)
        .take(r.last, sql_column_i64)
        .take(r.pin_epoch, sql_column_opt_i64);
    return finish(cols, std::move(r));
}

SqlResult<RememberedKeyRow> remembered_key_from_row(const Row& row) {
    RememberedKeyRow r;
    Fields cols(row);
    cols.take(r.key, sql_column_text)
        .take(r.by_user, sql_column_i64)
        .take(r.by_level, sql_column_text)
        .take(r.at, sql_column_i64);
    return finish(cols, std::move(r));
}

SqlResult<NoticeRow> notice_from_row(const Row& row) {
    NoticeRow r;
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.for_user, sql_column_i64)
        .take(r.kind, sql_column_text)
        .take(r.body, sql_column_text)
        .take(r.made_at, sql_column_i64)
        .take(r.seen_at, sql_column_opt_i64);
    return finish(cols, std::move(r));
}

// ---- Listeners ----

StoreResult<void> choose_listener(Db& db, std::int64_t device_id, std::int64_t user_id,
                                  std::int64_t at, std::optional<std::int64_t> pin_epoch) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        VZ_STORE_TRY(ok, is_pick_device(db, device_id));
        if (!ok) return std::unexpected(refused(kNoDeviceToPickOn, device_id));
        VZ_STORE_CHECK(check_present(db, user_id));
        return effect(exec(db,
                           "INSERT INTO listeners (device_id, user_id, at, last, pin_epoch) "
                           "VALUES (?1, ?2, ?3, ?3, ?4) ON CONFLICT (device_id) DO UPDATE SET "
                           "user_id = excluded.user_id, at = excluded.at, last = excluded.last, "
                           "pin_epoch = excluded.pin_epoch",
                           {device_id, user_id, at, pin_epoch}));
    });
}

StoreResult<std::optional<ListenerRow>> read_listener(Db& db, std::int64_t device_id) {
    return opt_row(db,
                   "SELECT device_id, user_id, at, last, pin_epoch FROM listeners WHERE device_id "
                   "= ?1",
                   {device_id}, listener_from_row);
}

StoreResult<void> clear_listener(Db& db, std::int64_t device_id) {
    return effect(exec(db, "DELETE FROM listeners WHERE device_id = ?1", {device_id}));
}

StoreResult<void> touch_listener(Db& db, std::int64_t device_id, std::int64_t time) {
    return effect(exec(db, "UPDATE listeners SET last = max(last, ?2) WHERE device_id = ?1",
                       {device_id, time}));
}

StoreResult<std::vector<std::int64_t>> list_listener_devices(Db& db, std::int64_t user_id) {
    return all_rows(db, "SELECT device_id FROM listeners WHERE user_id = ?1 ORDER BY device_id",
                    {user_id}, first_i64);
}

// ---- Pick lists ----

StoreResult<bool> add_to_pick_list(Db& db, std::int64_t device_id, std::int64_t user_id,
                                   std::optional<std::int64_t> added_by_device,
                                   std::int64_t added_at) {
    return vz_atomic(db, [&]() -> StoreResult<bool> {
        VZ_STORE_TRY(ok, is_pick_device(db, device_id));
        if (!ok) return std::unexpected(refused(kNoSharedDeviceToList, device_id));
        VZ_STORE_CHECK(check_present(db, user_id));
        VZ_STORE_TRY(n, exec(db,
                             "INSERT INTO pick_list (device_id, user_id, added_by_device, "
                             "added_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING",
                             {device_id, user_id, added_by_device, added_at}));
        return n == 1;
    });
}

StoreResult<bool> remove_from_pick_list(Db& db, std::int64_t device_id, std::int64_t user_id) {
    return vz_atomic(db, [&]() -> StoreResult<bool> {
        VZ_STORE_CHECK(exec(db, "DELETE FROM listeners WHERE device_id = ?1 AND user_id = ?2",
                            {device_id, user_id}));
        VZ_STORE_TRY(n, exec(db, "DELETE FROM pick_list WHERE device_id = ?1 AND user_id = ?2",
                             {device_id, user_id}));
        return n > 0;
    });
}

StoreResult<std::vector<std::int64_t>> list_pick_list(Db& db, std::int64_t device_id) {
    return all_rows(db,
                    "SELECT user_id FROM pick_list WHERE device_id = ?1 ORDER BY added_at, user_id",
                    {device_id}, first_i64);
}

// ---- Remembered keys ----

StoreResult<bool> remember_key(Db& db, std::string_view key_text, std::int64_t user_id,
                               std::string_view level, std::int64_t at) {
    const std::string key = ascii_lowercase(key_text);
    if (!is_lower_hex64(key))
        return std::unexpected(StoreError::refused("that is not a device key"));
    if (!parse_person_level(level)) {
        return std::unexpected(StoreError::refused(std::string(kLevelWord)));
    }
    return vz_atomic(db, [&]() -> StoreResult<bool> {
        VZ_STORE_CHECK(check_present(db, user_id));
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        const std::int64_t cutoff =
            at < kMin + kRememberedKeyKeptMs ? kMin : at - kRememberedKeyKeptMs;
        VZ_STORE_CHECK(exec(db, "DELETE FROM remembered_keys WHERE at <= ?1", {cutoff}));
        VZ_STORE_TRY(known, one_row(db,
                                    "SELECT EXISTS (SELECT 1 FROM remembered_keys WHERE key = ?1 "
                                    "AND by_user = ?2)",
                                    {key, user_id}, first_bool));
        if (!known) {
            VZ_STORE_TRY(count,
                         one_row(db, "SELECT count(*) FROM remembered_keys WHERE by_user = ?1",
                                 {user_id}, first_i64));
            if (count >= kRememberedKeysPerPerson) {
                return std::unexpected(StoreError::refused(std::string(kTooManyRemembered)));
            }
        }
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO remembered_keys (key, by_user, by_level, at) VALUES (?1, "
                            "?2, ?3, ?4) ON CONFLICT (key, by_user) DO UPDATE SET by_level = "
                            "excluded.by_level, at = excluded.at",
                            {key, user_id, level, at}));
        return true;
    });
}

// ---- Notices ----

StoreResult<std::int64_t> add_notice(Db& db, std::int64_t user_id, std::string_view kind,
                                     std::string_view body, std::int64_t made_at) {
    return vz_atomic(db, [&]() -> StoreResult<std::int64_t> {
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO notices (for_user, kind, body, made_at) VALUES (?1, ?2, "
                            "?3, ?4)",
                            {user_id, kind, body, made_at}));
        const std::int64_t id = last_insert_id(db);
        VZ_STORE_CHECK(exec(db,
                            "DELETE FROM notices WHERE for_user = ?1 AND id NOT IN (SELECT id FROM "
                            "notices WHERE for_user = ?1 ORDER BY id DESC LIMIT ?2)",
                            {user_id, static_cast<std::int64_t>(kNoticesKept)}));
        return id;
    });
}

StoreResult<std::vector<NoticeRow>> list_notices(Db& db, std::int64_t user_id) {
    return all_rows(db,
                    "SELECT id, for_user, kind, body, made_at, seen_at FROM notices WHERE for_user "
                    "= ?1 ORDER BY id DESC",
                    {user_id}, notice_from_row);
}

StoreResult<std::int64_t> mark_notices_seen(Db& db, std::int64_t user_id,
                                            const std::vector<std::int64_t>& ids,
                                            std::int64_t now) {
    std::int64_t changed = 0;
    for (std::int64_t id : ids) {
        VZ_STORE_TRY(n, exec(db,
                             "UPDATE notices SET seen_at = ?3 WHERE id = ?1 AND for_user = ?2 AND "
                             "seen_at IS NULL",
                             {id, user_id, now}));
        changed += n;
    }
    return changed;
}

}  // namespace vz::store

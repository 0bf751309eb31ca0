#include "vz-store/asks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vz-store/rows.h"

namespace vz::store {

using namespace rows;

namespace {
constexpr std::string_view kAskColumns =
    "SELECT id, device_id, what, detail, asked_at, state, decided_by, decided_at, decided_how "
    "FROM device_asks ";
constexpr std::array<std::string_view, 7> kAskWords{
    "lock", "unlock", "add_library", "remove_library", "clean_on", "clean_off", "reset"};
}  // namespace

SqlResult<DeviceAskRow> device_ask_from_row(const Row& row) {
    DeviceAskRow r;
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.device_id, sql_column_i64)
        .take(r.what, sql_column_text)
        .take(r.detail, sql_column_text)
        .take(r.asked_at, sql_column_i64)
        .take(r.state, sql_column_text)
        .take(r.decided_by, sql_column_opt_i64)
        .take(r.decided_at, sql_column_opt_i64)
        .take(r.decided_how, sql_column_opt_text);
    return finish(cols, std::move(r));
}

StoreResult<AddedAsk> add_device_ask(Db& db, std::int64_t device_id, std::string_view what,
                                     std::string_view detail_text, std::int64_t now) {
    if (std::find(kAskWords.begin(), kAskWords.end(), what) == kAskWords.end()) {
        return std::unexpected(
            StoreError::refused(fmt::format(fmt::runtime(kNotAnAsk), quoted_word(what))));
    }
    const std::string detail(first_chars(trim_text(detail_text), kAskDetailChars));
    return vz_atomic(db, [&]() -> StoreResult<AddedAsk> {
        VZ_STORE_CHECK(expire_device_asks(db, now));
        VZ_STORE_TRY(same, opt_row(db,
                                   "SELECT id FROM device_asks WHERE device_id = ?1 AND what = ?2 "
                                   "AND detail = ?3 AND state = 'waiting' ORDER BY id LIMIT 1",
                                   {device_id, what, detail}, first_i64));
        if (same) return AddedAsk{*same, false};
        VZ_STORE_TRY(waiting, one_row(db,
                                      "SELECT count(*) FROM device_asks WHERE device_id = ?1 AND "
                                      "state = 'waiting'",
                                      {device_id}, first_i64));
        if (waiting >= kWaitingAsksPerDevice) {
            return std::unexpected(StoreError::refused(
                fmt::format(fmt::runtime(kTooManyAsks), kWaitingAsksPerDevice)));
        }
        VZ_STORE_CHECK(exec(db,
                            "INSERT INTO device_asks (device_id, what, detail, asked_at) VALUES "
                            "(?1, ?2, ?3, ?4)",
                            {device_id, what, detail, now}));
        return AddedAsk{last_insert_id(db), true};
    });
}

StoreResult<std::optional<DeviceAskRow>> read_device_ask_row(Db& db, std::int64_t id) {
    return opt_row(db, std::string(kAskColumns) + "WHERE id = ?1", {id}, device_ask_from_row);
}

StoreResult<std::vector<DeviceAskRow>> list_waiting_device_asks(Db& db, std::int64_t now) {
    return all_rows(db,
                    std::string(kAskColumns) +
                        "WHERE state = 'waiting' AND asked_at > ?1 - ?2 AND device_id IN (SELECT "
                        "id FROM devices WHERE removed_at IS NULL) ORDER BY id",
                    {now, kDeviceAskLifeMs}, device_ask_from_row);
}

StoreResult<bool> decide_device_ask(Db& db, std::int64_t id, std::string_view state,
                                    std::int64_t decided_by, std::string_view decided_how,
                                    std::int64_t decided_at) {
    VZ_STORE_TRY(n, exec(db,
                         "UPDATE device_asks SET state = ?2, decided_by = ?3, decided_how = ?4, "
                         "decided_at = ?5 WHERE id = ?1 AND state = 'waiting'",
                         {id, state, decided_by, decided_how, decided_at}));
    return n == 1;
}

StoreResult<bool> use_allowed_device_ask(Db& db, std::int64_t id) {
    VZ_STORE_TRY(
        n, exec(db, "UPDATE device_asks SET state = 'used' WHERE id = ?1 AND state = 'allowed'",
                {id}));
    return n == 1;
}

StoreResult<std::int64_t> expire_device_asks(Db& db, std::int64_t now) {
    return exec(db,
                "UPDATE device_asks SET state = 'refused', decided_how = 'expired', decided_at = "
                "?1 WHERE state = 'waiting' AND asked_at <= ?1 - ?2",
                {now, kDeviceAskLifeMs});
}

StoreResult<void> set_device_locked(Db& db, std::int64_t device_id, bool locked) {
    VZ_STORE_CHECK(exec(db,
                        "UPDATE devices SET locked = ?2, locked_heard = 0 WHERE id = ?1 AND kind = "
                        "'personal'",
                        {device_id, locked}));
    if (!locked) {
        VZ_STORE_CHECK(exec(db, "UPDATE devices SET clean_here = 0 WHERE id = ?1", {device_id}));
    }
    return {};
}

StoreResult<void> set_clean_here(Db& db, std::int64_t device_id, bool on) {
    return effect(exec(db, "UPDATE devices SET clean_here = ?2 WHERE id = ?1 AND kind = 'personal'",
                       {device_id, on}));
}

StoreResult<std::int64_t> read_locked_heard(Db& db, std::int64_t device_id) {
    VZ_STORE_TRY(
        v, opt_row(db, "SELECT locked_heard FROM devices WHERE id = ?1", {device_id}, first_i64));
    return v.value_or(0);
}

StoreResult<void> set_locked_heard(Db& db, std::int64_t device_id, std::int64_t value) {
    VZ_STORE_CHECK(
        exec(db, "UPDATE devices SET locked_heard = ?2 WHERE id = ?1", {device_id, value}));
    return {};
}

}  // namespace vz::store

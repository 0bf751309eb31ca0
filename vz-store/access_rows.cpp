#include "vz-store/access_rows.h"

#include <fmt/format.h>

#include "vz-store/rows.h"

namespace vz::store {

StoreResult<AccessRows> load_access_list(Db& db) {
    return vz_atomic(db, [&]() -> StoreResult<AccessRows> {
        AccessRows a;
        VZ_STORE_TRY(
            fields,
            rows::all_rows(db, fmt::format("SELECT {} FROM devices ORDER BY id", kDeviceColumns),
                           {}, read_device_row_fields));
        for (auto& f : fields) {
            VZ_STORE_TRY(d, device_from_fields(std::move(f)));
            a.devices.push_back(std::move(d));
        }
        VZ_STORE_TRY(picks, rows::all_rows(db,
                                           "SELECT device_id, user_id, added_by_device, added_at "
                                           "FROM pick_list ORDER BY device_id, user_id",
                                           {}, pick_list_from_row));
        a.pick_list = std::move(picks);
        VZ_STORE_TRY(listeners, rows::all_rows(db,
                                               "SELECT device_id, user_id, at, last, pin_epoch "
                                               "FROM listeners ORDER BY device_id",
                                               {}, listener_from_row));
        a.listeners = std::move(listeners);
        VZ_STORE_TRY(keys, rows::all_rows(db,
                                          "SELECT key, by_user, by_level, at FROM "
                                          "remembered_keys ORDER BY at, key, by_user",
                                          {}, remembered_key_from_row));
        a.remembered_keys = std::move(keys);
        VZ_STORE_TRY(passwords, list_app_password_rows(db));
        a.app_passwords = std::move(passwords);
        VZ_STORE_TRY(everything, find_everything_view_id(db));
        a.everything_view = everything;
        VZ_STORE_TRY(users, list_user_rows(db));
        a.users = std::move(users);
        VZ_STORE_TRY(grants, list_live_grants(db));
        a.grants = std::move(grants);
        // The mark is a library setting; read here through the cache like
        // every other statement of this per-call read.
        auto restored = optional_row(query_one(db, "SELECT 1 FROM settings WHERE key = ?1",
                                               {kRestoredAtKey}, first_i64, Prepare::Cached));
        if (!restored) return std::unexpected(StoreError(std::move(restored.error())));
        a.restored = restored->has_value();
        return a;
    });
}

}  // namespace vz::store

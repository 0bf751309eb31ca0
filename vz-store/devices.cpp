#include "vz-store/devices.h"

#include <fmt/format.h>

#include <algorithm>

#include "vz-core/codes.h"
#include "vz-store/rows.h"
#include "vz-store/uids.h"

namespace vz::store {

using namespace rows;

namespace {

StoreError refused(std::string_view pattern, auto&&... args) {
    return StoreError::refused(fmt::format(fmt::runtime(pattern), args...));
}
StoreError refused_text(std::string_view text) {
    return StoreError::refused(std::string(text));
}

SqlResult<AddedDeviceRow> added_from_row(const Row& row) {
    AddedDeviceRow r;
    Fields cols(row);
    cols.take(r.id, sql_column_i64)
        .take(r.label, sql_column_text)
        .take(r.created_at, sql_column_i64)
        .take(r.added_by_device, sql_column_opt_i64);
    return finish(cols, std::move(r));
}

SqlResult<std::optional<Bytes>> read_opt_blob(const Row& row) {
    return sql_column_opt_blob(row, 0);
}

StoreResult<std::optional<DeviceRow>> live_device_with_key(Db& db, const std::string& key) {
    auto fields = opt_row(
        db,
        fmt::format("SELECT {} FROM devices WHERE key = ?1 AND removed_at IS NULL", kDeviceColumns),
        {key}, read_device_row_fields);
    if (!fields) return std::unexpected(std::move(fields.error()));
    if (!*fields) return std::optional<DeviceRow>();
    VZ_STORE_TRY(d, device_from_fields(std::move(**fields)));
    return std::optional<DeviceRow>(std::move(d));
}

}  // namespace

NewDevice new_device_spec(std::int64_t user_id, std::string_view key, std::string_view label,
                          std::int64_t created_at) {
    NewDevice d;
    d.user_id = user_id;
    d.kind = DeviceKind::Personal;
    d.key = std::string(key);
    d.label = std::string(label);
    d.created_at = created_at;
    return d;
}

NewDevice shared_device_spec(const std::optional<std::string>& key,
                             const std::optional<std::string>& login_hash, std::string_view label,
                             std::int64_t created_at) {
    NewDevice d;
    d.kind = DeviceKind::Shared;
    d.key = key;
    d.login_hash = login_hash;
    d.label = std::string(label);
    d.created_at = created_at;
    return d;
}

bool is_songs_limit_word(std::string_view w) {
    return w == "play" || w == "clean" || w == "hide";
}

FollowValue new_follow_value() {
    FollowValue v;
    core::fill_random_bytes(v);
    return v;
}

StoreResult<std::optional<DeviceRow>> find_device_by_key(Db& db, std::string_view key) {
    return live_device_with_key(db, ascii_lowercase(key));
}

StoreResult<DeviceRow> insert_device(Db& db, const NewDevice& wanted) {
    std::optional<std::string> key;
    if (wanted.key) {
        key = ascii_lowercase(*wanted.key);
        if (!is_lower_hex64(*key)) return std::unexpected(refused_text(kNotADeviceKey));
    }
    return vz_atomic(db, [&]() -> StoreResult<DeviceRow> {
        std::optional<std::int64_t> person;
        std::optional<std::string> songs;
        std::string label;
        const bool blank = trim_text(wanted.label).empty();
        switch (wanted.kind) {
            case DeviceKind::Window:
            case DeviceKind::Page:
                return std::unexpected(refused_text(kOwnComputerNotAdded));
            case DeviceKind::Shared: {
                if (wanted.user_id) return std::unexpected(refused_text(kSharedHasNoPerson));
                if (!key && !wanted.login_hash) {
                    return std::unexpected(refused_text(kSharedNeedsKeyOrLogin));
                }
                songs = wanted.songs.value_or("play");
                if (!is_songs_limit_word(*songs)) {
                    return std::unexpected(refused(kSongsLimitWord, *songs));
                }
                if (blank) {
                    label = kSharedDeviceLabel;
                } else {
                    VZ_STORE_TRY(checked, check_name(kDeviceNoun, wanted.label));
                    label = std::move(checked);
                }
                break;
            }
            case DeviceKind::Personal: {
                if (!wanted.user_id) return std::unexpected(refused_text(kPersonalNeedsPerson));
                VZ_STORE_TRY(user, read_user_row(db, *wanted.user_id));
                if (!user || !user->present()) {
                    return std::unexpected(refused(kNoUser, *wanted.user_id));
                }
                if (!key) return std::unexpected(refused_text(kPersonalNeedsKey));
                if (blank) {
                    label = fmt::format(fmt::runtime(kPersonsDeviceLabel), user->name);
                } else {
                    VZ_STORE_TRY(checked, check_name(kDeviceNoun, wanted.label));
                    label = std::move(checked);
                }
                person = user->id;
                break;
            }
        }
        if (key) {
            VZ_STORE_TRY(existing, live_device_with_key(db, *key));
            if (existing) return std::unexpected(refused_text(kDeviceAlreadyIn));
        }
        std::string uid;
        if (wanted.uid) {
            uid = *wanted.uid;
        } else {
            VZ_STORE_TRY(made, random_hex(db, 8));
            uid = std::move(made);
        }
        std::optional<Bytes> follow;
        if (wanted.kind == DeviceKind::Personal) {
            const FollowValue v = new_follow_value();
            follow = Bytes(v.begin(), v.end());
        }
        VZ_STORE_CHECK(
            exec(db,
                 "INSERT INTO devices (uid, user_id, kind, key, label, login_hash, "
                 "songs, added_by_device, created_at, follow) VALUES (?1, ?2, ?3, ?4, "
                 "?5, ?6, ?7, ?8, ?9, ?10)",
                 {uid, person, device_kind_word(wanted.kind), key, label, wanted.login_hash, songs,
                  wanted.added_by_device, wanted.created_at, follow}));
        VZ_STORE_TRY(row, read_device_row(db, last_insert_id(db)));
        if (!row) return std::unexpected(StoreError::corrupt(std::string(kDeviceJustAddedGone)));
        return std::move(*row);
    });
}

StoreResult<std::vector<AddedDeviceRow>> list_devices_added_by(Db& db, std::int64_t device_id) {
    std::vector<std::int64_t> stack{device_id};
    std::vector<AddedDeviceRow> out;
    while (!stack.empty()) {
        const std::int64_t at = stack.back();
        stack.pop_back();
        VZ_STORE_TRY(rows, all_rows(db,
                                    "SELECT id, label, created_at, added_by_device FROM devices "
                                    "WHERE added_by_device = ?1 AND removed_at IS NULL ORDER BY "
                                    "created_at, id",
                                    {at}, added_from_row));
        for (auto& r : rows) {
            if (r.id == device_id) continue;
            if (std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.id == r.id; })) {
                continue;
            }
            if (out.size() >= kMaxDevicesAddedBy) continue;
            stack.push_back(r.id);
            out.push_back(std::move(r));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
    });
    return out;
}

StoreResult<void> rename_device(Db& db, std::int64_t id, std::string_view label) {
    VZ_STORE_TRY(checked, check_name(kDeviceNoun, label));
    std::int64_t changed = 0;
    if (id >= kAppPasswordIdBase) {
        VZ_STORE_TRY(n, exec(db, "UPDATE app_passwords SET label = ?2 WHERE id = ?1",
                             {id - kAppPasswordIdBase, checked}));
        changed = n;
    } else {
        VZ_STORE_TRY(n, exec(db, "UPDATE devices SET label = ?2 WHERE id = ?1", {id, checked}));
        changed = n;
    }
    if (changed == 0) return std::unexpected(refused(kNoDevice, id));
    return {};
}

StoreResult<std::vector<std::int64_t>> remove_device(Db& db, std::int64_t id, bool lost,
                                                     std::int64_t now) {
    return vz_atomic(db, [&]() -> StoreResult<std::vector<std::int64_t>> {
        if (id >= kAppPasswordIdBase) {
            const std::int64_t pw = id - kAppPasswordIdBase;
            VZ_STORE_TRY(row, read_app_password(db, pw));
            if (!row) return std::unexpected(refused(kNoAppPassword, pw));
            if (row->revoked_at) return std::vector<std::int64_t>();
            VZ_STORE_CHECK(exec(db,
                                "UPDATE app_passwords SET revoked_at = ?2 WHERE id = ?1 AND "
                                "revoked_at IS NULL",
                                {pw, now}));
            VZ_STORE_CHECK(exec(db, "UPDATE users SET removal_no = removal_no + 1 WHERE id = ?1",
                                {row->user_id}));
            return std::vector<std::int64_t>{id};
        }
        VZ_STORE_TRY(device, read_device_row(db, id));
        if (!device) return std::unexpected(refused(kNoDevice, id));
        if (device->kind == DeviceKind::Window) {
            return std::unexpected(refused_text(kOwnComputerNotRemoved));
        }
        if (device->removed_at) {
            if (lost && !device->removed_lost) {
                VZ_STORE_CHECK(exec(db, "UPDATE devices SET removed_lost = 1 WHERE id = ?1", {id}));
                return std::vector<std::int64_t>{id};
            }
            return std::vector<std::int64_t>();
        }
        VZ_STORE_CHECK(exec(db,
                            "UPDATE devices SET removed_at = ?2, removed_lost = ?3 WHERE id = ?1",
                            {id, now, lost}));
        VZ_STORE_CHECK(exec(db, "DELETE FROM listeners WHERE device_id = ?1", {id}));
        VZ_STORE_CHECK(exec(db, "DELETE FROM pick_list WHERE device_id = ?1", {id}));
        if (device->user_id) {
            VZ_STORE_CHECK(exec(db, "UPDATE users SET removal_no = removal_no + 1 WHERE id = ?1",
                                {*device->user_id}));
        }
        return std::vector<std::int64_t>{id};
    });
}

StoreResult<void> restore_lost_device(Db& db, std::int64_t id) {
    return vz_atomic(db, [&]() -> StoreResult<void> {
        VZ_STORE_TRY(device, read_device_row(db, id));
        if (!device) return std::unexpected(refused(kNoDevice, id));
        if (!device->removed_at || !device->removed_lost) {
            return std::unexpected(refused_text(kNotMarkedLost));
        }
        if (device->key) {
            VZ_STORE_TRY(other, live_device_with_key(db, *device->key));
            if (other) return std::unexpected(refused_text(kDeviceAlreadyIn));
        }
        if (device->user_id) {
            VZ_STORE_TRY(user, read_user_row(db, *device->user_id));
            if (!user || !user->present()) return std::unexpected(refused_text(kDevicePersonGone));
        }
        VZ_STORE_CHECK(
            exec(db, "UPDATE devices SET removed_at = NULL, removed_lost = 0 WHERE id = ?1", {id}));
        return {};
    });
}

StoreResult<void> set_shared_songs(Db& db, std::int64_t id, std::string_view songs) {
    if (!is_songs_limit_word(songs)) return std::unexpected(refused(kSongsLimitWord, songs));
    VZ_STORE_TRY(n, exec(db, "UPDATE devices SET songs = ?2 WHERE id = ?1 AND kind = 'shared'",
                         {id, songs}));
    if (n == 0) return std::unexpected(refused(kNoSharedDevice, id));
    return {};
}

StoreResult<std::optional<FollowValue>> read_device_follow(Db& db, std::int64_t id) {
    VZ_STORE_TRY(value,
                 opt_row(db, "SELECT follow FROM devices WHERE id = ?1", {id}, read_opt_blob));
    if (!value || !*value || (*value)->size() != 32) return std::optional<FollowValue>();
    FollowValue out;
    std::copy((*value)->begin(), (*value)->end(), out.begin());
    return std::optional<FollowValue>(out);
}

StoreResult<std::optional<FollowValue>> give_device_follow(Db& db, std::int64_t id) {
    const FollowValue v = new_follow_value();
    VZ_STORE_CHECK(exec(db,
                        "UPDATE devices SET follow = ?2 WHERE id = ?1 AND kind = 'personal' AND "
                        "follow IS NULL",
                        {id, Bytes(v.begin(), v.end())}));
    return read_device_follow(db, id);
}

}  // namespace vz::store

#include "vz-store/settings.h"

#include <utility>

namespace vz::store {

namespace {

thread_local std::optional<std::int64_t> t_asking_device;

// The device a device key refers to.
StoreResult<std::int64_t> device_for_key(Db& db) {
    if (auto device = asking_device()) return *device;
    return find_window_device_id(db);
}

}  // namespace

bool is_device_key(std::string_view key) {
    if (key.size() > 6 && key.substr(0, 7) == "window.") return true;
    switch (key.size()) {
        case 14:
            return key == "device.profile" || key == "playback.mpris";
        case 16:
            return key == "playback.latency";
        case 17:
            return key == "playback.leveling";
        case 21:
            return key == "playback.idle_close_s";
        case 24:
            return key == "playback.leveling.target";
        default:
            return false;
    }
}

std::optional<std::int64_t> asking_device() {
    return t_asking_device;
}

void set_asking_device(std::optional<std::int64_t> device) {
    t_asking_device = device;
}

void restore_asking_device(std::optional<std::int64_t> saved) {
    t_asking_device = saved;
}

AskingDeviceScope::AskingDeviceScope(std::optional<std::int64_t> device)
    : saved_(std::exchange(t_asking_device, device)) {}

AskingDeviceScope::~AskingDeviceScope() {
    restore_asking_device(saved_);
}

StoreResult<std::int64_t> find_window_device_id(Db& db) {
    auto id = query_one(db, "SELECT id FROM devices WHERE kind = 'window'", {}, first_i64);
    if (id) return *id;
    if (id.error().is_no_rows()) {
        return std::unexpected(StoreError::refused(std::string(kNoDeviceOfItsOwn)));
    }
    return std::unexpected(StoreError(std::move(id.error())));
}

StoreResult<std::optional<std::string>> Db::setting(std::string_view key) {
    SqlResult<std::optional<std::string>> value;
    if (!is_device_key(key)) {
        value = optional_row(query_one(*this, "SELECT value FROM settings WHERE key = ?1", {key},
                                       first_text, Prepare::Cached));
    } else {
        auto device = device_for_key(*this);
        if (!device) return std::unexpected(std::move(device.error()));
        value = optional_row(
            query_one(*this, "SELECT value FROM device_settings WHERE device_id = ?1 AND key = ?2",
                      {*device, key}, first_text, Prepare::Cached));
    }
    if (!value) return std::unexpected(StoreError(std::move(value.error())));
    return *value;
}

StoreResult<void> write_setting(Db& db, std::string_view key, std::string_view value) {
    SqlResult<std::int64_t> written;
    if (!is_device_key(key)) {
        written = execute_statement(db,
                                    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                    "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                    {key, value});
    } else {
        auto device = device_for_key(db);
        if (!device) return std::unexpected(std::move(device.error()));
        written = execute_statement(
            db,
            "INSERT INTO device_settings (device_id, key, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT DO UPDATE SET value = excluded.value",
            {*device, key, value});
    }
    if (!written) return std::unexpected(StoreError(std::move(written.error())));
    return {};
}

StoreResult<bool> delete_setting(Db& db, std::string_view key) {
    SqlResult<std::int64_t> deleted;
    if (!is_device_key(key)) {
        deleted = execute_statement(db, "DELETE FROM settings WHERE key = ?1", {key});
    } else {
        auto device = device_for_key(db);
        if (!device) return std::unexpected(std::move(device.error()));
        deleted = execute_statement(
            db, "DELETE FROM device_settings WHERE device_id = ?1 AND key = ?2", {*device, key});
    }
    if (!deleted) return std::unexpected(StoreError(std::move(deleted.error())));
    return *deleted != 0;
}

}  // namespace vz::store

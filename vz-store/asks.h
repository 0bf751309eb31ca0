#pragma once
// The asks of locked devices and the lock itself: a locked personal device
// asks before it changes its own settings, an administrator allows or
// refuses, asks lapse after 24 hours, and an allowed ask is used once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::int64_t kDeviceAskLifeMs = 86'400'000;
inline constexpr std::int64_t kWaitingAsksPerDevice = 5;
inline constexpr std::size_t kAskDetailChars = 120;
inline constexpr std::string_view kNotAnAsk = "{} is not something a device can ask";
inline constexpr std::string_view kTooManyAsks = "{} asks from this device are waiting already";

struct DeviceAskRow {
    std::int64_t id = 0;
    std::int64_t device_id = 0;
    std::string what;
    std::string detail;
    std::int64_t asked_at = 0;
    std::string state;
    std::optional<std::int64_t> decided_by;
    std::optional<std::int64_t> decided_at;
    std::optional<std::string> decided_how;
};

struct AddedAsk {
    std::int64_t id = 0;
    bool is_new = false;
};

SqlResult<DeviceAskRow> device_ask_from_row(const Row& row);

StoreResult<AddedAsk> add_device_ask(Db& db, std::int64_t device_id, std::string_view what,
                                     std::string_view detail, std::int64_t now);
StoreResult<std::optional<DeviceAskRow>> read_device_ask_row(Db& db, std::int64_t id);
StoreResult<std::vector<DeviceAskRow>> list_waiting_device_asks(Db& db, std::int64_t now);
StoreResult<bool> decide_device_ask(Db& db, std::int64_t id, std::string_view state,
                                    std::int64_t decided_by, std::string_view decided_how,
                                    std::int64_t decided_at);
StoreResult<bool> use_allowed_device_ask(Db& db, std::int64_t id);
StoreResult<std::int64_t> expire_device_asks(Db& db, std::int64_t now);
StoreResult<void> set_device_locked(Db& db, std::int64_t device_id, bool locked);
StoreResult<void> set_clean_here(Db& db, std::int64_t device_id, bool on);
// 0 when there is no such device.
StoreResult<std::int64_t> read_locked_heard(Db& db, std::int64_t device_id);
StoreResult<void> set_locked_heard(Db& db, std::int64_t device_id, std::int64_t value);

}  // namespace vz::store

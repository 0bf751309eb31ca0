#pragma once
// Who is picked on a shared device (listeners), who may be picked there (pick
// lists), the device keys a person asked the library to refuse (remembered
// keys) and the short notices a person is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct PickListRow {
    std::int64_t device_id = 0;
    std::int64_t user_id = 0;
    std::optional<std::int64_t> added_by_device;
    std::int64_t added_at = 0;
};

struct ListenerRow {
    std::int64_t device_id = 0;
    std::int64_t user_id = 0;
    std::int64_t at = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> pin_epoch;
};

struct RememberedKeyRow {
    std::string key;
    std::int64_t by_user = 0;
    std::string by_level;
    std::int64_t at = 0;
};

struct NoticeRow {
    std::int64_t id = 0;
    std::int64_t for_user = 0;
    std::string kind;
    std::string body;
    std::int64_t made_at = 0;
    std::optional<std::int64_t> seen_at;
};

inline constexpr std::size_t kNoticesKept = 200;
inline constexpr std::int64_t kRememberedKeysPerPerson = 32;
inline constexpr std::int64_t kRememberedKeyKeptMs = 7'776'000'000;  // 90 days

inline constexpr std::string_view kNoDeviceToPickOn = "no device {} to pick on";
inline constexpr std::string_view kNoSharedDeviceToList =
    "no shared device {} (a shared device, or the library's own computer when it is shared)";
inline constexpr std::string_view kLevelWord = "a level is owner, administrator or listener";
inline constexpr std::string_view kTooManyRemembered =
    "too many removed devices are remembered for that person";

SqlResult<PickListRow> pick_list_from_row(const Row& row);
SqlResult<ListenerRow> listener_from_row(const Row& row);
SqlResult<RememberedKeyRow> remembered_key_from_row(const Row& row);
SqlResult<NoticeRow> notice_from_row(const Row& row);

StoreResult<void> choose_listener(Db& db, std::int64_t device_id, std::int64_t user_id,
                                  std::int64_t at, std::optional<std::int64_t> pin_epoch);
StoreResult<std::optional<ListenerRow>> read_listener(Db& db, std::int64_t device_id);
StoreResult<void> clear_listener(Db& db, std::int64_t device_id);
StoreResult<void> touch_listener(Db& db, std::int64_t device_id, std::int64_t time);
StoreResult<std::vector<std::int64_t>> list_listener_devices(Db& db, std::int64_t user_id);

StoreResult<bool> add_to_pick_list(Db& db, std::int64_t device_id, std::int64_t user_id,
                                   std::optional<std::int64_t> added_by_device,
                                   std::int64_t added_at);
StoreResult<bool> remove_from_pick_list(Db& db, std::int64_t device_id, std::int64_t user_id);
StoreResult<std::vector<std::int64_t>> list_pick_list(Db& db, std::int64_t device_id);

StoreResult<bool> remember_key(Db& db, std::string_view key, std::int64_t user_id,
                               std::string_view level, std::int64_t at);

StoreResult<std::int64_t> add_notice(Db& db, std::int64_t user_id, std::string_view kind,
                                     std::string_view body, std::int64_t made_at);
StoreResult<std::vector<NoticeRow>> list_notices(Db& db, std::int64_t user_id);
StoreResult<std::int64_t> mark_notices_seen(Db& db, std::int64_t user_id,
                                            const std::vector<std::int64_t>& ids, std::int64_t now);

}  // namespace vz::store

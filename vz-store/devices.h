#pragma once
// Adding, finding, renaming, taking out and putting back the devices of a
// library, with the app passwords listed beside them (ids from 2^40 up), a
// personal device's Follow value and the tree of devices one device added.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/people.h"

namespace vz::store {

inline constexpr std::string_view kNotADeviceKey = "that is not a device key";
inline constexpr std::string_view kOwnComputerNotAdded =
    "the library’s own computer and its page are not added";
inline constexpr std::string_view kSharedHasNoPerson = "a shared device has no person of its own";
inline constexpr std::string_view kSharedNeedsKeyOrLogin = "a shared device needs a key or a login";
inline constexpr std::string_view kSongsLimitWord = "a songs limit is play, clean or hide, not {}";
inline constexpr std::string_view kPersonalNeedsPerson = "a personal device needs its person";
inline constexpr std::string_view kPersonalNeedsKey = "a personal device needs its key";
inline constexpr std::string_view kDeviceAlreadyIn = "This device is already in this library.";
inline constexpr std::string_view kDeviceJustAddedGone = "a device just added is gone";
inline constexpr std::string_view kNoDevice = "no device {}";
inline constexpr std::string_view kOwnComputerNotRemoved =
    "the library’s own computer cannot be removed";
inline constexpr std::string_view kNoAppPassword = "no app password {}";
inline constexpr std::string_view kNotMarkedLost = "that device was not marked lost";
inline constexpr std::string_view kDevicePersonGone =
    "that device’s person is no longer in this library";
inline constexpr std::string_view kNoSharedDevice = "no shared device {}";
inline constexpr std::string_view kDeviceNoun = "a device";
inline constexpr std::string_view kSharedDeviceLabel = "Shared device";
inline constexpr std::string_view kPersonsDeviceLabel = "{}’s device";
inline constexpr std::size_t kMaxDevicesAddedBy = 64;

// What insert_device is given.
struct NewDevice {
    std::optional<std::string> uid;
    std::optional<std::int64_t> user_id;
    DeviceKind kind = DeviceKind::Personal;
    std::optional<std::string> key;
    std::string label;
    std::optional<std::string> login_hash;
    std::optional<std::string> songs;
    std::optional<std::int64_t> added_by_device;
    std::int64_t created_at = 0;
};

NewDevice new_device_spec(std::int64_t user_id, std::string_view key, std::string_view label,
                          std::int64_t created_at);
NewDevice shared_device_spec(const std::optional<std::string>& key,
                             const std::optional<std::string>& login_hash, std::string_view label,
                             std::int64_t created_at);
// "play", "clean" or "hide", exactly.
bool is_songs_limit_word(std::string_view word);

struct AddedDeviceRow {
    std::int64_t id = 0;
    std::string label;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> added_by_device;
};

using FollowValue = std::array<std::uint8_t, 32>;

StoreResult<DeviceRow> insert_device(Db& db, const NewDevice& wanted);
// The live device with that key (lower-cased first).
StoreResult<std::optional<DeviceRow>> find_device_by_key(Db& db, std::string_view key);
StoreResult<std::vector<AddedDeviceRow>> list_devices_added_by(Db& db, std::int64_t device_id);
// `id` from the combined list: below 2^40 a device, from 2^40 an app password.
StoreResult<void> rename_device(Db& db, std::int64_t id, std::string_view label);
StoreResult<std::vector<std::int64_t>> remove_device(Db& db, std::int64_t id, bool lost,
                                                     std::int64_t now);
StoreResult<void> restore_lost_device(Db& db, std::int64_t id);
StoreResult<void> set_shared_songs(Db& db, std::int64_t id, std::string_view songs);
StoreResult<std::optional<FollowValue>> read_device_follow(Db& db, std::int64_t id);
StoreResult<std::optional<FollowValue>> give_device_follow(Db& db, std::int64_t id);
FollowValue new_follow_value();

}  // namespace vz::store

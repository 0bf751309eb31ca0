#pragma once
// Settings: library keys in `settings`, device keys in `device_settings` of
// the device an API call is made for (the thread's asking device) or, when
// no device asks, of the library's own computer (the window device).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kNoDeviceOfItsOwn = "the library has no device of its own";

// True for every key that begins "window." and for device.profile,
// playback.mpris, playback.latency, playback.leveling, playback.idle_close_s
// and playback.leveling.target; exact bytes, case counting.
bool is_device_key(std::string_view key);

// The calling thread's asking device: empty outside API calls.
std::optional<std::int64_t> asking_device();
void set_asking_device(std::optional<std::int64_t> device);
void restore_asking_device(std::optional<std::int64_t> saved);

// Sets the thread's asking device for one call and puts the earlier value
// back when dropped.
class AskingDeviceScope {
  public:
    explicit AskingDeviceScope(std::optional<std::int64_t> device);
    ~AskingDeviceScope();
    AskingDeviceScope(const AskingDeviceScope&) = delete;
    AskingDeviceScope& operator=(const AskingDeviceScope&) = delete;

  private:
    std::optional<std::int64_t> saved_;
};

// The id of the devices row of kind 'window' (a removed one counts); the
// refusal "the library has no device of its own" when there is none.
StoreResult<std::int64_t> find_window_device_id(Db& db);

// Upserts a setting under the routing above.
StoreResult<void> write_setting(Db& db, std::string_view key, std::string_view value);
// Deletes a setting under the routing above; whether a row went.
StoreResult<bool> delete_setting(Db& db, std::string_view key);

}  // namespace vz::store

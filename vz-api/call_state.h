#pragma once
// The state every call, or the access rules behind every call, consults: the
// person chosen at this computer, the access clock, the buffered last-seen
// times of devices and last-used times of app passwords, and the slot of the
// access secrets. Each piece has a lock of its own and none is held while
// another is taken, except that the clock writes its reading under the
// secrets' lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "vz-store/secrets.h"

namespace vz::api {

class WriteConnection;

// A person chosen by PIN at this computer counts for this long after the
// choice or after the last edit-level call of this computer's app.
inline constexpr std::int64_t kPersonAtComputerMs = 300'000;
// The access clock runs at most this far ahead of the wall clock.
inline constexpr std::int64_t kClockAheadLimitMs = 86'400'000;
// The access clock is written back once it advanced this far.
inline constexpr std::int64_t kClockWriteStepMs = 60'000;
// A device's last-seen time (and an app password's last use) is written at
// most once in this span.
inline constexpr std::int64_t kLastSeenStepMs = 60'000;

struct PersonAtComputer {
    bool chosen = false;
    std::int64_t person_id = 0;
    // When the person was chosen, or of their last edit-level call since.
    std::int64_t time = 0;
    friend bool operator==(const PersonAtComputer&, const PersonAtComputer&) = default;
};

// Whether a chosen person still acts as themselves at this access clock
// reading: the clock has a reading, at most 299,999 ms passed since their
// time, and their time is at most a day after the reading.
bool person_at_computer_counts(const PersonAtComputer& person,
                               std::optional<std::int64_t> clock_reading);

class PersonAtComputerSlot {
  public:
    void set(bool chosen, std::int64_t person_id, std::int64_t time);
    PersonAtComputer get() const;
    // For calls of this computer's app to methods of level 4 to 6: a chosen
    // person is dropped once 300,000 ms or more passed since their time,
    // kept otherwise; either way their time becomes now.
    void refresh(std::int64_t now);

  private:
    mutable std::mutex mutex_;
    PersonAtComputer person_;
};

// The access secrets handle (none when they could not be opened) with the
// folder they are opened from again on need.
class SecretsSlot {
  public:
    SecretsSlot(std::shared_ptr<store::AccessSecrets> secrets,
                std::optional<std::filesystem::path> folder)
        : secrets_(std::move(secrets)), folder_(std::move(folder)) {}
    // The handle when it is open; never opens.
    std::shared_ptr<store::AccessSecrets> current() const;
    // The handle, opened now when it is not yet; the opening's error.
    store::StoreResult<std::shared_ptr<store::AccessSecrets>> open_on_need();
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<store::AccessSecrets> secrets_;
    std::optional<std::filesystem::path> folder_;
};

// A clock the access rules can trust not to run backwards: max(now, min(now
// + one day, the highest reading kept)); no reading until one was kept.
class AccessClock {
  public:
    AccessClock(std::optional<std::int64_t> kept, SecretsSlot& secrets)
        : kept_(kept), saved_(kept.value_or(0)), secrets_(secrets) {}
    std::optional<std::int64_t> reading(std::int64_t now);

  private:
    std::mutex mutex_;
    std::optional<std::int64_t> kept_;
    std::int64_t saved_;
    SecretsSlot& secrets_;
};

// Last-seen times of devices and last-used times of app passwords, noted per
// request and written to the library at most once per minute each.
class LastSeen {
  public:
    // Notes the device seen now and flushes without waiting.
    void note_device_seen(std::int64_t device_id, std::int64_t now, WriteConnection& write);
    // Notes the app password used now (the caller flushes).
    void note_app_password_used(std::int64_t app_password_id, std::int64_t now);
    // Writes the pending times in one write transaction. With force it waits
    // for the write connection; without, a busy connection leaves them
    // pending for a later flush. Failures leave them pending too.
    void flush(WriteConnection& write, bool force);

    // For tests and the access calls: what waits to be written.
    std::size_t pending_devices() const;
    std::size_t pending_app_passwords() const;

  private:
    using Times = std::unordered_map<std::int64_t, std::int64_t>;
    mutable std::mutex pending_devices_mutex_;
    Times pending_devices_;
    mutable std::mutex pending_apps_mutex_;
    Times pending_apps_;
    std::mutex written_devices_mutex_;
    Times written_devices_;
    std::mutex written_apps_mutex_;
    Times written_apps_;
};

}  // namespace vz::api

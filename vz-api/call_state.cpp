#include "vz-api/call_state.h"

#include <limits>
#include <vector>

#include "vz-api/write_connection.h"
#include "vz-store/people.h"

namespace vz::api {

namespace {

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

}  // namespace

bool person_at_computer_counts(const PersonAtComputer& person,
                               std::optional<std::int64_t> clock_reading) {
    if (!person.chosen || !clock_reading) return false;
    if (saturating_sub(*clock_reading, person.time) > kPersonAtComputerMs - 1) return false;
    return saturating_sub(person.time, *clock_reading) <= kClockAheadLimitMs;
}

void PersonAtComputerSlot::set(bool chosen, std::int64_t person_id, std::int64_t time) {
    std::lock_guard lock(mutex_);
    person_ = PersonAtComputer{chosen, person_id, time};
}

PersonAtComputer PersonAtComputerSlot::get() const {
    std::lock_guard lock(mutex_);
    return person_;
}

void PersonAtComputerSlot::refresh(std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (!person_.chosen) return;
    if (saturating_sub(now, person_.time) >= kPersonAtComputerMs) person_.chosen = false;
    person_.time = now;
}

std::shared_ptr<store::AccessSecrets> SecretsSlot::current() const {
    std::lock_guard lock(mutex_);
    return secrets_;
}

store::StoreResult<std::shared_ptr<store::AccessSecrets>> SecretsSlot::open_on_need() {
    std::lock_guard lock(mutex_);
    if (secrets_) return secrets_;
    if (!folder_) return std::unexpected(store::StoreError::refused(""));
    auto opened = store::AccessSecrets::open(*folder_);
    if (!opened) return std::unexpected(std::move(opened.error()));
    secrets_ = *opened;
    return secrets_;
}

std::optional<std::int64_t> AccessClock::reading(std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (!kept_) return std::nullopt;
    std::int64_t reading = std::max(now, std::min(saturating_add(now, kClockAheadLimitMs), *kept_));
    if (reading > *kept_) kept_ = reading;
    if (saturating_sub(*kept_, saved_) > kClockWriteStepMs - 1) {
        if (auto secrets = secrets_.current()) {
            if (store::keep_clock_reading(*secrets, *kept_)) saved_ = *kept_;
        }
    }
    return reading;
}

void LastSeen::note_device_seen(std::int64_t device_id, std::int64_t now, WriteConnection& write) {
    {
        std::lock_guard lock(written_devices_mutex_);
        auto it = written_devices_.find(device_id);
        if (it != written_devices_.end() && it->second > saturating_sub(now, kLastSeenStepMs)) {
            return;
        }
    }
    {
        std::lock_guard lock(pending_devices_mutex_);
        pending_devices_[device_id] = now;
    }
    flush(write, false);
}

void LastSeen::note_app_password_used(std::int64_t app_password_id, std::int64_t now) {
    {
        std::lock_guard lock(written_apps_mutex_);
        auto it = written_apps_.find(app_password_id);
        if (it != written_apps_.end() && it->second > saturating_sub(now, kLastSeenStepMs)) {
            return;
        }
    }
    std::lock_guard lock(pending_apps_mutex_);
    pending_apps_[app_password_id] = now;
}

void LastSeen::flush(WriteConnection& write, bool force) {
    Times devices;
    Times apps;
    {
        std::scoped_lock lock(pending_devices_mutex_, pending_apps_mutex_);
        if (pending_devices_.empty() && pending_apps_.empty()) return;
        devices = pending_devices_;
        apps = pending_apps_;
    }
    std::optional<WriteConnection::Guard> guard;
    if (force) {
        guard.emplace(write.lock());
    } else {
        guard = write.try_lock();
        if (!guard) return;
    }
    auto written =
        store::write_transaction(guard->db(), [&](store::Db& db) -> store::StoreResult<void> {
            for (const auto& [id, at] : devices) {
                if (auto r = store::touch_device_last_seen(db, id, at); !r) return r;
            }
            for (const auto& [id, at] : apps) {
                if (auto r = store::touch_app_password(db, id, at); !r) return r;
            }
            return {};
        });
    guard.reset();
    if (!written) return;
    auto settle = [](std::mutex& pending_mutex, Times& pending, std::mutex& written_mutex,
                     Times& written_times, const Times& copied) {
        {
            std::lock_guard lock(pending_mutex);
            for (const auto& [id, at] : copied) {
                auto it = pending.find(id);
                if (it != pending.end() && it->second == at) pending.erase(it);
            }
        }
        std::lock_guard lock(written_mutex);
        for (const auto& [id, at] : copied) written_times[id] = at;
    };
    settle(pending_devices_mutex_, pending_devices_, written_devices_mutex_, written_devices_,
           devices);
    settle(pending_apps_mutex_, pending_apps_, written_apps_mutex_, written_apps_, apps);
}

std::size_t LastSeen::pending_devices() const {
    std::lock_guard lock(pending_devices_mutex_);
    return pending_devices_.size();
}

std::size_t LastSeen::pending_app_passwords() const {
    std::lock_guard lock(pending_apps_mutex_);
    return pending_apps_.size();
}

}  // namespace vz::api

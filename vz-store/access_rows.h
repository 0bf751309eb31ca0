#pragma once
// The library's access list as stored: people, devices, pick lists,
// listeners, remembered keys, app passwords, live grants and the restored
// mark, read in one consistent snapshot for the access rules.

#include <optional>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/listeners.h"
#include "vz-store/people.h"

namespace vz::store {

inline constexpr std::string_view kRestoredAtKey = "access.restored_at";

struct AccessRows {
    std::optional<std::int64_t> everything_view;
    std::vector<UserRow> users;
    std::vector<DeviceRow> devices;
    std::vector<PickListRow> pick_list;
    std::vector<ListenerRow> listeners;
    std::vector<RememberedKeyRow> remembered_keys;
    std::vector<AppPasswordRow> app_passwords;
    std::vector<GrantRow> grants;
    bool restored = false;
};

// Reads the whole list inside the savepoint vz_atomic: outside a transaction
// that is a snapshot of its own; inside one it nests.
StoreResult<AccessRows> load_access_list(Db& db);

}  // namespace vz::store

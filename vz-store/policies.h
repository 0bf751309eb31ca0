#pragma once
// The user's rules (policies): versions of a named JSON body, each approved
// on its own, revoked or removed by name. Saving a new version is save_policy
// (library_rows.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct PolicyRow {
    std::string name;
    std::uint32_t version = 0;
    std::string body;
    std::int64_t created_at = 0;
    bool approved = false;  // that exact version has a standing approval
    bool operator==(const PolicyRow&) const = default;
};

SqlResult<PolicyRow> policy_from_row(const Row& row);

// The current version of a name that is not removed, or none.
StoreResult<std::optional<PolicyRow>> read_policy_with_approval(Db& db, std::string_view name);
// One row per name not removed, its current version, by name.
StoreResult<std::vector<PolicyRow>> list_current_policies(Db& db);
// Approves one version (again, after a revocation).
StoreResult<void> approve_policy_version(Db& db, std::string_view name, std::uint32_t version);
// Revokes the standing approvals of every version of a name; gives how many.
StoreResult<std::int64_t> revoke_policy_approval(Db& db, std::string_view name);
// Revokes and removes a rule; false when there was nothing to remove.
StoreResult<bool> remove_policy(Db& db, std::string_view name);
// Whether the name has any stored version, removed or not.
StoreResult<bool> policy_exists(Db& db, std::string_view name);

}  // namespace vz::store

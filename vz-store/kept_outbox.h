#pragma once
// Moving a kept library's waiting outbox from one outbox id to another, and
// the repair of outbox ids that the opening runs every time: older windows
// kept a joined library's changes under its name instead of its key.

#include <cstdint>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kKeptLogTarget = "vz_store::kept";
inline constexpr std::string_view kOutboxIdRepaired =
    "a joined library's outbox id repaired to its key";
inline constexpr std::string_view kOutboxIdShared =
    "several kept libraries share this outbox id: their waiting changes are left where they are";

// Moves the waiting outbox kept under `old_id` to `new_id`: a rename when the
// new id has no epoch, else the old changes renumbered behind the new
// epoch's. Nothing happens when either id is empty or both are equal.
StoreResult<void> move_kept_outbox(Db& db, std::string_view old_id, std::string_view new_id);

// For each kept library whose outbox id is its name as an older window saved
// it, moves the outbox to the library's key. Gives the number repaired.
StoreResult<std::int64_t> repair_kept_outbox_ids(Db& db);

}  // namespace vz::store

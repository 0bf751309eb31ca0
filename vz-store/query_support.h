#pragma once
// Small helpers shared by the inventory, evidence and measurement queries.

#include <cstdint>
#include <utility>

#include "vz-store/db.h"
#include "vz-store/error.h"

namespace vz::store::support {

// A statement run for its effect, its changed-row count dropped.
inline StoreResult<void> effect(SqlResult<std::int64_t> result) {
    if (!result) return std::unexpected(StoreError(std::move(result.error())));
    return {};
}

// A write of many rows, all or nothing. Inside the caller's transaction it
// commits or rolls back with it (a savepoint there would copy every page it
// touches once more, which a scan of a whole library feels); on its own it
// is a transaction of its own.
template <class F>
auto all_or_nothing(Db& db, F&& work) {
    if (db.in_transaction()) return work();
    return vz_atomic(db, std::forward<F>(work));
}

}  // namespace vz::store::support

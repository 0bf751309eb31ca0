#pragma once
// Library-wide rows: the library's own id, one generation of the library,
// and saving a new version of a sorting rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vz-store/db.h"

namespace vz::store {

inline constexpr std::string_view kLibraryIdKey = "library.id";

struct GenerationRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> run_id;
    std::string digest;
    std::int64_t entries = 0;
};

// The setting "library.id", a version-4 UUID made from SQLite's random bytes
// and stored the first time; when two writers race both give the one stored.
StoreResult<std::string> read_or_make_library_id(Db& db);
// The generations row with that id; "Query returned no rows" when missing.
StoreResult<GenerationRow> load_generation(Db& db, std::int64_t id);
// Stores the body as a new version of the rule unless it equals the current
// one, and brings a removed name back. Gives the version now current.
StoreResult<std::uint32_t> save_policy(Db& db, std::string_view name, std::string_view body);

// Milliseconds since 1970 by the wall clock; 0 before 1970.
std::int64_t unix_now_ms();

}  // namespace vz::store

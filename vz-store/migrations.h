// The library's schema scripts, applied in order by the opening code.
#pragma once

#include <span>
#include <string_view>

namespace vz::store {

inline constexpr int kCurrentSchemaVersion = 72;

struct Migration {
    int version;
    std::string_view sql;
};

// The scripts in order; script n brings the schema from version n-1 to n.
std::span<const Migration> migration_scripts();

}  // namespace vz::store

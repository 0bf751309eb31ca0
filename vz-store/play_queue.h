#pragma once
// A person's saved play queue. The count of their plays is
// count_listening_totals (vz-store/plays.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// "a play queue: {}" around the JSON reader's message.
inline constexpr std::string_view kPlayQueueUnreadable = "a play queue: {}";

struct PlayQueueRow {
    std::vector<std::int64_t> files;
    std::optional<std::int64_t> current;  // index into files
    std::int64_t position_ms = 0;
    std::int64_t changed_at = 0;
    std::string changed_by;
};

// The person's saved queue, or none; files that are not a JSON list of ids
// fail as a corrupt value.
StoreResult<std::optional<PlayQueueRow>> read_play_queue(Db& db, std::int64_t user);

}  // namespace vz::store

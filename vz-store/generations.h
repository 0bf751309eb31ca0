#pragma once
// The built library as a sequence of immutable generations: one generations
// row and every path of every view, each mapped to one source file and the
// metadata it is presented with. A newer generation has a higher id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vz-store/db.h"
#include "vz-store/library_rows.h"

namespace vz::store {

using Generation = GenerationRow;

inline constexpr std::string_view kListeningView = "Listening";

struct VirtualEntryRow {
    std::string view;
    std::string path;
    std::string key;
    std::int64_t file_id = 0;
    bool provisional = false;
    std::optional<std::string> meta;  // the track metadata as JSON; none: the file as it is
    bool operator==(const VirtualEntryRow&) const = default;
};

// The generation row and all its entries, all or nothing; its id.
StoreResult<std::int64_t> write_generation(Db& db, std::optional<std::int64_t> run_id,
                                           std::string_view digest,
                                           std::span<const VirtualEntryRow> entries);
// None before the first build.
StoreResult<std::optional<Generation>> read_latest_generation(Db& db);
// By view, then path.
StoreResult<std::vector<VirtualEntryRow>> list_virtual_entries(Db& db, std::int64_t generation);
// The view's entries whose meta holds the needle exactly; by path.
StoreResult<std::vector<VirtualEntryRow>> list_view_entries_matching(Db& db,
                                                                     std::int64_t generation,
                                                                     std::string_view view,
                                                                     std::string_view needle);
StoreResult<std::unordered_set<std::int64_t>> list_listening_file_ids(Db& db,
                                                                      std::int64_t generation);
// (entries of the Listening view, how many of them are provisional).
StoreResult<std::pair<std::int64_t, std::int64_t>> count_listening_entries(Db& db,
                                                                           std::int64_t generation);

inline StoreResult<Generation> load_generation_row(Db& db, std::int64_t id) {
    return load_generation(db, id);
}

}  // namespace vz::store

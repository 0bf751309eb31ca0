#pragma once
// Whether each song is explicit or clean, and why, stored per content; a
// content without a row is unknown. Also the two inputs the working-out reads
// straight from the library: the advisory tags and which files have a content.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct ExplicitStatus {
    std::int64_t content_id = 0;
    std::string status;       // "explicit" or "clean"
    std::string source;       // "mark", "album-mark", "tag", "name", "album-name" or "copy"
    std::int64_t inputs = 0;  // a hash of the evidence
    bool operator==(const ExplicitStatus&) const = default;
};

// One tag of a content that can carry an explicit-content advisory.
struct AdvisoryTag {
    std::int64_t content_id = 0;
    std::string tag_type;
    std::string key;
    std::string value;
    bool operator==(const AdvisoryTag&) const = default;
};

StoreResult<std::vector<ExplicitStatus>> list_explicit_statuses(Db& db);
// Writes the statuses that are new or differ and removes the given contents'
// rows, all or nothing; the number of rows inserted, changed or deleted.
StoreResult<std::int64_t> save_explicit_statuses(Db& db, std::span<const ExplicitStatus> statuses,
                                                 std::span<const std::int64_t> remove);
// Tags keyed "rtng" exactly, or any case of the advisory key as a plain key,
// an ID3 user text frame or an MP4 freeform key; by content, then tag order.
StoreResult<std::vector<AdvisoryTag>> list_advisory_tags(Db& db);
// (file id, content id) of every file with a content, available or not.
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> list_files_with_content(Db& db);

}  // namespace vz::store

#pragma once
// Raw answers of outside catalogues and services, kept under the service's
// name and a lookup key so that lookups work offline; a process-wide count
// of answers written; and the per-content answers derived from them (what
// the catalogue says of a content's recordings, what the sound tagger heard).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

struct CachedAnswer {
    std::int64_t fetched_at = 0;  // 0 once marked stale
    std::optional<Bytes> body;    // none: the service said it does not exist
    bool operator==(const CachedAnswer&) const = default;
};

StoreResult<std::optional<CachedAnswer>> read_catalog_cache(Db& db, std::string_view service,
                                                            std::string_view key);
// Stores the answer now, replacing an earlier one. Counts the write first,
// whether or not it then succeeds.
StoreResult<void> write_catalog_cache(Db& db, std::string_view service, std::string_view key,
                                      std::optional<std::span<const std::uint8_t>> body);
// Marks the answer stale (time 0), keeping its body; rows changed.
StoreResult<std::int64_t> expire_catalog_cache_entry(Db& db, std::string_view service,
                                                     std::string_view key);
// Keys of the service's answers stored strictly after the time.
StoreResult<std::vector<std::string>> list_catalog_keys_fetched_since(Db& db,
                                                                      std::string_view service,
                                                                      std::int64_t since_ms);
// (answers of the service, newest time among them or 0).
StoreResult<std::pair<std::int64_t, std::int64_t>> read_catalog_freshness(Db& db,
                                                                          std::string_view service);
StoreResult<std::int64_t> count_catalog_answers(Db& db, std::string_view service);
// Answers written by this process so far; never lowered.
std::uint64_t catalog_cache_write_count();

// ---- Per-content answers ----

// The body of that version; an answer of another version counts as none.
StoreResult<std::optional<std::string>> read_content_sounds(Db& db, std::int64_t content,
                                                            std::uint32_t version);
StoreResult<std::optional<std::string>> read_content_recordings(Db& db, std::int64_t content,
                                                                std::uint32_t version);
// Replaces the content's answer whatever its version.
StoreResult<void> write_content_sounds(Db& db, std::int64_t content, std::uint32_t version,
                                       std::string_view body);
StoreResult<void> write_content_recordings(Db& db, std::int64_t content, std::uint32_t version,
                                           std::string_view body);

// Other callers' names for the same queries.
inline std::uint64_t catalog_cache_writes() {
    return catalog_cache_write_count();
}
inline StoreResult<std::pair<std::int64_t, std::int64_t>> catalog_cache_size(
    Db& db, std::string_view service) {
    return read_catalog_freshness(db, service);
}
inline StoreResult<std::int64_t> count_cached_answers(Db& db, std::string_view service) {
    return count_catalog_answers(db, service);
}
inline StoreResult<std::optional<std::string>> read_content_recordings_body(Db& db,
                                                                            std::int64_t content,
                                                                            std::uint32_t version) {
    return read_content_recordings(db, content, version);
}
inline StoreResult<std::optional<std::string>> read_content_sounds_body(Db& db,
                                                                        std::int64_t content,
                                                                        std::uint32_t version) {
    return read_content_sounds(db, content, version);
}

}  // namespace vz::store

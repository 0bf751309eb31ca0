#pragma once
// The library side of the outbox: the answers it gave to the changes a device
// kept while away (each applied once; a resend gets the stored answer), the
// epochs of each device with the highest number applied, the ids made away
// mapped to the library's uids, the edits sent online, and the playlist
// lookups a replayed change needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz-store/db.h"

namespace vz::store {

// Failing record_outbox_answer when a cap is reached; an error of the NoRoom
// kind whose text is exactly this.
inline constexpr std::string_view kOutboxFull = "outbox full";
bool is_outbox_full(const StoreError& error);

inline constexpr std::int64_t kOutboxEpochsKept = 16;
inline constexpr std::int64_t kOutboxOnlineKeep = 2'000;
inline constexpr std::int64_t kOutboxOnlineHardKeep = 8'000;
inline constexpr std::int64_t kOutboxAge = 7'776'000'000;  // 90 days

struct OutboxLimits {
    std::int64_t per_device = 20'000;
    std::int64_t per_person = 50'000;
    std::int64_t in_all = 200'000;
};

struct OutboxEpochState {
    enum class Kind : std::uint8_t { Unknown, Newest, Older };
    Kind kind = Kind::Unknown;
    std::int64_t high_seq = 0;
    friend bool operator==(const OutboxEpochState&, const OutboxEpochState&) = default;
};

struct OutboxTallies {
    std::int64_t device = 0;
    std::int64_t person = 0;
    std::int64_t in_all = 0;
    friend bool operator==(const OutboxTallies&, const OutboxTallies&) = default;
};

// Whether a stored answer's `fate` is "applied" (an answer that is not a JSON
// object with that member is not).
bool answer_is_applied(std::string_view answer);

StoreResult<void> ensure_outbox_epoch(Db& db, std::int64_t device, std::int64_t user,
                                      std::string_view epoch);
StoreResult<OutboxEpochState> find_outbox_epoch(Db& db, std::int64_t device,
                                                std::string_view epoch);

StoreResult<std::optional<std::string>> read_outbox_answer(Db& db, std::int64_t device,
                                                           std::string_view id, std::int64_t user);
StoreResult<void> record_outbox_answer(Db& db, std::int64_t device, std::int64_t user,
                                       std::string_view epoch, std::string_view id,
                                       std::int64_t seq, std::string_view answer, bool held,
                                       std::int64_t applied_at, const OutboxLimits& limits);
StoreResult<OutboxTallies> count_outbox_tallies(Db& db, std::int64_t device, std::int64_t user);
StoreResult<std::int64_t> read_outbox_tally(Db& db, std::string_view key);
StoreResult<std::int64_t> prune_outbox_applied(Db& db, std::int64_t before);

StoreResult<void> insert_outbox_map(Db& db, std::int64_t device, std::int64_t user,
                                    std::string_view id, std::string_view local,
                                    std::string_view uid);
StoreResult<std::optional<std::string>> read_outbox_map_uid(Db& db, std::int64_t device,
                                                            std::int64_t user,
                                                            std::string_view local);
StoreResult<std::vector<std::pair<std::string, std::string>>> list_outbox_map_of_change(
    Db& db, std::int64_t device, std::int64_t user, std::string_view id);

struct OutboxOnline {
    std::int64_t at = 0;
    std::string answer = "{}";
    std::int64_t keep = kOutboxOnlineKeep;
    std::optional<std::int64_t> made;
    std::optional<std::int64_t> oldest_kept;
    std::int64_t hard_keep = kOutboxOnlineHardKeep;
    std::int64_t cutoff = 0;
};
StoreResult<void> record_outbox_online(Db& db, std::int64_t device, std::int64_t user,
                                       std::string_view id, const OutboxOnline& edit);
StoreResult<void> set_outbox_online_answer(Db& db, std::int64_t device, std::int64_t user,
                                           std::string_view id, std::string_view answer);
StoreResult<std::optional<std::string>> read_outbox_online_answer(Db& db, std::int64_t device,
                                                                  std::int64_t user,
                                                                  std::string_view id);
StoreResult<std::int64_t> prune_outbox_online(Db& db, std::int64_t before);

// (highest playlist id, highest entry id), 0 for an empty table.
StoreResult<std::pair<std::int64_t, std::int64_t>> read_playlist_id_marks(Db& db);
StoreResult<std::optional<std::string>> find_new_playlist_uid(Db& db, std::int64_t user,
                                                              std::int64_t mark);
StoreResult<std::vector<std::string>> list_new_entry_uids(Db& db, std::string_view playlist_uid,
                                                          std::int64_t mark);

}  // namespace vz::store
